// The cameras of a match, checked from the state: two Hard computers play
// seeded matches, and at each turn's start the orbit camera has both the
// thrower whose turn it is and its opponent in the picture, with no roof in
// between; in flight the place the projectile comes down stays in the picture,
// and that place is where it did come down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "game/ai/computer_duel.h"
#include "game/ai/computer_player.h"
#include "game/sim/game_state.h"
#include "game/view/game_frame.h"
#include "game/view/game_view.h"
#include "game/view/view_state.h"
#include "platform/d3dx/math.h"

namespace {

constexpr float kHead = 1.5f;
// Both shapes the picture is mostly seen in.
constexpr float kAspects[] = {4.0f / 3, 16.0f / 9};
// The HUD's panels cover the bottom eighth of a 4:3 picture.
constexpr float kAbovePanels = -0.75f;

struct Picture {
    gfx::Vector3 eye, at;
};

Picture PictureOf(const CameraPose& pose) {
    return {{pose.eyeX, pose.eyeY, pose.eyeZ}, {pose.atX, pose.atY, pose.atZ}};
}

// Whether the point shows inside the picture (and above the panels).
bool InPicture(const Picture& picture, const gfx::Vector3& point, float aspect) {
    const gfx::Matrix view = d3dx::MatrixLookAtLH(picture.eye, picture.at, {0, 1, 0});
    const gfx::Matrix projection =
        d3dx::MatrixPerspectiveFovLH(d3dx::kPi / 4, aspect, 0.1f, 2000.0f);
    const gfx::Vector3 inView = d3dx::Vec3TransformCoord(point, view);
    if (inView.z <= 0.1f)
        return false;
    const gfx::Vector3 clip = d3dx::Vec3TransformCoord(inView, projection);
    return std::abs(clip.x) <= 1 && clip.y <= 1 && clip.y >= kAbovePanels;
}

// Whether a block stands between the eye and the point.
bool Hidden(const CityGrid& city, const gfx::Vector3& eye, const gfx::Vector3& point) {
    const gfx::Vector3 d{point.x - eye.x, point.y - eye.y, point.z - eye.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Stops short of the point, which stands on a block.
    for (float t = 0; t < length - 0.5f; t += 0.25f) {
        const float f = t / length;
        if (city.IsSolidAt(eye.x + d.x * f, eye.y + d.y * f, eye.z + d.z * f))
            return true;
    }
    return false;
}

gfx::Vector3 HeadOf(const ThrowerRecord& thrower) {
    return {thrower.x, thrower.y + kHead, thrower.z};
}

class MatchCameraTest : public testing::Test {
  protected:
    void Start(uint32_t seed) {
        game_ = std::make_unique<GameState>();
        GameSetup setup;
        setup.rules = RulesMode::Match;
        ASSERT_TRUE(StartHeadlessGame(*game_, seed, setup));
        state_ = std::make_unique<ViewState>();
        frame_ = std::make_unique<GameFrame>(*state_, view_);
    }

    void Frame() {
        GameState& game = *game_;
        game.clock.SetFrameTime(kRunnerFrame);
        const int32_t current = game.throwers.current;
        const FrameInput input =
            current >= 0 && current < game.throwers.count
                ? computers_[current].Play(
                      game, ClassicGame(game) ? RulesMode::FreePlay : RulesMode::Match)
                : FrameInput{};
        AdvanceGame(game, input, frame_.get());
    }

    std::unique_ptr<GameState> game_;
    GameView view_;
    std::unique_ptr<ViewState> state_;
    std::unique_ptr<GameFrame> frame_;
    // Expert throws as Hard did before the levels were tuned for a match.
    ComputerPlayer computers_[2] = {ComputerPlayer(ComputerLevel::Expert),
                                    ComputerPlayer(ComputerLevel::Expert)};
};

TEST_F(MatchCameraTest, EachTurnStartsWithBothThrowersInThePictureAndTheLandingStaysInIt) {
    // The camera has had this long to glide over when the picture is judged.
    constexpr int kSettleFrames = 90;
    constexpr int kTurns = 3;
    for (const uint32_t seed : {3u, 8u, 21u, 55u, 144u, 377u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Start(seed);
        ASSERT_FALSE(ClassicGame(*game_));
        for (int turn = 0; turn < kTurns && game_->match.phase == MatchPhase::Playing; ++turn) {
            SCOPED_TRACE(testing::Message() << "turn " << turn);
            // To the turn's picture: the settled camera, or the one of the throw.
            int waited = 0;
            while (waited < kSettleFrames && game_->events.throws == 0) {
                Frame();
                ++waited;
            }
            const int32_t current = game_->throwers.current;
            const Picture start = PictureOf(state_->rig.pose);
            for (int i = 0; i < game_->throwers.count; ++i) {
                SCOPED_TRACE(testing::Message() << "thrower " << i);
                const gfx::Vector3 head = HeadOf(game_->throwers.records[i]);
                for (const float aspect : kAspects)
                    EXPECT_TRUE(InPicture(start, head, aspect)) << aspect;
                EXPECT_FALSE(Hidden(game_->city, start.eye, head));
            }

            // The throw, then its flight to where it comes down.
            for (int f = 0; f < 60 * 30 && game_->events.throws == 0; ++f) Frame();
            ASSERT_GT(game_->events.throws, 0) << "no throw";
            ASSERT_TRUE(state_->rig.landingKnown);
            const gfx::Vector3 landing = state_->rig.landing;
            int flying = 0, outOfPicture = 0;
            gfx::Vector3 end{};
            while (game_->throwers.current == current && game_->mode == kModeFlight &&
                   flying < 60 * 60) {
                Frame();
                if (game_->events.blastCount > 0)
                    end = game_->events.blasts[0].at;
                else if (game_->events.splashCount > 0)
                    end = game_->events.splashes[0];
                // Past the first half second the camera has caught up.
                if (++flying > 30 && game_->projectiles.InFlight() &&
                    !InPicture(PictureOf(state_->rig.pose), landing, kAspects[0])) {
                    ++outOfPicture;
                }
            }
            EXPECT_EQ(outOfPicture, 0) << "of " << flying << " frames";
            if (end.x != 0 || end.y != 0 || end.z != 0) {
                EXPECT_NEAR(end.x, landing.x, 1.0f);
                EXPECT_NEAR(end.y, landing.y, 1.0f);
                EXPECT_NEAR(end.z, landing.z, 1.0f);
            }
        }
    }
}

// The aim view of a match rises over the head, so the other thrower shows over
// the roof's edge; with the aids off it is at the head, as in free play.
TEST_F(MatchCameraTest, TheAimViewOfAMatchRisesOverTheHeadWhileTheAidsAreOn) {
    const struct {
        bool aids;
        float overFeet;
    } cases[] = {{true, 1.5f + 3.5f}, {false, 1.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.aids);
        Start(3);
        state_->aimingAids = c.aids;
        FrameInput aimView;
        aimView.held.words[flowkeys::kC >> 6] |= uint64_t{1} << (flowkeys::kC & 63);
        for (int f = 0; f < 3; ++f) {
            game_->clock.SetFrameTime(kRunnerFrame);
            AdvanceGame(*game_, aimView, frame_.get());
        }
        ASSERT_EQ(game_->mode, kModeAim);
        const ThrowerRecord& thrower = game_->throwers.records[game_->throwers.current];
        EXPECT_FLOAT_EQ(state_->rig.aimY.target, thrower.y + c.overFeet);
    }
}

// Free play keeps the camera it always had: at a turn's start the orbit camera
// goes back to the thrower at its usual distance, and in flight it follows the
// projectile itself.
TEST_F(MatchCameraTest, FreePlayKeepsTheClassicCameras) {
    game_ = std::make_unique<GameState>();
    ASSERT_TRUE(StartHeadlessGame(*game_, 3));
    state_ = std::make_unique<ViewState>();
    frame_ = std::make_unique<GameFrame>(*state_, view_);
    ASSERT_TRUE(ClassicGame(*game_));
    Frame();
    const ThrowerRecord& thrower = game_->throwers.records[game_->throwers.current];
    EXPECT_FLOAT_EQ(state_->rig.lookAtX.target, thrower.x);
    EXPECT_FLOAT_EQ(state_->rig.distance.target, 110);
    for (int f = 0; f < 60 * 30 && game_->mode != kModeFlight; ++f) Frame();
    ASSERT_EQ(game_->mode, kModeFlight);
    Frame();
    const gfx::Vector3 before = game_->projectiles.FirstPosition();
    Frame();  // the camera looks where the projectile was as the frame began
    EXPECT_FALSE(state_->rig.landingKnown);
    EXPECT_FLOAT_EQ(state_->rig.lookAtX.target, before.x);
    EXPECT_FLOAT_EQ(state_->rig.lookAtY.target, before.y);
}

}  // namespace

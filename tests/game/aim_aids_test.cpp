// The aiming aids' figures and the last flight's trail, from the game state:
// the bearing and elevation a thrower's aim reads as, the force as a share of
// the strongest throw, and the trail begun at a throw, kept while it flies and
// ended where it came down, until the same thrower throws again; the trail
// drawn on the recording device only where the aids show.
#include "game/view/aim_aids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/draw2d/line_list.h"
#include "game/sim/game_state.h"
#include "game/view/game_view.h"
#include "game/view/view_state.h"
#include "tests/game/city_fixture.h"

namespace {

constexpr float kPi = 3.14159265f;

class AimAidsTest : public citytest::CityTest {
  protected:
    void SetUp() override {
        CityTest::SetUp();
        if (HasFatalFailure())
            return;
        game_ = std::make_unique<GameState>();
        game_->match.phase = MatchPhase::Playing;
        game_->throwers.current = 0;
        for (int i = 0; i < game_->throwers.count; ++i) {
            game_->throwers.records[i].yaw = Throwers::StartYaw(i, game_->throwers.count);
            game_->throwers.records[i].pitch = 0;
            game_->throwers.records[i].lastForce = 0;
        }
    }

    // A frame of a projectile at `at`: thrown this frame, or flying on.
    void Flying(const gfx::Vector3& at, bool thrown) {
        ProjectileRecord record;
        record.position = at;
        game_->projectiles.Restore({record}, 0, at);
        game_->events.Clear();
        if (thrown) {
            game_->events.AddThrow(at);
            BeginFlightTrail(state_, *game_);
        } else {
            KeepFlightTrail(state_, *game_);
        }
    }

    std::unique_ptr<GameState> game_;
    ViewState state_;
};

TEST_F(AimAidsTest, FiguresReadTheAimAsBearingElevationAndForce) {
    const struct {
        int thrower;
        float turn, pitch;  // radians from the start
        bool charging;
        float charge, lastForce;
        AimFigures expected;
    } cases[] = {
        {0, 0, 0, false, 0, 0, {0, 0, 0, false}},
        {0, 0.5f, 0.3f, false, 0, 25, {29, 17, 50, false}},       // right of straight ahead, up
        {0, -0.5f, -0.2f, false, 0, 50, {331, -11, 100, false}},  // left: counted round
        {1, 0.5f, 0.3f, false, 0, 12.5f, {29, 17, 25, false}},    // either thrower alike
        {0, 2 * kPi + 0.1f, 0, false, 0, 0, {6, 0, 0, false}},    // the yaw past a whole turn
        {0, 0, 1.5697963f, false, 0, 0, {0, 90, 0, false}},
        {0, 0, 0, true, 31, 50, {0, 0, 62, true}},   // the charge, not the last force
        {1, 0, 0, true, 31, 40, {0, 0, 80, false}},  // another's charge is not its own
        {0, 0, 0, true, 55, 0, {0, 0, 100, true}},   // a charge past the strongest
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.thrower << " " << c.turn << " " << c.pitch);
        ThrowerRecord& record = game_->throwers.records[c.thrower];
        record.yaw = Throwers::StartYaw(c.thrower, game_->throwers.count) + c.turn;
        record.pitch = c.pitch;
        record.lastForce = c.lastForce;
        game_->flow.charging = c.charging ? 1 : 0;
        game_->flow.throwForce = c.charge;
        const AimFigures figures = AimFiguresOf(*game_, c.thrower);
        EXPECT_EQ(figures.bearing, c.expected.bearing);
        EXPECT_EQ(figures.elevation, c.expected.elevation);
        EXPECT_EQ(figures.forcePercent, c.expected.forcePercent);
        EXPECT_EQ(figures.charging, c.expected.charging);
    }
    // Broken numbers read as nothing rather than as garbage.
    game_->throwers.records[0].yaw = std::nanf("");
    game_->throwers.records[0].lastForce = 1e30f;
    const AimFigures broken = AimFiguresOf(*game_, 0);
    EXPECT_EQ(broken.bearing, 0);
    EXPECT_EQ(broken.forcePercent, 100);
    EXPECT_EQ(AimFiguresOf(*game_, 2).bearing, 0);
}

TEST_F(AimAidsTest, TheTrailRunsFromTheThrowToWhereItCameDownUntilTheNextThrow) {
    // Thrower 0 throws; the flight is kept point by point, a small step left out.
    Flying({0, 10, 0}, true);
    Flying({2, 12, 0}, false);
    Flying({2.2f, 12, 0}, false);
    Flying({4, 13, 0}, false);
    const FlightTrail& trail = state_.trails[0];
    ASSERT_EQ(trail.points.size(), 3u);
    EXPECT_FALSE(trail.ended);
    EXPECT_EQ(state_.trailOf, 0);

    // The blast ends it there, joined to the line.
    game_->events.Clear();
    game_->events.AddBlast({5, 11, 0}, 3);
    KeepFlightTrail(state_, *game_);
    ASSERT_TRUE(trail.ended);
    EXPECT_FLOAT_EQ(trail.end.x, 5);
    EXPECT_FLOAT_EQ(trail.points.back().y, 11);
    EXPECT_EQ(state_.trailOf, -1);

    // The other thrower's flight leaves it alone and ends in the water, where it
    // splashed rather than where it sinks to.
    game_->throwers.current = 1;
    Flying({40, 10, 0}, true);
    Flying({38, 0, 0}, false);
    game_->events.Clear();
    game_->events.AddSplash({37, -30, 0});
    KeepFlightTrail(state_, *game_);
    EXPECT_TRUE(state_.trails[1].ended);
    EXPECT_FLOAT_EQ(state_.trails[1].end.y, -30);
    Flying({36, -40, 0}, false);  // sinking: nothing more
    EXPECT_EQ(state_.trails[1].points.size(), 3u);
    EXPECT_EQ(trail.points.size(), 4u);

    // Out of the bounds: it ends where the projectile was last.
    game_->throwers.current = 0;
    Flying({0, 10, 0}, true);
    EXPECT_FALSE(trail.ended);
    EXPECT_EQ(trail.points.size(), 1u);
    game_->projectiles.Restore({}, 0, {-90, 50, 0});
    game_->events.Clear();
    KeepFlightTrail(state_, *game_);
    EXPECT_TRUE(trail.ended);
    EXPECT_FLOAT_EQ(trail.end.x, -90);

    // A flight far longer than the trail holds is cut, not grown without end.
    Flying({0, 0, 0}, true);
    for (int i = 1; i < 3 * static_cast<int>(FlightTrail::kMostPoints); ++i)
        Flying({static_cast<float>(i), 0, 0}, false);
    EXPECT_EQ(trail.points.size(), FlightTrail::kMostPoints);
}

TEST_F(AimAidsTest, ShownInAMatchWhileTheSettingLeavesThemOn) {
    EXPECT_TRUE(AimingAidsShown(*game_, state_));
    state_.aimingAids = false;
    EXPECT_FALSE(AimingAidsShown(*game_, state_));
    state_.aimingAids = true;
    game_->match.phase = MatchPhase::Off;  // free play: the classic game
    EXPECT_FALSE(AimingAidsShown(*game_, state_));
}

TEST_F(AimAidsTest, TheTrailAndItsRingAreDrawnOnlyWhereTheAidsShow) {
    SetLineListDevice(graphics_.GetDevice());
    LineList lines;
    lines.Create(FlightTrail::kMostPoints + 16);
    GameView view;
    view.graphics = &graphics_;
    view.trailLines = &lines;
    FlightTrail& trail = state_.trails[0];
    const struct {
        const char* name;
        bool match, aids, ended;
        int points;
        uint32_t segments;  // 0: nothing drawn
    } cases[] = {
        {"a flight on its way", true, true, false, 5, 4},
        {"ended: the ring's twelve sides and its upright", true, true, true, 5, 4 + 13},
        {"a single point is no line", true, true, false, 1, 0},
        {"the aids turned off", true, false, true, 5, 0},
        {"free play", false, true, true, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        game_->match.phase = c.match ? MatchPhase::Playing : MatchPhase::Off;
        state_.aimingAids = c.aids;
        trail.points.assign(static_cast<size_t>(c.points), gfx::Vector3{});
        for (int i = 0; i < c.points; ++i) trail.points[static_cast<size_t>(i)].x = 2.0f * i;
        trail.ended = c.ended;
        device_->ClearLogs();
        ASSERT_TRUE(graphics_.BeginScene());
        DrawFlightTrail(*game_, state_, view);
        ASSERT_TRUE(graphics_.EndScene());
        uint32_t drawn = 0;
        for (const gfx::record::DrawRecord& draw : device_->Draws()) {
            if (draw.primitiveType == gfx::D3DPT_LINELIST)
                drawn += draw.primitiveCount;
        }
        EXPECT_EQ(drawn, c.segments);
        // The scene goes on lit.
        uint32_t lighting = 0;
        graphics_.GetRenderState(gfx::D3DRS_LIGHTING, &lighting);
        EXPECT_EQ(lighting, 1u);
    }
    SetLineListDevice(nullptr);
}

}  // namespace

// The sound cues: where a sound is heard from the camera, and which voices a
// frame's events and state start, keep and stop (SDL's dummy audio driver).
#include "game/view/sound_cues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/wave_file.h"
#include "engine/core/camera.h"
#include "engine/core/graphics.h"
#include "engine/resources/package_writer.h"
#include "game/sim/game_state.h"
#include "platform/os/port.h"
#include "tests/core/core_fixture.h"

namespace {

TEST(PlaceSoundTest, GainFallsPastTheNearDistanceAndPanFollowsTheSide) {
    const gfx::Vector3 eye{10, 0, 0}, right{1, 0, 0};
    struct Case {
        const char* what;
        gfx::Vector3 source;
        float gain, pan;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"ahead, near", {10, 0, 30}, 1.0f, 0.0f},
        {"ahead, twice the near distance", {10, 0, 120}, 0.5f, 0.0f},
        {"to the right", {50, 0, 0}, 1.0f, 0.6f},
        {"to the left, far", {-230, 0, 0}, 0.25f, -0.6f},
        {"behind and to the right", {40, 0, -30}, 1.0f, 0.6f * std::sqrt(0.5f)},
        {"at the eye", {10, 0, 0}, 1.0f, 0.0f},
        {"broken", {nan, 0, 0}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const Placement p = PlaceSound(c.source, eye, right);
        EXPECT_NEAR(p.gain, c.gain, 1e-4f) << c.what;
        EXPECT_NEAR(p.pan, c.pan, 1e-4f) << c.what;
    }
}

class SoundCuesTest : public testing_core::CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        if (HasFatalFailure())
            return;
        int width = 640, height = 480;
        ASSERT_TRUE(graphics_.Create(window_, false, width, height, 0, 2000.0f, false));
        SetCameraDevice(graphics_.GetDevice());
        ASSERT_TRUE(camera_.LookAt(0, 0, 0, 0, 0, 1, 0, 1, 0));

        std::vector<PackageSource> entries;
        for (int cue = 0; cue < kSoundCueCount; ++cue) {
            std::vector<int16_t> tone(44100);
            for (size_t i = 0; i < tone.size(); ++i)
                tone[i] = static_cast<int16_t>(8000 * std::sin(0.06 * static_cast<double>(i)));
            entries.push_back({SoundCueEntry(static_cast<SoundCue>(cue)), EncodeWave(tone, 44100)});
        }
        std::string error;
        ASSERT_TRUE(WritePackage("cues.zpf", kPackagePlain, entries, error)) << error;
        ASSERT_TRUE(package_.Open("cues.zpf", ""));
        os::SetEnvironment("SDL_AUDIODRIVER", "dummy");
        ASSERT_TRUE(audio_.Create());
        ASSERT_TRUE(cues_.Load(&audio_, &package_));

        game_ = std::make_unique<GameState>();
        game_->Connect();
        game_->projectiles.Init();
        game_->clock.windMax = 3;
        game_->clock.windStrength = 1.5f;
    }
    void TearDown() override {
        audio_.Release();
        os::SetEnvironment("SDL_AUDIODRIVER", nullptr);
        SetCameraDevice(nullptr);
        CoreTest::TearDown();
    }

    // One frame's sounds, with `events` as the frame's record.
    void Step(const FrameEvents& events = {}) {
        game_->events = events;
        cues_.Step(*game_, camera_);
    }

    Graphics graphics_;
    Camera camera_;
    PackageFile package_;
    Audio audio_;
    SoundCues cues_;
    std::unique_ptr<GameState> game_;
};

TEST_F(SoundCuesTest, TheWindBlowsFromTheFirstFrameAndEveryEventStartsItsSounds) {
    Step();
    EXPECT_TRUE(audio_.IsPlaying(cues_.WindVoice(0)));
    EXPECT_TRUE(audio_.IsPlaying(cues_.WindVoice(1)));
    EXPECT_EQ(audio_.PlayingCount(), 2);
    Step();
    EXPECT_EQ(audio_.PlayingCount(), 2) << "the same two loops, frame after frame";

    FrameEvents events;
    events.AddThrow({5, 0, 20});
    events.AddBlast({-40, 10, 60}, 40);
    events.AddBlast({0, 0, 300}, 40);
    events.AddSplash({0, -30, 90});
    events.turnPassed = true;
    Step(events);
    // The throw, each blast with its falling blocks, the splash, the turn.
    EXPECT_EQ(audio_.PlayingCount(), 2 + 1 + 2 * 2 + 1 + 1);
    Step();
    EXPECT_EQ(audio_.PlayingCount(), 2 + 1 + 2 * 2 + 1 + 1) << "events are heard once";

    // A round decided sounds once; the match decided with it sounds its own.
    audio_.StopAll();
    FrameEvents round;
    round.roundEnded = true;
    Step(round);
    EXPECT_EQ(audio_.PlayingCount(), 2 + 1);
    round.matchEnded = true;
    Step(round);
    EXPECT_EQ(audio_.PlayingCount(), 2 + 1 + 1);
}

TEST_F(SoundCuesTest, TheChargeSoundsWhileTheForceGrowsAndTheWhistleWhileAProjectileFlies) {
    Step();
    for (float force : {0.25f, 0.5f, 0.75f}) {
        game_->flow.throwForce = force;
        Step();
        EXPECT_TRUE(audio_.IsPlaying(cues_.ChargeVoice())) << force;
    }
    const Voice charge = cues_.ChargeVoice();
    Step();  // the button let go: the force holds
    EXPECT_FALSE(audio_.IsPlaying(charge));
    game_->flow.throwForce = 1.0f;
    Step();
    EXPECT_TRUE(audio_.IsPlaying(cues_.ChargeVoice())) << "a charge going on from a weak release";

    ASSERT_TRUE(game_->projectiles.Launch(0, 0, 50, 0, 0.5f, 20));
    game_->flow.throwForce = 0;
    Step();
    EXPECT_FALSE(audio_.IsPlaying(cues_.ChargeVoice()));
    const Voice whistle = cues_.WhistleVoice();
    EXPECT_TRUE(audio_.IsPlaying(whistle));
    Step();
    EXPECT_EQ(cues_.WhistleVoice().serial, whistle.serial) << "one whistle for the whole flight";
    game_->projectiles.Restore({}, 0, {});
    Step();
    EXPECT_FALSE(audio_.IsPlaying(whistle));
}

TEST_F(SoundCuesTest, AGameStandingStillHoldsTheChargeAndTheWhistleButNotTheWind) {
    game_->flow.throwForce = 0.5f;
    ASSERT_TRUE(game_->projectiles.Launch(0, 0, 50, 0, 0.5f, 20));
    Step();
    game_->flow.throwForce = 0.75f;
    Step();
    const Voice charge = cues_.ChargeVoice();
    const Voice whistle = cues_.WhistleVoice();
    ASSERT_TRUE(audio_.IsPlaying(charge));
    ASSERT_TRUE(audio_.IsPlaying(whistle));

    cues_.Hold();
    EXPECT_FALSE(audio_.IsPlaying(charge));
    EXPECT_FALSE(audio_.IsPlaying(whistle));
    EXPECT_TRUE(audio_.IsPlaying(cues_.WindVoice(0)));
    EXPECT_TRUE(audio_.IsPlaying(cues_.WindVoice(1)));

    Step();  // going on: the flight whistles again
    EXPECT_TRUE(audio_.IsPlaying(cues_.WhistleVoice()));
}

TEST_F(SoundCuesTest, WithoutADeviceNothingIsLoadedAndFramesPassSilently) {
    audio_.Release();
    SoundCues silent;
    EXPECT_FALSE(silent.Load(&audio_, &package_));
    FrameEvents events;
    events.AddThrow({0, 0, 0});
    game_->events = events;
    silent.Step(*game_, camera_);
    silent.Play(SoundCue::click);
    EXPECT_EQ(audio_.PlayingCount(), 0);
}

}  // namespace

/*
 * Checks the clock's random draws, the wind made from them, and the frame time and gravity it
 * stores. Every test builds its own GameClock, so the seed alone decides which draws it sees. The
 * wind tests rely on the order of the draws: the first gives the strength, the second the
 * direction, and SeedForDegrees searches for seeds with that same order.
 */
#include "game/sim/game_clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kDegree = 3.14159265358979323846f / 180.0f;

TEST(PhysicsTest, ANewClockIsStill) {
    GameClock clock;
    EXPECT_EQ(clock.frameSeconds, 0.0f);
    EXPECT_EQ(clock.gravity, 0.0f);
    EXPECT_EQ(clock.windX, 0.0f);
}

TEST(RandomTest, SeedsGiveTheirKnownSequences) {
    GameClock clock;
    clock.SeedRandom(1);
    EXPECT_EQ(clock.Random(), 41);
    EXPECT_EQ(clock.Random(), 18467);
    clock.SeedRandom(2);
    EXPECT_EQ(clock.Random(), 45);
    // The state wraps modulo 2^32 and the draw keeps 15 bits.
    clock.SeedRandom(0xFFFFFFFFu);
    const int32_t draw = clock.Random();
    // Modulo 2^32 this seed counts as -1, so the state becomes 2531011 - 214013 = 2316998, and its
    // upper half gives a draw of 35.
    EXPECT_EQ(draw, static_cast<int32_t>(((0xFFFFFFFFu * 214013u + 2531011u) >> 16) & 0x7FFF));
}

// Finds a seed whose wind points the given number of degrees.
uint32_t SeedForDegrees(int degrees) {
    GameClock clock;
    // Only a match ends the search, so the angle must lie from 0 to 359.
    for (uint32_t seed = 0;; ++seed) {
        clock.SeedRandom(seed);
        // Skips the draw that NewWind spends on the strength.
        clock.Random();
        if (clock.Random() % 360 == degrees)
            return seed;
    }
}

TEST(WindTest, StrengthAndAngleStayInRangeOverManyDraws) {
    GameClock clock;
    clock.SeedRandom(12345);
    for (int i = 0; i < 20000; ++i) {
        clock.NewWind();
        ASSERT_GE(clock.windStrength, 0.0f);
        ASSERT_LT(clock.windStrength, 3.0f);
        ASSERT_GE(clock.windAngle, 0.0f);
        ASSERT_LT(clock.windAngle, 2 * 3.14159265f);
        const float degrees = clock.windAngle / kDegree;
        // The direction is drawn in whole degrees, so converting it back must land on an integer
        // but for float rounding.
        ASSERT_NEAR(degrees, std::round(degrees), 1e-3f);
        ASSERT_NEAR(std::hypot(clock.windX, clock.windZ), clock.windStrength, 1e-5f);
    }
    EXPECT_FLOAT_EQ(clock.windMax, 3.0f);
}

TEST(WindTest, FirstDrawIsStrengthSecondIsDirection) {
    GameClock clock;
    clock.SeedRandom(7);
    const int32_t first = clock.Random();
    const int32_t second = clock.Random();
    clock.SeedRandom(7);
    clock.NewWind();
    EXPECT_FLOAT_EQ(clock.windStrength, static_cast<float>(first % 3000) / 1000.0f);
    EXPECT_NEAR(clock.windAngle, static_cast<float>(second % 360) * kDegree, 1e-6f);
}

TEST(WindTest, ComponentsAtZeroAndNinetyDegrees) {
    GameClock clock;
    clock.SeedRandom(SeedForDegrees(0));
    clock.NewWind();
    EXPECT_FLOAT_EQ(clock.windX, -clock.windStrength);
    EXPECT_FLOAT_EQ(clock.windZ, 0.0f);

    clock.SeedRandom(SeedForDegrees(90));
    clock.NewWind();
    EXPECT_NEAR(clock.windX, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(clock.windZ, clock.windStrength);
}

TEST(PhysicsTest, FrameTimeAndGravityAreStored) {
    GameClock clock;
    clock.SetFrameTime(0.016f);
    clock.SetPhysics(9.8f, 640, 480);
    EXPECT_FLOAT_EQ(clock.frameSeconds, 0.016f);
    EXPECT_FLOAT_EQ(clock.gravity, 9.8f);
}

TEST(PhysicsTest, FrameTimeGuardsAgainstBrokenAndStalledClocks) {
    GameClock clock;
    const struct {
        float frame;
        // A frame over 0.25 s is cut to 0.25; negative and NaN times become 0.
        float step;
    } cases[] = {{0.016f, 0.016f}, {0.25f, 0.25f}, {3.0f, 0.25f},
                 {0.0f, 0.0f},     {-1.0f, 0.0f},  {std::nanf(""), 0.0f}};
    for (const auto& c : cases) {
        clock.SetFrameTime(c.frame);
        EXPECT_EQ(clock.frameSeconds, c.step) << c.frame;
    }
}

}  // namespace

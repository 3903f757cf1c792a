#include "game/sim/game_clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kDegree = 3.14159265358979323846f / 180.0f;

// Every case runs in a fresh process, so this sees the values at program start.
TEST(PhysicsTest, NothingMovesBeforeStartUp) {
    EXPECT_EQ(frameTime(), 0.0f);
    EXPECT_EQ(gravity(), 0.0f);
    EXPECT_EQ(windX(), 0.0f);
}

TEST(RandomTest, SeedsGiveTheirKnownSequences) {
    SeedRandom(1);
    EXPECT_EQ(Random(), 41);
    EXPECT_EQ(Random(), 18467);
    SeedRandom(2);
    EXPECT_EQ(Random(), 45);
    // The state wraps modulo 2^32 and the draw keeps 15 bits.
    SeedRandom(0xFFFFFFFFu);
    const int32_t draw = Random();
    EXPECT_EQ(draw, static_cast<int32_t>(((0xFFFFFFFFu * 214013u + 2531011u) >> 16) & 0x7FFF));
}

// Finds a seed whose wind points the given number of degrees.
uint32_t SeedForDegrees(int degrees) {
    for (uint32_t seed = 0;; ++seed) {
        SeedRandom(seed);
        Random();
        if (Random() % 360 == degrees)
            return seed;
    }
}

TEST(WindTest, StrengthAndAngleStayInRangeOverManyDraws) {
    SeedRandom(12345);
    for (int i = 0; i < 20000; ++i) {
        NewWind();
        ASSERT_GE(windStrength(), 0.0f);
        ASSERT_LT(windStrength(), 3.0f);
        ASSERT_GE(windAngle(), 0.0f);
        ASSERT_LT(windAngle(), 2 * 3.14159265f);
        const float degrees = windAngle() / kDegree;
        ASSERT_NEAR(degrees, std::round(degrees), 1e-3f);
        ASSERT_NEAR(std::hypot(windX(), windZ()), windStrength(), 1e-5f);
    }
    EXPECT_FLOAT_EQ(windMax(), 3.0f);
}

TEST(WindTest, FirstDrawIsStrengthSecondIsDirection) {
    SeedRandom(7);
    const int32_t first = Random();
    const int32_t second = Random();
    SeedRandom(7);
    NewWind();
    EXPECT_FLOAT_EQ(windStrength(), static_cast<float>(first % 3000) / 1000.0f);
    EXPECT_NEAR(windAngle(), static_cast<float>(second % 360) * kDegree, 1e-6f);
}

TEST(WindTest, ComponentsAtZeroAndNinetyDegrees) {
    SeedRandom(SeedForDegrees(0));
    NewWind();
    EXPECT_FLOAT_EQ(windX(), -windStrength());
    EXPECT_FLOAT_EQ(windZ(), 0.0f);

    SeedRandom(SeedForDegrees(90));
    NewWind();
    EXPECT_NEAR(windX(), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(windZ(), windStrength());
}

TEST(PhysicsTest, FrameTimeAndGravityAreStored) {
    SetFrameTime(0.016f);
    SetPhysics(9.8f, 640, 480);
    EXPECT_FLOAT_EQ(frameTime(), 0.016f);
    EXPECT_FLOAT_EQ(gravity(), 9.8f);
}

TEST(PhysicsTest, FrameTimeGuardsAgainstBrokenAndStalledClocks) {
    const struct {
        float frame;
        float step;
    } cases[] = {{0.016f, 0.016f}, {0.25f, 0.25f}, {3.0f, 0.25f},
                 {0.0f, 0.0f},     {-1.0f, 0.0f},  {std::nanf(""), 0.0f}};
    for (const auto& c : cases) {
        SetFrameTime(c.frame);
        EXPECT_EQ(frameTime(), c.step) << c.frame;
    }
}

TEST(PhysicsTest, TheFreeFunctionsWorkOnTheBoundClock) {
    GameClock game;
    SetActiveClock(&game);
    SeedRandom(5);
    SetPhysics(9.8f, 640, 480);
    NewWind();
    SetFrameTime(0.02f);
    SetActiveClock(nullptr);
    EXPECT_EQ(game.gravity, 9.8f);
    EXPECT_EQ(game.frameSeconds, 0.02f);
    GameClock same;
    same.randomState = 5;
    same.NewWind();
    EXPECT_EQ(game.windStrength, same.windStrength);
    EXPECT_EQ(game.windAngle, same.windAngle);
    EXPECT_EQ(game.randomState, same.randomState);
    EXPECT_NE(&ActiveClock(), &game);
}

}  // namespace

// The throwers: reset values, placement on the roofs from the seeded generator,
// names, the first player, the ground update after a blast, and the fall.
#include "game/sim/throwers.h"

#include <cmath>
#include <cstring>
#include <string>

#include "game/sim/game_clock.h"
#include "tests/game/city_fixture.h"

namespace {

using citytest::CityTest;
using citytest::kSeed2Heights;

constexpr float kThreePiOverTwo = 4.712389f;
constexpr float kPiOverTwo = 1.5707964f;

void ExpectResetRecord(const ThrowerRecord& r, int index) {
    EXPECT_STREQ(r.name, "123456789+");
    EXPECT_EQ(r.kind, index);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.z, 0);
    EXPECT_EQ(r.groundY, 0);
    EXPECT_EQ(r.fallSpeed, 0);
    EXPECT_EQ(r.yaw, 0);
    EXPECT_EQ(r.pitch, 0);
    EXPECT_EQ(r.health, 0);
    EXPECT_EQ(r.lastForce, 0);
}

class ThrowerTest : public CityTest {
  protected:
    void SetUp() override {
        CityTest::SetUp();
        clock_.SetPhysics(9.8f, 640, 480);
        clock_.SetFrameTime(0);
        throwers_.Init();
        throwers_.SetCity(city_.get());
        throwers_.SetClock(&clock_);
    }
    void TearDown() override {
        clock_.SetPhysics(0, 0, 0);
        clock_.SetFrameTime(0);
        CityTest::TearDown();
    }

    Throwers throwers_;
};

TEST_F(ThrowerTest, ConstructionAndInitResetEverything) {
    Throwers fresh;
    EXPECT_EQ(fresh.current, -1);
    EXPECT_EQ(fresh.ready, 0);
    EXPECT_EQ(fresh.city, nullptr);
    for (int i = 0; i < 2; ++i) ExpectResetRecord(fresh.records[i], i);

    MakeGameCity();
    clock_.SeedRandom(5);
    ASSERT_TRUE(throwers_.Place(0, nullptr, 9));
    ASSERT_TRUE(throwers_.Place(1, "Someone", 9));
    throwers_.Start(0);
    EXPECT_TRUE(throwers_.Init());
    EXPECT_EQ(throwers_.current, -1);
    EXPECT_EQ(throwers_.ready, 0);
    EXPECT_EQ(throwers_.city, city_.get()) << "a reset keeps the city";
    for (int i = 0; i < 2; ++i) ExpectResetRecord(throwers_.records[i], i);
}

// The draws are, in order: the name slot, the column group k, the layer. The
// highest roof of a column comes from the known heights of seed 2, not from the
// grid the code under test reads.
TEST_F(ThrowerTest, PlaceStandsOnTheHighestRoofOfTheDrawnColumn) {
    MakeGameCity();
    const struct {
        uint32_t seed;
        int index;
    } cases[] = {{1, 0},         {1, 1},         {2, 0},           {2, 1},
                 {77, 0},        {77, 1},        {40000, 0},       {40000, 1},
                 {123456789, 0}, {123456789, 1}, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + " thrower " + std::to_string(c.index));
        clock_.SeedRandom(c.seed);
        const int slot = clock_.Random() % 10;
        const int k = clock_.Random() % 4;
        const int layer = clock_.Random() % 4;
        const int column = c.index == 0 ? 3 * k + 1 : 30 - 3 * k - 2;
        const int height = kSeed2Heights[column / 3];

        Throwers throwers;
        throwers.Init();
        throwers.SetCity(city_.get());
        throwers.SetClock(&clock_);
        clock_.SeedRandom(c.seed);
        ASSERT_TRUE(throwers.Place(c.index, nullptr, 7));
        const ThrowerRecord& r = throwers.records[c.index];
        EXPECT_STREQ(r.name, defaultNames[slot]);
        EXPECT_EQ(r.kind, 7);
        EXPECT_FLOAT_EQ(r.x, -60.0f + 4.0f * static_cast<float>(column) + 2.0f);
        EXPECT_FLOAT_EQ(r.y, -28.0f + 4.0f * static_cast<float>(height));
        EXPECT_FLOAT_EQ(r.z, 4.0f * static_cast<float>(layer) + 2.0f);
        EXPECT_EQ(r.groundY, r.y);
        EXPECT_EQ(r.fallSpeed, 0);
        EXPECT_FLOAT_EQ(r.yaw, c.index == 0 ? kThreePiOverTwo : kPiOverTwo);
        EXPECT_EQ(r.pitch, 0);
        EXPECT_EQ(r.health, 100);
        EXPECT_EQ(r.lastForce, 0);
        ExpectResetRecord(throwers.records[1 - c.index], 1 - c.index);
    }
}

TEST_F(ThrowerTest, EachThrowerStaysAtItsOwnEndAndEveryNameCanComeUp) {
    MakeGameCity();
    bool columnSeen[2][30] = {};
    bool nameSeen[10] = {};
    for (uint32_t seed = 0; seed < 300; ++seed) {
        clock_.SeedRandom(seed);
        for (int index = 0; index < 2; ++index) {
            ASSERT_TRUE(throwers_.Place(index, nullptr, 0)) << "seed " << seed;
            const ThrowerRecord& r = throwers_.records[index];
            const int column = static_cast<int>((r.x + 60.0f) / 4.0f);
            columnSeen[index][column] = true;
            for (int n = 0; n < 10; ++n) nameSeen[n] |= std::strcmp(r.name, defaultNames[n]) == 0;
        }
    }
    for (int column = 0; column < 30; ++column) {
        const bool first = column <= 10 && column % 3 == 1;
        const bool second = column >= 18 && column % 3 == 1;
        EXPECT_EQ(columnSeen[0][column], first) << "thrower 0, column " << column;
        EXPECT_EQ(columnSeen[1][column], second) << "thrower 1, column " << column;
    }
    for (int n = 0; n < 10; ++n) EXPECT_TRUE(nameSeen[n]) << defaultNames[n];
}

// More throwers share the city out: each stands in its own stretch of the
// columns, 3 k + 1 columns in from the stretch's left end for the left half of
// them and from its right end for the others (every k up to 3 the stretch
// holds), those of the left half facing +x and the others -x, and the first
// player is drawn among all of them. Two is the game as it always was, above.
TEST_F(ThrowerTest, EveryCountOfThrowersStandsInItsOwnStretchAndAnyOfThemMayBegin) {
    MakeGameCity();
    for (const int32_t players : {3, 4, 5, 8}) {
        SCOPED_TRACE(players);
        ASSERT_TRUE(throwers_.SetCount(players));
        bool inwardSeen[kMaxPlayers][4] = {};
        bool firstSeen[kMaxPlayers] = {};
        for (uint32_t seed = 0; seed < 200; ++seed) {
            clock_.SeedRandom(seed);
            for (int i = 0; i < players; ++i) {
                ASSERT_TRUE(throwers_.Place(i, nullptr, static_cast<uint8_t>(i))) << seed;
                const ThrowerRecord& r = throwers_.records[i];
                const int column = static_cast<int>((r.x + 60.0f) / 4.0f);
                const bool left = 2 * i < players;
                const int inward =
                    left ? column - i * 30 / players : (i + 1) * 30 / players - 1 - column;
                ASSERT_EQ(inward % 3, 1) << "thrower " << i << " in column " << column;
                ASSERT_LT(inward / 3, 4) << "thrower " << i;
                inwardSeen[i][inward / 3] = true;
                EXPECT_EQ(r.yaw, left ? kThreePiOverTwo : kPiOverTwo) << i;
            }
            throwers_.Start(0);
            ASSERT_GE(throwers_.current, 0);
            ASSERT_LT(throwers_.current, players);
            firstSeen[throwers_.current] = true;
        }
        for (int i = 0; i < players; ++i) {
            const int width = (i + 1) * 30 / players - i * 30 / players;
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(inwardSeen[i][k], 3 * k + 1 < width) << "thrower " << i << ", k " << k;
            EXPECT_TRUE(firstSeen[i]) << "thrower " << i << " never began";
        }
        EXPECT_FALSE(throwers_.Place(players, "Extra", 0)) << "one past the count";
    }
    for (const int32_t wrong : {-1, 0, 1, kMaxPlayers + 1}) {
        EXPECT_FALSE(throwers_.SetCount(wrong)) << wrong;
        EXPECT_EQ(throwers_.count, 8) << "the count stays";
    }
    throwers_.Init();
    EXPECT_EQ(throwers_.count, 8) << "a reset keeps the count";
    for (int i = 0; i < kMaxPlayers; ++i) ExpectResetRecord(throwers_.records[i], i);
}

TEST_F(ThrowerTest, AGivenNameIsCutAtTenCharacters) {
    MakeGameCity();
    const struct {
        const char* given;
        const char* kept;
    } cases[] = {{"Ana", "Ana"},
                 {"ExactlyTen", "ExactlyTen"},
                 {"ElevenChars", "ElevenChar"},
                 {"AVeryLongNameIndeedForAThrower", "AVeryLongN"},
                 {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_TRUE(throwers_.Place(1, c.given, 3));
        EXPECT_STREQ(throwers_.records[1].name, c.kept);
    }
}

TEST_F(ThrowerTest, PlaceFailsWithoutABlockOrAClockOrACityOrAValidIndex) {
    MakeGrid(4, 30, 14, {});  // no block anywhere
    clock_.SeedRandom(3);
    EXPECT_FALSE(throwers_.Place(0, "Nobody", 5));
    EXPECT_STREQ(throwers_.records[0].name, "Nobody") << "name and kind stay written";
    EXPECT_EQ(throwers_.records[0].kind, 5);
    EXPECT_EQ(throwers_.records[0].health, 0) << "the rest keeps its reset values";
    EXPECT_EQ(throwers_.records[0].x, 0);

    Throwers throwers;
    throwers.Init();
    EXPECT_FALSE(throwers.Place(1, "Loose", 2)) << "no clock";
    throwers.SetClock(&clock_);
    EXPECT_FALSE(throwers.Place(1, "Loose", 2)) << "no city";
    EXPECT_STREQ(throwers.records[1].name, "Loose");

    throwers.SetCity(city_.get());
    for (int index : {-1, 2, 1000}) {
        EXPECT_FALSE(throwers.Place(index, "Bad", 9)) << index;
        ExpectResetRecord(throwers.records[0], 0);
    }
}

TEST_F(ThrowerTest, StartDrawsTheFirstPlayer) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 99u, 1000u}) {
        clock_.SeedRandom(seed);
        const int expected = clock_.Random() % 2;
        clock_.SeedRandom(seed);
        throwers_.Init();
        throwers_.Start(0);
        EXPECT_EQ(throwers_.current, expected) << "seed " << seed;
        EXPECT_EQ(throwers_.ready, 1);
    }
}

// A column of blocks in column 1, layer 0 at levels 0, 2 and 3 (a gap at level
// 1), with a neighbour at (2, 3, 0); thrower 0 stands on the top block, thrower 1
// on a separate stack in column 4 that no case touches.
class GroundTest : public ThrowerTest {
  protected:
    void SetUp() override {
        ThrowerTest::SetUp();
        if (HasFatalFailure())
            return;
        Build();
    }

    void Build() {
        MakeGrid(2, 6, 6, {{1, 0, 0}, {1, 2, 0}, {1, 3, 0}, {2, 3, 0}, {4, 0, 1}, {4, 1, 1}});
        Stand(0, 6.0f, 16.0f, 2.0f);
        Stand(1, 18.0f, 8.0f, 6.0f);
    }

    void Stand(int index, float x, float y, float z) {
        ThrowerRecord& r = throwers_.records[index];
        r.x = x;
        r.y = y;
        r.z = z;
        r.groundY = y;
        r.fallSpeed = 0;
    }
};

TEST_F(GroundTest, GroundFollowsTheBlocksUnderTheThrower) {
    const struct {
        const char* what;
        std::vector<Cell> removed;
        float groundY;
        bool speedReset;
    } cases[] = {
        {"nothing removed", {}, 16.0f, false},
        {"a neighbour removed", {{2, 3, 0}}, 16.0f, false},
        {"the roof block removed", {{1, 3, 0}}, 12.0f, true},
        {"down to the bottom block", {{1, 3, 0}, {1, 2, 0}}, 4.0f, true},
        {"the whole column removed", {{1, 3, 0}, {1, 2, 0}, {1, 0, 0}}, Throwers::kNoGround, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Build();
        for (const Cell& cell : c.removed)
            ASSERT_TRUE(city_->RemoveBlocks(cell.i, cell.j, cell.k, 0));
        throwers_.records[0].fallSpeed = 5.0f;
        throwers_.records[1].fallSpeed = 5.0f;
        throwers_.UpdateGround();
        EXPECT_EQ(throwers_.records[0].groundY, c.groundY);
        EXPECT_EQ(throwers_.records[0].fallSpeed, c.speedReset ? 0.0f : 5.0f);
        EXPECT_EQ(throwers_.records[0].y, 16.0f) << "the ground update moves nobody";
        EXPECT_EQ(throwers_.records[1].groundY, 8.0f);
        EXPECT_EQ(throwers_.records[1].fallSpeed, 5.0f);
    }
}

TEST_F(GroundTest, AThrowerFallsAtThreeTimesGravityUntilItReachesTheGround) {
    const float dt = 1.0f / 64;
    clock_.SetFrameTime(dt);
    const struct {
        const char* what;
        std::vector<Cell> removed;
        float groundY;
    } cases[] = {
        {"to the next block", {{1, 3, 0}}, 12.0f},
        {"over the gap", {{1, 3, 0}, {1, 2, 0}}, 4.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Build();
        for (const Cell& cell : c.removed)
            ASSERT_TRUE(city_->RemoveBlocks(cell.i, cell.j, cell.k, 0));
        throwers_.UpdateGround();
        const ThrowerRecord& r = throwers_.records[0];
        int steps = 0;
        while (r.y > r.groundY && steps < 10000) {
            throwers_.Fall();
            ++steps;
            // Speed n * 3g * dt after n steps; the drop is the sum of the speeds.
            const double speed = steps * 3.0 * 9.8 * dt;
            const double drop = dt * dt * 3.0 * 9.8 * steps * (steps + 1) / 2;
            ASSERT_NEAR(r.fallSpeed, speed, 1e-3) << "step " << steps;
            ASSERT_NEAR(r.y, 16.0 - drop, 1e-3) << "step " << steps;
        }
        EXPECT_LE(r.y, c.groundY);
        EXPECT_GT(r.y, c.groundY - dt * r.fallSpeed) << "at most one step below the ground";
        const float landedY = r.y;
        const float landedSpeed = r.fallSpeed;
        for (int i = 0; i < 10; ++i) throwers_.Fall();
        EXPECT_EQ(r.y, landedY) << "no snapping, no further fall";
        EXPECT_EQ(r.fallSpeed, landedSpeed) << "kept until the next ground update";
        EXPECT_EQ(throwers_.records[1].y, 8.0f) << "the other thrower stands still";

        throwers_.UpdateGround();
        EXPECT_EQ(r.groundY, c.groundY);
        EXPECT_EQ(r.fallSpeed, 0) << "a thrower a step below its ground counts a new support";
    }
}

TEST_F(GroundTest, WithoutAnyBlockBelowTheThrowerFallsThroughTheWater) {
    const float dt = 1.0f / 32;
    clock_.SetFrameTime(dt);
    for (const Cell& cell : std::vector<Cell>{{1, 3, 0}, {1, 2, 0}, {1, 0, 0}})
        ASSERT_TRUE(city_->RemoveBlocks(cell.i, cell.j, cell.k, 0));
    throwers_.UpdateGround();
    const ThrowerRecord& r = throwers_.records[0];
    ASSERT_EQ(r.groundY, Throwers::kNoGround);
    int frames = 0;
    for (; r.y > Throwers::kNoGround && frames < 100000; ++frames) {
        const float previous = r.y;
        throwers_.Fall();
        ASSERT_LT(r.y, previous) << "frame " << frames;
        if (frames % 50 == 0) {
            // The game asks again after every blast; below the city the answer
            // stays the same.
            throwers_.UpdateGround();
            ASSERT_EQ(r.groundY, Throwers::kNoGround);
        }
    }
    EXPECT_GT(frames, 200) << "a long fall, through the water plane at -30";
    EXPECT_GT(r.y, Throwers::kNoGround - dt * r.fallSpeed);
    const float bottom = r.y;
    throwers_.Fall();
    EXPECT_EQ(r.y, bottom) << "the no-ground mark is the deepest a thrower goes";
}

TEST_F(GroundTest, FarOffAndBrokenPositionsHaveNoGround) {
    const struct {
        const char* what;
        float x, y, z;
    } cases[] = {
        {"far below the city", 6.0f, -1e12f, 2.0f}, {"far above the city", 6.0f, 1e12f, 2.0f},
        {"beside the grid", -50.0f, 16.0f, 2.0f},   {"beyond the last layer", 6.0f, 16.0f, 1e20f},
        {"NaN height", 6.0f, std::nanf(""), 2.0f},  {"infinite x", INFINITY, 16.0f, 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Build();
        Stand(0, c.x, c.y, c.z);
        throwers_.records[0].fallSpeed = 5.0f;
        throwers_.UpdateGround();
        const bool above = c.y == 1e12f;
        EXPECT_EQ(throwers_.records[0].groundY, above ? 16.0f : Throwers::kNoGround)
            << "from above, the column's top block is the ground";
        EXPECT_EQ(throwers_.records[0].fallSpeed, 0);
    }
}

TEST_F(GroundTest, BrokenFrameTimesNeitherPoisonNorCatapultAThrower) {
    const ThrowerRecord& r = throwers_.records[0];
    const struct {
        float frameTime;
        bool moves;
    } cases[] = {
        {std::nanf(""), false}, {-0.5f, false}, {0.0f, false}, {INFINITY, true}, {1e30f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameTime);
        Build();
        ASSERT_TRUE(city_->RemoveBlocks(1, 3, 0, 0));
        throwers_.UpdateGround();
        clock_.SetFrameTime(c.frameTime);
        throwers_.Fall();
        EXPECT_TRUE(std::isfinite(r.y));
        EXPECT_TRUE(std::isfinite(r.fallSpeed));
        if (!c.moves) {
            EXPECT_EQ(r.y, 16.0f);
            continue;
        }
        EXPECT_LT(r.y, 16.0f);
        EXPECT_GT(r.y, 12.0f - 4.0f) << "a stalled frame drops it about a block, not the world";
    }
}

}  // namespace

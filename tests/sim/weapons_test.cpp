// The arsenal's weapons on small cities of their own: the blast each leaves,
// the grenade's bounces and fuse, the drill's tunnel, the roller on the roofs,
// where a strike's bombs fall, the lance's straight line, fire settling,
// eating and dying, the builder's wall, the teleport; then choosing and
// spending them, and the rule sets.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/ai/computer_duel.h"
#include "game/ai/computer_player.h"
#include "game/sim/game_bytes.h"
#include "game/sim/game_state.h"
#include "game/sim/match_rules.h"
#include "game/sim/new_game.h"

namespace {

// Tests weapons at two depths. WeaponTest builds a small city, puts projectiles into the air,
// steps the flight without the rest of the game and then counts blocks, touches and blasts;
// ArsenalGameTest starts a whole headless game and drives it through frames of input. In the
// first, MakeCity must come before a test places its throwers, since it moves them all far away.
// In the second, current_ holds the thrower who began, so the helpers go on asking about the same
// player after the turn passes. Each test has a fixture and a game of its own.
constexpr float kFrame = 1.0f / 60;
constexpr float kPi = 3.14159265f;
constexpr float kDown = -kPi / 2 + 0.001f;  // a pitch straight down, inside the clamp
constexpr float kTowardsPlusX = 3 * kPi / 2;
constexpr float kTowardsMinusX = kPi / 2;

// Cell indices, not units: i is the column along x, j the level upwards, k the layer along z. In
// MakeCity's grid the cell {4, 7, 4} spans 16 to 20 in x and z and 28 to 32 in y.
struct Block {
    int i, j, k;
};

// What a flight did, frame after frame, until nothing was left in the air.
struct Flown {
    int frames = 0;
    int bounces = 0, grinds = 0, rolls = 0;
    std::vector<FrameEvents::Blast> blasts;
};

class WeaponTest : public testing::Test {
  protected:
    // A grid of `columns` x `levels` x `layers` 4-unit cells from the origin,
    // with the blocks listed; both throwers far off it unless a test places them.
    void MakeCity(uint32_t columns, uint32_t levels, uint32_t layers,
                  const std::vector<Block>& blocks) {
        // The tests' fixed coordinates rest on this size and on the origin at zero: a block's top
        // face is at 4 * (level + 1), so a floor at level 0 is stood on at y 4.
        game_.city.SetCellSize(4, 4, 4);
        // Create takes the layers first, unlike MakeCity's own order.
        ASSERT_TRUE(game_.city.Create(layers, columns, levels, 0, 0, 0));
        for (const Block& b : blocks) ASSERT_TRUE(game_.city.AddBlock(b.i, b.j, b.k));
        SetUpGameWorld(game_);
        // Done after SetUpGameWorld, so that whatever it gave the wind and the throwers is
        // replaced. Calm air keeps a dropped projectile on its column, and 500 units away the
        // throwers are clear of the widest city here, 60 columns or 240 units.
        game_.clock.windX = game_.clock.windZ = 0;
        for (int t = 0; t < game_.throwers.count; ++t) Stand(t, {500.0f + 20 * t, 0, 500});
    }
    // Every cell of the box from `from` to `to`, both included.
    static std::vector<Block> Box(Block from, Block to) {
        // The first corner must not lie beyond the second on any axis, or the list comes back
        // empty. {14, 2, 0} to {14, 3, 3} is 1 x 2 x 4, eight blocks.
        std::vector<Block> blocks;
        for (int k = from.k; k <= to.k; ++k)
            for (int j = from.j; j <= to.j; ++j)
                for (int i = from.i; i <= to.i; ++i) blocks.push_back({i, j, k});
        return blocks;
    }
    // Feet and ground are set to one height, so the thrower stands rather than hangs, and health
    // is full again, whatever an earlier case in the same test did.
    void Stand(int thrower, gfx::Vector3 feet) {
        ThrowerRecord& t = game_.throwers.records[thrower];
        t.x = feet.x;
        t.y = t.groundY = feet.y;
        t.z = feet.z;
        t.health = 100;
    }
    // The centre of a cell's top face, `above` higher.
    static gfx::Vector3 Top(int i, int j, int k, float above = 0) {
        // Top(9, 4, 0) is {38, 20, 2}: half a cell in from the sides, and five levels of 4 units
        // up.
        return {4.0f * static_cast<float>(i) + 2, 4.0f * static_cast<float>(j + 1) + above,
                4.0f * static_cast<float>(k) + 2};
    }
    int Solid() const {
        int n = 0;
        for (uint32_t k = 0; k < game_.city.Layers(); ++k)
            for (uint32_t j = 0; j < game_.city.Levels(); ++j)
                for (uint32_t i = 0; i < game_.city.Columns(); ++i)
                    n += game_.city.IsSolid(static_cast<int>(i), static_cast<int>(j),
                                            static_cast<int>(k));
        return n;
    }
    // A record of `weapon` at `at` moving by `velocity` (the true one).
    static ProjectileRecord Moving(WeaponId weapon, gfx::Vector3 at, gfx::Vector3 velocity,
                                   uint8_t owner = ProjectileRecord::kNoOwner) {
        ProjectileRecord p;
        p.weapon = weapon;
        p.position = at;
        // The record keeps its velocity with the sign turned, so a fall of {0, -20, 0} is stored
        // with y at +20.
        p.reverseVelocity = {-velocity.x, -velocity.y, -velocity.z};
        p.owner = owner;
        p.fuse = Weapon(weapon).seconds;
        return p;
    }
    // Flies whatever is in the air as the frame does, until it is gone.
    Flown Fly(int mostFrames = 60 * 30) {
        Flown flown;
        game_.clock.SetFrameTime(kFrame);
        // The limit, 1800 frames or 30 seconds by default, ends a flight that would go on for
        // ever; the check after the loop then fails the test.
        while (game_.projectiles.InFlight() && flown.frames < mostFrames) {
            // Without this the touches and blasts of earlier frames would be counted again.
            game_.events.Clear();
            // When Update returns true the throwers' ground is brought up to date first, and Fall
            // runs after it in the same frame.
            if (game_.projectiles.Update())
                game_.throwers.UpdateGround();
            game_.throwers.Fall();
            ++flown.frames;
            const FrameEvents& e = game_.events;
            for (int n = 0; n < e.touchCount; ++n) {
                flown.bounces += e.touches[n].kind == FrameEvents::Touch::bounce;
                flown.grinds += e.touches[n].kind == FrameEvents::Touch::grind;
                flown.rolls += e.touches[n].kind == FrameEvents::Touch::roll;
            }
            for (int n = 0; n < e.blastCount; ++n) flown.blasts.push_back(e.blasts[n]);
        }
        EXPECT_FALSE(game_.projectiles.InFlight()) << "still flying after " << mostFrames;
        return flown;
    }
    // Restore takes exactly this record, so place and velocity are the test's own and not worked
    // out from an aim.
    void Drop(const ProjectileRecord& p) { game_.projectiles.Restore({p}, 0, {}); }

    GameState game_;
};

TEST_F(WeaponTest, EachBlastLeavesItsOwnShapeInASolidBlock) {
    // A 9 x 8 x 9 block, each weapon falling onto the middle of its roof.
    const struct {
        WeaponId weapon;
        // The roof cell is {4, 7, 4}. The cube of 3 covers levels 6 to 8, two of them solid: 2 x 9
        // = 18. The cube of 5 covers levels 5 to 9, three of them solid: 3 x 25 = 75. The drill
        // bores levels 7 to 4 and bursts around level 3, where one of the 27 cells is already
        // bored: 4 + 26 = 30.
        int removed;
        const char* what;
    } cases[] = {
        {WeaponId::projectile, 18, "3 x 3 x 3 around the roof cell, the air above it clipped"},
        {WeaponId::heavy, 75, "5 x 5 x 5, three levels of it in the block"},
        {WeaponId::bomblet, 1, "a bomblet takes one block"},
        {WeaponId::strikeBomb, 18, "a strike's bomb as the projectile"},
        {WeaponId::lance, 1, "the lance breaks one block"},
        {WeaponId::drill, 30, "four bored down the column, then 3 x 3 x 3 less the bored one"},
        {WeaponId::fire, 0, "fire takes nothing at once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeCity(9, 10, 9, Box({0, 0, 0}, {8, 7, 8}));
        const int before = Solid();
        Drop(Moving(c.weapon, {18, 40, 18}, {0, -20, 0}));
        const Flown flown = Fly();
        EXPECT_EQ(before - Solid(), c.removed);
        ASSERT_EQ(flown.blasts.size(), 1u);
        EXPECT_EQ(flown.blasts[0].weapon, c.weapon);
    }
}

TEST_F(WeaponTest, TheDrillBoresItsDepthDownAColumnBeforeItBursts) {
    MakeCity(9, 10, 9, Box({0, 0, 0}, {8, 7, 8}));
    Drop(Moving(WeaponId::drill, {18, 40, 18}, {0, -20, 0}));
    const Flown flown = Fly();
    // The last of the drill's pieces is the burst itself, so there is one grind fewer.
    EXPECT_EQ(flown.grinds, Weapon(WeaponId::drill).pieces - 1);
    // The tunnel: the roof cell and the three under it, then the burst's cube.
    for (int level = 4; level <= 7; ++level) EXPECT_FALSE(game_.city.IsSolid(4, level, 4));
    EXPECT_TRUE(game_.city.IsSolid(4, 1, 4)) << "the burst reaches one cell below the fifth";
    EXPECT_FALSE(game_.city.IsSolid(4, 2, 4));
    ASSERT_EQ(flown.blasts.size(), 1u);
    // The fifth block down is level 3, from y 12 to 16, so its middle is 14 and the tolerance is
    // half a block.
    EXPECT_NEAR(flown.blasts[0].at.y, 14, 2) << "in the fifth block down";
}

TEST_F(WeaponTest, AGrenadeBouncesOffFacesAndBurstsWhenItsFuseRunsOut) {
    for (int fuse = kShortestFuse; fuse <= kLongestFuse; ++fuse) {
        SCOPED_TRACE(fuse);
        // A floor with a wall at its far end.
        std::vector<Block> blocks = Box({0, 0, 0}, {19, 0, 3});
        // Column 19 begins at x 76 and the floor's top is at y 4, which are the bounds checked
        // below.
        for (const Block& b : Box({19, 1, 0}, {19, 4, 3})) blocks.push_back(b);
        MakeCity(20, 8, 4, blocks);
        ProjectileRecord grenade = Moving(WeaponId::grenade, {40, 10, 8}, {30, 4, 0});
        grenade.fuse = static_cast<float>(fuse);
        Drop(grenade);
        const Flown flown = Fly();
        // One frame of slack, because 1/60 is not exact in a float and its sum may reach the fuse
        // a frame early or late.
        EXPECT_NEAR(flown.frames, fuse * 60, 1);
        EXPECT_GE(flown.bounces, 2) << "off the floor and the wall";
        ASSERT_EQ(flown.blasts.size(), 1u);
        const gfx::Vector3 at = flown.blasts[0].at;
        EXPECT_GE(at.y, 4) << "above the floor, never through it";
        EXPECT_LT(at.x, 76) << "never through the wall";
    }
}

TEST_F(WeaponTest, AGrenadeComesBackOffAWallTheWayItCame) {
    MakeCity(10, 4, 4, Box({5, 0, 0}, {5, 3, 3}));
    Drop(Moving(WeaponId::grenade, {10, 8, 8}, {20, 0, 0}));
    game_.clock.SetFrameTime(kFrame);
    // Stepped by hand for half a second: Fly would go on until the grenade is gone and leave no
    // record to look at.
    for (int frame = 0; frame < 30; ++frame) game_.projectiles.Update();
    ASSERT_TRUE(game_.projectiles.InFlight());
    const ProjectileRecord& p = game_.projectiles.Records().front();
    EXPECT_GT(p.reverseVelocity.x, 0) << "moving towards -x again";
    EXPECT_LT(p.position.x, 20);
    EXPECT_EQ(Solid(), 16) << "a bounce breaks nothing";
}

TEST_F(WeaponTest, ARollerRunsAlongTheRoofsAndOverTheirEdgesToAWall) {
    const struct {
        const char* what;
        std::vector<Block> blocks;
        Block wall;  // the block it bursts at
    } cases[] = {
        {"along one roof to the wall at its end",
         [] {
             std::vector<Block> b = Box({0, 0, 0}, {14, 1, 3});
             for (const Block& w : Box({14, 2, 0}, {14, 3, 3})) b.push_back(w);
             return b;
         }(),
         {14, 2, 1}},
        {"off a roof's edge onto a lower one and along it to the wall",
         [] {
             // The upper roof ends at x 24 with its top at y 16; the lower one lies at y 8, two
             // storeys down.
             std::vector<Block> b = Box({0, 0, 0}, {5, 3, 3});
             for (const Block& w : Box({6, 0, 0}, {14, 1, 3})) b.push_back(w);
             for (const Block& w : Box({14, 2, 0}, {14, 3, 3})) b.push_back(w);
             return b;
         }(),
         {14, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeCity(15, 8, 4, c.blocks);
        Drop(Moving(WeaponId::roller, {6, 24, 6}, {8, -2, 0}));
        const Flown flown = Fly();
        EXPECT_GE(flown.rolls, 1);
        ASSERT_EQ(flown.blasts.size(), 1u);
        EXPECT_FALSE(game_.city.IsSolid(c.wall.i, c.wall.j, c.wall.k)) << "the wall is hit";
        // Column 14 begins at 14 * 4 = 56.
        EXPECT_NEAR(flown.blasts[0].at.x, 56, 1) << "against the wall's face";
    }
}

TEST_F(WeaponTest, ARollerWithNothingToMeetBurstsWhenItsTimeIsUp) {
    MakeCity(60, 3, 4, Box({0, 0, 0}, {59, 0, 3}));
    Drop(Moving(WeaponId::roller, {6, 8, 6}, {3, -1, 0}));
    const Flown flown = Fly();
    // The count starts at the drop, so the roller's time covers its fall to the roof as well as
    // its run.
    EXPECT_NEAR(flown.frames, Weapon(WeaponId::roller).seconds * 60, 1);
    ASSERT_EQ(flown.blasts.size(), 1u);
    EXPECT_NEAR(flown.blasts[0].at.y, 4, 0.01) << "on the roof";
}

TEST_F(WeaponTest, AStrikesBombsFallInARowAlongTheWindThroughTheMark) {
    const struct {
        float windX, windZ;
        // A unit vector opposite to the wind's two numbers: a wind of {1, 1} gives -1 / sqrt 2 on
        // both axes. A calm has no direction to take, so x stands in.
        float ux, uz;  // the row's direction
    } cases[] = {
        {0, 0, 1, 0},   // a calm: along x
        {-2, 0, 1, 0},  // the wind pushes along -windX
        {0, 1.5f, 0, -1},
        {1, 1, -0.70710677f, -0.70710677f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.windX << ", " << c.windZ);
        std::vector<ProjectileRecord> bombs;
        StrikeRecords(10, 6, 28, {9.8f, c.windX, c.windZ}, &bombs);
        const WeaponRules& strike = Weapon(WeaponId::strike);
        ASSERT_EQ(bombs.size(), static_cast<size_t>(strike.pieces));
        float sumX = 0, sumZ = 0;
        for (size_t n = 0; n < bombs.size(); ++n) {
            EXPECT_EQ(bombs[n].weapon, strike.piece);
            EXPECT_GT(bombs[n].position.y, 28) << "above the highest roof";
            sumX += bombs[n].position.x;
            sumZ += bombs[n].position.z;
            if (n > 0) {
                const float dx = bombs[n].position.x - bombs[n - 1].position.x;
                const float dz = bombs[n].position.z - bombs[n - 1].position.z;
                // The cross product of the step and the row's direction is zero while the step has
                // no part to the side. The dot product below must be positive, so the bombs come
                // in order downwind.
                EXPECT_NEAR(dx * c.uz - dz * c.ux, 0, 1e-4) << "on one line along the wind";
                EXPECT_GT(dx * c.ux + dz * c.uz, 0);
            }
        }
        // The mean of the places is the mark, so the row is centred on it.
        EXPECT_NEAR(sumX / static_cast<float>(bombs.size()), 10, 1e-4);
        EXPECT_NEAR(sumZ / static_cast<float>(bombs.size()), 6, 1e-4);
    }
    EXPECT_FALSE(game_.projectiles.Strike(NAN, 0)) << "no strike on a broken mark";
}

TEST_F(WeaponTest, TheLanceFliesStraightToTheFirstThrowerOrBlockInItsWay) {
    const struct {
        const char* what;
        std::vector<Block> blocks;
        float otherX;  // where thrower 1 stands on the floor line
        int hurt;      // thrower 1's blast damage, from the blast's distance
        int removed;
    } cases[] = {
        {"open ground: the thrower is met", {}, 60, 40, 0},
        {"a block between: it breaks and the thrower is spared", {{8, 1, 1}}, 60, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The block {8, 1, 1} of the second case spans x 32 to 36, and y and z 4 to 8, so the
        // lance's line from x 10 towards 60, at y 6 and z 6, runs into it.
        std::vector<Block> blocks = Box({0, 0, 0}, {19, 0, 3});
        for (const Block& b : c.blocks) blocks.push_back(b);
        MakeCity(20, 6, 4, blocks);
        game_.clock.windX = 3;  // a wind the lance does not feel
        Stand(0, {10, 4, 6});
        Stand(1, {c.otherX, 4, 6});
        const int before = Solid();
        ASSERT_TRUE(game_.projectiles.Launch(10, 4, 6, kTowardsPlusX, 0, 50, WeaponId::lance, 0));
        const Flown flown = Fly();
        EXPECT_EQ(before - Solid(), c.removed);
        ASSERT_EQ(flown.blasts.size(), 1u);
        const FrameEvents::Blast& blast = flown.blasts[0];
        EXPECT_NEAR(blast.at.y, 6, 1e-3) << "level with the launch: no gravity";
        EXPECT_NEAR(blast.at.z, 6, 1e-3) << "no wind";
        const ThrowerRecord& t = game_.throwers.records[1];
        // Measured to a point 2 above the feet. In the second case the blast is at the block,
        // about 28 units short of the thrower, where the expected damage is 0.
        const float distance = std::hypot(t.x - blast.at.x, t.y + 2 - blast.at.y, t.z - blast.at.z);
        EXPECT_EQ(matchrules::BlastDamage(distance, blast.weapon), c.hurt);
    }
}

TEST_F(WeaponTest, FireSettlesOnTheRoofItFindsAndSpreadsOverThatHeightOnly) {
    // A 3 x 3 roof at level 2 with one corner a storey higher.
    std::vector<Block> blocks = Box({2, 0, 0}, {4, 2, 2});
    // This block covers the roof cell {4, 2, 2}, so eight of the nine cells are open to the fire.
    blocks.push_back({4, 3, 2});
    MakeCity(8, 6, 3, blocks);
    FireList& fires = game_.fires;
    // Thrown at the side of the stack: it climbs to the roof.
    EXPECT_TRUE(fires.Settle(game_.city, 3, 0, 1, 3));
    EXPECT_EQ(fires.Cells().size(), 8u) << "the 3 x 3 roof less the covered corner";
    EXPECT_FALSE(fires.BurningOn(4, 2, 2));
    EXPECT_TRUE(fires.BurningOn(2, 2, 0));
    // A refused fire adds no cell, which the total of 9 below depends on: 8 from the roof and 1
    // from the corner.
    EXPECT_FALSE(fires.Settle(game_.city, 7, 0, 0, 3)) << "no block there";
    EXPECT_TRUE(fires.Settle(game_.city, 4, 3, 2, 3)) << "the higher corner alone";
    EXPECT_TRUE(fires.BurningOn(4, 3, 2));
    EXPECT_EQ(fires.Cells().size(), 9u) << "its neighbours are a storey lower";
}

TEST_F(WeaponTest, FireEatsItsBlockEverySecondTurnDropsAndDies) {
    MakeCity(3, 6, 1, Box({1, 0, 0}, {1, 3, 0}));
    FireList& fires = game_.fires;
    ASSERT_TRUE(fires.Settle(game_.city, 1, 3, 0, 3));
    const struct {
        // Settled for three turns on top of four blocks. The first turn leaves the block, the
        // second eats it and the fire drops to level 2, and on the third its time is over before
        // it eats again.
        int level;   // where it burns after this turn, -1: out
        int blocks;  // the column's blocks left
    } turns[] = {{3, 4}, {2, 3}, {-1, 3}};
    for (const auto& t : turns) {
        fires.Burn(game_.city);
        EXPECT_EQ(Solid(), t.blocks);
        if (t.level < 0) {
            EXPECT_TRUE(fires.Cells().empty());
        } else {
            ASSERT_EQ(fires.Cells().size(), 1u);
            EXPECT_EQ(fires.Cells()[0].level, t.level);
        }
    }
    // A fire whose block is eaten with nothing under it goes out at once.
    MakeCity(3, 6, 1, {{1, 3, 0}});
    // Three turns are given and two are burnt, so it goes out for want of a block and not because
    // its time is over.
    ASSERT_TRUE(fires.Settle(game_.city, 1, 3, 0, 3));
    fires.Burn(game_.city);
    fires.Burn(game_.city);
    EXPECT_EQ(Solid(), 0);
    EXPECT_TRUE(fires.Cells().empty());
}

TEST_F(WeaponTest, TheBuilderRaisesAWallBeforeWhatItHitsAndWallsNobodyIn) {
    MakeCity(12, 8, 4, Box({0, 0, 0}, {11, 0, 3}));
    Stand(0, Top(3, 0, 2));  // in the wall's way, at its near end
    const int before = Solid();
    Drop(Moving(WeaponId::builder, Top(3, 0, 1, 6), {0, -10, 0}));
    Fly();
    // Three high on the floor over layers 0 .. 2, less thrower 0's two cells.
    EXPECT_EQ(Solid() - before, 7);
    for (int level = 1; level <= 3; ++level) {
        EXPECT_TRUE(game_.city.IsSolid(3, level, 0));
        EXPECT_TRUE(game_.city.IsSolid(3, level, 1));
    }
    EXPECT_FALSE(game_.city.IsSolid(3, 1, 2));
    EXPECT_FALSE(game_.city.IsSolid(3, 2, 2));
    // The thrower takes up levels 1 and 2, so the wall closes again overhead: 9 cells less 2 is 7.
    EXPECT_TRUE(game_.city.IsSolid(3, 3, 2));
}

TEST_F(WeaponTest, TheTeleportPutsItsThrowerWhereItLandsAndNobodyElse) {
    // A low roof and a tower; thrower 0 teleports onto the tower's top.
    std::vector<Block> blocks = Box({0, 0, 0}, {11, 0, 0});
    for (const Block& b : Box({9, 1, 0}, {9, 4, 0})) blocks.push_back(b);
    MakeCity(12, 8, 1, blocks);
    Stand(0, Top(1, 0, 0));
    Stand(1, Top(5, 0, 0));
    // A copy and not a reference, or the checks below would compare the record with itself.
    const ThrowerRecord other = game_.throwers.records[1];
    Drop(Moving(WeaponId::teleport, Top(9, 4, 0, 3), {0, -10, 0}, 0));
    Fly();
    const ThrowerRecord& moved = game_.throwers.records[0];
    EXPECT_FLOAT_EQ(moved.x, 38);
    EXPECT_FLOAT_EQ(moved.y, 20);
    EXPECT_FLOAT_EQ(moved.groundY, 20);
    EXPECT_EQ(game_.throwers.records[1].x, other.x);
    // The index of the thrower moved. It is still there from the last frame, since Fly clears the
    // events at the start of a frame and not at the end.
    EXPECT_EQ(game_.events.teleported, 0);
    // One with no thrower of its own moves nobody.
    Drop(Moving(WeaponId::teleport, Top(5, 0, 0, 9), {0, -10, 0}));
    Fly();
    EXPECT_FLOAT_EQ(game_.throwers.records[0].x, 38);
    EXPECT_FLOAT_EQ(game_.throwers.records[1].x, other.x);
}

TEST_F(WeaponTest, AClusterSplitsIntoItsBombletsAtTheTopOfItsArc) {
    MakeCity(20, 4, 12, Box({0, 0, 0}, {19, 0, 11}));
    Drop(Moving(WeaponId::cluster, {40, 10, 24}, {0, 15, 0}));
    game_.clock.SetFrameTime(kFrame);
    float highest = 0;
    // While it climbs the cluster is one record; the frame that splits it changes the count and
    // ends the loop, with highest left at the greatest height seen before the split.
    while (game_.projectiles.Records().size() == 1) {
        highest = std::max(highest, game_.projectiles.Records().front().position.y);
        ASSERT_TRUE(game_.projectiles.InFlight());
        game_.projectiles.Update();
    }
    const std::vector<ProjectileRecord>& pieces = game_.projectiles.Records();
    ASSERT_EQ(pieces.size(), static_cast<size_t>(Weapon(WeaponId::cluster).pieces));
    for (const ProjectileRecord& p : pieces) {
        EXPECT_EQ(p.weapon, WeaponId::bomblet);
        EXPECT_NEAR(p.position.y, highest, 0.1f) << "at the top";
    }
    // Taken before Fly, because pieces refers to the game's own list, which is empty once they
    // have burst.
    const size_t count = pieces.size();
    EXPECT_EQ(Fly().blasts.size(), count) << "each bomblet bursts on its own";
}

}  // namespace

namespace {

// The key bits lie 64 to a word: key 70 is bit 6 of word 1. Both sets are filled, as for a key
// that goes down in this very frame.
FrameInput Pressing(int code) {
    FrameInput input;
    input.held.words[code >> 6] |= uint64_t{1} << (code & 63);
    input.pressed.words[code >> 6] |= uint64_t{1} << (code & 63);
    return input;
}

// A whole game under a rule set: a match, or free play.
class ArsenalGameTest : public testing::Test {
  protected:
    void Start(RuleSet weapons, RulesMode rules = RulesMode::Match,
               std::vector<int32_t> counts = {}, int32_t players = 2) {
        GameSetup setup;
        setup.playerCount = players;
        setup.rules = rules;
        setup.weapons = weapons;
        // Weapons past the end of counts get none, so {0, 1, 0, 2} asks for one heavy, two
        // grenades and zero of the rest.
        for (size_t w = 0; w < kChoosableWeapons; ++w)
            setup.counts[w] = w < counts.size() ? counts[w] : 0;
        ASSERT_TRUE(StartHeadlessGame(game_, 7, setup));
        current_ = game_.throwers.current;
    }
    void Frame(const FrameInput& input = {}) {
        game_.clock.SetFrameTime(kFrame);
        AdvanceGame(game_, input);
    }
    // Holds the button until the charge throws by itself.
    void Throw() {
        FrameInput held;
        held.buttons = 1;
        // Stops in the frame the flight begins, so what was thrown can still be looked at; 600
        // frames bound the wait if no throw comes.
        for (int frame = 0; frame < 600 && game_.mode != kModeFlight; ++frame) Frame(held);
        ASSERT_EQ(game_.mode, kModeFlight);
    }
    WeaponId Chosen() const { return game_.arsenal.chosen[current_]; }
    // `bytes`, the arsenal's form, read into a game of its own: the same game.
    void ReadBack(const std::vector<uint8_t>& bytes, GameState& back) {
        EXPECT_EQ(bytes[4], gamebytes::kVersion);
        // Started from another seed first, so that what agrees afterwards must have come out of
        // the bytes.
        ASSERT_TRUE(StartHeadlessGame(back, 1));
        ASSERT_TRUE(DecodeGame(bytes.data(), bytes.size(), back));
        EXPECT_EQ(back.arsenal, game_.arsenal);
        EXPECT_EQ(GameChecksum(back), GameChecksum(game_));
    }
    int32_t Left(WeaponId w) const { return game_.arsenal.left[current_][static_cast<int>(w)]; }

    GameState game_;
    int32_t current_ = 0;
};

TEST_F(ArsenalGameTest, TheKeysAndTheWheelChooseAmongTheWeaponsLeft) {
    Start(RuleSet::arsenal);
    const struct {
        // The steps lean on one another: Tab and the wheel move from whatever the step before
        // chose, so their order matters.
        const char* what;
        FrameInput input;
        WeaponId chosen;
    } steps[] = {
        {"3 is the third weapon of the bar", Pressing(weaponkeys::k1 + 2), WeaponId::cluster},
        {"Tab the next", Pressing(weaponkeys::kTab), WeaponId::grenade},
        {"- the eleventh", Pressing(weaponkeys::kMinus), WeaponId::teleport},
        {"Tab past the last comes round to the first", Pressing(weaponkeys::kTab),
         WeaponId::projectile},
        {"the wheel towards the player the next",
         [] {
             FrameInput in;
             in.wheel = -1;
             return in;
         }(),
         WeaponId::heavy},
        {"away the one before",
         [] {
             FrameInput in;
             in.wheel = 1;
             return in;
         }(),
         WeaponId::projectile},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        Frame(s.input);
        // A frame with nothing held lets the key up, so that the next press is a new one.
        Frame();
        EXPECT_EQ(Chosen(), s.chosen);
    }
    // [ and ] step the fuse by a second, no further than 1 and 5.
    const struct {
        int key;
        // The fuse starts at 3, so the first press gives 2. Pressing on at 1 or at 5 leaves it
        // where it is.
        int32_t fuse;
    } fuses[] = {{weaponkeys::kShorterFuse, 2}, {weaponkeys::kShorterFuse, 1},
                 {weaponkeys::kShorterFuse, 1}, {weaponkeys::kLongerFuse, 2},
                 {weaponkeys::kLongerFuse, 3},  {weaponkeys::kLongerFuse, 4},
                 {weaponkeys::kLongerFuse, 5},  {weaponkeys::kLongerFuse, 5}};
    for (const auto& f : fuses) {
        Frame(Pressing(f.key));
        Frame();
        EXPECT_EQ(game_.arsenal.fuse, f.fuse);
    }
}

TEST_F(ArsenalGameTest, ThrowingSpendsOneAndAWeaponSpentCannotBeChosen) {
    Start(RuleSet::custom, RulesMode::Match, {0, 1, 0, 2});
    Frame(Pressing(weaponkeys::k1 + 2));  // the cluster: none in this set
    EXPECT_EQ(Chosen(), WeaponId::projectile);
    Frame(Pressing(weaponkeys::k1 + 1));
    ASSERT_EQ(Chosen(), WeaponId::heavy);
    Throw();
    EXPECT_EQ(game_.projectiles.Records().front().weapon, WeaponId::heavy);
    EXPECT_EQ(Left(WeaponId::heavy), 0);
    EXPECT_EQ(Chosen(), WeaponId::projectile) << "back to the projectile once spent";
    // Its count in the setup was 0, yet it stays without limit, so there is still something to
    // throw once the rest is spent.
    EXPECT_EQ(Left(WeaponId::projectile), kUnlimited);
    // The other player's stock is its own.
    EXPECT_EQ(game_.arsenal.left[1 - current_][static_cast<int>(WeaponId::heavy)], 1);
    EXPECT_EQ(game_.arsenal.left[1 - current_][static_cast<int>(WeaponId::grenade)], 2);
}

TEST_F(ArsenalGameTest, TheClassicRuleSetIsTheOneProjectileWhateverIsPressed) {
    for (const RulesMode rules : {RulesMode::FreePlay, RulesMode::Match}) {
        Start(RuleSet::classic, rules);
        // Both halves are needed: the classic weapons in a match are not the Classic game, and
        // neither is free play with the arsenal, checked at the end.
        EXPECT_EQ(ClassicGame(game_), rules == RulesMode::FreePlay);
        for (const int key : weaponkeys::kAll) Frame(Pressing(key));
        EXPECT_EQ(ChosenWeapon(game_), WeaponId::projectile);
        EXPECT_EQ(game_.arsenal, ArsenalState{});
        Throw();
        EXPECT_EQ(game_.projectiles.Records().front().weapon, WeaponId::projectile);
    }
    Start(RuleSet::arsenal, RulesMode::FreePlay);
    EXPECT_FALSE(ClassicGame(game_)) << "free play with the arsenal is not the Classic game";
}

TEST_F(ArsenalGameTest, TheStrikesMarkMovesByTheArrowsOverTheCityAndTheBombsFallThere) {
    Start(RuleSet::arsenal);
    Frame(Pressing(weaponkeys::k1 + 6));
    ASSERT_EQ(Chosen(), WeaponId::strike);
    const float yaw = game_.flow.aimYaw;
    // As the city is seen from its front: right is +x, up is +z.
    const auto holding = [](int key) {
        FrameInput in;
        // Held but not pressed, unlike Pressing, as for a key that has been down since an earlier
        // frame.
        in.held.words[key >> 6] |= uint64_t{1} << (key & 63);
        return in;
    };
    const float z = game_.arsenal.markZ;
    for (int frame = 0; frame < 60 * 10; ++frame) Frame(holding(flowkeys::kRight));
    EXPECT_EQ(game_.flow.aimYaw, yaw) << "the arrows move the mark, not the aim";
    EXPECT_FLOAT_EQ(game_.arsenal.markX, 60) << "no further than the city's end";
    EXPECT_FLOAT_EQ(game_.arsenal.markZ, z);
    for (int frame = 0; frame < 15; ++frame) Frame(holding(flowkeys::kUp));
    // 15 frames are a quarter of a second, so the mark moves 24 units a second.
    EXPECT_NEAR(game_.arsenal.markZ, z + 6, 0.01);
    Throw();
    const std::vector<ProjectileRecord>& bombs = game_.projectiles.Records();
    ASSERT_EQ(bombs.size(), static_cast<size_t>(Weapon(WeaponId::strike).pieces));
    EXPECT_EQ(bombs.front().weapon, WeaponId::strikeBomb);
    EXPECT_EQ(Left(WeaponId::strike), 0);
}

TEST_F(ArsenalGameTest, FireHurtsWhoStandsInItAtTheEndOfTheTurn) {
    Start(RuleSet::arsenal);
    const ThrowerRecord& t = game_.throwers.records[0];
    int32_t column = 0, level = 0, layer = 0;
    // Two units under the feet is the middle of the block stood on, since a block is 4 high.
    ASSERT_TRUE(game_.city.CellAt(t.x, t.y - 2, t.z, &column, &level, &layer));
    ASSERT_TRUE(game_.fires.Settle(game_.city, column, level, layer, 3));
    const int32_t health = t.health;
    PassTurn(game_);
    AdvanceMatch(game_, {});
    EXPECT_EQ(t.health, health - FireList::kHurt);
    EXPECT_EQ(game_.throwers.records[1].health, 100);
}

TEST_F(ArsenalGameTest, ATeleportDownIsNoFall) {
    Start(RuleSet::arsenal);
    // The current thrower teleports onto the city's lowest roof, far below its own.
    const int32_t current = game_.throwers.current;
    ThrowerRecord& t = game_.throwers.records[current];
    const CityGrid& city = game_.city;
    // lowestTop is the number of blocks from level 0 up to the first gap, taken in layer 1 because
    // the teleport will fall at z 6, inside that layer. It starts at 99 so that the first column
    // replaces it.
    int32_t lowest = 0, lowestTop = 99;
    for (int32_t i = 0; i < static_cast<int32_t>(city.Columns()); ++i) {
        int32_t top = 0;
        while (city.IsSolid(i, top, 1)) ++top;
        if (top < lowestTop) {
            lowestTop = top;
            lowest = i;
        }
    }
    const float roof = t.y;
    // This city's corner is at x -60 and y -28, not at zero: 3 blocks in column 5 would give a
    // roof at y -16 and a middle at x -38.
    const float below = -28.0f + 4.0f * static_cast<float>(lowestTop);
    ASSERT_LT(below, roof - 8) << "a roof two storeys under the thrower's";
    ProjectileRecord teleport;
    teleport.weapon = WeaponId::teleport;
    teleport.owner = static_cast<uint8_t>(current);
    teleport.position = {-60.0f + 4.0f * static_cast<float>(lowest) + 2, below + 2, 6};
    teleport.reverseVelocity = {0, 30, 0};
    game_.projectiles.Restore({teleport}, 0, {});
    // The record was put in the air without a throw, so the mode is set by hand to match.
    game_.mode = kModeFlight;
    for (int frame = 0; frame < 120 && game_.projectiles.InFlight(); ++frame) Frame();
    EXPECT_FLOAT_EQ(t.y, below);
    // One more second, so that harm from a fall would have time to show in the health.
    for (int frame = 0; frame < 60; ++frame) Frame();
    EXPECT_EQ(t.health, 100);
}

// Every player of a game of more than two has its own counts and choice, and
// they travel with the game's bytes.
TEST_F(ArsenalGameTest, AnArsenalGameOfThreeKeepsEachPlayersWeaponsThroughItsBytes) {
    Start(RuleSet::arsenal, RulesMode::Match, {}, 3);
    ASSERT_EQ(game_.throwers.count, 3);
    const int cluster = static_cast<int>(WeaponId::cluster);
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(game_.arsenal.left[t][cluster], game_.arsenal.stock[cluster]) << t;
        EXPECT_TRUE(Choose(game_.arsenal, t, WeaponId::cluster)) << t;
    }
    // A different choice for the next player, so that choices mixed up in the bytes would show.
    game_.arsenal.chosen[(current_ + 1) % 3] = WeaponId::heavy;
    Throw();
    EXPECT_EQ(Left(WeaponId::cluster), game_.arsenal.stock[cluster] - 1) << "the thrower's own";
    EXPECT_EQ(game_.arsenal.left[(current_ + 2) % 3][cluster], game_.arsenal.stock[cluster]);

    const std::vector<uint8_t> bytes = EncodeGame(game_);
    EXPECT_EQ(bytes[4], gamebytes::kVersion);
    EXPECT_EQ(bytes[6], 1) << "one player beyond two";
    GameState back;
    ASSERT_TRUE(StartHeadlessGame(back, 1));
    ASSERT_TRUE(DecodeGame(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.arsenal, game_.arsenal);
    // Writing the copy must give the same bytes, so a field written but not read back would show
    // here.
    EXPECT_EQ(EncodeGame(back), bytes);
    for (int frame = 0; frame < 300; ++frame) {
        back.clock.SetFrameTime(kFrame);
        AdvanceGame(back, {});
        Frame();
        ASSERT_EQ(GameChecksum(back), GameChecksum(game_)) << "plays on the same, frame " << frame;
    }
}

TEST_F(ArsenalGameTest, AnArsenalGameReadsBackWholeAndTheClassicOneKeepsItsForm) {
    Start(RuleSet::arsenal);
    // The grenade, with its fuse then made a second longer, so the bytes hold a fuse in the air as
    // well as the one chosen.
    Frame(Pressing(weaponkeys::k1 + 3));
    Frame(Pressing(weaponkeys::kLongerFuse));
    Throw();
    const ThrowerRecord& t = game_.throwers.records[0];
    int32_t column = 0, level = 0, layer = 0;
    ASSERT_TRUE(game_.city.CellAt(t.x, t.y - 2, t.z, &column, &level, &layer));
    // Gives the bytes a burning cell, which the last two faults below need.
    ASSERT_TRUE(game_.fires.Settle(game_.city, column, level, layer, 3));
    const std::vector<uint8_t> bytes = EncodeGame(game_);
    GameState back;
    // A failed ASSERT leaves just the helper it is in; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(ReadBack(bytes, back));
    EXPECT_EQ(back.fires.Cells().size(), game_.fires.Cells().size());
    EXPECT_EQ(back.projectiles.Records().front().fuse, game_.projectiles.Records().front().fuse);
    EXPECT_EQ(GameChecksum(back), GameChecksum(game_));
    for (int frame = 0; frame < 400; ++frame) {
        back.clock.SetFrameTime(kFrame);
        AdvanceGame(back, {});
        Frame();
        ASSERT_EQ(GameChecksum(back), GameChecksum(game_)) << "plays on the same, frame " << frame;
    }

    // Byte by byte, what the reader must refuse of the arsenal's part.
    const size_t arsenalAt =
        bytes.size() - gamebytes::kChecksumSize -
        (1 + 3 * kChoosableWeapons + 2 + 1 + 8 + 1 + 5 * game_.fires.Cells().size());
    const struct {
        const char* what;
        // Counted from arsenalAt, itself counted back from the end: a byte for the rule set, the
        // stock and two players' remaining counts at kChoosableWeapons bytes apiece, two choices,
        // the fuse, eight bytes, the number of fires, then five bytes a fire. A change to that
        // layout moves these offsets.
        size_t at;
        uint8_t value;
    } faults[] = {
        {"an unknown rule set", arsenalAt, 3},
        {"a limited projectile", arsenalAt + 1, 4},
        {"more left than the stock", arsenalAt + 1 + kChoosableWeapons + 1, 50},
        {"a count past the most", arsenalAt + 2, 100},
        {"a piece chosen", arsenalAt + 1 + 3 * kChoosableWeapons, kChoosableWeapons},
        {"a fuse of 0", arsenalAt + 1 + 3 * kChoosableWeapons + 2, 0},
        {"a fire off the city", arsenalAt + 1 + 3 * kChoosableWeapons + 2 + 1 + 8 + 1, 200},
        {"a fire of too many turns", arsenalAt + 1 + 3 * kChoosableWeapons + 2 + 1 + 8 + 1 + 3, 9},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        std::vector<uint8_t> bad = bytes;
        bad[f.at] = f.value;
        // The checksum is worked out again over the changed bytes and stored low byte first; with
        // the old one the reader could refuse for that alone and the bad value would go untested.
        const size_t body = bad.size() - gamebytes::kChecksumSize;
        const uint64_t sum = Checksum64(bad.data(), body);
        for (size_t i = 0; i < gamebytes::kChecksumSize; ++i)
            bad[body + i] = static_cast<uint8_t>(sum >> (8 * i));
        GameState refused;
        EXPECT_FALSE(DecodeGame(bad.data(), bad.size(), refused));
    }

    // The Classic game is written in the form it always had.
    GameState classic;
    GameSetup setup;
    ASSERT_TRUE(StartHeadlessGame(classic, 7, setup));
    EXPECT_EQ(EncodeGame(classic)[4], gamebytes::kClassicVersion);
}

TEST_F(ArsenalGameTest, TwoComputersPlayAnArsenalMatchToItsWinnerAndItReadsBackWhole) {
    Start(RuleSet::arsenal);
    ComputerPlayer first(ComputerLevel::Hard), second(ComputerLevel::Hard);
    ComputerPlayer* const computers[2] = {&first, &second};
    // At most 108000 frames, half an hour of play; a winner below 0 means there was none within
    // them.
    const DuelResult played = PlayDuel(game_, computers, MatchWinner, kFrame, 60 * 60 * 30);
    ASSERT_GE(played.winner, 0) << "no winner in " << played.frames << " frames";
    EXPECT_EQ(game_.arsenal.rules, RuleSet::arsenal);
    GameState back;
    // Written after the match is over, so a finished game must read back too.
    ASSERT_NO_FATAL_FAILURE(ReadBack(EncodeGame(game_), back));
}

}  // namespace

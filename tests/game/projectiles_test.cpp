// The projectiles: launch point and direction, flight under gravity and wind in
// projectile time, the smoke trail's rhythm, the one splash on the water where
// it stands, the inclusive bounds, and hits that carve the city with one rebuild
// per update.
#include "game/sim/projectiles.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/sim/game_clock.h"
#include "game/view/particles.h"
#include "tests/game/city_fixture.h"

namespace {

using citytest::CityTest;
using gfx::record::Call;

// The tests give yaw in quarter turns: 0 aims along -z, kPi / 2 along -x, kPi along +z and 3 * kPi
// / 2 along +x. As a float it is not exactly pi, so a cosine that should be 0 leaves a tiny rest
// and aimed values are compared with a tolerance.
constexpr float kPi = 3.14159265f;

// Runs projectile lists against a clock and turns the effects they record into particles. No pass
// of the particles is run here, so they never age or expire, and counting them tells how many
// effects there have been since the last Clear().
class ProjectileTest : public CityTest {
  protected:
    void SetUp() override {
        CityTest::SetUp();
        particles_.Clear();
        clock_.SetPhysics(9.8f, 640, 480);
        clock_.SetFrameTime(1.0f / 64);
        Connect(list_);
    }
    void TearDown() override {
        particles_.Clear();
        clock_.SetPhysics(0, 0, 0);
        clock_.SetFrameTime(0);
        CityTest::TearDown();
    }

    // A wind of strength 0: the first seed whose first draw is a multiple of 3000.
    void CalmWind() {
        // There is no upper limit: the search ends because some seed gives such a draw, about one
        // in 3000 if the draws are evenly spread.
        for (uint32_t seed = 0;; ++seed) {
            clock_.SeedRandom(seed);
            if (clock_.Random() % 3000 == 0) {
                // The trial draw has moved the generator on. Seeding again lets NewWind() receive
                // that same multiple of 3000 as its first draw.
                clock_.SeedRandom(seed);
                clock_.NewWind();
                return;
            }
        }
    }

    // Every cell's word, layer by layer.
    std::vector<uint32_t> AllCells() const {
        // A snapshot to compare before and after: two equal vectors mean that no cell has changed.
        // The order of the loops matters only in being the same each time.
        std::vector<uint32_t> cells;
        for (uint32_t k = 0; k < city_->Layers(); ++k)
            for (uint32_t j = 0; j < city_->Levels(); ++j)
                for (uint32_t i = 0; i < city_->Columns(); ++i)
                    cells.push_back(city_
                                        ->Cell(static_cast<int32_t>(i), static_cast<int32_t>(j),
                                               static_cast<int32_t>(k))
                                        .word);
        return cells;
    }

    // A list on this clock, its effects recorded for the particles (no city:
    // a test that wants one sets it).
    void Connect(ProjectileList& list) {
        // Init() opens the bounds to 999 each way, so a test that wants narrower ones has to call
        // SetBounds() after Connect().
        list.Init();
        list.SetClock(&clock_);
        list.SetEvents(&events_);
    }
    // One update, its effects taken up by the particles as a frame does.
    bool Step(ProjectileList& list) {
        // Effects left from the previous update would otherwise be taken up a second time, and one
        // puff or splash would count as two.
        events_.Clear();
        const bool exploded = list.Update();
        // Gravity goes along because a puff's rise depends on it. The effects become particles
        // only here, after the update is complete.
        particles_.Take(events_, clock_.gravity);
        return exploded;
    }

    int CountKind(uint8_t kind) const {
        int n = 0;
        // The comparison gives 0 or 1, so adding it counts the matches.
        for (const ParticleRecord& p : particles_.Records()) n += p.kind == kind;
        return n;
    }

    ProjectileList list_;
    FrameEvents events_;
    ParticleSystem particles_;
};

TEST_F(ProjectileTest, InitOpensTheBoundsAndAnEmptyUpdateChangesNothing) {
    // Minimum and maximum in turn for x, y and z, the same order SetBounds() takes.
    const float expected[6] = {-999, 999, -999, 999, -999, 999};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list_.Bounds()[i], expected[i]);
    list_.SetBounds(-800, 800, -105, 800, -800, 800);
    const float game[6] = {-800, 800, -105, 800, -800, 800};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list_.Bounds()[i], game[i]);

    EXPECT_FALSE(list_.InFlight());
    for (int frame = 0; frame < 5; ++frame) EXPECT_FALSE(Step(list_));
    EXPECT_EQ(list_.TrailClock(), 0) << "the trail clock does not run without projectiles";
    EXPECT_TRUE(particles_.Records().empty());
    // With nothing launched yet there is no end to report either, and the position comes back as
    // zero.
    const gfx::Vector3 end = list_.FirstPosition();
    EXPECT_EQ(end.x, 0);
    EXPECT_EQ(end.y, 0);
    EXPECT_EQ(end.z, 0);
}

TEST_F(ProjectileTest, LaunchStartsAboveAndAheadAndFliesAlongTheAim) {
    const struct {
        const char* what;
        float yaw, pitch, force;
        // Two units up, whatever the pitch, and two along the aim, of which only the level part
        // counts: 2 * cos 45 = 1.414 at 45 degrees, and nothing when thrown straight up.
        gfx::Vector3 startOffset;  // from the thrower's feet
        // The force splits into a level part and a rise: 12 at 30 degrees down gives 12 * cos 30 =
        // 10.392 along x and -6 in y.
        gfx::Vector3 velocity;     // the true one, minus the stored reverse
    } cases[] = {
        {"thrower 0 at pitch 0 throws towards +x", 3 * kPi / 2, 0, 20, {2, 2, 0}, {20, 0, 0}},
        {"thrower 1 at pitch 0 throws towards -x", kPi / 2, 0, 10, {-2, 2, 0}, {-10, 0, 0}},
        {"yaw 0 throws towards -z", 0, 0, 8, {0, 2, -2}, {0, 0, -8}},
        {"pitch up 45 degrees towards +z",
         kPi,
         kPi / 4,
         10,
         {0, 2, 1.4142135f},
         {0, 7.071068f, 7.071068f}},
        {"pitch down 30 degrees towards +x",
         3 * kPi / 2,
         -kPi / 6,
         12,
         {1.7320508f, 2, 0},
         {10.392305f, -6, 0}},
        {"straight up", 3 * kPi / 2, kPi / 2, 30, {0, 2, 0}, {0, 30, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectileList list;
        Connect(list);
        const gfx::Vector3 feet{-40, 12, 6};
        ASSERT_TRUE(list.Launch(feet.x, feet.y, feet.z, c.yaw, c.pitch, c.force));
        ASSERT_EQ(list.Records().size(), 1u);
        const ProjectileRecord& r = list.Records()[0];
        EXPECT_NEAR(r.position.x, feet.x + c.startOffset.x, 1e-4);
        EXPECT_NEAR(r.position.y, feet.y + c.startOffset.y, 1e-4);
        EXPECT_NEAR(r.position.z, feet.z + c.startOffset.z, 1e-4);
        // The record keeps the velocity reversed, and flight subtracts it, so it is negated here
        // before it is compared with the direction of travel.
        EXPECT_NEAR(-r.reverseVelocity.x, c.velocity.x, 1e-4);
        EXPECT_NEAR(-r.reverseVelocity.y, c.velocity.y, 1e-4);
        EXPECT_NEAR(-r.reverseVelocity.z, c.velocity.z, 1e-4);
        EXPECT_EQ(r.splashed, 0);
        EXPECT_TRUE(list.InFlight());
        EXPECT_EQ(list.FirstPosition().x, r.position.x);
        // The record a planner flies is the one the list launched.
        ProjectileRecord alone;
        ASSERT_TRUE(LaunchRecord(feet.x, feet.y, feet.z, c.yaw, c.pitch, c.force, &alone));
        // Compared bit for bit, without tolerance. A planned throw can only match the real one
        // exactly if both start from identical numbers.
        EXPECT_EQ(std::memcmp(&alone.position, &r.position, sizeof r.position), 0);
        EXPECT_EQ(std::memcmp(&alone.reverseVelocity, &r.reverseVelocity, sizeof r.position), 0);
    }
}

TEST_F(ProjectileTest, ALaunchWithBrokenNumbersIsRefused) {
    const float nan = std::nanf("");
    // Each row breaks one of the six inputs, in the order x, y, z, yaw, pitch, force, so a missing
    // check on one of them cannot hide behind another.
    const float values[][6] = {{nan, 0, 0, 0, 0, 10},       {0, INFINITY, 0, 0, 0, 10},
                               {0, 0, -INFINITY, 0, 0, 10}, {0, 0, 0, nan, 0, 10},
                               {0, 0, 0, 0, nan, 10},       {0, 0, 0, 0, 0, INFINITY}};
    for (const auto& v : values) {
        EXPECT_FALSE(list_.Launch(v[0], v[1], v[2], v[3], v[4], v[5]));
        EXPECT_FALSE(list_.InFlight());
        // Filled with recognisable values beforehand: a refused launch has to leave the caller's
        // record as it was, not half written.
        ProjectileRecord kept{{1, 2, 3}, {4, 5, 6}, 1};
        EXPECT_FALSE(LaunchRecord(v[0], v[1], v[2], v[3], v[4], v[5], &kept));
        EXPECT_EQ(kept.position.x, 1);
        EXPECT_EQ(kept.reverseVelocity.z, 6);
        EXPECT_EQ(kept.splashed, 1);
    }
}

// Projectile time runs at three times the frame clock: with h = 3 dt and the
// reverse velocity growing by a = (windX, g / 2, windZ) each step after the move,
// the position after n steps is p0 - n h v0 - a h^2 n (n - 1) / 2.
TEST_F(ProjectileTest, FlightFollowsGravityAndWindAtThreeTimesTheClock) {
    const struct {
        float frameTime;
        uint32_t windSeed;
    } cases[] = {{1.0f / 64, 7}, {1.0f / 32, 1234}, {0.01f, 99}, {0.05f, 31337}};
    for (const auto& c : cases) {
        SCOPED_TRACE("frame time " + std::to_string(c.frameTime));
        clock_.SeedRandom(c.windSeed);
        clock_.NewWind();
        // Without wind the x and z axes would test plain straight flight, so a seed that gives a
        // calm is rejected.
        ASSERT_GT(clock_.windStrength, 0);
        clock_.SetFrameTime(c.frameTime);
        ProjectileList list;
        Connect(list);
        // High enough to stay in open air. In the longest case 40 steps of 0.15 climb about 58
        // units and fall about 86, from 302 to about 274.
        ASSERT_TRUE(list.Launch(0, 300, 0, 3 * kPi / 2, 0.4f, 25));
        const ProjectileRecord start = list.Records()[0];
        const double h = 3.0 * c.frameTime;
        // The wind is added to the reversed velocity, so a positive windX slows a flight towards
        // +x.
        const double a[3] = {clock_.windX, 9.8 / 2, clock_.windZ};
        const double p0[3] = {start.position.x, start.position.y, start.position.z};
        const double v0[3] = {start.reverseVelocity.x, start.reverseVelocity.y,
                              start.reverseVelocity.z};
        for (int n = 1; n <= 40; ++n) {
            // Fatal, since a projectile that had ended would leave no first record to read below.
            ASSERT_FALSE(Step(list));
            const ProjectileRecord& r = list.Records()[0];
            const float got[3] = {r.position.x, r.position.y, r.position.z};
            for (int axis = 0; axis < 3; ++axis) {
                // Worked out from the start for every step and in double, so the expected value
                // gathers no rounding of its own. At n = 1 the last term is 0: the first move uses
                // the launch velocity, and gravity shows from the second on.
                const double want = p0[axis] - n * h * v0[axis] - a[axis] * h * h * n * (n - 1) / 2;
                ASSERT_NEAR(got[axis], want, 2e-3) << "step " << n << " axis " << axis;
            }
        }
    }
}

TEST_F(ProjectileTest, APitchZeroThrowFromThrowerZeroCurvesDownTowardsPlusX) {
    // Any wind along z would carry the projectile off z = 6 and fail the last check in the loop.
    CalmWind();
    ASSERT_TRUE(list_.Launch(-50, 20, 6, 3 * kPi / 2, 0, 20));
    gfx::Vector3 previous = list_.FirstPosition();
    for (int frame = 0; frame < 30; ++frame) {
        Step(list_);
        const gfx::Vector3 now = list_.FirstPosition();
        EXPECT_GT(now.x, previous.x);
        // The first step moves with the launch velocity, which is level.
        if (frame == 0) {
            EXPECT_EQ(now.y, previous.y);
        } else {
            EXPECT_LT(now.y, previous.y);
        }
        // Not an exact comparison, because the yaw is only nearly three quarter turns and leaves a
        // trace of speed along z.
        EXPECT_NEAR(now.z, 6, 1e-5);
        previous = now;
    }
}

// The trail clock adds the frame time and returns to 0 once it reaches 0.02; only
// the frame that brings it to 0 drops a puff. Binary fractions keep the sums exact.
TEST_F(ProjectileTest, SmokeFallsEveryTwoHundredthsOfASecond) {
    const struct {
        float frameTime;
        // The first whole number of frames whose sum reaches 0.02. At 1/256, five frames make
        // 0.0195 and six make 0.0234, so the period is 6.
        int period;  // frames between puffs
    } cases[] = {{1.0f / 256, 6}, {1.0f / 128, 3}, {1.0f / 64, 2}, {1.0f / 32, 1}, {0.2f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("frame time " + std::to_string(c.frameTime));
        particles_.Clear();
        // The trail clock belongs to the list, so a new list starts each case from 0.
        ProjectileList list;
        Connect(list);
        clock_.SetPhysics(9.8f, 640, 480);
        clock_.SetFrameTime(c.frameTime);
        // The height keeps it out of the water, where it would stop smoking. At 0.2 seconds a
        // frame, 24 frames are 14.4 seconds of projectile time, in which it climbs about 69 units
        // and falls about 487.
        ASSERT_TRUE(list.Launch(0, 400, 0, 0, 0.5f, 10));
        for (int frame = 1; frame <= 24; ++frame) {
            const size_t before = particles_.Records().size();
            Step(list);
            const bool puff = frame % c.period == 0;
            ASSERT_EQ(particles_.Records().size(), before + (puff ? 1 : 0)) << "frame " << frame;
            if (puff) {
                const ParticleRecord& p = particles_.Records().back();
                EXPECT_EQ(p.kind, ParticleRecord::kSmoke);
                const gfx::Vector3 at = list.FirstPosition();
                EXPECT_EQ(p.x, at.x) << "at the position after the move";
                EXPECT_EQ(p.y, at.y);
                EXPECT_EQ(p.z, at.z);
            }
        }
    }
}

TEST_F(ProjectileTest, TheTrailClockCarriesOverToTheNextThrow) {
    clock_.SetFrameTime(1.0f / 128);
    // The y minimum of 4 is just below the start at 5, two above the feet. One step of 3/128 at
    // speed 200 drops it about 4.7 units, so it is out after the first update.
    list_.SetBounds(-999, 999, 4, 999, -999, 999);
    ASSERT_TRUE(list_.Launch(0, 3, 0, 0, -kPi / 2, 200));  // straight down, out at once
    Step(list_);
    EXPECT_FALSE(list_.InFlight());
    // The update that lost the projectile still advanced the clock, but 1/128 is short of 0.02, so
    // no puff fell.
    EXPECT_EQ(list_.TrailClock(), 1.0f / 128);
    ASSERT_TRUE(list_.Launch(0, 300, 0, 0, 0, 1));
    Step(list_);
    EXPECT_EQ(CountKind(ParticleRecord::kSmoke), 0);
    // The sum is now 3/128 = 0.0234, of which the first throw gave one frame. A clock restarted by
    // the launch would hold only 2/128 and drop nothing.
    Step(list_);
    EXPECT_EQ(CountKind(ParticleRecord::kSmoke), 1)
        << "the third frame of the clock, not of the throw";
}

TEST_F(ProjectileTest, AProjectileFallingShortSplashesOnceAndSinksOutOfTheBounds) {
    const struct {
        const char* what;
        gfx::Vector3 feet;
        float yaw, pitch, force;
        float water;
    } cases[] = {
        {"a lob from a low roof", {100, -10, 40}, 3 * kPi / 2, 0.4f, 15, -30},
        {"a flat drop", {-100, -20, -40}, kPi / 2, 0.0f, 5, -30},
        {"straight down", {0, 0, 0}, 0, -kPi / 2, 40, -30},
        {"into a risen sea", {100, -10, 40}, 3 * kPi / 2, 0.4f, 15, -14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        particles_.Clear();
        ProjectileList list;
        Connect(list);
        list.SetBounds(-800, 800, -105, 800, -800, 800);
        // The surface belongs to the list and can be moved, so the splash, the end of the smoke
        // and the height of the rings all have to follow this value and not a fixed level.
        list.SetWaterLevel(c.water);
        CalmWind();
        ASSERT_TRUE(list.Launch(c.feet.x, c.feet.y, c.feet.z, c.yaw, c.pitch, c.force));
        bool crossed = false;
        gfx::Vector3 crossing;
        // The frame limit only keeps a projectile that never leaves from hanging the test. The
        // check after the loop then reports it as still in flight.
        for (int frame = 0; frame < 100000 && list.InFlight(); ++frame) {
            EXPECT_FALSE(Step(list));
            // Catches the first frame at or below the surface. The position is kept because the
            // rings must appear at this x and z, not at the point where the path cut the surface
            // between two frames.
            if (!crossed && list.InFlight() && list.FirstPosition().y <= c.water) {
                crossed = true;
                crossing = list.FirstPosition();
                EXPECT_EQ(list.Records()[0].splashed, 1);
            }
        }
        ASSERT_TRUE(crossed);
        EXPECT_FALSE(list.InFlight());
        EXPECT_LT(list.LastEnd().y, -105.0f) << "it kept sinking to the y minimum";
        std::vector<ParticleRecord> rings;
        for (const ParticleRecord& p : particles_.Records()) {
            if (p.kind == ParticleRecord::kWaterRing)
                rings.push_back(p);
            if (p.kind == ParticleRecord::kSmoke) {
                // Puffs stop with the splash, even though the projectile goes on sinking for many
                // frames.
                EXPECT_GT(p.y, c.water) << "no smoke under the water";
            }
        }
        ASSERT_EQ(rings.size(), 2u) << "one splash";
        for (const ParticleRecord& ring : rings) {
            EXPECT_FLOAT_EQ(ring.y, c.water + 0.05f) << "on the surface";
            EXPECT_EQ(ring.x, crossing.x);
            EXPECT_EQ(ring.z, crossing.z);
        }
        // The first ring appended is the one that grows by 6, the second the one that grows by 4.
        EXPECT_EQ(rings[0].growth, 6.0f);
        EXPECT_EQ(rings[1].growth, 4.0f);
        EXPECT_EQ(CountKind(ParticleRecord::kExplosion), 0);
    }
}

TEST_F(ProjectileTest, BoundsAreInclusiveAndALeaverIsDroppedWithoutSplashOrHit) {
    const struct {
        const char* what;
        gfx::Vector3 at;
        bool stays;
        // Rings, not splashes: one splash leaves two. The last row is under water yet has none,
        // which shows that the bounds are tested before the water.
        int rings;
    } cases[] = {
        {"on the x maximum", {10, 0, 0}, true, 0},
        {"on the x minimum", {-10, 0, 0}, true, 0},
        {"on the z maximum", {0, 0, 10}, true, 0},
        {"on the y maximum", {0, 10, 0}, true, 0},
        {"on the y minimum, under water", {0, -50, 0}, true, 2},
        {"just past the x maximum", {10.001f, 0, 0}, false, 0},
        {"past the z minimum", {0, 0, -10.5f}, false, 0},
        {"past the y maximum", {0, 11, 0}, false, 0},
        {"past the y minimum, under water", {0, -50.5f, 0}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        particles_.Clear();
        ProjectileList list;
        Connect(list);
        list.SetBounds(-10, 10, -50, 10, -10, 10);
        clock_.SetPhysics(0, 640, 480);
        CalmWind();
        // Yaw 0 starts 2 up and 2 back along z, so the feet are shifted the other way to put the
        // projectile exactly on the point. With no force, gravity or wind it then stays there, and
        // the bounds can be tested to the last digit.
        ASSERT_TRUE(list.Launch(c.at.x, c.at.y - 2, c.at.z + 2, 0, 0, 0));
        // Three updates and not one, so that a projectile resting under water would show a second
        // splash if it made one.
        for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(Step(list));
        EXPECT_EQ(list.InFlight(), c.stays);
        EXPECT_EQ(CountKind(ParticleRecord::kWaterRing), c.rings);
        // Holds for the dropped ones too: with nothing in flight, the position of the last end is
        // returned.
        const gfx::Vector3 p = list.FirstPosition();
        EXPECT_EQ(p.x, c.at.x);
        EXPECT_EQ(p.y, c.at.y);
        EXPECT_EQ(p.z, c.at.z);
        if (!c.stays) {
            EXPECT_EQ(list.LastEnd().x, c.at.x);
            EXPECT_EQ(list.LastEnd().y, c.at.y);
            EXPECT_EQ(list.LastEnd().z, c.at.z);
        }
    }
}

TEST_F(ProjectileTest, AHitEmptiesTheCubeAroundItRaisesAnExplosionAndRebuildsOnce) {
    MakeSolid(5);  // cells of 4 units from 0 to 20 on every axis
    device_->ClearLogs();
    // The locks of one rebuild are measured rather than assumed, so the test keeps working if the
    // mesh changes how many buffers it fills.
    const uint32_t locksBefore = device_->CallCount(Call::VertexBufferLock);
    ASSERT_TRUE(mesh_->Rebuild(*city_));
    const uint32_t locksPerRebuild = device_->CallCount(Call::VertexBufferLock) - locksBefore;
    // With zero locks per rebuild the comparison below would be 0 against 0 and prove nothing.
    ASSERT_GT(locksPerRebuild, 0u);

    const struct {
        const char* what;
        std::vector<gfx::Vector3> points;
        bool exploded;
        // A hit empties the cell and its neighbours, cut off at the edge. The point 10, 10, 10 is
        // in cell 2 on each axis and takes 3 * 3 * 3 = 27. In corner cell 0 only 2 * 2 * 2 = 8 are
        // left to take, and two opposite corners give 16 without overlapping.
        int removed;
        int rebuilds;
    } cases[] = {
        {"one hit in the middle", {{10, 10, 10}}, true, 27, 1},
        {"a hit in a corner cell", {{1, 1, 1}}, true, 8, 1},
        {"two hits in one update", {{2, 2, 2}, {18, 18, 18}}, true, 16, 1},
        {"outside the city", {{30, 10, 10}}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled again for every case, since the one before has carved it.
        MakeSolid(5);
        particles_.Clear();
        ProjectileList list;
        Connect(list);
        list.SetCity(city_.get());
        clock_.SetPhysics(0, 640, 480);
        CalmWind();
        // No force, gravity or wind: each hangs where it is put (yaw 0, pitch 0
        // starts 2 up and 2 back along z from the given feet).
        for (const gfx::Vector3& p : c.points)
            ASSERT_TRUE(list.Launch(p.x, p.y - 2, p.z + 2, 0, 0, 0));
        // Read after the city is whole again and before the update, so the comparison below shows
        // only what this case did.
        const uint32_t walls = mesh_->WallTriangles();
        const uint32_t locks = device_->CallCount(Call::VertexBufferLock);
        EXPECT_EQ(Step(list), c.exploded);
        // The frame's picture follows the city once, however many blocks went.
        mesh_->Follow(*city_);
        EXPECT_EQ(SolidCount(), 125 - c.removed);
        // Two hits in one update must cost the same as one. When nothing was carved, following the
        // city must not touch the buffers.
        EXPECT_EQ(device_->CallCount(Call::VertexBufferLock) - locks,
                  locksPerRebuild * static_cast<uint32_t>(c.rebuilds));
        // An explosion is two particles, so each hit accounts for two.
        EXPECT_EQ(CountKind(ParticleRecord::kExplosion),
                  2 * static_cast<int>(c.exploded ? c.points.size() : 0));
        if (!c.exploded) {
            EXPECT_TRUE(list.InFlight());
            EXPECT_EQ(mesh_->WallTriangles(), walls);
            continue;
        }
        EXPECT_FALSE(list.InFlight());
        EXPECT_NE(mesh_->WallTriangles(), walls) << "the mesh shows the crater";
        // The first projectile is visited last, so it ended last.
        EXPECT_EQ(list.LastEnd().x, c.points[0].x);
        EXPECT_EQ(list.LastEnd().y, c.points[0].y);
        EXPECT_EQ(list.LastEnd().z, c.points[0].z);
        // Explosions are appended as the projectiles are visited, so the newest record belongs to
        // the first projectile.
        const ParticleRecord& blast = particles_.Records().back();
        EXPECT_EQ(blast.x, c.points[0].x);
        EXPECT_EQ(blast.y, c.points[0].y);
        EXPECT_EQ(blast.growth, 40.0f);
        EXPECT_EQ(blast.startSize, 5.0f);
    }
}

TEST_F(ProjectileTest, BrokenFrameTimesNeitherPoisonNorFlingAProjectile) {
    const struct {
        float frameTime;
        bool moves;
    } cases[] = {
        {std::nanf(""), false}, {0.0f, false}, {-1.0f, false}, {INFINITY, true}, {1e30f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameTime);
        particles_.Clear();
        ProjectileList list;
        Connect(list);
        // The launch happens under a sound clock, so only the updates after it see the broken
        // time.
        clock_.SetFrameTime(1.0f / 64);
        ASSERT_TRUE(list.Launch(0, 100, 0, 3 * kPi / 2, 0.3f, 40));
        const gfx::Vector3 start = list.FirstPosition();
        clock_.SetFrameTime(c.frameTime);
        for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(Step(list));
        ASSERT_TRUE(list.InFlight());
        const gfx::Vector3 now = list.FirstPosition();
        EXPECT_TRUE(std::isfinite(now.x) && std::isfinite(now.y) && std::isfinite(now.z));
        if (!c.moves) {
            EXPECT_EQ(now.x, start.x);
            EXPECT_EQ(now.y, start.y);
            EXPECT_TRUE(particles_.Records().empty()) << "a stopped clock trails no smoke";
            continue;
        }
        EXPECT_GT(now.x, start.x);
        // The level speed is 40 * cos 0.3, about 38. Staying under 100 units in three frames means
        // that, leaving wind aside, each counts for less than about 0.29 seconds of frame time,
        // however large the value given.
        EXPECT_LT(now.x - start.x, 100.0f) << "three stalled frames fly a bounded distance";
    }
}

TEST_F(ProjectileTest, FlightStepSaysWhatOneStepDidAndTouchesOnlyTheRecord) {
    MakeGrid(2, 2, 2, {{1, 0, 0}});  // one block: x 4..8, y 0..4, z 0..4
    const FlightBounds bounds = {-20, 20, -40, 20, -20, 20};
    // Not a number is neither below nor above any bound. A plain test for being past one would let
    // such a projectile fly on for ever.
    const float nan = std::nanf("");
    using E = FlightEvent;
    struct Cell {
        int32_t column, level, layer;
    };
    // What a step must report when it hit nothing. Cell 0, 0, 0 exists, so zeros could be mistaken
    // for a hit.
    constexpr Cell kNone{-1, -1, -1};
    const struct Case {
        const char* what;
        // A reversed velocity of -1 moves the projectile 3 units forward in one step here. From x
        // = 3 that ends at 6, inside the block, and from 17 it ends exactly on the bound of 20.
        gfx::Vector3 at, back;  // position, reverse velocity
        uint8_t splashed;
        E event;
        bool splash;
        Cell cell;
        gfx::Vector3 after;
    } cases[] = {
        {"in the air", {0, 10, 1}, {-1, 0, 0}, 0, E::flying, false, kNone, {3, 10, 1}},
        {"into the block", {3, 2, 1}, {-1, 0, 0}, 0, E::hit, false, {1, 0, 0}, {6, 2, 1}},
        {"below the water once", {0, -29, 1}, {0, 1, 0}, 0, E::water, true, kNone, {0, -32, 1}},
        {"below the water again", {0, -32, 1}, {0, 1, 0}, 1, E::flying, false, kNone, {0, -35, 1}},
        {"out past a bound", {19, 10, 1}, {-1, 0, 0}, 0, E::outOfBounds, false, kNone, {22, 10, 1}},
        {"on a bound is inside", {17, 10, 1}, {-1, 0, 0}, 0, E::flying, false, kNone, {20, 10, 1}},
        {"a broken number", {nan, 10, 1}, {0, 0, 0}, 0, E::outOfBounds, false, kNone, {nan, 10, 1}},
    };
    const std::vector<uint32_t> cellsBefore = AllCells();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectileRecord p;
        p.position = c.at;
        p.reverseVelocity = c.back;
        p.splashed = c.splashed;
        // One second of frame time is three of projectile time; no forces.
        const FlightStepResult r =
            FlightStep(p, FlightForces{}, 1.0f, city_.get(), bounds, ProjectileList::kWaterLevel);
        EXPECT_EQ(r.event, c.event);
        EXPECT_EQ(r.splash, c.splash);
        EXPECT_EQ(r.column, c.cell.column);
        EXPECT_EQ(r.level, c.cell.level);
        EXPECT_EQ(r.layer, c.cell.layer);
        // Not a number is unequal even to itself, so it needs its own check. The other two axes
        // are compared as usual.
        if (std::isnan(c.after.x)) {
            EXPECT_TRUE(std::isnan(p.position.x));
        } else {
            EXPECT_FLOAT_EQ(p.position.x, c.after.x);
        }
        EXPECT_FLOAT_EQ(p.position.y, c.after.y);
        EXPECT_FLOAT_EQ(p.position.z, c.after.z);
        // The mark stays once set: it is 1 after this step's splash and also when the record came
        // in with it.
        EXPECT_EQ(p.splashed, c.splashed != 0 || c.splash ? 1 : 0);
    }
    EXPECT_EQ(AllCells(), cellsBefore) << "a step never carves the city";
    EXPECT_TRUE(particles_.Records().empty());

    // Gravity pulls with half its strength and the wind pushes against its own
    // sign, all scaled by projectile time; without a city nothing is ever hit.
    ProjectileRecord p;
    // This point lies inside the block at x 4 to 8. The step still reports flying, because it is
    // given no city.
    p.position = {5, 2, 2};
    const FlightStepResult r = FlightStep(p, FlightForces{9.8f, 1.0f, -2.0f}, 0.5f, nullptr, bounds,
                                          ProjectileList::kWaterLevel);
    EXPECT_EQ(r.event, FlightEvent::flying);
    // Half a second of frame time is 1.5 of projectile time, so a wind of 1 adds 1.5, and gravity
    // adds 4.9 * 1.5 = 7.35 below.
    EXPECT_FLOAT_EQ(p.reverseVelocity.x, 1.5f);
    EXPECT_FLOAT_EQ(p.reverseVelocity.y, 9.8f / 2 * 1.5f);
    EXPECT_FLOAT_EQ(p.reverseVelocity.z, -3.0f);
}

// What a planner does: fly a whole throw with the step alone, on a copy of the
// record, and know where it lands before throwing it. The real flight lands in the
// same cell after the same number of frames, and the planning changed nothing.
TEST_F(ProjectileTest, APlannedThrowLandsWhereTheRealOneDoes) {
    MakeGameCity();
    clock_.SeedRandom(5);
    clock_.NewWind();
    ASSERT_GT(clock_.windStrength, 0);
    // One value serves both the clock and the planner's step. Two different ones would make the
    // paths part.
    const float seconds = 1.0f / 60;
    clock_.SetFrameTime(seconds);
    ProjectileList list;
    Connect(list);
    list.SetCity(city_.get());
    list.SetBounds(-800, 800, -105, 800, -800, 800);
    // From above the left of the city, thrown along +x and a little down.
    ASSERT_TRUE(list.Launch(-50, 40, 6, 3 * kPi / 2, -0.2f, 15));
    const std::vector<uint32_t> cellsBefore = AllCells();

    const gfx::Vector3 launched = list.Records()[0].position;
    // Copied by value before the list has moved. The planner starts from the same bits and cannot
    // disturb the real record.
    ProjectileRecord planned = list.Records()[0];
    // The same gravity and wind the list reads from the clock. The plan holds only while the clock
    // keeps them unchanged.
    const FlightForces forces{clock_.gravity, clock_.windX, clock_.windZ};
    FlightStepResult landing;
    int plannedFrames = 0;
    for (; plannedFrames < 10000; ++plannedFrames) {
        landing =
            FlightStep(planned, forces, seconds, city_.get(), list.Bounds(), list.WaterLevel());
        // Touching the water does not end a flight, so only a hit or leaving the bounds stops the
        // planning.
        if (landing.event == FlightEvent::hit || landing.event == FlightEvent::outOfBounds)
            break;
    }
    ASSERT_EQ(landing.event, FlightEvent::hit) << "the throw reaches the city";
    EXPECT_EQ(AllCells(), cellsBefore);
    EXPECT_TRUE(particles_.Records().empty());
    EXPECT_EQ(list.Records()[0].position.x, launched.x) << "the planner flew a copy";
    EXPECT_EQ(list.Records()[0].position.y, launched.y);

    int frames = 0;
    bool exploded = false;
    while (!exploded && frames < 10000) {
        exploded = Step(list);
        ++frames;
    }
    // The planner leaves its loop before counting the landing step, while the real flight counts
    // it. A landing on the very first step would give 0 and 1.
    EXPECT_EQ(frames, plannedFrames + 1);
    // Exact equality is meant: both flights do the same arithmetic in the same order, and any
    // difference would mean the list no longer flies by the same step.
    EXPECT_EQ(list.LastEnd().x, planned.position.x);
    EXPECT_EQ(list.LastEnd().y, planned.position.y);
    EXPECT_EQ(list.LastEnd().z, planned.position.z);
    // The planned cell was solid when the planner hit it, and the real hit has emptied it.
    EXPECT_FALSE(city_->IsSolid(landing.column, landing.level, landing.layer));
}

}  // namespace

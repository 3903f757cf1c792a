// The projectiles in flight. Each frame they move under gravity and wind, trail
// smoke, splash once when they drop below the water, leave the game past a large
// bounding box, and explode when they enter a block: the blocks around the hit
// go and an explosion is raised. The smoke, splashes and explosions are the
// frame's effects (frame_events.h), for the particles to show.
// Projectiles do not meet the throwers; a thrower only loses its footing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/sim/frame_events.h"
#include "game/sim/weapons.h"
#include "platform/d3dx/math.h"

class CityGrid;
struct FrameEvents;
struct GameClock;

struct ProjectileRecord {
    gfx::Vector3 position;
    // The velocity with its sign reversed: each step the position moves by
    // minus this vector.
    gfx::Vector3 reverseVelocity;
    uint8_t splashed = 0;  // 1 once this projectile's splash was raised
    WeaponId weapon = WeaponId::projectile;
};

// What pushes a projectile: gravity, pulling with its weapon's share of its
// strength in projectile time, and the wind, pushing along (-windX, -windZ).
struct FlightForces {
    float gravity = 0;
    float windX = 0;
    float windZ = 0;
};

// What one step of a flight did.
enum class FlightEvent : uint8_t {
    flying,  // still in the air (or in the water, sinking)
    water,   // dropped below the water level for the first time: the splash
    hit,     // entered a block: column, level and layer say which
    outOfBounds,
};

struct FlightStepResult {
    FlightEvent event = FlightEvent::flying;
    // Below the water for the first time: also set when a block under the water
    // was hit in the same step.
    bool splash = false;
    int32_t column = -1, level = -1, layer = -1;  // the block hit
};

// The region a projectile may fly in: x min, x max, y min, y max, z min, z max. A
// value equal to a bound is inside.
using FlightBounds = float[6];

// Moves `projectile` by one step of `seconds` (frame time; projectile time runs
// as fast as its weapon's time scale) and says what happened; the water's surface is at
// `waterLevel`. It touches nothing but the record: no city, particle or clock
// is changed, so a planner can fly whole throws with it. `city` may be null
// (nothing is ever hit).
FlightStepResult FlightStep(ProjectileRecord& projectile, const FlightForces& forces, float seconds,
                            const CityGrid* city, const FlightBounds& bounds, float waterLevel);

// The record a throw starts as, from the thrower's feet along its aim (pitch > 0
// throws upwards): what ProjectileList::Launch appends, for a planner to fly.
// False, with `record` untouched, when any argument is NaN or infinite.
bool LaunchRecord(float x, float y, float z, float yaw, float pitch, float force,
                  ProjectileRecord* record, WeaponId weapon = WeaponId::projectile);

class ProjectileList {
  public:
    static constexpr float kWaterLevel = -30.0f;

    ProjectileList() = default;
    ~ProjectileList() { projectiles.clear(); }
    ProjectileList(const ProjectileList&) = delete;
    ProjectileList& operator=(const ProjectileList&) = delete;

    // Opens the bounds to +-999 on every axis.
    bool Init();
    void SetCity(CityGrid* grid) { city = grid; }
    // Gravity, the wind, the frame time and the smoke's random numbers; nothing
    // moves without it.
    void SetClock(GameClock* gameClock) { clock = gameClock; }
    // Where the effects, splashes and blasts are recorded for the frame;
    // nowhere without it.
    void SetEvents(FrameEvents* record) { events = record; }
    void SetBounds(float minX, float maxX, float minY, float maxY, float minZ, float maxZ);
    // Where the water's surface is for the splashes and the smoke: kWaterLevel
    // unless a match's sea has risen (the flow sets it before each update).
    void SetWaterLevel(float level) { waterLevel = level; }
    float WaterLevel() const { return waterLevel; }
    // From the thrower's feet along its aim; pitch > 0 throws upwards. False
    // (nothing launched) when any argument is NaN or infinite.
    bool Launch(float x, float y, float z, float yaw, float pitch, float force,
                WeaponId weapon = WeaponId::projectile);
    // One frame of FlightStep for every projectile, with the game clock's gravity,
    // wind and frame time, and what each step did: smoke, splashes, carved blocks
    // and explosions. True when at least one projectile exploded in this call.
    bool Update();
    bool InFlight() const { return !projectiles.empty(); }
    // The first projectile's position, or where the last removed one ended.
    gfx::Vector3 FirstPosition() const;

    const std::vector<ProjectileRecord>& Records() const { return projectiles; }
    // x min, x max, y min, y max, z min, z max.
    const FlightBounds& Bounds() const { return bounds; }
    float TrailClock() const { return trailClock; }
    gfx::Vector3 LastEnd() const { return lastEnd; }

    // Puts back a list as written by Records(), TrailClock() and LastEnd(): for a
    // game read back from bytes.
    void Restore(const std::vector<ProjectileRecord>& records, float trail, gfx::Vector3 end);

  private:
    void Record(const FrameEvents::Effect& effect);
    void Remove(size_t index);

    FlightBounds bounds = {};
    float waterLevel = kWaterLevel;
    CityGrid* city = nullptr;
    GameClock* clock = nullptr;
    FrameEvents* events = nullptr;
    std::vector<ProjectileRecord> projectiles;  // in launch order
    float trailClock = 0;                       // one clock for the whole list, kept across throws
    gfx::Vector3 lastEnd;
};

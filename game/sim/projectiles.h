// The projectiles in flight. Each frame they move under gravity and wind, trail
// smoke, splash once when they drop below the water, leave the game past a large
// bounding box, and act by their weapon's row (weapons.h) when they meet a block:
// the game's projectile explodes there, the blocks around the hit go and an
// explosion is raised; others bounce, bore, roll, split, settle as fire, build
// or move their thrower. The smoke, splashes and explosions are the frame's
// effects (frame_events.h), for the particles to show. Only the lance meets
// the throwers; the rest hurt them by their blasts, in a match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/sim/frame_events.h"
#include "game/sim/weapons.h"
#include "platform/d3dx/math.h"

class CityGrid;
class FireList;
class Throwers;
struct FrameEvents;
struct GameClock;
struct ThrowerRecord;

struct ProjectileRecord {
    gfx::Vector3 position;
    // The velocity with its sign reversed: each step the position moves by
    // minus this vector.
    gfx::Vector3 reverseVelocity;
    uint8_t splashed = 0;  // 1 once this projectile's splash was raised
    WeaponId weapon = WeaponId::projectile;
    // The thrower it left, or kNoOwner (a strike's bombs, a test's throw).
    uint8_t owner = kNoOwner;
    uint8_t rolling = 0;  // 1 while a roller runs along a roof
    uint8_t bored = 0;    // the blocks a drill has gone through
    float fuse = 0;       // seconds left to a grenade's burst or a roller's

    static constexpr uint8_t kNoOwner = 0xFF;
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
    hit,     // entered a block (column, level and layer say which) or a thrower
    outOfBounds,
    bounced,  // came off a block's face (the position is back before it)
    landed,   // a roller came down on a roof and runs along it now
    apex,     // a splitting weapon reached the top of its arc
    fuseOut,  // its fuse ran out where it is
};

struct FlightStepResult {
    FlightEvent event = FlightEvent::flying;
    // Below the water for the first time: also set when a block under the water
    // was hit in the same step.
    bool splash = false;
    int32_t column = -1, level = -1, layer = -1;  // the block hit
    int32_t thrower = -1;                         // or the thrower a lance met
};

// The region a projectile may fly in: x min, x max, y min, y max, z min, z max. A
// value equal to a bound is inside.
using FlightBounds = float[6];

// Moves `projectile` by one step of `seconds` (frame time; projectile time runs
// as fast as its weapon's time scale) and says what happened; the water's surface is at
// `waterLevel`. It touches nothing but the record: no city, particle or clock
// is changed, so a planner can fly whole throws with it. `city` may be null
// (nothing is ever hit); so may `throwers` (a lance meets nobody), else it
// points at `throwerCount` records.
FlightStepResult FlightStep(ProjectileRecord& projectile, const FlightForces& forces, float seconds,
                            const CityGrid* city, const FlightBounds& bounds, float waterLevel,
                            const ThrowerRecord* throwers = nullptr, int32_t throwerCount = 0);

// The record a throw starts as, from the thrower's feet along its aim (pitch > 0
// throws upwards): what ProjectileList::Launch appends, for a planner to fly.
// Its fuse is `fuse` seconds, or the weapon's own when that is 0. False, with
// `record` untouched, when any argument is NaN or infinite.
bool LaunchRecord(float x, float y, float z, float yaw, float pitch, float force,
                  ProjectileRecord* record, WeaponId weapon = WeaponId::projectile,
                  uint8_t owner = ProjectileRecord::kNoOwner, float fuse = 0);

// The bombs of an air strike on the ground point (x, z), in the air above the
// city's highest roof, `top`: the row's pieces in a line along the wind through
// the point (along x in a calm), falling from rest.
void StrikeRecords(float x, float z, float top, const FlightForces& forces,
                   std::vector<ProjectileRecord>* bombs);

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
    // The throwers a lance meets, a wall is kept off and a teleport moves, and
    // the fires a fire pot lights; none without them.
    void SetThrowers(Throwers* list) { throwers = list; }
    void SetFires(FireList* list) { fires = list; }
    void SetBounds(float minX, float maxX, float minY, float maxY, float minZ, float maxZ);
    // Where the water's surface is for the splashes and the smoke: kWaterLevel
    // unless a match's sea has risen (the flow sets it before each update).
    void SetWaterLevel(float level) { waterLevel = level; }
    float WaterLevel() const { return waterLevel; }
    // From the thrower's feet along its aim; pitch > 0 throws upwards. False
    // (nothing launched) when any argument is NaN or infinite.
    bool Launch(float x, float y, float z, float yaw, float pitch, float force,
                WeaponId weapon = WeaponId::projectile, uint8_t owner = ProjectileRecord::kNoOwner,
                float fuse = 0);
    // An air strike on the ground point (x, z): StrikeRecords with the clock's
    // wind. False (nothing dropped) for a point that is NaN or infinite, or
    // without a city to fly over.
    bool Strike(float x, float z);
    // One frame of FlightStep for every projectile, with the game clock's gravity,
    // wind and frame time, and what each step did: smoke, splashes, carved blocks
    // and explosions, and each weapon's action. True when the city changed or a
    // thrower was moved in this call: what stands on it looks for its ground.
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
    // What a projectile does by its weapon when its step met something; the
    // record at `index` may be removed and pieces appended. True when the city
    // changed or a thrower moved.
    bool Act(size_t index, const FlightStepResult& step, gfx::Vector3 before);
    // The blast of the record at `index` where it is: on the block hit, or
    // (none hit: column < 0) around the cell it is in.
    void Burst(size_t index, const FlightStepResult& step);
    bool Split(size_t index);
    bool Build(const ProjectileRecord& p, const FlightStepResult& step, gfx::Vector3 before);
    bool Teleport(const ProjectileRecord& p, const FlightStepResult& step, gfx::Vector3 before);

    FlightBounds bounds = {};
    float waterLevel = kWaterLevel;
    CityGrid* city = nullptr;
    GameClock* clock = nullptr;
    FrameEvents* events = nullptr;
    Throwers* throwers = nullptr;
    FireList* fires = nullptr;
    std::vector<ProjectileRecord> projectiles;  // in launch order
    float trailClock = 0;                       // one clock for the whole list, kept across throws
    gfx::Vector3 lastEnd;
};

#include "game/sim/projectiles.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "game/sim/city_grid.h"
#include "game/sim/frame_events.h"
#include "game/sim/game_clock.h"
#include "game/sim/throwers.h"

namespace {

constexpr float kOpenBound = 999.0f;
// A wind weaker than this lays a strike along x.
constexpr float kCalm = 1e-3f;
// A strike's bombs: this far apart and this high over the highest roof.
constexpr float kStrikeSpacing = 6.0f;
constexpr float kStrikeHeight = 24.0f;
// A lance looks for what it meets at most this far apart along its line.
constexpr float kLanceProbe = 1.0f;
// What a lance meets of a thrower: a box this wide each way and this tall
// above the feet.
constexpr float kBodyHalfWidth = 1.5f;
constexpr float kBodyHeight = 4.0f;
// A bounce keeps this much of the speed through the face and this much along it.
constexpr float kBounceKeep = 0.5f;
constexpr float kBounceSlide = 0.8f;
// A roller slower than this along the roof bursts where it lands.
constexpr float kLeastRoll = 2.0f;

bool Inside(const FlightBounds& bounds, gfx::Vector3 at) {
    // NaN is outside, so a broken projectile still ends.
    return bounds[0] <= at.x && at.x <= bounds[1] && bounds[2] <= at.y && at.y <= bounds[3] &&
           bounds[4] <= at.z && at.z <= bounds[5];
}

// The cell a point is in, counted from the grid's origin without its bounds:
// outside the grid it names cells that are not there.
void CellOf(const CityGrid& city, gfx::Vector3 at, int32_t cell[3]) {
    const gfx::Vector3 origin = city.Origin();
    const gfx::Vector3 size = city.CellSize();
    const float q[3] = {(at.x - origin.x) / size.x, (at.y - origin.y) / size.y,
                        (at.z - origin.z) / size.z};
    for (int a = 0; a < 3; ++a) {
        const float f = std::floor(q[a]);
        cell[a] = f > -1e6f && f < 1e6f ? static_cast<int32_t>(f) : INT32_MIN / 2;
    }
}

bool SolidCell(const CityGrid* city, gfx::Vector3 at, FlightStepResult* result) {
    int32_t column = 0, level = 0, layer = 0;
    if (city == nullptr || !city->CellAt(at.x, at.y, at.z, &column, &level, &layer) ||
        !city->IsSolid(column, level, layer)) {
        return false;
    }
    result->column = column;
    result->level = level;
    result->layer = layer;
    return true;
}

// Whether a point ends its projectile's step: past the bounds, or in a block.
bool Ends(gfx::Vector3 at, const CityGrid* city, const FlightBounds& bounds,
          FlightStepResult* result) {
    if (!Inside(bounds, at)) {
        result->event = FlightEvent::outOfBounds;
        return true;
    }
    if (SolidCell(city, at, result)) {
        result->event = FlightEvent::hit;
        return true;
    }
    return false;
}

int32_t ThrowerAt(const ThrowerRecord* throwers, int32_t count, uint8_t owner, gfx::Vector3 at) {
    for (int32_t i = 0; i < count; ++i) {
        const ThrowerRecord& t = throwers[i];
        if (i != owner && std::fabs(at.x - t.x) < kBodyHalfWidth &&
            std::fabs(at.z - t.z) < kBodyHalfWidth && at.y >= t.y && at.y <= t.y + kBodyHeight) {
            return i;
        }
    }
    return -1;
}

// A lance's step: along its line in probes short enough to meet a block or a
// thrower it would otherwise pass over in one frame.
FlightStepResult StraightStep(ProjectileRecord& p, float h, const CityGrid* city,
                              const FlightBounds& bounds, float waterLevel,
                              const ThrowerRecord* throwers, int32_t throwerCount) {
    const gfx::Vector3 move{-p.reverseVelocity.x * h, -p.reverseVelocity.y * h,
                            -p.reverseVelocity.z * h};
    const float length = std::sqrt(move.x * move.x + move.y * move.y + move.z * move.z);
    const float probes = std::ceil(std::min(length / kLanceProbe, 1e4f));
    const int32_t count = probes >= 1 ? static_cast<int32_t>(probes) : 1;
    const gfx::Vector3 start = p.position;
    FlightStepResult result;
    for (int32_t n = 1; n <= count; ++n) {
        const float t = static_cast<float>(n) / static_cast<float>(count);
        p.position = {start.x + move.x * t, start.y + move.y * t, start.z + move.z * t};
        if (p.position.y <= waterLevel && p.splashed == 0) {
            p.splashed = 1;
            result.splash = true;
            result.event = FlightEvent::water;
        }
        if (throwers != nullptr) {
            result.thrower = ThrowerAt(throwers, throwerCount, p.owner, p.position);
            if (result.thrower >= 0) {
                result.event = FlightEvent::hit;
                return result;
            }
        }
        if (Ends(p.position, city, bounds, &result))
            return result;
    }
    return result;
}

// A grenade that entered a block goes back to where it was and leaves with the
// speed through each face it crossed turned round and slowed.
void Bounce(ProjectileRecord& p, gfx::Vector3 before, const CityGrid& city,
            const FlightStepResult& hit) {
    int32_t from[3];
    CellOf(city, before, from);
    const int32_t to[3] = {hit.column, hit.level, hit.layer};
    float* speed[3] = {&p.reverseVelocity.x, &p.reverseVelocity.y, &p.reverseVelocity.z};
    bool crossed = false;
    for (int a = 0; a < 3; ++a) crossed = crossed || from[a] != to[a];
    for (int a = 0; a < 3; ++a) {
        // Inside a block from the start (one built round it), every way turns.
        if (from[a] != to[a] || !crossed)
            *speed[a] *= -kBounceKeep;
        else
            *speed[a] *= kBounceSlide;
    }
    p.position = before;
}

// A roller's step along its roof: it meets a wall ahead, or runs off the edge
// and flies on from there.
FlightStepResult RollStep(ProjectileRecord& p, float h, const CityGrid* city,
                          const FlightBounds& bounds) {
    p.position.x -= p.reverseVelocity.x * h;
    p.position.z -= p.reverseVelocity.z * h;
    FlightStepResult result;
    if (Ends(p.position, city, bounds, &result))
        return result;
    FlightStepResult under;
    const float below = city != nullptr ? city->CellSize().y / 2 : 1.0f;
    if (!SolidCell(city, {p.position.x, p.position.y - below, p.position.z}, &under))
        p.rolling = 0;
    return result;
}

}  // namespace

bool ProjectileList::Init() {
    SetBounds(-kOpenBound, kOpenBound, -kOpenBound, kOpenBound, -kOpenBound, kOpenBound);
    return true;
}

void ProjectileList::SetBounds(float minX, float maxX, float minY, float maxY, float minZ,
                               float maxZ) {
    const float values[6] = {minX, maxX, minY, maxY, minZ, maxZ};
    std::copy(values, values + 6, bounds);
}

bool ProjectileList::Launch(float x, float y, float z, float yaw, float pitch, float force,
                            WeaponId weapon, uint8_t owner, float fuse) {
    ProjectileRecord record;
    if (!LaunchRecord(x, y, z, yaw, pitch, force, &record, weapon, owner, fuse))
        return false;
    projectiles.push_back(record);
    return true;
}

bool ProjectileList::Strike(float x, float z) {
    if (!std::isfinite(x) || !std::isfinite(z) || city == nullptr || clock == nullptr)
        return false;
    const float top = city->Origin().y + static_cast<float>(city->Levels()) * city->CellSize().y;
    StrikeRecords(x, z, top, {clock->gravity, clock->windX, clock->windZ}, &projectiles);
    return true;
}

gfx::Vector3 ProjectileList::FirstPosition() const {
    return projectiles.empty() ? lastEnd : projectiles.front().position;
}

void ProjectileList::Restore(const std::vector<ProjectileRecord>& records, float trail,
                             gfx::Vector3 end) {
    projectiles.assign(records.begin(), records.end());
    trailClock = trail;
    lastEnd = end;
}

void ProjectileList::Record(const FrameEvents::Effect& effect) {
    if (events != nullptr)
        events->AddEffect(effect);
}

void ProjectileList::Remove(size_t index) {
    lastEnd = projectiles[index].position;
    projectiles.erase(projectiles.begin() + static_cast<std::ptrdiff_t>(index));
}

bool ProjectileList::Update() {
    if (projectiles.empty() || clock == nullptr)
        return false;
    const float seconds = clock->frameSeconds;
    // A frame that took no time moves nothing; without this a stopped clock
    // would drop a smoke puff on the same spot every frame.
    if (seconds == 0)
        return false;

    // One trail clock for the whole list: a puff drops when it passes the
    // smoke interval of the first projectile's weapon.
    trailClock += seconds;
    if (trailClock >= Weapon(projectiles.front().weapon).smokeInterval)
        trailClock = 0;

    const FlightForces forces{clock->gravity, clock->windX, clock->windZ};
    const ThrowerRecord* met = throwers != nullptr ? throwers->records : nullptr;
    const int32_t metCount = throwers != nullptr ? throwers->count : 0;
    bool changed = false;
    for (size_t i = projectiles.size(); i-- > 0;) {
        ProjectileRecord& p = projectiles[i];
        const gfx::Vector3 before = p.position;
        const FlightStepResult step =
            FlightStep(p, forces, seconds, city, bounds, waterLevel, met, metCount);
        const gfx::Vector3 at = p.position;
        const WeaponRules& rules = Weapon(p.weapon);
        if (at.y > waterLevel && trailClock == 0) {
            FrameEvents::Effect smoke{FrameEvents::Effect::smoke, at};
            smoke.drift[0] = clock->Random() % 1000;
            smoke.drift[1] = clock->Random() % 1000;
            Record(smoke);
        }
        if (step.splash) {
            // The rings lie on the water's surface where it stands.
            Record({FrameEvents::Effect::splash, {at.x, waterLevel, at.z}, rules.splashSize});
            if (events != nullptr)
                events->AddSplash(at);
        }
        if (step.event == FlightEvent::outOfBounds)
            Remove(i);
        else if (step.event != FlightEvent::flying && step.event != FlightEvent::water)
            changed = Act(i, step, before) || changed;
    }
    return changed;
}

bool LaunchRecord(float x, float y, float z, float yaw, float pitch, float force,
                  ProjectileRecord* record, WeaponId weapon, uint8_t owner, float fuse) {
    // A projectile made of NaN would never leave the bounds nor hit anything, and
    // the turn would never pass.
    for (float v : {x, y, z, yaw, pitch, force, fuse}) {
        if (!std::isfinite(v))
            return false;
    }
    const float dx = std::sin(yaw) * std::cos(pitch);
    const float dy = -std::sin(pitch);
    const float dz = std::cos(yaw) * std::cos(pitch);
    const WeaponRules& rules = Weapon(weapon);
    record->position = {x - rules.launchReach * dx, y + rules.launchHeight,
                        z - rules.launchReach * dz};
    const float speed = force * rules.forceShare;
    record->reverseVelocity = {speed * dx, speed * dy, speed * dz};
    record->splashed = 0;
    record->weapon = weapon;
    record->owner = owner;
    record->rolling = 0;
    record->bored = 0;
    record->fuse = fuse > 0 ? fuse : rules.seconds;
    return true;
}

void StrikeRecords(float x, float z, float top, const FlightForces& forces,
                   std::vector<ProjectileRecord>* bombs) {
    const WeaponRules& strike = Weapon(WeaponId::strike);
    // The wind pushes along (-windX, -windZ); in a calm the row lies along x.
    const float length = std::sqrt(forces.windX * forces.windX + forces.windZ * forces.windZ);
    const float ux = length > kCalm ? -forces.windX / length : 1.0f;
    const float uz = length > kCalm ? -forces.windZ / length : 0.0f;
    const float middle = static_cast<float>(strike.pieces - 1) / 2;
    for (int32_t n = 0; n < strike.pieces; ++n) {
        const float along = (static_cast<float>(n) - middle) * kStrikeSpacing;
        ProjectileRecord bomb;
        bomb.position = {x + ux * along, top + kStrikeHeight, z + uz * along};
        bomb.weapon = strike.piece;
        bombs->push_back(bomb);
    }
}

FlightStepResult FlightStep(ProjectileRecord& p, const FlightForces& forces, float seconds,
                            const CityGrid* city, const FlightBounds& bounds, float waterLevel,
                            const ThrowerRecord* throwers, int32_t throwerCount) {
    const WeaponRules& rules = Weapon(p.weapon);
    const float h = seconds * rules.timeScale;
    if (rules.action == WeaponAction::straight)
        return StraightStep(p, h, city, bounds, waterLevel, throwers, throwerCount);
    const bool timed = rules.action == WeaponAction::bounce || rules.action == WeaponAction::roll;
    if (timed)
        p.fuse -= seconds;
    if (p.rolling != 0) {
        FlightStepResult rolled = RollStep(p, h, city, bounds);
        if (rolled.event == FlightEvent::flying && p.fuse <= 0)
            rolled.event = FlightEvent::fuseOut;
        return rolled;
    }

    const gfx::Vector3 before = p.position;
    const float rising = p.reverseVelocity.y;
    p.position.x -= p.reverseVelocity.x * h;
    p.position.y -= p.reverseVelocity.y * h;
    p.position.z -= p.reverseVelocity.z * h;
    p.reverseVelocity.y += forces.gravity * rules.gravityShare * h;
    p.reverseVelocity.x += forces.windX * rules.windShare * h;
    p.reverseVelocity.z += forces.windZ * rules.windShare * h;

    FlightStepResult result;
    const gfx::Vector3 at = p.position;
    if (!Inside(bounds, at)) {
        result.event = FlightEvent::outOfBounds;
        return result;
    }
    if (at.y <= waterLevel && p.splashed == 0) {
        p.splashed = 1;
        result.splash = true;
        result.event = FlightEvent::water;
    }
    if (SolidCell(city, at, &result)) {
        result.event = FlightEvent::hit;
        if (rules.action == WeaponAction::bounce) {
            Bounce(p, before, *city, result);
            result.event = FlightEvent::bounced;
        } else if (rules.action == WeaponAction::roll) {
            // Down on the top face: it runs along the roof from where it came
            // down, at the speed it had along it.
            const float top =
                city->Origin().y + static_cast<float>(result.level + 1) * city->CellSize().y;
            const float along = std::hypot(p.reverseVelocity.x, p.reverseVelocity.z);
            if (before.y >= top && along >= kLeastRoll) {
                p.position = {before.x, top, before.z};
                p.reverseVelocity.y = 0;
                p.rolling = 1;
                result.event = FlightEvent::landed;
            }
        }
    } else if (rules.action == WeaponAction::split && rising < 0 && p.reverseVelocity.y >= 0) {
        result.event = FlightEvent::apex;
    }
    if (timed && p.fuse <= 0 && result.event != FlightEvent::hit)
        result.event = FlightEvent::fuseOut;
    return result;
}

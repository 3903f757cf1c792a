#include "game/sim/projectiles.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "game/sim/city_grid.h"
#include "game/sim/frame_events.h"
#include "game/sim/game_clock.h"

namespace {

constexpr float kOpenBound = 999.0f;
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
                            WeaponId weapon) {
    ProjectileRecord record;
    if (!LaunchRecord(x, y, z, yaw, pitch, force, &record, weapon))
        return false;
    projectiles.push_back(record);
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
    bool exploded = false;
    for (size_t i = projectiles.size(); i-- > 0;) {
        ProjectileRecord& p = projectiles[i];
        const FlightStepResult step = FlightStep(p, forces, seconds, city, bounds, waterLevel);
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
        switch (step.event) {
            case FlightEvent::flying:
            case FlightEvent::water:
                break;
            case FlightEvent::hit:
                city->RemoveBlocks(step.column, step.level, step.layer, rules.blastRadius);
                Record({FrameEvents::Effect::explosion, at, rules.explosionSize});
                if (events != nullptr)
                    events->AddBlast(at, rules.explosionSize, p.weapon);
                Remove(i);
                exploded = true;
                break;
            case FlightEvent::outOfBounds:
                Remove(i);
                break;
        }
    }
    return exploded;
}

bool LaunchRecord(float x, float y, float z, float yaw, float pitch, float force,
                  ProjectileRecord* record, WeaponId weapon) {
    // A projectile made of NaN would never leave the bounds nor hit anything, and
    // the turn would never pass.
    for (float v : {x, y, z, yaw, pitch, force}) {
        if (!std::isfinite(v))
            return false;
    }
    const float dx = std::sin(yaw) * std::cos(pitch);
    const float dy = -std::sin(pitch);
    const float dz = std::cos(yaw) * std::cos(pitch);
    const WeaponRules& rules = Weapon(weapon);
    record->position = {x - rules.launchReach * dx, y + rules.launchHeight,
                        z - rules.launchReach * dz};
    record->reverseVelocity = {force * dx, force * dy, force * dz};
    record->splashed = 0;
    record->weapon = weapon;
    return true;
}

FlightStepResult FlightStep(ProjectileRecord& p, const FlightForces& forces, float seconds,
                            const CityGrid* city, const FlightBounds& bounds, float waterLevel) {
    const WeaponRules& rules = Weapon(p.weapon);
    const float h = seconds * rules.timeScale;
    p.position.x -= p.reverseVelocity.x * h;
    p.position.y -= p.reverseVelocity.y * h;
    p.position.z -= p.reverseVelocity.z * h;
    p.reverseVelocity.y += forces.gravity * rules.gravityShare * h;
    p.reverseVelocity.x += forces.windX * rules.windShare * h;
    p.reverseVelocity.z += forces.windZ * rules.windShare * h;

    FlightStepResult result;
    const gfx::Vector3 at = p.position;
    // NaN is outside, so a broken projectile still ends.
    if (!(bounds[0] <= at.x && at.x <= bounds[1]) || !(bounds[2] <= at.y && at.y <= bounds[3]) ||
        !(bounds[4] <= at.z && at.z <= bounds[5])) {
        result.event = FlightEvent::outOfBounds;
        return result;
    }
    if (at.y <= waterLevel && p.splashed == 0) {
        p.splashed = 1;
        result.splash = true;
        result.event = FlightEvent::water;
    }
    int32_t column = 0, level = 0, layer = 0;
    if (city != nullptr && city->CellAt(at.x, at.y, at.z, &column, &level, &layer) &&
        city->IsSolid(column, level, layer)) {
        result.event = FlightEvent::hit;
        result.column = column;
        result.level = level;
        result.layer = layer;
    }
    return result;
}

#include "game/projectiles.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "game/city_grid.h"
#include "game/game_clock.h"
#include "game/particles.h"

namespace {

constexpr float kOpenBound = 999.0f;
// Launch point: above the thrower's feet and ahead of it along the throw.
constexpr float kLaunchHeight = 2.0f;
constexpr float kLaunchReach = 2.0f;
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

bool ProjectileList::Launch(float x, float y, float z, float yaw, float pitch, float force) {
    // A projectile made of NaN would never leave the bounds nor hit anything, and
    // the turn would never pass.
    for (float v : {x, y, z, yaw, pitch, force}) {
        if (!std::isfinite(v))
            return false;
    }
    const float dx = std::sin(yaw) * std::cos(pitch);
    const float dy = -std::sin(pitch);
    const float dz = std::cos(yaw) * std::cos(pitch);
    ProjectileRecord record;
    record.position = {x - kLaunchReach * dx, y + kLaunchHeight, z - kLaunchReach * dz};
    record.reverseVelocity = {force * dx, force * dy, force * dz};
    record.splashed = 0;
    projectiles.push_back(record);
    return true;
}

gfx::Vector3 ProjectileList::FirstPosition() const {
    return projectiles.empty() ? lastEnd : projectiles.front().position;
}

bool ProjectileList::Outside(const gfx::Vector3& p) const {
    // A value equal to a bound is inside; NaN is outside, so a broken projectile
    // still ends.
    return !(bounds[0] <= p.x && p.x <= bounds[1]) || !(bounds[2] <= p.y && p.y <= bounds[3]) ||
           !(bounds[4] <= p.z && p.z <= bounds[5]);
}

void ProjectileList::Remove(size_t index) {
    lastEnd = projectiles[index].position;
    projectiles.erase(projectiles.begin() + static_cast<std::ptrdiff_t>(index));
}

bool ProjectileList::Update() {
    if (projectiles.empty())
        return false;
    const float seconds = frameStep();
    // A frame that took no time moves nothing; without this a stopped clock
    // would drop a smoke puff on the same spot every frame.
    if (seconds == 0)
        return false;
    const float h = seconds * kTimeScale;

    trailClock += seconds;
    if (trailClock >= kSmokeInterval)
        trailClock = 0;

    bool exploded = false;
    for (size_t i = projectiles.size(); i-- > 0;) {
        ProjectileRecord& p = projectiles[i];
        p.position.x -= p.reverseVelocity.x * h;
        p.position.y -= p.reverseVelocity.y * h;
        p.position.z -= p.reverseVelocity.z * h;
        // Gravity pulls with half its strength in projectile time; the wind
        // pushes along (-windX, -windZ).
        p.reverseVelocity.y += gravity() / 2 * h;
        p.reverseVelocity.x += windX() * h;
        p.reverseVelocity.z += windZ() * h;

        const gfx::Vector3 at = p.position;
        if (at.y > kWaterLevel && trailClock == 0)
            ParticleSystem::Smoke(at.x, at.y, at.z);
        if (Outside(at)) {
            Remove(i);
            continue;
        }
        if (at.y <= kWaterLevel && p.splashed == 0) {
            ParticleSystem::Splash(at.x, at.z, kSplashSize);
            p.splashed = 1;
        }
        if (city != nullptr && city->IsSolidAt(at.x, at.y, at.z)) {
            city->RemoveBlocksAt(at.x, at.y, at.z, kBlastRadius);
            ParticleSystem::Explosion(at.x, at.y, at.z, kExplosionSize);
            Remove(i);
            exploded = true;
        }
    }
    // However many blocks went, the mesh is rebuilt once.
    if (exploded && city != nullptr)
        city->Rebuild();
    return exploded;
}

// The projectiles in flight. Each frame they move under gravity and wind, trail
// smoke, splash once when they drop below the water, leave the game past a large
// bounding box, and explode when they enter a block: the blocks around the hit
// go, an explosion is raised and the city mesh is rebuilt once per update.
// Projectiles do not meet the throwers; a thrower only loses its footing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gfx/types.h"

class CityGrid;

struct ProjectileRecord {
    gfx::Vector3 position;
    // The velocity with its sign reversed: each step the position moves by
    // minus this vector.
    gfx::Vector3 reverseVelocity;
    uint8_t splashed = 0;  // 1 once this projectile's splash was raised
};

class ProjectileList {
  public:
    static constexpr float kWaterLevel = -30.0f;
    static constexpr float kSmokeInterval = 0.02f;
    // Projectile time runs this much faster than the frame clock.
    static constexpr float kTimeScale = 3.0f;
    static constexpr float kSplashSize = 6.0f;
    static constexpr float kExplosionSize = 40.0f;
    static constexpr int32_t kBlastRadius = 1;  // in cells

    ProjectileList() = default;
    ~ProjectileList() { projectiles.clear(); }
    ProjectileList(const ProjectileList&) = delete;
    ProjectileList& operator=(const ProjectileList&) = delete;

    // Opens the bounds to +-999 on every axis.
    bool Init();
    void SetCity(CityGrid* grid) { city = grid; }
    void SetBounds(float minX, float maxX, float minY, float maxY, float minZ, float maxZ);
    // From the thrower's feet along its aim; pitch > 0 throws upwards. False
    // (nothing launched) when any argument is NaN or infinite.
    bool Launch(float x, float y, float z, float yaw, float pitch, float force);
    // True when at least one projectile exploded in this call.
    bool Update();
    bool InFlight() const { return !projectiles.empty(); }
    // The first projectile's position, or where the last removed one ended.
    gfx::Vector3 FirstPosition() const;

    const std::vector<ProjectileRecord>& Records() const { return projectiles; }
    // x min, x max, y min, y max, z min, z max.
    const float* Bounds() const { return bounds; }
    float TrailClock() const { return trailClock; }
    gfx::Vector3 LastEnd() const { return lastEnd; }

  private:
    bool Outside(const gfx::Vector3& p) const;
    void Remove(size_t index);

    float bounds[6] = {};
    CityGrid* city = nullptr;
    std::vector<ProjectileRecord> projectiles;  // in launch order
    float trailClock = 0;                       // one clock for the whole list, kept across throws
    gfx::Vector3 lastEnd;
};

// The short-lived effects of a throw: explosions where a projectile hits the city,
// rings on the water where it falls in, and the smoke trail behind it. Explosions
// and smoke are camera-facing billboards drawn through the effect sprite list;
// water rings are flat squares lying on the water, drawn by the city. Every
// game has one particle system, which holds every live particle.
#pragma once

#include <cstdint>
#include <vector>

class CityMesh;
class Camera;
class Graphics;
class SpriteList;
class TextureList;
struct FrameEvents;

struct ParticleRecord {
    enum Kind : uint8_t { kExplosion = 0, kWaterRing = 1, kSmoke = 2 };

    float x, y, z;
    float velocityX, velocityY, velocityZ;  // units per second; only smoke moves
    float spin;                             // radians per second
    int32_t alpha;                          // 0 .. 255
    uint8_t kind;
    float rotation;  // radians, 0 at birth
    float age;       // seconds, 0 at birth
    float life;      // the particle is removed when its age reaches this
    float startSize;
    float growth;  // size gained over the whole life

    // Billboard width and height, or the half-width of a ring's square.
    float Size() const;
    // White with the particle's alpha.
    uint32_t DrawingColour() const;
};

// What the particles draw with: the shell's device wrapper, camera, effect sprites
// (slot 0 the explosion, slot 1 the 2 x 2 particle sheet), texture list and city.
// Any of them may be null: the particles then still age but nothing is drawn.
struct ParticleScene {
    Graphics* graphics = nullptr;
    Camera* camera = nullptr;
    SpriteList* sprites = nullptr;
    TextureList* textures = nullptr;
    CityMesh* city = nullptr;
};

class ParticleSystem {
  public:
    static constexpr int32_t kReserved = 125;
    // The array grows past the reserved room as needed, but no further than
    // this: a runaway emitter costs effects, never memory.
    static constexpr int32_t kMaxParticles = 4096;

    void SetScene(const ParticleScene& scene) { scene_ = scene; }
    bool Init();
    // Appends one particle with rotation 0 and age 0. False (and nothing added)
    // for an unknown kind, a non-finite value or a full array; alpha is held to
    // 0 .. 255.
    bool Emit(uint8_t kind, float x, float y, float z, float velocityX, float velocityY,
              float velocityZ, float spin, int32_t alpha, float life, float startSize,
              float growth);
    void Explosion(float x, float y, float z, float size);
    // Rings on the water's surface at `surface`.
    void Splash(float x, float surface, float z, float size);
    // A puff drifting by the game's two draws (each 0 .. 999): the first along
    // z, the second along x; it rises at half the gravity.
    void Smoke(float x, float y, float z, int32_t first, int32_t second, float gravity);
    // The frame's effects, in the order the game raised them.
    void Take(const FrameEvents& events, float gravity);
    // Draws every particle, then ages, fades and moves it by `seconds`; removes
    // the expired.
    int UpdateAndDraw(float seconds);
    // The two halves of UpdateAndDraw: the game advances its particles with the
    // rest of its state and draws them with the rest of its picture.
    void Draw() const;
    void Update(float seconds);
    // Empties the array.
    void Clear() { particles_.clear(); }

    // Oldest first.
    const std::vector<ParticleRecord>& Records() const { return particles_; }

  private:
    std::vector<ParticleRecord> particles_;
    ParticleScene scene_;
};

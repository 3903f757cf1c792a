// The two players' avatars: their names, where they stand on the roofs, their
// aim, and whose turn it is. Each thrower is put on top of a random building near
// its own end of the city and falls when the blocks under it are blown away.
#pragma once

#include <cstdint>

class CityGrid;
struct GameClock;

struct ThrowerRecord {
    static constexpr int kNameLength = 10;

    char name[kNameLength + 1];  // NUL-terminated
    // A free tag: the record's index after a reset, then whatever Place was given.
    uint8_t kind;
    // The thrower's feet: centre of the roof cell, on its top surface.
    float x, y, z;
    float groundY;  // surface under the thrower; kNoGround when nothing is below
    float fallSpeed;
    float yaw;    // radians
    float pitch;  // radians, positive throws upwards
    int32_t health;
    float lastForce;  // written by the game flow at launch
};

// Ten slots of ten bytes, each a NUL-terminated name.
extern const char defaultNames[10][10];

class Throwers {
  public:
    static constexpr float kNoGround = -999.0f;
    static constexpr int kCount = 2;
    // Where each thrower faces when placed: the two face each other along x,
    // thrower 0 towards +x (3 pi / 2), thrower 1 towards -x (pi / 2).
    static constexpr float kStartYaw[kCount] = {4.712389f, 1.5707964f};

    Throwers() { Reset(); }
    ~Throwers() { Reset(); }
    Throwers(const Throwers&) = delete;
    Throwers& operator=(const Throwers&) = delete;

    bool Init();
    void Reset();
    void SetCity(CityGrid* grid) { city = grid; }
    // The game's clock: its generator places the throwers and draws the first
    // player, its frame time and gravity make them fall.
    void SetClock(GameClock* gameClock) { clock = gameClock; }
    // name null: a random one from defaultNames; a longer name is cut at 10
    // characters. False when the index is not 0 or 1, there is no clock or no
    // city, or the
    // chosen column holds no block: the record then keeps its reset position
    // (name and kind are written all the same for a valid index).
    bool Place(int32_t index, const char* name, uint8_t kind);
    // Draws the first player; the mode is kept for the caller's sake only.
    void Start(int32_t mode);
    // Finds each thrower's support again after the city changed.
    void UpdateGround();
    // One frame of falling for every thrower standing above its ground.
    void Fall();

    // Read and written directly by the game flow, the display and the scenery.
    ThrowerRecord records[kCount];
    CityGrid* city = nullptr;
    GameClock* clock = nullptr;
    int32_t current = -1;  // -1 until Start
    uint8_t ready = 0;     // 1 while the current thrower may charge a throw
};

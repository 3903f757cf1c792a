// The players' avatars: their names, where they stand on the roofs, their aim,
// and whose turn it is. A game holds from two to kMaxPlayers of them (every
// game so far two). Each thrower is put on top of a random building in its own
// stretch of the city and falls when the blocks under it are blown away.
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

// The most throwers a game holds, and the fewest.
constexpr int32_t kMaxPlayers = 8;
constexpr int32_t kMinPlayers = 2;

class Throwers {
  public:
    static constexpr float kNoGround = -999.0f;
    static constexpr int32_t kDefaultCount = 2;
    // Where a thrower faces when placed: towards the city's middle along x,
    // towards +x (3 pi / 2) from the left half, towards -x (pi / 2) from the
    // right one.
    static constexpr float kFacingPlusX = 4.712389f;
    static constexpr float kFacingMinusX = 1.5707964f;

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
    // How many throwers play, kMinPlayers to kMaxPlayers; false (and the count
    // kept) for any other. Reset leaves the count as it is.
    bool SetCount(int32_t players);
    // Puts thrower `index` on a roof of its stretch of the city: the city's
    // columns are cut into `count` stretches from left to right, and a
    // thrower of the left half stands a few columns in from its stretch's
    // left end, one of the right half as far in from its right end, so two
    // throwers stand near the city's two ends. name null: a random one from
    // defaultNames; a longer name is cut at 10 characters. False when the
    // index is outside the count, there is no clock or no city, or the chosen
    // column holds no block: the record then keeps its reset position (name
    // and kind are written all the same for a valid index).
    bool Place(int32_t index, const char* name, uint8_t kind);
    // Whether thrower `index` of `players` is one of the left half, which
    // stands from its stretch's left end and faces +x.
    static bool LeftHalf(int32_t index, int32_t players) { return 2 * index < players; }
    // The yaw thrower `index` of `players` is placed with.
    static float StartYaw(int32_t index, int32_t players);
    // Draws the first player; the mode is kept for the caller's sake only.
    void Start(int32_t mode);
    // Finds each thrower's support again after the city changed.
    void UpdateGround();
    // One frame of falling for every thrower standing above its ground.
    void Fall();

    // Read and written directly by the game flow, the display and the scenery.
    // records[count] and on are unused, at their reset values.
    ThrowerRecord records[kMaxPlayers];
    int32_t count = kDefaultCount;
    CityGrid* city = nullptr;
    GameClock* clock = nullptr;
    int32_t current = -1;  // -1 until Start
    uint8_t ready = 0;     // 1 while the current thrower may charge a throw
};

// The values every moving thing of the game shares: the last frame's duration,
// gravity, the wind, and the one seeded random generator. All motion is scaled
// by the frame time; there is no fixed time step.
//
// They belong to one game: GameState holds its GameClock and hands it to the
// parts that move or draw random numbers. Nothing here reads a calendar or a
// timer; whoever starts a game seeds the generator with what it wants.
#pragma once

#include <cstdint>

struct GameClock {
    // The longest step a frame may take: a stalled frame (a breakpoint, a dragged
    // window, a swapped-out process) must not fling a projectile through the
    // city, charge a throw in one go or throw the smoothing past its target.
    static constexpr float kLongestFrame = 0.25f;

    float frameSeconds = 0;
    float gravity = 0;
    int32_t physicsWidth = 0;  // kept for completeness; nothing reads them
    int32_t physicsHeight = 0;
    float windMax = 0;
    float windStrength = 0;
    float windAngle = 0;  // radians
    float windX = 0;
    float windZ = 0;
    uint32_t randomState = 0;

    // Stores a frame's duration as game time: 0 for a stopped or broken clock
    // (zero, negative, NaN), at most kLongestFrame.
    void SetFrameTime(float seconds);
    // width and height are kept for completeness; nothing reads them.
    void SetPhysics(float gravityValue, int32_t width, int32_t height);
    void SeedRandom(uint32_t seed) { randomState = seed; }
    // state = state * 214013 + 2531011 (mod 2^32); a draw is (state >> 16) & 0x7FFF.
    // The sequence of a seed never changes: the city is built from it.
    int32_t Random();
    // First draw the strength (0 .. 2.999), second the direction (a whole number
    // of degrees). It takes effect at once, also in flight.
    void NewWind();
};

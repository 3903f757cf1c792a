// The values every moving thing of the game shares: the last frame's duration,
// gravity, the wind, and the one seeded random generator. All motion is scaled
// by the frame time; there is no fixed time step.
#pragma once

#include <cstdint>

void SetFrameTime(float seconds);
// width and height are kept for completeness; nothing reads them.
void SetPhysics(float gravity, int32_t width, int32_t height);
// Draws a new wind: first draw the strength (0 .. 2.999), second the direction
// (a whole number of degrees). It takes effect at once, also in flight.
void NewWind();

float frameTime();
// The frame time as motion may use it: 0 for a stopped or broken clock (zero,
// negative, NaN), and at most 0.25 s, so a stalled frame (a breakpoint, a
// dragged window) cannot fling anything across the world in one step.
float frameStep();
float gravity();
float windMax();
float windX();
float windZ();
float windAngle();
float windStrength();

// state = state * 214013 + 2531011 (mod 2^32); a draw is (state >> 16) & 0x7FFF.
// The sequence of a seed never changes: the city is built from it.
void SeedRandom(uint32_t seed);
int32_t Random();

// Seconds of the calendar clock, the seed of everything drawn after the city
// is built. A run that must repeat (a scripted replay) puts a fixed source in;
// null restores the real clock.
using WallClock = uint32_t (*)();
void SetWallClock(WallClock source);
uint32_t WallClockSeconds();

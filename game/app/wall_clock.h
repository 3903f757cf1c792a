// Seconds of the calendar clock: what a game started by a person is seeded
// with, so that every run differs. A run that must repeat (a scripted replay, a
// benchmark) puts a fixed source in; null restores the real clock.
#pragma once

#include <cstdint>

using WallClock = uint32_t (*)();
void SetWallClock(WallClock source);
uint32_t WallClockSeconds();

/*
 * Reads seconds through one replaceable, program-wide function pointer.
 */
#include "game/app/wall_clock.h"

#include <ctime>

namespace {

WallClock wallClock = nullptr;

}  // namespace

void SetWallClock(WallClock source) {
    wallClock = source;
}

uint32_t WallClockSeconds() {
    // The cast keeps the low 32 bits of the time.
    return wallClock != nullptr ? wallClock() : static_cast<uint32_t>(std::time(nullptr));
}

// Where the game's pictures sit in the texture list: the position of each in the
// order the shell loads them. The city, the water, the aim arrow and the water
// rings draw by position, so a picture missing from the package moves every later
// one up by one, as the loader has always done.
#pragma once

#include <cstdint>

namespace texslot {
enum : uint32_t {
    kLoading = 0,
    kHealthBars = 1,
    kArrows = 2,
    kDirection = 3,  // the aim arrow on the roof
    kFont = 4,
    kWater = 5,
    kWaterRing = 6,
    kExplosion = 7,
    kParticles = 8,
    kWalls = 9,
    kRoofs = 10,
    kUndersides = 11,
    kPortrait = 12,
    kFirstSky = 13,  // the six sky pictures of the second package follow
};
}  // namespace texslot

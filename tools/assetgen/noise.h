// Noise fields for the procedural pictures.
//
// Gradient noise can be made periodic on its integer lattice: with a period of
// p cells along an axis, the field at x and at x + p is the same, so a picture
// that samples exactly whole periods across its width tiles without a seam.
// Octave sums double the frequency and the period together, which keeps every
// octave periodic over the same picture.
#pragma once

#include <cstdint>

namespace assetgen {

class GradientNoise {
  public:
    explicit GradientNoise(uint32_t seed) : seed_(seed) {}

    // About -1 to 1. A period of 0 means the axis does not repeat.
    float Sample2(float x, float y, int periodX = 0, int periodY = 0) const;
    float Sample3(float x, float y, float z, int periodX = 0, int periodY = 0,
                  int periodZ = 0) const;

    // Octave sums, normalised back to about -1 to 1. `period` applies to x and
    // y of the first octave (0: none).
    float Fbm2(float x, float y, int octaves, int period = 0, float gain = 0.5f) const;
    float Fbm3(float x, float y, float z, int octaves, float gain = 0.5f) const;
    // Sum of absolute octaves: creased, billowy shapes (flames, crests).
    float Turbulence2(float x, float y, int octaves, int period = 0, float gain = 0.5f) const;

  private:
    uint32_t seed_;
};

// Cellular (Worley) noise on a periodic grid of one feature point per cell.
struct CellSample {
    float nearest = 0;  // distance to the nearest feature point, in cells
    float second = 0;   // distance to the second nearest
    uint32_t id = 0;    // stable identity of the nearest cell (wrapped)
};
CellSample Cells2(float x, float y, int period, uint32_t seed);

// Well-mixed hash of a few integers, for per-tile and per-cell variation.
uint32_t Hash(uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0);
float HashUnit(uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0);  // [0, 1)

}  // namespace assetgen

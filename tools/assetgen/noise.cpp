#include "tools/assetgen/noise.h"

#include <cmath>
#include <initializer_list>

namespace assetgen {

namespace {

int Wrap(int i, int period) {
    if (period <= 0) {
        return i;
    }
    i %= period;
    return i < 0 ? i + period : i;
}

float Fade(float t) {
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

float Gradient2(uint32_t h, float x, float y) {
    // Eight directions around the circle, all of length one.
    constexpr float kDiagonal = 0.70710678f;
    switch (h & 7u) {
        case 0:
            return x;
        case 1:
            return -x;
        case 2:
            return y;
        case 3:
            return -y;
        case 4:
            return (x + y) * kDiagonal;
        case 5:
            return (x - y) * kDiagonal;
        case 6:
            return (-x + y) * kDiagonal;
        default:
            return (-x - y) * kDiagonal;
    }
}

float Gradient3(uint32_t h, float x, float y, float z) {
    // The twelve edge midpoints of a cube, four of them repeated to fill 16.
    switch (h & 15u) {
        case 0:
            return x + y;
        case 1:
            return -x + y;
        case 2:
            return x - y;
        case 3:
            return -x - y;
        case 4:
            return x + z;
        case 5:
            return -x + z;
        case 6:
            return x - z;
        case 7:
            return -x - z;
        case 8:
            return y + z;
        case 9:
            return -y + z;
        case 10:
            return y - z;
        case 11:
            return -y - z;
        case 12:
            return x + y;
        case 13:
            return -y + z;
        case 14:
            return -x + y;
        default:
            return -y - z;
    }
}

}  // namespace

uint32_t Hash(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    uint32_t h = 0x811C9DC5u;
    for (uint32_t v : {a, b, c, d}) {
        h ^= v;
        h *= 0x9E3779B1u;
        h ^= h >> 15;
        h *= 0x85EBCA77u;
        h ^= h >> 13;
    }
    h *= 0xC2B2AE3Du;
    h ^= h >> 16;
    return h;
}

float HashUnit(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return static_cast<float>(Hash(a, b, c, d) >> 8) / static_cast<float>(1u << 24);
}

float GradientNoise::Sample2(float x, float y, int periodX, int periodY) const {
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    const float tx = x - fx;
    const float ty = y - fy;
    const auto corner = [&](int dx, int dy) {
        const uint32_t h = Hash(static_cast<uint32_t>(Wrap(ix + dx, periodX)),
                                static_cast<uint32_t>(Wrap(iy + dy, periodY)), seed_);
        return Gradient2(h, tx - dx, ty - dy);
    };
    const float u = Fade(tx);
    const float v = Fade(ty);
    const float a = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * u;
    const float b = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * u;
    // Unit gradients peak near 0.71; scale towards the full -1..1 range.
    return (a + (b - a) * v) * 1.4f;
}

float GradientNoise::Sample3(float x, float y, float z, int periodX, int periodY,
                             int periodZ) const {
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const float fz = std::floor(z);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    const int iz = static_cast<int>(fz);
    const float tx = x - fx;
    const float ty = y - fy;
    const float tz = z - fz;
    const auto corner = [&](int dx, int dy, int dz) {
        const uint32_t h = Hash(static_cast<uint32_t>(Wrap(ix + dx, periodX)),
                                static_cast<uint32_t>(Wrap(iy + dy, periodY)),
                                static_cast<uint32_t>(Wrap(iz + dz, periodZ)), seed_);
        return Gradient3(h, tx - dx, ty - dy, tz - dz);
    };
    const float u = Fade(tx);
    const float v = Fade(ty);
    const float w = Fade(tz);
    const auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    const float x00 = lerp(corner(0, 0, 0), corner(1, 0, 0), u);
    const float x10 = lerp(corner(0, 1, 0), corner(1, 1, 0), u);
    const float x01 = lerp(corner(0, 0, 1), corner(1, 0, 1), u);
    const float x11 = lerp(corner(0, 1, 1), corner(1, 1, 1), u);
    return lerp(lerp(x00, x10, v), lerp(x01, x11, v), w);
}

float GradientNoise::Fbm2(float x, float y, int octaves, int period, float gain) const {
    float sum = 0.0f;
    float amplitude = 1.0f;
    float total = 0.0f;
    float frequency = 1.0f;
    int p = period;
    for (int i = 0; i < octaves; ++i) {
        // The shift keeps the octaves' zero-valued lattice points apart; it
        // does not disturb the period, which holds in the shifted coordinates.
        sum += amplitude * Sample2(x * frequency + i * 17.31f, y * frequency + i * 9.73f, p, p);
        total += amplitude;
        amplitude *= gain;
        frequency *= 2.0f;
        p *= 2;
    }
    return sum / total;
}

float GradientNoise::Fbm3(float x, float y, float z, int octaves, float gain) const {
    float sum = 0.0f;
    float amplitude = 1.0f;
    float total = 0.0f;
    float frequency = 1.0f;
    for (int i = 0; i < octaves; ++i) {
        // Each octave shifted so the lattice points of the octaves never line up.
        sum += amplitude * Sample3(x * frequency + i * 17.31f, y * frequency + i * 9.73f,
                                   z * frequency + i * 5.19f);
        total += amplitude;
        amplitude *= gain;
        frequency *= 2.0f;
    }
    return sum / total;
}

float GradientNoise::Turbulence2(float x, float y, int octaves, int period, float gain) const {
    float sum = 0.0f;
    float amplitude = 1.0f;
    float total = 0.0f;
    float frequency = 1.0f;
    int p = period;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude *
               std::abs(Sample2(x * frequency + i * 17.31f, y * frequency + i * 9.73f, p, p));
        total += amplitude;
        amplitude *= gain;
        frequency *= 2.0f;
        p *= 2;
    }
    return sum / total;
}

CellSample Cells2(float x, float y, int period, uint32_t seed) {
    const int ix = static_cast<int>(std::floor(x));
    const int iy = static_cast<int>(std::floor(y));
    CellSample out;
    out.nearest = 1e9f;
    out.second = 1e9f;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const int cx = ix + dx;
            const int cy = iy + dy;
            const uint32_t wx = static_cast<uint32_t>(Wrap(cx, period));
            const uint32_t wy = static_cast<uint32_t>(Wrap(cy, period));
            // Feature points kept away from the cell borders for evenly sized cells.
            const float px = cx + 0.15f + 0.7f * HashUnit(wx, wy, seed, 1);
            const float py = cy + 0.15f + 0.7f * HashUnit(wx, wy, seed, 2);
            const float d = std::hypot(x - px, y - py);
            if (d < out.nearest) {
                out.second = out.nearest;
                out.nearest = d;
                out.id = Hash(wx, wy, seed);
            } else if (d < out.second) {
                out.second = d;
            }
        }
    }
    return out;
}

}  // namespace assetgen

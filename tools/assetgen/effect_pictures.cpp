// The pictures of the particle effects: the fireball, the smoke puffs and the
// ring on the water. They are drawn with their alpha as the shape, so each is
// kept clear of its picture's (or its cell's) border, where a filtered or
// mipmapped sample would otherwise pick up a neighbour.
#include <cmath>
#include <vector>

#include "tools/assetgen/noise.h"
#include "tools/assetgen/pictures.h"

namespace assetgen {

namespace {

constexpr float kPi = 3.14159265f;

float Unit(float v) {
    return v * 0.5f + 0.5f;
}

// Noise along a circle: sampled on a closed loop of the plane, so angle 0 and
// angle 2 pi meet without a step.
float AroundCircle(const GradientNoise& noise, float angle, float loopRadius, int octaves) {
    return noise.Fbm2(std::cos(angle) * loopRadius + 7.0f, std::sin(angle) * loopRadius + 3.0f,
                      octaves);
}

}  // namespace

Canvas MakeWaterRing() {
    constexpr int kSize = 128;
    const GradientNoise foam(0xC1A6u);
    Canvas canvas(kSize, kSize);
    const float centre = kSize * 0.5f;
    canvas.Paint([&](float x, float y) {
        const float dx = x - centre;
        const float dy = y - centre;
        const float r = std::hypot(dx, dy);
        const float angle = std::atan2(dy, dx);
        const float broken = 0.65f + 0.35f * Unit(AroundCircle(foam, angle, 3.0f, 3));
        const float wobble = AroundCircle(foam, angle + 1.0f, 3.0f, 2) * 1.6f;
        const float outer = std::exp(-std::pow((r - 49.0f + wobble) / 3.4f, 2.0f)) * broken;
        const float inner = std::exp(-std::pow((r - 36.0f - wobble) / 2.0f, 2.0f)) * 0.4f;
        // A faint disturbed disc inside the rings.
        const float disc = (1.0f - Smoothstep(30.0f, 47.0f, r)) * 0.07f;
        const float fade = 1.0f - Smoothstep(58.0f, 62.0f, r);
        Rgba c = Bytes(236, 248, 255);
        c.a = Clamp01((outer + inner + disc) * fade);
        return c;
    });
    return canvas;
}

Canvas MakeExplosion() {
    constexpr int kSize = 256;
    const GradientNoise rim(0xF14Eu);
    const GradientNoise billows(0xF14Fu);
    const GradientNoise warp(0xF150u);
    Canvas canvas(kSize, kSize);
    const float centre = kSize * 0.5f;
    const float unit = 118.0f;
    canvas.Paint([&](float x, float y) {
        const float px = (x - centre) / unit;
        const float py = (y - centre) / unit;
        const float qx = px + warp.Fbm2(px * 3.0f, py * 3.0f, 3) * 0.14f;
        const float qy = py + warp.Fbm2(px * 3.0f + 11.0f, py * 3.0f + 5.0f, 3) * 0.14f;
        const float angle = std::atan2(qy, qx);
        const float edge = 0.8f + 0.15f * AroundCircle(rim, angle, 2.2f, 4);
        const float t = std::hypot(qx, qy) / edge;
        const float puff = Unit(billows.Fbm2(qx * 4.5f, qy * 4.5f, 5));
        const float creases = billows.Turbulence2(qx * 7.0f + 3.0f, qy * 7.0f, 4);
        float heat =
            std::pow(Clamp01(1.0f - t), 0.9f) * 1.25f + (puff - 0.5f) * 0.55f - creases * 0.25f;
        heat = Clamp01(heat);
        Rgba c = Ramp({{0.0f, Bytes(54, 36, 28)},
                       {0.14f, Bytes(120, 34, 14)},
                       {0.32f, Bytes(220, 70, 14)},
                       {0.52f, Bytes(255, 142, 28)},
                       {0.74f, Bytes(255, 214, 96)},
                       {0.95f, Bytes(255, 250, 222)}},
                      heat);
        const float body = 1.0f - Smoothstep(0.72f, 1.02f, t + (puff - 0.5f) * 0.3f);
        c.a = Clamp01(body * (0.55f + heat));
        return c;
    });

    // Sparks flung out of the fireball, bright heads with fading tails.
    Random random(0x5BA2u);
    for (int i = 0; i < 18; ++i) {
        const float angle = random.Range(0.0f, 2.0f * kPi);
        const float distance = random.Range(0.8f, 0.97f) * unit;
        const float length = random.Range(8.0f, 18.0f);
        const Vec2 dir{std::cos(angle), std::sin(angle)};
        const Vec2 head{centre + dir.x * distance, centre + dir.y * distance};
        const Vec2 tail{head.x - dir.x * length, head.y - dir.y * length};
        const float radius = random.Range(0.9f, 1.6f);
        canvas.FillShape(
            [&](float x, float y) { return SegmentDistance(x, y, tail, head) - radius; },
            [&](float x, float y) {
                // Brightest at the head, fading along the tail.
                const float along = Clamp01(((x - tail.x) * dir.x + (y - tail.y) * dir.y) / length);
                return Bytes(255, 232, 140, static_cast<int>(255 * along));
            },
            1.2f);
    }
    canvas.BleedIntoTransparent();
    return canvas;
}

Canvas MakeSmokePuffs() {
    constexpr int kSize = 256;
    constexpr int kCell = 128;
    const GradientNoise wisps(0x5E0Cu);
    Canvas canvas(kSize, kSize);
    struct Blob {
        Vec2 at;
        float radius;
    };
    for (int cell = 0; cell < 4; ++cell) {
        const float ox = kCell * (cell % 2);
        const float oy = kCell * (cell / 2);
        const Vec2 centre{ox + kCell * 0.5f, oy + kCell * 0.5f};
        Random random(0x5E00u + cell);
        std::vector<Blob> blobs;
        const int count = 8 + cell % 3;
        for (int i = 0; i < count; ++i) {
            const float angle = random.Range(0.0f, 2.0f * kPi);
            const float reach = random.Range(4.0f, 28.0f);
            blobs.push_back(
                {{centre.x + std::cos(angle) * reach, centre.y + std::sin(angle) * reach},
                 random.Range(11.0f, 21.0f)});
        }
        const auto density = [&](float x, float y) {
            float d = 0.0f;
            for (const Blob& b : blobs) {
                const float dx = x - b.at.x;
                const float dy = y - b.at.y;
                d += std::exp(-(dx * dx + dy * dy) / (b.radius * b.radius));
            }
            const float wisp = Unit(wisps.Fbm2(x / 16.0f + cell * 5.0f, y / 16.0f, 5, 0, 0.6f));
            return d * (0.2f + 1.4f * wisp * wisp);
        };
        for (int y = static_cast<int>(oy); y < oy + kCell; ++y) {
            for (int x = static_cast<int>(ox); x < ox + kCell; ++x) {
                const float px = x + 0.5f;
                const float py = y + 0.5f;
                const float d = density(px, py);
                // Lit from the upper left: the smoke a ray towards the light
                // passes through shades this point, softly.
                float between = 0.0f;
                for (int step = 1; step <= 4; ++step) {
                    between += density(px - 4.5f * step, py - 6.0f * step);
                }
                const float shade = 0.66f + 0.34f * std::exp(-0.4f * between);
                const float border =
                    1.0f - Smoothstep(48.0f, 61.0f, std::hypot(px - centre.x, py - centre.y));
                Rgba c = Scale(Bytes(226, 226, 230), shade);
                c.a = Clamp01((1.0f - std::exp(-d * 1.8f)) * 0.92f * border);
                canvas.At(x, y) = c;
            }
        }
    }
    return canvas;
}

}  // namespace assetgen

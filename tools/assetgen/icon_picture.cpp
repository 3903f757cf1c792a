#include "tools/assetgen/icon_picture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace assetgen {

namespace {

// Everything is laid out in units of the icon's side, y down.

// A building of the skyline: its left and right edges and its roof.
struct Block {
    float left, right, roof;
};
constexpr Block kSkyline[] = {
    {-0.05f, 0.17f, 0.68f}, {0.15f, 0.35f, 0.58f}, {0.35f, 0.50f, 0.75f},
    {0.50f, 0.64f, 0.66f},  {0.64f, 0.83f, 0.73f}, {0.83f, 1.05f, 0.61f},
};

// The shot leaves the roof of the second block for the last one and is drawn
// this far along its way.
constexpr Vec2 kLaunch{0.27f, 0.56f};
constexpr Vec2 kLanding{0.92f, 0.59f};
constexpr float kArcHeight = 0.36f;
constexpr float kShotAt = 0.64f;
// The shot's radius; small icons get a bigger one, or it would blur away.
constexpr float kShotRadius = 0.085f;
constexpr float kSmallShotRadius = 0.11f;

Vec2 OnArc(float t) {
    return {Lerp(kLaunch.x, kLanding.x, t),
            Lerp(kLaunch.y, kLanding.y, t) - 4.0f * kArcHeight * t * (1.0f - t)};
}

float Stroke(float distance, float width) {
    return std::abs(distance) - width * 0.5f;
}

}  // namespace

Canvas MakeIcon(int size) {
    // Drawn larger and shrunk, the small sizes with more samples per pixel.
    const int factor = size <= 32 ? 4 : (size <= 64 ? 2 : 1);
    const int pixels = size * factor;
    const float side = static_cast<float>(pixels);
    const bool detailed = size >= 48;
    const float radius = (detailed ? kShotRadius : kSmallShotRadius) * side;
    const auto at = [side](Vec2 u) { return Vec2{u.x * side, u.y * side}; };

    // The scene fills the square; the frame cuts it to shape at the end.
    Canvas scene(pixels, pixels);
    scene.Paint([&](float, float y) {
        return Ramp({{0.0f, Bytes(18, 22, 64)},
                     {0.42f, Bytes(104, 52, 112)},
                     {0.66f, Bytes(236, 128, 58)},
                     {0.76f, Bytes(255, 196, 96)}},
                    y / side);
    });

    if (detailed) {
        for (const Vec2 star : {Vec2{0.12f, 0.13f}, Vec2{0.29f, 0.25f}, Vec2{0.41f, 0.08f},
                                Vec2{0.86f, 0.12f}, Vec2{0.93f, 0.34f}}) {
            scene.FillShape(
                [&](float x, float y) { return CircleDistance(x, y, at(star), 0.009f * side); },
                Bytes(255, 246, 220, 210));
        }
    }

    const Vec2 shot = at(OnArc(kShotAt));
    scene.FillShape([&](float x, float y) { return CircleDistance(x, y, shot, radius); },
                    Bytes(255, 196, 96, 150), 0.3f * side);

    // The trail behind the shot: dots growing towards it, or at small sizes a
    // single line, which stays visible where dots would not.
    if (detailed) {
        for (float t = 0.06f; t < kShotAt - 0.08f; t += 0.07f) {
            const float near = t / kShotAt;
            const Vec2 dot = at(OnArc(t));
            scene.FillShape(
                [&](float x, float y) {
                    return CircleDistance(x, y, dot, (0.011f + 0.014f * near) * side);
                },
                Bytes(255, 226, 150, static_cast<int>(110 + 140 * near)));
        }
    } else {
        std::vector<Vec2> trail;
        for (float t = 0.0f; t <= kShotAt; t += kShotAt / 12.0f) trail.push_back(at(OnArc(t)));
        scene.FillShape(
            [&](float x, float y) {
                float nearest = side;
                for (size_t i = 1; i < trail.size(); ++i) {
                    nearest = std::min(nearest, SegmentDistance(x, y, trail[i - 1], trail[i]));
                }
                return nearest - 0.022f * side;
            },
            Bytes(255, 226, 150, 200));
    }

    const Rgba silhouette = Bytes(20, 16, 36);
    Random random(0x1C0Du);
    for (const Block& block : kSkyline) {
        const Vec2 min = at({block.left, block.roof});
        const Vec2 max = at({block.right, 1.1f});
        scene.FillShape([&](float x, float y) { return RoundedBoxDistance(x, y, min, max, 0.0f); },
                        silhouette);
        if (!detailed) {
            continue;
        }
        const float cell = 0.05f * side;
        const float window = 0.024f * side;
        for (float wy = min.y + 0.035f * side; wy + window < side; wy += cell) {
            for (float wx = min.x + 0.035f * side; wx + window < max.x - 0.02f * side; wx += cell) {
                if (random.Uniform() < 0.35f) {
                    const Vec2 low{wx, wy};
                    const Vec2 high{wx + window, wy + window};
                    scene.FillShape(
                        [&](float x, float y) { return RoundedBoxDistance(x, y, low, high, 0.0f); },
                        Bytes(255, 208, 112, static_cast<int>(random.Range(150, 255))));
                }
            }
        }
    }

    if (detailed) {
        // The thrower on the launch roof, arm out towards the arc.
        const Vec2 head = at({0.222f, 0.497f});
        const Vec2 bodyMin = at({0.206f, 0.518f});
        const Vec2 bodyMax = at({0.238f, 0.585f});
        const Vec2 shoulder = at({0.232f, 0.53f});
        const Vec2 hand = at({0.262f, 0.548f});
        scene.FillShape(
            [&](float x, float y) {
                return std::min({CircleDistance(x, y, head, 0.019f * side),
                                 RoundedBoxDistance(x, y, bodyMin, bodyMax, 0.008f * side),
                                 SegmentDistance(x, y, shoulder, hand) - 0.008f * side});
            },
            silhouette);
    }

    // The shot: hot in the middle, cooling to its rim, a dark edge so it keeps
    // its shape on the sky at every size.
    scene.FillShape([&](float x, float y) { return CircleDistance(x, y, shot, radius); },
                    [&](float x, float y) {
                        const float t = std::hypot(x - shot.x, y - shot.y) / radius;
                        return Ramp({{0.0f, Bytes(255, 250, 196)},
                                     {0.5f, Bytes(255, 214, 72)},
                                     {1.0f, Bytes(236, 104, 18)}},
                                    t);
                    });
    scene.FillShape(
        [&](float x, float y) {
            return Stroke(CircleDistance(x, y, shot, radius), std::max(0.014f * side, 1.0f));
        },
        Bytes(34, 12, 20, 220));

    // The frame: a rounded square with a margin at the larger sizes, as the
    // other icons of a desktop have, a dark outline and a gold rim inside it.
    const float margin =
        static_cast<float>((size >= 48 ? size / 16 : (size >= 22 ? 1 : 0)) * factor);
    const Vec2 boxMin{margin, margin};
    const Vec2 boxMax{side - margin, side - margin};
    const float corner = 0.18f * (side - 2 * margin);
    const auto box = [&](float x, float y) {
        return RoundedBoxDistance(x, y, boxMin, boxMax, corner);
    };
    const float line = std::max(0.018f * side, static_cast<float>(factor));
    Canvas icon(pixels, pixels);
    icon.FillShape(box, [&](float x, float y) {
        return scene.At(std::clamp(static_cast<int>(x), 0, pixels - 1),
                        std::clamp(static_cast<int>(y), 0, pixels - 1));
    });
    icon.FillShape([&](float x, float y) { return Stroke(box(x, y) + line * 0.5f, line); },
                   Bytes(22, 16, 30));
    icon.FillShape(
        [&](float x, float y) { return Stroke(box(x, y) + line * 1.5f, line); },
        [&](float, float y) { return Mix(Bytes(255, 232, 160), Bytes(206, 140, 60), y / side); });
    Canvas out = factor > 1 ? icon.Downsample(factor) : icon;
    out.BleedIntoTransparent();
    return out;
}

}  // namespace assetgen

// The textures of the world: water, walls, roofs and the stone of the
// undersides. Every one of them repeats, so each is built from fields that are
// periodic over the picture: periodic noise, and layouts on a grid that
// divides the picture evenly.
#include <algorithm>
#include <cmath>

#include "tools/assetgen/noise.h"
#include "tools/assetgen/pictures.h"

namespace assetgen {

namespace {

constexpr int kTile = 256;

float Unit(float v) {
    return v * 0.5f + 0.5f;
}

// Picture coordinates in [0, 1) from a pixel centre.
float U(int x) {
    return (x + 0.5f) / kTile;
}

}  // namespace

Canvas MakeWater() {
    Canvas canvas(kTile, kTile);
    const GradientNoise broad(0xA6A1u);
    const GradientNoise warp(0xA6A2u);
    const GradientNoise waves(0xA6A3u);
    const Rgba deep = Bytes(16, 58, 96);
    const Rgba middle = Bytes(30, 96, 138);
    const Rgba shallow = Bytes(58, 136, 170);
    const Rgba foam = Bytes(196, 232, 244);
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
            const float u = U(x);
            const float v = U(y);
            const float body = Unit(broad.Fbm2(u * 4, v * 4, 4, 4));
            // Warped creases read as the crests of small waves.
            const float wx = warp.Fbm2(u * 4, v * 4, 3, 4) * 0.9f;
            const float wy = warp.Fbm2(u * 4 + 31.0f, v * 4 + 17.0f, 3, 4) * 0.9f;
            const float ridgeA = 1.0f - std::abs(waves.Sample2(u * 8 + wx, v * 8 + wy, 8, 8));
            const float ridgeB =
                1.0f - std::abs(waves.Sample2(u * 16 + wy * 2 + 5, v * 16 + wx * 2 + 9, 16, 16));
            const float crest = std::pow(ridgeA, 7.0f) * 0.75f + std::pow(ridgeB, 9.0f) * 0.45f;
            Rgba c = Ramp({{0.2f, deep}, {0.5f, middle}, {0.85f, shallow}}, body);
            c = Mix(c, shallow, Clamp01(crest * 0.6f));
            c = Mix(c, foam, Clamp01((crest - 0.55f) * 0.9f));
            c.a = 1.0f;
            canvas.At(x, y) = c;
        }
    }
    return canvas;
}

Canvas MakeBuildingWall() {
    Canvas canvas(kTile, kTile);
    const GradientNoise plaster(0xB11Du);
    const GradientNoise streaks(0xB11Eu);
    const Rgba wall = Bytes(200, 180, 150);
    const Rgba ledge = Bytes(176, 172, 166);
    const Rgba stone = Bytes(220, 212, 198);

    // Plaster with grain, large blotches and rain streaks running down.
    canvas.Paint([&](float x, float y) {
        const float u = x / kTile;
        const float v = y / kTile;
        const float blotch = plaster.Fbm2(u * 4, v * 4, 3, 4);
        const float grain = plaster.Fbm2(u * 64, v * 64, 2, 64);
        const float streak = Unit(streaks.Fbm2(u * 32, v * 2, 2, 32) * 0.8f + 0.1f);
        float shade =
            1.0f + blotch * 0.07f + grain * 0.05f - Smoothstep(0.55f, 0.9f, streak) * 0.12f;
        // The band at the foot of each storey, a floor slab showing in the wall.
        const float inStorey = std::fmod(y, 128.0f);
        Rgba base = wall;
        if (inStorey >= 116.0f) {
            base = ledge;
            if (inStorey < 118.0f) {
                shade *= 1.15f;  // lit top edge
            } else if (inStorey >= 126.0f) {
                shade *= 0.8f;
            }
        } else if (inStorey < 7.0f) {
            // Shadow cast by the slab above.
            shade *= 0.72f + 0.28f * (inStorey / 7.0f);
        }
        Rgba c = Scale(base, shade);
        c.a = 1.0f;
        return c;
    });

    enum class Glass { Dark, Lit, Curtains, Blinds };
    const Glass kinds[2][2] = {{Glass::Dark, Glass::Lit}, {Glass::Curtains, Glass::Blinds}};
    for (int storey = 0; storey < 2; ++storey) {
        for (int bay = 0; bay < 2; ++bay) {
            const float ox = 128.0f * bay;
            const float oy = 128.0f * storey;
            const Glass kind = kinds[storey][bay];
            // Stone surround, then the sill and its shadow.
            canvas.FillShape(
                [&](float x, float y) {
                    return RoundedBoxDistance(x, y, {ox + 26, oy + 14}, {ox + 102, oy + 98}, 1.0f);
                },
                stone);
            canvas.FillShape(
                [&](float x, float y) {
                    return RoundedBoxDistance(x, y, {ox + 22, oy + 104}, {ox + 106, oy + 110},
                                              1.0f);
                },
                Bytes(0, 0, 0, 70), 3.0f);
            canvas.FillShape(
                [&](float x, float y) {
                    return RoundedBoxDistance(x, y, {ox + 21, oy + 97}, {ox + 107, oy + 104}, 1.0f);
                },
                [&](float, float y) {
                    return Mix(Bytes(236, 232, 222), Bytes(168, 160, 148),
                               Clamp01((y - oy - 97) / 7));
                });
            // The pane.
            const Vec2 min{ox + 32, oy + 20};
            const Vec2 max{ox + 96, oy + 92};
            canvas.FillShape(
                [&](float x, float y) { return RoundedBoxDistance(x, y, min, max, 0.0f); },
                [&](float x, float y) {
                    const float t = (y - min.y) / (max.y - min.y);
                    const float s = (x - min.x) / (max.x - min.x);
                    Rgba c;
                    switch (kind) {
                        case Glass::Lit: {
                            const float lamp =
                                Clamp01(1.0f - std::hypot(s - 0.5f, t - 0.15f) * 1.3f);
                            c = Mix(Bytes(214, 140, 60), Bytes(255, 232, 160), lamp);
                            break;
                        }
                        case Glass::Curtains: {
                            c = Mix(Bytes(70, 96, 130), Bytes(24, 36, 58), t);
                            const float edge = std::min(s, 1.0f - s);
                            if (edge < 0.28f) {
                                const float fold = 0.8f + 0.2f * std::sin(s * 90.0f);
                                c = Scale(Bytes(168, 52, 44), fold * (1.0f - 0.3f * t));
                            }
                            break;
                        }
                        case Glass::Blinds: {
                            c = Mix(Bytes(64, 92, 128), Bytes(22, 34, 56), t);
                            if (t < 0.45f) {
                                const float slat = std::fmod(y - min.y, 5.0f);
                                c = slat < 1.0f ? Bytes(150, 146, 136) : Bytes(220, 216, 204);
                            }
                            break;
                        }
                        case Glass::Dark:
                            c = Mix(Bytes(72, 104, 142), Bytes(18, 30, 52), t);
                            break;
                    }
                    // A diagonal sheen of the sky on the glass.
                    const float band = std::fmod(s * 1.2f + t * 0.9f + 2.0f, 1.0f);
                    if (kind != Glass::Lit) {
                        c = Mix(c, Bytes(220, 236, 250),
                                Smoothstep(0.55f, 0.6f, band) *
                                    (1.0f - Smoothstep(0.72f, 0.78f, band)) * 0.22f);
                    }
                    c.a = 1.0f;
                    return c;
                });
            // Recess shadow along the top and left inside the opening.
            canvas.FillShape(
                [&](float x, float y) {
                    return std::max(RoundedBoxDistance(x, y, min, max, 0.0f),
                                    std::min(y - (min.y + 5), x - (min.x + 4)));
                },
                Bytes(0, 0, 0, 90));
            // Window frame: border, mullion and transom in white paint.
            const Rgba paint = Bytes(236, 236, 230);
            canvas.FillShape(
                [&](float x, float y) {
                    return std::abs(RoundedBoxDistance(x, y, {min.x + 1.5f, min.y + 1.5f},
                                                       {max.x - 1.5f, max.y - 1.5f}, 0.0f)) -
                           1.5f;
                },
                paint);
            canvas.FillShape(
                [&](float x, float y) {
                    return std::min(
                        RoundedBoxDistance(x, y, {ox + 62.5f, min.y}, {ox + 65.5f, max.y}, 0.0f),
                        RoundedBoxDistance(x, y, {min.x, oy + 41}, {max.x, oy + 44}, 0.0f));
                },
                paint);
        }
    }
    return canvas;
}

Canvas MakeRoofTiles() {
    Canvas canvas(kTile, kTile);
    constexpr float kSide = 32.0f;
    const GradientNoise weathering(0x1AD1u);
    const GradientNoise grain(0x1AD2u);
    const Rgba grout = Bytes(96, 88, 80);
    canvas.Paint([&](float x, float y) {
        const int tx = static_cast<int>(x / kSide);
        const int ty = static_cast<int>(y / kSide);
        const float lx = x - tx * kSide;
        const float ly = y - ty * kSide;
        const float u = x / kTile;
        const float v = y / kTile;
        const float edge = std::min(std::min(lx, kSide - lx), std::min(ly, kSide - ly));
        // Per-tile firing colour: some tiles redder, some browner, some paler.
        const float pick = HashUnit(static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 7u);
        const float bright =
            0.88f + 0.24f * HashUnit(static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 8u);
        Rgba tile = Ramp(
            {{0.0f, Bytes(168, 78, 50)}, {0.5f, Bytes(186, 96, 60)}, {1.0f, Bytes(196, 124, 82)}},
            pick);
        float shade = bright + grain.Fbm2(u * 32, v * 32, 3, 32) * 0.07f;
        // Bevel: lit from the top-left, darker towards bottom-right.
        if (edge < 5.0f) {
            const float bevel = 1.0f - edge / 5.0f;
            const bool upperLeft = std::min(lx, ly) <= std::min(kSide - lx, kSide - ly);
            shade *= upperLeft ? 1.0f + 0.14f * bevel : 1.0f - 0.22f * bevel;
        }
        Rgba c = Scale(tile, shade);
        // Grime and a little moss gather in broad patches.
        const float grime = Smoothstep(0.1f, 0.6f, weathering.Fbm2(u * 4, v * 4, 4, 4));
        c = Mix(c, Bytes(98, 92, 62), grime * 0.35f);
        c = Mix(c, grout, 1.0f - Smoothstep(0.8f, 1.8f, edge));
        c.a = 1.0f;
        return c;
    });
    return canvas;
}

Canvas MakeStone() {
    Canvas canvas(kTile, kTile);
    constexpr int kCells = 6;
    const GradientNoise grain(0x57A1u);
    const GradientNoise blotch(0x57A2u);
    const Rgba mortar = Bytes(64, 60, 56);
    canvas.Paint([&](float x, float y) {
        const float u = x / kTile;
        const float v = y / kTile;
        // A little warp makes the joints wander instead of running straight.
        const float wu = grain.Fbm2(u * 8, v * 8, 2, 8) * 0.25f;
        const float wv = grain.Fbm2(u * 8 + 13, v * 8 + 7, 2, 8) * 0.25f;
        const CellSample cell = Cells2(u * kCells + wu, v * kCells + wv, kCells, 0x57A3u);
        const float joint = cell.second - cell.nearest;
        const float pick = HashUnit(cell.id, 1u);
        Rgba stone = Ramp({{0.0f, Bytes(120, 116, 110)},
                           {0.4f, Bytes(148, 140, 126)},
                           {0.75f, Bytes(164, 152, 132)},
                           {1.0f, Bytes(132, 134, 138)}},
                          pick);
        float shade = 0.9f + 0.12f * HashUnit(cell.id, 2u);
        shade += grain.Fbm2(u * 48, v * 48, 3, 48) * 0.09f;
        shade += blotch.Fbm2(u * 6, v * 6, 3, 6) * 0.08f;
        // Rounded stone edges fall into shadow towards the joints.
        shade *= 0.7f + 0.3f * Smoothstep(0.03f, 0.22f, joint);
        Rgba c = Scale(stone, shade);
        c = Mix(c, mortar, 1.0f - Smoothstep(0.025f, 0.05f, joint));
        c.a = 1.0f;
        return c;
    });
    return canvas;
}

}  // namespace assetgen

// The pictures drawn on the screen: the loading banner, the player panel, the
// turn arrows, the portraits; and the aim arrow that lies on the roofs.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "game/view/character_looks.h"
#include "tools/assetgen/noise.h"
#include "tools/assetgen/pictures.h"
#include "tools/assetgen/text.h"

namespace assetgen {

namespace {

float Stroke(float distance, float width) {
    return std::abs(distance) - width * 0.5f;
}

// Draws a coverage mask at (left, top) with a colour per pixel.
void StampMask(Canvas& canvas, const Mask& mask, int left, int top,
               const std::function<Rgba(float x, float y)>& paint, float opacity = 1.0f) {
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            const int cx = left + x;
            const int cy = top + y;
            if (cx < 0 || cy < 0 || cx >= canvas.Width() || cy >= canvas.Height()) {
                continue;
            }
            const float coverage = mask.At(x, y) * opacity;
            if (coverage > 0.0f) {
                canvas.BlendOver(cx, cy, paint(cx + 0.5f, cy + 0.5f), coverage);
            }
        }
    }
}

Vec2 Rotate(Vec2 p, Vec2 centre, float quarterTurns) {
    const float angle = quarterTurns * 1.5707964f;
    const float c = std::round(std::cos(angle));
    const float s = std::round(std::sin(angle));
    const float dx = p.x - centre.x;
    const float dy = p.y - centre.y;
    return {centre.x + dx * c - dy * s, centre.y + dx * s + dy * c};
}

// Lays a line of text with a dark rim and a soft drop shadow.
void DrawTitle(Canvas& canvas, const TextMask& text, int left, int top, float rim,
               const std::function<Rgba(float x, float y)>& fill, Rgba rimColour,
               float shadowOpacity) {
    const Mask grown = Dilate(text.coverage, rim);
    if (shadowOpacity > 0.0f) {
        const Mask shadow = Blur(grown, rim * 0.9f + 1.0f);
        StampMask(
            canvas, shadow, left + static_cast<int>(rim + 2), top + static_cast<int>(rim + 2),
            [](float, float) { return Bytes(0, 0, 0); }, shadowOpacity);
    }
    StampMask(canvas, grown, left, top, [rimColour](float, float) { return rimColour; });
    StampMask(canvas, text.coverage, left, top, fill);
}

}  // namespace

bool MakeLoadingPicture(const std::string& fontPath, Canvas& out, std::string& error) {
    constexpr int kWidth = 512;
    constexpr int kBannerHeight = 128;
    // White under the transparent parts, the colour the start-up screen is
    // cleared to, so the picture looks the same with or without blending.
    out = Canvas(kWidth, kWidth, Rgba{1, 1, 1, 0});

    Canvas banner(kWidth, kBannerHeight);
    const Vec2 boxMin{5, 5};
    const Vec2 boxMax{kWidth - 5.0f, kBannerHeight - 5.0f};
    const Rgba top = Bytes(18, 22, 64);
    const Rgba middle = Bytes(104, 52, 112);
    const Rgba low = Bytes(236, 128, 58);
    const Rgba glow = Bytes(255, 196, 96);
    banner.Paint([&](float, float y) {
        const float t = (y - boxMin.y) / (boxMax.y - boxMin.y);
        return Ramp({{0.0f, top}, {0.5f, middle}, {0.82f, low}, {1.0f, glow}}, t);
    });

    // A skyline of block buildings, the city of the game against the dusk.
    Random random(0xB10C5u);
    Canvas skyline(kWidth, kBannerHeight);
    const Rgba silhouette = Bytes(20, 16, 36);
    const Rgba window = Bytes(255, 208, 112);
    for (float x = boxMin.x - 4; x < boxMax.x;) {
        const float width = std::round(random.Range(18, 44));
        const float height = std::round(random.Range(14, 44));
        const float left = x;
        const float roof = boxMax.y - height;
        skyline.FillShape(
            [=](float px, float py) {
                return RoundedBoxDistance(px, py, {left, roof}, {left + width, boxMax.y + 4}, 0.0f);
            },
            silhouette);
        for (float wy = roof + 5; wy + 3 < boxMax.y - 2; wy += 7) {
            for (float wx = left + 4; wx + 3 < left + width - 2; wx += 7) {
                if (random.Uniform() < 0.28f) {
                    skyline.FillShape(
                        [=](float px, float py) {
                            return RoundedBoxDistance(px, py, {wx, wy}, {wx + 3, wy + 3}, 0.0f);
                        },
                        WithAlpha(window, random.Range(0.55f, 1.0f)));
                }
            }
        }
        x += width + std::round(random.Range(-2, 6));
    }
    banner.Composite(skyline);

    TextMask title;
    const char* kTitle = "ZOR Brakka 3D";
    int size = 64;
    // The largest size whose ink fits the banner with room for its rim.
    for (;; size -= 2) {
        if (!RenderText(fontPath, kTitle, size, 6, title, error)) {
            return false;
        }
        if (title.coverage.width <= 444 || size <= 20) {
            break;
        }
    }
    const int titleLeft = (kWidth - title.coverage.width) / 2;
    const int titleTop = 15;
    const float inkTop = static_cast<float>(titleTop + 6);
    const float inkBottom = static_cast<float>(titleTop + title.coverage.height - 6);
    DrawTitle(
        banner, title, titleLeft, titleTop, 3.0f,
        [&](float, float y) {
            const float t = Clamp01((y - inkTop) / (inkBottom - inkTop));
            return Ramp({{0.0f, Bytes(255, 250, 196)},
                         {0.45f, Bytes(255, 214, 72)},
                         {1.0f, Bytes(236, 104, 18)}},
                        t);
        },
        Bytes(34, 12, 20), 0.55f);

    TextMask subtitle;
    if (!RenderText(fontPath, "Carregando...", 15, 3, subtitle, error)) {
        return false;
    }
    DrawTitle(
        banner, subtitle, (kWidth - subtitle.coverage.width) / 2,
        static_cast<int>(titleTop + title.coverage.height) - 2, 1.5f,
        [](float, float) { return Bytes(244, 240, 252); }, Bytes(24, 14, 36), 0.0f);

    // Cut to the rounded banner and frame it in gold.
    Canvas framed(kWidth, kBannerHeight);
    const auto box = [&](float x, float y) {
        return RoundedBoxDistance(x, y, boxMin, boxMax, 14.0f);
    };
    framed.FillShape(box, [&](float x, float y) {
        return banner.At(std::clamp(static_cast<int>(x), 0, kWidth - 1),
                         std::clamp(static_cast<int>(y), 0, kBannerHeight - 1));
    });
    framed.FillShape([&](float x, float y) { return Stroke(box(x, y) + 0.5f, 4.0f); },
                     Bytes(22, 16, 30));
    framed.FillShape([&](float x, float y) { return Stroke(box(x, y) + 1.0f, 2.0f); },
                     [&](float, float y) {
                         return Mix(Bytes(255, 232, 160), Bytes(206, 140, 60), y / kBannerHeight);
                     });
    out.Composite(framed);
    return true;
}

Canvas MakeHudPanel() {
    Canvas canvas(128, 128);
    for (int frame = 0; frame < 2; ++frame) {
        const float oy = 64.0f * frame;
        Canvas layer(128, 128);
        const auto body = [oy](float x, float y) {
            return RoundedBoxDistance(x, y, {0.5f, oy + 0.5f}, {127.5f, oy + 47.5f}, 7.0f);
        };
        layer.FillShape(body, [oy](float, float y) {
            const float t = Clamp01((y - oy) / 48.0f);
            return Mix(Bytes(54, 68, 94, 224), Bytes(20, 26, 40, 232), t);
        });
        // Bevel: a light inner rim on the upper half, a dark outer line.
        layer.FillShape([&](float x, float y) { return Stroke(body(x, y) + 1.8f, 1.0f); },
                        [oy](float, float y) {
                            const float t = Clamp01((y - oy) / 40.0f);
                            return Bytes(170, 196, 232, static_cast<int>(200 * (1.0f - t) + 40));
                        });
        layer.FillShape([&](float x, float y) { return Stroke(body(x, y) + 0.5f, 1.2f); },
                        Bytes(8, 10, 16, 240));

        const auto inset = [&layer](Vec2 min, Vec2 max, float radius, Rgba fill) {
            const auto shape = [=](float x, float y) {
                return RoundedBoxDistance(x, y, min, max, radius);
            };
            layer.FillShape(shape, fill);
            // Light catching the lower lip, shadow under the upper one.
            layer.FillShape(
                [=](float x, float y) {
                    return std::max(Stroke(shape(x, y) + 0.5f, 1.0f), max.y - 2.0f - y);
                },
                Bytes(150, 174, 210, 150));
            layer.FillShape(
                [=](float x, float y) {
                    return std::max(Stroke(shape(x, y) + 0.5f, 1.0f), y - (min.y + 2.0f));
                },
                Bytes(0, 0, 0, 200));
        };

        // Health trough: the HUD's bar covers x 6..120, y 6..17 of the frame.
        inset({4.5f, oy + 4.5f}, {121.5f, oy + 18.5f}, 2.0f, Bytes(6, 8, 14, 244));
        if (frame == 1) {
            layer.FillShape(
                [oy](float x, float y) {
                    return RoundedBoxDistance(x, y, {6, oy + 6}, {120, oy + 17}, 1.0f);
                },
                [oy](float, float y) {
                    const float t = Clamp01((y - oy - 6) / 11.0f);
                    return Ramp({{0.0f, Bytes(255, 150, 120)},
                                 {0.35f, Bytes(232, 40, 28)},
                                 {1.0f, Bytes(140, 10, 10)}},
                                t);
                });
        }
        // Strip for the two aim angles (written centred on x 22 and 54).
        inset({4.5f, oy + 22.5f}, {67.5f, oy + 42.5f}, 3.0f, Bytes(10, 14, 24, 220));
        // Force gauge: the wedge grows from (72, 39) to its full 48 x 14.
        inset({69.5f, oy + 22.5f}, {123.5f, oy + 42.5f}, 3.0f, Bytes(10, 14, 24, 220));
        const std::vector<Vec2> wedge = {{72, oy + 39}, {120, oy + 39}, {120, oy + 25}};
        layer.FillShape([&](float x, float y) { return PolygonDistance(x, y, wedge); },
                        Bytes(200, 220, 255, 26));
        layer.FillShape(
            [&](float x, float y) { return Stroke(PolygonDistance(x, y, wedge), 1.0f); },
            Bytes(170, 190, 225, 90));
        for (int tick = 1; tick <= 3; ++tick) {
            const float tx = 72.0f + 12.0f * tick;
            layer.FillShape(
                [=](float x, float y) {
                    return SegmentDistance(x, y, {tx, oy + 36}, {tx, oy + 40}) - 0.5f;
                },
                Bytes(170, 190, 225, 120));
        }
        // Rivets in the corners keep the plate from looking flat.
        for (float rx : {4.0f, 124.0f}) {
            const Vec2 centre{rx, oy + 44.5f};
            layer.FillShape([&](float x, float y) { return CircleDistance(x, y, centre, 1.3f); },
                            [&](float x, float y) {
                                const float t = Clamp01((x - centre.x + y - centre.y + 2) / 4);
                                return Mix(Bytes(200, 214, 236), Bytes(40, 48, 64), t);
                            });
        }
        canvas.Composite(layer);
    }
    canvas.BleedIntoTransparent();
    return canvas;
}

Canvas MakeTurnArrows() {
    Canvas canvas(64, 64);
    // Pointing down inside a 32 x 32 cell; the others are quarter turns of it.
    const std::vector<Vec2> down = {{11.5f, 2.5f},  {20.5f, 2.5f}, {20.5f, 13.5f}, {28.5f, 13.5f},
                                    {16.0f, 28.5f}, {3.5f, 13.5f}, {11.5f, 13.5f}};
    const float turns[4] = {0, 2, 1, 3};  // down, up, left, right
    for (int frame = 0; frame < 4; ++frame) {
        const Vec2 origin{32.0f * (frame % 2), 32.0f * (frame / 2)};
        std::vector<Vec2> shape;
        for (const Vec2& p : down) {
            const Vec2 r = Rotate(p, {16, 16}, turns[frame]);
            shape.push_back({r.x + origin.x, r.y + origin.y});
        }
        // Gradient runs from the tail to the point whatever the direction.
        const Vec2 tail = Rotate({16, 2}, {16, 16}, turns[frame]);
        const Vec2 tip = Rotate({16, 29}, {16, 16}, turns[frame]);
        const auto distance = [&](float x, float y) { return PolygonDistance(x, y, shape); };
        Canvas layer(64, 64);
        layer.FillShape([&](float x, float y) { return distance(x, y) - 1.5f; },
                        Bytes(48, 22, 0, 235));
        layer.FillShape(distance, [&](float x, float y) {
            const float ax = tip.x - tail.x;
            const float ay = tip.y - tail.y;
            const float t = Clamp01(((x - origin.x - tail.x) * ax + (y - origin.y - tail.y) * ay) /
                                    (ax * ax + ay * ay));
            return Ramp({{0.0f, Bytes(255, 246, 160)},
                         {0.5f, Bytes(255, 210, 40)},
                         {1.0f, Bytes(246, 128, 10)}},
                        t);
        });
        // A glint along the inside of the outline.
        layer.FillShape([&](float x, float y) { return Stroke(distance(x, y) + 2.2f, 1.0f); },
                        Bytes(255, 255, 230, 110));
        canvas.Composite(layer);
    }
    canvas.BleedIntoTransparent();
    return canvas;
}

Canvas MakeDirectionArrow() {
    Canvas canvas(128, 128);
    // Kept 4 texels or more inside the border, halo included: the square is
    // drawn with wrapping texture addressing.
    const std::vector<Vec2> arrow = {{64, 13},  {113, 63}, {84, 63}, {84, 114},
                                     {44, 114}, {44, 63},  {15, 63}};
    const auto distance = [&](float x, float y) { return PolygonDistance(x, y, arrow) - 3.0f; };
    // A soft dark halo lifts the arrow off any roof colour.
    canvas.FillShape([&](float x, float y) { return distance(x, y) - 3.0f; }, Bytes(20, 10, 0, 110),
                     6.0f);
    canvas.FillShape([&](float x, float y) { return distance(x, y) - 1.0f; },
                     Bytes(50, 24, 0, 240));
    canvas.FillShape([&](float x, float y) { return distance(x, y) + 2.0f; },
                     [](float, float y) {
                         return Ramp({{0.0f, Bytes(255, 244, 150, 245)},
                                      {0.45f, Bytes(255, 200, 40, 240)},
                                      {1.0f, Bytes(240, 110, 16, 235)}},
                                     Clamp01((y - 8.0f) / 112.0f));
                     });
    // An inner chevron line echoes the outline, like a painted road marking.
    canvas.FillShape([&](float x, float y) { return Stroke(distance(x, y) + 10.0f, 2.5f); },
                     Bytes(255, 255, 235, 150));
    canvas.BleedIntoTransparent();
    return canvas;
}

Canvas MakePortrait(const PortraitLook& look) {
    // Drawn four times larger and shrunk, for clean edges at 64 x 64.
    constexpr int kScale = 4;
    constexpr float S = kScale;
    Canvas big(64 * kScale, 64 * kScale);
    const GradientNoise grain(look.grainSeed);

    const auto frame = [&](float x, float y) {
        return RoundedBoxDistance(x, y, {1 * S, 1 * S}, {63 * S, 63 * S}, 7 * S);
    };
    // Backdrop: a sky-blue spotlight behind the head.
    big.FillShape(frame, [&](float x, float y) {
        const float d = std::hypot(x - 32 * S, y - 24 * S) / (40 * S);
        return Mix(look.backdropNear, look.backdropFar, Clamp01(d));
    });

    const Rgba skin = look.skin;
    const Rgba skinShade = look.skinShade;
    const Rgba jacket = look.jacket;
    const Rgba helmet = look.helmet;
    const Rgba dark = Bytes(34, 22, 18);

    // Shoulders and jacket, with a collar opening.
    big.FillShape(
        [&](float x, float y) {
            return EllipseDistance(x, y, {32 * S, 74 * S}, {30 * S, 24 * S});
        },
        [&](float x, float) {
            return Mix(jacket, Scale(jacket, 0.6f), Clamp01((x - 20 * S) / (44 * S)));
        });
    // Neck.
    big.FillShape(
        [&](float x, float y) {
            return RoundedBoxDistance(x, y, {25 * S, 40 * S}, {39 * S, 54 * S}, 3 * S);
        },
        skinShade);
    big.FillShape(
        [&](float x, float y) {
            return PolygonDistance(x, y, {{22 * S, 52 * S}, {42 * S, 52 * S}, {32 * S, 60 * S}});
        },
        Scale(jacket, 0.45f));
    // Ears.
    for (float ex : {15.5f, 48.5f}) {
        big.FillShape(
            [&](float x, float y) {
                return EllipseDistance(x, y, {ex * S, 34 * S}, {3.5f * S, 5 * S});
            },
            Mix(skin, skinShade, 0.4f));
    }
    // Head, lit from the upper left.
    const auto head = [&](float x, float y) {
        return EllipseDistance(x, y, {32 * S, 33 * S}, {16 * S, 18.5f * S});
    };
    big.FillShape(head, [&](float x, float y) {
        const float t =
            Clamp01((x - 20 * S) / (28 * S)) * 0.7f + Clamp01((y - 36 * S) / (16 * S)) * 0.4f;
        Rgba c = Mix(skin, skinShade, Clamp01(t));
        // Stubble on the jaw.
        const float jaw = Smoothstep(40 * S, 48 * S, y);
        const float speck = grain.Sample2(x * 0.6f, y * 0.6f) * 0.5f + 0.5f;
        return Mix(c, look.stubble, look.stubbleAmount * jaw * (0.35f + 0.25f * speck));
    });
    // Helmet dome and brim.
    const auto dome = [&](float x, float y) {
        return std::max(EllipseDistance(x, y, {32 * S, 26 * S}, {19 * S, 17 * S}), y - 25 * S);
    };
    big.FillShape(dome, [&](float x, float y) {
        const float light = Clamp01(1.0f - std::hypot(x - 25 * S, y - 14 * S) / (24 * S));
        return Mix(Scale(helmet, 0.7f), Mix(helmet, look.helmetShine, 0.5f), light);
    });
    big.FillShape(
        [&](float x, float y) {
            return RoundedBoxDistance(x, y, {11 * S, 23 * S}, {53 * S, 27.5f * S}, 2 * S);
        },
        Scale(helmet, 0.62f));
    // Goggles resting on the helmet.
    big.FillShape(
        [&](float x, float y) {
            return RoundedBoxDistance(x, y, {13 * S, 16.5f * S}, {51 * S, 19.5f * S}, 1 * S);
        },
        Bytes(58, 40, 28));
    for (float gx : {24.5f, 39.5f}) {
        big.FillShape(
            [&](float x, float y) {
                return CircleDistance(x, y, {gx * S, 18 * S}, 5.5f * S);
            },
            Bytes(60, 44, 30));
        big.FillShape(
            [&](float x, float y) {
                return CircleDistance(x, y, {gx * S, 18 * S}, 4 * S);
            },
            [&](float, float y) {
                const float t = Clamp01((y - 14 * S) / (8 * S));
                return Mix(Bytes(170, 232, 255), Bytes(40, 110, 150), t);
            });
        big.FillShape(
            [&](float x, float y) {
                return CircleDistance(x, y, {(gx - 1.5f) * S, 16.5f * S}, 1.2f * S);
            },
            Bytes(255, 255, 255, 230));
    }
    // Eyes under heavy brows: a determined squint.
    for (int side = 0; side < 2; ++side) {
        const float ex = side == 0 ? 25.5f : 38.5f;
        const float lean = side == 0 ? 1.0f : -1.0f;
        big.FillShape(
            [&](float x, float y) {
                return EllipseDistance(x, y, {ex * S, 33.5f * S}, {3.6f * S, 2.4f * S});
            },
            Bytes(250, 248, 240));
        big.FillShape(
            [&](float x, float y) {
                return CircleDistance(x, y, {(ex + 0.6f * lean) * S, 33.8f * S}, 1.7f * S);
            },
            look.iris);
        big.FillShape(
            [&](float x, float y) {
                return CircleDistance(x, y, {(ex + 0.6f * lean) * S, 33.8f * S}, 0.9f * S);
            },
            dark);
        big.FillShape(
            [&](float x, float y) {
                return SegmentDistance(x, y, {(ex - 4.5f * lean) * S, 29.0f * S},
                                       {(ex + 3.5f * lean) * S, 30.6f * S}) -
                       1.3f * S;
            },
            look.brows);
    }
    // Nose and the shade beside it.
    big.FillShape(
        [&](float x, float y) {
            return SegmentDistance(x, y, {32.5f * S, 34 * S}, {33.5f * S, 40 * S}) - 1.1f * S;
        },
        WithAlpha(skinShade, 0.8f));
    big.FillShape(
        [&](float x, float y) {
            return EllipseDistance(x, y, {31.5f * S, 40.5f * S}, {3 * S, 1.6f * S});
        },
        Mix(skin, skinShade, 0.5f));
    if (look.moustache) {
        big.FillShape(
            [&](float x, float y) {
                const float curve = y - (42.6f * S + 0.03f * (x - 32 * S) * (x - 32 * S) / S);
                return std::max(std::abs(curve) - 1.3f * S, std::abs(x - 32 * S) - 8.0f * S);
            },
            look.brows);
    }
    // A lopsided grin.
    big.FillShape(
        [&](float x, float y) {
            const float curve =
                y - (45.5f * S - look.grin * 0.035f * (x - 33 * S) * (x - 33 * S) / S);
            return std::max(std::abs(curve) - 0.9f * S, std::abs(x - 33 * S) - 6.5f * S);
        },
        Bytes(110, 40, 34));

    // Darken the bottom rows, where the player's name is written.
    big.FillShape(frame, [&](float, float y) {
        return Bytes(0, 0, 0, static_cast<int>(170 * Smoothstep(46 * S, 62 * S, y)));
    });
    // Frame: dark line outside, thin light bevel inside.
    big.FillShape([&](float x, float y) { return Stroke(frame(x, y) + 1.0f * S, 2.0f * S); },
                  Bytes(12, 14, 20));
    big.FillShape([&](float x, float y) { return Stroke(frame(x, y) + 2.4f * S, 0.8f * S); },
                  Bytes(190, 210, 236, 170));

    Canvas portrait = big.Downsample(kScale);
    portrait.BleedIntoTransparent();
    return portrait;
}

Canvas MakePortrait() {
    return MakePortrait(PortraitLook{});
}

Canvas MakePortraitSheet() {
    // Each player's colour on the helmet and the jacket, and a face of their own.
    struct Face {
        Rgba skin, skinShade, iris, brows;
        float stubble, grin;
        bool moustache;
    };
    const Face kFaces[] = {
        {Bytes(236, 184, 140), Bytes(184, 122, 86), Bytes(52, 92, 60), Bytes(70, 42, 26), 1, 1,
         false},
        {Bytes(198, 140, 98), Bytes(140, 88, 56), Bytes(70, 50, 30), Bytes(30, 22, 18), 0.2f, 1.3f,
         true},
        {Bytes(244, 204, 170), Bytes(196, 140, 110), Bytes(60, 110, 170), Bytes(196, 120, 50), 0,
         0.7f, false},
        {Bytes(150, 100, 70), Bytes(100, 62, 40), Bytes(60, 40, 24), Bytes(24, 16, 12), 0.6f, 1.1f,
         false},
        {Bytes(228, 176, 132), Bytes(176, 118, 82), Bytes(80, 80, 90), Bytes(110, 104, 100), 0.8f,
         0.5f, true},
        {Bytes(240, 194, 150), Bytes(190, 130, 94), Bytes(40, 120, 90), Bytes(150, 60, 30), 0, 1.4f,
         false},
        {Bytes(120, 80, 56), Bytes(80, 50, 34), Bytes(50, 34, 20), Bytes(20, 14, 10), 0.3f, 0.9f,
         true},
        {Bytes(236, 190, 160), Bytes(186, 128, 100), Bytes(90, 60, 120), Bytes(90, 56, 30), 0, 1.2f,
         false},
    };
    static_assert(std::size(kFaces) == kPlayerColourCount);
    Canvas sheet(kPortraitColumns * kPortraitSize, kPortraitRows * kPortraitSize);
    for (int i = 0; i < kPlayerColourCount; ++i) {
        const PlayerColour& colour = kPlayerColours[i];
        const Rgba team{colour.r, colour.g, colour.b, 1};
        const Face& face = kFaces[i];
        PortraitLook look;
        look.helmet = team;
        look.helmetShine = Mix(team, Bytes(255, 255, 255), 0.55f);
        look.jacket = Scale(team, 0.72f);
        look.backdropNear = Mix(Bytes(150, 196, 230), team, 0.18f);
        look.backdropFar = Mix(Bytes(30, 52, 96), Scale(team, 0.4f), 0.35f);
        look.skin = face.skin;
        look.skinShade = face.skinShade;
        look.iris = face.iris;
        look.brows = face.brows;
        look.stubbleAmount = face.stubble;
        look.grin = face.grin;
        look.moustache = face.moustache;
        look.grainSeed = 0xFACEu + static_cast<uint32_t>(i);
        const Canvas portrait = MakePortrait(look);
        const int left = (i % kPortraitColumns) * kPortraitSize;
        const int top = (i / kPortraitColumns) * kPortraitSize;
        for (int y = 0; y < kPortraitSize; ++y)
            for (int x = 0; x < kPortraitSize; ++x) sheet.At(left + x, top + y) = portrait.At(x, y);
    }
    return sheet;
}

}  // namespace assetgen

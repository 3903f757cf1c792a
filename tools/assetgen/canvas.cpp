#include "tools/assetgen/canvas.h"

#include <algorithm>
#include <cmath>

namespace assetgen {

Rgba Bytes(int r, int g, int b, int a) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

Rgba Mix(const Rgba& a, const Rgba& b, float t) {
    return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t), Lerp(a.a, b.a, t)};
}

Rgba WithAlpha(Rgba c, float a) {
    c.a = a;
    return c;
}

Rgba Scale(Rgba c, float factor) {
    return {c.r * factor, c.g * factor, c.b * factor, c.a};
}

float Clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

float Smoothstep(float edge0, float edge1, float v) {
    const float t = Clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

Rgba Ramp(const std::vector<RampStop>& stops, float t) {
    if (stops.empty()) {
        return {};
    }
    if (t <= stops.front().at) {
        return stops.front().colour;
    }
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].at) {
            const float span = stops[i].at - stops[i - 1].at;
            const float local = span > 0.0f ? (t - stops[i - 1].at) / span : 1.0f;
            return Mix(stops[i - 1].colour, stops[i].colour, local);
        }
    }
    return stops.back().colour;
}

Canvas::Canvas(int width, int height, Rgba fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

void Canvas::BlendOver(int x, int y, Rgba colour, float coverage) {
    Rgba& d = At(x, y);
    const float sa = Clamp01(colour.a * coverage);
    if (sa <= 0.0f) {
        return;
    }
    const float keep = d.a * (1.0f - sa);
    const float outA = sa + keep;
    d.r = (colour.r * sa + d.r * keep) / outA;
    d.g = (colour.g * sa + d.g * keep) / outA;
    d.b = (colour.b * sa + d.b * keep) / outA;
    d.a = outA;
}

void Canvas::Paint(const std::function<Rgba(float x, float y)>& shader) {
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            At(x, y) = shader(x + 0.5f, y + 0.5f);
        }
    }
}

void Canvas::FillShape(const std::function<float(float x, float y)>& distance,
                       const std::function<Rgba(float x, float y)>& paint, float feather) {
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const float px = x + 0.5f;
            const float py = y + 0.5f;
            const float coverage = Clamp01(0.5f - distance(px, py) / feather);
            if (coverage > 0.0f) {
                BlendOver(x, y, paint(px, py), coverage);
            }
        }
    }
}

void Canvas::FillShape(const std::function<float(float x, float y)>& distance, Rgba colour,
                       float feather) {
    FillShape(
        distance, [colour](float, float) { return colour; }, feather);
}

void Canvas::Composite(const Canvas& layer, float opacity) {
    const int w = std::min(width_, layer.width_);
    const int h = std::min(height_, layer.height_);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            BlendOver(x, y, layer.At(x, y), opacity);
        }
    }
}

Canvas Canvas::Downsample(int factor) const {
    Canvas out(width_ / factor, height_ / factor);
    const float area = static_cast<float>(factor * factor);
    for (int y = 0; y < out.height_; ++y) {
        for (int x = 0; x < out.width_; ++x) {
            // Averaged premultiplied, so transparent pixels lend no colour.
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < factor; ++sy) {
                for (int sx = 0; sx < factor; ++sx) {
                    const Rgba& p = At(x * factor + sx, y * factor + sy);
                    r += p.r * p.a;
                    g += p.g * p.a;
                    b += p.b * p.a;
                    a += p.a;
                }
            }
            Rgba& o = out.At(x, y);
            if (a > 0.0f) {
                o = {r / a, g / a, b / a, a / area};
            }
        }
    }
    return out;
}

void Canvas::BleedIntoTransparent() {
    // A pixel counts as empty when it would round to alpha 0 in the file.
    constexpr float kEmpty = 0.5f / 255.0f;
    std::vector<uint8_t> known(pixels_.size());
    bool anyKnown = false;
    for (size_t i = 0; i < pixels_.size(); ++i) {
        known[i] = pixels_[i].a >= kEmpty ? 1 : 0;
        anyKnown = anyKnown || known[i] != 0;
    }
    if (!anyKnown) {
        return;
    }
    std::vector<size_t> frontier;
    bool changed = true;
    while (changed) {
        changed = false;
        frontier.clear();
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                const size_t i = static_cast<size_t>(y) * width_ + x;
                if (known[i] != 0) {
                    continue;
                }
                float r = 0, g = 0, b = 0;
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx;
                        const int ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= width_ || ny >= height_) {
                            continue;
                        }
                        const size_t j = static_cast<size_t>(ny) * width_ + nx;
                        if (known[j] == 1) {
                            r += pixels_[j].r;
                            g += pixels_[j].g;
                            b += pixels_[j].b;
                            ++n;
                        }
                    }
                }
                if (n > 0) {
                    pixels_[i] = {r / n, g / n, b / n, 0.0f};
                    frontier.push_back(i);
                    changed = true;
                }
            }
        }
        // Marked only after the pass, so each ring reads the ring before it.
        for (size_t i : frontier) {
            known[i] = 1;
        }
    }
}

float Mask::Sample(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return 0.0f;
    }
    return At(x, y);
}

Mask Blur(const Mask& source, float sigma) {
    if (sigma <= 0.0f) {
        return source;
    }
    const int radius = static_cast<int>(std::ceil(sigma * 3.0f));
    std::vector<float> kernel(2 * radius + 1);
    float sum = 0.0f;
    for (int i = -radius; i <= radius; ++i) {
        kernel[i + radius] = std::exp(-(i * i) / (2.0f * sigma * sigma));
        sum += kernel[i + radius];
    }
    for (float& k : kernel) {
        k /= sum;
    }
    Mask across(source.width, source.height);
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            float v = 0.0f;
            for (int i = -radius; i <= radius; ++i) {
                v += source.Sample(x + i, y) * kernel[i + radius];
            }
            across.At(x, y) = v;
        }
    }
    Mask out(source.width, source.height);
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            float v = 0.0f;
            for (int i = -radius; i <= radius; ++i) {
                v += across.Sample(x, y + i) * kernel[i + radius];
            }
            out.At(x, y) = v;
        }
    }
    return out;
}

Mask Dilate(const Mask& source, float radius) {
    const int r = static_cast<int>(std::ceil(radius));
    Mask out(source.width, source.height);
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            float best = 0.0f;
            for (int dy = -r; dy <= r; ++dy) {
                for (int dx = -r; dx <= r; ++dx) {
                    // Soft rim on the structuring disc keeps the grown edge smooth.
                    const float edge = Clamp01(radius + 0.5f - std::sqrt(float(dx * dx + dy * dy)));
                    if (edge > 0.0f) {
                        best = std::max(best, source.Sample(x + dx, y + dy) * edge);
                    }
                }
            }
            out.At(x, y) = best;
        }
    }
    return out;
}

float CircleDistance(float x, float y, Vec2 centre, float radius) {
    return std::hypot(x - centre.x, y - centre.y) - radius;
}

float EllipseDistance(float x, float y, Vec2 centre, Vec2 radii) {
    const float px = (x - centre.x) / radii.x;
    const float py = (y - centre.y) / radii.y;
    const float k0 = std::hypot(px, py);
    const float k1 = std::hypot(px / radii.x, py / radii.y);
    if (k1 <= 0.0f) {
        return -std::min(radii.x, radii.y);
    }
    return k0 * (k0 - 1.0f) / k1;
}

float RoundedBoxDistance(float x, float y, Vec2 min, Vec2 max, float radius) {
    const float cx = (min.x + max.x) * 0.5f;
    const float cy = (min.y + max.y) * 0.5f;
    const float hx = (max.x - min.x) * 0.5f - radius;
    const float hy = (max.y - min.y) * 0.5f - radius;
    const float qx = std::abs(x - cx) - hx;
    const float qy = std::abs(y - cy) - hy;
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

float SegmentDistance(float x, float y, Vec2 a, Vec2 b) {
    const float bx = b.x - a.x;
    const float by = b.y - a.y;
    const float px = x - a.x;
    const float py = y - a.y;
    const float len2 = bx * bx + by * by;
    const float t = len2 > 0.0f ? Clamp01((px * bx + py * by) / len2) : 0.0f;
    return std::hypot(px - bx * t, py - by * t);
}

float PolygonDistance(float x, float y, const std::vector<Vec2>& points) {
    const size_t n = points.size();
    if (n < 3) {
        return 1e9f;
    }
    float best = 1e30f;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vec2& a = points[i];
        const Vec2& b = points[j];
        const float d = SegmentDistance(x, y, a, b);
        best = std::min(best, d * d);
        // Even-odd crossing test on a ray towards +x.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    const float d = std::sqrt(best);
    return inside ? -d : d;
}

uint32_t Random::Next() {
    // xorshift32 on a scrambled seed: plenty for placing windows and blobs.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

float Random::Uniform() {
    return static_cast<float>(Next() >> 8) / static_cast<float>(1u << 24);
}

float Random::Range(float low, float high) {
    return low + (high - low) * Uniform();
}

}  // namespace assetgen

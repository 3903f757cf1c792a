// Pictures in floating point and the drawing the generators share.
//
// Every generator paints into a Canvas of straight-alpha RGBA floats (0 to 1)
// and only the encoders round to bytes, so layers can be stacked, blurred and
// downsampled without banding. Shapes are signed distance functions in pixel
// units (negative inside): one function gives both the anti-aliased fill and,
// by offsetting the distance, outlines and glows of the same shape.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace assetgen {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

struct Vec2 {
    float x = 0, y = 0;
};

// 0-255 components, as colours are usually picked.
Rgba Bytes(int r, int g, int b, int a = 255);
Rgba Mix(const Rgba& a, const Rgba& b, float t);
Rgba WithAlpha(Rgba c, float a);
Rgba Scale(Rgba c, float factor);  // colour only, alpha kept

float Clamp01(float v);
float Smoothstep(float edge0, float edge1, float v);
float Lerp(float a, float b, float t);

// Colour ramp: stops sorted by position, linear between them.
struct RampStop {
    float at;
    Rgba colour;
};
Rgba Ramp(const std::vector<RampStop>& stops, float t);

class Canvas {
  public:
    Canvas() = default;
    Canvas(int width, int height, Rgba fill = {});

    int Width() const { return width_; }
    int Height() const { return height_; }
    Rgba& At(int x, int y) { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    const Rgba& At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

    // Straight-alpha "over": `colour` at `coverage` on top of what is there.
    void BlendOver(int x, int y, Rgba colour, float coverage = 1.0f);

    // Sets every pixel from a function of its centre (x + 0.5, y + 0.5).
    void Paint(const std::function<Rgba(float x, float y)>& shader);

    // Fills a shape: `distance` is signed, in pixels, negative inside; one
    // pixel of anti-aliasing (or `feather` pixels of soft edge).
    void FillShape(const std::function<float(float x, float y)>& distance,
                   const std::function<Rgba(float x, float y)>& paint, float feather = 1.0f);
    void FillShape(const std::function<float(float x, float y)>& distance, Rgba colour,
                   float feather = 1.0f);

    // Draws `layer` (same size) over this canvas.
    void Composite(const Canvas& layer, float opacity = 1.0f);

    // Box-filter reduction by an integer factor: the generators draw fine
    // detail at a multiple of the final size and shrink it for clean edges.
    Canvas Downsample(int factor) const;

    // Fully transparent pixels take the colour of the nearest visible ones, so
    // that filtering and mipmaps never pull a dark fringe into the edges.
    void BleedIntoTransparent();

    std::vector<Rgba>& Pixels() { return pixels_; }
    const std::vector<Rgba>& Pixels() const { return pixels_; }

  private:
    int width_ = 0;
    int height_ = 0;
    std::vector<Rgba> pixels_;
};

// One-channel picture: coverage masks, heights, densities.
struct Mask {
    int width = 0;
    int height = 0;
    std::vector<float> values;

    Mask() = default;
    Mask(int w, int h, float fill = 0.0f) : width(w), height(h), values(size_t(w) * h, fill) {}
    float& At(int x, int y) { return values[static_cast<size_t>(y) * width + x]; }
    float At(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
    // Zero outside the picture.
    float Sample(int x, int y) const;
};

// Separable Gaussian blur; the edges are treated as empty.
Mask Blur(const Mask& source, float sigma);
// Grows a mask by `radius` pixels (round structuring element).
Mask Dilate(const Mask& source, float radius);

// Signed distances, in pixels, negative inside.
float CircleDistance(float x, float y, Vec2 centre, float radius);
float EllipseDistance(float x, float y, Vec2 centre,
                      Vec2 radii);  // approximate, good near the edge
float RoundedBoxDistance(float x, float y, Vec2 min, Vec2 max, float radius);
float SegmentDistance(float x, float y, Vec2 a, Vec2 b);  // unsigned, to the segment
float PolygonDistance(float x, float y, const std::vector<Vec2>& points);

// Encoders. TGA keeps alpha (32-bit, run-length packed); BMP is 24-bit and
// drops alpha. Both return the file's bytes, or an empty string on failure.
std::string EncodeTga(const Canvas& canvas);
std::string EncodeBmp(const Canvas& canvas);
// PNG, only for looking at the pictures.
std::string EncodePng(const Canvas& canvas);

// Deterministic pseudo-random numbers for layouts (not for noise fields).
class Random {
  public:
    explicit Random(uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
    uint32_t Next();
    float Uniform();  // [0, 1)
    float Range(float low, float high);

  private:
    uint32_t state_;
};

}  // namespace assetgen

// Image files in memory to plain RGBA texels, resampling with the texture loader's
// filters, and packing RGBA into the device's texel formats.
//
// Everything here treats its input as hostile: a decode either yields a complete
// image of bounded size or a clear failure, never a partial buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace d3dx {

// Which kind of file an image came from.
enum ImageFileFormat : uint32_t {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
};

// Side and area limits of a decoded image. A 16384-pixel side is what the largest
// cards take; the area cap keeps a tiny hostile header (a PNG or JPEG claiming a
// huge canvas) from making us allocate gigabytes before the data runs out.
constexpr uint32_t kMaxImageSide = 16384;
constexpr uint64_t kMaxImagePixels = uint64_t{1} << 24;

// Texels as bytes R, G, B, A, row after row from the top.
struct Rgba8Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> texels;

    uint8_t* At(uint32_t x, uint32_t y) { return &texels[(size_t{y} * width + x) * 4]; }
    const uint8_t* At(uint32_t x, uint32_t y) const { return &texels[(size_t{y} * width + x) * 4]; }
};

struct DecodedImage {
    Rgba8Image image;
    bool hasAlpha = false;  // the file stored an alpha channel
    ImageFileFormat fileFormat = D3DXIFF_BMP;
};

enum class DecodeStatus { Ok, InvalidData, OutOfMemory };

// Decodes a BMP (every header kind, palettes, masks, run-length), TGA (mapped,
// truecolour or grey, plain or run-length, any origin), PNG (through libpng) or
// JPEG (through libjpeg-turbo) held in memory. `out` is only filled on Ok. The
// readers' files say how they settle what a file leaves open.
DecodeStatus DecodeImage(const void* data, size_t size, DecodedImage* out);

// The resampling kinds of the loader's filter values (low byte of a filter).
enum class Resample { None, Point, Linear, Triangle, Box };

// Scales `source` to width x height. None copies without scaling (texels outside
// the source are transparent black), Point takes the nearest texel, Linear is
// bilinear between texel centres, Triangle and Box average the area each target
// texel covers. Linear reads beyond the edges wrap around, or mirror when asked.
// False only when memory runs out.
bool ResampleImage(const Rgba8Image& source, uint32_t width, uint32_t height, Resample kind,
                   bool mirrorU, bool mirrorV, Rgba8Image* out);

// Bytes one texel of a packable format takes; 0 for formats PackTexel cannot make.
uint32_t PackedTexelSize(uint32_t format);

// One RGBA texel in a device format, rounded to the nearest step of each field;
// one-bit alpha is set from 128 up. Formats without alpha store their spare bits
// as ones so the texel reads back opaque.
uint32_t PackTexel(const uint8_t* rgba, uint32_t format);

// Writes the image into a locked level: `pitch` bytes between rows, texels in
// `format`. The caller guarantees the level is at least the image's size.
void PackImage(const Rgba8Image& image, uint32_t format, uint8_t* bits, int32_t pitch);

}  // namespace d3dx

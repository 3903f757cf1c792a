/*
 * Turns the bytes of an image file into RGBA texels, rescales such texels and writes them out in
 * device formats. Decoding picks a reader from the leading bytes and hands over the picture only
 * when that reader reports success. Rescaling tries a plain copy and an integer block mean first;
 * otherwise it builds a list of weighted source texels for each axis and sums their products.
 * Packing converts row by row into memory the caller owns. No state is kept between calls, so each
 * step depends only on its arguments.
 */
#include "platform/d3dx/image.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <span>

#include "platform/d3dx/image_readers.h"
#include "platform/gfx/constants.h"

namespace d3dx {

namespace {

// PNG and JPEG have their signatures and BMP its two letters; TGA has no magic,
// so it is what is left.
ImageFileFormat SniffFormat(const uint8_t* bytes, size_t size) {
    if (size >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0)
        return D3DXIFF_PNG;
    // Fill bytes may stand before a JPEG's first marker.
    size_t marker = 0;
    while (marker < size && bytes[marker] == 0xFF) ++marker;
    // At least one 0xFF must come before the 0xD8, so FF D8 and FF FF D8 both pass. The bound
    // stops a file made only of 0xFF bytes from being read past its end.
    if (marker > 0 && marker < size && bytes[marker] == 0xD8)
        return D3DXIFF_JPG;
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return D3DXIFF_BMP;
    // Unrecognised bytes of any kind end up here too, so refusing them falls to the TGA reader.
    return D3DXIFF_TGA;
}

// One tap of a resampling kernel: a source index along one axis and its weight.
struct Tap {
    uint32_t index;
    float weight;
};

// Taps of every target position along one axis; first[i] .. first[i + 1] are the
// taps of target position i.
struct AxisTaps {
    std::vector<Tap> taps;
    std::vector<uint32_t> first;
};

// Folds an index that may lie outside the source back into 0..size-1; size must not be zero. C++
// remainders take the sign of the dividend, hence the second addition and remainder. With size 4,
// wrapping sends -1 to 3 and 4 to 0, while mirroring sends -1 to 0 and 4 to 3, so the edge texel
// repeats.
uint32_t Address(int64_t i, uint32_t size, bool mirror) {
    const int64_t n = size;
    if (!mirror)
        return static_cast<uint32_t>(((i % n) + n) % n);
    const int64_t period = 2 * n;
    int64_t m = ((i % period) + period) % period;
    return static_cast<uint32_t>(m < n ? m : period - 1 - m);
}

// Works out one axis on its own, so the two-dimensional weight is later just the product of two
// taps. A target position without taps has equal neighbouring entries in `first` and ends up as
// zero.
void BuildTaps(uint32_t from, uint32_t to, Resample kind, bool mirror, AxisTaps* axis) {
    axis->taps.clear();
    axis->first.assign(size_t{to} + 1, 0);
    const double scale = static_cast<double>(from) / to;
    for (uint32_t i = 0; i < to; ++i) {
        axis->first[i] = static_cast<uint32_t>(axis->taps.size());
        switch (kind) {
            case Resample::None:
                if (i < from)
                    axis->taps.push_back({i, 1.0f});
                break;
            case Resample::Point:
                // The division rounds down: going from 5 texels to 3 picks 0, 1 and 3. The product
                // is taken in 64 bits so that it cannot wrap before the division.
                axis->taps.push_back({static_cast<uint32_t>(uint64_t{i} * from / to), 1.0f});
                break;
            case Resample::Linear: {
                // Texel centres lie at half positions, so the target centre is scaled and then
                // moved back by half a texel. Going from 4 to 8, target 0 lands on -0.25: texel -1
                // gets weight 0.25 and texel 0 gets 0.75, and `Address` settles what -1 means.
                const double centre = (i + 0.5) * scale - 0.5;
                const double base = std::floor(centre);
                const float t = static_cast<float>(centre - base);
                const auto lo = static_cast<int64_t>(base);
                // Narrowing to float can round a fraction just below one up to 1.0, so both ends
                // are tested and no tap of zero weight is stored.
                if (t < 1.0f)
                    axis->taps.push_back({Address(lo, from, mirror), 1.0f - t});
                if (t > 0.0f)
                    axis->taps.push_back({Address(lo + 1, from, mirror), t});
                break;
            }
            case Resample::Triangle:
            case Resample::Box: {
                // The span [begin, end) of source texels that target texel i covers.
                const double begin = i * scale;
                const double end = (i + 1) * scale;
                // Each weight is the covered share of the span, so they add up to one apart from
                // rounding. Going from 3 to 2, target 0 covers [0, 1.5) and takes 2/3 of texel 0
                // and 1/3 of texel 1. The test against `from` holds the index inside the source
                // should the end round upwards; mirroring plays no part here.
                for (auto s = static_cast<uint32_t>(begin); s < from && s < end; ++s) {
                    const double overlap = std::fmin(end, s + 1.0) - std::fmax(begin, double(s));
                    if (overlap > 0)
                        axis->taps.push_back({s, static_cast<float>(overlap / (end - begin))});
                }
                break;
            }
        }
    }
    // The closing entry lets the last target position find its end through first[i + 1] like the
    // others.
    axis->first[to] = static_cast<uint32_t>(axis->taps.size());
}

// Adding 127 before dividing by 255 rounds to the nearest step: with a maximum of 31, a value of 4
// gives 0 and 5 gives 1.
uint32_t Round(uint32_t value, uint32_t maximum) {
    return (value * maximum + 127) / 255;
}

// Linear, triangle and box filtering where each side halves or stays (a mip
// level from the one above): each target texel is the mean of its 1, 2 or 4
// source texels, halves rounded up. The general taps give exactly this: a
// halving puts each target centre midway between two source texels and makes
// each cover two whole texels, so the weights are powers of two and every
// product and sum is exact in single precision.
bool HalvesOrKeepsEachSide(const Rgba8Image& source, uint32_t width, uint32_t height) {
    // Comparing with twice the target rules out odd sides: 5 to 2 is not an exact halving and goes
    // through the taps.
    return (source.width == width || source.width == 2 * width) &&
           (source.height == height || source.height == 2 * height);
}

void AverageBlocks(const Rgba8Image& source, Rgba8Image* target) {
    const uint32_t stepX = source.width / target->width;
    const uint32_t stepY = source.height / target->height;
    const uint32_t shift = (stepX - 1) + (stepY - 1);  // log2 of the texels per block
    // Half a block makes the shift round halves up, and it is 0 for a single texel. Texels 1, 1,
    // 2, 2 sum to 6, and (6 + 2) >> 2 gives 2.
    const uint32_t half = (1u << shift) >> 1;
    for (uint32_t y = 0; y < target->height; ++y) {
        const uint8_t* top = source.At(0, y * stepY);
        const uint8_t* bottom = source.At(0, y * stepY + stepY - 1);
        uint8_t* out = target->At(0, y);
        for (uint32_t x = 0; x < target->width; ++x) {
            const uint32_t left = x * stepX * 4;
            const uint32_t right = left + (stepX - 1) * 4;
            for (uint32_t c = 0; c < 4; ++c) {
                uint32_t sum = top[left + c];
                if (stepX == 2)
                    sum += top[right + c];
                if (stepY == 2)
                    sum += bottom[left + c] + (stepX == 2 ? bottom[right + c] : 0u);
                out[x * 4 + c] = static_cast<uint8_t>((sum + half) >> shift);
            }
        }
    }
}

}  // namespace

namespace detail {

// The sides are checked before the area, so the product cannot overflow. 4096 x 4096 just fits,
// while 16384 x 16384 passes the side limits but fails on area.
bool ImageSizeAllowed(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

// The zero fill is transparent black, which is what texels a reader never writes keep. The
// allocation may throw; `DecodeImage` catches that.
void MakeCanvas(uint32_t width, uint32_t height, Rgba8Image* image) {
    image->texels.assign(size_t{width} * height * 4, 0);
    image->width = width;
    image->height = height;
}

}  // namespace detail

DecodeStatus DecodeImage(const void* data, size_t size, DecodedImage* out) {
    if (data == nullptr || out == nullptr || size == 0)
        return DecodeStatus::InvalidData;
    const std::span<const uint8_t> file(static_cast<const uint8_t*>(data), size);
    DecodedImage made;
    DecodeStatus status = DecodeStatus::InvalidData;
    try {
        switch (SniffFormat(file.data(), file.size())) {
            case D3DXIFF_PNG:
                status = detail::ReadPng(file, &made);
                break;
            case D3DXIFF_JPG:
                status = detail::ReadJpeg(file, &made);
                break;
            case D3DXIFF_BMP:
                status = detail::ReadBmp(file, &made);
                break;
            default:
                status = detail::ReadTga(file, &made);
                break;
        }
    } catch (const std::bad_alloc&) {
        return DecodeStatus::OutOfMemory;
    }
    // The readers fill a local picture, so a failure halfway leaves the caller's image untouched.
    if (status == DecodeStatus::Ok)
        *out = std::move(made);
    return status;
}

// The result is built apart and moved over at the end, so `out` may be the source itself, and it
// keeps its old content when memory runs out.
bool ResampleImage(const Rgba8Image& source, uint32_t width, uint32_t height, Resample kind,
                   bool mirrorU, bool mirrorV, Rgba8Image* out) {
    try {
        Rgba8Image result;
        result.width = width;
        result.height = height;
        result.texels.assign(size_t{width} * height * 4, 0);
        // An empty source yields the zeroed canvas. It must not reach the taps, where `Address`
        // would take a remainder by zero.
        if (source.width == 0 || source.height == 0 || width == 0 || height == 0) {
            *out = std::move(result);
            return true;
        }
        // At equal sizes every kind reduces to one tap of weight one per texel, so a copy gives
        // the same result.
        if (source.width == width && source.height == height) {
            result.texels = source.texels;
            *out = std::move(result);
            return true;
        }
        if ((kind == Resample::Linear || kind == Resample::Box || kind == Resample::Triangle) &&
            HalvesOrKeepsEachSide(source, width, height)) {
            AverageBlocks(source, &result);
            *out = std::move(result);
            return true;
        }
        AxisTaps xs, ys;
        BuildTaps(source.width, width, kind, mirrorU, &xs);
        BuildTaps(source.height, height, kind, mirrorV, &ys);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                float sum[4] = {0, 0, 0, 0};
                for (uint32_t j = ys.first[y]; j < ys.first[y + 1]; ++j) {
                    const Tap& ty = ys.taps[j];
                    for (uint32_t i = xs.first[x]; i < xs.first[x + 1]; ++i) {
                        const Tap& tx = xs.taps[i];
                        const float w = tx.weight * ty.weight;
                        const uint8_t* texel = source.At(tx.index, ty.index);
                        for (int c = 0; c < 4; ++c) sum[c] += w * texel[c];
                    }
                }
                uint8_t* target = result.At(x, y);
                for (int c = 0; c < 4; ++c) {
                    // Adding a half and flooring rounds to nearest. The clamp matters because
                    // float weights may not add up to exactly one, and converting an out-of-range
                    // float to a byte is undefined.
                    const float v = std::floor(sum[c] + 0.5f);
                    target[c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                }
            }
        }
        *out = std::move(result);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Keep this list in step with `PackTexel`: `PackImage` relies on the zero here to write nothing
// for a format that function cannot make.
uint32_t PackedTexelSize(uint32_t format) {
    switch (format) {
        case gfx::D3DFMT_A8R8G8B8:
        case gfx::D3DFMT_X8R8G8B8:
            return 4;
        case gfx::D3DFMT_R5G6B5:
        case gfx::D3DFMT_X1R5G5B5:
        case gfx::D3DFMT_A1R5G5B5:
        case gfx::D3DFMT_A4R4G4B4:
        case gfx::D3DFMT_X4R4G4B4:
            return 2;
        default:
            return 0;
    }
}

uint32_t PackTexel(const uint8_t* rgba, uint32_t format) {
    const uint32_t r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
    switch (format) {
        case gfx::D3DFMT_A8R8G8B8:
            return a << 24 | r << 16 | g << 8 | b;
        case gfx::D3DFMT_X8R8G8B8:
            return 0xFF000000u | r << 16 | g << 8 | b;
        case gfx::D3DFMT_R5G6B5:
            // Each field is rounded separately and shifted into place: 255, 128, 0 becomes 31, 32,
            // 0, which packs to 0xFC00.
            return Round(r, 31) << 11 | Round(g, 63) << 5 | Round(b, 31);
        case gfx::D3DFMT_X1R5G5B5:
            return 0x8000u | Round(r, 31) << 10 | Round(g, 31) << 5 | Round(b, 31);
        case gfx::D3DFMT_A1R5G5B5:
            return (a >= 128 ? 0x8000u : 0u) | Round(r, 31) << 10 | Round(g, 31) << 5 |
                   Round(b, 31);
        case gfx::D3DFMT_A4R4G4B4:
            return Round(a, 15) << 12 | Round(r, 15) << 8 | Round(g, 15) << 4 | Round(b, 15);
        case gfx::D3DFMT_X4R4G4B4:
            return 0xF000u | Round(r, 15) << 8 | Round(g, 15) << 4 | Round(b, 15);
        default:
            return 0;
    }
}

void PackImage(const Rgba8Image& image, uint32_t format, uint8_t* bits, int32_t pitch) {
    const uint32_t size = PackedTexelSize(format);
    if (size == 0)
        return;
    // The 32-bit formats only swap red and blue (B, G, R, A in memory), done a
    // whole texel at a time where a texel's first byte is its low one.
    if (std::endian::native == std::endian::little &&
        (format == gfx::D3DFMT_A8R8G8B8 || format == gfx::D3DFMT_X8R8G8B8)) {
        // Stays zero for A8R8G8B8, keeping the image's own alpha; for X8R8G8B8 it forces the top
        // byte to ones.
        uint32_t set = 0;
        if (format == gfx::D3DFMT_X8R8G8B8) {
            const uint8_t alpha[4] = {0, 0, 0, 0xFF};
            std::memcpy(&set, alpha, sizeof set);
        }
        const uint32_t keep = ~(0xFFu | 0xFFu << 16);
        const size_t width = image.width;
        for (uint32_t y = 0; y < image.height; ++y) {
            // The row offset is computed as a signed value, so a negative pitch steps backwards
            // through memory instead of wrapping.
            uint8_t* row = bits + static_cast<ptrdiff_t>(y) * pitch;
            const uint8_t* texels = image.At(0, y);
            for (size_t x = 0; x < width; ++x) {
                uint32_t texel;
                std::memcpy(&texel, texels + x * 4, sizeof texel);
                // Green and alpha stay put while red and blue trade places: bytes 11 22 33 44 load
                // as 0x44332211, become 0x44112233 and are stored as 33 22 11 44.
                texel = (texel & keep) | (texel >> 16 & 0xFF) | (texel & 0xFF) << 16 | set;
                std::memcpy(row + x * 4, &texel, sizeof texel);
            }
        }
        return;
    }
    // The 16-bit formats come this way on every machine, the 32-bit ones only where the byte order
    // is not little-endian.
    for (uint32_t y = 0; y < image.height; ++y) {
        uint8_t* row = bits + static_cast<ptrdiff_t>(y) * pitch;
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t texel = PackTexel(image.At(x, y), format);
            // Little-endian texels, as the device stores them.
            if (size == 4) {
                row[x * 4 + 0] = uint8_t(texel);
                row[x * 4 + 1] = uint8_t(texel >> 8);
                row[x * 4 + 2] = uint8_t(texel >> 16);
                row[x * 4 + 3] = uint8_t(texel >> 24);
            } else {
                row[x * 2 + 0] = uint8_t(texel);
                row[x * 2 + 1] = uint8_t(texel >> 8);
            }
        }
    }
}

}  // namespace d3dx

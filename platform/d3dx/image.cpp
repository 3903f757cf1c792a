#include "platform/d3dx/image.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/d3dx/stb_config.h"
#include "platform/gfx/constants.h"

namespace d3dx {

namespace {

// The decoder has no magic for TGA, so it is what is left when no other
// signature matches; that is also the order the decoder tries them in.
ImageFileFormat SniffFormat(const uint8_t* bytes, size_t size) {
    if (size >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0)
        return D3DXIFF_PNG;
    // The JPEG reader, like most, lets fill bytes stand before the first marker.
    size_t marker = 0;
    while (marker < size && bytes[marker] == 0xFF) ++marker;
    if (marker > 0 && marker < size && bytes[marker] == 0xD8)
        return D3DXIFF_JPG;
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return D3DXIFF_BMP;
    return D3DXIFF_TGA;
}

uint32_t Le16(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}
uint32_t Le32(const uint8_t* p) {
    return Le16(p) | Le16(p + 2) << 16;
}

// The decoder reads zeros past the end of an uncompressed BMP or TGA and calls
// the result a picture; a file cut short is damaged, so we refuse it instead.
bool BmpComplete(const uint8_t* b, size_t size) {
    if (size < 26)
        return false;
    const uint64_t dataOffset = Le32(b + 10);
    const uint32_t headerSize = Le32(b + 14);
    uint64_t width = 0, height = 0, bits = 0, compression = 0;
    if (headerSize == 12) {
        width = Le16(b + 18);
        height = Le16(b + 20);
        bits = size >= 26 ? Le16(b + 24) : 0;
    } else {
        if (size < 34)
            return false;
        width = static_cast<uint64_t>(std::llabs(static_cast<int32_t>(Le32(b + 18))));
        height = static_cast<uint64_t>(std::llabs(static_cast<int32_t>(Le32(b + 22))));
        bits = Le16(b + 28);
        compression = Le32(b + 30);
    }
    // Run-length BMPs carry their own length (and the decoder refuses them). The
    // decoder reads every other kind as plain rows, even one whose compression
    // field holds a value no BMP uses, so those are all measured.
    if (compression == 1 || compression == 2)
        return true;
    const uint64_t rowBytes = (width * bits + 31) / 32 * 4;
    return dataOffset + rowBytes * height <= size;
}

bool TgaComplete(const uint8_t* b, size_t size) {
    if (size < 18)
        return false;
    const uint32_t type = b[2];
    const uint64_t colourMapBytes = b[1] ? uint64_t{Le16(b + 5)} * ((b[7] + 7u) / 8u) : 0;
    const uint64_t width = Le16(b + 12), height = Le16(b + 14);
    const uint64_t texelBytes = (b[16] + 7u) / 8u;
    uint64_t at = 18 + uint64_t{b[0]} + colourMapBytes;
    const uint64_t texels = width * height;
    if (type >= 1 && type <= 3)
        return at + texels * texelBytes <= size;
    // Run-length: walk the packets, which is cheap next to decoding them.
    for (uint64_t done = 0; done < texels;) {
        if (at >= size)
            return false;
        const uint8_t packet = b[at++];
        const uint64_t count = (packet & 0x7Fu) + 1u;
        at += packet & 0x80 ? texelBytes : count * texelBytes;
        if (at > size)
            return false;
        done += count;
    }
    return true;
}

// A JPEG Huffman table lists at most 256 codes; the decoder we build on trusts
// the sixteen counts and writes past its tables when they add up to more. Every
// table of every DHT segment is checked here first. The walk takes marker
// segments by their length and steps over anything else a byte at a time, so it
// sees at least every segment the decoder would see, wherever it lies.
bool JpegTablesSane(const uint8_t* b, size_t size) {
    size_t at = 0;
    while (at + 1 < size) {
        if (b[at] != 0xFF) {
            ++at;
            continue;
        }
        const uint8_t marker = b[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // Markers that stand alone: stuffing, restarts, TEM, SOI and EOI.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
            at += 2;
            continue;
        }
        if (at + 4 > size)
            break;
        const size_t length = size_t{b[at + 2]} << 8 | b[at + 3];
        if (marker == 0xC4) {
            // The decoder reads whole tables for as long as the segment has room
            // left, even past its end, and reads zeros past the end of the data.
            const size_t end = at + 2 + length;
            for (size_t table = at + 4; table < end;) {
                uint32_t codes = 0;
                for (size_t i = 1; i <= 16; ++i) codes += table + i < size ? b[table + i] : 0;
                if (codes > 256)
                    return false;
                table += 17 + codes;
            }
        }
        if (length < 2) {
            at += 2;
            continue;
        }
        at += 2 + length;
    }
    return true;
}

// The PNG reader grows its buffer to a data chunk's stated length before it
// reads the chunk, so a few bytes claiming a 2 GB chunk cost 2 GB. Every chunk up
// to the end marker must fit in the bytes we actually have.
bool PngChunksFit(const uint8_t* b, size_t size) {
    size_t at = 8;
    while (at + 8 <= size) {
        const size_t length =
            size_t{b[at]} << 24 | size_t{b[at + 1]} << 16 | size_t{b[at + 2]} << 8 | b[at + 3];
        if (length > size - at - 8)
            return false;
        if (std::memcmp(b + at + 4, "IEND", 4) == 0)
            return true;
        at += 12 + length;
    }
    return true;
}

bool OutOfMemoryReason() {
    const char* reason = stbi_failure_reason();
    return reason != nullptr && std::strcmp(reason, "outofmem") == 0;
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

uint32_t Address(int64_t i, uint32_t size, bool mirror) {
    const int64_t n = size;
    if (!mirror)
        return static_cast<uint32_t>(((i % n) + n) % n);
    const int64_t period = 2 * n;
    int64_t m = ((i % period) + period) % period;
    return static_cast<uint32_t>(m < n ? m : period - 1 - m);
}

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
                axis->taps.push_back({static_cast<uint32_t>(uint64_t{i} * from / to), 1.0f});
                break;
            case Resample::Linear: {
                const double centre = (i + 0.5) * scale - 0.5;
                const double base = std::floor(centre);
                const float t = static_cast<float>(centre - base);
                const auto lo = static_cast<int64_t>(base);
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
                for (auto s = static_cast<uint32_t>(begin); s < from && s < end; ++s) {
                    const double overlap = std::fmin(end, s + 1.0) - std::fmax(begin, double(s));
                    if (overlap > 0)
                        axis->taps.push_back({s, static_cast<float>(overlap / (end - begin))});
                }
                break;
            }
        }
    }
    axis->first[to] = static_cast<uint32_t>(axis->taps.size());
}

uint32_t Round(uint32_t value, uint32_t maximum) {
    return (value * maximum + 127) / 255;
}

}  // namespace

DecodeStatus DecodeImage(const void* data, size_t size, DecodedImage* out) {
    if (data == nullptr || out == nullptr || size == 0 || size > size_t{INT_MAX})
        return DecodeStatus::InvalidData;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const int length = static_cast<int>(size);
    const ImageFileFormat fileFormat = SniffFormat(bytes, size);
    // Even reading the header of a JPEG builds its Huffman tables. The reader
    // tries any input that starts with a marker byte as a JPEG, whatever follows.
    if (bytes[0] == 0xFF && !JpegTablesSane(bytes, size))
        return DecodeStatus::InvalidData;
    int width = 0, height = 0, channels = 0;
    // The header alone tells the size, so absurd canvases are refused before the
    // decoder allocates anything for them.
    if (!stbi_info_from_memory(bytes, length, &width, &height, &channels))
        return DecodeStatus::InvalidData;
    if (width <= 0 || height <= 0 || uint32_t(width) > kMaxImageSide ||
        uint32_t(height) > kMaxImageSide || uint64_t(width) * uint64_t(height) > kMaxImagePixels) {
        return DecodeStatus::InvalidData;
    }
    if ((fileFormat == D3DXIFF_BMP && !BmpComplete(bytes, size)) ||
        (fileFormat == D3DXIFF_TGA && !TgaComplete(bytes, size)) ||
        (fileFormat == D3DXIFF_PNG && !PngChunksFit(bytes, size))) {
        return DecodeStatus::InvalidData;
    }
    int gotWidth = 0, gotHeight = 0, gotChannels = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes, length, &gotWidth, &gotHeight, &gotChannels, 4);
    if (pixels == nullptr)
        return OutOfMemoryReason() ? DecodeStatus::OutOfMemory : DecodeStatus::InvalidData;
    DecodeStatus status = DecodeStatus::Ok;
    if (gotWidth != width || gotHeight != height) {
        status = DecodeStatus::InvalidData;
    } else {
        try {
            const size_t count = size_t(width) * size_t(height) * 4;
            out->image.texels.assign(pixels, pixels + count);
            out->image.width = uint32_t(width);
            out->image.height = uint32_t(height);
            out->hasAlpha = gotChannels == 2 || gotChannels == 4;
            out->fileFormat = fileFormat;
        } catch (const std::bad_alloc&) {
            status = DecodeStatus::OutOfMemory;
        }
    }
    stbi_image_free(pixels);
    return status;
}

bool ResampleImage(const Rgba8Image& source, uint32_t width, uint32_t height, Resample kind,
                   bool mirrorU, bool mirrorV, Rgba8Image* out) {
    try {
        Rgba8Image result;
        result.width = width;
        result.height = height;
        result.texels.assign(size_t{width} * height * 4, 0);
        if (source.width == 0 || source.height == 0 || width == 0 || height == 0) {
            *out = std::move(result);
            return true;
        }
        if (source.width == width && source.height == height) {
            result.texels = source.texels;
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

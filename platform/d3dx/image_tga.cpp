// TGA files: colour-mapped (8 or 16-bit indices into 15, 16, 24 or 32-bit
// entries, the map starting at any first index), truecolour (15, 16, 24, 32
// bits) and greyscale (8 bits, or 16 with alpha), each plain or run-length
// coded, with the origin in any of the four corners.
//
// The rules for what a file leaves open:
// - A 16-bit texel or map entry keeps its top bit as alpha (set: opaque) when
//   the descriptor gives the texels an attribute bit; without one it is opaque.
// - 32-bit texels and map entries always keep their fourth byte as alpha.
// - An index outside the colour map is opaque black.
// - Runs may carry on from one row into the next.
// - A file whose texels or packets end before the last texel is refused.
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/d3dx/image_readers.h"

namespace d3dx::detail {

namespace {

enum ImageKind : uint32_t { kMapped = 1, kTruecolour = 2, kGrey = 3 };
constexpr uint32_t kRunLengthBit = 8;
constexpr size_t kHeaderSize = 18;

uint32_t Le16(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}

uint8_t Five(uint32_t v) {
    return static_cast<uint8_t>((v * 255 + 15) / 31);
}

// One texel or map entry of `bits` bits at p, as RGBA.
void Colour(const uint8_t* p, uint32_t bits, bool alphaBit, uint8_t* rgba) {
    switch (bits) {
        case 15:
        case 16: {
            const uint32_t v = Le16(p);
            rgba[0] = Five(v >> 10 & 31);
            rgba[1] = Five(v >> 5 & 31);
            rgba[2] = Five(v & 31);
            rgba[3] = bits == 16 && alphaBit && !(v & 0x8000) ? 0 : 255;
            break;
        }
        case 24:
            rgba[0] = p[2];
            rgba[1] = p[1];
            rgba[2] = p[0];
            rgba[3] = 255;
            break;
        default:  // 32
            rgba[0] = p[2];
            rgba[1] = p[1];
            rgba[2] = p[0];
            rgba[3] = p[3];
            break;
    }
}

struct Header {
    uint32_t idLength = 0;
    uint32_t mapType = 0;
    uint32_t kind = 0;
    bool runLength = false;
    uint32_t mapFirst = 0;
    uint32_t mapLength = 0;
    uint32_t mapBits = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 0;
    bool alphaBit = false;  // the texels carry an attribute bit or more
    bool rightToLeft = false;
    bool topDown = false;
};

bool ReadHeader(std::span<const uint8_t> file, Header* h) {
    if (file.size() < kHeaderSize)
        return false;
    const uint8_t* b = file.data();
    h->idLength = b[0];
    h->mapType = b[1];
    h->kind = b[2] & ~kRunLengthBit;
    h->runLength = (b[2] & kRunLengthBit) != 0;
    h->mapFirst = Le16(b + 3);
    h->mapLength = Le16(b + 5);
    h->mapBits = b[7];
    h->width = Le16(b + 12);
    h->height = Le16(b + 14);
    h->bits = b[16];
    h->alphaBit = (b[17] & 0x0F) != 0;
    h->rightToLeft = (b[17] & 0x10) != 0;
    h->topDown = (b[17] & 0x20) != 0;
    if (h->mapType > 1 || b[2] > (kGrey | kRunLengthBit) || h->width == 0 || h->height == 0)
        return false;
    const bool mapEntries =
        h->mapBits == 15 || h->mapBits == 16 || h->mapBits == 24 || h->mapBits == 32;
    switch (h->kind) {
        case kMapped:
            return h->mapType == 1 && h->mapLength > 0 && mapEntries &&
                   (h->bits == 8 || h->bits == 16);
        case kTruecolour:
            return h->bits == 15 || h->bits == 16 || h->bits == 24 || h->bits == 32;
        case kGrey:
            return h->bits == 8 || h->bits == 16;
        default:
            return false;
    }
}

}  // namespace

DecodeStatus ReadTga(std::span<const uint8_t> file, DecodedImage* out) {
    Header h;
    if (!ReadHeader(file, &h) || !ImageSizeAllowed(h.width, h.height))
        return DecodeStatus::InvalidData;
    const uint8_t* b = file.data();
    const size_t size = file.size();
    size_t at = kHeaderSize + h.idLength;
    // A map comes with any kind of picture; only a mapped one uses it.
    const size_t mapBytes = h.mapType == 1 ? size_t{h.mapLength} * ((h.mapBits + 7) / 8) : 0;
    if (at + mapBytes > size)
        return DecodeStatus::InvalidData;
    std::vector<uint8_t> map;
    if (h.kind == kMapped) {
        map.resize(size_t{h.mapLength} * 4);
        for (uint32_t i = 0; i < h.mapLength; ++i)
            Colour(b + at + size_t{i} * ((h.mapBits + 7) / 8), h.mapBits, h.alphaBit, &map[i * 4]);
    }
    at += mapBytes;

    static constexpr uint8_t kBlack[4] = {0, 0, 0, 255};
    const uint32_t texelBytes = (h.bits + 7) / 8;
    const auto convert = [&](const uint8_t* p, uint8_t* rgba) {
        switch (h.kind) {
            case kMapped: {
                const uint32_t index = h.bits == 8 ? p[0] : Le16(p);
                const uint32_t entry = index - h.mapFirst;
                std::memcpy(
                    rgba, index >= h.mapFirst && entry < h.mapLength ? &map[entry * 4] : kBlack, 4);
                break;
            }
            case kTruecolour:
                Colour(p, h.bits, h.alphaBit, rgba);
                break;
            default:
                rgba[0] = rgba[1] = rgba[2] = p[0];
                rgba[3] = h.bits == 16 ? p[1] : 255;
                break;
        }
    };

    MakeCanvas(h.width, h.height, &out->image);
    const uint64_t total = uint64_t{h.width} * h.height;
    // Where the texels go, in the order the file stores them.
    uint32_t row = 0, column = 0;
    const ptrdiff_t step = h.rightToLeft ? -4 : 4;
    const auto rowStart = [&] {
        return out->image.At(h.rightToLeft ? h.width - 1 : 0, h.topDown ? row : h.height - 1 - row);
    };
    uint8_t* texel = rowStart();
    const auto advance = [&] {
        if (++column < h.width) {
            texel += step;
        } else {
            column = 0;
            if (++row < h.height)
                texel = rowStart();
        }
    };
    if (!h.runLength) {
        if (at + total * texelBytes > size)
            return DecodeStatus::InvalidData;
        for (uint64_t n = 0; n < total; ++n, at += texelBytes) {
            convert(b + at, texel);
            advance();
        }
    } else {
        for (uint64_t n = 0; n < total;) {
            if (at >= size)
                return DecodeStatus::InvalidData;
            const uint32_t packet = b[at++];
            const uint64_t count = (packet & 0x7Fu) + 1u;
            const bool run = (packet & 0x80u) != 0;
            if (at + (run ? 1 : count) * texelBytes > size)
                return DecodeStatus::InvalidData;
            uint8_t repeated[4];
            if (run) {
                convert(b + at, repeated);
                at += texelBytes;
            }
            for (uint64_t i = 0; i < count && n < total; ++i, ++n) {
                if (run) {
                    std::memcpy(texel, repeated, 4);
                } else {
                    convert(b + at, texel);
                    at += texelBytes;
                }
                advance();
            }
        }
    }
    const bool mapAlpha = h.mapBits == 32 || (h.mapBits == 16 && h.alphaBit);
    out->hasAlpha = h.kind == kMapped
                        ? mapAlpha
                        : h.bits == 32 || (h.bits == 16 && (h.alphaBit || h.kind == kGrey));
    out->fileFormat = D3DXIFF_TGA;
    return DecodeStatus::Ok;
}

}  // namespace d3dx::detail

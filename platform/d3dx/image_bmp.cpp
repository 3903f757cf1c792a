// BMP files of every header kind: the OS/2 1.x core header (12 bytes), the
// OS/2 2.x header (16 or 64 bytes), the Windows info header (40) and its
// versions with masks inside (52, 56), V4 (108) and V5 (124). Pixels of 1, 2, 4
// and 8 bits through a palette, run-length coded in 4 and 8 bits, 16 and 32 bits
// through masks of any width, 24 bits; rows bottom-up or, with a negative
// height, top-down.
//
// The rules for what a file leaves open:
// - The palette holds the entries the header declares (all 2^bits when it
//   declares none) but never more than fit before the pixel data; a pixel whose
//   index lies past the palette is opaque black.
// - A 32-bit file without masks keeps its fourth byte as alpha unless every
//   fourth byte is zero, which then means an opaque picture.
// - Pixels a run-length file skips (by a jump or by ending a row or the picture
//   early) are transparent black, and the picture then counts as having alpha.
// - A file whose pixel rows end before the last one is complete is refused, as
//   is a run-length file whose codes run out before its end-of-picture mark
//   with pixels still to come.
#include <bit>
#include <cstring>

#include "platform/d3dx/image_readers.h"

namespace d3dx::detail {

namespace {

enum Compression : uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kAlphaBitFields = 6,
};

uint32_t Le16(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}
uint32_t Le32(const uint8_t* p) {
    return Le16(p) | Le16(p + 2) << 16;
}

// One channel of a mask: where it starts and the largest value it holds.
struct Channel {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t maximum = 0;

    explicit Channel(uint32_t m) : mask(m) {
        if (m != 0) {
            shift = static_cast<uint32_t>(std::countr_zero(m));
            maximum = m >> shift;
        }
    }
    // The channel of a pixel scaled to 0..255, rounded to the nearest step. A
    // mask with holes counts its value as the bits under it, shifted down; an
    // empty mask gives 0.
    uint8_t Of(uint32_t pixel) const {
        const uint32_t value = (pixel & mask) >> shift;
        if (maximum == 0)
            return 0;
        if (maximum == 255)
            return static_cast<uint8_t>(value);
        return static_cast<uint8_t>((uint64_t{value} * 255 + maximum / 2) / maximum);
    }
};

struct Header {
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;  // negative: top-down
    uint32_t bits = 0;
    uint32_t compression = kRgb;
    uint32_t paletteUsed = 0;
    uint32_t paletteEntry = 4;  // bytes of one palette entry
    uint32_t masks[4] = {};     // red, green, blue, alpha
    bool hasMasks = false;
    size_t paletteStart = 0;  // file offset of the first palette entry
};

bool ReadHeader(std::span<const uint8_t> file, Header* h) {
    const uint8_t* b = file.data();
    if (file.size() < 18)
        return false;
    h->headerSize = Le32(b + 14);
    const uint32_t size = h->headerSize;
    const bool core = size == 12;
    const bool os2 = size == 16 || size == 64;
    if (!core && !os2 && size != 40 && size != 52 && size != 56 && size != 108 && size != 124)
        return false;
    if (file.size() < 14 + size)
        return false;
    if (core) {
        // The core header's sides are unsigned and its rows always bottom-up.
        h->width = Le16(b + 18);
        h->height = Le16(b + 20);
        h->bits = Le16(b + 24);
        h->paletteEntry = 3;
    } else {
        h->width = static_cast<int32_t>(Le32(b + 18));
        h->height = static_cast<int32_t>(Le32(b + 22));
        h->bits = Le16(b + 28);
        if (size >= 20)
            h->compression = Le32(b + 30);
        if (size >= 36)
            h->paletteUsed = Le32(b + 46);
    }
    // The OS/2 2.x header gives 3 and 4 other meanings (Huffman, 24-bit runs).
    if (os2 && h->compression != kRgb && h->compression != kRle8 && h->compression != kRle4)
        return false;
    h->paletteStart = 14 + size_t{size};
    if (h->compression == kBitFields || h->compression == kAlphaBitFields) {
        h->hasMasks = true;
        const size_t inHeader = size >= 56 ? 4 : size >= 52 ? 3 : 0;
        const size_t wanted = h->compression == kAlphaBitFields ? 4 : 3;
        if (inHeader == 0) {
            // The info header is followed by the masks, then the palette.
            if (file.size() < h->paletteStart + 4 * wanted)
                return false;
            for (size_t i = 0; i < wanted; ++i) h->masks[i] = Le32(b + h->paletteStart + 4 * i);
            h->paletteStart += 4 * wanted;
        } else {
            for (size_t i = 0; i < inHeader; ++i) h->masks[i] = Le32(b + 54 + 4 * i);
        }
    }
    return true;
}

bool ValidKind(const Header& h) {
    switch (h.compression) {
        case kRgb:
            return h.bits == 1 || h.bits == 2 || h.bits == 4 || h.bits == 8 || h.bits == 16 ||
                   h.bits == 24 || h.bits == 32;
        case kRle8:
            return h.bits == 8 && h.height > 0;
        case kRle4:
            return h.bits == 4 && h.height > 0;
        case kBitFields:
        case kAlphaBitFields:
            return h.bits == 16 || h.bits == 24 || h.bits == 32;
        default:
            return false;
    }
}

struct Palette {
    uint8_t rgba[256][4] = {};
    uint32_t count = 0;

    const uint8_t* Colour(uint32_t index) const {
        static constexpr uint8_t kBlack[4] = {0, 0, 0, 255};
        return index < count ? rgba[index] : kBlack;
    }
};

void Put(uint8_t* texel, const uint8_t* rgba) {
    std::memcpy(texel, rgba, 4);
}

// The run-length codes from `at` on. Rows are counted from the bottom.
DecodeStatus ReadRunLength(std::span<const uint8_t> file, size_t at, const Header& h,
                           const Palette& palette, DecodedImage* out) {
    const uint8_t* b = file.data();
    const size_t size = file.size();
    const bool four = h.compression == kRle4;
    const uint64_t width = static_cast<uint64_t>(h.width);
    const uint64_t height = static_cast<uint64_t>(h.height);
    Rgba8Image& image = out->image;
    uint64_t x = 0, y = 0, written = 0;
    const auto put = [&](uint32_t index) {
        if (x < width && y < height) {
            Put(image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(height - 1 - y)),
                palette.Colour(index));
            ++written;
        }
        ++x;
    };
    bool ended = false;
    while (!ended && y < height) {
        if (at + 2 > size)
            break;
        const uint32_t count = b[at], value = b[at + 1];
        at += 2;
        if (count > 0) {
            for (uint32_t i = 0; i < count && x < width; ++i)
                put(four ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            continue;
        }
        switch (value) {
            case 0:  // end of row
                x = 0;
                ++y;
                break;
            case 1:  // end of picture
                ended = true;
                break;
            case 2:  // jump right and up
                if (at + 2 > size)
                    return DecodeStatus::InvalidData;
                x += b[at];
                y += b[at + 1];
                at += 2;
                break;
            default: {  // `value` pixels as they are, padded to a 16-bit boundary
                const size_t bytes = four ? (value + 1) / 2 : value;
                if (at + bytes > size)
                    return DecodeStatus::InvalidData;
                for (uint32_t i = 0; i < value; ++i) {
                    const uint8_t byte = b[at + (four ? i / 2 : i)];
                    put(four ? (i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte);
                }
                at += (bytes + 1) & ~size_t{1};
                break;
            }
        }
    }
    const uint64_t all = width * height;
    if (!ended && y < height && written < all)
        return DecodeStatus::InvalidData;  // the codes ran out with pixels to come
    out->hasAlpha = written < all;
    return DecodeStatus::Ok;
}

DecodeStatus ReadRows(std::span<const uint8_t> file, size_t at, const Header& h,
                      const Palette& palette, DecodedImage* out) {
    const uint8_t* b = file.data();
    const uint64_t width = static_cast<uint64_t>(h.width);
    const bool topDown = h.height < 0;
    const uint64_t height = static_cast<uint64_t>(topDown ? -h.height : h.height);
    const uint64_t rowBits = width * h.bits;
    const uint64_t stride = (rowBits + 31) / 32 * 4;
    // The last row may go without its padding.
    if (at + stride * (height - 1) + (rowBits + 7) / 8 > file.size())
        return DecodeStatus::InvalidData;

    // Files without masks read 16 bits as 5-5-5 and 32 bits as 8-8-8 with a
    // fourth byte that may be alpha.
    uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
    bool guessAlpha = false;
    if (!h.hasMasks && h.bits == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (!h.hasMasks && h.bits == 32) {
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
        masks[3] = 0xFF000000;
        guessAlpha = true;
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    const bool masked = h.bits == 16 || h.bits == 32 || (h.bits == 24 && h.hasMasks);
    const uint32_t pixelBytes = h.bits / 8;
    bool anyAlpha = false;

    Rgba8Image& image = out->image;
    for (uint64_t row = 0; row < height; ++row) {
        const uint8_t* source = b + at + row * stride;
        const auto y = static_cast<uint32_t>(topDown ? row : height - 1 - row);
        uint8_t* target = image.At(0, y);
        for (uint64_t x = 0; x < width; ++x, target += 4) {
            if (h.bits <= 8) {
                const uint64_t bit = x * h.bits;
                const uint32_t byte = source[bit / 8];
                const uint32_t index = (byte >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
                Put(target, palette.Colour(index));
            } else if (!masked) {
                const uint8_t* p = source + x * 3;
                const uint8_t rgba[4] = {p[2], p[1], p[0], 255};
                Put(target, rgba);
            } else {
                const uint8_t* p = source + x * pixelBytes;
                uint32_t pixel = 0;
                for (uint32_t i = 0; i < pixelBytes; ++i) pixel |= uint32_t{p[i]} << (8 * i);
                target[0] = red.Of(pixel);
                target[1] = green.Of(pixel);
                target[2] = blue.Of(pixel);
                target[3] = alpha.mask != 0 ? alpha.Of(pixel) : 255;
                anyAlpha = anyAlpha || target[3] != 0;
            }
        }
    }
    if (guessAlpha && !anyAlpha) {
        for (size_t i = 3; i < image.texels.size(); i += 4) image.texels[i] = 255;
    }
    out->hasAlpha = masked && alpha.mask != 0 && (anyAlpha || !guessAlpha);
    return DecodeStatus::Ok;
}

}  // namespace

DecodeStatus ReadBmp(std::span<const uint8_t> file, DecodedImage* out) {
    Header h;
    if (!ReadHeader(file, &h) || !ValidKind(h) || h.width <= 0 || h.height == 0)
        return DecodeStatus::InvalidData;
    const uint64_t height = static_cast<uint64_t>(h.height < 0 ? -h.height : h.height);
    if (!ImageSizeAllowed(static_cast<uint64_t>(h.width), height))
        return DecodeStatus::InvalidData;

    Palette palette;
    size_t dataStart = Le32(file.data() + 10);
    if (h.bits <= 8) {
        uint64_t declared = uint64_t{1} << h.bits;
        if (h.paletteUsed != 0 && h.paletteUsed < declared)
            declared = h.paletteUsed;
        // Writers that leave the data offset at zero put the pixels right
        // after the palette.
        if (dataStart == 0)
            dataStart = h.paletteStart + declared * h.paletteEntry;
        if (dataStart < h.paletteStart)
            return DecodeStatus::InvalidData;
        const uint64_t fits = (dataStart - h.paletteStart) / h.paletteEntry;
        palette.count = static_cast<uint32_t>(declared < fits ? declared : fits);
        if (h.paletteStart + uint64_t{palette.count} * h.paletteEntry > file.size())
            return DecodeStatus::InvalidData;
        for (uint32_t i = 0; i < palette.count; ++i) {
            const uint8_t* entry = file.data() + h.paletteStart + size_t{i} * h.paletteEntry;
            palette.rgba[i][0] = entry[2];
            palette.rgba[i][1] = entry[1];
            palette.rgba[i][2] = entry[0];
            palette.rgba[i][3] = 255;
        }
    } else if (dataStart == 0) {
        dataStart = h.paletteStart;
    }
    if (dataStart < h.paletteStart || dataStart >= file.size())
        return DecodeStatus::InvalidData;

    MakeCanvas(static_cast<uint32_t>(h.width), static_cast<uint32_t>(height), &out->image);
    out->fileFormat = D3DXIFF_BMP;
    if (h.compression == kRle8 || h.compression == kRle4)
        return ReadRunLength(file, dataStart, h, palette, out);
    return ReadRows(file, dataStart, h, palette, out);
}

}  // namespace d3dx::detail

// Small image files made in memory for the texture tests and the fuzz seeds, and a
// recording device to load them onto.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/record/record.h"

namespace testing_images {

// Texels as R, G, B, A bytes, top row first.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    // The texel as ARGB, the way an A8R8G8B8 level stores it.
    uint32_t Argb(uint32_t x, uint32_t y) const;
};

// Builds a picture from ARGB words, row after row.
Picture FromArgb(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb);

// Uncompressed BMP, 24 bits (alpha dropped) or 32 bits (alpha kept), bottom-up rows.
std::string EncodeBmp(const Picture& picture, int bitsPerPixel);

// Truecolour TGA, 24 or 32 bits, optionally run-length encoded and optionally
// stored top row first (the usual TGA stores the bottom row first).
std::string EncodeTga(const Picture& picture, int bitsPerPixel, bool runLength, bool topDown);

// PNG with 3 or 4 channels, and a JPEG (3 channels) of the given quality.
std::string EncodePng(const Picture& picture, int channels);
std::string EncodeJpg(const Picture& picture, int quality);

// A BMP exactly as its fields say, whatever the header kind.
struct BmpSpec {
    // 12 (OS/2 1.x core), 16 or 64 (OS/2 2.x), 40 (info), 52, 56, 108 (V4), 124 (V5).
    uint32_t headerSize = 40;
    int32_t width = 0;
    int32_t height = 0;  // negative: rows stored top-down
    uint32_t bits = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> palette = {};  // 0xRRGGBB; 3 bytes an entry for the core header, else 4
    uint32_t paletteUsed = 0;            // the header's count of palette entries
    // Red, green, blue (and alpha): inside a header of 52 bytes or more, else
    // right after the header.
    std::vector<uint32_t> masks = {};
    std::string pixels = {};  // as stored
    int64_t dataOffset = -1;  // the header's field; -1: right after the palette
};
std::string BmpFile(const BmpSpec& spec);

// Rows of values, top row first, packed as a BMP stores them: `bits` a value
// (1 to 8 bits from the high end of a byte, larger ones little-endian), each
// row padded to 4 bytes, bottom row first unless topDown.
std::string BmpRows(const std::vector<std::vector<uint32_t>>& rows, uint32_t bits, bool topDown);

// A TGA exactly as its fields say.
struct TgaSpec {
    uint8_t type = 2;  // 1 mapped, 2 truecolour, 3 grey; +8 run-length
    std::string id = {};
    uint8_t mapType = 0;
    uint16_t mapFirst = 0;
    uint16_t mapLength = 0;
    uint8_t mapBits = 0;
    std::string map = {};  // the entries as stored
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t bits = 24;
    uint8_t descriptor = 0;  // attribute bits, 0x10 right-to-left, 0x20 top-down
    std::string data = {};   // texels or packets as stored
};
std::string TgaFile(const TgaSpec& spec);

// Values of `bytes` bytes each, little-endian, one after the other.
std::string LittleEndian(const std::vector<uint32_t>& values, uint32_t bytes);

// A PNG written by libpng with the given colour type (PNG_COLOR_TYPE_*) and bit
// depth; rows hold the samples as a PNG stores them (16-bit ones big-endian).
struct PngSpec {
    uint32_t width = 0;
    uint32_t height = 0;
    int colourType = 0;
    int depth = 8;
    bool interlaced = false;
    std::vector<std::string> rows = {};
    std::string palette = {};       // RGB triples
    std::string transparency = {};  // the tRNS chunk's bytes
};
std::string PngFile(const PngSpec& spec);

// Offset of the first chunk of that type (its length field), or npos.
size_t FindPngChunk(const std::string& png, const char* type);

// A JPEG written by libjpeg from interleaved samples: 1 a texel (grey), 3 (RGB,
// stored as YCbCr) or 4 (CMYK, stored as CMYK or YCCK as asked, with the Adobe
// marker). Progressive files use libjpeg's usual scan sequence.
enum class JpegColour { Grey, Rgb, Cmyk, Ycck };
std::string JpegFile(uint32_t width, uint32_t height, const std::vector<uint8_t>& samples,
                     JpegColour colour, bool progressive, int quality);

// The file without its scans: every one, or only those of DC coefficients.
std::string WithoutScans(const std::string& jpeg, bool dcOnly);

// A recording Direct3D object and device made directly, without a window.
class RecordDevice {
  public:
    explicit RecordDevice(const gfx::record::Options& options = gfx::record::Options());
    ~RecordDevice();
    RecordDevice(const RecordDevice&) = delete;
    RecordDevice& operator=(const RecordDevice&) = delete;

    gfx::Device* get() const { return device_; }
    gfx::record::Device* record() const { return static_cast<gfx::record::Device*>(device_); }

  private:
    gfx::record::Direct3D* direct3D_ = nullptr;
    gfx::Device* device_ = nullptr;
};

// The texels of one level, each widened to 32 bits (16-bit formats give the low
// half). Empty when the level cannot be read.
std::vector<uint32_t> ReadLevel(gfx::Texture* texture, uint32_t level);

}  // namespace testing_images

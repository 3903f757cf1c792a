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

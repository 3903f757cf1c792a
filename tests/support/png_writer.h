// Pictures the tests leave behind for a person to look at.
#pragma once

#include <cstdint>
#include <string>

namespace test_support {

// Writes a width x height picture as an RGB PNG at `path`; pixel(x, y) gives
// 0xRRGGBB counted from the top-left. False when the file cannot be written.
template <typename PixelFn>
bool WritePng(const std::string& path, int width, int height, PixelFn pixel);

// The same from packed RGB bytes, top row first.
bool WriteRgbPng(const std::string& path, int width, int height, const uint8_t* rgb);

// Copies `path` into /work when that folder exists, so a run inside the
// container leaves its pictures where they are easy to find.
void CopyToWork(const std::string& path);

}  // namespace test_support

#include <vector>

template <typename PixelFn>
bool test_support::WritePng(const std::string& path, int width, int height, PixelFn pixel) {
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t c = pixel(x, y);
            rgb.push_back(static_cast<uint8_t>(c >> 16));
            rgb.push_back(static_cast<uint8_t>(c >> 8));
            rgb.push_back(static_cast<uint8_t>(c));
        }
    }
    return WriteRgbPng(path, width, height, rgb.data());
}

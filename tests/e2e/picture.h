// Reads a screenshot the runner wrote, through the engine's own image decoder.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "platform/d3dx/image.h"

namespace e2e {

inline bool LoadPicture(const std::string& path, d3dx::Rgba8Image* image) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    d3dx::DecodedImage decoded;
    if (bytes.empty() ||
        d3dx::DecodeImage(bytes.data(), bytes.size(), &decoded) != d3dx::DecodeStatus::Ok)
        return false;
    *image = std::move(decoded.image);
    return true;
}

}  // namespace e2e

// The file encoders, kept apart because the image writer compiles with its own
// warnings switched off and with private linkage (other programs of the tree
// carry their own copy).
#include <algorithm>
#include <cmath>

#include "tools/assetgen/canvas.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace assetgen {

namespace {

uint8_t ToByte(float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

std::vector<uint8_t> ToBytes(const Canvas& canvas, int channels) {
    std::vector<uint8_t> out;
    out.reserve(canvas.Pixels().size() * channels);
    for (const Rgba& p : canvas.Pixels()) {
        out.push_back(ToByte(p.r));
        out.push_back(ToByte(p.g));
        out.push_back(ToByte(p.b));
        if (channels == 4) {
            out.push_back(ToByte(p.a));
        }
    }
    return out;
}

void Append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<size_t>(size));
}

}  // namespace

std::string EncodeTga(const Canvas& canvas) {
    const std::vector<uint8_t> bytes = ToBytes(canvas, 4);
    std::string out;
    stbi_write_tga_with_rle = 1;
    if (stbi_write_tga_to_func(Append, &out, canvas.Width(), canvas.Height(), 4, bytes.data()) ==
        0) {
        out.clear();
    }
    return out;
}

std::string EncodeBmp(const Canvas& canvas) {
    const std::vector<uint8_t> bytes = ToBytes(canvas, 3);
    std::string out;
    if (stbi_write_bmp_to_func(Append, &out, canvas.Width(), canvas.Height(), 3, bytes.data()) ==
        0) {
        out.clear();
    }
    return out;
}

std::string EncodePng(const Canvas& canvas) {
    const std::vector<uint8_t> bytes = ToBytes(canvas, 4);
    std::string out;
    if (stbi_write_png_to_func(Append, &out, canvas.Width(), canvas.Height(), 4, bytes.data(),
                               canvas.Width() * 4) == 0) {
        out.clear();
    }
    return out;
}

}  // namespace assetgen

// The PNG encoder compiles with its own warnings switched off and with private
// linkage (other programs of the tree carry their own copy).
#include "tools/brakka3d-run/screenshot.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace runner {

bool WriteBackBufferPng(const std::string& path, int width, int height) {
    if (width <= 0 || height <= 0)
        return false;
    const size_t row = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> pixels(row * static_cast<size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // GL counts rows from the bottom; the file starts at the top.
    std::vector<uint8_t> flipped(pixels.size());
    for (int y = 0; y < height; ++y) {
        const size_t from = static_cast<size_t>(height - 1 - y) * row;
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(from), row,
                    flipped.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * row));
    }
    return stbi_write_png(path.c_str(), width, height, 3, flipped.data(), static_cast<int>(row)) !=
           0;
}

}  // namespace runner

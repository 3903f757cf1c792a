#include "tests/support/png_writer.h"

#include <filesystem>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
// Static, so this writer's copy never meets the one inside the image encoders
// the texture tests link.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace test_support {

bool WriteRgbPng(const std::string& path, int width, int height, const uint8_t* rgb) {
    return stbi_write_png(path.c_str(), width, height, 3, rgb, width * 3) != 0;
}

void CopyToWork(const std::string& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory("/work"))
        std::filesystem::copy_file(path, "/work/" + std::filesystem::path(path).filename().string(),
                                   std::filesystem::copy_options::overwrite_existing, ignored);
}

}  // namespace test_support

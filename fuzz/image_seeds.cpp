// Writes the seed corpus of image_fuzz into the directory given: small pictures
// in every format and variant the loader reads, made by the test encoders, and
// the decoder tests' fixtures: every header kind and quirk, accepted or refused.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/d3dx/image_files.h"
#include "tests/d3dx/image_fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: image_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);

    // A gradient with some runs, so run-length packets of both kinds appear.
    std::vector<uint32_t> argb;
    for (uint32_t y = 0; y < 6; ++y) {
        for (uint32_t x = 0; x < 9; ++x) {
            argb.push_back(x < 3 ? 0xFF2040C0u
                                 : (y * 40u) << 24 | (x * 28u) << 16 | (y * 50u) << 8 | 0x80u);
        }
    }
    const testing_images::Picture picture = testing_images::FromArgb(9, 6, argb);
    const struct {
        const char* name;
        std::string bytes;
    } seeds[] = {
        {"seed.bmp", testing_images::EncodeBmp(picture, 24)},
        {"seed32.bmp", testing_images::EncodeBmp(picture, 32)},
        {"seed.tga", testing_images::EncodeTga(picture, 24, false, false)},
        {"seed32_top.tga", testing_images::EncodeTga(picture, 32, false, true)},
        {"seed_rle.tga", testing_images::EncodeTga(picture, 24, true, false)},
        {"seed32_rle.tga", testing_images::EncodeTga(picture, 32, true, true)},
        {"seed.png", testing_images::EncodePng(picture, 3)},
        {"seed_alpha.png", testing_images::EncodePng(picture, 4)},
        {"seed.jpg", testing_images::EncodeJpg(picture, 80)},
    };
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            std::fprintf(stderr, "image_seeds: cannot write %s\n", name.c_str());
        return static_cast<bool>(out);
    };
    size_t count = 0;
    for (const auto& seed : seeds) {
        if (!write(seed.name, seed.bytes))
            return 1;
        ++count;
    }
    // Named by their place in the list: the fixtures' names are sentences.
    const std::vector<testing_images::ImageFixture> fixtures = testing_images::ImageFixtures();
    for (size_t i = 0; i < fixtures.size(); ++i) {
        if (!write("fixture" + std::to_string(i), fixtures[i].bytes))
            return 1;
        ++count;
    }
    std::printf("image_seeds: %zu pictures in %s\n", count, dir.string().c_str());
    return 0;
}

// Writes the seed corpus of config_fuzz into the directory given: complete
// files for each display mode the game can be asked for, files cut short at
// every field, and headers that are almost right.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/config_file.h"

namespace {

std::string Header() {
    return std::string(kConfigHeader) + '\0';
}

bool WriteRaw(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: config_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);

    struct Mode {
        int32_t width, height;
        int8_t depth, fullScreen;
    };
    const Mode modes[] = {
        {640, 480, 0, 0}, {800, 600, 16, 1},  {1024, 768, 32, 1}, {640, 480, 32, 0},
        {0, 0, 0, 1},     {-640, 480, 24, 1}, {1, 1, 8, 1},       {2147483647, -2147483647, -1, -1},
    };
    int written = 0;
    for (const Mode& mode : modes) {
        ConfigRecord record;
        record.width = mode.width;
        record.height = mode.height;
        record.colourDepth = mode.depth;
        record.fullScreen = mode.fullScreen;
        const std::string name = "mode_" + std::to_string(written) + ".cfg";
        if (!WriteConfigFile((dir / name).string().c_str(), record)) {
            std::fprintf(stderr, "config_seeds: cannot write %s\n", name.c_str());
            return 1;
        }
        ++written;
    }

    // The byte after the header's text must be its terminator; a file may end
    // anywhere after the header; nothing past 36 bytes is read.
    std::string almost = Header();
    almost[15] = ' ';
    std::string lower = Header();
    lower[1] = 'z';
    std::string full = Header() +
                       std::string("\x20\x03\x00\x00\x58\x02\x00\x00\x10\x00\x01\x00", 12) +
                       std::string(7, '\x01') + std::string(1, '\0');
    const std::vector<std::string> raws = {
        "",
        Header().substr(0, 15),
        Header(),
        almost,
        lower,
        Header() + "\x20\x03",
        Header() + std::string("\x20\x03\x00\x00\x58\x02\x00\x00\x10", 9),
        full + "trailing bytes are not read",
    };
    for (size_t i = 0; i < raws.size(); ++i) {
        const std::string name = "raw_" + std::to_string(i) + ".cfg";
        if (!WriteRaw(dir / name, raws[i])) {
            std::fprintf(stderr, "config_seeds: cannot write %s\n", name.c_str());
            return 1;
        }
        ++written;
    }
    std::printf("config_seeds: %d files in %s\n", written, dir.string().c_str());
    return 0;
}

// Writes the seed corpus of width_table_fuzz into the directory given: the
// game's own table as the asset generator draws it (when its font is on the
// machine), and made-up tables: monospaced, proportional, negative and
// extreme widths, short tables, and tables with a tail that picks a size.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/assetgen/font_picture.h"
#include "tools/assetgen/text.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool Write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

Bytes Table(int (*width)(int code)) {
    Bytes table(256);
    for (int code = 0; code < 256; ++code) table[code] = static_cast<uint8_t>(width(code));
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: width_table_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);

    std::vector<Bytes> tables = {
        Table([](int) { return 16; }),
        Table([](int code) { return code < 32 ? 0 : 4 + (code * 7) % 12; }),
        Table([](int code) { return -(code % 20); }),
        Table([](int code) { return code % 2 == 0 ? 127 : -128; }),
        Table([](int) { return 0; }),
        Bytes{8, 9, 10, 11},
        Bytes{},
    };
    // A tail past the table: a doubled size, mode 1; and a negative one.
    Bytes sized = tables[1];
    for (const uint8_t b : {32, 0, 0, 0, 32, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 2, 0})
        sized.push_back(b);
    tables.push_back(sized);
    Bytes negative = tables[0];
    for (const uint8_t b : {0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 2}) negative.push_back(b);
    tables.push_back(negative);

    assetgen::FontPicture game;
    std::string error;
    if (assetgen::MakeFontPicture(assetgen::kDefaultFontPath, game, error)) {
        tables.push_back(game.widths);
    } else {
        // The made-up tables still seed the run.
        std::fprintf(stderr, "width_table_seeds: no game table (%s)\n", error.c_str());
    }

    for (size_t i = 0; i < tables.size(); ++i) {
        const std::string name = "table_" + std::to_string(i) + ".dat";
        if (!Write(dir / name, tables[i])) {
            std::fprintf(stderr, "width_table_seeds: cannot write %s\n", name.c_str());
            return 1;
        }
    }
    std::printf("width_table_seeds: %zu tables in %s\n", tables.size(), dir.string().c_str());
    return 0;
}

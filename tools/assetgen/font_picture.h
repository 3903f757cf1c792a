// The bitmap font's two assets: "fonte03.tga", 256 glyphs in a 16 x 16 grid of
// 16 x 16 pixel cells (byte g in row g / 16, column g % 16, Latin-1), white
// glyphs with straight alpha and a soft dark outline so the text reads over
// the sky and the city; and "fonte03.dat", 256 signed bytes with the advance
// width of each code in pixels at that cell size. Control codes (0x00 - 0x1F,
// 0x7F - 0x9F) have empty cells and a width of 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

struct FontPicture {
    std::vector<uint8_t> tga;     // the picture, an uncompressed 32-bit TGA
    std::vector<uint8_t> widths;  // the width table, exactly 256 bytes
};

constexpr int kFontPictureSize = 256;
constexpr int kFontCellSize = kFontPictureSize / 16;

// Renders the picture and its table with FreeType from the font file at
// `fontPath` (a TrueType face such as DejaVu Sans Bold). False with `error`
// set when the font cannot be opened or sized.
bool MakeFontPicture(const std::string& fontPath, FontPicture& out, std::string& error);

}  // namespace assetgen

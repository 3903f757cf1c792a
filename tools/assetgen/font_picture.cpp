#include "tools/assetgen/font_picture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace assetgen {

namespace {

// Em size of the glyphs: with the outline's pixel on each side, capitals,
// ascenders and descenders of a bold sans face fit inside a 16-pixel cell.
constexpr int kEmPixels = 11;
// The halo is solid one pixel out from the ink and fades over the next half
// pixel, so diagonal neighbours are softer than straight ones.
constexpr float kOutlineRadius = 1.5f;
constexpr float kOutlineStrength = 0.9f;

bool IsControl(int code) {
    return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

struct Library {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Library() {
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }
};

void PutLe16(std::vector<uint8_t>& out, int value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

bool MakeFontPicture(const std::string& fontPath, FontPicture& out, std::string& error) {
    Library ft;
    if (FT_Init_FreeType(&ft.library) != 0) {
        error = "FreeType could not start";
        return false;
    }
    if (FT_New_Face(ft.library, fontPath.c_str(), 0, &ft.face) != 0) {
        error = "cannot open the font " + fontPath;
        return false;
    }
    if (FT_Set_Pixel_Sizes(ft.face, 0, kEmPixels) != 0) {
        error = "cannot size the font " + fontPath;
        return false;
    }
    constexpr int kSize = kFontPictureSize;
    constexpr int kCell = kFontCellSize;
    const int ascent = static_cast<int>((ft.face->size->metrics.ascender + 63) >> 6);
    const int descent = static_cast<int>((-ft.face->size->metrics.descender + 63) >> 6);
    // Centre the line's ascent + descent in the cell, the outline's room included.
    const int baseline = std::clamp((kCell - (ascent + descent)) / 2 + ascent, 1, kCell - 2);

    std::vector<float> coverage(size_t{kSize} * kSize, 0.0f);
    out.widths.assign(256, 0);
    for (int code = 0; code < 256; ++code) {
        if (IsControl(code))
            continue;
        if (FT_Load_Char(ft.face, static_cast<FT_ULong>(code), FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot slot = ft.face->glyph;
        const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
        // The ink starts two pixels in (a clear ring, then room for the
        // outline); a glyph with ink left of its origin is shifted right so
        // none of it is cut.
        const int shift = std::max(0, -slot->bitmap_left);
        const int originX = 2 + shift;
        // The face's own advance (plus whatever the shift pushed the ink right);
        // the outlines of neighbours may touch, which keeps the text compact.
        const int width = advance + shift;
        out.widths[code] = static_cast<uint8_t>(std::clamp(width, 0, kCell));
        const int cellX = (code % 16) * kCell;
        const int cellY = (code / 16) * kCell;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
            continue;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int y = baseline - slot->bitmap_top + static_cast<int>(row);
            if (y < 1 || y > kCell - 2)
                continue;
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int x = originX + slot->bitmap_left + static_cast<int>(column);
                if (x < 1 || x > kCell - 2)
                    continue;
                const uint8_t value =
                    bitmap.buffer[static_cast<ptrdiff_t>(row) * bitmap.pitch + column];
                coverage[size_t(cellY + y) * kSize + size_t(cellX + x)] = value / 255.0f;
            }
        }
    }

    // A soft dark halo: each pixel takes the strongest neighbouring ink within
    // the radius, fading with distance. The outermost ring of every cell stays
    // clear, so a filtered sample at a glyph quad's edge never pulls in any of
    // the neighbouring cell.
    std::vector<float> halo(coverage.size(), 0.0f);
    const int reach = static_cast<int>(std::ceil(kOutlineRadius));
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const int cellLeft = x / kCell * kCell, cellTop = y / kCell * kCell;
            if (x == cellLeft || x == cellLeft + kCell - 1 || y == cellTop ||
                y == cellTop + kCell - 1)
                continue;
            float strongest = 0;
            for (int dy = -reach; dy <= reach; ++dy) {
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < cellLeft || nx >= cellLeft + kCell || ny < cellTop ||
                        ny >= cellTop + kCell)
                        continue;
                    const float distance = std::sqrt(float(dx * dx + dy * dy));
                    const float falloff = std::clamp(kOutlineRadius + 0.5f - distance, 0.0f, 1.0f);
                    strongest =
                        std::max(strongest, coverage[size_t(ny) * kSize + size_t(nx)] * falloff);
                }
            }
            halo[size_t(y) * kSize + size_t(x)] = strongest * kOutlineStrength;
        }
    }

    std::vector<uint8_t>& tga = out.tga;
    tga.clear();
    tga.reserve(18 + size_t{kSize} * kSize * 4);
    tga.push_back(0);  // no image id
    tga.push_back(0);  // no colour map
    tga.push_back(2);  // uncompressed true colour
    for (int i = 0; i < 5; ++i) tga.push_back(0);
    PutLe16(tga, 0);
    PutLe16(tga, 0);
    PutLe16(tga, kSize);
    PutLe16(tga, kSize);
    tga.push_back(32);
    tga.push_back(0x28);  // 8 alpha bits, rows from the top
    for (size_t i = 0; i < coverage.size(); ++i) {
        // White ink over a black halo, in straight alpha.
        const float ink = coverage[i];
        const float alpha = ink + halo[i] * (1.0f - ink);
        const float grey = alpha > 0 ? ink / alpha : 0.0f;
        const auto level = static_cast<uint8_t>(std::lround(std::clamp(grey, 0.0f, 1.0f) * 255));
        tga.push_back(level);
        tga.push_back(level);
        tga.push_back(level);
        tga.push_back(static_cast<uint8_t>(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255)));
    }
    return true;
}

}  // namespace assetgen

#include "tools/assetgen/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <vector>

namespace assetgen {

namespace {

// Releases the library and the face on every return path.
struct FreeTypeSession {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeTypeSession() {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
};

struct PlacedGlyph {
    std::vector<uint8_t> pixels;
    int width = 0;
    int rows = 0;
    int left = 0;  // ink origin relative to the pen start, baseline at y 0, y down
    int top = 0;
};

}  // namespace

bool RenderText(const std::string& fontPath, const std::string& text, int pixelSize, int padding,
                TextMask& out, std::string& error) {
    FreeTypeSession ft;
    if (FT_Init_FreeType(&ft.library) != 0) {
        error = "cannot start FreeType";
        return false;
    }
    if (FT_New_Face(ft.library, fontPath.c_str(), 0, &ft.face) != 0) {
        error = "cannot open font " + fontPath;
        return false;
    }
    if (FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        error = "font " + fontPath + " has no size " + std::to_string(pixelSize);
        return false;
    }

    std::vector<PlacedGlyph> glyphs;
    long pen = 0;  // 26.6 fixed point
    FT_UInt previous = 0;
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (unsigned char c : text) {
        const FT_UInt index = FT_Get_Char_Index(ft.face, c);
        if (previous != 0 && index != 0 && FT_HAS_KERNING(ft.face)) {
            FT_Vector kern{};
            if (FT_Get_Kerning(ft.face, previous, index, FT_KERNING_DEFAULT, &kern) == 0) {
                pen += kern.x;
            }
        }
        if (FT_Load_Glyph(ft.face, index, FT_LOAD_RENDER) != 0) {
            error = std::string("cannot render the glyph '") + static_cast<char>(c) + "'";
            return false;
        }
        const FT_GlyphSlot slot = ft.face->glyph;
        PlacedGlyph g;
        g.width = static_cast<int>(slot->bitmap.width);
        g.rows = static_cast<int>(slot->bitmap.rows);
        g.left = static_cast<int>((pen + 32) >> 6) + slot->bitmap_left;
        g.top = -slot->bitmap_top;
        g.pixels.resize(static_cast<size_t>(g.width) * g.rows);
        for (int y = 0; y < g.rows; ++y) {
            const unsigned char* row = slot->bitmap.buffer + y * slot->bitmap.pitch;
            std::copy(row, row + g.width, g.pixels.begin() + static_cast<long>(y) * g.width);
        }
        if (g.width > 0 && g.rows > 0) {
            minX = std::min(minX, g.left);
            minY = std::min(minY, g.top);
            maxX = std::max(maxX, g.left + g.width);
            maxY = std::max(maxY, g.top + g.rows);
        }
        glyphs.push_back(std::move(g));
        pen += slot->advance.x;
        previous = index;
    }
    if (minX > maxX) {
        error = "the text has no visible glyph";
        return false;
    }

    out.coverage = Mask(maxX - minX + 2 * padding, maxY - minY + 2 * padding);
    out.baseline = padding - minY;
    for (const PlacedGlyph& g : glyphs) {
        for (int y = 0; y < g.rows; ++y) {
            for (int x = 0; x < g.width; ++x) {
                float& v = out.coverage.At(g.left - minX + padding + x, g.top - minY + padding + y);
                v = std::min(1.0f, v + g.pixels[static_cast<size_t>(y) * g.width + x] / 255.0f);
            }
        }
    }
    return true;
}

}  // namespace assetgen

// Lines of text rasterised with FreeType into coverage masks.
#pragma once

#include <string>

#include "tools/assetgen/canvas.h"

namespace assetgen {

// The bold sans face of the DejaVu family that the build machine carries.
inline constexpr const char* kDefaultFontPath =
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct TextMask {
    Mask coverage;     // ink bounds plus `padding` on every side
    int baseline = 0;  // row of the baseline inside `coverage`
};

// Renders one line (ASCII) at `pixelSize` (the font's em in pixels), kerned.
// False with `error` set when the font cannot be opened or a glyph fails.
bool RenderText(const std::string& fontPath, const std::string& text, int pixelSize, int padding,
                TextMask& out, std::string& error);

}  // namespace assetgen

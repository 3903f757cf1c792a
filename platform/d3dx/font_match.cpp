#include "platform/d3dx/font_match.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdlib>

namespace d3dx {

static_assert(FC_WEIGHT_REGULAR == 80 && FC_SLANT_ROMAN == 0,
              "MatchedFace's defaults are written in fontconfig's scale");

namespace {

constexpr uint16_t kCodePage1252High[32] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0000, 0x017D, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178};

}  // namespace

FT_Library FreeTypeLibrary() {
    static FT_Library library = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
    }
    return library;
}

FaceHolder::~FaceHolder() {
    if (face != nullptr)
        FT_Done_Face(face);
}

uint32_t CodePointOf(uint8_t byte) {
    if (byte >= 0x80 && byte <= 0x9F)
        return kCodePage1252High[byte - 0x80];
    return byte;
}

bool FontMatchReady() {
    // fontconfig's configuration is handed back at exit so that leak checkers see
    // a clean process; nothing of ours holds fontconfig objects past a match.
    static const bool ready = [] {
        if (FcInit() != FcTrue)
            return false;
        std::atexit(FcFini);
        return true;
    }();
    return ready;
}

std::string FaceNameOf(const LogFont& logFont) {
    size_t length = 0;
    while (length < kFaceNameSize - 1 && logFont.faceName[length] != '\0') ++length;
    return std::string(logFont.faceName, length);
}

bool MatchLogFont(const LogFont& logFont, MatchedFace* out) {
    if (out == nullptr || !FontMatchReady())
        return false;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr)
        return false;
    const std::string face = FaceNameOf(logFont);
    const bool fixed = (logFont.pitchAndFamily & 3) == FIXED_PITCH;
    if (!face.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    // The generic family after the asked one is what a face this machine lacks
    // falls back to: a monospace face for fixed pitch, as the layout expects.
    FcPatternAddString(pattern, FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(fixed ? "monospace" : "sans-serif"));
    if (fixed)
        FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    FcPatternAddInteger(pattern, FC_WEIGHT,
                        logFont.weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, logFont.italic != 0 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr)
        return false;
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr;
    if (ok) {
        try {
            out->file = reinterpret_cast<const char*>(file);
            if (FcPatternGetInteger(match, FC_INDEX, 0, &out->index) != FcResultMatch)
                out->index = 0;
            out->family.clear();
            if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
                family != nullptr)
                out->family = reinterpret_cast<const char*>(family);
            if (FcPatternGetInteger(match, FC_WEIGHT, 0, &out->weight) != FcResultMatch)
                out->weight = FC_WEIGHT_REGULAR;
            if (FcPatternGetInteger(match, FC_SLANT, 0, &out->slant) != FcResultMatch)
                out->slant = FC_SLANT_ROMAN;
        } catch (...) {
            ok = false;
        }
    }
    FcPatternDestroy(match);
    return ok;
}

}  // namespace d3dx

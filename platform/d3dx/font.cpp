#include "platform/d3dx/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "platform/d3dx/font_match.h"

namespace d3dx {

namespace {

// Sizes beyond these would only make a huge atlas; nobody reads text that big.
constexpr int32_t kMaxPixelHeight = 128;
constexpr int32_t kDefaultCellHeight = 16;
constexpr uint32_t kMaxAtlasSide = 2048;
constexpr int kGlyphPadding = 1;
constexpr int kWhiteBlock = 4;  // opaque texels at the atlas origin, for underlines

}  // namespace

struct Glyph {
    int atlasX = 0, atlasY = 0;
    int width = 0, height = 0;  // 0 when the glyph leaves no ink
    int left = 0, top = 0;      // bitmap offset from the pen on the baseline
    int advance = 0;
};

struct FontFace {
    MatchedFace resolved;
    bool synthBold = false;
    bool synthItalic = false;
    int ascent = 0;
    int lineHeight = 0;
    int underlineOffset = 0;  // below the baseline
    int underlineThickness = 1;
    Glyph glyphs[256];
    uint32_t atlasWidth = 0;
    uint32_t atlasHeight = 0;
    std::vector<uint8_t> coverage;  // atlasWidth * atlasHeight alpha values
};

namespace {

// Copies the slot's bitmap into an alpha image of its own size.
bool GlyphCoverage(const FT_Bitmap& bitmap, std::vector<uint8_t>* out) {
    const unsigned width = bitmap.width;
    const unsigned rows = bitmap.rows;
    out->assign(size_t{width} * rows, 0);
    if (width == 0 || rows == 0)
        return true;
    const int pitch = bitmap.pitch;
    for (unsigned y = 0; y < rows; ++y) {
        const uint8_t* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * pitch;
        if (pitch < 0)
            row = bitmap.buffer + static_cast<ptrdiff_t>(rows - 1 - y) * (-pitch);
        for (unsigned x = 0; x < width; ++x) {
            uint8_t value = 0;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                const unsigned grays = bitmap.num_grays > 1 ? bitmap.num_grays - 1u : 255u;
                value = static_cast<uint8_t>(row[x] * 255u / grays);
            } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                value = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
            } else {
                return false;
            }
            (*out)[size_t{y} * width + x] = value;
        }
    }
    return true;
}

uint32_t NextPowerOfTwo(uint32_t value) {
    uint32_t power = 1;
    while (power < value && power < (1u << 30)) power <<= 1;
    return power;
}

// Rasterises the 256 byte codes of the matched face into the face's atlas.
gfx::HResult BuildFace(const LogFont& logFont, FontFace* face) {
    FT_Library library = FreeTypeLibrary();
    if (library == nullptr)
        return gfx::D3DXERR_INVALIDDATA;
    FaceHolder closer;
    if (FT_New_Face(library, face->resolved.file.c_str(), face->resolved.index, &closer.face) != 0)
        return gfx::D3DXERR_INVALIDDATA;
    FT_Face ft = closer.face;
    FT_Select_Charmap(ft, FT_ENCODING_UNICODE);

    int32_t height = logFont.height;
    if (height == 0)
        height = kDefaultCellHeight;
    height = std::clamp(height, -kMaxPixelHeight, kMaxPixelHeight);

    double unitsPerEm = ft->units_per_EM > 0 ? ft->units_per_EM : 2048.0;
    double ascender = ft->ascender;
    double descender = -static_cast<double>(ft->descender);
    // The cell height a positive size asks for is measured the way the
    // platform's own layout measures it: the OS/2 table's Windows metrics.
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
        os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        ascender = os2->usWinAscent;
        descender = os2->usWinDescent;
    }
    if (ascender + descender <= 0) {
        ascender = unitsPerEm * 0.8;
        descender = unitsPerEm * 0.2;
    }
    double emPixels = height > 0 ? height * unitsPerEm / (ascender + descender) : -height;
    const double scale = emPixels / unitsPerEm;
    if (FT_IS_SCALABLE(ft)) {
        if (FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(std::lround(emPixels * 64)), 72, 72) !=
            0)
            return gfx::D3DXERR_INVALIDDATA;
    } else if (ft->num_fixed_sizes <= 0 || FT_Select_Size(ft, 0) != 0) {
        return gfx::D3DXERR_INVALIDDATA;
    }
    face->lineHeight =
        height > 0 ? height
                   : std::max(1, static_cast<int>(std::lround((ascender + descender) * scale)));
    face->ascent = std::clamp(static_cast<int>(std::lround(ascender * scale)), 0, face->lineHeight);
    face->underlineThickness =
        std::max(1, static_cast<int>(std::lround(ft->underline_thickness * scale)));
    face->underlineOffset =
        std::max(1, static_cast<int>(std::lround(-ft->underline_position * scale)));
    face->underlineOffset =
        std::min(face->underlineOffset, std::max(0, face->lineHeight - face->ascent - 1));

    const bool wantBold = logFont.weight >= 600;
    face->synthBold = wantBold && face->resolved.weight < FC_WEIGHT_DEMIBOLD;
    face->synthItalic = logFont.italic != 0 && face->resolved.slant == FC_SLANT_ROMAN;

    std::vector<std::vector<uint8_t>> bitmaps(256);
    uint64_t area = 0;
    for (int code = 0; code < 256; ++code) {
        Glyph& glyph = face->glyphs[code];
        if (code < 0x20 || code == 0x7F)
            continue;  // control bytes leave no mark and take no room
        const uint32_t point = CodePointOf(static_cast<uint8_t>(code));
        const FT_UInt index = point != 0 ? FT_Get_Char_Index(ft, point) : 0;
        if (FT_Load_Glyph(ft, index, FT_LOAD_DEFAULT) != 0)
            continue;
        FT_GlyphSlot slot = ft->glyph;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            if (face->synthItalic)
                FT_GlyphSlot_Oblique(slot);
            if (face->synthBold)
                FT_GlyphSlot_Embolden(slot);
        }
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
            continue;
        glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        if (!GlyphCoverage(slot->bitmap, &bitmaps[code]))
            continue;
        glyph.width = static_cast<int>(slot->bitmap.width);
        glyph.height = static_cast<int>(slot->bitmap.rows);
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        area += uint64_t(glyph.width + kGlyphPadding) * uint64_t(glyph.height + kGlyphPadding);
    }

    // Shelf packing into a power-of-two width picked for a roughly square atlas.
    uint32_t width = 256;
    while (width < kMaxAtlasSide && uint64_t{width} * width < area * 3 / 2) width <<= 1;
    int x = kWhiteBlock + kGlyphPadding;
    int y = 0;
    int shelf = kWhiteBlock + kGlyphPadding;
    for (Glyph& glyph : face->glyphs) {
        if (glyph.width == 0 || glyph.height == 0)
            continue;
        if (glyph.width + kGlyphPadding > static_cast<int>(width))
            return gfx::D3DXERR_INVALIDDATA;
        if (x + glyph.width + kGlyphPadding > static_cast<int>(width)) {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        glyph.atlasX = x;
        glyph.atlasY = y;
        x += glyph.width + kGlyphPadding;
        shelf = std::max(shelf, glyph.height + kGlyphPadding);
    }
    const uint32_t used = static_cast<uint32_t>(y + shelf);
    const uint32_t atlasHeight = NextPowerOfTwo(std::max<uint32_t>(used, 16));
    if (atlasHeight > kMaxAtlasSide)
        return gfx::D3DXERR_INVALIDDATA;
    face->atlasWidth = width;
    face->atlasHeight = atlasHeight;
    face->coverage.assign(size_t{width} * atlasHeight, 0);
    for (int row = 0; row < kWhiteBlock; ++row)
        std::memset(&face->coverage[size_t(row) * width], 255, kWhiteBlock);
    for (int code = 0; code < 256; ++code) {
        const Glyph& glyph = face->glyphs[code];
        for (int row = 0; row < glyph.height; ++row) {
            std::memcpy(&face->coverage[size_t(glyph.atlasY + row) * width + size_t(glyph.atlasX)],
                        &bitmaps[code][size_t(row) * size_t(glyph.width)], size_t(glyph.width));
        }
    }
    return gfx::D3D_OK;
}

// Files registered by AddFontResource, with how often each was added.
std::map<std::string, int>& Registered() {
    static std::map<std::string, int> files;
    return files;
}

}  // namespace

Font::Font(gfx::Device* device, const LogFont& logFont) : device_(device), logFont_(logFont) {
    device_->AddRef();
}

Font::~Font() {
    if (begun_)
        End();
    if (texture_ != nullptr)
        texture_->Release();
    delete[] vertices_;
    device_->Release();
}

const std::string& Font::FaceFile() const {
    return face_->resolved.file;
}
const std::string& Font::FamilyName() const {
    return face_->resolved.family;
}
bool Font::SynthesizedBold() const {
    return face_->synthBold;
}
bool Font::SynthesizedItalic() const {
    return face_->synthItalic;
}
int Font::LineHeight() const {
    return face_->lineHeight;
}
int Font::Ascent() const {
    return face_->ascent;
}
int Font::Advance(uint8_t code) const {
    return face_->glyphs[code].advance;
}

gfx::HResult Font::Upload() {
    if (texture_ != nullptr)
        return gfx::D3D_OK;
    gfx::Texture* texture = nullptr;
    gfx::HResult result =
        device_->CreateTexture(face_->atlasWidth, face_->atlasHeight, 1, 0, gfx::D3DFMT_A8R8G8B8,
                               gfx::D3DPOOL_MANAGED, &texture);
    if (gfx::Failed(result))
        return result;
    if (texture == nullptr)
        return gfx::E_FAIL;
    gfx::LockedRect locked;
    result = texture->LockRect(0, &locked, nullptr, 0);
    if (gfx::Failed(result) || locked.bits == nullptr) {
        texture->Release();
        return gfx::Failed(result) ? result : gfx::E_FAIL;
    }
    for (uint32_t y = 0; y < face_->atlasHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) +
                                                static_cast<ptrdiff_t>(y) * locked.pitch);
        const uint8_t* alpha = &face_->coverage[size_t{y} * face_->atlasWidth];
        for (uint32_t x = 0; x < face_->atlasWidth; ++x)
            row[x] = (uint32_t{alpha[x]} << 24) | 0x00FFFFFFu;
    }
    texture->UnlockRect(0);
    texture_ = texture;
    return gfx::D3D_OK;
}

namespace {

constexpr uint32_t kRenderStates[] = {
    gfx::D3DRS_ZENABLE,  gfx::D3DRS_ZWRITEENABLE, gfx::D3DRS_ALPHABLENDENABLE,
    gfx::D3DRS_SRCBLEND, gfx::D3DRS_DESTBLEND,    gfx::D3DRS_ALPHATESTENABLE,
    gfx::D3DRS_CULLMODE, gfx::D3DRS_FILLMODE,     gfx::D3DRS_FOGENABLE,
    gfx::D3DRS_LIGHTING, gfx::D3DRS_VERTEXBLEND,
};
constexpr uint32_t kRenderValues[] = {
    gfx::D3DZB_FALSE,
    0,
    1,
    gfx::D3DBLEND_SRCALPHA,
    gfx::D3DBLEND_INVSRCALPHA,
    0,
    gfx::D3DCULL_NONE,
    gfx::D3DFILL_SOLID,
    0,
    0,
    gfx::D3DVBF_DISABLE,
};
constexpr uint32_t kStageStates[] = {
    gfx::D3DTSS_COLOROP,   gfx::D3DTSS_COLORARG1, gfx::D3DTSS_COLORARG2,
    gfx::D3DTSS_ALPHAOP,   gfx::D3DTSS_ALPHAARG1, gfx::D3DTSS_ALPHAARG2,
    gfx::D3DTSS_MINFILTER, gfx::D3DTSS_MAGFILTER, gfx::D3DTSS_MIPFILTER,
    gfx::D3DTSS_ADDRESSU,  gfx::D3DTSS_ADDRESSV,  gfx::D3DTSS_TEXTURETRANSFORMFLAGS,
};
constexpr uint32_t kStageValues[] = {
    gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE,     gfx::D3DTA_DIFFUSE,     gfx::D3DTOP_MODULATE,
    gfx::D3DTA_TEXTURE,   gfx::D3DTA_DIFFUSE,     gfx::D3DTEXF_POINT,     gfx::D3DTEXF_POINT,
    gfx::D3DTEXF_NONE,    gfx::D3DTADDRESS_CLAMP, gfx::D3DTADDRESS_CLAMP, 0,
};
static_assert(std::size(kRenderStates) == std::size(kRenderValues));
static_assert(std::size(kStageStates) == std::size(kStageValues));

}  // namespace

void Font::SaveAndSetStates() {
    static_assert(std::size(kRenderStates) == kSavedRenderStates);
    static_assert(std::size(kStageStates) == kSavedStageStates);
    for (int i = 0; i < kSavedRenderStates; ++i) {
        savedRender_[i] = gfx::DefaultRenderState(kRenderStates[i]);
        device_->GetRenderState(kRenderStates[i], &savedRender_[i]);
        device_->SetRenderState(kRenderStates[i], kRenderValues[i]);
    }
    for (int i = 0; i < kSavedStageStates; ++i) {
        savedStage_[i] = gfx::DefaultTextureStageState(0, kStageStates[i]);
        device_->GetTextureStageState(0, kStageStates[i], &savedStage_[i]);
        device_->SetTextureStageState(0, kStageStates[i], kStageValues[i]);
    }
    savedStage1ColorOp_ = gfx::DefaultTextureStageState(1, gfx::D3DTSS_COLOROP);
    device_->GetTextureStageState(1, gfx::D3DTSS_COLOROP, &savedStage1ColorOp_);
    device_->SetTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    savedFvf_ = 0;
    device_->GetVertexShader(&savedFvf_);
    savedTexture_ = nullptr;
    if (gfx::Failed(device_->GetTexture(0, &savedTexture_)))
        savedTexture_ = nullptr;
    device_->SetVertexShader(kFontVertexFormat);
    device_->SetTexture(0, texture_);
}

void Font::RestoreStates() {
    for (int i = 0; i < kSavedRenderStates; ++i)
        device_->SetRenderState(kRenderStates[i], savedRender_[i]);
    for (int i = 0; i < kSavedStageStates; ++i)
        device_->SetTextureStageState(0, kStageStates[i], savedStage_[i]);
    device_->SetTextureStageState(1, gfx::D3DTSS_COLOROP, savedStage1ColorOp_);
    device_->SetVertexShader(savedFvf_);
    device_->SetTexture(0, savedTexture_);
    if (savedTexture_ != nullptr)
        savedTexture_->Release();
    savedTexture_ = nullptr;
}

gfx::HResult Font::Begin() {
    if (begun_)
        return gfx::D3DERR_INVALIDCALL;
    if (const gfx::HResult result = Upload(); gfx::Failed(result))
        return result;
    SaveAndSetStates();
    begun_ = true;
    quadCount_ = 0;
    return gfx::D3D_OK;
}

gfx::HResult Font::End() {
    if (!begun_)
        return gfx::D3DERR_INVALIDCALL;
    const bool flushed = FlushQuads();
    RestoreStates();
    begun_ = false;
    return flushed ? gfx::D3D_OK : gfx::E_FAIL;
}

gfx::HResult Font::OnLostDevice() {
    if (begun_) {
        quadCount_ = 0;
        End();
    }
    return gfx::D3D_OK;
}

gfx::HResult Font::OnResetDevice() {
    return Upload();
}

bool Font::FlushQuads() {
    if (quadCount_ == 0)
        return true;
    const gfx::HResult result =
        device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLELIST, static_cast<uint32_t>(quadCount_) * 2,
                                 vertices_, sizeof(FontVertex));
    quadCount_ = 0;
    if (gfx::Failed(result)) {
        drawFailed_ = true;
        return false;
    }
    return true;
}

namespace {

struct Box {
    float x0, y0, x1, y1;  // pixels
    float u0, v0, u1, v1;
};

// Cuts a box to the clip rectangle, moving its texture coordinates with its edges.
bool ClipBox(Box* box, const gfx::Rect& clip) {
    const float left = static_cast<float>(clip.left);
    const float top = static_cast<float>(clip.top);
    const float right = static_cast<float>(clip.right);
    const float bottom = static_cast<float>(clip.bottom);
    if (box->x1 <= left || box->x0 >= right || box->y1 <= top || box->y0 >= bottom)
        return false;
    const float du = (box->u1 - box->u0) / (box->x1 - box->x0);
    const float dv = (box->v1 - box->v0) / (box->y1 - box->y0);
    if (box->x0 < left) {
        box->u0 += (left - box->x0) * du;
        box->x0 = left;
    }
    if (box->x1 > right) {
        box->u1 -= (box->x1 - right) * du;
        box->x1 = right;
    }
    if (box->y0 < top) {
        box->v0 += (top - box->y0) * dv;
        box->y0 = top;
    }
    if (box->y1 > bottom) {
        box->v1 -= (box->y1 - bottom) * dv;
        box->y1 = bottom;
    }
    return true;
}

}  // namespace

int Font::Layout(const char* text, size_t length, const gfx::Rect& rect, uint32_t format,
                 gfx::Color color, bool draw, gfx::Rect* extent) {
    const bool singleLine = (format & DT_SINGLELINE) != 0;
    const bool clip = (format & DT_NOCLIP) == 0 && rect.right > rect.left && rect.bottom > rect.top;
    const float texelU = 1.0f / static_cast<float>(face_->atlasWidth);
    const float texelV = 1.0f / static_cast<float>(face_->atlasHeight);
    const int tab = std::max(1, 8 * face_->glyphs[static_cast<unsigned char>(' ')].advance);
    const bool underline = logFont_.underline != 0;
    const bool strikeOut = logFont_.strikeOut != 0;

    // Positions are whole pixels; vertices sit half a pixel up and left so
    // that texel centres land on pixel centres and the glyphs stay sharp.
    auto emit = [&](Box box) {
        if (clip && !ClipBox(&box, rect))
            return;
        if (quadCount_ == kMaxQuads && !FlushQuads())
            return;
        FontVertex* v = &vertices_[quadCount_ * 6];
        const float x0 = box.x0 - 0.5f, x1 = box.x1 - 0.5f;
        const float y0 = box.y0 - 0.5f, y1 = box.y1 - 0.5f;
        v[0] = {x0, y0, 0, 1, color, box.u0, box.v0};
        v[1] = {x1, y0, 0, 1, color, box.u1, box.v0};
        v[2] = {x0, y1, 0, 1, color, box.u0, box.v1};
        v[3] = v[2];
        v[4] = v[1];
        v[5] = {x1, y1, 0, 1, color, box.u1, box.v1};
        ++quadCount_;
    };
    auto rule = [&](int x0, int x1, int y, int thickness) {
        if (x1 <= x0)
            return;
        const float u = 2 * texelU, v = 2 * texelV;  // inside the white block
        emit({float(x0), float(y), float(x1), float(y + thickness), u, v, u, v});
    };

    int64_t lineTop = rect.top;
    int64_t pen = rect.left;
    int64_t widest = rect.left;
    int lines = 1;
    auto endLine = [&] {
        if (!draw)
            return;
        const int baseline = static_cast<int>(lineTop + face_->ascent);
        if (underline)
            rule(rect.left, static_cast<int>(pen), baseline + face_->underlineOffset,
                 face_->underlineThickness);
        if (strikeOut)
            rule(rect.left, static_cast<int>(pen), baseline - face_->ascent / 3,
                 face_->underlineThickness);
    };
    for (size_t i = 0; i < length; ++i) {
        const uint8_t code = static_cast<uint8_t>(text[i]);
        if (code == '\n' && !singleLine) {
            endLine();
            ++lines;
            lineTop += face_->lineHeight;
            pen = rect.left;
            continue;
        }
        if (code == '\r')
            continue;
        if (code == '\t') {
            pen = rect.left + ((pen - rect.left) / tab + 1) * tab;
            widest = std::max(widest, pen);
            continue;
        }
        const Glyph& glyph = face_->glyphs[code];
        if (draw && glyph.width > 0 && glyph.height > 0) {
            const int64_t x = pen + glyph.left;
            const int64_t y = lineTop + face_->ascent - glyph.top;
            // Text far outside the screen's coordinate range is not drawable.
            if (std::llabs(x) < (int64_t{1} << 24) && std::llabs(y) < (int64_t{1} << 24)) {
                emit({float(x), float(y), float(x + glyph.width), float(y + glyph.height),
                      float(glyph.atlasX) * texelU, float(glyph.atlasY) * texelV,
                      float(glyph.atlasX + glyph.width) * texelU,
                      float(glyph.atlasY + glyph.height) * texelV});
            }
        }
        pen += glyph.advance;
        widest = std::max(widest, pen);
    }
    endLine();
    if (extent != nullptr) {
        extent->left = rect.left;
        extent->top = rect.top;
        extent->right = static_cast<int32_t>(std::clamp<int64_t>(widest, INT32_MIN, INT32_MAX));
        extent->bottom = static_cast<int32_t>(
            std::clamp<int64_t>(lineTop + face_->lineHeight, INT32_MIN, INT32_MAX));
    }
    return lines * face_->lineHeight;
}

int Font::DrawTextA(const char* text, int count, gfx::Rect* rect, uint32_t format,
                    gfx::Color color) {
    if (text == nullptr)
        return 0;
    const size_t length = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
    if (length == 0)
        return 0;
    const gfx::Rect area = rect != nullptr ? *rect : gfx::Rect{};
    if ((format & DT_CALCRECT) != 0) {
        gfx::Rect extent;
        const int height = Layout(text, length, area, format, color, false, &extent);
        if (rect != nullptr)
            *rect = extent;
        return height;
    }
    const bool ownBegin = !begun_;
    if (ownBegin && gfx::Failed(Begin()))
        return 0;
    drawFailed_ = false;
    int height = Layout(text, length, area, format, color, true, nullptr);
    if (!FlushQuads())
        height = 0;
    if (drawFailed_)
        height = 0;
    if (ownBegin && gfx::Failed(End()))
        height = 0;
    return height;
}

gfx::HResult CreateFontIndirect(gfx::Device* device, const LogFont* logFont, Font** font) {
    if (font != nullptr)
        *font = nullptr;
    if (device == nullptr || logFont == nullptr || font == nullptr)
        return gfx::D3DERR_INVALIDCALL;
    try {
        auto face = std::make_unique<FontFace>();
        Font* created = new (std::nothrow) Font(device, *logFont);
        if (created == nullptr)
            return gfx::E_OUTOFMEMORY;
        created->face_ = std::move(face);
        created->vertices_ = new (std::nothrow) FontVertex[Font::kMaxQuads * 6];
        if (created->vertices_ == nullptr) {
            created->Release();
            return gfx::E_OUTOFMEMORY;
        }
        gfx::HResult result = gfx::D3D_OK;
        if (!MatchLogFont(*logFont, &created->face_->resolved))
            result = gfx::D3DXERR_INVALIDDATA;
        if (gfx::Succeeded(result))
            result = BuildFace(*logFont, created->face_.get());
        if (gfx::Succeeded(result)) {
            ++created->atlasBuilds_;
            result = created->Upload();
        }
        if (gfx::Failed(result)) {
            created->Release();
            return result;
        }
        *font = created;
        return gfx::D3D_OK;
    } catch (const std::bad_alloc&) {
        return gfx::E_OUTOFMEMORY;
    } catch (...) {
        return gfx::E_FAIL;
    }
}

int AddFontResource(const char* path) {
    if (path == nullptr || path[0] == '\0' || FreeTypeLibrary() == nullptr || !FontMatchReady())
        return 0;
    try {
        FT_Face face = nullptr;
        if (FT_New_Face(FreeTypeLibrary(), path, -1, &face) != 0)
            return 0;
        const int faces = static_cast<int>(face->num_faces);
        FT_Done_Face(face);
        if (faces <= 0)
            return 0;
        auto& files = Registered();
        auto found = files.find(path);
        if (found == files.end()) {
            if (FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path)) != FcTrue)
                return 0;
            files.emplace(path, 1);
        } else {
            ++found->second;
        }
        return faces;
    } catch (...) {
        return 0;
    }
}

bool RemoveFontResource(const char* path) {
    if (path == nullptr)
        return false;
    try {
        auto& files = Registered();
        auto found = files.find(path);
        if (found == files.end())
            return false;
        if (--found->second > 0)
            return true;
        files.erase(found);
        // fontconfig can only forget all of the process's own fonts at once;
        // the ones still registered are added back.
        FcConfigAppFontClear(nullptr);
        for (const auto& [file, count] : files)
            FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str()));
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace d3dx

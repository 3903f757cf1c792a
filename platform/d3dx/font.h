// Screen text from system fonts. A logical font (height, weight, italic,
// underline, pitch, face name) is matched against the installed fonts through
// fontconfig, so a face the machine does not have resolves to its closest
// relative (a metric twin when one is installed, else a face of the same
// pitch). FreeType rasterises the 8-bit character set of the matched face once,
// into a texture atlas the font keeps; drawing a string then costs one textured
// triangle list per call, in pre-transformed screen pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/device.h"

namespace d3dx {

constexpr uint32_t kFaceNameSize = 32;  // bytes of LogFont::faceName, terminator included

constexpr int32_t FW_NORMAL = 400;
constexpr int32_t FW_BOLD = 700;
constexpr uint8_t DEFAULT_CHARSET = 1;
constexpr uint8_t ANTIALIASED_QUALITY = 4;
constexpr uint8_t DEFAULT_PITCH = 0;
constexpr uint8_t FIXED_PITCH = 1;
constexpr uint8_t VARIABLE_PITCH = 2;

// The description a font is built from. height > 0 asks for that cell height
// (ascent plus descent) in pixels, height < 0 for that character (em) height,
// 0 for the default size.
struct LogFont {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = FW_NORMAL;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = DEFAULT_CHARSET;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = ANTIALIASED_QUALITY;
    uint8_t pitchAndFamily = DEFAULT_PITCH;
    char faceName[kFaceNameSize] = {};
};

// DrawText format flags the font honours.
constexpr uint32_t DT_TOP = 0x0;
constexpr uint32_t DT_LEFT = 0x0;
constexpr uint32_t DT_SINGLELINE = 0x20;
constexpr uint32_t DT_NOCLIP = 0x100;
constexpr uint32_t DT_CALCRECT = 0x400;

// Pre-transformed vertex of the text quads: screen pixels, 1/w, colour, texel.
struct FontVertex {
    float x, y, z, rhw;
    gfx::Color color;
    float u, v;
};
constexpr uint32_t kFontVertexFormat = gfx::D3DFVF_XYZRHW | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1;

struct FontFace;

class Font final : public gfx::Unknown {
  public:
    // Sets the states text is drawn with (alpha blending, no depth test, the
    // atlas on stage 0, ...) after noting the device's own, which End puts back.
    // D3DERR_INVALIDCALL when already begun.
    gfx::HResult Begin();
    // Draws `count` bytes of `text` (all of it up to the terminator when count
    // is negative) from the rectangle's top-left corner. Line feeds start a new
    // line unless DT_SINGLELINE is given. An empty rectangle (right <= left or
    // bottom <= top) or DT_NOCLIP draws unclipped; otherwise glyphs are cut at
    // its edges. DT_CALCRECT only measures: the rectangle's right and bottom are
    // set to the text's extent. Gives the height of the text in pixels, 0 when
    // nothing could be drawn. Outside Begin/End it begins and ends by itself.
    int DrawTextA(const char* text, int count, gfx::Rect* rect, uint32_t format, gfx::Color color);
    gfx::HResult End();

    // The device is about to be reset: an open Begin is ended so that no state
    // is left half set. The atlas lives in the managed pool and needs nothing.
    gfx::HResult OnLostDevice();
    // After a reset: the atlas is uploaded again if the device has none of it.
    gfx::HResult OnResetDevice();

    const LogFont& GetLogFont() const { return logFont_; }
    gfx::Device* GetDevice() const { return device_; }
    // What the logical font resolved to.
    const std::string& FaceFile() const;
    const std::string& FamilyName() const;
    bool SynthesizedBold() const;
    bool SynthesizedItalic() const;
    // Line height (ascent plus descent) and the advance of one byte's glyph, in pixels.
    int LineHeight() const;
    int Ascent() const;
    int Advance(uint8_t code) const;
    // How many times the glyphs were rasterised: once per font.
    int AtlasBuilds() const { return atlasBuilds_; }
    gfx::Texture* AtlasTexture() const { return texture_; }

  private:
    friend gfx::HResult CreateFontIndirect(gfx::Device*, const LogFont*, Font**);
    Font(gfx::Device* device, const LogFont& logFont);
    ~Font() override;

    gfx::HResult Upload();
    void SaveAndSetStates();
    void RestoreStates();
    int Layout(const char* text, size_t length, const gfx::Rect& rect, uint32_t format,
               gfx::Color color, bool draw, gfx::Rect* extent);
    bool FlushQuads();

    gfx::Device* device_ = nullptr;
    LogFont logFont_;
    std::unique_ptr<FontFace> face_;
    gfx::Texture* texture_ = nullptr;
    bool begun_ = false;
    int atlasBuilds_ = 0;
    bool drawFailed_ = false;

    static constexpr int kMaxQuads = 128;
    FontVertex* vertices_ = nullptr;  // kMaxQuads * 6, allocated with the font
    int quadCount_ = 0;

    static constexpr int kSavedRenderStates = 11;
    static constexpr int kSavedStageStates = 12;
    uint32_t savedRender_[kSavedRenderStates] = {};
    uint32_t savedStage_[kSavedStageStates] = {};
    uint32_t savedStage1ColorOp_ = 0;
    uint32_t savedFvf_ = 0;
    gfx::Texture* savedTexture_ = nullptr;
};

// Builds a font for the device. D3DERR_INVALIDCALL for a null device, font
// description or output; D3DXERR_INVALIDDATA when no usable face is installed;
// E_OUTOFMEMORY when memory runs out; a failure of the device as it gave it.
gfx::HResult CreateFontIndirect(gfx::Device* device, const LogFont* logFont, Font** font);

// Makes the fonts of a file available to CreateFontIndirect for the rest of the
// process (or until removed). Gives how many faces the file holds; 0 when it
// holds no font we can read. Registrations are counted: a file added twice
// stays until it has been removed twice.
int AddFontResource(const char* path);
// Takes back one registration of AddFontResource; false when the file has none.
bool RemoveFontResource(const char* path);

}  // namespace d3dx

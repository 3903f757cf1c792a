// BitmapFont: proportional screen text from a picture of 256 glyphs in a
// 16 x 16 grid (byte g in row g / 16, column g % 16) and a table of 256 signed
// advance widths ("*.dat", one byte per code, no header). Each visible glyph
// is one quad drawn from a 4-vertex array in memory; the texture is set once
// per line.
#pragma once

#include <cstdint>

#include "engine/draw2d/screen_vertex.h"
#include "platform/gfx/device.h"

class PackageFile;

void SetFontDevice(gfx::Device* device);
void SetFontScreen(int width, int height);

class BitmapFont {
  public:
    static constexpr int kGlyphCount = 256;
    static constexpr int kTextCapacity = 256;  // formatted text, terminator included

    BitmapFont() = default;
    ~BitmapFont();

    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;

    // Creates the glyph quad and sets every width to 16.
    void CreateVertices();
    bool SetTexture(gfx::Texture* texture);
    // source: 0 file (directory + fileName), 1 resource (not supported), 2 the
    // entry fileName of `package`. Up to 256 bytes are read; a shorter table
    // sets only the widths it holds.
    bool LoadSizes(const char* fileName, const char* directory, int source, PackageFile* package);
    void SetCentering(bool horizontal, bool vertical);
    // mode 1: new size, which becomes the reference; mode 2: back to the
    // reference size; otherwise: new size, the reference stays. The widths
    // scale with the cell width. False (nothing changed) while the font has no
    // cell size to scale from.
    bool SetSize(int32_t width, int32_t height, int32_t mode);
    // y counts down from the top of the screen; the line's top edge (or middle,
    // with vertical centring) goes there. False when nothing was laid out.
    bool Print(int32_t x, int32_t y, gfx::Color color, float rotation, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    // With no format at all: the advance width of the letter H.
    int32_t TextWidth(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int32_t GetHeight() const { return cellHeight_; }

    gfx::Texture* GetTexture() const { return texture_; }
    int32_t CellWidth() const { return cellWidth_; }
    int32_t CellHeight() const { return cellHeight_; }
    int32_t ReferenceWidth() const { return referenceWidth_; }
    int32_t ReferenceHeight() const { return referenceHeight_; }
    int8_t Width(uint8_t code) const { return widths_[code]; }
    float PreciseWidth(uint8_t code) const { return preciseWidths_[code]; }
    bool HasVertices() const { return vertices_ != nullptr; }
    bool CentredHorizontally() const { return centreHorizontally_; }
    bool CentredVertically() const { return centreVertically_; }

  private:
    void BuildQuad();
    int32_t SumWidths(const char* text) const;

    gfx::Texture* texture_ = nullptr;
    int32_t cellWidth_ = 0;
    int32_t cellHeight_ = 0;
    int32_t referenceWidth_ = 0;
    int32_t referenceHeight_ = 0;
    int8_t widths_[kGlyphCount] = {};
    float preciseWidths_[kGlyphCount] = {};
    ScreenVertex* vertices_ = nullptr;
    gfx::Matrix world_{};
    gfx::Matrix rotation_{};
    bool centreHorizontally_ = false;
    bool centreVertically_ = false;
};

// GdiText: formatted screen text in a system font, described as a logical
// font (height, weight, italic, underline, pitch, face name) and drawn through
// the platform's font object, one begin-draw-end cycle per string.
#pragma once

#include <cstdint>

#include "platform/gfx/device.h"

namespace d3dx {
class Font;
struct LogFont;
}  // namespace d3dx

void SetGdiTextDevice(gfx::Device* device);

class GdiText {
  public:
    static constexpr int kTextCapacity = 256;  // formatted text, terminator included
    static constexpr int kFaceNameLength = 31;

    GdiText() = default;
    ~GdiText();

    GdiText(const GdiText&) = delete;
    GdiText& operator=(const GdiText&) = delete;

    // Only the value 1 makes `bold` (weight 700, else 400) and `fixedPitch`
    // true; `italic` and `underline` take any non-zero value. The face name is
    // cut at 31 characters. A font made earlier is released first.
    bool Create(int32_t height, uint8_t bold, uint8_t underline, uint8_t italic, uint8_t fixedPitch,
                const char* faceName);
    bool Print(int32_t x, int32_t y, gfx::Color color, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void Release();
    // Passes the device notifications on to the font: reset first, then lost.
    void RefreshDevice();

    // Registers a font file for this process; true when it held a font.
    static bool AddFontResource(const char* fileName);
    static bool RemoveFontResource(const char* fileName);

    // The logical font Create describes, filled the same way for tests.
    static void DescribeFont(int32_t height, uint8_t bold, uint8_t underline, uint8_t italic,
                             uint8_t fixedPitch, const char* faceName, d3dx::LogFont* out);

    d3dx::Font* GetFont() const { return font_; }

  private:
    d3dx::Font* font_ = nullptr;
};

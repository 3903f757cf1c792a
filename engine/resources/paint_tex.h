// PaintTex: a fixed set of textures painted on the processor.
//
// Allocate the set, Create each texture empty, then for each picture Lock one,
// draw pixels, lines, rectangles, circles and discs into it in an (r, g, b, a)
// colour, and Unlock it. Drawing works on the texture locked last and only
// while it is locked; whatever falls outside the texture is dropped, and a
// texture in a format other than A8R8G8B8, R5G6B5, A1R5G5B5 or A4R4G4B4 is left
// untouched.
#pragma once

#include <cstdint>

#include "platform/gfx/device.h"

// Sets the device every PaintTex creates and locks textures with.
void SetPaintTexDevice(gfx::Device* device);

struct PaintTexEntry {
    gfx::Texture* texture = nullptr;  // owned
    uint32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class PaintTex {
  public:
    PaintTex() = default;
    ~PaintTex();
    PaintTex(const PaintTex&) = delete;
    PaintTex& operator=(const PaintTex&) = delete;

    // A fresh set of `count` empty entries (any textures held before are released).
    bool Allocate(int32_t count);
    bool Create(int32_t index, int32_t width, int32_t height, uint32_t format, uint32_t mipLevels);
    // Adopts `texture` (taking over the caller's reference) at `index`; a texture
    // it replaces there is released.
    bool SetTexture(int32_t index, gfx::Texture* texture);
    gfx::Texture* GetTexture(int32_t index) const;

    bool Lock(int32_t index);
    bool Unlock();

    void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t r, uint8_t g, uint8_t b,
              uint8_t a);
    // Fills x0 <= x < x1, y0 <= y < y1 (corners in any order).
    void FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t r, uint8_t g, uint8_t b,
                  uint8_t a);
    void Rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t r, uint8_t g, uint8_t b,
                   uint8_t a);
    void Circle(int32_t cx, int32_t cy, int32_t radius, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void Disc(int32_t cx, int32_t cy, int32_t radius, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // Combines with the stored pixel: 0 replace, 1 add, 2 subtract, 3 multiply
    // (unscaled), each component clamped to 0..255; other values store zeros.
    void BlendPixel(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                    int32_t blend);

    int32_t Count() const { return count_; }
    // The entry at `index`, or null when out of range.
    const PaintTexEntry* Entry(int32_t index) const;

    // A colour packed in one of the four painting formats; 0 for any other format.
    static uint32_t Pack(uint32_t format, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

  private:
    struct Target;
    bool Drawable(Target* target) const;

    PaintTexEntry* entries_ = nullptr;
    int32_t count_ = 0;
    int32_t current_ = -1;
    bool locked_ = false;
    int32_t pitch_ = 0;
    uint8_t* bits_ = nullptr;
};

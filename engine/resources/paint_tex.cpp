#include "engine/resources/paint_tex.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/debug_log.h"
#include "platform/d3dx/texture.h"

namespace {

DebugLog debugLog;

gfx::Device* device = nullptr;

uint32_t PaintBytes(uint32_t format) {
    switch (format) {
        case gfx::D3DFMT_A8R8G8B8:
            return 4;
        case gfx::D3DFMT_R5G6B5:
        case gfx::D3DFMT_A1R5G5B5:
        case gfx::D3DFMT_A4R4G4B4:
            return 2;
        default:
            return 0;
    }
}

struct Rgba {
    int32_t r, g, b, a;
};

Rgba Unpack(uint32_t format, uint32_t p) {
    switch (format) {
        case gfx::D3DFMT_A8R8G8B8:
            return {int32_t(p >> 16 & 0xFF), int32_t(p >> 8 & 0xFF), int32_t(p & 0xFF),
                    int32_t(p >> 24)};
        case gfx::D3DFMT_R5G6B5:
            return {int32_t(p >> 11 & 0x1F) * 8, int32_t(p >> 5 & 0x3F) * 4, int32_t(p & 0x1F) * 8,
                    255};
        case gfx::D3DFMT_A1R5G5B5:
            return {int32_t(p >> 10 & 0x1F) * 8, int32_t(p >> 5 & 0x1F) * 8, int32_t(p & 0x1F) * 8,
                    int32_t(p >> 15 & 1) * 128};
        case gfx::D3DFMT_A4R4G4B4:
            return {int32_t(p >> 8 & 0xF) * 16, int32_t(p >> 4 & 0xF) * 16, int32_t(p & 0xF) * 16,
                    int32_t(p >> 12 & 0xF) * 16};
        default:
            return {0, 0, 0, 0};
    }
}

}  // namespace

void SetPaintTexDevice(gfx::Device* newDevice) {
    device = newDevice;
}

// The locked surface a drawing operation writes to. Coordinates are 64-bit so
// that no combination of 32-bit arguments can overflow on the way to the test
// that drops them.
struct PaintTex::Target {
    uint8_t* bits = nullptr;
    int64_t pitch = 0;
    int64_t width = 0;
    int64_t height = 0;
    uint32_t format = 0;
    uint32_t bytes = 0;

    bool Inside(int64_t x, int64_t y) const { return x >= 0 && x < width && y >= 0 && y < height; }

    uint8_t* Address(int64_t x, int64_t y) const { return bits + y * pitch + x * bytes; }

    void Plot(int64_t x, int64_t y, uint32_t packed) const {
        if (!Inside(x, y))
            return;
        uint8_t* p = Address(x, y);
        if (bytes == 4) {
            std::memcpy(p, &packed, 4);
        } else {
            const auto half = static_cast<uint16_t>(packed);
            std::memcpy(p, &half, 2);
        }
    }

    uint32_t Read(int64_t x, int64_t y) const {
        const uint8_t* p = Address(x, y);
        if (bytes == 4) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
};

PaintTex::~PaintTex() {
    Unlock();
    for (int32_t i = 0; i < count_; ++i) {
        if (entries_[i].texture != nullptr)
            entries_[i].texture->Release();
    }
    delete[] entries_;
}

uint32_t PaintTex::Pack(uint32_t format, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const uint32_t R = r, G = g, B = b, A = a;
    switch (format) {
        case gfx::D3DFMT_A8R8G8B8:
            return A << 24 | R << 16 | G << 8 | B;
        case gfx::D3DFMT_R5G6B5:
            return (R / 8) << 11 | (G / 4) << 5 | B / 8;
        case gfx::D3DFMT_A1R5G5B5:
            return (A / 128) << 15 | (R / 8) << 10 | (G / 8) << 5 | B / 8;
        case gfx::D3DFMT_A4R4G4B4:
            return (A / 16) << 12 | (R / 16) << 8 | (G / 16) << 4 | B / 16;
        default:
            return 0;
    }
}

bool PaintTex::Allocate(int32_t count) {
    Unlock();
    PaintTexEntry* fresh = count > 0 ? new (std::nothrow) PaintTexEntry[size_t(count)] : nullptr;
    if (fresh == nullptr) {
        debugLog.Warning("Erro ao criar lista de textura para pintura.");
        return false;
    }
    for (int32_t i = 0; i < count_; ++i) {
        if (entries_[i].texture != nullptr)
            entries_[i].texture->Release();
    }
    delete[] entries_;
    entries_ = fresh;
    count_ = count;
    current_ = -1;
    return true;
}

const PaintTexEntry* PaintTex::Entry(int32_t index) const {
    if (index < 0 || index >= count_)
        return nullptr;
    return &entries_[index];
}

bool PaintTex::Create(int32_t index, int32_t width, int32_t height, uint32_t format,
                      uint32_t mipLevels) {
    if (device == nullptr || count_ == 0 || index < 0 || index >= count_) {
        debugLog.Warning(
            "Tentativa de criar textura sem setar direct3d device ou em index inválido.");
        return false;
    }
    PaintTexEntry& entry = entries_[index];
    if (locked_ && current_ == index)
        Unlock();
    if (entry.texture != nullptr)
        entry.texture->Release();
    entry = PaintTexEntry{};

    gfx::Texture* texture = nullptr;
    gfx::SurfaceDesc desc;
    // A zero or negative side is no texture to paint; the device would read it as
    // "choose a size for me".
    const bool made =
        width > 0 && height > 0 &&
        gfx::Succeeded(d3dx::CreateTexture(device, uint32_t(width), uint32_t(height), mipLevels, 0,
                                           format, gfx::D3DPOOL_MANAGED, &texture));
    if (!made || gfx::Failed(texture->GetLevelDesc(0, &desc))) {
        if (texture != nullptr)
            texture->Release();
        debugLog.Warning("Erro ao criar textura %d,%d.", width, height);
        return false;
    }
    entry.texture = texture;
    entry.format = desc.format;
    // The size the surface really has: if it came out smaller than asked, drawing
    // by the asked size would write past its end.
    entry.width = int32_t(desc.width) < width ? int32_t(desc.width) : width;
    entry.height = int32_t(desc.height) < height ? int32_t(desc.height) : height;
    debugLog.Write("Textura %d,%d criada com sucesso.", width, height);
    return true;
}

bool PaintTex::SetTexture(int32_t index, gfx::Texture* texture) {
    if (device == nullptr || count_ == 0 || index < 0 || index >= count_) {
        debugLog.Warning(
            "Tentativa de setar textura sem setar direct3d device ou em index inválido.");
        return false;
    }
    PaintTexEntry& entry = entries_[index];
    if (locked_ && current_ == index)
        Unlock();
    if (entry.texture != nullptr && entry.texture != texture)
        entry.texture->Release();
    entry = PaintTexEntry{};
    entry.texture = texture;
    if (texture == nullptr)
        return true;
    gfx::SurfaceDesc desc;
    if (gfx::Failed(texture->GetLevelDesc(0, &desc))) {
        debugLog.Warning("Erro ao setar textura para PaintTex.");
        return false;
    }
    entry.format = desc.format;
    entry.width = int32_t(desc.width);
    entry.height = int32_t(desc.height);
    return true;
}

gfx::Texture* PaintTex::GetTexture(int32_t index) const {
    if (device == nullptr || index < 0 || index >= count_)
        return nullptr;
    return entries_[index].texture;
}

bool PaintTex::Lock(int32_t index) {
    if (device == nullptr || index < 0 || index >= count_ || entries_[index].texture == nullptr)
        return false;
    // One picture at a time: a texture still locked from before is closed first.
    Unlock();
    gfx::LockedRect locked;
    if (gfx::Failed(entries_[index].texture->LockRect(0, &locked, nullptr, 0)) ||
        locked.bits == nullptr) {
        return false;
    }
    pitch_ = locked.pitch;
    bits_ = static_cast<uint8_t*>(locked.bits);
    current_ = index;
    locked_ = true;
    return true;
}

bool PaintTex::Unlock() {
    if (!locked_)
        return false;
    locked_ = false;
    bits_ = nullptr;
    if (current_ < 0 || current_ >= count_ || entries_[current_].texture == nullptr)
        return false;
    return gfx::Succeeded(entries_[current_].texture->UnlockRect(0));
}

bool PaintTex::Drawable(Target* target) const {
    if (!locked_ || bits_ == nullptr || current_ < 0 || current_ >= count_)
        return false;
    const PaintTexEntry& entry = entries_[current_];
    target->bytes = PaintBytes(entry.format);
    if (target->bytes == 0)
        return false;
    target->bits = bits_;
    target->pitch = pitch_;
    target->width = entry.width;
    target->height = entry.height;
    target->format = entry.format;
    return true;
}

void PaintTex::Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t r, uint8_t g, uint8_t b,
                    uint8_t a) {
    Target t;
    if (!Drawable(&t))
        return;
    if ((x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 >= t.width && x1 >= t.width) ||
        (y0 >= t.height && y1 >= t.height)) {
        return;
    }
    const uint32_t packed = Pack(t.format, r, g, b, a);
    const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const int64_t sx = dx > 0 ? 1 : dx < 0 ? -1 : 0, sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
    int64_t x = x0, y = y0;
    t.Plot(x, y, packed);
    if (adx >= ady) {
        int64_t error = adx / 2;
        for (int64_t i = 0; i < adx; ++i) {
            error += ady;
            if (error >= adx) {
                error -= adx;
                y += sy;
            }
            x += sx;
            t.Plot(x, y, packed);
        }
    } else {
        int64_t error = ady / 2;
        for (int64_t i = 0; i < ady; ++i) {
            error += adx;
            if (error >= ady) {
                error -= ady;
                x += sx;
            }
            y += sy;
            t.Plot(x, y, packed);
        }
    }
}

void PaintTex::FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t r, uint8_t g,
                        uint8_t b, uint8_t a) {
    Target t;
    if (!Drawable(&t))
        return;
    int64_t left = x0 < x1 ? x0 : x1, right = x0 < x1 ? x1 : x0;
    int64_t top = y0 < y1 ? y0 : y1, bottom = y0 < y1 ? y1 : y0;
    if (left >= t.width || right < 0 || top >= t.height || bottom < 0)
        return;
    auto clamp = [](int64_t v, int64_t hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    left = clamp(left, t.width);
    right = clamp(right, t.width);
    top = clamp(top, t.height);
    bottom = clamp(bottom, t.height);
    const uint32_t packed = Pack(t.format, r, g, b, a);
    for (int64_t y = top; y < bottom; ++y) {
        for (int64_t x = left; x < right; ++x) t.Plot(x, y, packed);
    }
}

void PaintTex::Rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t r, uint8_t g,
                         uint8_t b, uint8_t a) {
    Target t;
    if (!Drawable(&t))
        return;
    const int64_t left = x0 < x1 ? x0 : x1, right = x0 < x1 ? x1 : x0;
    const int64_t top = y0 < y1 ? y0 : y1, bottom = y0 < y1 ? y1 : y0;
    if (left >= t.width || right < 0 || top >= t.height || bottom < 0)
        return;
    const uint32_t packed = Pack(t.format, r, g, b, a);
    const int64_t fromX = left > 0 ? left : 0, toX = right < t.width ? right : t.width;
    const int64_t fromY = top > 0 ? top : 0, toY = bottom < t.height ? bottom : t.height;
    for (int64_t x = fromX; x < toX; ++x) {
        if (top >= 0)
            t.Plot(x, top, packed);
        if (bottom < t.height)
            t.Plot(x, bottom, packed);
    }
    for (int64_t y = fromY; y < toY; ++y) {
        if (left >= 0)
            t.Plot(left, y, packed);
        if (right < t.width)
            t.Plot(right, y, packed);
    }
}

namespace {

// The half-width of a circle's row i steps from its centre, as both round shapes
// compute it: `s` advances by 1 / radius per row in single precision and the
// trigonometry runs in double, which decides where rows like 0.6 of radius 5 land.
int64_t NextSpan(int64_t radius, float s) {
    if (s > 1.0f)
        s = 1.0f;
    return static_cast<int64_t>(static_cast<double>(radius) * std::sin(std::acos(double{s})));
}

// Walks a circle of radius `rad` by rows: for each row i from the centre it
// calls fn(i, n) with the span n, the circle's reach on that row; the outline
// and the filled disc mirror that octant the same way.
template <typename Fn>
void WalkCircle(int64_t rad, Fn fn) {
    const float step = 1.0f / static_cast<float>(rad);
    float s = 0.0f;
    int64_t n = rad - 1;
    for (int64_t i = 0; i <= n;) {
        fn(i, n);
        ++i;
        s += step;
        n = NextSpan(rad, s);
    }
}

}  // namespace

void PaintTex::Circle(int32_t cx, int32_t cy, int32_t radius, uint8_t r, uint8_t g, uint8_t b,
                      uint8_t a) {
    Target t;
    if (!Drawable(&t))
        return;
    const int64_t rad = radius < 0 ? -int64_t{radius} : radius;
    if (cx - rad > t.width || cy - rad > t.height || cx + rad < 0 || cy + rad < 0)
        return;
    const uint32_t packed = Pack(t.format, r, g, b, a);
    WalkCircle(rad, [&](int64_t i, int64_t n) {
        t.Plot(cx + n, cy - i, packed);
        t.Plot(cx + i, cy - n, packed);
        t.Plot(cx - i, cy - n, packed);
        t.Plot(cx - n, cy - i, packed);
        t.Plot(cx - n, cy + i, packed);
        t.Plot(cx - i, cy + n, packed);
        t.Plot(cx + i, cy + n, packed);
        t.Plot(cx + n, cy + i, packed);
    });
}

void PaintTex::Disc(int32_t cx, int32_t cy, int32_t radius, uint8_t r, uint8_t g, uint8_t b,
                    uint8_t a) {
    Target t;
    if (!Drawable(&t))
        return;
    const int64_t rad = radius < 0 ? -int64_t{radius} : radius;
    if (cx - rad > t.width || cy - rad > t.height || cx + rad < 0 || cy + rad < 0)
        return;
    const uint32_t packed = Pack(t.format, r, g, b, a);
    WalkCircle(rad, [&](int64_t i, int64_t n) {
        for (int64_t m = n; m >= i; --m) {
            t.Plot(cx + m, cy - i, packed);
            t.Plot(cx + m, cy + i, packed);
            t.Plot(cx - m, cy - i, packed);
            t.Plot(cx - m, cy + i, packed);
            t.Plot(cx + i, cy - m, packed);
            t.Plot(cx + i, cy + m, packed);
            t.Plot(cx - i, cy - m, packed);
            t.Plot(cx - i, cy + m, packed);
        }
    });
}

void PaintTex::BlendPixel(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                          int32_t blend) {
    Target t;
    if (!Drawable(&t) || !t.Inside(x, y))
        return;
    const Rgba p = Unpack(t.format, t.Read(x, y));
    auto combine = [blend](int32_t stored, int32_t given) {
        int32_t v = 0;
        switch (blend) {
            case 0:
                v = given;
                break;
            case 1:
                v = stored + given;
                break;
            case 2:
                v = stored - given;
                break;
            case 3:
                v = stored * given;
                break;
            default:
                v = 0;
                break;
        }
        return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    t.Plot(x, y,
           Pack(t.format, combine(p.r, r), combine(p.g, g), combine(p.b, b), combine(p.a, a)));
}

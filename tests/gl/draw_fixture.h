// Helpers for tests that draw through the GL device and read the pixels back.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3dx/math.h"
#include "tests/gl/gl_fixture.h"

namespace gltest {

// Position, colour, one texture-coordinate pair (the sprite vertex).
struct ColorTexVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kColorTexFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1;

// Position, normal, colour, one texture-coordinate pair (the city vertex).
struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kLitFvf =
    gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1;

// Screen pixels with 1/w, colour, texture coordinates.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kScreenFvf = gfx::D3DFVF_XYZRHW | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1;

inline uint32_t FloatBits(float f) {
    return std::bit_cast<uint32_t>(f);
}

inline int Red(uint32_t rgb) {
    return static_cast<int>((rgb >> 16) & 0xFF);
}
inline int Green(uint32_t rgb) {
    return static_cast<int>((rgb >> 8) & 0xFF);
}
inline int Blue(uint32_t rgb) {
    return static_cast<int>(rgb & 0xFF);
}

// True when every channel of two 0xRRGGBB values is within tolerance.
inline bool Near(uint32_t a, uint32_t b, int tolerance) {
    return std::abs(Red(a) - Red(b)) <= tolerance && std::abs(Green(a) - Green(b)) <= tolerance &&
           std::abs(Blue(a) - Blue(b)) <= tolerance;
}

class DrawFixture : public GlFixture {
  protected:
    void BeginFrame(gfx::Color clear) {
        ASSERT_EQ(device_->BeginScene(), gfx::D3D_OK);
        ASSERT_EQ(device_->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, clear,
                                 1.0f, 0),
                  gfx::D3D_OK);
    }
    void EndFrame() { ASSERT_EQ(device_->EndScene(), gfx::D3D_OK); }

    // What the camera's 2D mode sets: one unit per pixel, origin bottom-left,
    // the odd 0.1 offsets included, no depth test; plus unlit drawing.
    void Set2D() {
        const gfx::Matrix ortho =
            d3dx::MatrixOrthoOffCenterLH(0.1f, static_cast<float>(width_) + 0.1f, 0.1f,
                                         static_cast<float>(height_) + 0.1f, 0.0f, 1.0f);
        const gfx::Matrix identity = d3dx::MatrixIdentity();
        device_->SetTransform(gfx::D3DTS_PROJECTION, &ortho);
        device_->SetTransform(gfx::D3DTS_VIEW, &identity);
        device_->SetTransform(gfx::D3DTS_WORLD, &identity);
        device_->SetRenderState(gfx::D3DRS_ZENABLE, 0);
        device_->SetRenderState(gfx::D3DRS_LIGHTING, 0);
    }

    // A quad of the 2D mode at screen pixels (y counted from the top), as the
    // sprite list builds it: bottom-left, top-left, bottom-right, top-right.
    gfx::HResult DrawScreenQuad(float left, float top, float right, float bottom, uint32_t color,
                                float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
        const float h = static_cast<float>(height_);
        const ColorTexVertex quad[4] = {{left, h - bottom, 0, color, u0, v1},
                                        {left, h - top, 0, color, u0, v0},
                                        {right, h - bottom, 0, color, u1, v1},
                                        {right, h - top, 0, color, u1, v0}};
        device_->SetVertexShader(kColorTexFvf);
        return device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColorTexVertex));
    }

    // A texture of the given format filled with 16-bit or 32-bit words, row by row.
    gfx::Texture* MakeTexture(uint32_t format, uint32_t w, uint32_t h,
                              const std::vector<uint32_t>& words) {
        gfx::Texture* texture = nullptr;
        EXPECT_EQ(device_->CreateTexture(w, h, 1, 0, format, gfx::D3DPOOL_MANAGED, &texture),
                  gfx::D3D_OK);
        if (texture == nullptr)
            return nullptr;
        gfx::LockedRect locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), gfx::D3D_OK);
        const uint32_t bpp = gfx::BytesPerPixel(format);
        for (uint32_t y = 0; y < h; ++y) {
            auto* row = static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch;
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t word = words[y * w + x];
                if (bpp == 4) {
                    std::memcpy(row + x * 4, &word, 4);
                } else {
                    const auto half = static_cast<uint16_t>(word);
                    std::memcpy(row + x * 2, &half, 2);
                }
            }
        }
        EXPECT_EQ(texture->UnlockRect(0), gfx::D3D_OK);
        return texture;
    }

    void PointFilter() {
        device_->SetTextureStageState(0, gfx::D3DTSS_MAGFILTER, gfx::D3DTEXF_POINT);
        device_->SetTextureStageState(0, gfx::D3DTSS_MINFILTER, gfx::D3DTEXF_POINT);
        device_->SetTextureStageState(0, gfx::D3DTSS_MIPFILTER, gfx::D3DTEXF_NONE);
    }
};

// Six faces of a cube of half-size s, two triangles each.
inline std::vector<LitVertex> Box(float s, uint32_t color) {
    struct Face {
        gfx::Vector3 n, u, v;
    };
    const Face faces[] = {
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
    };
    std::vector<LitVertex> out;
    for (const Face& f : faces) {
        const auto corner = [&](float a, float b) {
            return LitVertex{s * (f.n.x + a * f.u.x + b * f.v.x),
                             s * (f.n.y + a * f.u.y + b * f.v.y),
                             s * (f.n.z + a * f.u.z + b * f.v.z),
                             f.n.x,
                             f.n.y,
                             f.n.z,
                             color,
                             (a + 1) / 2,
                             (1 - b) / 2};
        };
        const LitVertex q[4] = {corner(-1, -1), corner(-1, 1), corner(1, -1), corner(1, 1)};
        for (int i : {0, 1, 2, 1, 3, 2}) out.push_back(q[i]);
    }
    return out;
}

}  // namespace gltest

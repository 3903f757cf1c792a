// The 2D modules drawn by the OpenGL device offscreen, the way the game draws
// them: the loading picture, sprites anchored at the screen's corners, and
// text from the bitmap font (with the generated glyph picture) and from the
// system font of the statistics overlay. Each picture is written as a PNG into
// the working directory (and copied to /work when it exists) for a person to
// look at.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/graphics.h"
#include "engine/draw2d/bitmap_font.h"
#include "engine/draw2d/gdi_text.h"
#include "engine/draw2d/sprite_list.h"
#include "platform/d3dx/texture.h"
#include "platform/gfx/gl/backend.h"
#include "platform/os/window.h"
#include "tests/support/offscreen.h"
#include "tests/support/png_writer.h"
#include "tools/assetgen/font_picture.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class Draw2dRenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gfx::gl::Install();
        window_ = test_support::OpenWindow("draw2d render", kWidth, kHeight, os::WS_SYSMENU);
        ASSERT_NE(window_, nullptr);
        int width = kWidth, height = kHeight;
        ASSERT_TRUE(graphics_.Create(window_, false, width, height, 0, 2000.0f, false));
        device_ = graphics_.GetDevice();
        // The shell's hand-over and states.
        SetCameraDevice(device_);
        SetCameraScreen(kWidth, kHeight, 2000.0f);
        SetGdiTextDevice(device_);
        SetFontDevice(device_);
        SetFontScreen(kWidth, kHeight);
        SetSpriteDevice(device_);
        SetSpriteScreen(kWidth, kHeight);
        for (uint32_t state : {gfx::D3DTSS_MAGFILTER, gfx::D3DTSS_MINFILTER, gfx::D3DTSS_MIPFILTER})
            graphics_.SetTextureStageState(0, state, gfx::D3DTEXF_LINEAR);
        graphics_.SetRenderState(gfx::D3DRS_LIGHTING, 1);
        graphics_.EnableZBuffer(true);
        device_->SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);
        device_->SetTextureStageState(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TEXTURE);
        device_->SetTextureStageState(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_DIFFUSE);
        sprites_.CreateVertices();
        ASSERT_TRUE(sprites_.Allocate(10));
    }

    void TearDown() override {
        for (gfx::Texture* texture : textures_) texture->Release();
        SetGdiTextDevice(nullptr);
        SetFontDevice(nullptr);
        SetSpriteDevice(nullptr);
        SetCameraDevice(nullptr);
    }

    // A texture painted texel by texel (0xAARRGGBB).
    template <typename Paint>
    gfx::Texture* MakeTexture(uint32_t width, uint32_t height, Paint paint) {
        gfx::Texture* texture = nullptr;
        EXPECT_EQ(device_->CreateTexture(width, height, 1, 0, gfx::D3DFMT_A8R8G8B8,
                                         gfx::D3DPOOL_MANAGED, &texture),
                  gfx::D3D_OK);
        if (texture == nullptr)
            return nullptr;
        textures_.push_back(texture);
        gfx::LockedRect locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), gfx::D3D_OK);
        for (uint32_t y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) +
                                                    static_cast<ptrdiff_t>(y) * locked.pitch);
            for (uint32_t x = 0; x < width; ++x) row[x] = paint(x, y);
        }
        texture->UnlockRect(0);
        return texture;
    }

    void Begin2D(gfx::Color clear) {
        ASSERT_TRUE(graphics_.BeginScene());
        ASSERT_TRUE(graphics_.Clear(clear));
        graphics_.SetLighting(false);
        ASSERT_TRUE(camera_.Set2D(1.0f));
    }

    // Reads the frame, ends it and writes it as `name`.png.
    void End2D(const std::string& name) {
        ASSERT_TRUE(camera_.Set3D());
        graphics_.SetLighting(true);
        pixels_.assign(size_t{kWidth} * kHeight * 4, 0);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
        ASSERT_TRUE(graphics_.EndScene());
        graphics_.Present();
        const std::string file = name + ".png";
        ASSERT_TRUE(test_support::WritePng(file, kWidth, kHeight,
                                           [this](int x, int y) { return Pixel(x, y); }));
        test_support::CopyToWork(file);
    }

    // 0xRRGGBB at (x, y) from the top-left.
    uint32_t Pixel(int x, int y) const {
        const uint8_t* p = &pixels_[(size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 4];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }

    static int Brightness(uint32_t c) {
        return std::max({int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)});
    }

    // Pixels of the box that are near white and near black.
    void Ink(int left, int top, int right, int bottom, int* light, int* dark) const {
        *light = *dark = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const uint32_t c = Pixel(x, y);
                const int low = std::min({int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)});
                if (low > 220)
                    ++*light;
                if (Brightness(c) < 50)
                    ++*dark;
            }
        }
    }

    void AlphaBlending() {
        graphics_.SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
        graphics_.SetRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_SRCALPHA);
        graphics_.SetRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_INVSRCALPHA);
    }

    os::Window* window_ = nullptr;
    Graphics graphics_;
    gfx::Device* device_ = nullptr;
    Camera camera_;
    SpriteList sprites_;
    std::vector<gfx::Texture*> textures_;
    std::vector<uint8_t> pixels_;
};

TEST_F(Draw2dRenderTest, LoadingPictureShowsItsTopQuarterCentred) {
    // Top quarter: red left half, blue right half, a yellow frame; below it green.
    gfx::Texture* picture = MakeTexture(512, 512, [](uint32_t x, uint32_t y) -> uint32_t {
        if (y >= 128)
            return 0xFF20A020;
        if (x < 2 || x > 509 || y < 2 || y > 125)
            return 0xFFFFD000;
        return x < 256 ? 0xFFC03020 : 0xFF2040C0;
    });
    ASSERT_TRUE(sprites_.SetTexture(0, picture, 1, 4, 0, 0));
    Begin2D(0xFFFFFFFF);
    ASSERT_TRUE(sprites_.Begin());
    ASSERT_TRUE(sprites_.Draw(0, 320, 240, 1, 1, 0xFFFFFFFF, 0, 255, 0.5f, 0.5f));
    End2D("draw2d_loading");

    // The quad spans x 64..576 and y 176..304 in screen units; the projection's
    // tenth-of-a-pixel offset puts pixel centres 64..575 and 177..304 inside it.
    // The shell's linear filter blends the frame's edge texels a little.
    for (auto [x, y] : {std::pair{70, 200}, {319, 240}, {100, 300}})
        EXPECT_EQ(Pixel(x, y), 0xC03020u) << x << "," << y;
    for (auto [x, y] : {std::pair{322, 240}, {570, 180}, {500, 300}})
        EXPECT_EQ(Pixel(x, y), 0x2040C0u) << x << "," << y;
    for (auto [x, y] : {std::pair{64, 240}, {575, 240}, {320, 177}, {320, 304}})
        EXPECT_NE(Pixel(x, y), 0xFFFFFFu) << x << "," << y;
    for (auto [x, y] : {std::pair{63, 240}, {576, 240}, {320, 176}, {320, 305}, {0, 0}})
        EXPECT_EQ(Pixel(x, y), 0xFFFFFFu) << x << "," << y;
    int green = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) green += Pixel(x, y) == 0x20A020u;
    EXPECT_EQ(green, 0);  // nothing of the other three quarters
}

TEST_F(Draw2dRenderTest, SpritesAnchoredAtTheScreenCorners) {
    gfx::Texture* tile = MakeTexture(64, 32, [](uint32_t x, uint32_t y) -> uint32_t {
        return (x == 0 || y == 0 || x == 63 || y == 31) ? 0xFFFFFF00 : 0xFFC000C0;
    });
    ASSERT_TRUE(sprites_.SetTexture(1, tile, 1, 1, 0, 0));
    ASSERT_TRUE(sprites_.SetTexture(2, nullptr, 1, 1, 0, 0));  // untextured
    ASSERT_TRUE(sprites_.SetFrameSize(2, 100, 50));
    Begin2D(0xFF303030);
    graphics_.SetPointFilter(0);  // as the heads-up display draws
    ASSERT_TRUE(sprites_.Begin());
    ASSERT_TRUE(sprites_.Draw(1, 0, 0, 0, 1, 0xFFFFFFFF, 0, 255, 0, 0));
    ASSERT_TRUE(sprites_.Draw(1, 640, 480, 0, 1, 0xFFFFFFFF, 0, 255, 1, 1));
    ASSERT_TRUE(sprites_.Draw(2, 320, 240, 0, 1, 0xFF00A0FF, 0, 255, 0.5f, 0.5f));
    AlphaBlending();
    ASSERT_TRUE(sprites_.Draw(1, 300, 100, 0, 2, 0xFFFFFFFF, 0, 0x80, 0, 0));  // half seen
    graphics_.SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
    End2D("draw2d_sprite");

    // With point sampling every texel lands on one pixel. The projection's tenth
    // of a pixel leaves the top row of the screen to the row below: the tile at
    // (0, 0) covers columns 0..63 and rows 1..32, the one anchored at the
    // bottom-right corner columns 576..639 and rows 449..479 (its last texel
    // row falls below the screen).
    struct Probe {
        int x, y;
        uint32_t colour;
    };
    const Probe probes[] = {
        {0, 1, 0xFFFF00},     {1, 2, 0xC000C0},     {63, 32, 0xFFFF00},   {62, 31, 0xC000C0},
        {0, 0, 0x303030},     {64, 20, 0x303030},   {20, 33, 0x303030},   {576, 449, 0xFFFF00},
        {639, 479, 0xFFFF00}, {638, 478, 0xC000C0}, {575, 460, 0x303030}, {600, 448, 0x303030},
        {320, 240, 0x00A0FF}, {270, 216, 0x00A0FF}, {369, 265, 0x00A0FF}, {269, 240, 0x303030},
        {300, 215, 0x303030}, {370, 240, 0x303030},
    };
    for (const Probe& p : probes) EXPECT_EQ(Pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
    const uint32_t half = Pixel(310, 110);  // magenta at alpha 0x80 over grey
    EXPECT_NEAR(int(half >> 16 & 0xFF), (0xC0 * 0x80 + 0x30 * 0x7F) / 255, 3);
    EXPECT_NEAR(int(half >> 8 & 0xFF), (0x30 * 0x7F) / 255, 3);
}

TEST_F(Draw2dRenderTest, TextFromTheBitmapFontAndTheStatisticsFontReads) {
    assetgen::FontPicture picture;
    std::string error;
    ASSERT_TRUE(assetgen::MakeFontPicture(kFontPath, picture, error)) << error;
    gfx::Texture* glyphs = nullptr;
    ASSERT_EQ(d3dx::CreateTextureFromFileInMemoryEx(
                  device_, picture.tga.data(), uint32_t(picture.tga.size()), d3dx::D3DX_DEFAULT,
                  d3dx::D3DX_DEFAULT, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED,
                  d3dx::D3DX_FILTER_POINT, d3dx::D3DX_FILTER_POINT, 0, nullptr, &glyphs),
              gfx::D3D_OK);
    textures_.push_back(glyphs);
    {
        std::ofstream table("fonte03.dat", std::ios::binary);
        table.write(reinterpret_cast<const char*>(picture.widths.data()), 256);
    }
    BitmapFont font;
    font.CreateVertices();
    ASSERT_TRUE(font.SetTexture(glyphs));
    ASSERT_TRUE(font.LoadSizes("fonte03.dat", "", 0, nullptr));
    font.SetCentering(true, false);
    GdiText stats;
    ASSERT_TRUE(stats.Create(14, 1, 0, 0, 1, "Courier New"));

    Begin2D(0xFF8CB8E0);  // sky
    ASSERT_TRUE(sprites_.SetTexture(3, nullptr, 1, 1, 0, 0));
    ASSERT_TRUE(sprites_.SetFrameSize(3, 640, 240));
    graphics_.SetPointFilter(0);
    ASSERT_TRUE(sprites_.Begin());
    ASSERT_TRUE(sprites_.Draw(3, 0, 240, 0, 1, 0xFF3A3530, 0, 255, 0, 0));  // the city below
    AlphaBlending();
    ASSERT_TRUE(font.Print(320, 100, 0xFFFFFFFF, 0, "ZOR Brakka 3D"));
    ASSERT_TRUE(
        font.Print(320, 140, 0xFFFFFFFF, 0, "Jogador %d  %d%c  For%ca %d", 1, 45, 0xB0, 0xE7, 30));
    ASSERT_TRUE(
        font.Print(320, 300, 0xFFFFFFFF, 0, "S%co Jo%co da A%c%co", 0xE3, 0xE3, 0xE7, 0xE3));
    ASSERT_TRUE(font.Print(320, 340, 0xFFFFC040, 0, "Vento: %d", -12));
    ASSERT_TRUE(font.Print(60, 420, 0xFFFFFFFF, 0.3f, "Rodado"));
    graphics_.SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
    graphics_.EnableFog(false);
    ASSERT_TRUE(stats.Print(1, 1, 0xFFFFFFFF, "%d", 60));
    ASSERT_TRUE(stats.Print(1, 14, 0xFFFFFFFF, "Tris : %d", 1234));
    ASSERT_TRUE(stats.Print(1, 28, 0xFFFFFFFF, "Calls: %d", 56));
    ASSERT_TRUE(stats.Print(1, 42, 0xFFFFFFFF, "Texs : %d", 7));
    graphics_.EnableFog(true);
    End2D("draw2d_text");

    // White ink with a dark outline both over the sky and over the city;
    // the sky between the lines stays clear.
    int light = 0, dark = 0;
    const int half = font.TextWidth("ZOR Brakka 3D") / 2;
    Ink(320 - half, 100, 320 + half, 116, &light, &dark);
    EXPECT_GT(light, 60);
    EXPECT_GT(dark, 30);
    Ink(200, 300, 440, 316, &light, &dark);
    EXPECT_GT(light, 60);
    Ink(200, 118, 440, 138, &light, &dark);
    EXPECT_EQ(light + dark, 0);
    // The statistics: white strokes on the sky in the top-left corner only.
    Ink(0, 0, 120, 56, &light, &dark);
    EXPECT_GT(light, 80);
    Ink(200, 0, 320, 56, &light, &dark);
    EXPECT_EQ(light, 0);
}

}  // namespace

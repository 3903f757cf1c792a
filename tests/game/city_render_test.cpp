// The generated city drawn by the OpenGL device offscreen, seen from where the
// orbit camera starts, with textures made here: mortar lines on every cell edge
// and one window per cell on the walls, a checker of one tile per cell on the
// roofs. Misaligned texture coordinates across merged quads would cut windows and
// tiles in half, and cracks between quads would let the clear colour through.
// The picture is written as city.png for a person to look at.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/graphics.h"
#include "engine/core/light_set.h"
#include "engine/resources/texture_list.h"
#include "game/sim/city_grid.h"
#include "game/sim/game_clock.h"
#include "game/view/city_mesh.h"
#include "platform/gfx/gl/backend.h"
#include "platform/os/resources.h"
#include "platform/os/window.h"
#include "tests/game/city_fixture.h"
#include "tests/support/offscreen.h"
#include "tests/support/png_writer.h"
#include "tests/support/shell_states.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr uint32_t kSky = 0x8CB8E0;
constexpr uint32_t kCrackColour = 0xFF00FF;

// One texture spans 2 x 2 cells, so each 64-texel texture holds four 32-texel
// cells.
uint32_t Wall(int x, int y) {
    const int cx = x % 32, cy = y % 32;
    if (cx == 0 || cy == 0)
        return 0x5A4A3A;  // mortar on the cell edges
    if (cx >= 9 && cx <= 23 && cy >= 7 && cy <= 23)
        return (cx == 16 || cy == 15) ? 0xC8C8C0 : 0x2C3C58;  // window and its cross
    return 0xB8A888;
}
uint32_t Roof(int x, int y) {
    if (x % 32 == 0 || y % 32 == 0)
        return 0x402018;
    return ((x / 32 + y / 32) % 2) ? 0xB05A30 : 0x8A4428;
}
uint32_t Underside(int x, int y) {
    return ((x * 7 + y * 13) % 5) ? 0x585858 : 0x484848;
}
uint32_t Water(int x, int y) {
    const double wave = std::sin((x + 8 * std::sin(y * 0.4)) * 0.2);
    return wave > 0.8 ? 0x6090D0 : 0x20508C;
}

class CityRenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gfx::gl::Install();
        window_ = test_support::OpenWindow("city render", kWidth, kHeight, os::WS_SYSMENU);
        ASSERT_NE(window_, nullptr);
        int width = kWidth, height = kHeight;
        ASSERT_TRUE(graphics_.Create(window_, false, width, height, 0, 2000.0f, false));
        gfx::Device* device = graphics_.GetDevice();

        SetCameraDevice(device);
        SetCameraScreen(kWidth, kHeight, 2000.0f);
        SetLightDevice(device);
        SetTextureDevice(device);
        SetCityDevice(device);

        test_support::ApplyShellStates(graphics_, lights_);
        ApplyFog(graphics_);

        const struct {
            const char* name;
            uint32_t (*pixel)(int, int);
        } textures[] = {
            {"predio", Wall}, {"ladrilho", Roof}, {"pedra", Underside}, {"agua", Water}};
        for (const auto& t : textures) {
            ASSERT_TRUE(citytest::LoadTexture(list_, t.name, citytest::MakeTga(64, 64, t.pixel), 3))
                << t.name;
        }

        city_ = std::make_unique<CityGrid>();
        city_->SetCellSize(4.0f, 4.0f, 4.0f);
        mesh_ = std::make_unique<CityMesh>();
        ASSERT_TRUE(mesh_->PrepareScratch());
        mesh_->SetTextureList(&list_);
        mesh_->SetTextures(0, 2, 1, 0);
        mesh_->SetTextureTiling(0.5f, 2);
        ASSERT_TRUE(city_->Create(4, 30, 14, -60.0f, -28.0f, 0.0f));
        ASSERT_TRUE(city_->Generate(2));
        ASSERT_TRUE(mesh_->Follow(*city_));
    }

    void TearDown() override {
        mesh_.reset();
        city_.reset();
        list_.Release();
        SetCityDevice(nullptr);
        SetTextureDevice(nullptr);
        os::ClearResources();
    }

    // The orbit camera where it settles at the start: 110 units from (0, 16, 8)
    // at yaw pi, the eye 44 high.
    gfx::Vector3 LookFromTheStart() {
        const float yaw = 3.14159265f;
        const gfx::Vector3 eye{std::sin(yaw) * 110.0f, 44.0f, 8.0f + std::cos(yaw) * 110.0f};
        EXPECT_TRUE(camera_.LookAt(eye.x, eye.y, eye.z, 0, 16, 8, 0, 1, 0));
        return eye;
    }

    // One frame as the game draws it; the water only when asked.
    void DrawFrame(uint32_t clearColour, bool water) {
        ASSERT_TRUE(graphics_.BeginScene());
        ASSERT_TRUE(graphics_.Clear(0xFF000000u | clearColour));
        const gfx::Vector3 eye = LookFromTheStart();
        graphics_.SetWorldTranslation(0, 0, 0);
        mesh_->Draw();
        if (water) {
            graphics_.SetWorldTranslation(eye.x, -30.0f, eye.z);
            graphics_.GetDevice()->SetTexture(0, list_.Get(3));
            mesh_->DrawWater(eye.x, eye.z, 950, 16, 0, 0.1f);
            graphics_.SetWorldTranslation(0, 0, 0);
        }
        pixels_.assign(size_t{kWidth} * kHeight * 4, 0);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
        ASSERT_TRUE(graphics_.EndScene());
        graphics_.Present();
    }

    // 0xRRGGBB at (x, y) from the top-left.
    uint32_t Pixel(int x, int y) const {
        const uint8_t* p = &pixels_[(size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 4];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }

    void WritePng(const char* path) const {
        ASSERT_TRUE(test_support::WritePng(path, kWidth, kHeight,
                                           [this](int x, int y) { return Pixel(x, y); }));
    }

    os::Window* window_ = nullptr;
    Graphics graphics_;
    Camera camera_;
    LightSet lights_;
    TextureList list_;
    std::unique_ptr<CityGrid> city_;
    std::unique_ptr<CityMesh> mesh_;
    std::vector<uint8_t> pixels_;
};

TEST_F(CityRenderTest, NoCracksLetTheBackgroundThroughTheCity) {
    DrawFrame(kCrackColour, false);
    // A pixel of the clear colour with covered pixels on both sides, across or
    // up and down, is a gap between two quads, not background.
    int holes = 0, covered = 0;
    for (int y = 1; y + 1 < kHeight; ++y) {
        for (int x = 1; x + 1 < kWidth; ++x) {
            if (Pixel(x, y) != kCrackColour) {
                ++covered;
                continue;
            }
            const bool across = Pixel(x - 1, y) != kCrackColour && Pixel(x + 1, y) != kCrackColour;
            const bool upDown = Pixel(x, y - 1) != kCrackColour && Pixel(x, y + 1) != kCrackColour;
            holes += across || upDown;
        }
    }
    // The merged rectangles of two faces meeting at a building's corner may split
    // the shared edge at different heights. Those T-junctions can drop a single
    // pixel where the rasteriser rounds both sides away from it; from the starting
    // view that happens to two pixels. A misplaced corner or a wrong extent opens
    // a crack along a whole edge: hundreds.
    EXPECT_LE(holes, 8);
    // The city fills a good part of the view.
    EXPECT_GT(covered, kWidth * kHeight / 4);
}

TEST_F(CityRenderTest, TheStartingViewShowsTheCityAboveTheWater) {
    DrawFrame(kSky, true);
    WritePng("city.png");
    test_support::CopyToWork("city.png");

    // Sky over the roofs, city in the middle, water along the bottom edge.
    EXPECT_EQ(Pixel(kWidth / 2, 2), kSky);
    const uint32_t middle = Pixel(kWidth / 2, kHeight / 2);
    EXPECT_NE(middle, kSky);
    int blueBottom = 0;
    for (int x = 0; x < kWidth; x += 16) {
        const uint32_t c = Pixel(x, kHeight - 2);
        blueBottom += (c & 0xFF) > ((c >> 16) & 0xFF) + 20;
    }
    EXPECT_EQ(blueBottom, kWidth / 16);
}

}  // namespace

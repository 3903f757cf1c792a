// The real start-up, on the OpenGL device offscreen, in the directory holding the
// built packages, with a clock that never moves so that every frame shows the same
// picture: what start-up leaves on the device, and a frame after a device reset
// that is the frame before it, pixel for pixel.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/core/graphics.h"
#include "engine/core/light_set.h"
#include "game/app/app.h"
#include "game/sim/game_state.h"
#include "game/view/game_view.h"
#include "platform/gfx/gl/backend.h"
#include "platform/os/clock.h"
#include "platform/os/port.h"

namespace {

struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

class ShellTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        os::UseHeadlessVideo();
        ASSERT_EQ(chdir(BUILT_RUN_DIR), 0);
        os::SetClock(&clock_);
        gfx::gl::Install();
        app_ = std::make_unique<App>();
        ASSERT_TRUE(app_->Start(nullptr, os::SW_SHOWDEFAULT));
        gfx::gl::SetPresentHook(
            [](int width, int height, void* user) {
                auto* frame = static_cast<Frame*>(user);
                frame->width = width;
                frame->height = height;
                frame->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
                glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame->pixels.data());
            },
            &shown_);
    }
    static void TearDownTestSuite() {
        gfx::gl::SetPresentHook(nullptr, nullptr);
        gfx::gl::SetMinimizedQuery(nullptr);
        app_->Shutdown();
        app_.reset();
        os::SetClock(nullptr);
    }

    static uint32_t State(uint32_t state) {
        uint32_t value = 0;
        app_->graphics().GetDevice()->GetRenderState(state, &value);
        return value;
    }
    static uint32_t Stage0(uint32_t state) {
        uint32_t value = 0;
        app_->graphics().GetDevice()->GetTextureStageState(0, state, &value);
        return value;
    }

    static Frame Shot() {
        shown_ = Frame{};
        app_->RenderFrame();
        return shown_;
    }

    static inline std::unique_ptr<App> app_;
    static inline os::FakeClock clock_{1000000};
    static inline Frame shown_;
    static inline bool minimized_ = false;
};

TEST_F(ShellTest, StartUpLeavesTheGamesLightsStatesAndFogOnTheDevice) {
    gfx::Device* device = app_->graphics().GetDevice();
    ASSERT_NE(device, nullptr);
    const struct {
        const char* what;
        uint32_t state, value;
    } states[] = {
        {"lighting", gfx::D3DRS_LIGHTING, 1},
        {"dithering", gfx::D3DRS_DITHERENABLE, 1},
        {"no specular", gfx::D3DRS_SPECULARENABLE, 0},
        {"normalised normals", gfx::D3DRS_NORMALIZENORMALS, 1},
        {"z function", gfx::D3DRS_ZFUNC, gfx::D3DCMP_LESS},
        {"fog on", gfx::D3DRS_FOGENABLE, 1},
        {"fog colour", gfx::D3DRS_FOGCOLOR, 0xFFFFFFFF},
        {"fog start", gfx::D3DRS_FOGSTART, std::bit_cast<uint32_t>(1000.0f)},
        {"fog end", gfx::D3DRS_FOGEND, std::bit_cast<uint32_t>(2600.0f)},
        {"fog mode", gfx::D3DRS_FOGVERTEXMODE, gfx::D3DFOG_LINEAR},
    };
    for (const auto& s : states) EXPECT_EQ(State(s.state), s.value) << s.what;
    const uint32_t filter = static_cast<uint32_t>(app_->textureFilter());
    EXPECT_EQ(Stage0(gfx::D3DTSS_MAGFILTER), filter);
    EXPECT_EQ(Stage0(gfx::D3DTSS_MINFILTER), filter);
    EXPECT_EQ(Stage0(gfx::D3DTSS_MIPFILTER), filter);
    EXPECT_EQ(Stage0(gfx::D3DTSS_ALPHAOP), gfx::D3DTOP_MODULATE);
    EXPECT_EQ(Stage0(gfx::D3DTSS_ALPHAARG1), gfx::D3DTA_TEXTURE);
    EXPECT_EQ(Stage0(gfx::D3DTSS_ALPHAARG2), gfx::D3DTA_DIFFUSE);

    bool on = true;
    device->GetLightEnable(0, &on);
    EXPECT_FALSE(on) << "the light ahead stays off";
    device->GetLightEnable(1, &on);
    EXPECT_TRUE(on) << "the sun";
    gfx::Light sun{};
    ASSERT_EQ(device->GetLight(1, &sun), gfx::D3D_OK);
    EXPECT_EQ(sun.type, gfx::D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(sun.direction.x, 0.3f);
    EXPECT_FLOAT_EQ(sun.direction.y, -0.45f);
    EXPECT_FLOAT_EQ(sun.diffuse.r, 0.85f);
    EXPECT_FLOAT_EQ(sun.ambient.g, 0.45f);

    // The game state it built: the city of seed 2, both throwers on it, a turn.
    const GameState& game = app_->game();
    EXPECT_EQ(game.city.Columns(), 30u);
    EXPECT_GE(game.throwers.current, 0);
    EXPECT_EQ(game.throwers.ready, 1);
    EXPECT_EQ(app_->view().font, &app_->font());
}

TEST_F(ShellTest, AFrameAfterADeviceResetIsTheFrameBeforeIt) {
    Shot();  // the first frame points the cameras; with no time passing nothing moves
    const Frame before = Shot();
    ASSERT_GT(before.width, 0);
    const uint32_t resets = app_->graphics().ResetCount();

    gfx::gl::SetMinimizedQuery([](os::Window*) { return minimized_; });
    minimized_ = true;
    Shot();  // lost
    minimized_ = false;
    Shot();  // reset
    ASSERT_EQ(app_->graphics().ResetCount(), resets + 1) << "the device went through a reset";
    const Frame after = Shot();
    gfx::gl::SetMinimizedQuery(nullptr);

    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.height, before.height);
    size_t differing = 0;
    int minX = before.width, minY = before.height, maxX = -1, maxY = -1;
    for (size_t i = 0; i < before.pixels.size(); ++i) {
        if (before.pixels[i] == after.pixels[i])
            continue;
        ++differing;
        const int at = static_cast<int>(i / 4);
        minX = std::min(minX, at % before.width);
        maxX = std::max(maxX, at % before.width);
        minY = std::min(minY, at / before.width);
        maxY = std::max(maxY, at / before.width);
    }
    EXPECT_EQ(differing, 0u) << "bytes of the frame changed by the reset, in x " << minX << ".."
                             << maxX << ", y " << minY << ".." << maxY << " from the bottom";
    EXPECT_EQ(State(gfx::D3DRS_FOGENABLE), 1u);
    EXPECT_EQ(Stage0(gfx::D3DTSS_ALPHAOP), gfx::D3DTOP_MODULATE);
}

}  // namespace

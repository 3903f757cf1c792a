// A window and a GL device on it, for tests that look at real pixels.
#pragma once

#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "platform/gfx/device.h"
#include "platform/gfx/gl/backend.h"
#include "platform/os/window.h"
#include "tests/support/offscreen.h"

namespace gltest {

using test_support::WindowedParams;

class GlFixture : public ::testing::Test {
  protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override {
        gfx::gl::Install();
        window_ = test_support::OpenWindow("gl test", windowWidth_, windowHeight_, os::WS_SYSMENU);
        ASSERT_NE(window_, nullptr);
        d3d_ = gfx::Direct3DCreate8(gfx::D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        if (createDevice_) {
            ASSERT_EQ(
                CreateDevice(gfx::D3DCREATE_MIXED_VERTEXPROCESSING, WindowedParams(), &device_),
                gfx::D3D_OK);
            gfx::PresentParameters used;
            ASSERT_EQ(device_->GetCreationParameters(&used), gfx::D3D_OK);
            width_ = static_cast<int>(used.backBufferWidth);
            height_ = static_cast<int>(used.backBufferHeight);
        }
    }

    void TearDown() override {
        gfx::gl::SetMinimizedQuery(nullptr);
        if (device_ != nullptr)
            device_->Release();
        if (d3d_ != nullptr)
            d3d_->Release();
        if (window_ != nullptr)
            os::DestroyWindow(window_);
    }

    gfx::HResult CreateDevice(uint32_t flags, gfx::PresentParameters params, gfx::Device** device) {
        return test_support::CreateDevice(d3d_, window_, flags, params, device);
    }

    // The pixel at (x, y) counted from the top-left, as 0xRRGGBB. Read from the
    // buffer being drawn, before any present.
    uint32_t Pixel(int x, int y) const {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(os::NativeWindow(window_), &w, &h);
        uint8_t bgra[4] = {};
        glReadPixels(x, h - 1 - y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
        return (uint32_t{bgra[2]} << 16) | (uint32_t{bgra[1]} << 8) | bgra[0];
    }

    bool createDevice_ = true;
    int windowWidth_ = kWidth;  // a derived fixture may ask for another size
    int windowHeight_ = kHeight;
    os::Window* window_ = nullptr;
    gfx::Direct3D* d3d_ = nullptr;
    gfx::Device* device_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace gltest

// Shared set-up of the 2D drawing tests: a recording device inside a begun
// scene, handed to every 2D module, textures of any size, the frame counters
// as differences, and the debug.log lines written since the test began.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/graphics.h"
#include "engine/draw2d/bitmap_font.h"
#include "engine/draw2d/gdi_text.h"
#include "engine/draw2d/line_list.h"
#include "engine/draw2d/screen_vertex.h"
#include "engine/draw2d/sprite_list.h"
#include "engine/resources/vertex_cache.h"
#include "platform/gfx/record/record.h"
#include "tests/support/offscreen.h"

namespace draw2d_testing {

inline std::vector<std::string> ReadLog() {
    std::vector<std::string> lines;
    std::ifstream in("debug.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct Counts {
    int triangles = 0;
    int drawCalls = 0;
    int textureChanges = 0;
};

inline Counts FrameCounts() {
    return {Graphics::TriangleCount(), Graphics::DrawCallCount(), Graphics::TextureChangeCount()};
}

inline ScreenVertex VertexAt(const gfx::record::DrawRecord& draw, size_t i) {
    ScreenVertex vertex{};
    if (const uint8_t* bytes = draw.Vertex(i))
        std::memcpy(&vertex, bytes, sizeof vertex);
    return vertex;
}

class RecordFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        logStart_ = ReadLog().size();
        gfx::Device* device = nullptr;
        ASSERT_TRUE(test_support::MakeRecordDevice(gfx::D3DFMT_D16, &d3d_, &device));
        device_ = gfx::record::LastDevice();
        ASSERT_EQ(device_, device);
        ASSERT_EQ(device_->BeginScene(), gfx::D3D_OK);
        SetAllDevices(device_);
        SetSpriteScreen(640, 480);
        SetFontScreen(640, 480);
        start_ = FrameCounts();
    }

    void TearDown() override {
        SetAllDevices(nullptr);
        for (gfx::Texture* texture : textures_) texture->Release();
        if (device_ != nullptr)
            device_->Release();
        if (d3d_ != nullptr)
            d3d_->Release();
        gfx::record::Uninstall();
    }

    static void SetAllDevices(gfx::Device* device) {
        SetSpriteDevice(device);
        SetFontDevice(device);
        SetGdiTextDevice(device);
        SetLineListDevice(device);
        SetVertexCacheDevice(device);
    }

    // A texture that lives until the end of the test.
    gfx::Texture* MakeTexture(uint32_t width, uint32_t height) {
        gfx::Texture* texture = nullptr;
        EXPECT_EQ(device_->CreateTexture(width, height, 1, 0, gfx::D3DFMT_A8R8G8B8,
                                         gfx::D3DPOOL_MANAGED, &texture),
                  gfx::D3D_OK);
        if (texture != nullptr)
            textures_.push_back(texture);
        return texture;
    }

    // Frame counters added since the test began (or since the last call).
    Counts Added() {
        const Counts now = FrameCounts();
        const Counts added{now.triangles - start_.triangles, now.drawCalls - start_.drawCalls,
                           now.textureChanges - start_.textureChanges};
        start_ = now;
        return added;
    }

    std::vector<std::string> NewLogLines() const {
        std::vector<std::string> lines = ReadLog();
        if (logStart_ >= lines.size())
            return {};
        return {lines.begin() + static_cast<long>(logStart_), lines.end()};
    }

    bool Logged(const std::string& line) const {
        for (const std::string& logged : NewLogLines()) {
            if (logged == line)
                return true;
        }
        return false;
    }
    bool Warned(const std::string& text) const { return Logged(">WARNING: " + text); }
    bool Wrote(const std::string& text) const { return Logged("> " + text); }

    const std::vector<gfx::record::DrawRecord>& Draws() const { return device_->Draws(); }

    gfx::Direct3D* d3d_ = nullptr;
    gfx::record::Device* device_ = nullptr;
    std::vector<gfx::Texture*> textures_;
    size_t logStart_ = 0;
    Counts start_;
};

}  // namespace draw2d_testing

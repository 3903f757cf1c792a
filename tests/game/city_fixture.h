// A city on the recording device: an offscreen window, a graphics device made the
// way the shell makes it, the grid and the mesh that shows it, and helpers to
// build small grids and read back what the city drew.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/graphics.h"
#include "engine/resources/texture_list.h"
#include "game/app/log_sink.h"
#include "game/sim/city_grid.h"
#include "game/sim/game_clock.h"
#include "game/view/city_mesh.h"
#include "platform/gfx/record/record.h"
#include "platform/os/resources.h"
#include "tests/core/core_fixture.h"

namespace citytest {

struct Vec {
    float x, y, z;
    bool operator==(const Vec&) const = default;
};

inline Vec Sub(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec Cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline CityVertex VertexAt(const gfx::record::DrawRecord& draw, size_t i) {
    CityVertex v{};
    std::memcpy(&v, draw.Vertex(i), sizeof v);
    return v;
}

inline std::vector<CityVertex> Vertices(const gfx::record::DrawRecord& draw) {
    std::vector<CityVertex> out(draw.VertexCount());
    for (size_t i = 0; i < out.size(); ++i) out[i] = VertexAt(draw, i);
    return out;
}

// An uncompressed 24-bit TGA, stored top row first; pixel(x, y) gives 0xRRGGBB.
template <typename PixelFn>
std::vector<uint8_t> MakeTga(int width, int height, PixelFn pixel) {
    std::vector<uint8_t> tga(18, 0);
    tga[2] = 2;  // true colour, no compression
    tga[12] = static_cast<uint8_t>(width);
    tga[13] = static_cast<uint8_t>(width >> 8);
    tga[14] = static_cast<uint8_t>(height);
    tga[15] = static_cast<uint8_t>(height >> 8);
    tga[16] = 24;
    tga[17] = 0x20;  // top-left origin
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t rgb = pixel(x, y);
            tga.push_back(static_cast<uint8_t>(rgb));
            tga.push_back(static_cast<uint8_t>(rgb >> 8));
            tga.push_back(static_cast<uint8_t>(rgb >> 16));
        }
    }
    return tga;
}

// Loads an image into the list as a resource of the executable under `name`.
inline bool LoadTexture(TextureList& list, const char* name, const std::vector<uint8_t>& image,
                        uint32_t mipLevels = 1) {
    if (!os::RegisterResource(name, image.data(), image.size()))
        return false;
    return list.Load(name, name, 0, gfx::D3DFMT_X8R8G8B8, 2, mipLevels, kTextureFromResource,
                     nullptr);
}

// The game's heights for seed 2, one per building of three columns.
constexpr int kSeed2Heights[10] = {6, 14, 9, 4, 3, 11, 5, 14, 12, 7};

class CityTest : public testing_core::CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        if (HasFatalFailure())
            return;
        int width = 640, height = 480;
        ASSERT_TRUE(graphics_.Create(window_, false, width, height, 0, 2000.0f, false));
        device_ = gfx::record::LastDevice();
        ASSERT_NE(device_, nullptr);
        SetCityDevice(graphics_.GetDevice());
        SetLogSink(WriteToDebugLog);
        city_ = std::make_unique<CityGrid>();
        city_->SetCellSize(4.0f, 4.0f, 4.0f);
        mesh_ = std::make_unique<CityMesh>();
        ASSERT_TRUE(mesh_->PrepareScratch());
    }

    void TearDown() override {
        mesh_.reset();
        city_.reset();
        SetCityDevice(nullptr);
        CoreTest::TearDown();
    }

    // The clock of whatever the test moves on the city.
    GameClock clock_;

    // The game's city: 4 layers, 30 columns, 14 levels of 4-unit cells at
    // (-60, -28, 0), seed 2.
    void MakeGameCity() {
        MakeGameCity(*city_);
        Show();
    }
    // The game's city of seed 2 in any grid.
    static void MakeGameCity(CityGrid& city) {
        city.SetCellSize(4.0f, 4.0f, 4.0f);
        ASSERT_TRUE(city.Create(4, 30, 14, -60.0f, -28.0f, 0.0f));
        ASSERT_TRUE(city.Generate(2));
    }
    // The fixture's mesh brought up to date with its grid.
    void Show() { ASSERT_TRUE(mesh_->Follow(*city_)); }

    // A grid at the origin with blocks exactly at the listed cells.
    struct Cell {
        int i, j, k;
    };
    void MakeGrid(uint32_t layers, uint32_t columns, uint32_t levels,
                  const std::vector<Cell>& blocks) {
        ASSERT_TRUE(city_->Create(layers, columns, levels, 0, 0, 0));
        for (const Cell& c : blocks) ASSERT_TRUE(city_->AddBlock(c.i, c.j, c.k));
        Show();
    }
    void MakeSolid(uint32_t n) {
        std::vector<Cell> all;
        for (int k = 0; k < static_cast<int>(n); ++k)
            for (int j = 0; j < static_cast<int>(n); ++j)
                for (int i = 0; i < static_cast<int>(n); ++i) all.push_back({i, j, k});
        MakeGrid(n, n, n, all);
    }

    int SolidCount() const {
        int count = 0;
        for (uint32_t k = 0; k < city_->Layers(); ++k)
            for (uint32_t j = 0; j < city_->Levels(); ++j)
                for (uint32_t i = 0; i < city_->Columns(); ++i)
                    count += city_->IsSolid(static_cast<int>(i), static_cast<int>(j),
                                            static_cast<int>(k));
        return count;
    }

    // Draws the city inside a scene and gives the three draw records (walls,
    // undersides, roofs); the draw calls with no triangles are refused by the
    // device and so leave no record.
    std::vector<gfx::record::DrawRecord> DrawCity() {
        device_->ClearLogs();
        EXPECT_TRUE(graphics_.BeginScene());
        mesh_->Follow(*city_);
        mesh_->Draw();
        EXPECT_TRUE(graphics_.EndScene());
        return device_->Draws();
    }

    Graphics graphics_;
    gfx::record::Device* device_ = nullptr;
    std::unique_ptr<CityGrid> city_;
    std::unique_ptr<CityMesh> mesh_;
};

}  // namespace citytest

// What the 2D modules cost per frame on the OpenGL device: an empty frame
// (begin, clear, end, present) against the same frame carrying a HUD-like load
// of 10 sprites and 60 bitmap-font glyphs, and that load plus the four lines of
// the statistics overlay in the system font. Read the ratios of the times side
// by side. Each frame ends with glFinish so the GPU work is inside the timing.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>

#include "bench/bench_support.h"
#include "engine/core/camera.h"
#include "engine/core/graphics.h"
#include "engine/draw2d/bitmap_font.h"
#include "engine/draw2d/gdi_text.h"
#include "engine/draw2d/sprite_list.h"
#include "platform/gfx/gl/backend.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The HUD's load, and with it the statistics overlay when `withStats`.
void RunFrames(benchmark::State& state, bool withStats) {
    bench::WithGraphics(state, "draw2d bench", kWidth, kHeight, [&](Graphics& graphics) {
        gfx::Device* device = graphics.GetDevice();
        SetCameraDevice(device);
        SetSpriteDevice(device);
        SetFontDevice(device);
        SetGdiTextDevice(device);
        gfx::Texture* texture = nullptr;
        device->CreateTexture(256, 256, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &texture);
        Camera camera;
        SpriteList sprites;
        sprites.CreateVertices();
        sprites.Allocate(10);
        for (int i = 0; i < 10; ++i) sprites.SetTexture(i, texture, 2, 2, 0, 0);
        BitmapFont font;
        font.CreateVertices();
        font.SetTexture(texture);
        GdiText stats;
        stats.Create(14, 1, 0, 0, 1, "Courier New");
        for (auto _ : state) {
            graphics.BeginScene();
            graphics.Clear(0xFF000000);
            graphics.SetLighting(false);
            camera.Set2D(1.0f);
            sprites.Begin();
            for (int i = 0; i < 10; ++i)
                sprites.Draw(i, 40 + 60 * i, 400, i, 1, 0xFFFFFFFF, 0, 255, 0, 0);
            // 60 glyphs: four lines of 15 characters, no blanks.
            for (int line = 0; line < 4; ++line)
                font.Print(20, 20 + 20 * line, 0xFFFFFFFF, 0, "Jogador%d:%07d", line, 1234);
            camera.Set3D();
            graphics.SetLighting(true);
            if (withStats) {
                stats.Print(1, 1, 0xFFFFFFFF, "%d", graphics.GetFps());
                stats.Print(1, 14, 0xFFFFFFFF, "Tris : %d", Graphics::TriangleCount());
                stats.Print(1, 28, 0xFFFFFFFF, "Calls: %d", Graphics::DrawCallCount());
                stats.Print(1, 42, 0xFFFFFFFF, "Texs : %d", Graphics::TextureChangeCount());
            }
            graphics.EndScene();
            graphics.Present();
            glFinish();
        }
        stats.Release();
        if (texture != nullptr)
            texture->Release();
        SetGdiTextDevice(nullptr);
        SetFontDevice(nullptr);
        SetSpriteDevice(nullptr);
        SetCameraDevice(nullptr);
    });
}

void BM_EmptyFrame(benchmark::State& state) {
    bench::WithGraphics(state, "draw2d bench", kWidth, kHeight,
                        [&](Graphics& graphics) { bench::EmptyFrames(state, graphics); });
}
void BM_HudFrame(benchmark::State& state) {
    RunFrames(state, false);
}
void BM_HudAndStatsFrame(benchmark::State& state) {
    RunFrames(state, true);
}
BENCHMARK(BM_EmptyFrame);
BENCHMARK(BM_HudFrame);
BENCHMARK(BM_HudAndStatsFrame);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunAll(argc, argv);
}

// What the engine costs on an empty frame: the same clear and swap done with raw
// SDL2 + GL, through gfx::Device (begin, clear, end, present), and through the
// engine's Graphics wrapper (which adds the lost-device test, the frame timing
// and the statistics).
// Runs offscreen unless SDL_VIDEODRIVER says otherwise. Both loops end each
// frame with glFinish: the offscreen surface's swap does not flush, and without
// it the clears would pile up unexecuted and the loop would time nothing.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>

#include "bench/bench_support.h"
#include "engine/core/graphics.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/backend.h"
#include "platform/os/window.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

void BM_BareFrame(benchmark::State& state) {
    // os::InitVideo sets the same context attributes the device gets.
    if (!os::InitVideo()) {
        state.SkipWithError("no video");
        return;
    }
    SDL_Window* window =
        SDL_CreateWindow("bare", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr) {
        state.SkipWithError("no GL context");
        if (window != nullptr)
            SDL_DestroyWindow(window);
        return;
    }
    SDL_GL_SetSwapInterval(0);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
        glFinish();
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
}
BENCHMARK(BM_BareFrame);

void BM_DeviceFrame(benchmark::State& state) {
    os::Window* window = bench::OpenWindow("bench", kWidth, kHeight);
    gfx::Direct3D* d3d = nullptr;
    gfx::Device* device = nullptr;
    if (!bench::CreateDevice(window, kWidth, kHeight, &d3d, &device)) {
        state.SkipWithError("no device");
    } else {
        for (auto _ : state) {
            device->BeginScene();
            device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0xFF000000,
                          1.0f, 0);
            device->EndScene();
            device->Present(nullptr, nullptr, nullptr);
            glFinish();
        }
    }
    bench::Release(window, d3d, device);
}
BENCHMARK(BM_DeviceFrame);

void BM_EngineFrame(benchmark::State& state) {
    os::Window* window = bench::OpenWindow("bench", kWidth, kHeight);
    {
        Graphics graphics;
        int width = kWidth;
        int height = kHeight;
        if (window == nullptr ||
            !graphics.Create(window, false, width, height, 0, 2000.0f, false)) {
            state.SkipWithError("no device");
        } else {
            for (auto _ : state) {
                graphics.BeginScene();
                graphics.Clear(0xFF000000);
                graphics.EndScene();
                graphics.Present();
                glFinish();
            }
        }
    }
    if (window != nullptr)
        os::DestroyWindow(window);
}
BENCHMARK(BM_EngineFrame);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunAll(argc, argv);
}

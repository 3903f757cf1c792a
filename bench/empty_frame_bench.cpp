// What the engine costs on an empty frame: the same clear and swap done with raw
// SDL2 + GL, through gfx::Device (begin, clear, end, present), and through the
// engine's Graphics wrapper (which adds the lost-device test, the frame timing
// and the statistics). Beside them, what the rasteriser charges for one screen
// of texels: the bare clear and swap plus one full-screen quad sampling a
// 512 x 512 picture with bilinear filtering through a minimal shader.
// Runs offscreen unless SDL_VIDEODRIVER says otherwise. Every loop ends each
// frame with glFinish: the offscreen surface's swap does not flush, and without
// it the work would pile up unexecuted and the loop would time nothing.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/bench_support.h"
#include "engine/core/graphics.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/backend.h"
#include "platform/os/window.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

void BM_BareFrame(benchmark::State& state) {
    bench::BareGl gl(kWidth, kHeight);
    if (!gl.Ready()) {
        state.SkipWithError("no GL context");
        return;
    }
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.Swap();
        glFinish();
    }
}
BENCHMARK(BM_BareFrame);

void BM_BareTexturedScreen(benchmark::State& state) {
    constexpr int kSide = 512;
    bench::BareGl gl(kWidth, kHeight);
    const GLuint program = gl.Ready() ? bench::LinkProgram(R"(#version 330 core
layout(location = 0) in vec2 aPosition;
out vec2 vTex;
void main() {
    vTex = aPosition * 0.5 + 0.5;
    gl_Position = vec4(aPosition, 0.5, 1.0);
})",
                                                           R"(#version 330 core
in vec2 vTex;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() { fragColor = texture(uTexture, vTex); })")
                                      : 0;
    if (program == 0) {
        state.SkipWithError("no GL context");
        return;
    }
    glUseProgram(program);
    std::vector<uint32_t> texels(kSide * kSide);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint32_t>(i * 2654435761u);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const float corners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    GLuint vao = 0, buffer = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        gl.Swap();
        glFinish();
    }
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vao);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
}
BENCHMARK(BM_BareTexturedScreen);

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
    bench::WithGraphics(state, "bench", kWidth, kHeight,
                        [&](Graphics& graphics) { bench::EmptyFrames(state, graphics); });
}
BENCHMARK(BM_EngineFrame);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunAll(argc, argv);
}

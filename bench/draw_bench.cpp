// What drawing through the device costs against GL used by hand: 10 000 textured
// two-triangle quads from memory per frame (the sprite vertex: position, colour,
// texture coordinates), each uploaded and drawn on its own. The hand-written
// loop streams into a buffer exactly like the device (unsynchronised writes
// past the last one, orphaning when full) and draws with a minimal shader; the
// device adds its checks, state tracking and the full fixed-function shader.
// Both frames end with a swap and glFinish so the work is really done.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/backend.h"
#include "platform/os/window.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kQuads = 10000;

struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

// The quads of one frame: small squares scattered over the screen, in the
// pixel units of the 2D mode.
std::vector<Vertex> MakeQuads() {
    std::vector<Vertex> quads;
    quads.reserve(kQuads * 4);
    for (int i = 0; i < kQuads; ++i) {
        const auto x = static_cast<float>((i * 37) % (kWidth - 8));
        const auto y = static_cast<float>((i * 53) % (kHeight - 8));
        const uint32_t color = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
        quads.push_back({x, y, 0, color, 0, 1});
        quads.push_back({x, y + 8, 0, color, 0, 0});
        quads.push_back({x + 8, y, 0, color, 1, 1});
        quads.push_back({x + 8, y + 8, 0, color, 1, 0});
    }
    return quads;
}

const uint32_t kTexels[4] = {0xFFFFFFFF, 0xFF808080, 0xFF808080, 0xFFFFFFFF};

const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 5) in vec4 aColor;
layout(location = 7) in vec2 aTex;
uniform mat4 uMatrix;
out vec4 vColor;
out vec2 vTex;
void main() {
    gl_Position = uMatrix * vec4(aPosition, 1.0);
    vColor = aColor;
    vTex = aTex;
})";

const char* const kFragmentShader = R"(#version 330 core
in vec4 vColor;
in vec2 vTex;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() { fragColor = texture(uTexture, vTex) * vColor; })";

void BM_HandWrittenQuads(benchmark::State& state) {
    bench::BareGl gl(kWidth, kHeight);
    const GLuint program = gl.Ready() ? bench::LinkProgram(kVertexShader, kFragmentShader) : 0;
    if (program == 0) {
        state.SkipWithError("no GL context");
        return;
    }
    glUseProgram(program);
    // Pixels to clip space, column by column.
    const float matrix[16] = {
        2.0f / kWidth, 0, 0, 0, 0, 2.0f / kHeight, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    glUniformMatrix4fv(glGetUniformLocation(program, "uMatrix"), 1, GL_FALSE, matrix);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 kTexels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);

    constexpr GLsizeiptr kRing = 4 << 20;
    GLuint vao = 0, buffer = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, kRing, nullptr, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(5);
    glVertexAttribPointer(5, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<const void*>(12));
    glEnableVertexAttribArray(7);
    glVertexAttribPointer(7, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(16));
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    const std::vector<Vertex> quads = MakeQuads();
    constexpr GLsizeiptr kQuadBytes = 4 * sizeof(Vertex);
    GLintptr cursor = 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int i = 0; i < kQuads; ++i) {
            if (cursor + kQuadBytes > kRing) {
                glBufferData(GL_ARRAY_BUFFER, kRing, nullptr, GL_STREAM_DRAW);
                cursor = 0;
            }
            void* target = glMapBufferRange(
                GL_ARRAY_BUFFER, cursor, kQuadBytes,
                GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
            std::memcpy(target, &quads[static_cast<size_t>(i) * 4], kQuadBytes);
            glUnmapBuffer(GL_ARRAY_BUFFER);
            glDrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(cursor / sizeof(Vertex)), 4);
            cursor += kQuadBytes;
        }
        gl.Swap();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vao);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
}
BENCHMARK(BM_HandWrittenQuads)->Unit(benchmark::kMillisecond);

void BM_DeviceQuads(benchmark::State& state) {
    os::Window* window = bench::OpenWindow("draw bench", kWidth, kHeight);
    gfx::Direct3D* d3d = nullptr;
    gfx::Device* device = nullptr;
    gfx::Texture* texture = nullptr;
    if (!bench::CreateDevice(window, kWidth, kHeight, &d3d, &device) ||
        gfx::Failed(device->CreateTexture(2, 2, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED,
                                          &texture))) {
        state.SkipWithError("no device");
    } else {
        gfx::LockedRect locked;
        texture->LockRect(0, &locked, nullptr, 0);
        std::memcpy(locked.bits, kTexels, sizeof kTexels);
        texture->UnlockRect(0);
        // The 2D mode as the camera sets it, with the game's blending.
        gfx::Matrix ortho;
        ortho.m[0][0] = 2.0f / kWidth;
        ortho.m[1][1] = 2.0f / kHeight;
        ortho.m[2][2] = 1.0f;
        ortho.m[3][0] = -1.0f;
        ortho.m[3][1] = -1.0f;
        ortho.m[3][3] = 1.0f;
        device->SetTransform(gfx::D3DTS_PROJECTION, &ortho);
        device->SetRenderState(gfx::D3DRS_ZENABLE, 0);
        device->SetRenderState(gfx::D3DRS_LIGHTING, 0);
        device->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
        device->SetRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_SRCALPHA);
        device->SetRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_INVSRCALPHA);
        device->SetTextureStageState(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_DIFFUSE);
        device->SetTexture(0, texture);
        device->SetVertexShader(gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1);
        const std::vector<Vertex> quads = MakeQuads();
        for (auto _ : state) {
            device->BeginScene();
            device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0xFF000000,
                          1.0f, 0);
            for (int i = 0; i < kQuads; ++i) {
                device->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2,
                                        &quads[static_cast<size_t>(i) * 4], sizeof(Vertex));
            }
            device->EndScene();
            device->Present(nullptr, nullptr, nullptr);
            glFinish();
        }
        state.SetItemsProcessed(state.iterations() * kQuads);
    }
    if (texture != nullptr)
        texture->Release();
    bench::Release(window, d3d, device);
}
BENCHMARK(BM_DeviceQuads)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunAll(argc, argv);
}

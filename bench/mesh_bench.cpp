// What the game's models cost: loading "birutas.x" and "skybox.x" from their
// packages as the shell does at start, and one frame of the wind sock posed
// and drawn as the scenery does it, under each skinning method, beside an
// empty frame. Read the ratios of the times side by side. Each frame ends with
// glFinish so the GPU work is inside the timing.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include "bench/bench_support.h"
#include "bench/engine_stage.h"
#include "engine/core/camera.h"
#include "engine/core/graphics.h"
#include "engine/core/light_set.h"
#include "engine/resources/animated_x_mesh.h"
#include "engine/resources/package_file.h"
#include "engine/resources/texture_list.h"
#include "engine/resources/x_mesh.h"
#include "platform/os/window.h"

namespace {

void BM_LoadWindSock(benchmark::State& state) {
    bench::EngineStage stage(state, "mesh bench");
    PackageFile package;
    if (!stage.Ready() || !bench::OpenBuiltPackage(package, "dados.zpf", state))
        return;
    TextureList list;
    AnimatedXMesh sock;
    for (auto _ : state) {
        if (!sock.Load("birutas.x", "", &list, 2, &package, 0, nullptr, 0, 2, 0)) {
            state.SkipWithError("load failed");
            break;
        }
    }
    sock.Release();
}

void BM_LoadSkyBox(benchmark::State& state) {
    bench::EngineStage stage(state, "mesh bench");
    PackageFile package;
    if (!stage.Ready() || !bench::OpenBuiltPackage(package, "skybox6.zpf", state))
        return;
    // The pictures are in the list already, as at start-up; only the mesh is timed.
    TextureList list;
    for (const char* name :
         {"back.bmp", "front.bmp", "left.bmp", "right.bmp", "top.bmp", "bottom.bmp"})
        list.Load(name, "", 0, gfx::D3DFMT_A8R8G8B8, 3, 1, 2, &package);
    XMesh sky;
    for (auto _ : state) {
        if (!sky.Load("skybox.x", "", &list, 2, &package, 0, nullptr, 0, 2, 0) ||
            !sky.FitToSize(100.0f, 1)) {
            state.SkipWithError("load failed");
            break;
        }
    }
    sky.Release();
    list.Release();
}

// -1: an empty frame; 0, 1, 2: the skinning methods.
void BM_WindSockFrame(benchmark::State& state) {
    const int method = static_cast<int>(state.range(0));
    bench::EngineStage stage(state, "mesh bench");
    PackageFile package;
    if (!stage.Ready() || !bench::OpenBuiltPackage(package, "dados.zpf", state))
        return;
    Graphics& graphics = stage.graphics();
    TextureList list;
    AnimatedXMesh sock;
    sock.SetSkinningMethod(method == 1, method == 2);
    if (!sock.Load("birutas.x", "", &list, 2, &package, 0, nullptr, 0, 2, 0)) {
        state.SkipWithError("load failed");
        return;
    }
    Camera camera;
    LightSet lights;
    lights.SetLight(0, gfx::D3DLIGHT_DIRECTIONAL, 0, 0, 0, 0, 0, -1, 1, 1, 1, 0.4f, 0.4f, 0.4f, 0,
                    0, 0, 100.0f, false);
    graphics.SetRenderState(gfx::D3DRS_LIGHTING, 1);
    graphics.SetRenderState(gfx::D3DRS_NORMALIZENORMALS, 1);
    graphics.EnableZBuffer(true);
    const float scale = 2.0f / sock.radius;
    float time = 0;
    for (auto _ : state) {
        graphics.BeginScene();
        graphics.Clear(0xFF000000);
        if (method >= 0) {
            // The game's small window at the bottom of the screen.
            graphics.SetViewport(275, 412, 90, 68);
            camera.LookAt(0, 1.5f, 2.5f, 0, 0, 0, 0, 1, 0);
            // A strong wind at 60 frames a second.
            time += 0.35f;
            if (static_cast<unsigned>(time) > sock.period)
                time -= static_cast<float>(sock.period);
            graphics.SetWorldTransform(0, -1, 0, 0, 0.7f, 0, scale, scale, scale, 5);
            sock.SetTime(time);
            sock.Draw(graphics.WorldMatrix(), 1.0f);
            graphics.SetViewport(0, 0, bench::EngineStage::kWidth, bench::EngineStage::kHeight);
        }
        graphics.EndScene();
        graphics.Present();
        glFinish();
    }
    sock.Release();
}

BENCHMARK(BM_LoadWindSock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSkyBox)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindSockFrame)->Arg(-1)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunAll(argc, argv);
}

// What one whole game frame costs: the real start-up in the directory holding the
// packages, then the App's frame (scene, UpdateFrame, statistics overlay,
// present) against an empty frame (clear and present) in the same run.
//
// Built twice: game_frame_bench on the GL backend offscreen at 640 x 480, every
// frame finished with glFinish so the rasteriser's work is inside the timing;
// game_update_bench on the recording device (draw logging off), which leaves the
// CPU side of the frame alone.
//
// The "Match" variant is the frame of a match, with its two characters.
// The "Effects" variant keeps an explosion and a trail of smoke alive, as during
// a throw. Its particles argument scales the smoke to show how the frame grows
// with the number of live particles. The "City" variant rebuilds the game's city
// with 1, 4 and 16 times its cells (same cell size, centred where it was).
//
// ScreenFill is the floor the frame stands on: N full-screen quads textured with
// a sky picture, drawn through the same device and states as the sky box. On a
// software rasteriser it shows what one screen of filtered texels costs next to
// the empty frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "bench/bench_support.h"
#include "engine/core/graphics.h"
#include "engine/resources/texture_list.h"
#include "game/app/app.h"
#include "game/sim/city_grid.h"
#include "game/sim/game_state.h"
#include "game/sim/new_game.h"
#include "game/view/city_mesh.h"
#include "game/view/particles.h"
#include "game/view/texture_slots.h"
#include "game/view/view_state.h"

#ifdef BENCH_RECORD
#include "bench/allocation_counter.h"
#include "platform/gfx/record/record.h"
#else
#include <epoxy/gl.h>

#include "platform/gfx/gl/backend.h"
#endif

namespace {

// The game the benchmarks frame, made by main.
App* app = nullptr;

void Finish() {
#ifndef BENCH_RECORD
    glFinish();
#endif
}

uint64_t Allocations() {
#ifdef BENCH_RECORD
    return bench::AllocationCount();
#else
    return 0;
#endif
}

void BM_EmptyFrame(benchmark::State& state) {
    bench::EmptyFrames(state, app->graphics(), &Finish);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_ScreenFill(benchmark::State& state) {
    struct ScreenVertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    constexpr uint32_t kScreenFormat = 0x144;  // XYZRHW | DIFFUSE | TEX1
    Graphics& graphics = app->graphics();
    gfx::Device* device = graphics.GetDevice();
    gfx::Texture* sky = app->textures().Get(texslot::kFirstSky);
    const auto w = static_cast<float>(app->screenWidth());
    const auto h = static_cast<float>(app->screenHeight());
    const ScreenVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                  {w, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                  {0, h, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                                  {w, h, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    const auto screens = state.range(0);
    for (auto _ : state) {
        graphics.BeginScene();
        device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        graphics.EnableZBuffer(false);
        graphics.SetLighting(false);
        device->SetTexture(0, sky);
        device->SetVertexShader(kScreenFormat);
        for (int64_t i = 0; i < screens; ++i)
            device->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
        graphics.SetLighting(true);
        graphics.EnableZBuffer(true);
        graphics.EndScene();
        graphics.Present();
        Finish();
    }
}
BENCHMARK(BM_ScreenFill)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The game's frames, the first one untimed (it sets up what every later one
// reuses), with the allocations the timed ones made.
void TimeFrames(benchmark::State& state) {
    app->viewState().particles.Clear();
    app->RenderFrame();
    const uint64_t before = Allocations();
    for (auto _ : state) {
        app->RenderFrame();
        Finish();
    }
    state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(Allocations() - before),
                                                        benchmark::Counter::kAvgIterations);
}

void BM_GameFrame(benchmark::State& state) {
    TimeFrames(state);
}
BENCHMARK(BM_GameFrame)->Unit(benchmark::kMicrosecond);

// The frame of a match, whose throwers are the skinned characters, posed by
// their animation and drawn every frame (the untimed first one reads their
// models); the game goes back to what it was.
void BM_MatchFrame(benchmark::State& state) {
    Settings& settings = app->settings().settings;
    const RulesMode rules = settings.rules;
    settings.rules = RulesMode::Match;
    NewGame(app->game(), settings);
    TimeFrames(state);
    settings.rules = rules;
    NewGame(app->game(), settings);
}
BENCHMARK(BM_MatchFrame)->Unit(benchmark::kMicrosecond);

// Keeps `smoke` puffs and one explosion alive in front of the orbit camera.
void BM_GameFrameEffects(benchmark::State& state) {
    const auto smoke = static_cast<size_t>(state.range(0));
    app->viewState().particles.Clear();
    for (auto _ : state) {
        state.PauseTiming();
        size_t explosions = 0;
        for (const ParticleRecord& p : app->viewState().particles.Records())
            explosions += p.kind == ParticleRecord::kExplosion ? 1 : 0;
        if (explosions == 0)
            app->viewState().particles.Explosion(0, 20, 8, 10);
        ParticleSystem& particles = app->viewState().particles;
        while (particles.Records().size() < smoke + explosions) {
            const auto n = static_cast<int32_t>(particles.Records().size());
            particles.Smoke(static_cast<float>(n % 40) - 20, 24, 8, n * 389 % 1000, n * 631 % 1000,
                            9.8f);
        }
        state.ResumeTiming();
        app->RenderFrame();
        Finish();
    }
    state.counters["particles"] = static_cast<double>(app->viewState().particles.Records().size());
}
BENCHMARK(BM_GameFrameEffects)->Arg(20)->Arg(80)->Arg(320)->Unit(benchmark::kMicrosecond);

// The game's city is 4 layers x 30 columns x 14 levels of 4-unit cells from
// (-60, -28, 0); `scale` multiplies the columns and levels by its square root.
bool MakeCity(int64_t scale) {
    const uint32_t side = scale >= 16 ? 4 : scale >= 4 ? 2 : 1;
    CityGrid& city = app->game().city;
    return city.Create(4, 30 * side, 14 * side, -60.0f * static_cast<float>(side),
                       -28.0f * static_cast<float>(side), 0.0f) &&
           city.Generate(2) && app->cityMesh().Follow(city);
}

void BM_GameFrameCity(benchmark::State& state) {
    app->viewState().particles.Clear();
    if (!MakeCity(state.range(0))) {
        state.SkipWithError("no city");
        MakeCity(1);
        return;
    }
    const CityGrid& city = app->game().city;
    const CityMesh& mesh = app->cityMesh();
    app->RenderFrame();
    for (auto _ : state) {
        app->RenderFrame();
        Finish();
    }
    state.counters["cells"] = static_cast<double>(city.Layers() * city.Columns() * city.Levels());
    state.counters["triangles"] =
        static_cast<double>(mesh.WallTriangles() + mesh.BottomTriangles() + mesh.TopTriangles());
    MakeCity(1);
}
BENCHMARK(BM_GameFrameCity)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (chdir(BUILT_RUN_DIR) != 0)
        return 1;
#ifdef BENCH_RECORD
    gfx::record::Options options;
    options.logDraws = false;
    gfx::record::Install(options);
#else
    gfx::gl::Install();
#endif
    const auto game = std::make_unique<App>();
    app = game.get();
    if (!app->Start(nullptr, os::SW_SHOWDEFAULT))
        return 1;
    const int result = bench::RunAll(argc, argv);
    app->Shutdown();
    return result;
}

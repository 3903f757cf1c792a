// What sound costs: the mixer's work for each second of sound, and what the
// game's sound step allocates in a frame.
//
// Mix: SDL's disk driver writing to /dev/null with no pause between blocks, so
// its thread mixes as fast as it can; each iteration lets it mix one second of
// sound and takes the process's CPU time for it (the benchmark's own thread
// sleeps meanwhile). The figure core_percent is that time as a share of the
// second: what the mixer takes of one core in real time. /0 is the bare driver
// (silence mixed and written), /16 sixteen voices of the game's own sounds
// looping at once, eight of them panned off the middle.
//
// Frame: SoundCues::Step on the dummy driver, as the shell calls it after each
// frame, seen from the orbit camera. events:0 frames have the wind blowing, a
// projectile whistling along and the charge rising; events:1 frames also
// throw, blast, splash and pass the turn. Allocations are counted through
// operator new and through SDL's own allocator (SDL_mixer allocates with it),
// per frame: a sound that starts off the middle of the stereo picture costs
// SDL_mixer's panning its two small blocks.
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bench/allocation_counter.h"
#include "engine/audio/audio.h"
#include "engine/core/camera.h"
#include "engine/resources/package_file.h"
#include "game/app/settings.h"
#include "game/sim/game_state.h"
#include "game/view/sound_cues.h"
#include "platform/gfx/record/record.h"

namespace {

// SDL's blocks handed out on this thread: the frame's, not those of the audio
// driver's thread, which mixes meanwhile.
thread_local uint64_t sdlAllocations = 0;

void* CountedMalloc(size_t size) {
    ++sdlAllocations;
    return std::malloc(size);
}
void* CountedCalloc(size_t count, size_t size) {
    ++sdlAllocations;
    return std::calloc(count, size);
}
void* CountedRealloc(void* block, size_t size) {
    ++sdlAllocations;
    return std::realloc(block, size);
}
void Free(void* block) {
    std::free(block);
}

std::atomic<uint64_t> mixedBytes{0};

void CountMixed(void*, Uint8*, int length) {
    mixedBytes.fetch_add(static_cast<uint64_t>(length), std::memory_order_relaxed);
}

double ProcessSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The game's package, opened where the build put it.
bool OpenGamePackage(PackageFile& package) {
    return package.Open("dados.zpf", BUILT_RUN_DIR "/");
}

void BM_Mix(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    Audio audio;
    PackageFile package;
    if (!OpenGamePackage(package) || !audio.Create()) {
        state.SkipWithError("no package or no audio device");
        return;
    }
    audio.SetVolume(80, false);
    int32_t sounds[kSoundCueCount];
    for (int cue = 0; cue < kSoundCueCount; ++cue)
        sounds[cue] = audio.Load(SoundCueEntry(static_cast<SoundCue>(cue)), &package);
    const auto voices = static_cast<int>(state.range(0));
    for (int v = 0; v < voices; ++v) {
        const float pan = v % 2 == 0 ? 0.0f : (v % 4 == 1 ? -0.6f : 0.6f);
        audio.Play(sounds[v % kSoundCueCount], {0.3f, pan, true, 0.0f});
    }
    Mix_SetPostMix(CountMixed, nullptr);
    const double bytesPerSecond = audio.Frequency() * audio.OutputChannels() * 2.0;
    double cpu = 0, sound = 0;
    for (auto _ : state) {
        const uint64_t startBytes = mixedBytes.load();
        const double startCpu = ProcessSeconds();
        const auto startWall = std::chrono::steady_clock::now();
        while (static_cast<double>(mixedBytes.load() - startBytes) < bytesPerSecond)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double mixed = static_cast<double>(mixedBytes.load() - startBytes) / bytesPerSecond;
        cpu += ProcessSeconds() - startCpu;
        sound += mixed;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - startWall).count());
    }
    Mix_SetPostMix(nullptr, nullptr);
    state.counters["core_percent"] = 100.0 * cpu / sound;
    state.counters["voices"] = audio.PlayingCount();
    unsetenv("SDL_DISKAUDIODELAY");
}
BENCHMARK(BM_Mix)->Arg(0)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SoundFrame(benchmark::State& state) {
    const bool events = state.range(0) != 0;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Audio audio;
    PackageFile package;
    if (!OpenGamePackage(package) || !audio.Create()) {
        state.SkipWithError("no package or no audio device");
        return;
    }
    SoundCues cues;
    cues.Load(&audio, &package);
    cues.SetVolume(Settings().volume, Settings().mute);
    auto game = std::make_unique<GameState>();
    game->Connect();
    game->projectiles.Init();
    game->clock.windMax = 3;
    game->clock.windStrength = 1.2f;
    game->projectiles.Launch(40, 10, 0, 1.0f, 0.4f, 20);
    // The orbit camera's place over the city, looking at its middle.
    auto* device = new gfx::record::Device(std::make_shared<gfx::record::FailureTable>(),
                                           gfx::record::Options(), 0, 0, gfx::PresentParameters());
    SetCameraDevice(device);
    Camera camera;
    camera.LookAt(0, 44, 110, 0, 0, 8, 0, 1, 0);
    FrameEvents happening;
    happening.AddThrow({40, 10, 0});
    happening.AddBlast({-20, 5, 8}, 40);
    happening.AddSplash({60, -30, 30});
    happening.turnPassed = true;

    // The voices that last start on the first frame.
    cues.Step(*game, camera);
    uint64_t news = 0, sdls = 0, frames = 0;
    for (auto _ : state) {
        game->flow.throwForce += 0.01f;
        if (game->flow.throwForce > 49)
            game->flow.throwForce = 0;
        game->events = events ? happening : FrameEvents();
        const uint64_t newBefore = bench::AllocationCount();
        const uint64_t sdlBefore = sdlAllocations;
        cues.Step(*game, camera);
        news += bench::AllocationCount() - newBefore;
        sdls += sdlAllocations - sdlBefore;
        ++frames;
        if (events) {
            // The one-shots would soon fill every voice: each event frame
            // starts them on a mixer with only the lasting voices playing, as
            // in a game.
            state.PauseTiming();
            audio.StopAll();
            game->flow.throwForce += 0.01f;
            game->events = FrameEvents();
            cues.Step(*game, camera);
            state.ResumeTiming();
        }
    }
    SetCameraDevice(nullptr);
    device->Release();
    state.counters["new_per_frame"] = static_cast<double>(news) / static_cast<double>(frames);
    state.counters["sdl_per_frame"] = static_cast<double>(sdls) / static_cast<double>(frames);
}
BENCHMARK(BM_SoundFrame)->ArgName("events")->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
    // Before SDL allocates anything, so every block it hands out is counted
    // and freed by the function that matches.
    SDL_SetMemoryFunctions(CountedMalloc, CountedCalloc, CountedRealloc, Free);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// How far the game's frame is from its fill floor, at three window sizes in one
// run: the empty frame (clear and present), the real game's whole frame, and
// the same frame's clears and draws replayed by a minimal hand-written GL
// program (bench/floor_replay.h); then the game's frame and the floor's taken
// in turn. A table at the end gives game ÷ floor and game ÷ empty per size.
//
// The frame to replay is captured before anything else happens: the program
// forks at once, and the child starts the game on the recording device (with
// the GL adapter's caps, so it makes the same choices), shows it at each size
// and sends the frames it logged up a pipe. Both processes start the game the
// same way (fixed calendar and seed, a new game, the same frames at each size)
// on a clock that never moves, so game time stands still: every game frame
// measured here draws exactly the captured scene, and ratios compare the same
// picture.
//
// Built twice: frame_floor_bench on the classic game, and character_floor_bench
// on a match, whose two throwers are the skinned characters (at 640 x 480 and
// 1920 x 1080).
//
//   frame_floor_bench [benchmark flags]
//   frame_floor_bench --compare DIR
//
// Times are wall-clock (the rasteriser works on threads of its own). With
// --benchmark_repetitions=N the table takes each benchmark's fastest repetition.
//
// --compare writes, per size, the game's frame (game_WxH.png) and the floor's
// (floor_WxH.png) into DIR and prints how many pixels differ by more than one
// level per channel, then exits: the check that the floor draws the picture.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/floor_replay.h"
#include "bench/frame_capture.h"
#include "engine/core/graphics.h"
#include "game/app/app.h"
#include "game/app/settings.h"
#include "game/app/wall_clock.h"
#include "game/sim/game_clock.h"
#include "game/sim/game_state.h"
#include "game/sim/new_game.h"
#include "platform/gfx/gl/backend.h"
#include "platform/os/clock.h"
#include "tools/brakka3d-run/screenshot.h"

namespace {

struct Size {
    int width, height;
    const char* name;
};
#ifdef BENCH_CHARACTERS
constexpr Size kSizes[] = {{640, 480, "640x480"}, {1920, 1080, "1920x1080"}};
#else
constexpr Size kSizes[] = {
    {640, 480, "640x480"}, {1280, 720, "1280x720"}, {1920, 1080, "1920x1080"}};
#endif

constexpr uint32_t kCalendarSeconds = 1'000'000'000;
constexpr uint32_t kSeed = 21;
// A mode change takes one frame to reset the device; the rest settle the view.
constexpr int kSettleFrames = 3;

os::FakeClock stillClock;
// The game both processes frame, made by StartGame.
std::unique_ptr<App> app;

// ---- The same scene in both processes ---------------------------------------------------

// The real start-up on a fixed calendar (start-up seeds from it), then a new
// game on a fixed seed, as a seeded brakka3d-run does. The still clock keeps
// every frame at game time zero.
bool StartGame() {
    if (chdir(BUILT_RUN_DIR) != 0)
        return false;
    os::SetClock(&stillClock);
    SetWallClock([] { return kCalendarSeconds; });
    app = std::make_unique<App>();
    if (!app->Start(nullptr, os::SW_SHOWDEFAULT))
        return false;
    app->game().clock.SeedRandom(kSeed);
#ifdef BENCH_CHARACTERS
    app->settings().settings.rules = RulesMode::Match;
#endif
    NewGame(app->game(), app->settings().settings);
    return true;
}

// A windowed back buffer of `size`, asked for the game's own way.
bool ShowSize(const Size& size) {
    Graphics& graphics = app->graphics();
    if (!graphics.ChangeMode(false, size.width, size.height))
        return false;
    for (int i = 0; i < kSettleFrames; ++i) app->RenderFrame();
    return graphics.Width() == size.width && graphics.Height() == size.height &&
           app->screenWidth() == size.width && app->screenHeight() == size.height;
}

// ---- The child: the frames on the recording device --------------------------------------

// The recording device reports the GL adapter's caps and desktop, so the game
// makes the choices it makes on GL (filters, depth format).
int CaptureChild(int fd) {
    gfx::gl::Install();
    gfx::Direct3D* gl = gfx::Direct3DCreate8(gfx::D3D_SDK_VERSION);
    gfx::Caps caps;
    gfx::DisplayMode desktop;
    const bool adapter =
        gl != nullptr &&
        gfx::Succeeded(gl->GetDeviceCaps(gfx::D3DADAPTER_DEFAULT, gfx::D3DDEVTYPE_HAL, &caps)) &&
        gfx::Succeeded(gl->GetAdapterDisplayMode(gfx::D3DADAPTER_DEFAULT, &desktop));
    if (gl != nullptr)
        gl->Release();
    if (!adapter)
        return 1;
    bench::InstallCaptureDevice(caps, desktop);
    if (!StartGame())
        return 1;
    std::vector<bench::CapturedFrame> frames(std::size(kSizes));
    for (size_t i = 0; i < frames.size(); ++i) {
        const Size& size = kSizes[i];
        if (!ShowSize(size) || !bench::CaptureFrame([] { app->RenderFrame(); }, &frames[i]) ||
            frames[i].width != static_cast<uint32_t>(size.width) ||
            frames[i].height != static_cast<uint32_t>(size.height)) {
            std::fprintf(stderr, "frame_floor_bench: no frame captured at %s\n", size.name);
            return 1;
        }
    }
    return bench::WriteFrames(fd, frames) ? 0 : 1;
}

// Forks before this process has touched SDL or GL; the child's frames, one per
// size, or false.
bool CaptureFrames(std::vector<bench::CapturedFrame>* frames) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        const int code = CaptureChild(pipeFds[1]);
        close(pipeFds[1]);
        std::fflush(nullptr);
        _exit(code);
    }
    close(pipeFds[1]);
    const bool read = child > 0 && bench::ReadFrames(pipeFds[0], frames);
    close(pipeFds[0]);
    int status = 0;
    const bool exited = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                        WEXITSTATUS(status) == 0;
    return read && exited && frames->size() == std::size(kSizes);
}

// ---- The benchmarks -------------------------------------------------------------------

// Puts the game at `size` unless it is there; false when its back buffer is not.
bool EnsureSize(const Size& size) {
    const Graphics& graphics = app->graphics();
    if ((graphics.Width() != size.width || graphics.Height() != size.height) && !ShowSize(size))
        return false;
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(SDL_GL_GetCurrentWindow(), &width, &height);
    return width == size.width && height == size.height;
}

void BM_EmptyFrame(benchmark::State& state, const Size& size) {
    if (!EnsureSize(size)) {
        state.SkipWithError("the back buffer is not at the size");
        return;
    }
    bench::EmptyFrames(state, app->graphics());
}

void BM_GameFrame(benchmark::State& state, const Size& size) {
    if (!EnsureSize(size)) {
        state.SkipWithError("the back buffer is not at the size");
        return;
    }
    app->RenderFrame();
    for (auto _ : state) {
        app->RenderFrame();
        glFinish();
    }
}

// Makes the context that was current when it was made current again when it
// goes, whatever was made current in between.
class KeepContext {
  public:
    KeepContext() : window_(SDL_GL_GetCurrentWindow()), context_(SDL_GL_GetCurrentContext()) {}
    ~KeepContext() { Restore(); }
    void Restore() { SDL_GL_MakeCurrent(window_, context_); }
    KeepContext(const KeepContext&) = delete;
    KeepContext& operator=(const KeepContext&) = delete;

  private:
    SDL_Window* window_;
    SDL_GLContext context_;
};

// The floor of `frame` in a bare context of its own, loaded and drawn once: the
// first frame makes llvmpipe build its code for each state it meets.
class Floor {
  public:
    explicit Floor(const bench::CapturedFrame& frame)
        : gl_(static_cast<int>(frame.width), static_cast<int>(frame.height)) {
        if (!gl_.Ready()) {
            why_ = "no GL context";
        } else if (replay_.Load(frame, &why_)) {
            replay_.Draw();
            glFinish();
            ready_ = true;
        }
    }
    // Null when ready, else why not.
    const char* Failure() const { return ready_ ? nullptr : why_.c_str(); }
    void Frame() {
        gl_.MakeCurrent();
        replay_.Draw();
        gl_.Swap();
        glFinish();
    }

  private:
    bench::BareGl gl_;
    bench::FloorReplay replay_;
    std::string why_;
    bool ready_ = false;
};

void BM_FillFloor(benchmark::State& state, const bench::CapturedFrame* frame) {
    if (frame == nullptr) {
        state.SkipWithError("no frame was captured");
        return;
    }
    KeepContext keep;
    Floor floor(*frame);
    if (floor.Failure() != nullptr) {
        state.SkipWithError(floor.Failure());
        return;
    }
    for (auto _ : state) floor.Frame();
}

// The game's frame and the floor's in turn, each timed on its own. Both meet
// the same load from the rest of the machine, so their ratio holds where the
// separate benchmarks, run seconds apart, drift.
void BM_GameOverFloor(benchmark::State& state, const Size& size,
                      const bench::CapturedFrame* frame) {
    if (frame == nullptr || !EnsureSize(size)) {
        state.SkipWithError("no frame was captured, or the back buffer is not at the size");
        return;
    }
    KeepContext game;
    Floor floor(*frame);
    if (floor.Failure() != nullptr) {
        state.SkipWithError(floor.Failure());
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration gameTime{}, floorTime{};
    for (auto _ : state) {
        game.Restore();
        const Clock::time_point start = Clock::now();
        app->RenderFrame();
        glFinish();
        const Clock::time_point middle = Clock::now();
        floor.Frame();
        gameTime += middle - start;
        floorTime += Clock::now() - middle;
    }
    const auto micros = [&](Clock::duration time) {
        return benchmark::Counter(std::chrono::duration<double, std::micro>(time).count(),
                                  benchmark::Counter::kAvgIterations);
    };
    state.counters["game_us"] = micros(gameTime);
    state.counters["floor_us"] = micros(floorTime);
    state.counters["game/floor"] =
        floorTime.count() > 0 ? static_cast<double>(gameTime.count()) / floorTime.count() : 0.0;
}

// The console's report, with each benchmark's time per iteration kept and the
// ratio of the frames taken in turn. With --benchmark_repetitions the time is
// that of the fastest repetition, the one other processes on the machine
// disturbed least, and the ratio the median one.
class TableReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> micros;
    std::map<std::string, double> inTurn;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration;
            if (run.error_occurred)
                continue;
            if (single || run.aggregate_name == "min")
                micros[run.run_name.function_name] = run.GetAdjustedRealTime();
            const auto ratio = run.counters.find("game/floor");
            if (ratio != run.counters.end() && (single || run.aggregate_name == "median"))
                inTurn[run.run_name.function_name] = ratio->second;
        }
    }
};

double Fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

// The sizes the three separate benchmarks all ran at; the others were filtered
// out or skipped. The last column is the ratio of the frames taken in turn.
void PrintTable(const TableReporter& report) {
    std::printf("\n%-10s %10s %10s %10s %8s %8s %8s\n", "size", "game us", "floor us", "empty us",
                "game/fl", "game/em", "in turn");
    for (const Size& size : kSizes) {
        const auto time = [&](const char* kind) {
            const auto found = report.micros.find(std::string(kind) + size.name);
            return found == report.micros.end() ? 0.0 : found->second;
        };
        const double game = time("BM_GameFrame/"), floor = time("BM_FillFloor/"),
                     empty = time("BM_EmptyFrame/");
        if (game == 0 || floor == 0 || empty == 0)
            continue;
        const auto inTurn = report.inTurn.find(std::string("BM_GameOverFloor/") + size.name);
        std::printf("%-10s %10.0f %10.0f %10.0f %8.2f %8.2f %8.2f\n", size.name, game, floor, empty,
                    game / floor, game / empty,
                    inTurn == report.inTurn.end() ? 0.0 : inTurn->second);
    }
}

// ---- The picture check ----------------------------------------------------------------

std::vector<uint8_t> ReadBackBuffer(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

struct Shot {
    std::string path;
    std::vector<uint8_t> pixels;
};

void OnPresent(int width, int height, void* user) {
    auto* shot = static_cast<Shot*>(user);
    shot->pixels = ReadBackBuffer(width, height);
    runner::WriteBackBufferPng(shot->path, width, height);
}

// Both pictures of each size side by side on disk, and how far apart they are.
int Compare(const std::vector<bench::CapturedFrame>& frames, const std::string& directory) {
    for (size_t i = 0; i < frames.size(); ++i) {
        const Size& size = kSizes[i];
        Shot game{directory + "/game_" + size.name + ".png", {}};
        Shot floor{directory + "/floor_" + size.name + ".png", {}};
        if (!ShowSize(size))
            return 1;
        gfx::gl::SetPresentHook(&OnPresent, &game);
        app->RenderFrame();
        gfx::gl::SetPresentHook(nullptr, nullptr);
        {
            KeepContext keep;
            bench::BareGl gl(size.width, size.height);
            bench::FloorReplay replay;
            std::string why;
            if (!gl.Ready() || !replay.Load(frames[i], &why)) {
                std::fprintf(stderr, "frame_floor_bench: the floor does not draw %s\n",
                             why.c_str());
                return 1;
            }
            replay.Draw();
            OnPresent(size.width, size.height, &floor);
            std::printf("%s: %s\n", size.name, replay.Summary().c_str());
        }
        size_t differing = 0;
        int largest = 0;
        for (size_t p = 0; p + 2 < game.pixels.size() && p + 2 < floor.pixels.size(); p += 3) {
            int most = 0;
            for (size_t c = 0; c < 3; ++c)
                most = std::max(most, std::abs(game.pixels[p + c] - floor.pixels[p + c]));
            differing += most > 1 ? 1 : 0;
            largest = std::max(largest, most);
        }
        std::printf("%s: %zu of %d pixels differ by more than one level (largest %d)\n", size.name,
                    differing, size.width * size.height, largest);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::vector<bench::CapturedFrame> frames;
    const bool captured = CaptureFrames(&frames);
    if (!captured)
        std::fprintf(stderr, "frame_floor_bench: no frames captured; the floor is skipped\n");

    std::string compareDirectory;
    if (argc == 3 && std::strcmp(argv[1], "--compare") == 0)
        compareDirectory = argv[2];

    gfx::gl::Install();
    if (!StartGame())
        return 1;
    if (!compareDirectory.empty()) {
        const int result = captured ? Compare(frames, compareDirectory) : 1;
        app->Shutdown();
        app.reset();
        return result;
    }

    for (size_t i = 0; i < std::size(kSizes); ++i) {
        const Size& size = kSizes[i];
        const bench::CapturedFrame* frame = captured ? &frames[i] : nullptr;
        benchmark::RegisterBenchmark((std::string("BM_EmptyFrame/") + size.name).c_str(),
                                     BM_EmptyFrame, size)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->ComputeStatistics("min", Fastest);
        benchmark::RegisterBenchmark((std::string("BM_GameFrame/") + size.name).c_str(),
                                     BM_GameFrame, size)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->ComputeStatistics("min", Fastest);
        benchmark::RegisterBenchmark((std::string("BM_FillFloor/") + size.name).c_str(),
                                     BM_FillFloor, frame)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->ComputeStatistics("min", Fastest);
        benchmark::RegisterBenchmark((std::string("BM_GameOverFloor/") + size.name).c_str(),
                                     BM_GameOverFloor, size, frame)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->ComputeStatistics("min", Fastest);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintTable(reporter);
    app->Shutdown();
    app.reset();
    return 0;
}

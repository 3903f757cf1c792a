// Start-up beside its floor, in one run:
//
//   BM_StartupToFirstFrame  the real game (brakka3d-run, offscreen, the dummy
//                           sound driver) started in a fresh directory holding
//                           the packages, with a script that shows one frame and
//                           asks for `startup`: the time from the spawn to that
//                           line, which the game prints right after presenting
//                           its first frame. Its parts, as the game measured
//                           them, are the counters (milliseconds, averaged);
//                           before_main is the spawn-to-frame time the game's
//                           own clock cannot see (exec and the dynamic loader).
//                           /0 with Mesa's shader cache as the machine has it
//                           (warm after the first start), /1 without it
//                           (MESA_SHADER_CACHE_DISABLE): every start compiles its
//                           shaders as the very first one on a machine does.
//   BM_ReadAndDecodePictures the floor: the same packages opened with the
//                           engine's reader and every picture the game loads
//                           read and decoded with the engine's decoder, nothing
//                           sized, no mip levels, no device.
//
// The first also decodes the pictures itself after its runs and reports
// decode_ms and ratio (its mean start-up over that decode time), so the ratio
// always compares figures of the same moment.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench/game_pictures.h"
#include "engine/resources/package_file.h"
#include "platform/d3dx/image.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Reads and decodes every picture; false when one is missing or undecodable.
bool ReadAndDecodePictures(const char* directory) {
    for (const bench::PictureSet& set : bench::kPictureSets) {
        PackageFile package;
        if (!package.Open(set.package, directory))
            return false;
        for (const bench::Picture& picture : set.pictures) {
            uint8_t* block = nullptr;
            const int32_t length = package.Read(package.Find(picture.name, true), block, true);
            d3dx::DecodedImage decoded;
            const bool ok = length > 0 && d3dx::DecodeImage(block, static_cast<size_t>(length),
                                                            &decoded) == d3dx::DecodeStatus::Ok;
            std::free(block);
            if (!ok)
                return false;
            benchmark::DoNotOptimize(decoded.image.texels.data());
        }
    }
    return true;
}

// A fresh directory with the packages and the script, removed at the end.
class RunDirectory {
  public:
    RunDirectory() {
        dir_ = fs::temp_directory_path() / ("brakka_startup_bench_" + std::to_string(::getpid()));
        std::error_code ec;
        fs::remove_all(dir_, ec);
        fs::create_directories(dir_, ec);
        for (const bench::PictureSet& set : bench::kPictureSets)
            fs::copy_file(fs::path(BUILT_RUN_DIR) / set.package, dir_ / set.package, ec);
        std::ofstream(dir_ / "startup.txt") << "wait 1\nstartup\n";
        ready_ = !ec;
    }
    ~RunDirectory() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    RunDirectory(const RunDirectory&) = delete;
    RunDirectory& operator=(const RunDirectory&) = delete;

    bool Ready() const { return ready_; }
    const fs::path& Path() const { return dir_; }

  private:
    fs::path dir_;
    bool ready_ = false;
};

// An environment variable set (or left as it is, for null) for a scope.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        const char* before = std::getenv(name);
        had_ = before != nullptr;
        if (had_)
            before_ = before;
        if (value != nullptr)
            ::setenv(name, value, 1);
    }
    ~ScopedVariable() {
        if (had_)
            ::setenv(name_, before_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    bool had_ = false;
    std::string before_;
};

struct StartupRun {
    double wallMs = 0;                     // spawn to the startup line
    std::map<std::string, double> values;  // the line's figures
};

// Spawns the runner in `dir` and waits for its startup line; false when it
// never comes (the runner's standard error is left on ours).
bool RunOnce(const fs::path& dir, StartupRun* run) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    char runner[] = RUNNER_PATH;
    char script[] = "startup.txt";
    char* argv[] = {runner, script, nullptr};
    pid_t child = 0;
    const Clock::time_point spawned = Clock::now();
    const int failed = posix_spawn(&child, runner, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (failed != 0) {
        ::close(out[0]);
        return false;
    }
    std::string text;
    bool lineSeen = false;
    char buffer[512];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(got));
        if (!lineSeen && text.find('\n') != std::string::npos) {
            run->wallMs = Milliseconds(Clock::now() - spawned);
            lineSeen = true;
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::istringstream words(text.substr(0, text.find('\n')));
    for (std::string word; words >> word;) {
        const size_t equals = word.find('=');
        if (equals != std::string::npos)
            run->values[word.substr(0, equals)] = std::strtod(word.c_str() + equals + 1, nullptr);
    }
    return lineSeen && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           run->values.count("startup") == 1;
}

void BM_StartupToFirstFrame(benchmark::State& state) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const bool cold = state.range(0) == 1;
    state.SetLabel(cold ? "no shader cache" : "shader cache");
    const ScopedVariable noCache("MESA_SHADER_CACHE_DISABLE", cold ? "true" : nullptr);
    RunDirectory dir;
    if (!dir.Ready()) {
        state.SkipWithError("cannot make the run directory; build game_assets");
        return;
    }
    std::map<std::string, double> sums;
    double wallSum = 0;
    for (auto _ : state) {
        StartupRun run;
        if (!RunOnce(dir.Path(), &run)) {
            state.SkipWithError("the runner printed no startup line");
            return;
        }
        state.SetIterationTime(run.wallMs / 1000.0);
        wallSum += run.wallMs;
        for (const auto& [key, value] : run.values) sums[key] += value;
    }
    for (const auto& [key, sum] : sums) {
        const std::string name = key == "startup" ? "in_game" : key;
        state.counters[name] = benchmark::Counter(sum, benchmark::Counter::kAvgIterations);
    }
    state.counters["before_main"] =
        benchmark::Counter(wallSum - sums["startup"], benchmark::Counter::kAvgIterations);

    // The floor, decoded here and now: the mean of a few rounds after one to
    // warm up, as a benchmark of it would settle on.
    constexpr int kRounds = 5;
    const std::string directory = dir.Path().string() + "/";
    Clock::duration decoding{};
    for (int round = 0; round <= kRounds; ++round) {
        const Clock::time_point begin = Clock::now();
        if (!ReadAndDecodePictures(directory.c_str())) {
            state.SkipWithError("a picture could not be read or decoded");
            return;
        }
        if (round > 0)
            decoding += Clock::now() - begin;
    }
    const double decodeMs = Milliseconds(decoding) / kRounds;
    const double startupMs = wallSum / static_cast<double>(state.iterations());
    state.counters["decode_ms"] = decodeMs;
    state.counters["ratio"] = startupMs / decodeMs;
}

void BM_ReadAndDecodePictures(benchmark::State& state) {
    for (auto _ : state) {
        if (!ReadAndDecodePictures(BUILT_RUN_DIR "/")) {
            state.SkipWithError("a picture could not be read or decoded; build game_assets");
            return;
        }
    }
}

BENCHMARK(BM_StartupToFirstFrame)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndDecodePictures)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

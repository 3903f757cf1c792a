// What brakka3d-server bears, measured side by side in one run on the
// loopback: the real server in a process of its own, and rooms of two players
// played by brakka3d-lobby-probe's load (one ENet host of this process), the
// room's authority sending a frame packet (33 bytes, as the game's) 60 times a
// second, each timed from its sending to its arrival at the other player.
//
//   BM_Direct          the same frames between two ENet hosts of this process
//                      with no server: the baseline
//   BM_Relayed/N       N rooms through the server. Counters: the share of
//                      frames forwarded within 1 ms, the median and the 99th
//                      percentile delay, the frames lost; the server's CPU (per
//                      cent of one core) and resident memory per room; and,
//                      against BM_Direct of the same run, the players' bytes a
//                      frame and the delay in frames of 1/60 s
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/free_port.h"
#include "tools/lobby-probe/probe.h"

namespace {

constexpr double kSeconds = 4;
constexpr uint32_t kFps = 60;
constexpr size_t kFramePacket = 33;

// The server, started once for the run with limits no load of one address
// reaches.
struct Server {
    pid_t pid = -1;
    uint16_t port = 0;

    Server() {
        port = testsupport::FreePort(SOCK_DGRAM);
        const std::string config = "/tmp/brakka_lobby_bench_" + std::to_string(::getpid()) + ".ini";
        {
            std::ofstream out(config);
            out << "[server]\naddress = 127.0.0.1\nport = " << port
                << "\nwebsocket_port = 0\n[limits]\nrooms = 4000\nconnections_per_address = "
                   "4095\n";
        }
        pid = ::fork();
        if (pid == 0) {
            if (!std::freopen("/dev/null", "w", stdout))
                ::_exit(126);
            ::execl(SERVER_PATH, SERVER_PATH, "--config", config.c_str(), nullptr);
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::remove(config.c_str());
    }
    ~Server() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // CPU seconds the server has used, and its resident memory in KiB.
    double CpuSeconds() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        unsigned long long user = 0, system = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                user = std::stoull(field);
            if (i == 15)
                system = std::stoull(field);
        }
        return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    double ResidentKiB() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stod(line.substr(6));
        }
        return 0;
    }
};

Server& TheServer() {
    static Server server;
    return server;
}

LoadFigures& DirectFigures() {
    static LoadFigures figures;
    return figures;
}

double BytesPerFrame(const LoadFigures& f) {
    return f.frames > 0
               ? static_cast<double>(f.sentBytes + f.receivedBytes) / static_cast<double>(f.frames)
               : 0;
}

void BM_Direct(benchmark::State& state) {
    for (auto _ : state) DirectFigures() = RunDirect(kSeconds, kFps, kFramePacket);
    const LoadFigures& f = DirectFigures();
    state.counters["p50_us"] = f.p50Us;
    state.counters["p99_us"] = f.p99Us;
    state.counters["bytes_per_frame"] = BytesPerFrame(f);
    state.counters["lost"] = static_cast<double>(f.lost);
}
BENCHMARK(BM_Direct)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Relayed(benchmark::State& state) {
    Server& server = TheServer();
    const auto rooms = static_cast<uint32_t>(state.range(0));
    const double idleKiB = server.ResidentKiB();
    double cpu = 0, busiestKiB = 0;
    LoadFigures f;
    for (auto _ : state) {
        const double before = server.CpuSeconds();
        std::thread watch([&] {
            // The memory at its fullest, while the rooms are open.
            for (int i = 0; i < 40; ++i) {
                busiestKiB = std::max(busiestKiB, server.ResidentKiB());
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        f = RunLoad("127.0.0.1", server.port, rooms, kSeconds, kFps, kFramePacket);
        watch.join();
        cpu = server.CpuSeconds() - before;
    }
    if (f.rooms != rooms) {
        state.SkipWithError("the rooms could not all be made");
        return;
    }
    const LoadFigures& direct = DirectFigures();
    const double frame = 1e6 / kFps;
    state.counters["within_1ms"] =
        f.frames > 0 ? static_cast<double>(f.within1ms) / static_cast<double>(f.frames) : 0;
    state.counters["p50_us"] = f.p50Us;
    state.counters["p99_us"] = f.p99Us;
    state.counters["worst_us"] = f.worstUs;
    state.counters["lost"] = static_cast<double>(f.lost);
    // Over the room's whole life: made, played for kSeconds, left.
    state.counters["cpu_pct_per_room"] = 100.0 * cpu / (kSeconds * rooms);
    state.counters["kib_per_room"] = (busiestKiB - idleKiB) / rooms;
    // What a room's two players pay against a direct game.
    state.counters["bytes_vs_direct"] =
        BytesPerFrame(direct) > 0 ? BytesPerFrame(f) / BytesPerFrame(direct) : 0;
    state.counters["frames_behind_vs_direct"] =
        (static_cast<double>(f.p50Us) - static_cast<double>(direct.p50Us)) / frame;
}
BENCHMARK(BM_Relayed)
    ->Arg(1)
    ->Arg(50)
    ->Arg(200)
    ->Arg(500)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

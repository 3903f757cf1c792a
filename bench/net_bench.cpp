// What network play costs, measured side by side in one run on the loopback:
// two headless games in this process, one hosting and one joining, the host's
// turn played at 60 frames a second of game time.
//
//   BM_LocalFrame       one frame of the game alone (AdvanceGame): the baseline
//   BM_NetworkFrame     the same frame played over the network: the host plays
//                       and sends it, the joiner takes it in and plays it. Its
//                       counters: heap blocks per frame (operator new, and
//                       ENet's blocks taken from the C heap), in steady play
//   BM_Traffic          bytes each way per second of game time, UDP and IP
//                       headers counted, while nobody touches anything (idle)
//                       and while a throw flies (flight); and the frames after
//                       the host's frame before the joiner shows it, with its
//                       frame right after the host's
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/allocation_counter.h"
#include "bench/record_device.h"
#include "game/ai/computer_duel.h"
#include "game/app/settings.h"
#include "game/net/memory.h"
#include "game/net/session.h"
#include "game/sim/game_state.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr double kDatagramHeaders = 28;  // IPv4 and UDP

// The host and the joiner in this process; the host's turn.
struct Pair {
    std::unique_ptr<GameState> games[2];
    NetSession sessions[2];
    Settings settings;
    bool ready = false;

    Pair() {
        for (auto& game : games) {
            game = std::make_unique<GameState>();
            if (!StartHeadlessGame(*game, 3))
                return;
        }
        if (!sessions[0].Host("127.0.0.1", 0) || !sessions[1].Join("127.0.0.1", sessions[0].Port()))
            return;
        for (int i = 0; i < 2000 && !(sessions[0].Playing() && sessions[1].Playing()); ++i)
            Tick(FrameInput{});
        // New games until the host has the turn.
        for (int i = 0; i < 50 && games[0]->throwers.current != 0; ++i) {
            sessions[0].Restart(*games[0], settings);
            for (int k = 0; k < 20; ++k) Tick(FrameInput{});
        }
        ready = sessions[1].Playing() && games[0]->throwers.current == 0;
    }

    // One frame of each side: the host's with `input`, then the joiner's.
    void Tick(const FrameInput& input) {
        for (int side = 0; side < 2; ++side) {
            GameState& game = *games[side];
            sessions[side].Service(game, settings, kFrame);
            if (!sessions[side].Playing())
                continue;
            game.clock.SetFrameTime(kFrame);
            sessions[side].Play(game, side == 0 ? input : FrameInput{});
        }
    }
};

FrameInput Charging(bool held) {
    FrameInput input;
    input.buttons = held ? 1 : 0;
    return input;
}

void BM_LocalFrame(benchmark::State& state) {
    bench::RecordDevice device;
    GameState game;
    if (!StartHeadlessGame(game, 3)) {
        state.SkipWithError("no game");
        return;
    }
    for (auto _ : state) {
        game.clock.SetFrameTime(kFrame);
        AdvanceGame(game, FrameInput{});
    }
}
BENCHMARK(BM_LocalFrame);

void BM_NetworkFrame(benchmark::State& state) {
    bench::RecordDevice device;
    Pair pair;
    if (!pair.ready) {
        state.SkipWithError("no network game");
        return;
    }
    for (int i = 0; i < 600; ++i) pair.Tick(FrameInput{});
    const uint64_t news = bench::AllocationCount();
    const uint64_t heap = netmemory::HeapAllocations();
    for (auto _ : state) pair.Tick(FrameInput{});
    const auto frames = static_cast<double>(state.iterations());
    state.counters["new_per_frame"] = static_cast<double>(bench::AllocationCount() - news) / frames;
    state.counters["enet_heap_per_frame"] =
        static_cast<double>(netmemory::HeapAllocations() - heap) / frames;
}
BENCHMARK(BM_NetworkFrame);

// Bytes each way per second of game time between two readings `frames` frames
// apart.
void Rates(const NetTraffic& a, const NetTraffic& b, int frames, double* up, double* down) {
    const double seconds = frames * static_cast<double>(kFrame);
    *up = (static_cast<double>(b.sentBytes - a.sentBytes) +
           kDatagramHeaders * static_cast<double>(b.sentDatagrams - a.sentDatagrams)) /
          seconds;
    *down = (static_cast<double>(b.receivedBytes - a.receivedBytes) +
             kDatagramHeaders * static_cast<double>(b.receivedDatagrams - a.receivedDatagrams)) /
            seconds;
}

void BM_Traffic(benchmark::State& state) {
    bench::RecordDevice device;
    for (auto _ : state) {
        Pair pair;
        if (!pair.ready) {
            state.SkipWithError("no network game");
            return;
        }
        const auto traffic = [&pair] { return pair.sessions[0].Figures().traffic; };
        double idleUp = 0, idleDown = 0, flightUp = 0, flightDown = 0;
        constexpr int kIdleFrames = 600;
        NetTraffic before = traffic();
        for (int i = 0; i < kIdleFrames; ++i) pair.Tick(FrameInput{});
        Rates(before, traffic(), kIdleFrames, &idleUp, &idleDown);

        // Aiming steeply up, a charge of two seconds, let go:
        // measured from the release until the throw is gone.
        FrameInput up;
        up.held.words[flowkeys::kUp >> 6] |= uint64_t{1} << (flowkeys::kUp & 63);
        for (int i = 0; i < 80; ++i) pair.Tick(up);
        for (int i = 0; i < 120; ++i) pair.Tick(Charging(true));
        before = traffic();
        pair.Tick(Charging(false));
        int flight = 1;
        for (; flight < 1200 && pair.games[0]->projectiles.InFlight(); ++flight)
            pair.Tick(FrameInput{});
        if (flight < 10) {
            state.SkipWithError("no flight");
            return;
        }
        Rates(before, traffic(), flight, &flightUp, &flightDown);

        // The joiner's frames, its frame right after the host's the first,
        // until it has played the host's frame.
        int frames = 1;
        const uint32_t sent = pair.sessions[0].Figures().frames + 1;
        pair.Tick(FrameInput{});
        for (; pair.sessions[1].Figures().frames < sent && frames < 100; ++frames)
            pair.Tick(FrameInput{});
        state.counters["idle_up_Bps"] = idleUp;
        state.counters["idle_down_Bps"] = idleDown;
        state.counters["flight_up_Bps"] = flightUp;
        state.counters["flight_down_Bps"] = flightDown;
        state.counters["flight_frames"] = flight;
        state.counters["delay_frames"] = frames;
        state.counters["rtt_ms"] = pair.sessions[0].Figures().roundTripMs;
    }
}
BENCHMARK(BM_Traffic)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

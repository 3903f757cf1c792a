// What the computer opponent costs and how well it throws, per level, on the
// simulation alone (no device, nothing drawn), at 60 frames a second.
//
//   BM_PlanTurn/L      the CPU time of its play over one turn, from the turn's
//                      start to the launch (the search, spread over frames, is
//                      nearly all of it), on seeded situations in turn;
//                      worst_frame_us is the dearest single frame seen,
//                      planning_frames the frames its search took
//   BM_Accuracy/L      200 seeded situations (where the throwers stand, the
//                      wind, who throws): the share of throws whose hit lies
//                      within one cell of the other thrower's roof cell
//   BM_Duel/A/B        seeded computer-against-computer matches to two round
//                      wins, level A as thrower 0 against level B: A's share
//                      of the matches decided, and the game frames simulated
//                      a second
//
// L, A, B: 0 Easy, 1 Normal, 2 Hard.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "game/ai/computer_duel.h"
#include "game/ai/computer_player.h"
#include "game/ai/throw_planner.h"
#include "game/sim/game_state.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kSituations = 200;
constexpr int kDuels = 50;
// Longer than any turn: planning, a second of aiming, a full charge, a flight.
constexpr int kTurnFrames = 1200;
constexpr int64_t kDuelFrames = 60 * 60 * 30;

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

ComputerLevel LevelOf(int64_t arg) {
    return static_cast<ComputerLevel>(arg);
}

// One frame with the computer's answer, its CPU time in `seconds`.
void Frame(GameState& game, ComputerPlayer& computer, double* seconds) {
    game.clock.SetFrameTime(kFrame);
    const double start = ThreadSeconds();
    const FrameInput input = computer.Play(game, RulesMode::FreePlay);
    *seconds = ThreadSeconds() - start;
    AdvanceGame(game, input);
}

void BM_PlanTurn(benchmark::State& state) {
    uint32_t seed = 0;
    double worst = 0;
    int64_t planningFrames = 0, turns = 0;
    for (auto _ : state) {
        auto game = std::make_unique<GameState>();
        if (!StartHeadlessGame(*game, ++seed)) {
            state.SkipWithError("no game");
            return;
        }
        ComputerPlayer computer(LevelOf(state.range(0)));
        double turn = 0;
        for (int frame = 0; frame < kTurnFrames && game->mode != kModeFlight; ++frame) {
            double seconds = 0;
            Frame(*game, computer, &seconds);
            turn += seconds;
            worst = std::max(worst, seconds);
            planningFrames += computer.CurrentPhase() == ComputerPlayer::Phase::planning ||
                                      computer.StepsThisFrame() > 0
                                  ? 1
                                  : 0;
        }
        ++turns;
        state.SetIterationTime(turn);
    }
    state.counters["worst_frame_us"] = worst * 1e6;
    state.counters["planning_frames"] =
        static_cast<double>(planningFrames) / static_cast<double>(std::max<int64_t>(turns, 1));
}
BENCHMARK(BM_PlanTurn)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

// Plays the first turn of a seeded game; true when its throw hit within one
// cell of the other thrower's roof cell.
bool HitsTheRoof(uint32_t seed, ComputerLevel level, bool* valid) {
    auto game = std::make_unique<GameState>();
    *valid = StartHeadlessGame(*game, seed);
    const Situation start = SituationOf(*game);
    BlockCell roof;
    if (!*valid || !SupportCell(start, 1 - start.me, &roof)) {
        *valid = false;
        return false;
    }
    ComputerPlayer computer(level);
    double seconds = 0;
    int frame = 0;
    for (; frame < kTurnFrames && game->mode != kModeFlight; ++frame)
        Frame(*game, computer, &seconds);
    for (; frame < kTurnFrames && game->projectiles.InFlight(); ++frame)
        Frame(*game, computer, &seconds);
    const gfx::Vector3 end = game->projectiles.LastEnd();
    BlockCell hit;
    if (game->projectiles.InFlight() ||
        !game->city.CellAt(end.x, end.y, end.z, &hit.column, &hit.level, &hit.layer)) {
        return false;
    }
    return std::abs(hit.column - roof.column) <= 1 && std::abs(hit.level - roof.level) <= 1 &&
           std::abs(hit.layer - roof.layer) <= 1;
}

void BM_Accuracy(benchmark::State& state) {
    int within = 0, situations = 0;
    for (auto _ : state) {
        for (uint32_t seed = 1; situations < kSituations; ++seed) {
            bool valid = false;
            within += HitsTheRoof(seed, LevelOf(state.range(0)), &valid) ? 1 : 0;
            situations += valid ? 1 : 0;
        }
    }
    state.counters["within_one_cell"] = static_cast<double>(within) / situations;
    state.counters["situations"] = situations;
}
BENCHMARK(BM_Accuracy)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Duel(benchmark::State& state) {
    int wins = 0, decided = 0, throws = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        for (uint32_t seed = 1; seed <= kDuels; ++seed) {
            auto game = std::make_unique<GameState>();
            GameSetup match;
            match.rules = RulesMode::Match;
            if (!StartHeadlessGame(*game, seed, match)) {
                state.SkipWithError("no game");
                return;
            }
            ComputerPlayer first(LevelOf(state.range(0))), second(LevelOf(state.range(1)));
            ComputerPlayer* const computers[2] = {&first, &second};
            const DuelResult result = PlayDuel(*game, computers, MatchWinner, kFrame, kDuelFrames);
            wins += result.winner == 0 ? 1 : 0;
            decided += result.winner >= 0 ? 1 : 0;
            throws += result.throws;
            frames += result.frames;
        }
    }
    // Game frames simulated a second of the machine's time, planning included.
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["first_wins"] = static_cast<double>(wins) / std::max(decided, 1);
    state.counters["decided"] = decided;
    state.counters["throws"] = throws;
}
BENCHMARK(BM_Duel)
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 2})
    ->Args({2, 1})
    ->Args({0, 2})
    ->Args({2, 0})
    ->Args({2, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

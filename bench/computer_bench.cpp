// What the computer opponent costs and how well it throws, per level, on the
// simulation alone (no device, nothing drawn), at 60 frames a second.
//
//   BM_PlanTurn/L      the CPU time of its play over one turn, from the turn's
//                      start to the launch (the search, spread over frames, is
//                      nearly all of it), on seeded situations in turn;
//                      worst_frame_us is the dearest single frame seen,
//                      planning_frames the frames its search took
//   BM_Accuracy/L      200 seeded situations (where the throwers stand, the
//                      wind, who throws), each a match's first throw: the
//                      share of throws whose hit lies
//                      within one cell of the other thrower's roof cell
//   BM_Duel/A/B        50 seeded computer-against-computer matches to two
//                      round wins, level A as thrower 0 against level B: A's
//                      share of the matches decided, and the game frames
//                      simulated a second
//   BM_Newcomer/L      50 seeded matches of the newcomer stand-in
//                      (tools/newcomer) against level L, on either side by
//                      turns: the stand-in's share of the matches decided
//   BM_HeadlessMatch/N the headless match test's games: N Hard computers play
//                      seeded matches to two round wins on the simulation
//                      alone; the game frames simulated a second and the
//                      turns taken, for two players and for three
//   BM_FirstMover/L    100 seeded matches of level L against itself: the share
//                      of the rounds decided that whoever threw first in them
//                      won, and the share of rounds drawn
//
// L, A, B: 0 Beginner, 1 Easy, 2 Normal, 3 Hard, 4 Expert.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "game/ai/computer_duel.h"
#include "game/ai/computer_player.h"
#include "game/ai/throw_planner.h"
#include "game/sim/game_state.h"
#include "tools/newcomer/newcomer.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kSituations = 200;
constexpr int kDuels = 50;
constexpr uint32_t kSameLevelMatches = 100;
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
    const FrameInput input =
        computer.Play(game, game.match.Active() ? RulesMode::Match : RulesMode::FreePlay);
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
    ->DenseRange(0, kComputerLevelCount - 1)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

// Plays the first turn of a seeded game; true when its throw hit within one
// cell of the other thrower's roof cell.
bool HitsTheRoof(uint32_t seed, ComputerLevel level, bool* valid) {
    auto game = std::make_unique<GameState>();
    GameSetup match;
    match.rules = RulesMode::Match;
    *valid = StartHeadlessGame(*game, seed, match);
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
BENCHMARK(BM_Accuracy)
    ->DenseRange(0, kComputerLevelCount - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A seeded match to two round wins; none, and the benchmark stopped, when it
// cannot be set up.
std::unique_ptr<GameState> SeededMatch(benchmark::State& state, uint32_t seed) {
    auto game = std::make_unique<GameState>();
    GameSetup match;
    match.rules = RulesMode::Match;
    if (!StartHeadlessGame(*game, seed, match)) {
        state.SkipWithError("no game");
        return nullptr;
    }
    return game;
}

void BM_Duel(benchmark::State& state) {
    int wins = 0, decided = 0, throws = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        for (uint32_t seed = 1; seed <= kDuels; ++seed) {
            const std::unique_ptr<GameState> game = SeededMatch(state, seed);
            if (game == nullptr)
                return;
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
void BM_HeadlessMatch(benchmark::State& state) {
    const auto players = static_cast<int32_t>(state.range(0));
    int64_t frames = 0;
    int32_t throws = 0, decided = 0;
    for (auto _ : state) {
        for (const uint32_t seed : {3u, 21u, 144u}) {
            auto game = std::make_unique<GameState>();
            GameSetup match;
            match.rules = RulesMode::Match;
            match.playerCount = players;
            if (!StartHeadlessGame(*game, seed, match)) {
                state.SkipWithError("no game");
                return;
            }
            std::vector<std::unique_ptr<ComputerPlayer>> computers;
            std::vector<ComputerPlayer*> playing;
            for (int32_t i = 0; i < players; ++i) {
                computers.push_back(std::make_unique<ComputerPlayer>(ComputerLevel::Hard));
                playing.push_back(computers.back().get());
            }
            const DuelResult result = PlayDuel(*game, playing, MatchWinner, kFrame, kDuelFrames);
            frames += result.frames;
            throws += result.throws;
            decided += result.winner >= 0 ? 1 : 0;
        }
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["throws"] = throws;
    state.counters["decided"] = decided;
}
BENCHMARK(BM_HeadlessMatch)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);

// Each level against the next one up and the one above that, both ways round.
void DuelPairs(benchmark::internal::Benchmark* bench) {
    for (int a = 0; a < kComputerLevelCount; ++a) {
        for (int b = a + 1; b < std::min(a + 3, kComputerLevelCount); ++b) {
            bench->Args({a, b});
            bench->Args({b, a});
        }
    }
}
BENCHMARK(BM_Duel)->Apply(DuelPairs)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Newcomer(benchmark::State& state) {
    int wins = 0, decided = 0;
    for (auto _ : state) {
        for (uint32_t seed = 1; seed <= kDuels; ++seed) {
            const std::unique_ptr<GameState> game = SeededMatch(state, seed);
            if (game == nullptr)
                return;
            const int side = static_cast<int>(seed % 2);
            Newcomer newcomer(side, seed);
            ComputerPlayer computer(LevelOf(state.range(0)));
            DuelPlayer players[2];
            players[side] = [&newcomer](const GameState& played, RulesMode) {
                return newcomer.Play(played);
            };
            players[1 - side] = [&computer](const GameState& played, RulesMode rules) {
                return computer.Play(played, rules);
            };
            const DuelResult result = PlayDuel(*game, players, MatchWinner, kFrame, kDuelFrames);
            wins += result.winner == side ? 1 : 0;
            decided += result.winner >= 0 ? 1 : 0;
        }
    }
    state.counters["newcomer_wins"] = static_cast<double>(wins) / std::max(decided, 1);
    state.counters["decided"] = decided;
}
BENCHMARK(BM_Newcomer)
    ->DenseRange(0, kComputerLevelCount - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Watches a match frame by frame for who threw first in each round and who won it.
class RoundWatch {
  public:
    void See(const GameState& game) {
        const MatchState& match = game.match;
        if (match.phase == MatchPhase::Playing)
            starter_ = match.starter;
        if (!game.events.roundEnded)
            return;
        if (match.roundResult == MatchState::kDraw)
            ++drawn_;
        else
            (match.roundResult == starter_ ? firstWon_ : secondWon_) += 1;
    }
    int FirstWon() const { return firstWon_; }
    int Decided() const { return firstWon_ + secondWon_; }
    int Drawn() const { return drawn_; }

  private:
    int32_t starter_ = MatchState::kNobody;
    int firstWon_ = 0, secondWon_ = 0, drawn_ = 0;
};

void BM_FirstMover(benchmark::State& state) {
    RoundWatch watch;
    for (auto _ : state) {
        for (uint32_t seed = 1; seed <= kSameLevelMatches; ++seed) {
            const std::unique_ptr<GameState> game = SeededMatch(state, seed);
            if (game == nullptr)
                return;
            ComputerPlayer first(LevelOf(state.range(0))), second(LevelOf(state.range(0)));
            ComputerPlayer* const computers[2] = {&first, &second};
            PlayDuel(
                *game, computers,
                [&watch](const GameState& played) {
                    watch.See(played);
                    return MatchWinner(played);
                },
                kFrame, kDuelFrames);
        }
    }
    state.counters["first_mover_wins"] =
        static_cast<double>(watch.FirstWon()) / std::max(watch.Decided(), 1);
    state.counters["rounds_decided"] = watch.Decided();
    state.counters["rounds_drawn"] = watch.Drawn();
}
BENCHMARK(BM_FirstMover)
    ->DenseRange(0, kComputerLevelCount - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

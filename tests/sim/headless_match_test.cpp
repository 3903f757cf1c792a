// Hard computers play whole matches on the simulation alone: no window, no
// device, no clock but the game's. The match ends with a winner, a replay from
// the same seed is the same match frame for frame, and the game read back from
// its bytes at any point goes on exactly as the one it was written from. A
// third player is a count: three computers play a match through, the turn
// going round all three and passing over whoever is out.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/ai/computer_duel.h"
#include "game/ai/computer_player.h"
#include "game/sim/game_bytes.h"
#include "game/sim/game_state.h"

namespace {

constexpr float kFrame = 1.0f / 60;
constexpr int64_t kMostFrames = 60 * 60 * 30;  // half an hour of play

GameSetup MatchTo(int wins, int32_t players = 2) {
    GameSetup setup;
    setup.rules = RulesMode::Match;
    setup.wins = wins;
    setup.playerCount = players;
    return setup;
}

DuelResult PlayMatch(GameState& game, uint32_t seed) {
    EXPECT_TRUE(StartHeadlessGame(game, seed, MatchTo(2)));
    ComputerPlayer first(ComputerLevel::Hard), second(ComputerLevel::Hard);
    ComputerPlayer* const computers[2] = {&first, &second};
    return PlayDuel(game, computers, MatchWinner, kFrame, kMostFrames);
}

TEST(HeadlessMatch, TwoHardComputersPlayEachSeedToAWinnerTheSameWayEveryTime) {
    for (const uint32_t seed : {3u, 21u, 144u}) {
        SCOPED_TRACE(seed);
        auto first = std::make_unique<GameState>();
        const DuelResult played = PlayMatch(*first, seed);
        ASSERT_GE(played.winner, 0) << "no winner in " << played.frames << " frames";
        EXPECT_EQ(first->match.score[played.winner], 2);
        EXPECT_GE(played.throws, 2);

        auto again = std::make_unique<GameState>();
        const DuelResult replayed = PlayMatch(*again, seed);
        EXPECT_EQ(replayed.winner, played.winner);
        EXPECT_EQ(replayed.frames, played.frames);
        EXPECT_EQ(GameChecksum(*again), GameChecksum(*first));
    }
}

TEST(HeadlessMatch, AGameReadBackFromItsBytesPlaysOnAsTheOriginal) {
    auto original = std::make_unique<GameState>();
    ASSERT_TRUE(StartHeadlessGame(*original, 9, MatchTo(1)));
    ComputerPlayer left(ComputerLevel::Hard), right(ComputerLevel::Hard);
    ComputerPlayer* const computers[2] = {&left, &right};
    // Into the first flight, then written down mid-throw.
    PlayDuel(
        *original, computers, [](const GameState& g) { return g.mode == kModeFlight ? 0 : -1; },
        kFrame, kMostFrames);
    ASSERT_EQ(original->mode, kModeFlight);
    const std::vector<uint8_t> bytes = EncodeGame(*original);

    auto copy = std::make_unique<GameState>();
    ASSERT_TRUE(StartHeadlessGame(*copy, 1));
    ASSERT_TRUE(DecodeGame(bytes.data(), bytes.size(), *copy));
    ASSERT_EQ(GameChecksum(*copy), GameChecksum(*original));
    for (int frame = 0; frame < 600; ++frame) {
        original->clock.SetFrameTime(kFrame);
        AdvanceGame(*original, FrameInput{});
        copy->clock.SetFrameTime(kFrame);
        AdvanceGame(*copy, FrameInput{});
        ASSERT_EQ(GameChecksum(*copy), GameChecksum(*original)) << "frame " << frame;
    }
}

// What a game of three showed, frame by frame, while it was played.
struct TurnsSeen {
    bool hadTurn[3] = {};
    int32_t passes = 0;
    int32_t passesOverOneOut = 0;  // turns that went past a thrower out of the round
    int32_t passesToOneOut = 0;    // turns given to a thrower out while the round went on
    int32_t rounds = 0;
};

TEST(HeadlessMatch, ThreeHardComputersPlayAMatchWithTheTurnGoingRoundThoseStillIn) {
    auto game = std::make_unique<GameState>();
    ASSERT_TRUE(StartHeadlessGame(*game, 7, MatchTo(2, 3)));
    ASSERT_EQ(game->throwers.count, 3);
    ComputerPlayer a(ComputerLevel::Hard), b(ComputerLevel::Hard), c(ComputerLevel::Hard);
    ComputerPlayer* const computers[] = {&a, &b, &c};

    TurnsSeen seen;
    int32_t before = game->throwers.current;
    std::vector<uint8_t> midRound;  // the bytes of a round with one thrower out
    const auto watch = [&](const GameState& g) {
        const MatchState& match = g.match;
        const int32_t now = g.throwers.current;
        seen.hadTurn[now] = true;
        seen.rounds += g.events.roundEnded ? 1 : 0;
        if (g.events.turnPassed && match.phase == MatchPhase::Playing) {
            ++seen.passes;
            seen.passesToOneOut += match.out[now];
            seen.passesOverOneOut += now != (before + 1) % 3 ? 1 : 0;
            if (midRound.empty() && PlayersIn(g) == 2)
                midRound = EncodeGame(g);
        }
        before = now;
        return MatchWinner(g);
    };
    const DuelResult played = PlayDuel(*game, computers, watch, kFrame, kMostFrames);
    ASSERT_GE(played.winner, 0) << "no winner in " << played.frames << " frames";
    EXPECT_EQ(game->match.score[played.winner], 2);
    EXPECT_EQ(game->throwers.count, 3) << "every round has the three";
    EXPECT_GE(seen.rounds, 2);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(seen.hadTurn[i]) << "thrower " << i;
    EXPECT_GT(seen.passes, 3);
    EXPECT_EQ(seen.passesToOneOut, 0);
    EXPECT_GT(seen.passesOverOneOut, 0);

    // The game of three as bytes, read into two other games of two, is the
    // same game in both: it plays on alike to the end, nothing of what either
    // held before left in it.
    ASSERT_FALSE(midRound.empty());
    auto one = std::make_unique<GameState>();
    auto other = std::make_unique<GameState>();
    ASSERT_TRUE(StartHeadlessGame(*one, 1));
    ASSERT_TRUE(StartHeadlessGame(*other, 2, MatchTo(3)));
    for (GameState* g : {one.get(), other.get()}) {
        ASSERT_TRUE(DecodeGame(midRound.data(), midRound.size(), *g));
        EXPECT_EQ(g->throwers.count, 3);
        EXPECT_EQ(PlayersIn(*g), 2);
        EXPECT_EQ(EncodeGame(*g), midRound);
    }
    DuelResult ends[2];
    GameState* games[] = {one.get(), other.get()};
    for (int i = 0; i < 2; ++i) {
        ComputerPlayer x(ComputerLevel::Hard), y(ComputerLevel::Hard), z(ComputerLevel::Hard);
        ComputerPlayer* const players[] = {&x, &y, &z};
        ends[i] = PlayDuel(*games[i], players, MatchWinner, kFrame, kMostFrames);
    }
    EXPECT_GE(ends[0].winner, 0);
    EXPECT_EQ(ends[0].winner, ends[1].winner);
    EXPECT_EQ(ends[0].frames, ends[1].frames);
    EXPECT_EQ(GameChecksum(*one), GameChecksum(*other));
}

}  // namespace

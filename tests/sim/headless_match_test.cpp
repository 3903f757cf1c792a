// Two Hard computers play whole matches on the simulation alone: no window, no
// device, no clock but the game's. The match ends with a winner, a replay from
// the same seed is the same match frame for frame, and the game read back from
// its bytes at any point goes on exactly as the one it was written from.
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

GameSetup MatchTo(int wins) {
    GameSetup setup;
    setup.rules = RulesMode::Match;
    setup.wins = wins;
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

}  // namespace

// Computers playing each other on the game state alone, with no window and
// no person: the harness of the level-against-level figures and of long runs
// that need no picture. The city still needs its device (SetCityDevice); the
// recording device does.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "game/sim/game_flow.h"
#include "game/sim/game_setup.h"

class ComputerPlayer;
struct GameState;

// Sets `game` up as the shell starts one, without a view, the calendar's
// seconds being `seed`: the game's city, gravity, the projectiles' bounds, the
// game the program opens on, and a new game of `setup` when it asks for a
// match. The same throwers' places, winds and cities as `brakka3d-run --seed`,
// which played at its 1/60 s a frame (kRunnerFrame) gives the same game.
bool StartHeadlessGame(GameState& game, uint32_t seed, const GameSetup& setup = GameSetup{});

// brakka3d-run's frame: 1/60 s as its clock counts it, in whole microseconds.
constexpr float kRunnerFrame = 16667e-6f;

// Who has won `game` so far: a thrower's index, -1 while nobody has.
using WinnerOf = std::function<int(const GameState& game)>;

// The match's winner, once it has one.
int MatchWinner(const GameState& game);

struct DuelResult {
    int winner = -1;  // -1: nobody within the frames
    int64_t frames = 0;
    int32_t throws = 0;
};

// One side of a duel: its input for a frame of `game` under `rules`.
using DuelPlayer = std::function<FrameInput(const GameState& game, RulesMode rules)>;

// Plays `game` frame by frame at `frameSeconds`, each thrower's turns by its
// player (players[i] plays thrower i; a thrower without one does nothing)
// under the game's rules (between a match's rounds the player whose turn it
// is goes on), until `winner` names one or `frames` have passed.
DuelResult PlayDuel(GameState& game, std::span<const DuelPlayer> players, const WinnerOf& winner,
                    float frameSeconds, int64_t frames);
// The same with computers (computers[i] plays thrower i; none: nobody does).
DuelResult PlayDuel(GameState& game, std::span<ComputerPlayer* const> computers,
                    const WinnerOf& winner, float frameSeconds, int64_t frames);

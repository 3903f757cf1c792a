/*
 * Steps a game at a fixed frame time, with callables in place of devices. The ComputerPlayer
 * overload of PlayDuel wraps its computers and hands over to the general loop, which asks the
 * current thrower's callable for input, advances the game, then consults `winner`.
 */
#include "game/ai/computer_duel.h"

#include <vector>

#include "game/ai/computer_player.h"
#include "game/sim/game_state.h"
#include "game/sim/new_game.h"

bool StartHeadlessGame(GameState& game, uint32_t seed, const GameSetup& setup) {
    if (!CreateGameCity(game))
        return false;
    game.city.Generate(kCitySeed);
    SetUpGameWorld(game);
    StartFirstGame(game, setup, seed);
    if (setup.rules == RulesMode::Match)
        NewGame(game, setup);
    return game.throwers.current >= 0;
}

int MatchWinner(const GameState& game) {
    return game.match.phase == MatchPhase::MatchOver ? game.match.winner : -1;
}

DuelResult PlayDuel(GameState& game, std::span<ComputerPlayer* const> computers,
                    const WinnerOf& winner, float frameSeconds, int64_t frames) {
    std::vector<DuelPlayer> players(computers.size());
    for (size_t i = 0; i < computers.size(); ++i) {
        // A null entry leaves an empty function, which the loop tests for before calling.
        if (ComputerPlayer* computer = computers[i]) {
            players[i] = [computer](const GameState& played, RulesMode rules) {
                return computer->Play(played, rules);
            };
        }
    }
    return PlayDuel(game, players, winner, frameSeconds, frames);
}

DuelResult PlayDuel(GameState& game, std::span<const DuelPlayer> players, const WinnerOf& winner,
                    float frameSeconds, int64_t frames) {
    DuelResult result;
    // Read once, so the rules passed to players stay the same even if the match ends midway.
    const RulesMode rules = game.match.Active() ? RulesMode::Match : RulesMode::FreePlay;
    while (result.frames < frames && result.winner < 0) {
        // Set before the player is asked: ComputerPlayer::Play times its turn and steers by it.
        game.clock.SetFrameTime(frameSeconds);
        const int32_t current = game.throwers.current;
        FrameInput input;
        if (current >= 0 && static_cast<size_t>(current) < players.size() && players[current])
            input = players[current](game, rules);
        // Sampled before the advance so only entering flight counts: a flight lasting 90 frames
        // adds one throw.
        const bool flying = game.mode == kModeFlight;
        AdvanceGame(game, input);
        if (!flying && game.mode == kModeFlight)
            ++result.throws;
        ++result.frames;
        result.winner = winner(game);
    }
    return result;
}

// A match: rounds played to a number of wins. Blasts and falls hurt the
// throwers, the sea puts them out at once, and it rises when turn after turn
// goes by without a hurt; a round ends when at most one thrower is left in and
// everything has come to rest, the one left scores (nobody left: a draw), and
// the next round is played on a new city. An optional turn time passes the turn of a player who
// does not throw in time. In free play none of it runs.
#pragma once

#include <cstdint>

#include "game/sim/throwers.h"

struct FrameInput;
struct GameState;

enum class MatchPhase : uint8_t {
    Off,        // free play
    Playing,    // a round is being played
    RoundOver,  // the round's banner: Enter or a click starts the next one
    MatchOver,  // the winner's banner: Enter or a click plays again
};
constexpr uint8_t kMatchPhaseCount = 4;

struct MatchState {
    static constexpr int32_t kNobody = -1;
    static constexpr int32_t kDraw = -2;  // a round's result when everybody went out
    static constexpr int32_t kMaxRounds = 1000;
    static constexpr int32_t kMaxTurns = 1000000;  // turnsPlayed stops counting there

    MatchPhase phase = MatchPhase::Off;
    int32_t winsNeeded = 2;
    int32_t turnSeconds = 0;  // 0: no turn time
    int32_t round = 0;        // 1 for the first round
    int32_t score[kMaxPlayers] = {};
    int32_t roundResult = kNobody;  // the last round's winner, or kDraw
    int32_t winner = kNobody;       // the match's, once over
    float turnLeft = 0;             // seconds of the turn time left
    int32_t turnOf = -1;            // whose turn turnLeft counts
    uint32_t citySeed = 0;          // this round's city
    // Each thrower: out of the round, falling, where its fall began and where
    // it stood at the end of the last frame.
    uint8_t out[kMaxPlayers] = {};
    uint8_t falling[kMaxPlayers] = {};
    float fallTop[kMaxPlayers] = {};
    float lastY[kMaxPlayers] = {};
    // The sea (match_rules.h): whether anybody was hurt in the turn being
    // played, the turns in a row without a hurt before it (up to kCalmTurns),
    // and the storeys it has climbed this round.
    uint8_t hurtThisTurn = 0;
    int32_t calmTurns = 0;
    int32_t seaRisen = 0;
    // Who threw first this round (the loser of the last one, after the
    // first), and the turns of the round gone by: the first, the starter's,
    // hurts at matchrules::kOpeningShare.
    int32_t starter = kNobody;
    int32_t turnsPlayed = 0;

    bool Active() const { return phase != MatchPhase::Off; }
};

// One frame of the rules, after the flight, the falls and the turn timer and
// before the throw: hurts from the frame's blasts and from landings, the sea,
// the end of a round, the banners' Enter or click, the turn time, and a new
// wind as each turn passes.
void AdvanceMatch(GameState& game, const FrameInput& input);

// The match's state for a game whose city (built from `citySeed`) and throwers
// were just set up: round 1 when `rounds` is on, free play otherwise.
void ResetMatch(GameState& game, bool rounds, int32_t winsNeeded, int32_t turnSeconds,
                uint32_t citySeed);

// Starts the round after the one shown: a new city from a new seed, the
// throwers placed anew under their names, a new wind; the loser of the round
// shown throws first (after a draw, whoever did not start it).
void NextRound(GameState& game);

// Who throws first in the round after the one just played: the one after its
// winner in turn order (with two, its loser), after a draw the one after its
// own first mover; kNobody when neither is known.
int32_t NextStarter(const GameState& game);

// The throwers not out of the round: all of them in free play.
int32_t PlayersIn(const GameState& game);

// Where the sea stands: risen in a long calm of a match, else the water's own
// level.
float SeaLevel(const MatchState& match);

// The share of a blast's or a fall's hurt that counts in the turn being played: less in the
// round's opening turn, which was the starter's.
float HurtShare(const MatchState& match);

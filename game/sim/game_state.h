// One game: everything that decides what happens next. The program owns one and
// builds it at start-up; every frame advances it by the input and the frame time
// (game_flow.h), and the view shows it. Nothing of a game lives anywhere else, so
// it can be read, simulated, written to bytes and compared as one value
// (game_bytes.h), with no window, device or clock.
#pragma once

#include <cstdint>

#include "game/sim/arsenal.h"
#include "game/sim/city_grid.h"
#include "game/sim/fires.h"
#include "game/sim/frame_events.h"
#include "game/sim/game_clock.h"
#include "game/sim/game_flow.h"
#include "game/sim/match.h"
#include "game/sim/projectiles.h"
#include "game/sim/throwers.h"

struct GameState {
    GameState() = default;
    GameState(const GameState&) = delete;
    GameState& operator=(const GameState&) = delete;

    // Points the members at each other: the throwers and the projectiles at this
    // city and this clock, the projectiles' effects, splashes and blasts at this
    // game's frame events.
    void Connect() {
        throwers.SetCity(&city);
        throwers.SetClock(&clock);
        projectiles.SetCity(&city);
        projectiles.SetClock(&clock);
        projectiles.SetEvents(&events);
        projectiles.SetThrowers(&throwers);
        projectiles.SetFires(&fires);
    }

    // The frame time, gravity, wind and random generator of this game.
    GameClock clock;
    CityGrid city;
    Throwers throwers;
    ProjectileList projectiles;
    int32_t mode = 0;  // kModeOrbit, kModeAim, kModeFlight; 0 before start-up
    FlowState flow;
    // Rounds, score and the turn time of a match; at rest in free play.
    MatchState match;
    // The rule set's weapons, each player's counts and choice, the fuse and
    // the mark; and the fires burning on the roofs.
    ArsenalState arsenal;
    FireList fires;
    // New games and rounds begun, and games read back from bytes: what shows
    // the game starts afresh when the first moves, and looks for the current
    // thrower again when the second does. Not part of the game's value.
    uint32_t plays = 0;
    uint32_t restores = 0;
    // What the last frame did (not part of the game's value; see frame_events.h).
    FrameEvents events;
};

// The game exactly as it always was: free play with the one projectile (the
// Classic rule set), the boxes for throwers and the cameras it always had.
// Whatever the game gained since (aiming aids, characters, the match's wind,
// other weapons) applies to every game but this one.
inline bool ClassicGame(const GameState& game) {
    return !game.match.Active() && game.arsenal.rules == RuleSet::classic;
}

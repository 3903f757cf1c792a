// One game: everything that decides what happens next and what the player sees
// of it. The shell owns one and builds it at start-up; every frame advances it by
// the input and the frame time, then draws it (game_flow.h). Nothing of a game
// lives anywhere else, so it can be read, simulated, written to bytes and
// compared as one value (game_bytes.h).
#pragma once

#include <cstdint>

#include "game/sim/city_grid.h"
#include "game/sim/frame_events.h"
#include "game/sim/game_clock.h"
#include "game/sim/game_flow.h"
#include "game/sim/match.h"
#include "game/sim/projectiles.h"
#include "game/sim/throwers.h"
#include "game/view/hud.h"
#include "game/view/particles.h"

struct WindSockState {
    float time = 0;       // animation time, 0 at start
    uint32_t period = 0;  // the animation's length, taken from the model
};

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
    }

    // The frame time, gravity, wind and random generator of this game.
    GameClock clock;
    CityGrid city;
    Throwers throwers;
    ProjectileList projectiles;
    ParticleSystem particles;
    int32_t mode = 0;  // kModeOrbit, kModeAim, kModeFlight; 0 before start-up
    FlowState flow;
    HudState hud;
    WindSockState sock;
    // Rounds, score and the turn time of a match; at rest in free play.
    MatchState match;
    // What the last frame did (not part of the game's value; see frame_events.h).
    FrameEvents events;
};

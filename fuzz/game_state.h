// The game a game_state fuzz input is read into, and the seeds are written from:
// its parts connected as the shell connects them. Reading a game's bytes needs
// the simulation alone: no device, no window.
#pragma once

#include "game/sim/city_grid.h"
#include "game/sim/game_state.h"

namespace fuzzing {

inline void PrepareGame(GameState& game) {
    game.Connect();
    game.city.SetCellSize(4.0f, 4.0f, 4.0f);
    game.projectiles.Init();
    game.projectiles.SetBounds(-800, 800, -105, 800, -800, 800);
    game.throwers.Init();
}

}  // namespace fuzzing

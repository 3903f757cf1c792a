// The game a game_state fuzz input is read into, and the seeds are written from:
// its parts connected as the shell connects them, its city on the recording
// device of the run.
#pragma once

#include "fuzz/record_device.h"
#include "game/sim/city_grid.h"
#include "game/sim/game_state.h"

namespace fuzzing {

inline void PrepareGame(GameState& game) {
    static gfx::Device* device = [] {
        gfx::record::Options options;
        options.logDraws = false;
        gfx::Device* made = MakeRecordDevice(options, false);
        SetCityDevice(made);
        return made;
    }();
    (void)device;
    game.Connect();
    game.city.PrepareScratch(4.0f, 4.0f, 4.0f);
    game.projectiles.Init();
    game.projectiles.SetBounds(-800, 800, -105, 800, -800, 800);
    game.throwers.Init();
}

}  // namespace fuzzing

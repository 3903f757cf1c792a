// One machine of a network game in a test: its headless game, its settings,
// its session, and who plays its thrower on its turns.
#pragma once

#include <memory>

#include "game/ai/computer_duel.h"
#include "game/ai/computer_player.h"
#include "game/net/session.h"
#include "game/sim/game_setup.h"
#include "game/sim/game_state.h"

namespace nettest {

struct Side {
    explicit Side(float seconds, uint32_t seed) : frameSeconds(seconds) {
        game = std::make_unique<GameState>();
        started = StartHeadlessGame(*game, seed);
    }

    // One rendered frame: the network first, then the frame of play.
    void Frame() {
        net.Service(*game, settings, frameSeconds);
        if (!net.Playing())
            return;
        game->clock.SetFrameTime(frameSeconds);
        FrameInput input = local;
        if (computerPlays && !net.Watching())
            input = WithComputerPlay(local, computer.Play(*game, settings.rules));
        net.Play(*game, input);
    }

    std::unique_ptr<GameState> game;
    bool started = false;
    GameSetup settings;
    NetSession net;
    ComputerPlayer computer{ComputerLevel::Easy};
    bool computerPlays = true;
    FrameInput local;  // what the person at this side does
    float frameSeconds;
};

}  // namespace nettest

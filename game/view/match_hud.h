// What a match adds to the heads-up display: the round and the score at the
// top, whose turn it is (and whether a computer plays it), who starts the
// round, the turn time left, a new wind as a turn brings it, each hurt as a
// number rising over the thrower, and the banner between rounds and at the end
// of the match, which says who starts the next round.
#pragma once

#include "game/sim/throwers.h"
#include "platform/gfx/types.h"

struct GameState;
struct GameView;
struct ViewState;

// What the match's display keeps from frame to frame.
struct MatchShown {
    // How long "New wind" stays under the score once a turn has brought one.
    static constexpr float kWindSeconds = 2.5f;

    // The throwers a computer plays here, as the program says.
    bool computer[kMaxPlayers] = {};
    float windAge = kWindSeconds;
};

// One frame of it: a new wind shows from the frame it came.
void AdvanceMatchShown(MatchShown& shown, const GameState& game);

// In a 2D pass of its own after the HUD, with the view the scene was drawn
// from; nothing at all in free play.
void DrawMatchHud(const GameState& game, const ViewState& state, const GameView& view,
                  const gfx::Matrix& sceneView);

// What a match adds to the heads-up display: the round and the score at the
// top, the turn time left, each hurt as a number rising over the thrower, and
// the banner between rounds and at the end of the match.
#pragma once

#include "platform/gfx/types.h"

struct GameState;
struct GameView;
struct ViewState;

// In a 2D pass of its own after the HUD, with the view the scene was drawn
// from; nothing at all in free play.
void DrawMatchHud(const GameState& game, const ViewState& state, const GameView& view,
                  const gfx::Matrix& sceneView);

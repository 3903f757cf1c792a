// The weapon bar of every rule set but Classic: at the foot of the screen,
// between the two players' panels, the weapon the current player throws next
// with what is left of it (and the grenade's fuse), over a row of the bar's
// slots, one per weapon in the order of the number keys, each with its key and
// its count, the chosen one lit and the spent ones dark. While the air strike
// is chosen its mark is drawn where it stands on the city. Everyone at the
// screen sees whose weapon it is and what it is.
#pragma once

#include "platform/gfx/types.h"

struct GameState;
struct GameView;

// In a 2D pass of its own after the HUD, with the view the scene was drawn
// from; nothing at all under the Classic rule set.
void DrawWeaponBar(const GameState& game, const GameView& view, const gfx::Matrix& sceneView);

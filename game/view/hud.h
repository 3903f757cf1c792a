// The 2D overlay of every frame: a panel in each bottom corner for a thrower of
// that half of the players, with two players one each (portrait, name, health
// bar, aim angles, a bobbing arrow over the thrower whose turn it is), the force
// wedges, the aim view's crosshair and the wind strength.
// Positions are pixels of a 640 x 480 screen, counted from the top-left corner;
// in a window of another shape the pieces keep to its edges and corners.
#pragma once

#include <cstdint>

#include "game/sim/throwers.h"

struct GameState;
struct GameView;
struct ViewState;

// The hud sprite slots the display draws.
namespace hudslots {
constexpr int32_t kHealthBar = 1;  // no texture: a plain coloured rectangle
constexpr int32_t kPanel = 2;
constexpr int32_t kTurnArrow = 3;
constexpr int32_t kCrosshair = 4;
constexpr int32_t kForceWedge = 5;
constexpr int32_t kPortrait = 6;
// One portrait per player, in the games that show characters (characters.h).
constexpr int32_t kPortraits = 7;
}  // namespace hudslots

// What the HUD shows of the last hurts: the amount over each thrower while it
// rises and fades.
struct DamageShown {
    static constexpr float kSeconds = 1.6f;

    int32_t amount[kMaxPlayers] = {};
    float age[kMaxPlayers] = {kSeconds, kSeconds, kSeconds, kSeconds,
                              kSeconds, kSeconds, kSeconds, kSeconds};
};

// The display's animation values.
struct HudState {
    float blinkLevel = 0;  // 0 .. 64
    uint8_t blinkFalling = 0;
    float pulsePhase = 0;  // 0 .. pi
    float pulse = 0;       // 0 .. 16
    DamageShown damage;    // a match's hurts over the throwers
    // The aim view's crosshair: it shrinks from a large size when the view opens.
    float crosshairSize = 32;
    float crosshairShrinking = 0;
};

// One frame of the blinking, the turn arrow's pulse and the aim view's shrinking
// crosshair.
void AdvanceHud(HudState& hud, const GameState& game);
// Without a graphics device or a camera nothing is drawn; without sprites or
// font those parts are left out.
void DrawHud(const GameState& game, const ViewState& state, const GameView& view);

// The frame statistics in the top-left corner: their text's height in pixels of
// a back buffer `backHeight` tall (the 14 they were drawn with up to 720 lines,
// growing past it so they stay readable on a large screen), and where line
// `line` (from 0) of them starts.
int32_t StatsTextHeight(int32_t backHeight);
int32_t StatsLineY(int32_t line, int32_t textHeight);

// The 2D mode every overlay of the screen is drawn in: the camera's screen
// space (`whole`: widened to the whole back buffer), no lighting, the HUD's
// sprites begun. False, with nothing changed, without a graphics device or a
// camera; otherwise EndScreen2D must follow. `spritesReady` says whether the
// sprites began.
bool BeginScreen2D(const GameView& view, bool* spritesReady, bool whole = false);
// Back to the 3D mode and the scene's texture filter.
void EndScreen2D(const GameView& view);

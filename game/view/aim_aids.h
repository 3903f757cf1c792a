// What helps a player learn to aim, in every game but the classic one and while
// the player leaves it on: the force, the bearing and the elevation as figures,
// the thrower's last flight as a faint trail with a mark where it came down,
// and an aim view lifted over the roof's edge.
#pragma once

#include <cstdint>

struct GameState;
struct GameView;
struct ViewState;

// Whether this frame shows the aids.
bool AimingAidsShown(const GameState& game, const ViewState& state);

// A thrower's aim as the HUD writes it.
struct AimFigures {
    // Degrees clockwise from straight at the other end of the city, 0 .. 359.
    int32_t bearing = 0;
    // Degrees above the level, -90 .. 90.
    int32_t elevation = 0;
    // The charge while this thrower charges, else its last throw's force, as a
    // share of the strongest throw: 0 .. 100.
    int32_t forcePercent = 0;
    bool charging = false;
};
AimFigures AimFiguresOf(const GameState& game, int32_t thrower);

// The current thrower's last flight follows the game: begun afresh when the
// frame's events hold its throw, extended while the projectile flies once the
// world has moved, ended where it came down.
void BeginFlightTrail(ViewState& state, const GameState& game);
void KeepFlightTrail(ViewState& state, const GameState& game);
// The current thrower's trail and its end mark, in the 3D scene.
void DrawFlightTrail(const GameState& game, const ViewState& state, const GameView& view);

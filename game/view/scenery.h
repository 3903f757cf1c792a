// The scenery: what the 3D frame holds besides the city and the particles. The
// sky box around the eye, the throwers' bodies, the projectile, the aim arrow on
// the current thrower's roof, and the wind sock, which turns with the wind and
// flaps faster the stronger it blows, drawn in a small window of its own at the
// bottom of the screen. The frame calls these in its fixed order; missing
// objects of the view skip their drawing.
#pragma once

struct GameState;
struct GameView;
struct ViewState;
struct WindSockState;

void DrawSkyBox(const ViewState& state, const GameView& view);
void DrawThrowers(const GameState& game, const GameView& view);
// Only while a projectile is in flight.
void DrawProjectile(const GameState& game, const GameView& view);
// Only outside the aim view.
void DrawAimArrow(const GameState& game, const GameView& view);
// One frame of the sock's flapping: faster the stronger the wind.
void AdvanceWindSock(WindSockState& sock, const GameState& game);
void DrawWindSock(const GameState& game, const ViewState& state, const GameView& view);

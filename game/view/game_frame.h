// The view's side of a frame. GameFrame follows the game's frames (the sim's
// FrameWatcher): it moves the cameras, the particles, the heads-up display's
// and the wind sock's animation and the water along with the game, and takes
// up what the frame did (its effects, its hurts, the camera's cuts). DrawGame
// then draws the frame's picture from the game and the view's state alone.
#pragma once

#include "game/sim/game_flow.h"

struct GameState;
struct GameView;
struct ViewState;

class GameFrame final : public FrameWatcher {
  public:
    GameFrame(ViewState& state, const GameView& view) : state_(state), view_(view) {}

    void FrameBegins(const GameState& game) override;
    void WorldMoved(const GameState& game) override;
    void FrameEnds(const GameState& game) override;

  private:
    // A new play begun outside a frame (a new game from the options screen, a
    // network game's start) or a game read back from bytes: caught up with when
    // the next frame begins.
    void CatchUp(const GameState& game);
    void StartAfresh();
    // The frame's cuts from `from` on, in the order the game made them.
    void TakeCuts(const GameState& game, int32_t from);

    ViewState& state_;
    const GameView& view_;
    int32_t cutsTaken_ = 0;
};

// One step of a smoothed value towards its target: 4 * rate of the way per
// second of `seconds`.
void Approach(float& current, float target, float rate, float seconds);

// A frame once the game has advanced: W's wireframe put on the device, then the
// picture drawn.
void ShowFrame(const GameState& game, ViewState& state, const GameView& view,
               const FrameEffects& effects);

// The frame's picture, from the game and the view's state (the device and meshes
// change, neither of those does). The city's mesh follows the grid first.
void DrawGame(const GameState& game, const ViewState& state, const GameView& view);

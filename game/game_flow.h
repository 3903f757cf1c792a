// The frame of the game: advance the state by the input and the frame time, then
// draw it. Advancing reads the input, moves the orbit and aim cameras, charges and
// launches throws, passes the turn and moves the throwers, projectiles, particles
// and animations; drawing issues the frame's picture in a fixed order from the
// state alone.
#pragma once

#include <cstdint>

#include "platform/os/window.h"

class InputDevices;
struct GameState;
struct GameView;

// GameMode values.
constexpr int32_t kModeOrbit = 1;   // orbit camera; the current thrower charges with the mouse
constexpr int32_t kModeAim = 2;     // first-person view from the thrower's head, C or Q held
constexpr int32_t kModeFlight = 3;  // from a launch until 1.5 s after the projectile is gone

// Keyboard codes the flow reacts to.
namespace flowkeys {
constexpr int kEscape = 0x01;
constexpr int kReturn = 0x1C;
constexpr int kQ = 0x10;
constexpr int kW = 0x11;
constexpr int kC = 0x2E;
constexpr int kSpace = 0x39;
constexpr int kUp = 0xC8;
constexpr int kLeft = 0xCB;
constexpr int kRight = 0xCD;
constexpr int kDown = 0xD0;
// Every key above: the only ones a poll copies.
constexpr int kAll[] = {kEscape, kReturn, kQ, kW, kC, kSpace, kUp, kLeft, kRight, kDown};
}  // namespace flowkeys

// How far the aim tilts. A pitch target past either limit is put back to
// kPitchClamp, a thousandth of a radian inside straight up or down, where the
// follow camera would lose its up direction; whatever aims for a player stays
// within the limits, or the flow snaps it back every frame.
namespace aimlimits {
constexpr float kLowestPitch = -1.5717964f;
constexpr float kHighestPitch = 1.5707964f;
constexpr float kPitchClamp = 1.5697963f;
}  // namespace aimlimits

// The charge: the force grows this much a second while the left button is
// held, a release above kLeast throws (at or below it nothing is thrown), and
// reaching kStrongest throws without a release.
namespace charge {
constexpr float kRate = 15.0f;
constexpr float kLeast = 8.0f;
constexpr float kStrongest = 50.0f;
}  // namespace charge

// One flag per key code, packed four words to the 256 codes.
struct KeySet {
    uint64_t words[4] = {};

    bool Test(int code) const {
        return code >= 0 && code < 256 && (words[code >> 6] >> (code & 63) & 1) != 0;
    }
};

// One poll of the input devices, as the game reads it.
struct FrameInput {
    KeySet held;             // by key code
    KeySet pressed;          // down on this poll and not on the one before
    uint8_t buttons = 0;     // bit n: mouse button n held (0 left, 1 right)
    int32_t dx = 0, dy = 0;  // mouse motion since the poll before

    bool KeyDown(int code) const { return held.Test(code); }
    bool KeyPressed(int code) const { return pressed.Test(code); }
    bool ButtonDown(int button) const {
        return button >= 0 && button < 8 && (buttons >> button & 1) != 0;
    }
};

// Polls the devices and copies what the game reads (the keys of flowkeys::kAll,
// the buttons, the motion); nothing held without them.
FrameInput PollFrameInput(InputDevices* devices);

// A smoothed value: the current one follows the target.
struct Smoothed {
    float current = 0;
    float target = 0;
};

// Where the frame's picture is taken from, fixed when the cameras have moved and
// before the frame's input acts: the view a player is shown lags the keys by the
// frame it takes to glide there.
struct CameraPose {
    bool aimView = false;  // the aim camera (mode Aim or Q held), else the orbit camera
    int32_t mode = 0;
    // The aim camera: CamFollowY about (atX, atY, atZ), `push` behind it.
    // The orbit camera: from the eye to the look-at point.
    float eyeX = 0, eyeY = 0, eyeZ = 0;
    float atX = 0, atY = 0, atZ = 0;
    float push = 0, yaw = 0, pitch = 0;
    // The wind sock turns with the camera of the mode, not with Q's glance.
    float sockYaw = 0;
};

// The flow's part of the game state. The heads-up display reads the force and the
// mode and animates the crosshair; tests read and preset all of it.
struct FlowState {
    // Orbit camera.
    Smoothed distance{110, 110};
    Smoothed yaw{3.14159265f, 3.14159265f};
    Smoothed eyeHeight{0, 44};
    Smoothed lookAtX{0, 0}, lookAtY{16, 16}, lookAtZ{8, 8};
    float eyeX = 0, eyeY = 0, eyeZ = 0;  // computed every frame from the current values

    // Aim camera: it turns about the thrower's head, `push` units behind it.
    Smoothed aimX, aimY, aimZ;
    Smoothed push;
    Smoothed aimYaw, aimPitch;

    // Throw and turn.
    int32_t charging = 0;
    float throwForce = 0;
    float turnTimer = -1;  // -1: idle

    // Display.
    uint8_t wireframe = 0;
    float crosshairSize = 32;
    float crosshairShrinking = 0;
    uint8_t qHeld = 0;
    uint8_t firstFrame = 1;
    os::Point cursorAnchor;  // screen coordinates of the client area's centre

    // The last poll: the next frame's cameras move by its mouse motion.
    FrameInput input;
    CameraPose pose;
};

// What a frame asks of the world outside the game.
struct FrameEffects {
    bool wireframeChanged = false;  // put flow.wireframe on the device
    bool quit = false;              // Escape: end the program
};

// One frame of game time (the clock's frameSeconds) with this frame's poll.
FrameEffects AdvanceGame(GameState& game, const FrameInput& input);
// The frame's picture, from the state alone (the device and meshes change, the
// game does not).
void DrawGame(const GameState& game, const GameView& view);

// One frame: poll, advance, draw, and carry out the effects (Escape closes
// `window`, the cursor goes back to the anchor). Returns 0.
int UpdateFrame(GameState& game, const GameView& view, InputDevices* input, os::Window* window);
// The same with the frame's input already made (a poll, or a computer's play).
int UpdateFrame(GameState& game, const GameView& view, const FrameInput& input, os::Window* window);
// The frame once the game has advanced (by one AdvanceGame, or by the frames a
// network game played): the effects carried out, the picture drawn, the cursor
// back to the anchor.
void FinishFrame(const GameState& game, const GameView& view, const FrameEffects& effects,
                 os::Window* window);

// The steps of a frame, public so tests can drive them one by one.
void Approach(float& current, float target, float rate);
void ResetOrbitCamera(GameState& game, int snap);
void EnterAimView(GameState& game);
void StoreAim(GameState& game);
void NextPlayer(GameState& game);
// The aim, target and current, becomes the current thrower's own: at the first
// frame, and as soon as a new game has placed the throwers.
void TakeAim(GameState& game);
// The turn goes to the other thrower, ready to throw, with the orbit camera
// gliding over to it: after a throw has come down, or when a match's turn
// time runs out (any charge is dropped).
void PassTurn(GameState& game);

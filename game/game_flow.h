// One frame of the game: read the input, move the orbit and aim cameras, charge
// and launch throws, pass the turn, advance the throwers, projectiles and
// particles, and issue the frame's drawing in a fixed order. There is exactly one
// game, so all of its state lives in module-wide values.
#pragma once

#include <cstdint>

#include "platform/os/window.h"

class Camera;
class CityGrid;
class Graphics;
class InputDevices;
class ProjectileList;
class TextureList;
class Throwers;

// GameMode values.
constexpr int32_t kModeOrbit = 1;   // orbit camera; the current thrower charges with the mouse
constexpr int32_t kModeAim = 2;     // first-person view from the thrower's head, C or Q held
constexpr int32_t kModeFlight = 3;  // from a launch until 1.5 s after the projectile is gone

// Keyboard codes the flow reacts to.
namespace flowkeys {
constexpr int kEscape = 0x01;
constexpr int kQ = 0x10;
constexpr int kW = 0x11;
constexpr int kC = 0x2E;
constexpr int kSpace = 0x39;
constexpr int kUp = 0xC8;
constexpr int kLeft = 0xCB;
constexpr int kRight = 0xCD;
constexpr int kDown = 0xD0;
}  // namespace flowkeys

// What the frame works with: the shell's objects. Any of them may be null; the
// steps that need a missing one are skipped, the rest of the frame still runs.
struct FlowScene {
    Graphics* graphics = nullptr;
    InputDevices* input = nullptr;
    Camera* camera = nullptr;
    CityGrid* city = nullptr;
    TextureList* textures = nullptr;
    ProjectileList* projectiles = nullptr;
    Throwers* throwers = nullptr;
    // Escape closes this window, which ends the program the way its close button
    // does. Without one the quit message is posted directly.
    os::Window* window = nullptr;
};

// A smoothed value: the current one follows the target.
struct Smoothed {
    float current = 0;
    float target = 0;
};

// The module-wide values of the flow. The heads-up display reads the force and
// the mode and animates the crosshair; tests read and preset all of it.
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
};

void SetFlowScene(const FlowScene& scene);
const FlowScene& CurrentFlowScene();
FlowState& Flow();
// Back to the start values (mode 0 included).
void ResetFlow();

int32_t GameMode();
void SetGameMode(int32_t mode);

// One frame; returns 0.
int UpdateFrame();

// The steps of a frame, public so tests can drive them one by one.
void Approach(float& current, float target, float rate);
void ResetOrbitCamera(int snap);
void EnterAimView();
void StoreAim();
void NextPlayer();

#include "game/game_flow.h"

#include <cmath>

#include "engine/core/camera.h"
#include "engine/core/graphics.h"
#include "engine/core/input_devices.h"
#include "engine/resources/texture_list.h"
#include "game/city_grid.h"
#include "game/game_clock.h"
#include "game/hud.h"
#include "game/particles.h"
#include "game/projectiles.h"
#include "game/scenery.h"
#include "game/throwers.h"

namespace {

FlowScene scene;
FlowState state;
int32_t gameMode = 0;

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
// The pitch may come within a thousandth of a radian of straight up or down,
// never onto it, where the follow camera would lose its up direction.
constexpr float kPitchLowest = -1.5717964f;
constexpr float kPitchHighest = 1.5707964f;
constexpr float kPitchClamp = 1.5697963f;

constexpr float kOrbitDistance = 110;
constexpr float kOrbitEyeHeight = 44;
constexpr float kZoomNearest = 50;
constexpr float kZoomFarthest = 200;
// A zoom past the far limit lands somewhat inside it rather than on it.
constexpr float kZoomBack = 180;
constexpr float kEyeHeightLowest = -10;
constexpr float kEyeHeightHighest = 160;

constexpr float kChargeRate = 15;      // force per second while the button is held
constexpr float kLeastThrow = 8;       // a release at or below this throws nothing
constexpr float kStrongestThrow = 50;  // reaching it throws without a release
constexpr float kTurnDelay = 1.5f;     // seconds after the projectile is gone

constexpr float kWaterLevel = -30;
constexpr uint32_t kWaterTexture = 5;

constexpr int kLeftButton = 0;
constexpr int kRightButton = 1;

ThrowerRecord* CurrentThrower() {
    if (scene.throwers == nullptr)
        return nullptr;
    const int32_t current = scene.throwers->current;
    if (current < 0 || current >= Throwers::kCount)
        return nullptr;
    return &scene.throwers->records[current];
}

bool KeyDown(int code) {
    return scene.input != nullptr && scene.input->KeyDown(code) != 0;
}
bool KeyPressed(int code) {
    return scene.input != nullptr && scene.input->KeyPressed(code) != 0;
}
bool ButtonDown(int button) {
    return scene.input != nullptr && scene.input->ButtonDown(button) != 0;
}

// Target and current move together, so the smoothing never takes the long way
// round after a wrap.
void WrapYaw(Smoothed& yaw) {
    if (yaw.target > kTwoPi) {
        yaw.target -= kTwoPi;
        yaw.current -= kTwoPi;
    } else if (yaw.target < 0) {
        yaw.target += kTwoPi;
        yaw.current += kTwoPi;
    }
}

bool AimView() {
    return gameMode == kModeAim || state.qHeld != 0;
}

void SmoothOrbit() {
    Approach(state.distance.current, state.distance.target, 1);
    Approach(state.yaw.current, state.yaw.target, 1);
    Approach(state.lookAtX.current, state.lookAtX.target, 1);
    Approach(state.lookAtY.current, state.lookAtY.target, 1);
    Approach(state.lookAtZ.current, state.lookAtZ.target, 1);
    Approach(state.eyeHeight.current, state.eyeHeight.target, 1);
    state.eyeX = state.lookAtX.current + std::sin(state.yaw.current) * state.distance.current;
    state.eyeY = state.eyeHeight.current;
    state.eyeZ = state.lookAtZ.current + std::cos(state.yaw.current) * state.distance.current;
}

void SmoothAim() {
    Approach(state.aimX.current, state.aimX.target, 1);
    Approach(state.aimY.current, state.aimY.target, 1);
    Approach(state.aimZ.current, state.aimZ.target, 1);
    Approach(state.push.current, state.push.target, 1);
    Approach(state.aimYaw.current, state.aimYaw.target, 2);
    Approach(state.aimPitch.current, state.aimPitch.target, 2);
}

void OrbitByMouse(float dx, float dy) {
    if (ButtonDown(kRightButton)) {
        state.distance.target += (dx + dy) / 10;
        if (state.distance.target < kZoomNearest)
            state.distance.target = kZoomNearest;
        else
            state.eyeHeight.target += (dx + dy) / 25;
        if (state.distance.target > kZoomFarthest)
            state.distance.target = kZoomBack;
    } else {
        state.yaw.target += dx / 100;
        state.eyeHeight.target += dy / 8;
    }
    if (state.eyeHeight.target < kEyeHeightLowest)
        state.eyeHeight.target = kEyeHeightLowest;
    if (state.eyeHeight.target > kEyeHeightHighest)
        state.eyeHeight.target = kEyeHeightHighest;
}

void SetCamera() {
    if (scene.camera == nullptr)
        return;
    if (AimView()) {
        scene.camera->CamFollowY(state.aimX.current, state.aimY.current, state.aimZ.current, 0,
                                 state.push.current, state.aimYaw.current, state.aimPitch.current);
    } else {
        scene.camera->LookAt(state.eyeX, state.eyeY, state.eyeZ, state.lookAtX.current,
                             state.lookAtY.current, state.lookAtZ.current, 0, 1, 0);
    }
}

void RunTurnTimer() {
    const bool inFlight = scene.projectiles != nullptr && scene.projectiles->InFlight();
    if (!inFlight && state.turnTimer == -1 && gameMode == kModeFlight)
        state.turnTimer = 0;
    if (state.turnTimer > -1)
        state.turnTimer += frameTime();
    if (state.turnTimer > kTurnDelay) {
        if (scene.throwers != nullptr)
            scene.throwers->ready = 1;
        NextPlayer();
        gameMode = kModeOrbit;
        ResetOrbitCamera(0);
        state.turnTimer = -1;
    }
}

void DrawWater() {
    if (scene.graphics == nullptr || scene.camera == nullptr)
        return;
    const gfx::Vector3 eye = scene.camera->Eye();
    scene.graphics->SetWorldTranslation(eye.x, kWaterLevel, eye.z);
    if (gfx::Device* device = scene.graphics->GetDevice()) {
        device->SetTexture(
            0, scene.textures != nullptr ? scene.textures->Get(kWaterTexture) : nullptr);
    }
    if (scene.city != nullptr)
        scene.city->DrawWater(eye.x, eye.z, 950, 16, 0.1f);
    AddTextureChangeCount(1);
}

void Launch(ThrowerRecord& thrower) {
    if (scene.projectiles != nullptr) {
        scene.projectiles->Launch(thrower.x, thrower.y, thrower.z, state.aimYaw.target,
                                  state.aimPitch.target, state.throwForce);
    }
    thrower.lastForce = state.throwForce;
    scene.throwers->ready = 0;
    state.charging = 0;
    state.throwForce = 0;
    gameMode = kModeFlight;
    ResetOrbitCamera(0);
}

void ChargeThrow() {
    const bool held = ButtonDown(kLeftButton);
    if (state.charging == 0 && held) {
        state.charging = 1;
        state.throwForce = 0;
    }
    if (state.charging == 1 && held)
        state.throwForce += kChargeRate * frameTime();
    // A weak release keeps both the charge and the force: the next press goes on
    // from there.
    if (state.throwForce > kLeastThrow && state.charging == 1 &&
        (!held || state.throwForce >= kStrongestThrow)) {
        if (ThrowerRecord* thrower = CurrentThrower())
            Launch(*thrower);
    }
}

void AimByKeys() {
    const float step = frameTime();
    if (KeyDown(flowkeys::kUp))
        state.aimPitch.target += step;
    if (KeyDown(flowkeys::kDown))
        state.aimPitch.target -= step;
    if (KeyDown(flowkeys::kLeft))
        state.aimYaw.target -= step;
    if (KeyDown(flowkeys::kRight))
        state.aimYaw.target += step;
    StoreAim();
}

void SwitchView() {
    if (KeyDown(flowkeys::kC) || KeyDown(flowkeys::kQ)) {
        if (gameMode != kModeAim) {
            EnterAimView();
            state.crosshairSize = 512;
            state.crosshairShrinking = 1.0f;
        }
        gameMode = kModeAim;
    } else {
        if (gameMode == kModeAim)
            ResetOrbitCamera(1);
        gameMode = kModeOrbit;
    }
}

void Quit() {
    // Through the close path, so that the window goes and the shell ends the
    // loop exactly as when the player closes it.
    if (scene.window != nullptr && os::IsWindow(scene.window) &&
        os::PostMessage(scene.window, os::WM_CLOSE, 0, 0)) {
        return;
    }
    os::PostQuitMessage(0);
}

}  // namespace

void SetFlowScene(const FlowScene& newScene) {
    scene = newScene;
}

const FlowScene& CurrentFlowScene() {
    return scene;
}

FlowState& Flow() {
    return state;
}

void ResetFlow() {
    state = FlowState{};
    gameMode = 0;
}

int32_t GameMode() {
    return gameMode;
}

void SetGameMode(int32_t mode) {
    gameMode = mode;
}

void Approach(float& current, float target, float rate) {
    // The second test sees the first step's result: a step past the target is
    // pulled back in the same call.
    if (current < target)
        current += (target - current) * 4 * rate * frameTime();
    if (current > target)
        current -= (current - target) * 4 * rate * frameTime();
}

void ResetOrbitCamera(int snap) {
    if (snap != 0) {
        state.lookAtX.current = 0;
        state.lookAtY.current = 0;
        state.lookAtZ.current = 0;
    }
    state.distance.target = kOrbitDistance;
    state.eyeHeight.target = kOrbitEyeHeight;
    if (const ThrowerRecord* thrower = CurrentThrower()) {
        state.lookAtX.target = thrower->x;
        state.lookAtY.target = thrower->y;
        state.lookAtZ.target = thrower->z;
    }
}

void EnterAimView() {
    const ThrowerRecord* thrower = CurrentThrower();
    if (thrower == nullptr)
        return;
    state.aimYaw = {thrower->yaw, thrower->yaw};
    state.aimPitch = {thrower->pitch, thrower->pitch};
    state.push = {0, 0.5f};
    // The head of the thrower, which the view turns about.
    state.aimX = {thrower->x, thrower->x};
    state.aimY = {thrower->y + 1.5f, thrower->y + 1.5f};
    state.aimZ = {thrower->z, thrower->z};
}

void StoreAim() {
    if (state.aimPitch.target < kPitchLowest)
        state.aimPitch.target = -kPitchClamp;
    if (state.aimPitch.target > kPitchHighest)
        state.aimPitch.target = kPitchClamp;
    if (ThrowerRecord* thrower = CurrentThrower()) {
        thrower->yaw = state.aimYaw.target;
        thrower->pitch = state.aimPitch.target;
    }
}

void NextPlayer() {
    if (scene.throwers == nullptr)
        return;
    scene.throwers->current = scene.throwers->current == 0 ? 1 : 0;
    const ThrowerRecord& thrower = scene.throwers->records[scene.throwers->current];
    state.aimYaw.target = thrower.yaw;
    state.aimPitch.target = thrower.pitch;
}

int UpdateFrame() {
    if (state.firstFrame != 0) {
        state.firstFrame = 0;
        if (const ThrowerRecord* thrower = CurrentThrower()) {
            state.aimYaw = {thrower->yaw, thrower->yaw};
            state.aimPitch = {thrower->pitch, thrower->pitch};
            state.lookAtX.target = thrower->x;
            state.lookAtY.target = thrower->y;
            state.lookAtZ.target = thrower->z;
        }
    }
    state.qHeld = KeyDown(flowkeys::kQ) ? 1 : 0;

    if (gameMode != kModeAim)
        SmoothOrbit();
    if (AimView())
        SmoothAim();

    // The deltas of the last poll, taken in the previous frame.
    const float dx = scene.input != nullptr ? static_cast<float>(scene.input->mouseDX) : 0;
    const float dy = scene.input != nullptr ? static_cast<float>(scene.input->mouseDY) : 0;
    if (gameMode == kModeOrbit || gameMode == kModeFlight)
        OrbitByMouse(dx, dy);
    if (AimView()) {
        state.aimPitch.target -= dy / 100;
        state.aimYaw.target += dx / 100;
        StoreAim();
    }

    if (gameMode == kModeFlight && scene.projectiles != nullptr) {
        const gfx::Vector3 at = scene.projectiles->FirstPosition();
        state.lookAtX.target = at.x;
        state.lookAtY.target = at.y;
        state.lookAtZ.target = at.z;
    }

    WrapYaw(state.aimYaw);
    WrapYaw(state.yaw);
    SetCamera();

    DrawSkyBox();
    DrawThrowers();
    if (scene.city != nullptr)
        scene.city->Draw();

    if (scene.projectiles != nullptr && scene.projectiles->Update() && scene.throwers != nullptr)
        scene.throwers->UpdateGround();
    if (scene.throwers != nullptr)
        scene.throwers->Fall();
    RunTurnTimer();
    DrawProjectile();

    DrawWater();
    if (!AimView())
        DrawAimArrow();
    if (scene.graphics != nullptr)
        scene.graphics->SetWorldTranslation(0, 0, 0);
    ParticleSystem::UpdateAndDraw();
    DrawWindSock();
    DrawHud();

    if (scene.input != nullptr)
        scene.input->Poll();
    if (scene.throwers != nullptr && scene.throwers->ready != 0)
        ChargeThrow();
    if (gameMode != kModeAim)
        AimByKeys();
    if (gameMode != kModeFlight)
        SwitchView();
    os::SetCursorPos(state.cursorAnchor.x, state.cursorAnchor.y);

    if (KeyPressed(flowkeys::kW)) {
        state.wireframe = state.wireframe != 0 ? 0 : 1;
        if (scene.graphics != nullptr)
            scene.graphics->SetWireframe(state.wireframe != 0);
    }
    if (KeyPressed(flowkeys::kEscape))
        Quit();
    if (KeyPressed(flowkeys::kSpace))
        NewWind();
    return 0;
}

#include "game/game_flow.h"

#include <cmath>

#include "engine/core/camera.h"
#include "engine/core/graphics.h"
#include "engine/core/input_devices.h"
#include "engine/resources/texture_list.h"
#include "game/game_state.h"
#include "game/game_view.h"
#include "game/match_hud.h"
#include "game/scenery.h"
#include "game/texture_slots.h"
#include "platform/d3dx/math.h"

namespace {

constexpr float kTwoPi = 6.2831855f;

constexpr float kOrbitDistance = 110;
constexpr float kOrbitEyeHeight = 44;
constexpr float kZoomNearest = 50;
constexpr float kZoomFarthest = 200;
// A zoom past the far limit lands somewhat inside it rather than on it.
constexpr float kZoomBack = 180;
constexpr float kEyeHeightLowest = -10;
constexpr float kEyeHeightHighest = 160;

constexpr float kTurnDelay = 1.5f;  // seconds after the projectile is gone

constexpr float kWaterSize = 950;
constexpr float kWaterRepeats = 16;
constexpr float kWaterScrollSpeed = 0.1f;

constexpr int kLeftButton = 0;
constexpr int kRightButton = 1;

ThrowerRecord* CurrentThrower(GameState& game) {
    const int32_t current = game.throwers.current;
    if (current < 0 || current >= Throwers::kCount)
        return nullptr;
    return &game.throwers.records[current];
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

bool AimView(const GameState& game) {
    return game.mode == kModeAim || game.flow.qHeld != 0;
}

void SmoothOrbit(FlowState& flow) {
    Approach(flow.distance.current, flow.distance.target, 1);
    Approach(flow.yaw.current, flow.yaw.target, 1);
    Approach(flow.lookAtX.current, flow.lookAtX.target, 1);
    Approach(flow.lookAtY.current, flow.lookAtY.target, 1);
    Approach(flow.lookAtZ.current, flow.lookAtZ.target, 1);
    Approach(flow.eyeHeight.current, flow.eyeHeight.target, 1);
    flow.eyeX = flow.lookAtX.current + std::sin(flow.yaw.current) * flow.distance.current;
    flow.eyeY = flow.eyeHeight.current;
    flow.eyeZ = flow.lookAtZ.current + std::cos(flow.yaw.current) * flow.distance.current;
}

void SmoothAim(FlowState& flow) {
    Approach(flow.aimX.current, flow.aimX.target, 1);
    Approach(flow.aimY.current, flow.aimY.target, 1);
    Approach(flow.aimZ.current, flow.aimZ.target, 1);
    Approach(flow.push.current, flow.push.target, 1);
    Approach(flow.aimYaw.current, flow.aimYaw.target, 2);
    Approach(flow.aimPitch.current, flow.aimPitch.target, 2);
}

void OrbitByMouse(FlowState& flow, float dx, float dy, bool zooming) {
    if (zooming) {
        flow.distance.target += (dx + dy) / 10;
        if (flow.distance.target < kZoomNearest)
            flow.distance.target = kZoomNearest;
        else
            flow.eyeHeight.target += (dx + dy) / 25;
        if (flow.distance.target > kZoomFarthest)
            flow.distance.target = kZoomBack;
    } else {
        flow.yaw.target += dx / 100;
        flow.eyeHeight.target += dy / 8;
    }
    if (flow.eyeHeight.target < kEyeHeightLowest)
        flow.eyeHeight.target = kEyeHeightLowest;
    if (flow.eyeHeight.target > kEyeHeightHighest)
        flow.eyeHeight.target = kEyeHeightHighest;
}

void TakePose(GameState& game) {
    const FlowState& flow = game.flow;
    CameraPose& pose = game.flow.pose;
    pose.aimView = AimView(game);
    pose.mode = game.mode;
    if (pose.aimView) {
        pose.atX = flow.aimX.current;
        pose.atY = flow.aimY.current;
        pose.atZ = flow.aimZ.current;
        pose.push = flow.push.current;
        pose.yaw = flow.aimYaw.current;
        pose.pitch = flow.aimPitch.current;
    } else {
        pose.eyeX = flow.eyeX;
        pose.eyeY = flow.eyeY;
        pose.eyeZ = flow.eyeZ;
        pose.atX = flow.lookAtX.current;
        pose.atY = flow.lookAtY.current;
        pose.atZ = flow.lookAtZ.current;
        pose.yaw = flow.yaw.current;
    }
    pose.sockYaw = game.mode == kModeAim ? flow.aimYaw.current : flow.yaw.current;
}

void RunTurnTimer(GameState& game) {
    FlowState& flow = game.flow;
    if (!game.projectiles.InFlight() && flow.turnTimer == -1 && game.mode == kModeFlight)
        flow.turnTimer = 0;
    if (flow.turnTimer > -1)
        flow.turnTimer += frameTime();
    if (flow.turnTimer > kTurnDelay)
        PassTurn(game);
}

void Launch(GameState& game, ThrowerRecord& thrower) {
    FlowState& flow = game.flow;
    game.projectiles.Launch(thrower.x, thrower.y, thrower.z, flow.aimYaw.target,
                            flow.aimPitch.target, flow.throwForce);
    thrower.lastForce = flow.throwForce;
    game.events.AddThrow({thrower.x, thrower.y, thrower.z});
    game.throwers.ready = 0;
    flow.charging = 0;
    flow.throwForce = 0;
    game.mode = kModeFlight;
    ResetOrbitCamera(game, 0);
}

void ChargeThrow(GameState& game, const FrameInput& input) {
    FlowState& flow = game.flow;
    const bool held = input.ButtonDown(kLeftButton);
    if (flow.charging == 0 && held) {
        flow.charging = 1;
        flow.throwForce = 0;
    }
    if (flow.charging == 1 && held)
        flow.throwForce += charge::kRate * frameTime();
    // A weak release keeps both the charge and the force: the next press goes on
    // from there.
    if (flow.throwForce > charge::kLeast && flow.charging == 1 &&
        (!held || flow.throwForce >= charge::kStrongest)) {
        if (ThrowerRecord* thrower = CurrentThrower(game))
            Launch(game, *thrower);
    }
}

void AimByKeys(GameState& game, const FrameInput& input) {
    FlowState& flow = game.flow;
    const float step = frameTime();
    if (input.KeyDown(flowkeys::kUp))
        flow.aimPitch.target += step;
    if (input.KeyDown(flowkeys::kDown))
        flow.aimPitch.target -= step;
    if (input.KeyDown(flowkeys::kLeft))
        flow.aimYaw.target -= step;
    if (input.KeyDown(flowkeys::kRight))
        flow.aimYaw.target += step;
    StoreAim(game);
}

void SwitchView(GameState& game, const FrameInput& input) {
    if (input.KeyDown(flowkeys::kC) || input.KeyDown(flowkeys::kQ)) {
        if (game.mode != kModeAim) {
            EnterAimView(game);
            game.flow.crosshairSize = 512;
            game.flow.crosshairShrinking = 1.0f;
        }
        game.mode = kModeAim;
    } else {
        if (game.mode == kModeAim)
            ResetOrbitCamera(game, 1);
        game.mode = kModeOrbit;
    }
}

void SetCamera(const CameraPose& pose, Camera& camera) {
    if (pose.aimView) {
        camera.CamFollowY(pose.atX, pose.atY, pose.atZ, 0, pose.push, pose.yaw, pose.pitch);
    } else {
        camera.LookAt(pose.eyeX, pose.eyeY, pose.eyeZ, pose.atX, pose.atY, pose.atZ, 0, 1, 0);
    }
}

void DrawWater(const GameState& game, const GameView& view) {
    if (view.graphics == nullptr || view.camera == nullptr)
        return;
    const gfx::Vector3 eye = view.camera->Eye();
    view.graphics->SetWorldTranslation(eye.x, SeaLevel(game.match), eye.z);
    if (gfx::Device* device = view.graphics->GetDevice()) {
        device->SetTexture(
            0, view.textures != nullptr ? view.textures->Get(texslot::kWater) : nullptr);
    }
    game.city.DrawWaterPlane(eye.x, eye.z, kWaterSize, kWaterRepeats);
    AddTextureChangeCount(1);
}

// Through the close path, so that the window goes and the shell ends the loop
// exactly as when the player closes it.
void Quit(os::Window* window) {
    if (window != nullptr && os::IsWindow(window) && os::PostMessage(window, os::WM_CLOSE, 0, 0)) {
        return;
    }
    os::PostQuitMessage(0);
}

}  // namespace

FrameInput PollFrameInput(InputDevices* devices) {
    FrameInput input;
    if (devices == nullptr)
        return input;
    devices->Poll();
    for (int code : flowkeys::kAll) {
        const uint64_t bit = uint64_t{1} << (code & 63);
        if (devices->KeyDown(code) != 0)
            input.held.words[code >> 6] |= bit;
        if (devices->KeyPressed(code) != 0)
            input.pressed.words[code >> 6] |= bit;
    }
    for (int button = 0; button < 8; ++button) {
        if (devices->ButtonDown(button) != 0)
            input.buttons |= static_cast<uint8_t>(1u << button);
    }
    input.dx = devices->mouseDX;
    input.dy = devices->mouseDY;
    return input;
}

void Approach(float& current, float target, float rate) {
    // The second test sees the first step's result: a step past the target is
    // pulled back in the same call.
    if (current < target)
        current += (target - current) * 4 * rate * frameTime();
    if (current > target)
        current -= (current - target) * 4 * rate * frameTime();
}

void ResetOrbitCamera(GameState& game, int snap) {
    FlowState& flow = game.flow;
    if (snap != 0) {
        flow.lookAtX.current = 0;
        flow.lookAtY.current = 0;
        flow.lookAtZ.current = 0;
    }
    flow.distance.target = kOrbitDistance;
    flow.eyeHeight.target = kOrbitEyeHeight;
    if (const ThrowerRecord* thrower = CurrentThrower(game)) {
        flow.lookAtX.target = thrower->x;
        flow.lookAtY.target = thrower->y;
        flow.lookAtZ.target = thrower->z;
    }
}

void EnterAimView(GameState& game) {
    const ThrowerRecord* thrower = CurrentThrower(game);
    if (thrower == nullptr)
        return;
    FlowState& flow = game.flow;
    flow.aimYaw = {thrower->yaw, thrower->yaw};
    flow.aimPitch = {thrower->pitch, thrower->pitch};
    flow.push = {0, 0.5f};
    // The head of the thrower, which the view turns about.
    flow.aimX = {thrower->x, thrower->x};
    flow.aimY = {thrower->y + 1.5f, thrower->y + 1.5f};
    flow.aimZ = {thrower->z, thrower->z};
}

void StoreAim(GameState& game) {
    FlowState& flow = game.flow;
    if (flow.aimPitch.target < aimlimits::kLowestPitch)
        flow.aimPitch.target = -aimlimits::kPitchClamp;
    if (flow.aimPitch.target > aimlimits::kHighestPitch)
        flow.aimPitch.target = aimlimits::kPitchClamp;
    if (ThrowerRecord* thrower = CurrentThrower(game)) {
        thrower->yaw = flow.aimYaw.target;
        thrower->pitch = flow.aimPitch.target;
    }
}

void PassTurn(GameState& game) {
    FlowState& flow = game.flow;
    flow.charging = 0;
    flow.throwForce = 0;
    game.throwers.ready = 1;
    NextPlayer(game);
    game.events.turnPassed = true;
    game.mode = kModeOrbit;
    ResetOrbitCamera(game, 0);
    flow.turnTimer = -1;
}

void TakeAim(GameState& game) {
    if (const ThrowerRecord* thrower = CurrentThrower(game)) {
        game.flow.aimYaw = {thrower->yaw, thrower->yaw};
        game.flow.aimPitch = {thrower->pitch, thrower->pitch};
    }
}

void NextPlayer(GameState& game) {
    Throwers& throwers = game.throwers;
    throwers.current = throwers.current == 0 ? 1 : 0;
    const ThrowerRecord& thrower = throwers.records[throwers.current];
    game.flow.aimYaw.target = thrower.yaw;
    game.flow.aimPitch.target = thrower.pitch;
}

FrameEffects AdvanceGame(GameState& game, const FrameInput& input) {
    // Whatever draws a random number or reads the frame time now works on this
    // game's clock.
    SetActiveClock(&game.clock);
    game.events.Clear();
    FlowState& flow = game.flow;
    if (flow.firstFrame != 0) {
        flow.firstFrame = 0;
        TakeAim(game);
        if (const ThrowerRecord* thrower = CurrentThrower(game)) {
            flow.lookAtX.target = thrower->x;
            flow.lookAtY.target = thrower->y;
            flow.lookAtZ.target = thrower->z;
        }
    }

    // The cameras move by the poll of the frame before.
    const FrameInput& last = flow.input;
    flow.qHeld = last.KeyDown(flowkeys::kQ) ? 1 : 0;
    if (game.mode != kModeAim)
        SmoothOrbit(flow);
    if (AimView(game))
        SmoothAim(flow);
    const auto dx = static_cast<float>(last.dx);
    const auto dy = static_cast<float>(last.dy);
    if (game.mode == kModeOrbit || game.mode == kModeFlight)
        OrbitByMouse(flow, dx, dy, last.ButtonDown(kRightButton));
    if (AimView(game)) {
        flow.aimPitch.target -= dy / 100;
        flow.aimYaw.target += dx / 100;
        StoreAim(game);
    }
    if (game.mode == kModeFlight) {
        const gfx::Vector3 at = game.projectiles.FirstPosition();
        flow.lookAtX.target = at.x;
        flow.lookAtY.target = at.y;
        flow.lookAtZ.target = at.z;
    }
    WrapYaw(flow.aimYaw);
    WrapYaw(flow.yaw);
    TakePose(game);

    game.projectiles.SetWaterLevel(SeaLevel(game.match));
    if (game.projectiles.Update())
        game.throwers.UpdateGround();
    game.throwers.Fall();
    RunTurnTimer(game);
    AdvanceMatch(game, input);
    game.city.ScrollWater(kWaterScrollSpeed);
    game.particles.Update();
    AdvanceWindSock(game);
    AdvanceHud(game);

    // This frame's poll acts on the throw, the aim, the view and the keys.
    flow.input = input;
    if (game.throwers.ready != 0)
        ChargeThrow(game, input);
    if (game.mode != kModeAim)
        AimByKeys(game, input);
    if (game.mode != kModeFlight)
        SwitchView(game, input);

    FrameEffects effects;
    if (input.KeyPressed(flowkeys::kW)) {
        flow.wireframe = flow.wireframe != 0 ? 0 : 1;
        effects.wireframeChanged = true;
    }
    effects.quit = input.KeyPressed(flowkeys::kEscape);
    if (input.KeyPressed(flowkeys::kSpace))
        game.clock.NewWind();
    return effects;
}

void DrawGame(const GameState& game, const GameView& view) {
    gfx::Matrix sceneView = d3dx::MatrixIdentity();
    if (view.camera != nullptr) {
        SetCamera(game.flow.pose, *view.camera);
        sceneView = view.camera->ViewMatrix();
    }
    DrawThrowers(game, view);
    game.city.Draw();
    // Behind what is opaque, before what lets it show through.
    DrawSkyBox(game, view);
    DrawProjectile(game, view);
    DrawWater(game, view);
    if (!game.flow.pose.aimView)
        DrawAimArrow(game, view);
    if (view.graphics != nullptr)
        view.graphics->SetWorldTranslation(0, 0, 0);
    game.particles.Draw();
    DrawWindSock(game, view);
    DrawHud(game, view);
    DrawMatchHud(game, view, sceneView);
}

int UpdateFrame(GameState& game, const GameView& view, InputDevices* input, os::Window* window) {
    return UpdateFrame(game, view, PollFrameInput(input), window);
}

int UpdateFrame(GameState& game, const GameView& view, const FrameInput& input,
                os::Window* window) {
    FinishFrame(game, view, AdvanceGame(game, input), window);
    return 0;
}

void FinishFrame(const GameState& game, const GameView& view, const FrameEffects& effects,
                 os::Window* window) {
    if (effects.wireframeChanged && view.graphics != nullptr)
        view.graphics->SetWireframe(game.flow.wireframe != 0);
    DrawGame(game, view);
    os::SetCursorPos(game.flow.cursorAnchor.x, game.flow.cursorAnchor.y);
    if (effects.quit)
        Quit(window);
}

#include "game/view/game_frame.h"

#include <cmath>

#include "engine/core/camera.h"
#include "engine/core/graphics.h"
#include "engine/resources/texture_list.h"
#include "game/sim/game_state.h"
#include "game/sim/match_rules.h"
#include "game/view/characters.h"
#include "game/view/city_mesh.h"
#include "game/view/game_view.h"
#include "game/view/hud.h"
#include "game/view/match_hud.h"
#include "game/view/scenery.h"
#include "game/view/texture_slots.h"
#include "game/view/view_state.h"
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
// The aim camera turns about the thrower's head.
constexpr float kHeadHeight = 1.5f;
constexpr float kAimPush = 0.5f;
// The crosshair starts this large when the aim view opens and shrinks to its size.
constexpr float kCrosshairOpening = 512;

constexpr float kWaterSize = 950;
constexpr float kWaterRepeats = 16;
constexpr float kWaterScrollSpeed = 0.1f;

constexpr int kRightButton = 1;

const ThrowerRecord* CurrentThrower(const GameState& game) {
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

void Glide(Smoothed& value, float rate, float seconds) {
    Approach(value.current, value.target, rate, seconds);
}

void SmoothOrbit(CameraRig& rig, float seconds) {
    Glide(rig.distance, 1, seconds);
    Glide(rig.yaw, 1, seconds);
    Glide(rig.lookAtX, 1, seconds);
    Glide(rig.lookAtY, 1, seconds);
    Glide(rig.lookAtZ, 1, seconds);
    Glide(rig.eyeHeight, 1, seconds);
    rig.eyeX = rig.lookAtX.current + std::sin(rig.yaw.current) * rig.distance.current;
    rig.eyeY = rig.eyeHeight.current;
    rig.eyeZ = rig.lookAtZ.current + std::cos(rig.yaw.current) * rig.distance.current;
}

void SmoothAim(CameraRig& rig, const FlowState& flow, float seconds) {
    Glide(rig.aimX, 1, seconds);
    Glide(rig.aimY, 1, seconds);
    Glide(rig.aimZ, 1, seconds);
    Glide(rig.push, 1, seconds);
    Approach(rig.aimYaw, flow.aimYaw, 2, seconds);
    Approach(rig.aimPitch, flow.aimPitch, 2, seconds);
}

void OrbitByMouse(CameraRig& rig, float dx, float dy, bool zooming) {
    if (zooming) {
        rig.distance.target += (dx + dy) / 10;
        if (rig.distance.target < kZoomNearest)
            rig.distance.target = kZoomNearest;
        else
            rig.eyeHeight.target += (dx + dy) / 25;
        if (rig.distance.target > kZoomFarthest)
            rig.distance.target = kZoomBack;
    } else {
        rig.yaw.target += dx / 100;
        rig.eyeHeight.target += dy / 8;
    }
    if (rig.eyeHeight.target < kEyeHeightLowest)
        rig.eyeHeight.target = kEyeHeightLowest;
    if (rig.eyeHeight.target > kEyeHeightHighest)
        rig.eyeHeight.target = kEyeHeightHighest;
}

void LookAtThrower(CameraRig& rig, const gfx::Vector3& at) {
    rig.lookAtX.target = at.x;
    rig.lookAtY.target = at.y;
    rig.lookAtZ.target = at.z;
}

void TakePose(CameraRig& rig) {
    CameraPose& pose = rig.pose;
    pose.aimView = rig.frameAimView;
    pose.mode = rig.frameMode;
    if (pose.aimView) {
        pose.atX = rig.aimX.current;
        pose.atY = rig.aimY.current;
        pose.atZ = rig.aimZ.current;
        pose.push = rig.push.current;
        pose.yaw = rig.aimYaw;
        pose.pitch = rig.aimPitch;
    } else {
        pose.eyeX = rig.eyeX;
        pose.eyeY = rig.eyeY;
        pose.eyeZ = rig.eyeZ;
        pose.atX = rig.lookAtX.current;
        pose.atY = rig.lookAtY.current;
        pose.atZ = rig.lookAtZ.current;
        pose.yaw = rig.yaw.current;
    }
    pose.sockYaw = rig.frameMode == kModeAim ? rig.aimYaw : rig.yaw.current;
}

// What the match hurt this frame, as the number over the thrower: hurts in
// quick succession add up in one number.
void ShowHurts(DamageShown& shown, const GameState& game) {
    if (!game.match.Active())
        return;
    for (float& age : shown.age)
        age = std::min(age + game.clock.frameSeconds, DamageShown::kSeconds);
    for (int32_t h = 0; h < game.events.hurtCount; ++h) {
        const FrameEvents::Hurt& hurt = game.events.hurts[h];
        if (hurt.thrower < 0 || hurt.thrower >= Throwers::kCount)
            continue;
        const int i = hurt.thrower;
        shown.amount[i] =
            shown.age[i] < DamageShown::kSeconds / 2 ? shown.amount[i] + hurt.amount : hurt.amount;
        shown.age[i] = 0;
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
    if (view.graphics == nullptr || view.camera == nullptr || view.city == nullptr)
        return;
    const gfx::Vector3 eye = view.camera->Eye();
    view.graphics->SetWorldTranslation(eye.x, SeaLevel(game.match), eye.z);
    if (gfx::Device* device = view.graphics->GetDevice()) {
        device->SetTexture(
            0, view.textures != nullptr ? view.textures->Get(texslot::kWater) : nullptr);
    }
    view.city->DrawWaterPlane(eye.x, eye.z, kWaterSize, kWaterRepeats);
    AddTextureChangeCount(1);
}

}  // namespace

void Approach(float& current, float target, float rate, float seconds) {
    // The second test sees the first step's result: a step past the target is
    // pulled back in the same call.
    if (current < target)
        current += (target - current) * 4 * rate * seconds;
    if (current > target)
        current -= (current - target) * 4 * rate * seconds;
}

void GameFrame::StartAfresh() {
    state_.rig = CameraRig{};
    state_.hud = HudState{};
    state_.sock.time = 0;
    state_.characters = CharacterPoses{};
    state_.particles.Clear();
}

void GameFrame::CatchUp(const GameState& game) {
    if (game.plays != state_.plays) {
        state_.plays = game.plays;
        StartAfresh();
    }
    if (game.restores != state_.restores) {
        state_.restores = game.restores;
        state_.rig.firstFrame = 0;
        if (const ThrowerRecord* thrower = CurrentThrower(game))
            LookAtThrower(state_.rig, {thrower->x, thrower->y, thrower->z});
    }
}

void GameFrame::TakeCuts(const GameState& game, int32_t from) {
    CameraRig& rig = state_.rig;
    for (int32_t c = from; c < game.events.cutCount; ++c) {
        const FrameEvents::Cut& cut = game.events.cuts[c];
        switch (cut.kind) {
            case FrameEvents::Cut::orbitReset:
                if (cut.snap) {
                    rig.lookAtX.current = 0;
                    rig.lookAtY.current = 0;
                    rig.lookAtZ.current = 0;
                }
                rig.distance.target = kOrbitDistance;
                rig.eyeHeight.target = kOrbitEyeHeight;
                if (cut.thrower)
                    LookAtThrower(rig, cut.at);
                break;
            case FrameEvents::Cut::aimViewEntered:
                if (cut.thrower) {
                    rig.aimYaw = cut.yaw;
                    rig.aimPitch = cut.pitch;
                    rig.push = {0, kAimPush};
                    rig.aimX = {cut.at.x, cut.at.x};
                    rig.aimY = {cut.at.y + kHeadHeight, cut.at.y + kHeadHeight};
                    rig.aimZ = {cut.at.z, cut.at.z};
                }
                state_.hud.crosshairSize = kCrosshairOpening;
                state_.hud.crosshairShrinking = 1.0f;
                break;
            case FrameEvents::Cut::newPlay:
                state_.plays = game.plays;
                StartAfresh();
                break;
        }
    }
    cutsTaken_ = game.events.cutCount;
}

void GameFrame::FrameBegins(const GameState& game) {
    CatchUp(game);
    cutsTaken_ = 0;
    CameraRig& rig = state_.rig;
    const FlowState& flow = game.flow;
    const float seconds = game.clock.frameSeconds;
    if (rig.firstFrame != 0) {
        rig.firstFrame = 0;
        if (const ThrowerRecord* thrower = CurrentThrower(game)) {
            rig.aimYaw = thrower->yaw;
            rig.aimPitch = thrower->pitch;
            LookAtThrower(rig, {thrower->x, thrower->y, thrower->z});
        }
    }

    // The cameras move by the poll of the frame before.
    rig.frameMode = game.mode;
    rig.frameAimView = game.mode == kModeAim || flow.qHeld != 0;
    const FrameInput& last = flow.input;
    if (game.mode != kModeAim)
        SmoothOrbit(rig, seconds);
    if (rig.frameAimView)
        SmoothAim(rig, flow, seconds);
    if (game.mode == kModeOrbit || game.mode == kModeFlight) {
        OrbitByMouse(rig, static_cast<float>(last.dx), static_cast<float>(last.dy),
                     last.ButtonDown(kRightButton));
    }
    if (game.mode == kModeFlight)
        LookAtThrower(rig, game.projectiles.FirstPosition());
    WrapYaw(rig.yaw);
}

void GameFrame::WorldMoved(const GameState& game) {
    const float seconds = game.clock.frameSeconds;
    // The aim went round a whole turn with the game's.
    state_.rig.aimYaw += game.events.aimYawWrap;
    TakePose(state_.rig);
    ShowHurts(state_.hud.damage, game);
    TakeCuts(game, 0);

    if (view_.city != nullptr)
        view_.city->ScrollWater(seconds, kWaterScrollSpeed);
    state_.particles.Take(game.events, game.clock.gravity);
    state_.particles.Update(seconds);
    AdvanceWindSock(state_.sock, game);
    AdvanceCharacters(state_.characters, game);
    AdvanceHud(state_.hud, game);
}

void GameFrame::FrameEnds(const GameState& game) {
    TakeCuts(game, cutsTaken_);
}

void ShowFrame(const GameState& game, ViewState& state, const GameView& view,
               const FrameEffects& effects) {
    if (effects.wireframeToggled) {
        state.wireframe = state.wireframe != 0 ? 0 : 1;
        if (view.graphics != nullptr)
            view.graphics->SetWireframe(state.wireframe != 0);
    }
    DrawGame(game, state, view);
}

void DrawGame(const GameState& game, const ViewState& state, const GameView& view) {
    if (view.city != nullptr)
        view.city->Follow(game.city);
    gfx::Matrix sceneView = d3dx::MatrixIdentity();
    if (view.camera != nullptr) {
        SetCamera(state.rig.pose, *view.camera);
        sceneView = view.camera->ViewMatrix();
    }
    if (!DrawCharacters(game, state.characters, view))
        DrawThrowers(game, view);
    if (view.city != nullptr)
        view.city->Draw();
    // Behind what is opaque, before what lets it show through.
    DrawSkyBox(state, view);
    if (!DrawProjectileModel(game, view))
        DrawProjectile(game, view);
    DrawWater(game, view);
    if (!state.rig.pose.aimView)
        DrawAimArrow(game, view);
    if (view.graphics != nullptr)
        view.graphics->SetWorldTranslation(0, 0, 0);
    state.particles.Draw();
    DrawWindSock(game, state, view);
    DrawHud(game, state, view);
    DrawMatchHud(game, state, view, sceneView);
}

#include "game/view/game_frame.h"

#include <algorithm>
#include <cmath>

#include "engine/core/camera.h"
#include "engine/core/graphics.h"
#include "engine/resources/texture_list.h"
#include "game/sim/game_state.h"
#include "game/sim/match_rules.h"
#include "game/view/aim_aids.h"
#include "game/view/characters.h"
#include "game/view/city_mesh.h"
#include "game/view/game_view.h"
#include "game/view/hud.h"
#include "game/view/match_hud.h"
#include "game/view/scenery.h"
#include "game/view/texture_slots.h"
#include "game/view/view_state.h"
#include "game/view/weapon_bar.h"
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
// With the aiming aids the aim view rises this far over the head, so the target
// shows over the edge of the roof the thrower stands on.
constexpr float kAimLift = 3.5f;
// The crosshair starts this large when the aim view opens and shrinks to its size.
constexpr float kCrosshairOpening = 512;

// The turn's framing in every game but the classic one: square to the line
// between the thrower whose turn it is and its nearest opponent, far enough
// back for both with room to spare, and high over the roofs for each unit of
// that distance, higher where a roof would stand in the way.
constexpr float kFramingReach = 1.25f;
constexpr float kFramingSpare = 15;
constexpr float kFramingRise = 0.45f;
// The heights tried, each over the reach, and how much of the reach the eye
// keeps: the highest look down steeply into a street between tall roofs.
struct FramingHeight {
    float rise, reach;
};
constexpr FramingHeight kFramingHeights[] = {{kFramingRise, 1}, {0.7f, 1}, {1.0f, 1},
                                             {1.4f, 1},         {2, 0.6f}, {3, 0.3f}};
constexpr int kMostSightSteps = 1 << 15;
constexpr float kFramingNearest = 60;
constexpr float kFramingFarthest = 190;
// The flight camera there: the projectile kept in a band from the water to this
// far over the higher of its start and its landing, the distance grown with
// the gap between the projectile and the landing, and a closer look at the end.
constexpr float kFlightAbove = 40;
constexpr float kFlightReach = 1.1f;
constexpr float kFlightSpare = 30;
constexpr float kHoldDistance = 70;
constexpr float kHoldRise = 30;
// A flight worked out at the throw gives up after this many steps.
constexpr int kMostFlightSteps = 20000;

constexpr float kWaterSize = 950;
constexpr float kWaterRepeats = 16;
constexpr float kWaterScrollSpeed = 0.1f;

constexpr int kRightButton = 1;

const ThrowerRecord* CurrentThrower(const GameState& game) {
    const int32_t current = game.throwers.current;
    if (current < 0 || current >= game.throwers.count)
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

// How much farther back the framing goes in a window narrower than 4:3, whose
// picture is as tall but less wide.
float Narrowing(const GameView& view) {
    if (view.screenWidth <= 0 || view.screenHeight <= 0)
        return 1;
    const float aspect =
        static_cast<float>(view.screenWidth) / static_cast<float>(view.screenHeight);
    return std::max(1.0f, 4.0f / 3 / aspect);
}

// The orbit camera's yaw that puts the eye along `direction` (x, z) from where it looks.
float YawAlong(float x, float z) {
    float yaw = std::atan2(x, z);
    if (yaw < 0)
        yaw += kTwoPi;
    return yaw;
}

// The yaw target that goes the short way round from the current yaw.
void TurnTowards(Smoothed& yaw, float target) {
    float turn = std::fmod(target - yaw.target, kTwoPi);
    if (turn > kTwoPi / 2)
        turn -= kTwoPi;
    if (turn < -kTwoPi / 2)
        turn += kTwoPi;
    yaw.target += turn;
}

// The thrower nearest to `index` over the ground, or -1 with no other.
int32_t NearestOpponent(const Throwers& throwers, int32_t index) {
    int32_t nearest = -1;
    float best = 0;
    const ThrowerRecord& from = throwers.records[index];
    for (int32_t i = 0; i < throwers.count; ++i) {
        if (i == index)
            continue;
        const float dx = throwers.records[i].x - from.x, dz = throwers.records[i].z - from.z;
        const float distance = dx * dx + dz * dz;
        if (nearest < 0 || distance < best) {
            nearest = i;
            best = distance;
        }
    }
    return nearest;
}

// Whether the eye sees the point: no block on the way, walked in steps fine
// enough not to pass over the corner of a cell, up to just short of the point
// (which stands on a block).
bool InSight(const CityGrid& city, const gfx::Vector3& eye, const gfx::Vector3& point) {
    const gfx::Vector3 way = d3dx::Vec3Subtract(point, eye);
    const float length = d3dx::Vec3Length(way);
    const float step = std::max(city.CellSize().x, 1.0f) / 32;
    const int steps = static_cast<int>((length - 4 * step) / step);
    for (int i = 1; i <= steps && i < kMostSightSteps; ++i) {
        const gfx::Vector3 at = d3dx::Vec3Add(eye, d3dx::Vec3Scale(way, step * i / length));
        if (city.IsSolidAt(at.x, at.y, at.z))
            return false;
    }
    return true;
}

// Both throwers in the picture from over the roofs: looked at across the line
// between them from the side the classic camera looks from (towards -z), then
// from the other side, then along the line from behind either, each from
// higher and higher up, until no roof stands in the way of either.
void FrameTurn(CameraRig& rig, const GameState& game, float narrowing) {
    const int32_t current = game.throwers.current;
    const int32_t other = NearestOpponent(game.throwers, current);
    if (other < 0)
        return;
    const ThrowerRecord& c = game.throwers.records[current];
    const ThrowerRecord& o = game.throwers.records[other];
    const gfx::Vector3 heads[2] = {{c.x, c.y + kHeadHeight, c.z}, {o.x, o.y + kHeadHeight, o.z}};
    const gfx::Vector3 middle{(c.x + o.x) / 2, (c.y + o.y) / 2, (c.z + o.z) / 2};
    float dx = c.x - o.x, dz = c.z - o.z;
    const float apart = std::sqrt(dx * dx + dz * dz);
    if (apart > 0) {
        dx /= apart;
        dz /= apart;
    } else {
        dx = 1;
        dz = 0;
    }
    // Square to the line, the -z side first: there the first thrower is on the
    // left, as its panel is.
    float squareX = dz, squareZ = -dx;
    if (squareZ > 0 || (squareZ == 0 && squareX > 0)) {
        squareX = -squareX;
        squareZ = -squareZ;
    }
    const float directions[4][2] = {{squareX, squareZ}, {-squareX, -squareZ}, {dx, dz}, {-dx, -dz}};
    const float reach =
        std::clamp(kFramingReach * apart + kFramingSpare, kFramingNearest, kFramingFarthest) *
        narrowing;
    float yaw = 0, distance = reach, height = 0;
    for (const auto& direction : directions) {
        for (const FramingHeight& up : kFramingHeights) {
            yaw = YawAlong(direction[0], direction[1]);
            distance = reach * up.reach;
            height = std::min(middle.y + up.rise * reach, kEyeHeightHighest);
            const gfx::Vector3 eye{middle.x + std::sin(yaw) * distance, height,
                                   middle.z + std::cos(yaw) * distance};
            if (InSight(game.city, eye, heads[0]) && InSight(game.city, eye, heads[1])) {
                LookAtThrower(rig, middle);
                TurnTowards(rig.yaw, yaw);
                rig.distance.target = distance;
                rig.eyeHeight.target = height;
                return;
            }
        }
    }
    // Nothing sees both: from straight over the middle, as near as it gets.
    LookAtThrower(rig, middle);
    TurnTowards(rig.yaw, YawAlong(directions[0][0], directions[0][1]));
    rig.distance.target = kFramingNearest / 4;
    rig.eyeHeight.target = kEyeHeightHighest;
}

// Where the projectile just thrown comes down: flown ahead on a copy by the
// game's own step, to a blast, the water or the bounds.
bool WorkOutLanding(const GameState& game, gfx::Vector3* at) {
    const ProjectileList& projectiles = game.projectiles;
    if (projectiles.Records().empty())
        return false;
    ProjectileRecord flying = projectiles.Records().back();
    const FlightForces forces{game.clock.gravity, game.clock.windX, game.clock.windZ};
    const float step = game.clock.frameSeconds > 0 ? game.clock.frameSeconds : 1.0f / 60;
    for (int i = 0; i < kMostFlightSteps; ++i) {
        const FlightStepResult result = FlightStep(flying, forces, step, &game.city,
                                                   projectiles.Bounds(), projectiles.WaterLevel());
        if (result.event != FlightEvent::flying || result.splash) {
            *at = flying.position;
            return true;
        }
    }
    return false;
}

// In flight: the projectile and its landing in the picture; once it is gone,
// a closer look at where it ended until the turn passes.
void FollowFlight(CameraRig& rig, const GameState& game, float narrowing) {
    gfx::Vector3 at = game.projectiles.FirstPosition();
    if (!game.projectiles.InFlight()) {
        // Where it came down, not where it sank to.
        const gfx::Vector3 end = rig.landingKnown ? rig.landing : at;
        LookAtThrower(rig, end);
        rig.distance.target = kHoldDistance;
        rig.eyeHeight.target = std::max(end.y, game.projectiles.WaterLevel()) + kHoldRise;
        return;
    }
    if (!rig.landingKnown) {
        LookAtThrower(rig, at);
        return;
    }
    const gfx::Vector3& landing = rig.landing;
    at.y = std::clamp(at.y, game.projectiles.WaterLevel(), rig.flightCeiling);
    const float dx = at.x - landing.x, dy = at.y - landing.y, dz = at.z - landing.z;
    const float gap = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float distance =
        std::clamp(kFlightReach * gap + kFlightSpare, kFramingNearest, kFramingFarthest) *
        narrowing;
    const gfx::Vector3 middle{(at.x + landing.x) / 2, (at.y + landing.y) / 2,
                              (at.z + landing.z) / 2};
    LookAtThrower(rig, middle);
    rig.distance.target = distance;
    rig.eyeHeight.target = std::min(middle.y + kFramingRise * distance, kEyeHeightHighest);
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
        if (hurt.thrower < 0 || hurt.thrower >= game.throwers.count)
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
    for (FlightTrail& trail : state_.trails) trail = FlightTrail{};
    state_.trailOf = -1;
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
                if (!ClassicGame(game) && game.mode != kModeFlight) {
                    FrameTurn(rig, game, Narrowing(view_));
                    break;
                }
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
                    const float eyeY =
                        cut.at.y + kHeadHeight + (AimingAidsShown(game, state_) ? kAimLift : 0.0f);
                    rig.aimY = {eyeY, eyeY};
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
            if (!ClassicGame(game))
                FrameTurn(rig, game, Narrowing(view_));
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
    if (game.mode == kModeFlight && ClassicGame(game))
        LookAtThrower(rig, game.projectiles.FirstPosition());
    else if (game.mode == kModeFlight)
        FollowFlight(rig, game, Narrowing(view_));
    WrapYaw(rig.yaw);
}

void GameFrame::WorldMoved(const GameState& game) {
    const float seconds = game.clock.frameSeconds;
    // The aim went round a whole turn with the game's.
    state_.rig.aimYaw += game.events.aimYawWrap;
    TakePose(state_.rig);
    ShowHurts(state_.hud.damage, game);
    TakeCuts(game, 0);
    KeepFlightTrail(state_, game);

    if (view_.city != nullptr)
        view_.city->ScrollWater(seconds, kWaterScrollSpeed);
    state_.particles.Take(game.events, game.clock.gravity);
    state_.particles.Update(seconds);
    AdvanceWindSock(state_.sock, game);
    AdvanceCharacters(state_.characters, game);
    AdvanceHud(state_.hud, game);
    AdvanceMatchShown(state_.match, game);
}

void GameFrame::FrameEnds(const GameState& game) {
    TakeCuts(game, cutsTaken_);
    BeginFlightTrail(state_, game);
    if (game.events.throws > 0) {
        CameraRig& rig = state_.rig;
        rig.landingKnown = !ClassicGame(game) && WorkOutLanding(game, &rig.landing);
        rig.flightCeiling = std::max(rig.landing.y, game.events.throwFrom.y) + kFlightAbove;
    }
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
    DrawFlightTrail(game, state, view);
    if (!state.rig.pose.aimView)
        DrawAimArrow(game, view);
    if (view.graphics != nullptr)
        view.graphics->SetWorldTranslation(0, 0, 0);
    state.particles.Draw();
    DrawWindSock(game, state, view);
    DrawHud(game, state, view);
    DrawMatchHud(game, state, view, sceneView);
    DrawWeaponBar(game, view, sceneView);
}

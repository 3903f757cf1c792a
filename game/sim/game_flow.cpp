#include "game/sim/game_flow.h"

#include <algorithm>

#include "game/sim/game_state.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kTurnDelay = 1.5f;  // seconds after the projectile is gone

constexpr int kLeftButton = 0;

ThrowerRecord* CurrentThrower(GameState& game) {
    const int32_t current = game.throwers.current;
    if (current < 0 || current >= game.throwers.count)
        return nullptr;
    return &game.throwers.records[current];
}

// The camera's cuts name the thrower they were made for.
FrameEvents::Cut CutAtThrower(FrameEvents::Cut::Kind kind, GameState& game) {
    FrameEvents::Cut cut;
    cut.kind = kind;
    if (const ThrowerRecord* thrower = CurrentThrower(game)) {
        cut.thrower = true;
        cut.at = {thrower->x, thrower->y, thrower->z};
        cut.yaw = thrower->yaw;
        cut.pitch = thrower->pitch;
    }
    return cut;
}

// What follows the aim goes round with it (FrameEvents::aimYawWrap).
float WrapYaw(float& yaw) {
    if (yaw > kTwoPi) {
        yaw -= kTwoPi;
        return -kTwoPi;
    }
    if (yaw < 0) {
        yaw += kTwoPi;
        return kTwoPi;
    }
    return 0;
}

bool AimView(const GameState& game) {
    return game.mode == kModeAim || game.flow.qHeld != 0;
}

void RunTurnTimer(GameState& game) {
    FlowState& flow = game.flow;
    if (!game.projectiles.InFlight() && flow.turnTimer == -1 && game.mode == kModeFlight)
        flow.turnTimer = 0;
    if (flow.turnTimer > -1)
        flow.turnTimer += game.clock.frameSeconds;
    if (flow.turnTimer > kTurnDelay)
        PassTurn(game);
}

void Launch(GameState& game, ThrowerRecord& thrower) {
    FlowState& flow = game.flow;
    const WeaponId weapon = ChosenWeapon(game);
    const WeaponRules& rules = Weapon(weapon);
    ArsenalState& arsenal = game.arsenal;
    const auto owner = static_cast<uint8_t>(game.throwers.current);
    if (rules.action == WeaponAction::strike) {
        game.projectiles.Strike(arsenal.markX, arsenal.markZ);
    } else {
        // A lance always leaves at full strength; the grenade with the fuse set.
        const float force =
            rules.action == WeaponAction::straight ? charge::kStrongest : flow.throwForce;
        const float fuse =
            rules.action == WeaponAction::bounce ? static_cast<float>(arsenal.fuse) : 0.0f;
        game.projectiles.Launch(thrower.x, thrower.y, thrower.z, flow.aimYaw, flow.aimPitch, force,
                                weapon, owner, fuse);
    }
    Spend(arsenal, game.throwers.current);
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
        flow.throwForce += charge::kRate * game.clock.frameSeconds;
    // A weak release keeps both the charge and the force: the next press goes on
    // from there.
    if (flow.throwForce > charge::kLeast && flow.charging == 1 &&
        (!held || flow.throwForce >= charge::kStrongest)) {
        if (ThrowerRecord* thrower = CurrentThrower(game))
            Launch(game, *thrower);
    }
}

// The city's ground plane, where an air strike may be marked.
void KeepMarkOnTheCity(GameState& game) {
    const CityGrid& city = game.city;
    const gfx::Vector3 origin = city.Origin();
    const gfx::Vector3 size = city.CellSize();
    ArsenalState& arsenal = game.arsenal;
    arsenal.markX =
        std::clamp(arsenal.markX, origin.x, origin.x + static_cast<float>(city.Columns()) * size.x);
    arsenal.markZ =
        std::clamp(arsenal.markZ, origin.z, origin.z + static_cast<float>(city.Layers()) * size.z);
}

bool Marking(const GameState& game) {
    return Weapon(ChosenWeapon(game)).action == WeaponAction::strike;
}

// Moves the strike's mark by `right` and `up` as the city is seen from its
// front, where the game's orbit camera starts: its right hand is +x, and up
// the screen is away from it, +z.
void MoveMark(GameState& game, float right, float up) {
    game.arsenal.markX += right;
    game.arsenal.markZ += up;
    KeepMarkOnTheCity(game);
}

// For an air strike the arrow keys move its mark instead of the aim.
void MarkByKeys(GameState& game, const FrameInput& input) {
    const float step = strikemark::kKeySpeed * game.clock.frameSeconds;
    const float right = (input.KeyDown(flowkeys::kRight) ? step : 0.0f) -
                        (input.KeyDown(flowkeys::kLeft) ? step : 0.0f);
    const float up = (input.KeyDown(flowkeys::kUp) ? step : 0.0f) -
                     (input.KeyDown(flowkeys::kDown) ? step : 0.0f);
    MoveMark(game, right, up);
}

// The bar's keys, the wheel and the fuse keys, between throws.
void ChooseByInput(GameState& game, const FrameInput& input) {
    ArsenalState& arsenal = game.arsenal;
    const int32_t current = game.throwers.current;
    for (int key = weaponkeys::k1; key <= weaponkeys::kMinus; ++key) {
        if (input.KeyPressed(key))
            Choose(arsenal, current, static_cast<WeaponId>(key - weaponkeys::k1));
    }
    if (input.KeyPressed(weaponkeys::kTab))
        Cycle(arsenal, current, 1);
    if (input.wheel != 0)
        Cycle(arsenal, current, input.wheel > 0 ? -1 : 1);
    if (input.KeyPressed(weaponkeys::kShorterFuse))
        arsenal.fuse = std::max(arsenal.fuse - 1, kShortestFuse);
    if (input.KeyPressed(weaponkeys::kLongerFuse))
        arsenal.fuse = std::min(arsenal.fuse + 1, kLongestFuse);
}

void AimByKeys(GameState& game, const FrameInput& input) {
    if (Marking(game)) {
        MarkByKeys(game, input);
        return;
    }
    FlowState& flow = game.flow;
    const float step = game.clock.frameSeconds;
    if (input.KeyDown(flowkeys::kUp))
        flow.aimPitch += step;
    if (input.KeyDown(flowkeys::kDown))
        flow.aimPitch -= step;
    if (input.KeyDown(flowkeys::kLeft))
        flow.aimYaw -= step;
    if (input.KeyDown(flowkeys::kRight))
        flow.aimYaw += step;
    StoreAim(game);
}

void SwitchView(GameState& game, const FrameInput& input) {
    if (input.KeyDown(flowkeys::kC) || input.KeyDown(flowkeys::kQ)) {
        if (game.mode != kModeAim)
            EnterAimView(game);
        game.mode = kModeAim;
    } else {
        if (game.mode == kModeAim)
            ResetOrbitCamera(game, 1);
        game.mode = kModeOrbit;
    }
}

}  // namespace

void MarkStrike(GameState& game, float x, float z) {
    game.arsenal.markX = x;
    game.arsenal.markZ = z;
    KeepMarkOnTheCity(game);
}

WeaponId ChosenWeapon(const GameState& game) {
    const int32_t current = game.throwers.current;
    if (game.arsenal.rules == RuleSet::classic || current < 0 || current >= game.throwers.count)
        return WeaponId::projectile;
    return game.arsenal.chosen[current];
}

void ResetOrbitCamera(GameState& game, int snap) {
    FrameEvents::Cut cut = CutAtThrower(FrameEvents::Cut::orbitReset, game);
    cut.snap = snap != 0;
    game.events.AddCut(cut);
}

void EnterAimView(GameState& game) {
    if (const ThrowerRecord* thrower = CurrentThrower(game)) {
        game.flow.aimYaw = thrower->yaw;
        game.flow.aimPitch = thrower->pitch;
    }
    game.events.AddCut(CutAtThrower(FrameEvents::Cut::aimViewEntered, game));
}

void StoreAim(GameState& game) {
    FlowState& flow = game.flow;
    if (flow.aimPitch < aimlimits::kLowestPitch)
        flow.aimPitch = -aimlimits::kPitchClamp;
    if (flow.aimPitch > aimlimits::kHighestPitch)
        flow.aimPitch = aimlimits::kPitchClamp;
    if (ThrowerRecord* thrower = CurrentThrower(game)) {
        thrower->yaw = flow.aimYaw;
        thrower->pitch = flow.aimPitch;
    }
}

void PassTurn(GameState& game) {
    // The fires burn at the end of every turn.
    if (game.fires.Burn(game.city))
        game.throwers.UpdateGround();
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
        game.flow.aimYaw = thrower->yaw;
        game.flow.aimPitch = thrower->pitch;
    }
}

int32_t NextInTurn(const GameState& game) {
    const Throwers& throwers = game.throwers;
    const int32_t from = std::max(throwers.current, -1);  // before the first turn: thrower 0
    for (int32_t step = 1; step < throwers.count; ++step) {
        const int32_t next = (from + step) % throwers.count;
        if (game.match.out[next] == 0)
            return next;
    }
    return (from + 1) % throwers.count;
}

void NextPlayer(GameState& game) {
    Throwers& throwers = game.throwers;
    throwers.current = NextInTurn(game);
    const ThrowerRecord& thrower = throwers.records[throwers.current];
    game.flow.aimYaw = thrower.yaw;
    game.flow.aimPitch = thrower.pitch;
}

FrameEffects AdvanceGame(GameState& game, const FrameInput& input, FrameWatcher* watcher) {
    game.events.Clear();
    FlowState& flow = game.flow;
    if (flow.firstFrame != 0) {
        flow.firstFrame = 0;
        TakeAim(game);
    }

    // The aim view aims by the poll of the frame before.
    const FrameInput& last = flow.input;
    flow.qHeld = last.KeyDown(flowkeys::kQ) ? 1 : 0;
    if (watcher != nullptr)
        watcher->FrameBegins(game);
    if (AimView(game) && Marking(game)) {
        // The aim view moves the strike's mark with the mouse instead.
        MoveMark(game, static_cast<float>(last.dx) * strikemark::kPerMotion,
                 -static_cast<float>(last.dy) * strikemark::kPerMotion);
    } else if (AimView(game)) {
        flow.aimPitch -= static_cast<float>(last.dy) / 100;
        flow.aimYaw += static_cast<float>(last.dx) / 100;
        StoreAim(game);
    }
    game.events.aimYawWrap = WrapYaw(flow.aimYaw);

    game.projectiles.SetWaterLevel(SeaLevel(game.match));
    if (game.projectiles.Update())
        game.throwers.UpdateGround();
    game.throwers.Fall();
    RunTurnTimer(game);
    AdvanceMatch(game, input);
    if (watcher != nullptr)
        watcher->WorldMoved(game);

    // This frame's poll acts on the throw, the aim, the view and the keys.
    flow.input = input;
    if (game.throwers.ready != 0)
        ChargeThrow(game, input);
    if (game.arsenal.rules != RuleSet::classic && game.throwers.ready != 0 &&
        !input.ButtonDown(kLeftButton))
        ChooseByInput(game, input);
    // The arrow keys aim in every view, the aim view with the mouse too.
    AimByKeys(game, input);
    if (game.mode != kModeFlight)
        SwitchView(game, input);

    FrameEffects effects;
    effects.wireframeToggled = input.KeyPressed(flowkeys::kW);
    effects.quit = input.KeyPressed(flowkeys::kEscape);
    // Free play draws a new wind on Space; a match's winds come by its rules.
    if (input.KeyPressed(flowkeys::kSpace) && !game.match.Active())
        game.clock.NewWind();
    if (watcher != nullptr)
        watcher->FrameEnds(game);
    return effects;
}

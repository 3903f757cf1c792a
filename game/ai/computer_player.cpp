#include "game/ai/computer_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "game/ai/throw_hands.h"
#include "game/sim/city_grid.h"
#include "game/sim/game_log.h"
#include "game/sim/game_state.h"

namespace {

GameLog gameLog;

constexpr int kLeftButton = 0;
constexpr int kRightButton = 1;
// The charge's steps the polish weighs either side of the plan's force.
constexpr float kPolishReach = 4;
// How near either end of the charge an aiming error may take the force.
constexpr float kForceMargin = 0.5f;
// Throws that end nearer than a cell across from each other end alike.
constexpr float kAlike = 4.0f;

// Beginner throws the one arc that comes to mind (the middle of those that
// reach the roof), Easy the best of a few, and both miss as people do: the
// wind misread, a lean of the hand they work off throw by throw. Normal tries
// more arcs at more points and refines the best, its hand unsteady; Hard
// searches wider and hardly shakes; Expert searches widest, chooses its force
// for the aim it really reached, and its hand is all but still.
const LevelTraits kLevels[] = {
    {{1, 1, 0}, false, 0.02f, 0.012f, 0.02f, 0.5f, 0.05f, 0.02f, 0.4f},
    {{1, 6, 0}, false, 0.01f, 0.008f, 0.01f, 0.2f, 0.025f, 0.01f, 0.55f},
    {{2, 16, 10}, false, 0.029f, 0.019f, 0.019f},
    {{4, 40, 30}, false, 0.004f, 0.004f, 0.004f},
    {{6, 60, 40}, true, 0.0015f, 0.0015f, 0.0015f},
};
static_assert(std::size(kLevels) == kComputerLevelCount);
// The game as it always was keeps the levels it always had: Easy, Normal and
// Hard as they were before the match's levels were tuned, no lean, no misread
// wind (Beginner and Expert are new and play there as in a match).
const LevelTraits kClassicLevels[] = {
    kLevels[0],
    {{1, 6, 0}, false, 0.04f, 0.025f, 0.025f},
    {{2, 16, 10}, false, 0.012f, 0.008f, 0.008f},
    {{4, 40, 30}, true, 0.003f, 0.003f, 0.003f},
    kLevels[4],
};
static_assert(std::size(kClassicLevels) == kComputerLevelCount);
// The most a lean comes to, however the misses went.
constexpr float kMostForceLean = 0.35f;
constexpr float kMostYawLean = 0.3f;

void Copy(const FrameInput& from, FrameInput* to, int code) {
    const uint64_t bit = uint64_t{1} << (code & 63);
    to->held.words[code >> 6] |= from.held.words[code >> 6] & bit;
    to->pressed.words[code >> 6] |= from.pressed.words[code >> 6] & bit;
}

// FNV-1a over a value's bytes.
template <typename T>
void Mix(uint64_t* hash, const T& value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (unsigned char b : bytes) *hash = (*hash ^ b) * 0x100000001B3ull;
}

// Two throws' ends a player could not tell apart from afar: across, whatever
// the height (a risen sea meets a throw higher up on its way down).
bool Alike(gfx::Vector3 a, gfx::Vector3 b) {
    return std::hypot(a.x - b.x, a.z - b.z) < kAlike;
}

}  // namespace

bool ComputerLevelOf(PlayerControl control, ComputerLevel* level) {
    switch (control) {
        case PlayerControl::ComputerBeginner:
            *level = ComputerLevel::Beginner;
            return true;
        case PlayerControl::ComputerEasy:
            *level = ComputerLevel::Easy;
            return true;
        case PlayerControl::ComputerNormal:
            *level = ComputerLevel::Normal;
            return true;
        case PlayerControl::ComputerHard:
            *level = ComputerLevel::Hard;
            return true;
        case PlayerControl::ComputerExpert:
            *level = ComputerLevel::Expert;
            return true;
        case PlayerControl::Human:
            break;
    }
    return false;
}

const LevelTraits& TraitsOf(ComputerLevel level, bool classic) {
    return (classic ? kClassicLevels : kLevels)[static_cast<int>(level)];
}

FrameInput WithComputerPlay(const FrameInput& devices, const FrameInput& computer) {
    FrameInput merged = computer;
    for (int code : {flowkeys::kEscape, flowkeys::kReturn, flowkeys::kW, flowkeys::kSpace})
        Copy(devices, &merged, code);
    merged.buttons = static_cast<uint8_t>((computer.buttons & (1u << kLeftButton)) |
                                          (devices.buttons & (1u << kRightButton)));
    merged.dx = devices.dx;
    merged.dy = devices.dy;
    return merged;
}

void ComputerPlayer::SetLevel(ComputerLevel level) {
    if (level != level_)
        phase_ = Phase::waiting;
    level_ = level;
}

ComputerPlayer::PlanKey ComputerPlayer::KeyOf(const GameState& game, RulesMode rules) {
    PlanKey key;
    key.windX = game.clock.windX;
    key.windZ = game.clock.windZ;
    key.current = game.throwers.current;
    key.rules = rules;
    const Situation situation = SituationOf(game);
    for (int i = 0; i < situation.count; ++i) SupportCell(situation, i, &key.supports[i]);
    const CityGrid& city = game.city;
    for (uint32_t k = 0; k < city.Layers(); ++k) {
        for (uint32_t j = 0; j < city.Levels(); ++j) {
            for (uint32_t i = 0; i < city.Columns(); ++i) {
                key.blocks += city.IsSolid(static_cast<int32_t>(i), static_cast<int32_t>(j),
                                           static_cast<int32_t>(k))
                                  ? 1
                                  : 0;
            }
        }
    }
    return key;
}

void ComputerPlayer::BeginPlan(const GameState& game, RulesMode rules, const PlanKey& key) {
    if (phase_ == Phase::waiting) {
        turnSeconds_ = 0;
        overdue_ = false;
    }
    key_ = key;
    ++plans_;
    // The error's seed: what the computer sees, and how many plans it made.
    uint64_t seed = 0xCBF29CE484222325ull;
    for (int i = 0; i < game.throwers.count; ++i) {
        const ThrowerRecord& record = game.throwers.records[i];
        Mix(&seed, record.x);
        Mix(&seed, record.y);
        Mix(&seed, record.z);
    }
    Mix(&seed, key.windX);
    Mix(&seed, key.windZ);
    Mix(&seed, key.blocks);
    Mix(&seed, plans_);
    random_.Seed(seed);
    classic_ = ClassicGame(game);
    const LevelTraits& traits = Traits();
    // A level that leans draws its lean as a round begins; the others draw nothing.
    if (!leanDrawn_ || leanPlays_ != game.plays) {
        leanDrawn_ = true;
        leanPlays_ = game.plays;
        lean_ = {};
        if (traits.forceLean > 0 || traits.yawLean > 0)
            lean_ = {random_.Normal(traits.forceLean), random_.Normal(traits.yawLean)};
    }
    // The wind as this level reads it from the sock.
    Situation seen = SituationOf(game);
    if (traits.windMisread > 0) {
        seen.forces.windX *= 1 + random_.Normal(traits.windMisread);
        seen.forces.windZ *= 1 + random_.Normal(traits.windMisread);
    }
    planner_.Start(seen, ObjectiveFor(rules), traits.effort);
    widened_ = false;
    stepsThisFrame_ += RecallTried();
    phase_ = Phase::planning;
}

bool ComputerPlayer::Futile(const ThrowOutcome& outcome) const {
    const Situation& seen = planner_.Searched();
    if (Suffers(seen, key_.rules, seen.target, outcome))
        return false;
    return std::any_of(tried_.begin(), tried_.end(),
                       [&](const Tried& tried) { return Alike(tried.end, outcome.at); });
}

int64_t ComputerPlayer::RecallTried() {
    const Situation& seen = planner_.Searched();
    int64_t steps = 0;
    std::erase_if(tried_, [&](const Tried& tried) {
        const ThrowOutcome now = FlyThrow(seen, tried.shot);
        steps += now.steps;
        return Suffers(seen, key_.rules, seen.target, now) || !Alike(tried.end, now.at);
    });
    return steps;
}

const FlownThrow* ComputerPlayer::Pick() const {
    const Situation& seen = planner_.Searched();
    const FlownThrow* best = nullptr;
    const FlownThrow* fresh = nullptr;
    for (const FlownThrow& flown : planner_.Flown()) {
        if (best == nullptr || flown.value > best->value)
            best = &flown;
        if ((fresh == nullptr || flown.value > fresh->value) && !Futile(flown.outcome) &&
            !Suffers(seen, key_.rules, seen.me, flown.outcome)) {
            fresh = &flown;
        }
    }
    return best == nullptr || !Futile(best->outcome) || fresh == nullptr ? best : fresh;
}

void ComputerPlayer::Choose(const GameState& game) {
    const LevelTraits& traits = Traits();
    const FlownThrow* pick = Pick();
    planned_ = pick != nullptr;
    if (pick != nullptr) {
        plan_ = *pick;
        intended_ = pick->shot;
    } else {
        // Nothing it could still reach (a charge held too far): throw as it stands.
        intended_ = {game.flow.aimYaw, game.flow.aimPitch, charge::kStrongest};
    }
    intended_.yaw += lean_.yaw + random_.Normal(traits.yawError);
    // Past the flow's limit the keys would never bring the aim there.
    intended_.pitch = std::clamp(intended_.pitch + random_.Normal(traits.pitchError),
                                 -aimlimits::kPitchClamp, aimlimits::kPitchClamp);
    // Within the charge, or the strongest would throw by itself before it.
    intended_.force =
        std::clamp(intended_.force * (1 + lean_.force + random_.Normal(traits.forceError)),
                   charge::kLeast + kForceMargin, charge::kStrongest - kForceMargin);
}

void ComputerPlayer::WatchLanding(const GameState& game) {
    if (!watching_ || game.projectiles.InFlight())
        return;
    watching_ = false;
    const float learning = Traits().learning;
    Miss miss;
    if (learning <= 0 || !MissOf(thrownFrom_, thrownAt_, game.projectiles.LastEnd(), &miss))
        return;
    // A throw's reach grows as the square of its force, so a share too long
    // asks for half that share less force.
    lean_.yaw = std::clamp(lean_.yaw + learning * miss.wide, -kMostYawLean, kMostYawLean);
    lean_.force =
        std::clamp(lean_.force - learning * miss.along / 2, -kMostForceLean, kMostForceLean);
}

void ComputerPlayer::BeginPolish(const GameState& game) {
    // A key turns the aim by the frame's time and the charge grows by its share
    // each frame, so at this pace only a grid of throws can be reached: the
    // plan's nearest, its neighbours in yaw and pitch, and the forces about it.
    const FlowState& flow = game.flow;
    const float stride = game.clock.frameSeconds;
    const float forceStride = charge::kRate * stride;
    const float base = flow.charging != 0 ? flow.throwForce : 0;
    std::vector<Throw> throws;
    if (stride > 0) {
        const float turns = std::round(YawTurn(flow.aimYaw, intended_.yaw) / stride);
        const float tilts = std::round((intended_.pitch - flow.aimPitch) / stride);
        const float charges = std::round((intended_.force - base) / forceStride);
        for (float turn = turns - 1; turn <= turns + 1; ++turn) {
            for (float tilt = tilts - 1; tilt <= tilts + 1; ++tilt) {
                const float pitch = flow.aimPitch + tilt * stride;
                for (float k = charges - kPolishReach; k <= charges + kPolishReach; ++k) {
                    const float force = base + k * forceStride;
                    if (force > charge::kLeast && force < charge::kStrongest &&
                        std::abs(pitch) < kSteepestPlanned) {
                        throws.push_back({flow.aimYaw + turn * stride, pitch, force});
                    }
                }
            }
        }
    }
    planner_.StartWith(SituationOf(game), ObjectiveFor(key_.rules), std::move(throws));
    phase_ = Phase::polishing;
}

void ComputerPlayer::BeginAiming() {
    const Situation& seen = planner_.Searched();
    if (planned_ && !Suffers(seen, key_.rules, seen.target, plan_.outcome)) {
        if (tried_.size() == kTriedKept)
            tried_.erase(tried_.begin());
        tried_.push_back({plan_.shot, plan_.outcome.at});
    }
    phase_ = Phase::aiming;
}

void ComputerPlayer::ThrowAsItStands(const GameState& game) {
    if (phase_ == Phase::planning)
        Choose(game);
    const FlowState& flow = game.flow;
    intended_.yaw = flow.aimYaw;
    intended_.pitch = flow.aimPitch;
    if (!overdue_) {
        overdue_ = true;
        gameLog.Write("Computador: %s não arremessou em %.0f s; arremessa com a mira como está.",
                      game.throwers.records[game.throwers.current].name, kLongestTurnSeconds);
    }
    phase_ = Phase::charging;
}

FrameInput ComputerPlayer::Play(const GameState& game, RulesMode rules) {
    stepsThisFrame_ = 0;
    FrameInput input;
    if (game.match.phase == MatchPhase::RoundOver) {
        bannerSeconds_ += game.clock.frameSeconds;
        if (bannerSeconds_ >= kBannerSeconds) {
            bannerSeconds_ = 0;
            HoldKey(&input, flowkeys::kReturn, true);
        }
        return input;
    }
    bannerSeconds_ = 0;
    const Throwers& throwers = game.throwers;
    const int32_t current = throwers.current;
    if (game.mode == kModeFlight && phase_ == Phase::charging) {
        watching_ = true;
        thrownFrom_ = planner_.Searched().throwers[planner_.Searched().me].feet;
        // Where it meant the throw to come down: the plan's end, as it saw the wind.
        thrownAt_ =
            planned_ ? plan_.outcome.at : AimPoint(planner_.Searched(), 1 - planner_.Searched().me);
    }
    WatchLanding(game);
    if (throwers.ready == 0 || game.mode == kModeFlight || current < 0 ||
        current >= throwers.count) {
        phase_ = Phase::waiting;
        return input;
    }
    // A thrower still falling is let land before it plans from where it stands.
    const ThrowerRecord& me = throwers.records[current];
    if (me.groundY != Throwers::kNoGround && me.y > me.groundY) {
        phase_ = Phase::waiting;
        return input;
    }
    const PlanKey key = KeyOf(game, rules);
    if (phase_ == Phase::waiting || !(key == key_))
        BeginPlan(game, rules, key);

    const FlowState& flow = game.flow;
    const float seconds = game.clock.frameSeconds;
    turnSeconds_ += seconds;
    // A charge past the weakest throw cannot be let go without throwing: it is
    // held on through a new plan.
    const bool committed = flow.charging != 0 && flow.throwForce > charge::kLeast &&
                           flow.input.ButtonDown(kLeftButton);
    if (turnSeconds_ >= kLongestTurnSeconds && phase_ != Phase::charging)
        ThrowAsItStands(game);
    if (phase_ == Phase::planning) {
        // The frame that plans does nothing else: its budget is the search's,
        // less what recalling the throws tried before took.
        const int64_t before = planner_.StepsSpent();
        if (planner_.Advance(std::max<int64_t>(kFlightStepsPerFrame - stepsThisFrame_, 1))) {
            const Situation& seen = planner_.Searched();
            if (!widened_ && planner_.Found() &&
                !Suffers(seen, rules, seen.target, planner_.BestOutcome())) {
                planner_.Widen(Traits().effort);
                widened_ = true;
            } else {
                Choose(game);
                phase_ = committed ? Phase::charging : Phase::looking;
            }
        }
        stepsThisFrame_ += planner_.StepsSpent() - before;
        if (committed)
            input.buttons |= 1u << kLeftButton;
        return input;
    }
    if (phase_ == Phase::looking) {
        if (turnSeconds_ < kLookSeconds)
            return input;
        if (Traits().polish)
            BeginPolish(game);
        else
            BeginAiming();
    }
    if (phase_ == Phase::polishing) {
        const int64_t before = planner_.StepsSpent();
        const bool done = planner_.Advance(kFlightStepsPerFrame);
        stepsThisFrame_ = planner_.StepsSpent() - before;
        if (!done)
            return input;
        if (planner_.Found() && !Futile(planner_.BestOutcome())) {
            intended_ = planner_.Best();
            plan_ = {planner_.Best(), planner_.BestOutcome(), planner_.BestValue()};
        }
        BeginAiming();
    }
    if (phase_ == Phase::aiming) {
        if (!SteerTowards(intended_, flow, seconds, &input))
            return input;
        phase_ = Phase::charging;
    }
    // Charging: the aim is kept where it is (a charge held through a new plan
    // turns it on the way).
    SteerTowards(intended_, flow, seconds, &input);
    ChargeTowards(intended_.force, flow, seconds, &input);
    return input;
}

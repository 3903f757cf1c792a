#include "tools/newcomer/newcomer.h"

#include <algorithm>
#include <cmath>

#include "game/ai/throw_hands.h"
#include "game/sim/game_state.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
// What it starts with: a throw at 30 degrees or so, a force whose square is about five
// times the distance (a fifth off either way), its bearing a few degrees off.
constexpr float kElevation = 0.5f;
constexpr float kReachGuess = 5.0f;
constexpr float kReachSpread = 0.2f;
constexpr float kYawSpread = 0.05f;
// Each throw's shake, and the share of a miss it takes back on the next.
constexpr float kYawShake = 0.015f;
constexpr float kPitchShake = 0.02f;
constexpr float kForceShake = 0.03f;
constexpr float kLearning = 0.6f;

gfx::Vector3 FeetOf(const ThrowerRecord& record) {
    return {record.x, record.y, record.z};
}

}  // namespace

Newcomer::Newcomer(int thrower, uint64_t seed) : thrower_(thrower == 1 ? 1 : 0), random_(seed) {
    reach_ = kReachGuess * (1 + random_.Normal(kReachSpread));
    yawOffset_ = random_.Normal(kYawSpread);
}

void Newcomer::Decide(const GameState& game) {
    const gfx::Vector3 from = FeetOf(game.throwers.records[thrower_]);
    const gfx::Vector3 to = FeetOf(game.throwers.records[1 - thrower_]);
    const float distance = std::hypot(to.x - from.x, to.z - from.z);
    float yaw = std::atan2(from.x - to.x, from.z - to.z) + yawOffset_ + random_.Normal(kYawShake);
    if (yaw < 0)
        yaw += kTwoPi;
    const float force =
        std::sqrt(std::max(reach_, 0.1f) * distance) * (1 + random_.Normal(kForceShake));
    aim_ = {yaw, kElevation + random_.Normal(kPitchShake),
            std::clamp(force, charge::kLeast + 1, charge::kStrongest - 1)};
    thrownFrom_ = from;
    thrownAt_ = to;
}

void Newcomer::Correct(gfx::Vector3 landed) {
    Miss miss;
    if (!MissOf(thrownFrom_, thrownAt_, landed, &miss))
        return;
    // The reach grows as the square of the force: a throw a share too long
    // asks for that share less of it.
    yawOffset_ += kLearning * miss.wide;
    reach_ *= std::clamp(1 - kLearning * miss.along, 0.5f, 1.5f);
}

FrameInput Newcomer::Play(const GameState& game) {
    FrameInput input;
    const float step = game.clock.frameSeconds;
    if (watching_ && !game.projectiles.InFlight()) {
        watching_ = false;
        Correct(game.projectiles.LastEnd());
    }
    if (game.match.phase == MatchPhase::RoundOver) {
        phase_ = Phase::waiting;
        seconds_ += step;
        if (seconds_ >= kBannerSeconds) {
            seconds_ = 0;
            HoldKey(&input, flowkeys::kReturn, true);
        }
        return input;
    }
    if (game.mode == kModeFlight) {
        if (phase_ == Phase::charging && game.throwers.current == thrower_) {
            watching_ = true;
            ++throws_;
        }
        phase_ = Phase::waiting;
        return input;
    }
    const ThrowerRecord& me = game.throwers.records[thrower_];
    const bool falling = me.groundY != Throwers::kNoGround && me.y > me.groundY;
    if (game.match.phase == MatchPhase::MatchOver || game.throwers.current != thrower_ ||
        game.throwers.ready == 0 || falling) {
        phase_ = Phase::waiting;
        return input;
    }
    const FlowState& flow = game.flow;
    if (phase_ == Phase::waiting) {
        Decide(game);
        phase_ = Phase::looking;
        seconds_ = 0;
    }
    if (phase_ == Phase::looking) {
        seconds_ += step;
        if (seconds_ < kLookSeconds)
            return input;
        phase_ = Phase::aiming;
    }
    if (phase_ == Phase::aiming) {
        if (!SteerTowards(aim_, flow, step, &input))
            return input;
        phase_ = Phase::charging;
    }
    SteerTowards(aim_, flow, step, &input);
    ChargeTowards(aim_.force, flow, step, &input);
    return input;
}

#include "game/ai/throw_hands.h"

#include <cmath>

namespace {

constexpr int kLeftButton = 0;
// A throw that comes down nearer the spot than a cell across is on it.
constexpr float kOnTheSpot = 4.0f;

}  // namespace

void HoldKey(FrameInput* input, int code, bool pressed) {
    const uint64_t bit = uint64_t{1} << (code & 63);
    input->held.words[code >> 6] |= bit;
    if (pressed)
        input->pressed.words[code >> 6] |= bit;
}

bool SteerTowards(const Throw& aim, const FlowState& flow, float seconds, FrameInput* input) {
    const float half = seconds / 2;
    const float turn = YawTurn(flow.aimYaw, aim.yaw);
    const float tilt = aim.pitch - flow.aimPitch;
    if (turn > half)
        HoldKey(input, flowkeys::kRight);
    else if (turn < -half)
        HoldKey(input, flowkeys::kLeft);
    if (tilt > half)
        HoldKey(input, flowkeys::kUp);
    else if (tilt < -half)
        HoldKey(input, flowkeys::kDown);
    return std::abs(turn) <= half && std::abs(tilt) <= half;
}

void ChargeTowards(float force, const FlowState& flow, float seconds, FrameInput* input) {
    // Holding adds this frame's share; letting go throws what is there.
    if (flow.charging != 0 && flow.throwForce > charge::kLeast) {
        const float now = std::abs(flow.throwForce - force);
        const float held = std::abs(flow.throwForce + charge::kRate * seconds - force);
        if (now <= held)
            return;
    }
    input->buttons |= 1u << kLeftButton;
}

bool MissOf(gfx::Vector3 from, gfx::Vector3 spot, gfx::Vector3 landed, Miss* miss) {
    const float spotX = spot.x - from.x, spotZ = spot.z - from.z;
    const float endX = landed.x - from.x, endZ = landed.z - from.z;
    const float range = std::hypot(spotX, spotZ);
    if (!(range > 1) || !std::isfinite(endX) || !std::isfinite(endZ) ||
        std::hypot(endX - spotX, endZ - spotZ) < kOnTheSpot) {
        return false;
    }
    // A throw's yaw turns it about +y: yaw 0 throws towards -z.
    miss->wide = YawTurn(std::atan2(-endX, -endZ), std::atan2(-spotX, -spotZ));
    miss->along = ((endX * spotX + endZ * spotZ) / range - range) / range;
    return true;
}

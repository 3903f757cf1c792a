/*
 * Turns frame durations into bounded game time and draws the wind from the shared random state, so
 * one draw more or less changes all later ones.
 */
#include "game/sim/game_clock.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

void GameClock::SetFrameTime(float seconds) {
    // NaN fails this comparison too, so it becomes 0.
    frameSeconds = seconds > 0 ? std::min(seconds, kLongestFrame) : 0;
}

void GameClock::SetPhysics(float gravityValue, int32_t width, int32_t height) {
    gravity = gravityValue;
    physicsWidth = width;
    physicsHeight = height;
}

int32_t GameClock::Random() {
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int32_t>((randomState >> 16) & 0x7FFF);
}

void GameClock::NewWind() {
    windMax = 3.0f;
    const int32_t strengthSteps = static_cast<int32_t>(windMax * 1000);
    // From state 0 the first draw is 38, a strength of 0.038.
    windStrength = static_cast<float>(Random() % strengthSteps) / 1000.0f;
    const int32_t degrees = Random() % 360;
    windAngle = static_cast<float>(degrees / 180.0 * kPi);
    // Angle 0 points along -x, 90 degrees along +z.
    windX = -std::cos(windAngle) * windStrength;
    windZ = std::sin(windAngle) * windStrength;
}

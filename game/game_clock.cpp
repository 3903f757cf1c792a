#include "game/game_clock.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

float frameSeconds = 0;
float gravityValue = 0;
int32_t physicsWidth = 0;
int32_t physicsHeight = 0;
float windMaxValue = 0;
float windStrengthValue = 0;
float windAngleValue = 0;
float windXValue = 0;
float windZValue = 0;
uint32_t randomState = 0;
WallClock wallClock = nullptr;

constexpr double kPi = 3.14159265358979323846;

}  // namespace

void SetFrameTime(float seconds) {
    frameSeconds = seconds;
}

void SetPhysics(float gravity, int32_t width, int32_t height) {
    gravityValue = gravity;
    physicsWidth = width;
    physicsHeight = height;
}

void NewWind() {
    windMaxValue = 3.0f;
    const int32_t strengthSteps = static_cast<int32_t>(windMaxValue * 1000);
    windStrengthValue = static_cast<float>(Random() % strengthSteps) / 1000.0f;
    const int32_t degrees = Random() % 360;
    windAngleValue = static_cast<float>(degrees / 180.0 * kPi);
    windXValue = -std::cos(windAngleValue) * windStrengthValue;
    windZValue = std::sin(windAngleValue) * windStrengthValue;
}

float frameTime() {
    return frameSeconds;
}

float frameStep() {
    constexpr float kLongestStep = 0.25f;
    if (!(frameSeconds > 0))
        return 0;
    return std::min(frameSeconds, kLongestStep);
}
float gravity() {
    return gravityValue;
}
float windMax() {
    return windMaxValue;
}
float windX() {
    return windXValue;
}
float windZ() {
    return windZValue;
}
float windAngle() {
    return windAngleValue;
}
float windStrength() {
    return windStrengthValue;
}

void SeedRandom(uint32_t seed) {
    randomState = seed;
}

int32_t Random() {
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int32_t>((randomState >> 16) & 0x7FFF);
}

void SetWallClock(WallClock source) {
    wallClock = source;
}

uint32_t WallClockSeconds() {
    return wallClock != nullptr ? wallClock() : static_cast<uint32_t>(std::time(nullptr));
}

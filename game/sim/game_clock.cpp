#include "game/sim/game_clock.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

GameClock ownClock;
GameClock* activeClock = &ownClock;
WallClock wallClock = nullptr;

constexpr double kPi = 3.14159265358979323846;

}  // namespace

void GameClock::SetFrameTime(float seconds) {
    frameSeconds = seconds > 0 ? std::min(seconds, kLongestFrame) : 0;
}

int32_t GameClock::Random() {
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int32_t>((randomState >> 16) & 0x7FFF);
}

void GameClock::NewWind() {
    windMax = 3.0f;
    const int32_t strengthSteps = static_cast<int32_t>(windMax * 1000);
    windStrength = static_cast<float>(Random() % strengthSteps) / 1000.0f;
    const int32_t degrees = Random() % 360;
    windAngle = static_cast<float>(degrees / 180.0 * kPi);
    windX = -std::cos(windAngle) * windStrength;
    windZ = std::sin(windAngle) * windStrength;
}

GameClock::~GameClock() {
    if (activeClock == this)
        activeClock = &ownClock;
}

void SetActiveClock(GameClock* clock) {
    activeClock = clock != nullptr ? clock : &ownClock;
}

GameClock& ActiveClock() {
    return *activeClock;
}

void SetFrameTime(float seconds) {
    activeClock->SetFrameTime(seconds);
}

void SetPhysics(float gravity, int32_t width, int32_t height) {
    activeClock->gravity = gravity;
    activeClock->physicsWidth = width;
    activeClock->physicsHeight = height;
}

void NewWind() {
    activeClock->NewWind();
}

float frameTime() {
    return activeClock->frameSeconds;
}
float gravity() {
    return activeClock->gravity;
}
float windMax() {
    return activeClock->windMax;
}
float windX() {
    return activeClock->windX;
}
float windZ() {
    return activeClock->windZ;
}
float windAngle() {
    return activeClock->windAngle;
}
float windStrength() {
    return activeClock->windStrength;
}

void SeedRandom(uint32_t seed) {
    activeClock->randomState = seed;
}

int32_t Random() {
    return activeClock->Random();
}

void SetWallClock(WallClock source) {
    wallClock = source;
}

uint32_t WallClockSeconds() {
    return wallClock != nullptr ? wallClock() : static_cast<uint32_t>(std::time(nullptr));
}

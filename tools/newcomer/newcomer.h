// A stand-in for a person new to the game, for the tests and the benchmarks
// that ask whether such a person can beat the computer; it is no level the
// game offers. It aims roughly at the other thrower -- its bearing give or
// take a few degrees, the flattish 30 degrees a person starts with, a force guessed
// from how far away the other stands -- pays the wind no heed, and after each
// throw corrects from where the last one came down: harder when it fell
// short, round when it went wide. It plays through the flow's keys and button
// as the computer does (game/ai/throw_hands.h), and goes on past a round's
// banner after a moment.
#pragma once

#include <cstdint>

#include "game/ai/own_random.h"
#include "game/ai/throw_planner.h"
#include "game/sim/game_flow.h"
#include "platform/d3dx/math.h"

struct GameState;

class Newcomer {
  public:
    // It looks this long at the start of its turn before the aim moves, and
    // lets a round's banner show this long before Enter.
    static constexpr float kLookSeconds = 1.0f;
    static constexpr float kBannerSeconds = 2.0f;

    // `thrower` is the one it plays; `seed` its roughness.
    Newcomer(int thrower, uint64_t seed);

    // This frame's input for `game`, whose frame time is already set: every
    // frame of the game, whoever's turn it is.
    FrameInput Play(const GameState& game);

    int Thrower() const { return thrower_; }
    // Throws let go so far.
    int32_t Throws() const { return throws_; }
    // The throw it is carrying out (or carried out last).
    const Throw& Aim() const { return aim_; }

  private:
    enum class Phase : uint8_t { waiting, looking, aiming, charging };

    // The throw for the turn: the bearing and the force its feel gives, with
    // its hand's shake.
    void Decide(const GameState& game);
    // Its own throw come down: the feel takes back part of the miss.
    void Correct(gfx::Vector3 landed);

    int thrower_;
    OwnRandom random_;
    Phase phase_ = Phase::waiting;
    float seconds_ = 0;  // in the look, or over the banner
    Throw aim_;
    // Its feel for the game: force squared per unit of distance, and how
    // far off the bearing it has learnt to aim.
    float reach_ = 0;
    float yawOffset_ = 0;
    bool watching_ = false;
    gfx::Vector3 thrownFrom_, thrownAt_;
    int32_t throws_ = 0;
};

// What happened in one frame of the game, for whoever outside it reacts: the
// sound listens here, and the particles take up the effects. AdvanceGame clears the record at the
// start of each frame and the game's own steps fill it where things happen. It is not part of the
// game's value: neither its bytes nor its checksum hold it.
#pragma once

#include <cstdint>

#include "game/sim/weapons.h"
#include "platform/d3dx/math.h"

// What a frame did besides its lists: how many entries each list holds, and
// the frame's flags. A frame starts it afresh; a list's entries past its count
// are left as they were and never read, so starting a frame clears a few words
// rather than every list.
struct FrameTally {
    int32_t throws = 0;
    gfx::Vector3 throwFrom;  // the last throw's start
    int32_t blastCount = 0;
    int32_t splashCount = 0;
    bool turnPassed = false;
    bool windChanged = false;  // a match's new turn brought a new wind
    bool roundEnded = false;   // a match's round was decided (won or drawn)
    bool matchEnded = false;   // ... and with it the match
    int32_t effectCount = 0;
    int32_t cutCount = 0;
    // The aim's yaw taken round by a whole turn this frame (0, or plus or minus
    // two pi), so that what follows the aim can go round with it.
    float aimYawWrap = 0;
    int32_t hurtCount = 0;
    int32_t touchCount = 0;
    // The thrower a teleport moved this frame, or -1: the move is no fall.
    int32_t teleported = -1;
};

struct FrameEvents : FrameTally {
    // More of one kind in a frame than this are not recorded.
    static constexpr int kCapacity = 8;

    struct Blast {
        gfx::Vector3 at;
        float size = 0;
        WeaponId weapon = WeaponId::projectile;
    };

    // A particle effect, in the order the frame raised them (the particles are
    // drawn newest first, so the order shows). Smoke drifts by two numbers the
    // game drew from its own series when the puff was dropped, so the series
    // is the same whether anything draws the smoke or not.
    struct Effect {
        enum Kind : uint8_t { explosion, splash, smoke };
        Kind kind = explosion;
        gfx::Vector3 at;
        float size = 0;      // explosion and splash
        int32_t drift[2]{};  // smoke: the first draw drifts along z, the second along x
    };
    // A frame raises at most an effect or two for each projectile in flight;
    // past this many the picture loses some, the game nothing.
    static constexpr int kEffectCapacity = 64;

    // What moves the camera, in the order the frame did it.
    struct Cut {
        enum Kind : uint8_t {
            orbitReset,      // the orbit camera glides back to the current thrower
            aimViewEntered,  // the aim view begins at the current thrower's aim
            newPlay,         // a new game or round: everything shown starts afresh
        };
        Kind kind = orbitReset;
        bool snap = false;     // orbitReset: from the city's middle
        bool thrower = false;  // there is a current thrower; `at`, yaw and pitch are its
        gfx::Vector3 at;       // its feet
        float yaw = 0, pitch = 0;
    };
    static constexpr int kCutCapacity = 8;

    // A weapon touching the city without bursting: what its sound answers.
    struct Touch {
        enum Kind : uint8_t {
            bounce,  // a grenade off a face
            grind,   // a drill through a block
            roll,    // a roller coming down on a roof
        };
        Kind kind = bounce;
        gfx::Vector3 at;
        float speed = 0;  // how hard, in units a second
    };

    // A hurt of a match, for the number over the thrower.
    struct Hurt {
        int32_t thrower = 0;
        int32_t amount = 0;
    };

    // The lists, each as far as its count in the tally.
    Blast blasts[kCapacity];
    gfx::Vector3 splashes[kCapacity];
    Effect effects[kEffectCapacity];
    Cut cuts[kCutCapacity];
    Hurt hurts[kCapacity];
    Touch touches[kCapacity];

    void Clear() { static_cast<FrameTally&>(*this) = FrameTally{}; }
    void AddThrow(gfx::Vector3 from) {
        ++throws;
        throwFrom = from;
    }
    void AddBlast(gfx::Vector3 at, float size, WeaponId weapon = WeaponId::projectile) {
        if (blastCount < kCapacity)
            blasts[blastCount++] = {at, size, weapon};
    }
    void AddSplash(gfx::Vector3 at) {
        if (splashCount < kCapacity)
            splashes[splashCount++] = at;
    }
    void AddEffect(const Effect& effect) {
        if (effectCount < kEffectCapacity)
            effects[effectCount++] = effect;
    }
    void AddCut(const Cut& cut) {
        if (cutCount < kCutCapacity)
            cuts[cutCount++] = cut;
    }
    void AddTouch(const Touch& touch) {
        if (touchCount < kCapacity)
            touches[touchCount++] = touch;
    }
    void AddHurt(int32_t thrower, int32_t amount) {
        if (hurtCount < kCapacity)
            hurts[hurtCount++] = {thrower, amount};
    }
};

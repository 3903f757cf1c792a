// What happened in one frame of the game, for whoever outside it reacts: the
// sound listens here. AdvanceGame clears the record at the start of each frame
// and the game's own steps fill it where things happen. It is not part of the
// game's value: neither its bytes nor its checksum hold it.
#pragma once

#include <cstdint>

#include "platform/gfx/types.h"

struct FrameEvents {
    // More of one kind in a frame than this are not recorded.
    static constexpr int kCapacity = 8;

    struct Blast {
        gfx::Vector3 at;
        float size = 0;
    };

    int32_t throws = 0;
    gfx::Vector3 throwFrom;  // the last throw's start
    Blast blasts[kCapacity];
    int32_t blastCount = 0;
    gfx::Vector3 splashes[kCapacity];
    int32_t splashCount = 0;
    bool turnPassed = false;
    bool roundEnded = false;  // a match's round was decided (won or drawn)
    bool matchEnded = false;  // ... and with it the match

    void Clear() { *this = FrameEvents(); }
    void AddThrow(gfx::Vector3 from) {
        ++throws;
        throwFrom = from;
    }
    void AddBlast(gfx::Vector3 at, float size) {
        if (blastCount < kCapacity)
            blasts[blastCount++] = {at, size};
    }
    void AddSplash(gfx::Vector3 at) {
        if (splashCount < kCapacity)
            splashes[splashCount++] = at;
    }
};

// brakka3d-lobby-probe's work, for the tool and the benchmark: members of a
// lobby server played by one ENet host of ours, either as rooms of two players
// sending a frame each 1/fps s (the load, timed from sending to arriving), or
// as one member misbehaving (hostile), to see the server part it.
#pragma once

#include <cstdint>
#include <string>

#include "game/lobby/lobby_wire.h"

struct LoadFigures {
    uint32_t rooms = 0;      // rooms that were made and joined
    uint64_t frames = 0;     // frames that arrived at the other player
    uint64_t lost = 0;       // frames sent that never arrived
    uint64_t within1ms = 0;  // of the arrived, those that took at most a millisecond
    uint32_t p50Us = 0, p99Us = 0, worstUs = 0;
    uint64_t sentBytes = 0, receivedBytes = 0;  // UDP payloads, ENet's headers included
};

// `rooms` rooms of two at `fps` frames a second for `seconds`, through the
// server at `address`:`port`; `payload` bytes a frame (a game's frame packet is
// 33). Bounded: gives up after `seconds` plus ten.
LoadFigures RunLoad(const std::string& address, uint16_t port, uint32_t rooms, double seconds,
                    uint32_t fps, size_t payload);

// The same frames between two ENet hosts of ours connected directly, for the
// cost of the server against a direct game.
LoadFigures RunDirect(double seconds, uint32_t fps, size_t payload);

enum class Hostility : uint8_t {
    Garbage,  // bytes that are no lobby message
    Flood,    // a spectator sending as fast as it can
    Guess,    // joining by codes drawn at random, one after another
    Silent,   // connects and never says a word
};

struct HostileResult {
    bool parted = false;
    lobbywire::Reason reason = lobbywire::Reason::Closed;
    uint32_t tries = 0;  // messages sent (codes tried, for Guess)
};

// One hostile member against the server (the room's code for Flood to watch);
// at most `seconds` long.
HostileResult RunHostile(Hostility kind, const std::string& address, uint16_t port,
                         const lobbywire::Code& room, double seconds);

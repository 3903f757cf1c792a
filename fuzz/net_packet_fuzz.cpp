// libFuzzer target: any bytes as a packet from the other game, read by
// DecodePacket. Besides the sanitizers it aborts on broken promises:
//   - a packet taken whose fields are out of what a game can send (a frame
//     time, a force, an aim, keys, buttons, motion, a player count and its
//     names, rules);
//   - a packet taken (of our protocol) that does not write back as the very
//     bytes it was read from: each packet has one form, so nothing read can
//     mean two things;
//   - a refusal without its reason, or a reason with a packet taken.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/net/packets.h"

namespace {

using namespace netwire;

bool TidyName(const char* name) {
    const size_t length = std::strlen(name);
    if (length > kNameLength || (length > 0 && (name[0] == ' ' || name[length - 1] == ' ')))
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (!NameCharacter(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

bool Playable(const Frame& f) {
    const FrameInput& in = f.input;
    const FrameInput wire = WireInput(in);
    const bool wireInput =
        std::memcmp(wire.held.words, in.held.words, sizeof in.held.words) == 0 &&
        std::memcmp(wire.pressed.words, in.pressed.words, sizeof in.pressed.words) == 0 &&
        wire.buttons == in.buttons && wire.dx == in.dx && wire.dy == in.dy;
    return f.seq != 0 && f.seconds >= 0 && f.seconds <= kLongestFrame && wireInput &&
           f.claims.force >= 0 && f.claims.force <= kMaxForce && f.claims.pitch >= kLowestPitch &&
           f.claims.pitch <= kHighestPitch && std::fabs(f.claims.yaw) <= kMaxYaw &&
           f.claims.turn < kMaxPlayers;
}

bool InRange(const Packet& p) {
    switch (p.type) {
        case PacketType::Frame:
            return Playable(p.frame);
        case PacketType::Hello:
            return TidyName(p.hello.name);
        case PacketType::Welcome: {
            const Welcome& w = p.welcome;
            if (w.players < kMinPlayers || w.players > kMaxPlayers)
                return false;
            for (int i = 0; i < kMaxPlayers; ++i) {
                if (!TidyName(w.names[i]) || (i >= w.players && w.names[i][0] != '\0'))
                    return false;
            }
            return static_cast<int>(w.rules) < kRulesModeCount;
        }
        default:
            return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Packet packet;
    const char* why = nullptr;
    const bool taken = DecodePacket(data, size, &packet, &why);
    if (taken != (why == nullptr))
        std::abort();
    if (!taken || packet.foreign)
        return 0;
    if (!InRange(packet))
        std::abort();
    std::vector<uint8_t> again(kMaxPacket);
    again.resize(EncodePacket(packet, again.data(), again.size()));
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0)
        std::abort();
    return 0;
}

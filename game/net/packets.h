// The packets two games exchange over the network, as bytes, and their reader.
// Every packet starts with its type; numbers are little-endian, floats IEEE
// single precision, texts a length byte and that many bytes.
//
//   Hello    joiner -> host   "ZB3N" protocol(u16) version(text) name(text)
//   Welcome  host -> joiner   "ZB3N" protocol version game(u8) rules(u8) wins(u8)
//                             turnSeconds(u8) seed(u32) name1(text) name2(text)
//                             and a name for each further player, to the end
//   Refuse   host -> joiner   "ZB3N" protocol version: not a game of mine
//   Frame    the side whose turn it is: game(u8) seq(u32) seconds(f32) held(u16)
//            pressed(u16) buttons(u8) dx(i16) dy(i16) and what the frame left:
//            yaw(f32) pitch(f32) force(f32) turn(u8) flags(u8)
//   Sync     the side whose turn it was: game(u8) seq(u32) checksum(u64) state
//            (the game's byte form, game_bytes.h, to the end of the packet)
//   Resync   game(u8) seq(u32): asks the side whose turn it is for a Sync
//
// The three handshake packets keep "ZB3N", the protocol and the version in
// front in every protocol to come, so that two games of different versions can
// still tell each other which versions they are. Keys are bits in the order of
// flowkeys::kAll; buttons are the left (bit 0) and the right (bit 1) one.
//
// Reading is outside input: DecodePacket checks every field against what a game
// can send (a frame time a clock can take, a force the charge can hold, an aim
// within its clamps, known keys, bounded motion and sizes, names the game can
// write) and refuses anything else with the reason, reading nothing beyond the
// bytes it was given and allocating nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "game/sim/game_flow.h"
#include "game/sim/game_setup.h"
#include "game/sim/throwers.h"

namespace netwire {

constexpr char kMagic[4] = {'Z', 'B', '3', 'N'};
constexpr uint16_t kProtocol = 1;
// This build's version, the project's: games of other versions are refused.
extern const char kGameVersion[];
constexpr size_t kMaxVersionLength = 32;
constexpr size_t kNameLength = ThrowerRecord::kNameLength;

// The largest packet either side sends or reads: a Sync with a game's bytes
// (the game's own city takes a few hundred).
constexpr size_t kMaxPacket = 64 * 1024;
constexpr size_t kFrameSize = 33;
constexpr size_t kSyncHeaderSize = 14;
constexpr size_t kResyncSize = 6;

// What a frame may carry.
constexpr int32_t kMaxMotion = 4096;  // mouse motion in one frame, each way
constexpr float kLongestFrame = 0.25f;
constexpr float kMaxForce = charge::kStrongest;
constexpr float kLowestPitch = aimlimits::kLowestPitch;
constexpr float kHighestPitch = aimlimits::kHighestPitch;
constexpr float kMaxYaw = 256.0f;  // the yaw wraps; far past a few turns it is no aim
constexpr uint16_t kKeyMask = (1u << std::size(flowkeys::kAll)) - 1;
constexpr uint8_t kButtonMask = 0x03;
constexpr uint8_t kLaunched = 0x01;  // flags: the frame threw

enum class PacketType : uint8_t { Hello = 1, Welcome, Refuse, Frame, Sync, Resync };

struct Versions {
    uint16_t protocol = kProtocol;
    char game[kMaxVersionLength + 1] = {};
};

struct Hello {
    char name[kNameLength + 1] = {};  // the joiner's player; empty: a random name
};

struct Welcome {
    uint8_t game = 0;  // counts the games of a connection: older packets are told apart
    RulesMode rules = RulesMode::FreePlay;
    uint8_t wins = 0;
    uint8_t turnSeconds = 0;
    uint32_t seed = 0;  // the generator's state the game starts from
    // The players, kMinPlayers to kMaxPlayers: as many as there are names.
    uint8_t players = Throwers::kDefaultCount;
    char names[kMaxPlayers][kNameLength + 1] = {};
};

// What a frame left behind, for the other side to check its own against.
struct FrameClaims {
    float yaw = 0, pitch = 0;  // the aim's targets
    float force = 0;           // the charge
    uint8_t turn = 0;          // whose turn it is after the frame
    bool launched = false;
};

struct Frame {
    uint8_t game = 0;
    uint32_t seq = 0;  // 1 for a game's first frame
    float seconds = 0;
    FrameInput input;
    FrameClaims claims;
};

struct Sync {
    uint8_t game = 0;
    uint32_t seq = 0;  // the frames played before the state
    uint64_t checksum = 0;
    const uint8_t* state = nullptr;  // into the packet read
    size_t stateSize = 0;
};

struct Resync {
    uint8_t game = 0;
    uint32_t seq = 0;
};

struct Packet {
    PacketType type = PacketType::Hello;
    // Hello, Welcome and Refuse: the sender's versions. A protocol other than
    // ours leaves the rest unread (`foreign`): only the versions can be told.
    Versions versions;
    bool foreign = false;
    Hello hello;
    Welcome welcome;
    Frame frame;
    Sync sync;
    Resync resync;
};

// The input as a frame packet carries it: the keys of flowkeys::kAll, a key
// pressed only while held, the two buttons, the motion within kMaxMotion. The
// side whose turn it is plays exactly this, so both sides play the same.
FrameInput WireInput(const FrameInput& input);

// The packet's bytes in `out`; their count, or 0 when `capacity` is too small,
// a text does not fit its field or a welcome's player count is out of range.
size_t EncodePacket(const Packet& packet, uint8_t* out, size_t capacity);

// False, with `why` saying what is wrong (in the log's words), for anything but
// a whole packet of a known type whose every field is in its range.
bool DecodePacket(const uint8_t* data, size_t size, Packet* packet, const char** why);

}  // namespace netwire

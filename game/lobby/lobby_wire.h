// The lobby's messages between a game and brakka3d-server, as bytes, and their
// reader; the server and the game's relay client both speak them, over ENet or
// WebSocket alike (one message per packet or per binary frame).
//
// Every message begins with "ZL", the lobby protocol's version (u8) and its
// type (u8); numbers are little-endian, texts are their bytes to the end of the
// message. A message of another version is read no further than its version,
// so that either side can say which one it speaks.
//
//   game -> server
//     Create   seats(u8): a new room for that many players (spectators come
//              besides); the creator is its first player and member 1
//     Join     code(8) role(u8): joins the room as a player or a spectator
//     Relay    to(u8) payload: for member `to` of the room, 0 for every other
//     Chat     text: a line for the room (UTF-8)
//   server -> game
//     Created  code(8) member(u8)
//     Joined   code(8) member(u8) role(u8): the room was joined
//     Member   member(u8) role(u8) present(u8): somebody came (1) or went (0)
//     Relayed  from(u8) payload: what a member sent
//     Said     from(u8) role(u8) text: a chat line of the room
//     Parted   reason(u8): the server ends the connection, saying why
//
// Reading is outside input: DecodeLobby checks the size of every message
// against its type, every number against its range, the code against its
// alphabet and the chat text as UTF-8, reading nothing beyond the bytes it is
// given and allocating nothing; a payload is a view into those bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lobbywire {

constexpr char kMagic[2] = {'Z', 'L'};
constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 4;

// A room's code: eight of these letters and digits, none that reads like
// another (no 0/O, 1/I/L, 2/Z, 5/S, 8/B, 6/G), shown as two groups of four.
constexpr std::string_view kCodeAlphabet = "ACDEFHJKMNPQRTUVWXY34679";
constexpr size_t kCodeLength = 8;

// What one relayed packet may carry: a game's largest packet (its state).
constexpr size_t kMaxPayload = 64 * 1024;
constexpr size_t kMaxMessage = kHeaderSize + 1 + kMaxPayload;
// A chat line's bytes at most (UTF-8), after cleaning.
constexpr size_t kMaxChat = 160;
constexpr uint8_t kMostSeats = 8;
// Over WebSocket each side pings the other after this long without a word, and
// gives it up after kHangUpSeconds (ENet keeps its own, as long).
constexpr uint16_t kPingSeconds = 1;
constexpr uint16_t kHangUpSeconds = 3;

enum class Type : uint8_t {
    Create = 1,
    Join,
    Relay,
    Chat,
    Created = 16,
    Joined,
    Member,
    Relayed,
    Said,
    Parted,
};

enum class Role : uint8_t { Player = 1, Spectator = 2 };

// Why the server parts from a member.
enum class Reason : uint8_t {
    Closed = 1,    // the room's creator left
    NoRoom,        // no room has that code
    RoomFull,      // its seats or its spectators' places are taken
    ServerFull,    // no more rooms here
    TooMany,       // too many connections from one address
    Flood,         // more packets or bytes a second than a member may send
    Malformed,     // a message that cannot be read, or out of place
    Silent,        // said nothing after connecting, or nothing for too long
    Guessing,      // too many codes tried that name no room
    Version,       // another version of the lobby protocol
    ShuttingDown,  // the server is stopping
};

struct Code {
    char letters[kCodeLength] = {};
    std::string_view View() const { return {letters, kCodeLength}; }
    bool operator==(const Code&) const = default;
};

struct Message {
    Type type = Type::Create;
    uint8_t version = kVersion;  // another than ours: nothing else was read
    uint8_t seats = 0;           // Create
    Code code;                   // Join, Created, Joined
    Role role = Role::Player;    // Join, Joined, Member, Said
    uint8_t member = 0;          // Relay: to; Created, Joined, Member; Relayed, Said: from
    bool present = false;        // Member
    Reason reason = Reason::Closed;
    // Relay, Relayed: the packet; Chat, Said: the text. Into the bytes read.
    const uint8_t* payload = nullptr;
    size_t payloadSize = 0;
};

bool ValidCode(std::string_view text);
// A code typed by a player: spaces and dashes left out, small letters taken as
// capitals. False when what is left is not a code.
bool ReadCode(std::string_view typed, Code* code);
// "ACDE-FHJK".
void ShowCode(const Code& code, char (&out)[kCodeLength + 2]);

// The message's bytes in `out`; their count, or 0 when `capacity` is too small
// or a field is out of its range.
size_t EncodeLobby(const Message& message, uint8_t* out, size_t capacity);
// The header of a Relay or a Relayed message, written in front of a payload the
// caller puts after it: kHeaderSize + 1 bytes.
constexpr size_t kRelayHeaderSize = kHeaderSize + 1;
void WriteRelayHeader(Type type, uint8_t member, uint8_t* out);

// False, with `why` saying what is wrong (in the log's words), for anything but
// a whole message of a known type whose every field is in its range. A message
// of another version is true, with only `version` and `type` read.
bool DecodeLobby(const uint8_t* data, size_t size, Message* message, const char** why);

// A chat line as it may be shown: valid UTF-8 kept, invalid bytes read as
// Latin-1 (the game's own letters), control characters removed, cut at
// kMaxChat bytes on a character's boundary. Returns the bytes written to `out`.
size_t CleanChat(const uint8_t* text, size_t size, char (&out)[kMaxChat + 1]);

}  // namespace lobbywire

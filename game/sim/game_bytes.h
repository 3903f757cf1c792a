// The state that decides a game, as bytes: what a saved game, a replay or a
// network peer needs to go on from the same point. The form is versioned and
// little-endian on every machine:
//
//   "ZB3S"  version (u16)  players beyond two (u16)  payload length (u32)  payload
//   FNV-1a 64 of all before (u64)
//
// The payload holds the clock (gravity, wind, the random generator's state), the
// mode, whose turn it is and every thrower's record, the charge, the turn timer
// and the aim, every projectile in flight (its weapon too) with the trail clock
// and the last end, the city (its size, origin and one bit per cell), and the
// match (rules, round, each thrower's score, the round's result -- a draw
// written as the player count --, turn time, who is out or falling, the calm
// and the sea). A game of two players has a 0 where the count goes, as the form
// always had. Version 4 adds the arsenal: each projectile's thrower, rolling,
// boring and fuse, and after the match the rule set, the counts, each thrower's
// counts left and choice, the fuse, the strike's mark and the fires. A game of
// the Classic rule set with nothing of the arsenal about it is written as
// version 3, as it always was; both versions read. What only shows the game
// (cameras, the HUD's animation, particles, the water's scroll) is left out: a
// game read back plays on exactly as the one written, and looks the same once
// its effects fade.
//
// Reading is outside input: any bytes give either the exact state or a refusal
// with a log line, and a refused read leaves the game as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct GameState;

namespace gamebytes {
constexpr char kMagic[4] = {'Z', 'B', '3', 'S'};
constexpr uint16_t kVersion = 4;
constexpr uint16_t kClassicVersion = 3;
constexpr size_t kHeaderSize = 12;
constexpr size_t kChecksumSize = 8;
// Bounds a reader holds outside bytes to; the game's own city has 1680 cells.
constexpr uint32_t kMaxCityCells = 16384;
constexpr uint32_t kMaxProjectiles = 256;
}  // namespace gamebytes

std::vector<uint8_t> EncodeGame(const GameState& game);
// False, with the game untouched, when the bytes are not a whole game of this
// version, or when the city cannot be made (it is then left empty).
bool DecodeGame(const uint8_t* data, size_t size, GameState& game);

// FNV-1a, 64 bits.
uint64_t Checksum64(const uint8_t* data, size_t size);
// The checksum of the game's byte form: two games that decide the same have the
// same checksum.
uint64_t GameChecksum(const GameState& game);

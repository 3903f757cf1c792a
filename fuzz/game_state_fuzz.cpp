// libFuzzer target: any bytes read as a game's byte form, into a game that has
// already been read into before. Each input is tried as it is and sealed (its
// length and checksum made right), so that mutations reach the fields behind
// the checksum. Besides the sanitizers it aborts on broken promises: a refused
// read that changed the game, or an accepted one whose game does not write back
// exactly the bytes read (each game has one byte form).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/game_state.h"
#include "game/sim/game_bytes.h"

namespace {

GameState& Game() {
    static GameState* game = [] {
        auto* made = new GameState;
        fuzzing::PrepareGame(*made);
        return made;
    }();
    return *game;
}

void Read(const std::vector<uint8_t>& bytes) {
    GameState& game = Game();
    const std::vector<uint8_t> before = EncodeGame(game);
    if (DecodeGame(bytes.data(), bytes.size(), game)) {
        if (EncodeGame(game) != bytes)
            std::abort();
    } else if (EncodeGame(game) != before) {
        std::abort();
    }
}

std::vector<uint8_t> Sealed(std::vector<uint8_t> bytes) {
    constexpr size_t kFixed = gamebytes::kHeaderSize + gamebytes::kChecksumSize;
    if (bytes.size() < kFixed)
        return bytes;
    const auto payload = static_cast<uint32_t>(bytes.size() - kFixed);
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(payload >> (8 * i));
    const size_t body = bytes.size() - gamebytes::kChecksumSize;
    const uint64_t sum = Checksum64(bytes.data(), body);
    for (size_t i = 0; i < gamebytes::kChecksumSize; ++i)
        bytes[body + i] = static_cast<uint8_t>(sum >> (8 * i));
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    Read(bytes);
    Read(Sealed(bytes));
    return 0;
}

// libFuzzer target: any bytes read as a game's byte form, into a game that has
// already been read into before. Besides the sanitizers it aborts on broken
// promises: a refused read that changed the game, or an accepted one whose game
// does not write back exactly the bytes read (each game has one byte form).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/game_state.h"
#include "game/game_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GameState* game = [] {
        auto* made = new GameState;
        fuzzing::PrepareGame(*made);
        return made;
    }();
    const std::vector<uint8_t> before = EncodeGame(*game);
    if (DecodeGame(data, size, *game)) {
        const std::vector<uint8_t> after = EncodeGame(*game);
        if (after.size() != size || !std::equal(after.begin(), after.end(), data))
            std::abort();
    } else if (EncodeGame(*game) != before) {
        std::abort();
    }
    return 0;
}

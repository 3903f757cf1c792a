#include "engine/resources/package_key.h"

#include <cstring>

namespace {

// Neither this table nor the offset is the key; only their sum modulo 256 is.
const uint8_t keyTable[kPackageKeyLength] = {0x3A, 0xC1, 0x57, 0x9E};

// Read through a volatile so the compiler cannot fold the sums into a plain
// copy of the key in the constant data.
volatile const int keyOffset = 0x6D;

}  // namespace

uint8_t PackageKeyByte(int i) {
    return static_cast<uint8_t>((keyTable[i & (kPackageKeyLength - 1)] + keyOffset) & 0xFF);
}

void ScramblePackageBytes(uint8_t* data, size_t size) {
    if (data == nullptr || size == 0)
        return;
    uint8_t key[kPackageKeyLength];
    for (int i = 0; i < kPackageKeyLength; ++i) key[i] = PackageKeyByte(i);

    // Eight bytes at a time: the key repeats every four, so a word of two key
    // cycles lines up with any 8-byte step from the entry's first byte.
    uint64_t word;
    uint8_t wordBytes[8];
    for (int i = 0; i < 8; ++i) wordBytes[i] = key[i % kPackageKeyLength];
    std::memcpy(&word, wordBytes, sizeof word);
    size_t p = 0;
    for (; p + 8 <= size; p += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, data + p, sizeof chunk);
        chunk ^= word;
        std::memcpy(data + p, &chunk, sizeof chunk);
    }
    for (; p < size; ++p) data[p] ^= key[p % kPackageKeyLength];
}

// The key that scrambles the stored bytes of packages "e" and "g".
//
// Reader and packer share it. The four bytes never sit in the binary as they
// are: each is formed when asked for, from a table and an offset.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kPackageKeyLength = 4;

// Key byte i (0 to 3; any other value is taken modulo 4).
uint8_t PackageKeyByte(int i);

// XORs `size` bytes with the key, repeated, key byte 0 on data[0]. The key
// starts afresh with every entry, so callers pass one entry's stored bytes
// from their first byte. Applying it twice gives the bytes back.
void ScramblePackageBytes(uint8_t* data, size_t size);

// Builds .x files for the reader's tests and fuzz seeds: the text form as given,
// the binary token form made from the same text, and the compressed forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xfile_test {

enum class Encoding { Text, Binary32, Binary64, TextZip, BinaryZip };

const char* EncodingName(Encoding encoding);

// `body` is .x text without its header. Numbers in data become integer and float
// lists, as binary writers emit them; inside templates they become single
// integer tokens. `chunk` is the largest inflated size of one compressed chunk.
std::vector<uint8_t> Encode(std::string_view body, Encoding encoding, size_t chunk = 32768);

// The binary token stream for `body` (no header).
std::vector<uint8_t> ToTokens(std::string_view body, int floatBytes);

// The compressed form of `inflated` (no header) behind `header`.
std::vector<uint8_t> Compress(std::string_view header, const std::vector<uint8_t>& inflated,
                              size_t chunk);

}  // namespace xfile_test

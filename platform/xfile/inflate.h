// The body of a compressed .x file ("tzip" / "bzip"): after the 16-byte header a
// DWORD with the size of the whole file once inflated, then chunks of
// [WORD inflated size][WORD stored size]["CK" + raw deflate data] to the end.
// Each chunk may refer back into the output of the chunks before it, so it is
// inflated with the last 32 KiB of that output as its dictionary.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace xfile::detail {

// `body` is what follows the header. On success `out` holds the inflated text or
// token stream (without a header). On failure `error` says why.
bool InflateChunks(std::span<const uint8_t> body, std::vector<uint8_t>* out, std::string* error);

}  // namespace xfile::detail

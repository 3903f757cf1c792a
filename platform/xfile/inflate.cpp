#include "platform/xfile/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/xfile/xfile.h"

namespace xfile::detail {

namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kWindow = 32768;

uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

std::string Where(size_t offset, const char* what) {
    char text[128];
    std::snprintf(text, sizeof(text), "compressed data at byte %zu: %s", offset + kHeaderSize,
                  what);
    return text;
}

// Inflates one chunk's deflate stream, which must end inside `in` and yield
// exactly `size` bytes. `consumed` gets the bytes of `in` the stream used.
bool InflateOne(std::span<const uint8_t> in, size_t size, std::vector<uint8_t>* out,
                size_t* consumed) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        return false;
    bool ok = true;
    if (!out->empty()) {
        const size_t dictionary = std::min(kWindow, out->size());
        ok = inflateSetDictionary(&stream, out->data() + out->size() - dictionary,
                                  static_cast<uInt>(dictionary)) == Z_OK;
    }
    const size_t start = out->size();
    // One byte more than promised, so that a chunk yielding too much is caught.
    out->resize(start + size + 1);
    if (ok) {
        stream.next_in = const_cast<Bytef*>(in.data());
        stream.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), 0x7fffffff));
        stream.next_out = out->data() + start;
        stream.avail_out = static_cast<uInt>(size + 1);
        const int status = inflate(&stream, Z_FINISH);
        ok = status == Z_STREAM_END && stream.total_out == size;
        *consumed = stream.total_in;
    }
    inflateEnd(&stream);
    out->resize(ok ? start + size : start);
    return ok;
}

}  // namespace

bool InflateChunks(std::span<const uint8_t> body, std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    if (body.size() < 4) {
        *error = Where(0, "missing the inflated size");
        return false;
    }
    const uint32_t declared = static_cast<uint32_t>(body[0] | (body[1] << 8) | (body[2] << 16) |
                                                    (static_cast<uint32_t>(body[3]) << 24));
    size_t pos = 4;
    while (pos < body.size()) {
        if (body.size() - pos < 6) {
            *error = Where(pos, "chunk header cut short");
            return false;
        }
        const size_t inflated = Word(body.data() + pos);
        const size_t stored = Word(body.data() + pos + 2);
        const size_t chunk = pos + 4;
        if (body[chunk] != 'C' || body[chunk + 1] != 'K') {
            *error = Where(chunk, "chunk without its \"CK\" signature");
            return false;
        }
        if (out->size() + inflated > kMaxInflatedSize) {
            *error = Where(pos, "inflates beyond the size limit");
            return false;
        }
        size_t consumed = 0;
        if (!InflateOne(body.subspan(chunk + 2), inflated, out, &consumed)) {
            *error = Where(chunk, "chunk does not inflate to its stated size");
            return false;
        }
        // Writers disagree on whether the stored size counts the signature;
        // both are accepted, anything else means the chunks are out of step.
        if (stored != consumed + 2 && stored != consumed) {
            *error = Where(pos, "chunk stored size does not match its data");
            return false;
        }
        pos = chunk + 2 + consumed;
    }
    // The declared size counts the 16-byte header of the inflated file; some
    // writers leave it out.
    if (declared != out->size() + kHeaderSize && declared != out->size()) {
        *error = Where(0, "inflated size differs from the size the file declares");
        out->clear();
        return false;
    }
    return true;
}

}  // namespace xfile::detail

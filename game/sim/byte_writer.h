// Writes little-endian values, as ByteReader reads them back: onto the end of
// a vector that grows as it must (a game state's byte form), or into a buffer
// of a fixed size (a network packet, with nothing allocated), where once
// something does not fit nothing more is written and the whole is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class ByteWriter {
  public:
    // Onto the end of `out`.
    explicit ByteWriter(std::vector<uint8_t>& out) : grows_(&out), pos_(out.size()) {}
    // Into the `capacity` bytes at `out`.
    ByteWriter(uint8_t* out, size_t capacity) : out_(out), capacity_(capacity) {}

    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    void U8(uint8_t v) { Little(v, 1); }
    void U16(uint16_t v) { Little(v, 2); }
    void U32(uint32_t v) { Little(v, 4); }
    void U64(uint64_t v) { Little(v, 8); }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // IEEE single precision, its bits as they are.
    void F32(float v) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        U32(bits);
    }
    void Bytes(const void* data, size_t size) {
        if (uint8_t* at = Room(size); at != nullptr && size != 0)
            std::memcpy(at, data, size);
    }
    // Writes `v` over the four bytes already written at `at` (a length known
    // only once what it counts is written).
    void U32At(size_t at, uint32_t v) {
        if (!failed_ && at <= pos_ && pos_ - at >= 4)
            Put(out_ + at, v, 4);
    }
    // Refuses the whole, as a value that does not fit does.
    void Fail() { failed_ = true; }
    // The bytes written; 0 once refused.
    size_t Size() const { return failed_ ? 0 : pos_; }

  private:
    // Where the next `size` bytes go; null once they do not fit.
    uint8_t* Room(size_t size) {
        if (failed_)
            return nullptr;
        if (grows_ != nullptr) {
            grows_->resize(pos_ + size);
            out_ = grows_->data();
        } else if (size > capacity_ - pos_) {
            failed_ = true;
            return nullptr;
        }
        uint8_t* at = out_ + pos_;
        pos_ += size;
        return at;
    }
    void Little(uint64_t v, int count) {
        if (uint8_t* at = Room(static_cast<size_t>(count)))
            Put(at, v, count);
    }
    static void Put(uint8_t* at, uint64_t v, int count) {
        for (int i = 0; i < count; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
    }

    std::vector<uint8_t>* grows_ = nullptr;
    uint8_t* out_ = nullptr;
    size_t capacity_ = 0;
    size_t pos_ = 0;
    bool failed_ = false;
};

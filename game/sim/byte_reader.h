// Reads little-endian values from bytes that came from outside (a saved or
// sent game state, a network packet). Once the bytes run out or a value is
// refused, every read gives zero (null for Bytes) and Why names the first fault.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
  public:
    // `endsEarly` is the fault named when the bytes end before a read.
    ByteReader(const uint8_t* data, size_t size, const char* endsEarly)
        : data_(data), size_(size), endsEarly_(endsEarly) {}

    uint8_t U8() { return static_cast<uint8_t>(Little(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Little(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Little(4)); }
    uint64_t U64() { return Little(8); }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    // A finite number; anything else is the fault `notFinite` and reads as 0.
    float F32(const char* notFinite) {
        const uint32_t bits = U32();
        float v = 0;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) {
            Fail(notFinite);
            return 0;
        }
        return v;
    }
    // The next `size` bytes, in place.
    const uint8_t* Bytes(size_t size) {
        if (!Have(size))
            return nullptr;
        const uint8_t* at = data_ + pos_;
        pos_ += size;
        return at;
    }
    // Whether `size` more bytes are there; the fault of ending early if not.
    bool Have(size_t size) {
        if (why_ != nullptr)
            return false;
        if (size > size_ - pos_) {
            why_ = endsEarly_;
            return false;
        }
        return true;
    }
    void Fail(const char* why) {
        if (why_ == nullptr)
            why_ = why;
    }
    bool Ok() const { return why_ == nullptr; }
    size_t Left() const { return size_ - pos_; }
    const char* Why() const { return why_; }

  private:
    uint64_t Little(int count) {
        if (!Have(static_cast<size_t>(count)))
            return 0;
        uint64_t v = 0;
        for (int i = 0; i < count; ++i) v |= uint64_t{data_[pos_ + i]} << (8 * i);
        pos_ += static_cast<size_t>(count);
        return v;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    const char* endsEarly_;
    const char* why_ = nullptr;
};

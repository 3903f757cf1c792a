// The sound files the game plays: RIFF WAVE with plain PCM samples.
//
// CheckWave is the gate every sound entry passes before the mixer's decoder
// sees it: the whole RIFF structure must lie inside the entry (a truncated
// entry is refused, not played up to where it stops), and the format must be
// one the game makes: PCM, 8 or 16 bits, one or two channels, 8 to 96 kHz, at
// most kMaxSeconds long. EncodeWave writes that format (16-bit mono), for the
// asset generator and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct WaveFormat {
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint32_t dataOffset = 0;  // where the samples begin in the entry
    uint32_t dataBytes = 0;
    uint32_t frames = 0;  // samples per channel
};

namespace wavelimits {
constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 96000;
constexpr uint32_t kMaxSeconds = 60;
// Far above any sound of kMaxSeconds with a few chunks of notes beside it.
constexpr size_t kMaxFileBytes = 32u << 20;
// RIFF header, "fmt " chunk and "data" chunk header of the plainest file.
constexpr size_t kSmallestFile = 44;
}  // namespace wavelimits

// True when `data` is a WAVE file the game can play, with its format in
// `format`; otherwise false with `problem` naming what is wrong (Portuguese,
// for the log). Reads nothing outside [data, data + size).
bool CheckWave(const uint8_t* data, size_t size, WaveFormat* format, std::string* problem);

// A 16-bit mono PCM file of `samples` at `sampleRate`.
std::string EncodeWave(const std::vector<int16_t>& samples, uint32_t sampleRate);

/*
 * Decides whether a sound entry may be played, and writes files in one of the accepted formats.
 * CheckWave walks the chunks in order: a fmt chunk has to come before the data chunk and goes to
 * CheckFormatChunk, and the first data chunk ends the walk, so what follows it is not looked at.
 * Refusals go through Fail, which words the reason and returns false. EncodeWave builds a file
 * front to back with Put16 and Put32, the mirror images of Read16 and Read32.
 */
#include "engine/audio/wave_file.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr size_t kChunkHeader = 8;

// Assembled byte by byte, so neither the host's byte order nor p's alignment matters.
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Returns false so a caller can refuse in one statement; the formats take their numbers as %lu,
// hence the unsigned long parameters.
bool Fail(std::string* problem, const char* format, unsigned long a = 0, unsigned long b = 0) {
    if (problem != nullptr) {
        char text[160];
        std::snprintf(text, sizeof text, format, a, b);
        *problem = text;
    }
    return false;
}

bool CheckFormatChunk(const uint8_t* p, uint32_t size, WaveFormat* out, std::string* problem) {
    // A longer chunk is accepted and its extra bytes ignored.
    if (size < 16)
        return Fail(problem, "bloco fmt com %lu bytes, menos que 16", size);
    const uint16_t tag = Read16(p);
    const uint16_t channels = Read16(p + 2);
    const uint32_t rate = Read32(p + 4);
    const uint32_t byteRate = Read32(p + 8);
    const uint16_t blockAlign = Read16(p + 12);
    const uint16_t bits = Read16(p + 14);
    if (tag != kFormatPcm)
        return Fail(problem, "formato %lu, só PCM (1) é aceito", tag);
    if (channels < 1 || channels > 2)
        return Fail(problem, "%lu canais, só 1 ou 2", channels);
    if (bits != 8 && bits != 16)
        return Fail(problem, "%lu bits por amostra, só 8 ou 16", bits);
    if (rate < wavelimits::kMinRate || rate > wavelimits::kMaxRate)
        return Fail(problem, "taxa de %lu Hz fora de 8000 a 96000", rate);
    // Channels, bits and rate are in range by now, so the products stay small: 16-bit stereo at
    // 44100 Hz needs an alignment of 2 * 16 / 8 = 4 and 176400 bytes a second.
    if (blockAlign != channels * bits / 8 || byteRate != rate * blockAlign)
        return Fail(problem, "bloco fmt incoerente (alinhamento %lu, %lu bytes/s)", blockAlign,
                    byteRate);
    out->channels = channels;
    out->sampleRate = rate;
    out->bitsPerSample = bits;
    return true;
}

void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

void Put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

}  // namespace

bool CheckWave(const uint8_t* data, size_t size, WaveFormat* format, std::string* problem) {
    WaveFormat found;
    if (data == nullptr || size < wavelimits::kSmallestFile)
        return Fail(problem, "%lu bytes, pequeno demais para um arquivo WAVE", size);
    if (size > wavelimits::kMaxFileBytes)
        return Fail(problem, "%lu bytes, grande demais para um som", size);
    if (std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return Fail(problem, "não é um arquivo RIFF WAVE");
    const uint32_t riffSize = Read32(data + 4);
    // The RIFF size leaves out its own 8-byte header: a 244-byte entry has to state 236.
    if (riffSize != size - kChunkHeader) {
        return Fail(problem, "o cabeçalho RIFF pede %lu bytes e a entrada tem %lu (truncada?)",
                    riffSize + kChunkHeader, size);
    }
    bool haveFormat = false;
    size_t at = 12;
    // at never passes size, so the unsigned difference cannot wrap.
    while (size - at >= kChunkHeader) {
        const uint8_t* chunk = data + at;
        const uint32_t chunkSize = Read32(chunk + 4);
        const size_t room = size - at - kChunkHeader;
        if (chunkSize > room) {
            return Fail(problem, "bloco com %lu bytes e só %lu restantes (truncada?)", chunkSize,
                        room);
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (haveFormat)
                return Fail(problem, "dois blocos fmt");
            if (!CheckFormatChunk(chunk + kChunkHeader, chunkSize, &found, problem))
                return false;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return Fail(problem, "bloco data antes do bloco fmt");
            // Not zero, since haveFormat means channels and bits passed. For 16-bit stereo it is
            // 4, and a chunk of 4410 bytes is refused with 2 left over.
            const uint32_t frameBytes = found.channels * found.bitsPerSample / 8u;
            if (chunkSize == 0 || chunkSize % frameBytes != 0) {
                return Fail(problem, "bloco data de %lu bytes para quadros de %lu bytes", chunkSize,
                            frameBytes);
            }
            found.frames = chunkSize / frameBytes;
            if (found.frames / found.sampleRate >= wavelimits::kMaxSeconds) {
                return Fail(problem, "%lu segundos de som, mais que o máximo de %lu",
                            found.frames / found.sampleRate, wavelimits::kMaxSeconds);
            }
            found.dataOffset = static_cast<uint32_t>(at + kChunkHeader);
            found.dataBytes = chunkSize;
            if (format != nullptr)
                *format = found;
            return true;
        }
        // Chunks are padded to an even length.
        const size_t step = kChunkHeader + chunkSize + (chunkSize & 1u);
        // An odd last chunk may lack its padding byte; stopping here keeps at inside the entry.
        if (step > size - at)
            break;
        at += step;
    }
    return Fail(problem, haveFormat ? "sem bloco data" : "sem bloco fmt");
}

std::string EncodeWave(const std::vector<int16_t>& samples, uint32_t sampleRate) {
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string out;
    out.reserve(wavelimits::kSmallestFile + dataBytes);
    out += "RIFF";
    // 36 is the 4 bytes of WAVE, 24 of the fmt chunk and 8 of the data header; 100 samples give 36
    // + 200 = 236. The data is even in length, so no padding is written.
    Put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, kFormatPcm);
    Put16(out, 1);
    Put32(out, sampleRate);
    Put32(out, sampleRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    out += "data";
    Put32(out, dataBytes);
    for (int16_t s : samples) Put16(out, static_cast<uint16_t>(s));
    return out;
}

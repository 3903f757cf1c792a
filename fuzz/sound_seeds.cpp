// Writes the seed corpus of sound_fuzz into the directory given: the game's
// own click, small files in every format the gate takes, with notes and lists
// beside the samples, and files cut or padded by a byte.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/audio/wave_file.h"
#include "tools/assetgen/sounds.h"

namespace {

bool WriteRaw(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

void Put(std::string& bytes, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

std::string Tone(size_t count, uint32_t rate) {
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(12000 * std::sin(0.05 * static_cast<double>(i)));
    return EncodeWave(samples, rate);
}

// The file with its format fields rewritten (the samples reinterpreted).
std::string Reformat(std::string wave, uint16_t channels, uint32_t rate, uint16_t bits) {
    const uint32_t align = channels * bits / 8u;
    Put(wave, 22, channels, 2);
    Put(wave, 24, rate, 4);
    Put(wave, 28, rate * align, 4);
    Put(wave, 32, align, 2);
    Put(wave, 34, bits, 2);
    return wave;
}

// A chunk put in before "data" (before = true) or after everything.
std::string WithChunk(const std::string& wave, const char* id, const std::string& body,
                      bool before) {
    std::string chunk = std::string(id, 4) + std::string(4, '\0') + body;
    Put(chunk, 4, static_cast<uint32_t>(body.size()), 4);
    if (body.size() % 2 != 0)
        chunk.push_back('\0');
    std::string out = before ? wave.substr(0, 36) + chunk + wave.substr(36) : wave + chunk;
    Put(out, 4, static_cast<uint32_t>(out.size() - 8), 4);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sound_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);

    std::vector<std::string> seeds;
    for (const assetgen::SoundRecipe& recipe : assetgen::SoundRecipes()) {
        if (std::string(recipe.name) == "clique.wav")
            seeds.push_back(EncodeWave(assetgen::MakeSound(recipe), assetgen::kSoundRate));
    }
    const std::string tone = Tone(400, 44100);
    seeds.push_back(tone);
    seeds.push_back(Tone(1, 8000));
    seeds.push_back(Reformat(tone, 2, 44100, 16));
    seeds.push_back(Reformat(tone, 1, 22050, 8));
    seeds.push_back(Reformat(tone, 2, 96000, 8));
    seeds.push_back(Reformat(tone, 1, 8000, 16));
    seeds.push_back(WithChunk(tone, "note", "odd", true));
    seeds.push_back(WithChunk(tone, "LIST", "INFOISFT\4\0\0\0zpk\0", false));
    seeds.push_back(tone.substr(0, tone.size() - 1));
    seeds.push_back(tone + '\0');
    int written = 0;
    for (const std::string& seed : seeds) {
        if (WriteRaw(dir / ("seed" + std::to_string(written) + ".wav"), seed))
            ++written;
    }
    std::printf("sound_seeds: %d seeds in %s\n", written, dir.c_str());
    return written == static_cast<int>(seeds.size()) ? 0 : 1;
}

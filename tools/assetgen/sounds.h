// The game's sounds, each synthesised in code from fixed seeds, like the
// pictures: 16-bit mono PCM WAVE files at 44.1 kHz.
//
// Every sound is brought to one loudness, the highest 400 ms K-weighted
// loudness in it (what a meter calls "momentary max", in LUFS), so the game's
// mix sets their levels by its own gains alone. One-shot sounds fade in and out
// so they start and end on silence; loops are made seamless by crossfading the
// end of a slightly longer take into its start, with every periodic part
// (tremolo, vibrato, filter sweeps) fitting a whole number of times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

constexpr uint32_t kSoundRate = 44100;
constexpr float kLoudnessTarget = -16.0f;  // LUFS, momentary max
// No sample comes closer to full scale than this (dBFS).
constexpr float kPeakCeiling = -1.0f;

struct SoundRecipe {
    const char* name;  // the package entry
    bool loop;
    std::vector<float> (*render)();  // samples about -1..1, before the loudness step
};

// Every sound of the game, in package order.
const std::vector<SoundRecipe>& SoundRecipes();

// The recipe rendered and brought to the loudness target, as 16-bit samples.
std::vector<int16_t> MakeSound(const SoundRecipe& recipe);

// The highest K-weighted loudness over 400 ms windows stepped by 100 ms (a
// sound shorter than a window is measured whole), in LUFS; -inf for silence.
float MomentaryMaxLoudness(const std::vector<float>& samples);

// Samples as floats in -1..1.
std::vector<float> ToFloat(const std::vector<int16_t>& samples);

}  // namespace assetgen

// libFuzzer target: any bytes as a sound entry, through the mixer's loader on
// SDL's dummy audio driver: the WAVE gate, then SDL_mixer's decoder and its
// conversion to the device's format, then the sound played and freed while the
// driver's thread mixes. Besides the sanitizers it aborts on broken promises: a
// sound loaded that the gate refuses, one longer than the gate allows, or a
// voice that cannot start on an idle mixer.
#include <cstdint>
#include <cstdlib>

#include "engine/audio/audio.h"
#include "engine/audio/wave_file.h"

namespace {

Audio* audio = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Never destroyed: libFuzzer ends with _Exit.
    audio = new Audio;
    if (!audio->Create())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool passes = CheckWave(data, size, nullptr, nullptr);
    const int32_t sound = audio->LoadFromMemory("fuzz.wav", data, size);
    if (sound < 0)
        return 0;
    if (!passes || audio->Length(sound) > static_cast<float>(wavelimits::kMaxSeconds))
        std::abort();
    // A short sound may be over before Play returns: the voice handed out is
    // what must be there.
    if (audio->Play(sound, {1.0f, 0.3f, false, 0.5f}).channel < 0)
        std::abort();
    audio->ReleaseSounds();
    return 0;
}

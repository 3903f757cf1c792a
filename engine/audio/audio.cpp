#include "engine/audio/audio.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/audio/wave_file.h"
#include "engine/core/debug_log.h"

#if defined(BRAKKA_ALSA)
#include <alsa/asoundlib.h>
#endif

namespace {

DebugLog debugLog;

// SDL_mixer keeps one device for the whole program.
bool deviceTaken = false;

// The level of each side of a voice in the middle, where an equal-power pan
// puts it.
constexpr float kCentreGain = 0.70710678f;

// SDL tries its audio drivers in turn, and ALSA prints a few lines to
// standard error for every device it looks at and cannot open: on a machine
// without a sound card, at every start. The log already says when there is no
// device, so ALSA says nothing while the device is looked for; what it says
// once playing is left as it is.
class QuietAlsaProbe {
  public:
#if defined(BRAKKA_ALSA)
    QuietAlsaProbe() {
        snd_lib_error_set_handler(&Ignore);
    }
    ~QuietAlsaProbe() {
        snd_lib_error_set_handler(nullptr);
    }

  private:
    static void Ignore(const char*, int, const char*, int, const char*, ...) {}
#endif
};

float Clamp(float value, float low, float high) {
    // NaN goes to the low end: a broken position is heard as silence.
    return value >= low ? (value <= high ? value : high) : low;
}

}  // namespace

Audio::~Audio() {
    Release();
}

bool Audio::Create() {
    if (open_)
        return true;
    if (deviceTaken) {
        debugLog.Warning("Dispositivo de som já aberto por outro objeto.");
        return false;
    }
    [[maybe_unused]] const QuietAlsaProbe quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        debugLog.Write("Nenhum dispositivo de som disponível (%s). O jogo segue sem som.",
                       SDL_GetError());
        return false;
    }
    if (Mix_OpenAudio(kFrequency, AUDIO_S16SYS, 2, kMixSamples) != 0) {
        debugLog.Write("Nenhum dispositivo de som disponível (%s). O jogo segue sem som.",
                       Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    Uint16 format = 0;
    Mix_QuerySpec(&frequency_, &format, &outputChannels_);
    frameBytes_ = static_cast<int>(SDL_AUDIO_BITSIZE(format) / 8) * outputChannels_;
    Mix_AllocateChannels(kVoices);
    deviceTaken = true;
    open_ = true;
    paused_ = false;
    for (int channel = 0; channel < kVoices; ++channel) ApplyVolume(channel);
    const char* driver = SDL_GetCurrentAudioDriver();
    debugLog.Write("Som iniciado com sucesso: %d Hz, %d canais, %d vozes (driver %s).", frequency_,
                   outputChannels_, kVoices, driver != nullptr ? driver : "?");
    return true;
}

void Audio::Release() {
    if (!open_)
        return;
    // Has to run while open_ is still true, since ReleaseSounds returns at once on a closed
    // object.
    ReleaseSounds();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    open_ = false;
    deviceTaken = false;
}

int32_t Audio::Load(const char* name, PackageFile* package) {
    if (!open_ || name == nullptr || package == nullptr)
        return -1;
    const int32_t index = package->Find(name, true);
    if (index < 0)
        return -1;
    uint8_t* bytes = nullptr;
    const int32_t length = package->Read(index, bytes, true);
    int32_t sound = -1;
    if (length > 0)
        sound = LoadFromMemory(name, bytes, static_cast<size_t>(length));
    // Freed whether or not the sound loaded: the chunk holds converted samples of its own and does
    // not point into these bytes.
    std::free(bytes);
    return sound;
}

int32_t Audio::LoadFromMemory(const char* name, const uint8_t* data, size_t size) {
    if (!open_ || name == nullptr)
        return -1;
    if (soundCount_ >= kMaxSounds) {
        debugLog.Warning("Sem lugar para o som %s: já há %d sons carregados.", name, kMaxSounds);
        return -1;
    }
    std::string problem;
    if (!CheckWave(data, size, nullptr, &problem)) {
        debugLog.Warning("Som %s inválido: %s.", name, problem.c_str());
        return -1;
    }
    // CheckWave bounds the size far below what an int holds.
    SDL_RWops* source = SDL_RWFromConstMem(data, static_cast<int>(size));
    Mix_Chunk* chunk = source != nullptr ? Mix_LoadWAV_RW(source, 1) : nullptr;
    if (chunk == nullptr) {
        debugLog.Warning("Som %s inválido: %s.", name, Mix_GetError());
        return -1;
    }
    // A few samples at a high rate can come to less than one of the device's.
    if (chunk->alen < static_cast<Uint32>(frameBytes_)) {
        debugLog.Warning("Som %s inválido: curto demais para tocar em %d Hz.", name, frequency_);
        Mix_FreeChunk(chunk);
        return -1;
    }
    // soundCount_ moves only at the final return, so a load that fails from here on leaves the
    // slot for the next one.
    Sound& sound = sounds_[soundCount_];
    sound.chunk = chunk;
    sound.starts[0] = chunk;
    const uint32_t frames = chunk->alen / static_cast<uint32_t>(frameBytes_);
    for (int point = 1; point < kStartPoints; ++point) {
        // Divided in whole frames before going to bytes, or a view could begin inside a frame and
        // swap the sides. With 1000 frames of 4 bytes, point 5 gives 1000 * 5 / 16 = 312 frames,
        // offset 1248.
        const uint32_t offset =
            static_cast<uint32_t>(static_cast<uint64_t>(frames) * static_cast<uint64_t>(point) /
                                  kStartPoints * static_cast<uint64_t>(frameBytes_));
        sound.starts[point] = Mix_QuickLoad_RAW(chunk->abuf + offset, chunk->alen - offset);
        if (sound.starts[point] == nullptr) {
            debugLog.Warning("Memória insuficiente para o som %s.", name);
            // starts[0] is chunk itself: the loop passes over it, and it is freed once, after the
            // views.
            for (Mix_Chunk*& view : sound.starts) {
                if (view != chunk && view != nullptr)
                    Mix_FreeChunk(view);
                view = nullptr;
            }
            Mix_FreeChunk(chunk);
            sound.chunk = nullptr;
            return -1;
        }
    }
    std::snprintf(sound.name, sizeof sound.name, "%s", name);
    debugLog.Write("Som %s carregado com sucesso.", sound.name);
    return soundCount_++;
}

void Audio::ReleaseSounds() {
    if (!open_)
        return;
    StopAll();
    for (int32_t i = 0; i < soundCount_; ++i) {
        Sound& sound = sounds_[i];
        // The views borrow the whole sound's samples: they go first.
        for (int point = kStartPoints - 1; point >= 0; --point) {
            if (sound.starts[point] != nullptr)
                Mix_FreeChunk(sound.starts[point]);
            sound.starts[point] = nullptr;
        }
        // Already freed as starts[0], the last step of the countdown, so it is only cleared.
        sound.chunk = nullptr;
        sound.name[0] = '\0';
    }
    soundCount_ = 0;
}

float Audio::Length(int32_t sound) const {
    if (sound < 0 || sound >= soundCount_ || frameBytes_ <= 0 || frequency_ <= 0)
        return 0;
    // Counts the converted frames, not the file's: 88200 bytes at 4 a frame are 22050 frames, 0.5
    // s at 44100 Hz.
    const uint32_t frames = sounds_[sound].chunk->alen / static_cast<uint32_t>(frameBytes_);
    return static_cast<float>(frames) / static_cast<float>(frequency_);
}

Voice Audio::Play(int32_t sound, const PlayParams& params) {
    if (!open_ || paused_ || sound < 0 || sound >= soundCount_)
        return {};
    // Mix_Playing also counts a channel that is fading out, so Play does not take one before its
    // fade ends.
    int channel = 0;
    while (channel < kVoices && Mix_Playing(channel) != 0) ++channel;
    if (channel == kVoices)
        return {};
    const float start = Clamp(params.start, 0.0f, 1.0f);
    // A start of 0.35 gives 5.6, so point 5; 1.0 gives 16 and is held at 15, the last view.
    const int point = std::min(static_cast<int>(start * kStartPoints), kStartPoints - 1);
    // Volume and pan go on before the voice starts, so not one mixed block of
    // it is heard without them.
    // A channel that stopped has lost its panning with its sound.
    channels_[channel].panned = false;
    const Voice voice{channel, nextSerial_++};
    // Stored before Set is called, because Set turns away a voice whose serial is not on its
    // channel.
    channels_[channel].serial = voice.serial;
    Set(voice, params.volume, params.pan);
    if (Mix_PlayChannel(channel, sounds_[sound].starts[point], params.loop ? -1 : 0) != channel) {
        channels_[channel].serial = 0;
        return {};
    }
    return voice;
}

bool Audio::Live(Voice voice) const {
    return open_ && voice.channel >= 0 && voice.channel < kVoices && voice.serial != 0 &&
           channels_[voice.channel].serial == voice.serial;
}

// The serial stays on a channel whose sound ran out by itself, so the mixer is asked as well.
bool Audio::IsPlaying(Voice voice) const {
    return Live(voice) && Mix_Playing(voice.channel) != 0;
}

int Audio::PlayingCount() const {
    return open_ ? Mix_Playing(-1) : 0;
}

bool Audio::Set(Voice voice, float volume, float pan) {
    if (!Live(voice))
        return false;
    Channel& channel = channels_[voice.channel];
    channel.volume = Clamp(volume, 0.0f, 1.0f);
    channel.pan = pan == pan ? Clamp(pan, -1.0f, 1.0f) : 0.0f;
    ApplyVolume(voice.channel);
    if (outputChannels_ < 2)
        return true;
    if (channel.pan != 0) {
        // Equal power: as loud at every angle, the centre 3 dB down on each side.
        const float angle = (channel.pan + 1.0f) * 0.25f * 3.14159265f;
        // Pan 0.5 gives an angle of 1.178, so 97 on the left and 235 on the right; pan -1 gives
        // 254 and 0.
        const auto left = static_cast<Uint8>(std::lround(254.0f * std::cos(angle)));
        const auto right = static_cast<Uint8>(std::lround(254.0f * std::sin(angle)));
        // Below 255 on both sides, so SDL_mixer keeps the panning in place
        // instead of dropping and making it again.
        Mix_SetPanning(voice.channel, left, right);
        channel.panned = true;
    } else if (channel.panned) {
        Mix_SetPanning(voice.channel, 255, 255);  // drops the panning
        channel.panned = false;
    }
    return true;
}

bool Audio::Stop(Voice voice, int fadeMilliseconds) {
    if (!Live(voice))
        return false;
    // Cleared before the fade begins: the caller's voice is stale from here on, though the sound
    // may still be dying away.
    channels_[voice.channel].serial = 0;
    if (fadeMilliseconds > 0 && Mix_Playing(voice.channel) != 0)
        Mix_FadeOutChannel(voice.channel, fadeMilliseconds);
    else
        Mix_HaltChannel(voice.channel);
    return true;
}

void Audio::StopAll() {
    if (!open_)
        return;
    Mix_HaltChannel(-1);
    for (Channel& channel : channels_) channel.serial = 0;
}

float Audio::MasterGain() const {
    if (mute_)
        return 0;
    // Heard loudness follows roughly the square of the amplitude's fraction.
    const float fraction = static_cast<float>(volume_) / 100.0f;
    return fraction * fraction;
}

void Audio::ApplyVolume(int channel) {
    const Channel& state = channels_[channel];
    const bool centred = state.pan == 0 && outputChannels_ >= 2;
    const float gain = state.volume * MasterGain() * (centred ? kCentreGain : 1.0f);
    // A centred voice at full volume with the master at 50 gets 0.25 * 0.707 * 128 = 22.6, rounded
    // to 23.
    Mix_Volume(channel, static_cast<int>(std::lround(gain * MIX_MAX_VOLUME)));
}

void Audio::SetVolume(int volume, bool mute) {
    // Both settings are kept on a closed device too; Create applies them when it opens one.
    volume_ = std::clamp(volume, 0, 100);
    mute_ = mute;
    if (!open_)
        return;
    for (int channel = 0; channel < kVoices; ++channel) ApplyVolume(channel);
}

void Audio::SetPaused(bool paused) {
    if (!open_ || paused == paused_)
        return;
    paused_ = paused;
    if (paused)
        Mix_Pause(-1);
    else
        Mix_Resume(-1);
}

// Sound: the mixer device, the sounds loaded into it, and the voices playing
// them, on SDL_mixer.
//
// Create opens the system's audio device. Without one (no sound hardware, no
// sound server, a device that refuses to open) it logs one line and every
// other operation quietly does nothing: the game runs silent, as it runs
// without a joystick. Sounds are loaded from package entries (WAVE files, see
// wave_file.h) and kept until Release; each is checked before the mixer's
// decoder sees it, and a bad one is refused with one log line.
//
// A voice is one sound playing, with its own volume and stereo pan; a world
// sound's volume and pan follow its place from frame to frame. The master
// volume and mute scale every voice; pausing (the window lost the focus)
// holds every voice where it is. A voice in the middle is mixed as it is, at
// the level a panned one has there; only a voice off the middle goes through
// SDL_mixer's panning, which allocates a little when such a voice starts and
// for each block mixed. Nothing else is allocated by playing, changing or
// stopping a voice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/resources/package_file.h"

struct Mix_Chunk;

// A playing sound, as Play handed it out. It goes stale when the sound ends or
// is stopped, and every operation on a stale voice does nothing and says so.
struct Voice {
    int32_t channel = -1;
    uint32_t serial = 0;
};

struct PlayParams {
    float volume = 1.0f;  // 0..1, before the master volume
    float pan = 0.0f;     // -1 left .. 0 centre .. 1 right
    bool loop = false;
    // Where in the sound to begin, 0..1 of its length, rounded down to the
    // nearest of kStartPoints evenly spaced points.
    float start = 0.0f;
};

class Audio {
  public:
    static constexpr int kVoices = 16;
    static constexpr int kMaxSounds = 32;
    static constexpr int kStartPoints = 16;
    static constexpr int kNameCapacity = 64;
    static constexpr int kFrequency = 44100;
    // Samples per channel mixed at a time: about 23 ms at 44.1 kHz.
    static constexpr int kMixSamples = 1024;

    Audio() = default;
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    // Opens the audio device (SDL_AUDIODRIVER chooses the driver as usual).
    // Only one Audio may be open at a time. False, with one log line, when
    // there is no device to open.
    bool Create();
    // Stops every voice, frees every sound, closes the device.
    void Release();
    bool IsOpen() const { return open_; }

    // Loads entry `name` of `package`; the sound's index, or -1 (a missing
    // entry is logged by the package, a bad one here). Without a device: -1,
    // nothing read, nothing logged.
    int32_t Load(const char* name, PackageFile* package);
    // The same for a file's bytes already in memory; `name` names the sound.
    int32_t LoadFromMemory(const char* name, const uint8_t* data, size_t size);
    // Frees every loaded sound (their voices stop first).
    void ReleaseSounds();
    int32_t SoundCount() const { return soundCount_; }
    // The sound's length in seconds, 0 for no such sound.
    float Length(int32_t sound) const;

    // Starts `sound` on a free voice; a stale voice when every voice is busy,
    // the sound does not exist, the voices are paused or there is no device.
    Voice Play(int32_t sound, const PlayParams& params);
    // A playing voice's volume and pan; false for a stale voice.
    bool Set(Voice voice, float volume, float pan);
    // Stops a voice, fading it out over `fadeMilliseconds` (0: at once, which
    // may click); false for a stale voice.
    bool Stop(Voice voice, int fadeMilliseconds);
    void StopAll();
    bool IsPlaying(Voice voice) const;
    int PlayingCount() const;

    // The player's settings: volume 0..100 (clamped), and mute. Every voice
    // follows at once.
    void SetVolume(int volume, bool mute);
    // Holds every voice (true) or lets them go on (false).
    void SetPaused(bool paused);

    int Volume() const { return volume_; }
    bool Muted() const { return mute_; }
    // The device's real format, once open.
    int Frequency() const { return frequency_; }
    int OutputChannels() const { return outputChannels_; }

  private:
    struct Sound {
        char name[kNameCapacity] = {};
        Mix_Chunk* chunk = nullptr;
        // Views into chunk's samples from each start point (the first is chunk).
        Mix_Chunk* starts[kStartPoints] = {};
    };
    struct Channel {
        uint32_t serial = 0;
        float volume = 0;
        float pan = 0;
        bool panned = false;  // SDL_mixer's panning is on the channel
    };

    bool Live(Voice voice) const;
    void ApplyVolume(int channel);
    float MasterGain() const;

    bool open_ = false;
    int frequency_ = 0;
    int outputChannels_ = 0;
    int frameBytes_ = 0;
    Sound sounds_[kMaxSounds];
    int32_t soundCount_ = 0;
    Channel channels_[kVoices];
    uint32_t nextSerial_ = 1;
    int volume_ = 100;
    bool mute_ = false;
    bool paused_ = false;
};

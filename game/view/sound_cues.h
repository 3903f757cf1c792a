// The game's sounds: which entry of dados.zpf each one is, and how what a frame
// did becomes voices of the mixer (engine/audio/audio.h).
//
// After each frame Step reads the frame's events (frame_events.h) and the
// state: a throw, a blast and the blocks it brings down, a splash, a passing
// turn and a match's round or the match decided start one-shot sounds; the
// charge sounds while the force grows, the flight's whistle while a projectile
// flies, and the wind all the time, two loops whose mix follows the wind's
// strength. Sounds in the world are panned and attenuated by where they are
// seen from: the camera of the frame. A blast is heard at once however far it
// is: at the city's size the delay of sound would be a few frames, which reads
// as lag rather than distance.
#pragma once

#include <cstdint>

#include "engine/audio/audio.h"
#include "platform/gfx/types.h"

class Camera;
class PackageFile;
struct GameState;

enum class SoundCue : uint8_t {
    charge,
    throwing,
    whistle,
    explosion,
    splash,
    rubble,
    windSoft,
    windStrong,
    turn,
    click,
    roundWon,
    matchWon,
};
constexpr int kSoundCueCount = 12;

// The package entry of each cue.
const char* SoundCueEntry(SoundCue cue);

// How a sound at `source` is heard from an eye at `eye` whose right-hand
// direction is `right` (unit length): its gain 0..1 falls with distance past a
// few cells, its pan -1..1 follows the side it is on.
struct Placement {
    float gain = 1;
    float pan = 0;
};
Placement PlaceSound(const gfx::Vector3& source, const gfx::Vector3& eye,
                     const gfx::Vector3& right);

class SoundCues {
  public:
    // Loads every cue's sound from `package` into `audio`; false when any is
    // missing or bad (each is logged where it fails; the others still play).
    // Without an audio device nothing is read and nothing logged.
    bool Load(Audio* audio, PackageFile* package);
    // After each frame: starts, moves and stops the voices for what the frame
    // did, heard from `camera`.
    void Step(const GameState& game, const Camera& camera);
    // A sound of the screens around the game (the options' clicks, a round or
    // the match won), heard in the middle.
    void Play(SoundCue cue);
    // The player's volume and mute.
    void SetVolume(int volume, bool mute);
    // While the game stands still (the options screen is open): the sounds of
    // what moves, the charge and a flight's whistle, stop; the wind blows on.
    // The first Step after brings the whistle back where the flight is.
    void Hold();

    // The voices of the sounds that last; stale when not playing.
    Voice ChargeVoice() const { return charge_; }
    Voice WhistleVoice() const { return whistle_; }
    Voice WindVoice(int strong) const { return wind_[strong != 0 ? 1 : 0]; }

  private:
    Voice Start(SoundCue cue, float gain, float pan, bool loop, float start = 0);
    void StepCharge(const GameState& game);
    void StepWhistle(const GameState& game, const gfx::Vector3& eye, const gfx::Vector3& right);
    void StepWind(const GameState& game);

    Audio* audio_ = nullptr;
    int32_t sounds_[kSoundCueCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    Voice charge_;
    Voice whistle_;
    Voice wind_[2];
    float lastForce_ = 0;
};

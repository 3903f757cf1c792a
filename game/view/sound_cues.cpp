#include "game/view/sound_cues.h"

#include <algorithm>
#include <cmath>

#include "engine/core/camera.h"
#include "game/sim/game_state.h"
#include "game/view/weapon_looks.h"

namespace {

struct CueInfo {
    const char* entry;
    float gain;  // the mix: every sound file is made to one loudness
};
constexpr CueInfo kCues[kSoundCueCount] = {
    {"carga.wav", 0.4f},       {"lancamento.wav", 0.7f},  {"assobio.wav", 0.35f},
    {"explosao.wav", 1.0f},    {"mergulho.wav", 0.7f},    {"desabamento.wav", 0.6f},
    {"vento_fraco.wav", 1.0f}, {"vento_forte.wav", 1.0f}, {"turno.wav", 0.45f},
    {"clique.wav", 0.5f},      {"rodada.wav", 0.6f},      {"partida.wav", 0.7f},
};

// Full loudness up to this distance (the orbit camera sits 110 away from the
// thrower it shows), then falling as one over the distance.
constexpr float kNearDistance = 60.0f;
// A sound straight to one side still reaches the other ear 10 dB down (the
// equal-power law at a pan of 0.6): clearly placed, and never in one ear alone
// on headphones.
constexpr float kPanWidth = 0.6f;
// The blast the explosion sound was made for; a smaller one is quieter.
constexpr float kFullBlast = 40.0f;
constexpr float kFullCharge = 50.0f;
constexpr int kChargeFadeMs = 60;
constexpr int kWhistleFadeMs = 150;
// The wind's loudness at no wind and the rise to full wind.
constexpr float kWindQuiet = 0.08f;
constexpr float kWindRise = 0.3f;

int Index(SoundCue cue) {
    return static_cast<int>(cue);
}

// The camera's right-hand direction: the first column of its view matrix.
gfx::Vector3 CameraRight(const Camera& camera) {
    const gfx::Matrix& view = camera.ViewMatrix();
    return {view.m[0][0], view.m[1][0], view.m[2][0]};
}

}  // namespace

const char* SoundCueEntry(SoundCue cue) {
    return kCues[Index(cue)].entry;
}

Placement PlaceSound(const gfx::Vector3& source, const gfx::Vector3& eye,
                     const gfx::Vector3& right) {
    const float dx = source.x - eye.x, dy = source.y - eye.y, dz = source.z - eye.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    Placement placement;
    if (!std::isfinite(distance)) {
        placement.gain = 0;
        return placement;
    }
    placement.gain = distance > kNearDistance ? kNearDistance / distance : 1.0f;
    if (distance > 1e-3f) {
        const float side = (dx * right.x + dy * right.y + dz * right.z) / distance;
        placement.pan = kPanWidth * std::clamp(side, -1.0f, 1.0f);
    }
    return placement;
}

bool SoundCues::Load(Audio* audio, PackageFile* package) {
    audio_ = audio;
    if (audio == nullptr || !audio->IsOpen())
        return false;
    bool all = true;
    for (int cue = 0; cue < kSoundCueCount; ++cue) {
        sounds_[cue] = audio->Load(kCues[cue].entry, package);
        all = all && sounds_[cue] >= 0;
    }
    return all;
}

Voice SoundCues::Start(SoundCue cue, float gain, float pan, bool loop, float start) {
    if (audio_ == nullptr)
        return {};
    return audio_->Play(sounds_[Index(cue)], {kCues[Index(cue)].gain * gain, pan, loop, start});
}

void SoundCues::Play(SoundCue cue) {
    Start(cue, 1, 0, false);
}

void SoundCues::Hold() {
    if (audio_ == nullptr)
        return;
    audio_->Stop(charge_, kChargeFadeMs);
    audio_->Stop(whistle_, kWhistleFadeMs);
}

void SoundCues::SetVolume(int volume, bool mute) {
    if (audio_ != nullptr)
        audio_->SetVolume(volume, mute);
}

void SoundCues::Step(const GameState& game, const Camera& camera) {
    if (audio_ == nullptr || !audio_->IsOpen())
        return;
    const gfx::Vector3 eye = camera.Eye();
    const gfx::Vector3 right = CameraRight(camera);
    const FrameEvents& events = game.events;

    StepCharge(game);
    if (events.throws > 0) {
        const Placement at = PlaceSound(events.throwFrom, eye, right);
        Start(SoundCue::throwing, at.gain, at.pan, false);
    }
    StepWhistle(game, eye, right);
    for (int i = 0; i < events.blastCount; ++i) {
        const FrameEvents::Blast& blast = events.blasts[i];
        const Placement at = PlaceSound(blast.at, eye, right);
        const float size = std::clamp(blast.size / kFullBlast, 0.0f, 1.0f);
        const WeaponLook& look = LookOf(blast.weapon);
        Start(look.blast, at.gain * size, at.pan, false);
        Start(look.debris, at.gain * size, at.pan, false);
    }
    for (int i = 0; i < events.splashCount; ++i) {
        const Placement at = PlaceSound(events.splashes[i], eye, right);
        Start(SoundCue::splash, at.gain, at.pan, false);
    }
    if (events.turnPassed)
        Start(SoundCue::turn, 1, 0, false);
    if (events.matchEnded)
        Start(SoundCue::matchWon, 1, 0, false);
    else if (events.roundEnded)
        Start(SoundCue::roundWon, 1, 0, false);
    StepWind(game);
}

// The charge sounds while the force grows; a charge that goes on from a weak
// release picks the rising tone up where that force left it.
void SoundCues::StepCharge(const GameState& game) {
    const float force = game.flow.throwForce;
    const bool rising = force > lastForce_;
    lastForce_ = force;
    if (rising && !audio_->IsPlaying(charge_))
        charge_ = Start(SoundCue::charge, 1, 0, false, force / kFullCharge);
    else if (!rising)
        audio_->Stop(charge_, kChargeFadeMs);
}

void SoundCues::StepWhistle(const GameState& game, const gfx::Vector3& eye,
                            const gfx::Vector3& right) {
    if (!game.projectiles.InFlight()) {
        audio_->Stop(whistle_, kWhistleFadeMs);
        return;
    }
    const Placement at = PlaceSound(game.projectiles.FirstPosition(), eye, right);
    const SoundCue flight = LookOf(game.projectiles.Records().front().weapon).flight;
    const float gain = kCues[Index(flight)].gain * at.gain;
    if (!audio_->Set(whistle_, gain, at.pan))
        whistle_ = Start(flight, at.gain, at.pan, true);
}

// Two loops crossfaded by the wind's strength: a dull rush in a light wind, a
// howl in a strong one, louder as it blows harder.
void SoundCues::StepWind(const GameState& game) {
    const float most = game.clock.windMax > 0 ? game.clock.windMax : 1.0f;
    const float strength = std::clamp(game.clock.windStrength / most, 0.0f, 1.0f);
    const float loudness = kWindQuiet + kWindRise * strength;
    const float angle = strength * 1.5707964f;
    const float mix[2] = {loudness * std::cos(angle), loudness * std::sin(angle)};
    const SoundCue cues[2] = {SoundCue::windSoft, SoundCue::windStrong};
    for (int i = 0; i < 2; ++i) {
        const float gain = kCues[Index(cues[i])].gain * mix[i];
        if (!audio_->Set(wind_[i], gain, 0))
            wind_[i] = Start(cues[i], mix[i], 0, true);
    }
}

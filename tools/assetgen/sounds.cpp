#include "tools/assetgen/sounds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "tools/assetgen/noise.h"

namespace assetgen {

namespace {

constexpr float kRate = static_cast<float>(kSoundRate);
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2 * kPi;

size_t Samples(float seconds) {
    return static_cast<size_t>(std::lround(seconds * kRate));
}

float Time(size_t i) {
    return static_cast<float>(i) / kRate;
}

// White noise in -1..1 from a seed: the same stream every run.
class WhiteNoise {
  public:
    explicit WhiteNoise(uint32_t seed) : seed_(seed) {}
    float Next() { return HashUnit(seed_, count_++) * 2.0f - 1.0f; }

  private:
    uint32_t seed_;
    uint32_t count_ = 0;
};

// A second-order filter (the usual cookbook designs), retunable per sample for
// sweeps; transposed direct form II.
class Biquad {
  public:
    void LowPass(float frequency, float q) { Design(frequency, q, Kind::low); }
    void HighPass(float frequency, float q) { Design(frequency, q, Kind::high); }
    // Unity gain at the centre.
    void BandPass(float frequency, float q) { Design(frequency, q, Kind::band); }
    void Set(float b0, float b1, float b2, float a1, float a2) {
        b0_ = b0;
        b1_ = b1;
        b2_ = b2;
        a1_ = a1;
        a2_ = a2;
    }
    float Run(float x) {
        const float y = b0_ * x + z1_;
        z1_ = b1_ * x - a1_ * y + z2_;
        z2_ = b2_ * x - a2_ * y;
        return y;
    }

  private:
    enum class Kind { low, high, band };
    void Design(float frequency, float q, Kind kind) {
        const float w = kTwoPi * std::clamp(frequency, 10.0f, kRate * 0.45f) / kRate;
        const float cosw = std::cos(w);
        const float alpha = std::sin(w) / (2 * q);
        const float a0 = 1 + alpha;
        switch (kind) {
            case Kind::low:
                Set((1 - cosw) / 2 / a0, (1 - cosw) / a0, (1 - cosw) / 2 / a0, -2 * cosw / a0,
                    (1 - alpha) / a0);
                break;
            case Kind::high:
                Set((1 + cosw) / 2 / a0, -(1 + cosw) / a0, (1 + cosw) / 2 / a0, -2 * cosw / a0,
                    (1 - alpha) / a0);
                break;
            case Kind::band:
                Set(alpha / a0, 0, -alpha / a0, -2 * cosw / a0, (1 - alpha) / a0);
                break;
        }
    }

    float b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    float z1_ = 0, z2_ = 0;
};

// A sine whose frequency may change every sample without a jump in phase.
class Oscillator {
  public:
    float Next(float frequency) {
        const float value = std::sin(phase_);
        phase_ += kTwoPi * frequency / kRate;
        if (phase_ > kTwoPi)
            phase_ -= kTwoPi;
        return value;
    }
    // Harmonics 1..n of the current phase with the given weights, then a step.
    float NextHarmonics(float frequency, const std::vector<float>& weights) {
        float value = 0;
        for (size_t n = 0; n < weights.size(); ++n)
            value += weights[n] * std::sin(static_cast<float>(n + 1) * phase_);
        Next(frequency);
        return value;
    }

  private:
    float phase_ = 0;
};

float Decay(float t, float tau) {
    return t < 0 ? 0 : std::exp(-t / tau);
}

// 0 before `start`, a quarter sine up to 1 over `rise`.
float Attack(float t, float start, float rise) {
    if (t < start)
        return 0;
    if (t >= start + rise)
        return 1;
    return std::sin((t - start) / rise * kPi / 2);
}

// Raised-cosine fades at both ends, so a one-shot starts and ends on silence.
void FadeEnds(std::vector<float>& s, float inSeconds, float outSeconds) {
    const size_t in = std::min(Samples(inSeconds), s.size());
    const size_t out = std::min(Samples(outSeconds), s.size());
    for (size_t i = 0; i < in; ++i)
        s[i] *= 0.5f - 0.5f * std::cos(kPi * static_cast<float>(i) / static_cast<float>(in));
    for (size_t i = 0; i < out; ++i) {
        const float g =
            0.5f - 0.5f * std::cos(kPi * static_cast<float>(i) / static_cast<float>(out));
        s[s.size() - 1 - i] *= g;
    }
}

// A take of length + overlap made into a loop of `length`: the overlap past the
// end fades into the start (equal power, as the noise in it is uncorrelated),
// so the last sample runs on into the first as the take ran on.
std::vector<float> CloseLoop(const std::vector<float>& take, size_t length) {
    const size_t overlap = take.size() - length;
    std::vector<float> loop(take.begin(), take.begin() + static_cast<std::ptrdiff_t>(length));
    for (size_t i = 0; i < overlap; ++i) {
        const float x = static_cast<float>(i) / static_cast<float>(overlap) * kPi / 2;
        loop[i] = take[i] * std::sin(x) + take[length + i] * std::cos(x);
    }
    return loop;
}

// --- The sounds --------------------------------------------------------------

// The charge: a tone climbing two octaves over the 3 1/3 s a full charge takes,
// its buzz quickening as it goes. The game starts it part way in when a charge
// goes on from where a weak release left it.
std::vector<float> Charge() {
    constexpr float kFull = 50.0f / 15.0f;
    std::vector<float> s(Samples(kFull + 0.1f));
    Oscillator tone, sub, buzz;
    for (size_t i = 0; i < s.size(); ++i) {
        const float t = Time(i);
        const float rise = std::min(t / kFull, 1.0f);
        const float f = 170.0f * std::exp2(2.0f * rise);
        const float wave = tone.NextHarmonics(f, {1.0f, 0.35f, 0.18f, 0.08f});
        const float body = 0.3f * sub.Next(f / 2);
        const float tremolo = 1.0f - 0.22f * (0.5f + 0.5f * buzz.Next(5.0f + 11.0f * rise));
        s[i] = (wave + body) * tremolo * (0.7f + 0.3f * rise);
    }
    FadeEnds(s, 0.03f, 0.05f);
    return s;
}

// The throw: a whoosh of noise swept up and back down, on a soft thump.
std::vector<float> Throw() {
    std::vector<float> s(Samples(0.55f));
    WhiteNoise noise(101);
    Biquad band;
    Oscillator thump;
    for (size_t i = 0; i < s.size(); ++i) {
        const float t = Time(i);
        const float sweep = t < 0.12f ? t / 0.12f : std::max(0.0f, 1.0f - (t - 0.12f) / 0.35f);
        band.BandPass(350.0f + 1700.0f * sweep, 1.4f);
        const float whoosh = band.Run(noise.Next()) * Attack(t, 0, 0.05f) *
                             (t < 0.1f ? 1.0f : Decay(t - 0.1f, 0.12f));
        const float low = thump.Next(70.0f + 50.0f * Decay(t, 0.03f)) * Decay(t, 0.045f);
        s[i] = 2.2f * whoosh + 0.5f * low;
    }
    FadeEnds(s, 0.004f, 0.08f);
    return s;
}

// The flight: a whistle with a slow vibrato over a breath of noise at its
// pitch. Loop of 2 s: 3000 cycles of the tone, 6 of the vibrato, 2 of the
// swell.
std::vector<float> Whistle() {
    const size_t length = Samples(2.0f);
    const size_t overlap = Samples(0.25f);
    std::vector<float> tone(length + overlap), breath(length + overlap);
    Oscillator whistle, vibrato, swell;
    WhiteNoise noise(202);
    Biquad band;
    band.BandPass(1500.0f, 5.0f);
    for (size_t i = 0; i < tone.size(); ++i) {
        const float f = 1500.0f + 22.0f * vibrato.Next(3.0f);
        const float level = 0.85f + 0.15f * swell.Next(1.0f);
        tone[i] = level * whistle.NextHarmonics(f, {1.0f, 0.06f});
        breath[i] = level * band.Run(noise.Next());
    }
    // The tone is periodic on its own; only the noise needs the crossfade.
    std::vector<float> loop = CloseLoop(breath, length);
    for (size_t i = 0; i < length; ++i) loop[i] = 0.45f * tone[i] + 1.1f * loop[i];
    return loop;
}

// A blast: a crack, a body of noise whose brightness falls away fast, a long
// rumble, a sub-bass thump and crackling debris.
std::vector<float> Explosion() {
    std::vector<float> s(Samples(2.6f));
    WhiteNoise noise(303), rumbleNoise(304), crackleNoise(305);
    Biquad body, rumble, crackle;
    rumble.LowPass(110.0f, 0.7f);
    crackle.BandPass(2800.0f, 0.9f);
    Oscillator sub;
    float brown = 0;
    float crackleLevel = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const float t = Time(i);
        const float white = noise.Next();
        body.LowPass(140.0f + 3800.0f * Decay(t, 0.16f), 0.8f);
        const float crack = white * Decay(t, 0.006f);
        const float bodyPart = body.Run(white) * Attack(t, 0, 0.003f) * Decay(t, 0.42f);
        brown = 0.995f * brown + 0.06f * rumbleNoise.Next();
        const float rumblePart = rumble.Run(brown) * Attack(t, 0, 0.02f) * Decay(t, 0.85f);
        const float thump = sub.Next(36.0f + 34.0f * Decay(t, 0.08f)) * Decay(t, 0.28f);
        // Sparse pops, fewer as the debris settles, gone after a second.
        if (t < 1.0f && HashUnit(306, static_cast<uint32_t>(i)) < 0.0012f * Decay(t - 0.05f, 0.35f))
            crackleLevel = 0.1f + 0.2f * HashUnit(307, static_cast<uint32_t>(i));
        crackleLevel *= 0.9965f;
        const float pops = crackle.Run(crackleNoise.Next()) * crackleLevel;
        s[i] = 0.3f * crack + 1.0f * bodyPart + 1.8f * rumblePart + 0.45f * thump + pops;
    }
    FadeEnds(s, 0.0005f, 0.3f);
    return s;
}

// A splash: the slap on the surface, a hiss of spray, a low plop and a few
// bubbles rising in pitch.
std::vector<float> Splash() {
    std::vector<float> s(Samples(1.1f));
    WhiteNoise noise(401), sprayNoise(402);
    Biquad slap, spray;
    slap.BandPass(1100.0f, 0.7f);
    spray.BandPass(3500.0f, 0.8f);
    Oscillator plop;
    for (size_t i = 0; i < s.size(); ++i) {
        const float t = Time(i);
        const float slapPart = slap.Run(noise.Next()) * Attack(t, 0, 0.002f) * Decay(t, 0.05f);
        const float sprayPart =
            spray.Run(sprayNoise.Next()) * Attack(t, 0.005f, 0.03f) * Decay(t - 0.03f, 0.22f);
        const float plopPart = plop.Next(85.0f + 110.0f * Decay(t, 0.05f)) * Decay(t, 0.07f);
        s[i] = 1.6f * slapPart + 1.2f * sprayPart + 0.5f * plopPart;
    }
    for (uint32_t b = 0; b < 14; ++b) {
        const float start = 0.04f + 0.6f * HashUnit(403, b) * HashUnit(404, b);
        const float length = 0.03f + 0.04f * HashUnit(405, b);
        const float f0 = 500.0f + 900.0f * HashUnit(406, b);
        const float level = 0.12f + 0.18f * HashUnit(407, b);
        Oscillator bubble;
        const size_t first = Samples(start);
        for (size_t i = first; i < std::min(s.size(), first + Samples(length)); ++i) {
            const float u = Time(i - first);
            s[i] += level * bubble.Next(f0 * (1.0f + 1.5f * u / length)) *
                    std::sin(kPi * u / length) * Decay(u, length * 0.6f);
        }
    }
    FadeEnds(s, 0.001f, 0.15f);
    return s;
}

// Blocks coming down: thuds of broken stone, each ringing at its own pitch,
// thick at first and thinning out, with grit and a low rumble under them.
std::vector<float> Rubble() {
    std::vector<float> s(Samples(1.9f));
    WhiteNoise bed(501);
    Biquad bedFilter;
    bedFilter.LowPass(220.0f, 0.7f);
    for (size_t i = 0; i < s.size(); ++i) {
        const float t = Time(i);
        s[i] = 1.4f * bedFilter.Run(bed.Next()) * Attack(t, 0, 0.06f) * Decay(t, 0.55f);
    }
    for (uint32_t k = 0; k < 34; ++k) {
        const float u = HashUnit(502, k);
        const float start = 0.01f + 1.35f * u * u;
        const float pitch = 140.0f + 520.0f * HashUnit(503, k);
        const float ring = 0.015f + 0.03f * HashUnit(504, k);
        const float level = (0.45f + 0.55f * HashUnit(505, k)) * Decay(start, 0.7f);
        const bool grit = HashUnit(508, k) < 0.35f;
        WhiteNoise hit(506 + k * 7);
        Biquad thud;
        thud.BandPass(grit ? pitch * 6.0f : pitch, grit ? 1.5f : 3.0f);
        const size_t first = Samples(start);
        const size_t last = std::min(s.size(), first + Samples(ring * 6));
        for (size_t i = first; i < last; ++i) {
            const float v = Time(i - first);
            s[i] += (grit ? 0.5f : 2.4f) * level * thud.Run(hit.Next()) * Attack(v, 0, 0.001f) *
                    Decay(v, grit ? ring * 0.3f : ring);
        }
    }
    FadeEnds(s, 0.002f, 0.25f);
    return s;
}

// A wind loop of 6 s from noise through `shape`, with every slow change a
// whole number of times in the loop.
template <typename Shape>
std::vector<float> WindLoop(uint32_t seed, Shape shape) {
    const size_t length = Samples(6.0f);
    const size_t overlap = Samples(0.5f);
    std::vector<float> take(length + overlap);
    WhiteNoise noise(seed);
    for (size_t i = 0; i < take.size(); ++i) {
        // Phase within the loop, 0..1, the same at i and at i + length.
        const float cycle = std::fmod(Time(i) / 6.0f, 1.0f);
        take[i] = shape(noise.Next(), cycle);
    }
    return CloseLoop(take, length);
}

// Light wind: a dull, slowly breathing rush.
std::vector<float> WindSoft() {
    Biquad body, low;
    low.LowPass(140.0f, 0.7f);
    return WindLoop(601, [&](float white, float cycle) {
        const float a = kTwoPi * cycle;
        body.LowPass(380.0f + 140.0f * std::sin(a), 0.8f);
        const float gust = 0.75f + 0.18f * std::sin(a) + 0.07f * std::sin(2 * a + 1.0f);
        return gust * (1.2f * body.Run(white) + 1.5f * low.Run(white));
    });
}

// Strong wind: a howl whose pitch wanders, hiss and gusts.
std::vector<float> WindStrong() {
    Biquad howl, hiss, body;
    hiss.BandPass(2000.0f, 0.8f);
    body.LowPass(300.0f, 0.7f);
    return WindLoop(602, [&](float white, float cycle) {
        const float a = kTwoPi * cycle;
        howl.BandPass(720.0f + 300.0f * std::sin(2 * a) + 110.0f * std::sin(3 * a + 0.5f), 5.0f);
        const float gust = 0.65f + 0.25f * std::sin(a + 2.0f) + 0.1f * std::sin(4 * a);
        return gust * (2.6f * howl.Run(white) + 0.5f * hiss.Run(white)) + 0.8f * body.Run(white);
    });
}

// A struck note: a few partials, the higher ones dying sooner, and a short
// inharmonic knock from the mallet.
void AddBell(std::vector<float>& s, float start, float frequency, float level, float length) {
    const size_t first = Samples(start);
    Oscillator p1, p2, p3, knock;
    for (size_t i = first; i < s.size(); ++i) {
        const float t = Time(i - first);
        const float v = p1.Next(frequency) * Decay(t, length) +
                        0.4f * p2.Next(frequency * 2.0f) * Decay(t, length * 0.55f) +
                        0.15f * p3.Next(frequency * 3.0f) * Decay(t, length * 0.3f) +
                        0.12f * knock.Next(frequency * 2.76f) * Decay(t, 0.04f);
        s[i] += level * v * Attack(t, 0, 0.004f);
    }
}

// The turn passes: two rising notes, E5 then A5.
std::vector<float> Turn() {
    std::vector<float> s(Samples(1.0f));
    AddBell(s, 0.0f, 659.26f, 0.8f, 0.3f);
    AddBell(s, 0.14f, 880.0f, 1.0f, 0.35f);
    FadeEnds(s, 0.001f, 0.2f);
    return s;
}

// A click of the options screen: a short, bright tick.
std::vector<float> Click() {
    std::vector<float> s(Samples(0.05f));
    WhiteNoise noise(801);
    Biquad tick;
    tick.HighPass(3000.0f, 0.7f);
    Oscillator ping;
    for (size_t i = 0; i < s.size(); ++i) {
        const float t = Time(i);
        s[i] = ping.Next(1800.0f) * Decay(t, 0.005f) +
               0.6f * tick.Run(noise.Next()) * Decay(t, 0.0015f);
    }
    FadeEnds(s, 0.0005f, 0.01f);
    return s;
}

// A warm note of a few harmonics from `start` to the end, swelling in and
// dying away; with vibrato when `vibrato` is above 0.
void AddNote(std::vector<float>& s, float start, float frequency, float level, float decay,
             const std::vector<float>& harmonics, float vibrato) {
    const size_t first = Samples(start);
    Oscillator tone, wobble;
    for (size_t i = first; i < s.size(); ++i) {
        const float t = Time(i - first);
        const float f = frequency * (1.0f + vibrato * wobble.Next(5.5f) * Attack(t, 0.2f, 0.3f));
        s[i] += level * tone.NextHarmonics(f, harmonics) * Attack(t, 0, 0.012f) * Decay(t, decay);
    }
}

const std::vector<float> kWarm = {1.0f, 0.5f, 0.25f, 0.12f};
const std::vector<float> kBrass = {1.0f, 0.5f, 0.33f, 0.25f, 0.2f, 0.16f, 0.12f, 0.1f};

// A round won: C, E, G rising.
std::vector<float> RoundWon() {
    std::vector<float> s(Samples(1.4f));
    AddNote(s, 0.0f, 523.25f, 0.5f, 0.5f, kWarm, 0);
    AddNote(s, 0.12f, 659.26f, 0.5f, 0.5f, kWarm, 0);
    AddNote(s, 0.24f, 783.99f, 0.6f, 0.7f, kWarm, 0);
    FadeEnds(s, 0.001f, 0.25f);
    return s;
}

// The match won: a fanfare climbing G, C, E, G to a held chord with vibrato.
std::vector<float> MatchWon() {
    std::vector<float> s(Samples(2.8f));
    const float notes[][2] = {{0.0f, 392.0f}, {0.15f, 523.25f}, {0.3f, 659.26f}, {0.45f, 783.99f}};
    for (const auto& note : notes) AddNote(s, note[0], note[1], 0.35f, 0.25f, kBrass, 0);
    for (float f : {523.25f, 659.26f, 783.99f, 1046.5f})
        AddNote(s, 0.75f, f, 0.22f, 1.6f, kBrass, 0.004f);
    FadeEnds(s, 0.001f, 0.6f);
    return s;
}

// --- Loudness -----------------------------------------------------------------

// The two stages of K-weighting (a high shelf for the head, then a high pass)
// designed for our rate from their analogue prototypes.
void KWeight(std::vector<float>& s) {
    Biquad shelf, highPass;
    {
        const double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan(std::numbers::pi * f0 / kRate);
        const double vh = std::pow(10.0, gain / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf.Set(static_cast<float>((vh + vb * k / q + k * k) / a0),
                  static_cast<float>(2.0 * (k * k - vh) / a0),
                  static_cast<float>((vh - vb * k / q + k * k) / a0),
                  static_cast<float>(2.0 * (k * k - 1.0) / a0),
                  static_cast<float>((1.0 - k / q + k * k) / a0));
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan(std::numbers::pi * f0 / kRate);
        const double a0 = 1.0 + k / q + k * k;
        highPass.Set(1.0f, -2.0f, 1.0f, static_cast<float>(2.0 * (k * k - 1.0) / a0),
                     static_cast<float>((1.0 - k / q + k * k) / a0));
    }
    for (float& x : s) x = highPass.Run(shelf.Run(x));
}

float Peak(const std::vector<float>& s) {
    float peak = 0;
    for (float x : s) peak = std::max(peak, std::fabs(x));
    return peak;
}

}  // namespace

const std::vector<SoundRecipe>& SoundRecipes() {
    static const std::vector<SoundRecipe> recipes = {
        {"carga.wav", false, Charge},        {"lancamento.wav", false, Throw},
        {"assobio.wav", true, Whistle},      {"explosao.wav", false, Explosion},
        {"mergulho.wav", false, Splash},     {"desabamento.wav", false, Rubble},
        {"vento_fraco.wav", true, WindSoft}, {"vento_forte.wav", true, WindStrong},
        {"turno.wav", false, Turn},          {"clique.wav", false, Click},
        {"rodada.wav", false, RoundWon},     {"partida.wav", false, MatchWon},
    };
    return recipes;
}

float MomentaryMaxLoudness(const std::vector<float>& samples) {
    std::vector<float> weighted = samples;
    KWeight(weighted);
    const size_t window = std::min(Samples(0.4f), weighted.size());
    const size_t hop = Samples(0.1f);
    double best = 0;
    for (size_t start = 0; window > 0 && start + window <= weighted.size(); start += hop) {
        double sum = 0;
        for (size_t i = start; i < start + window; ++i) sum += double{weighted[i]} * weighted[i];
        best = std::max(best, sum / static_cast<double>(window));
    }
    if (best <= 0)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(-0.691 + 10.0 * std::log10(best));
}

std::vector<int16_t> MakeSound(const SoundRecipe& recipe) {
    std::vector<float> s = recipe.render();
    float gain = std::pow(10.0f, (kLoudnessTarget - MomentaryMaxLoudness(s)) / 20.0f);
    // A sound too peaky to reach the target below the ceiling stays quieter
    // rather than being clipped.
    const float ceiling = std::pow(10.0f, kPeakCeiling / 20.0f);
    gain = std::min(gain, ceiling / std::max(Peak(s), 1e-6f));
    std::vector<int16_t> out(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(std::clamp(s[i] * gain, -1.0f, 1.0f) * 32767.0f));
    return out;
}

std::vector<float> ToFloat(const std::vector<int16_t>& samples) {
    std::vector<float> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) out[i] = static_cast<float>(samples[i]) / 32767.0f;
    return out;
}

}  // namespace assetgen

// A generator of a player's own, apart from the game's: splitmix64, with the
// uniform and normal draws an aiming error needs. Whoever owns it seeds it,
// so the same seed gives the same draws, and the game's series is never used.
#pragma once

#include <cmath>
#include <cstdint>

class OwnRandom {
  public:
    explicit OwnRandom(uint64_t seed = 0) : state_(seed) {}

    void Seed(uint64_t seed) { state_ = seed; }

    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // In (0, 1].
    float Uniform() {
        return static_cast<float>((Next() >> 40) + 1) / static_cast<float>(1ull << 24);
    }

    // A normal draw of this spread (standard deviation): Box-Muller, two
    // uniform draws for one.
    float Normal(float spread) {
        constexpr float kTwoPi = 6.2831855f;
        const float radius = std::sqrt(-2.0f * std::log(Uniform()));
        return spread * radius * std::cos(kTwoPi * Uniform());
    }

  private:
    uint64_t state_;
};

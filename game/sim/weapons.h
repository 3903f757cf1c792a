// The weapons table: what each weapon is to the game. A projectile carries its
// weapon's row, and the flight, the blast and the effects read their numbers
// from it; what a weapon looks and sounds like is the view's row of the same id.
// The one row today is the game's own projectile.
#pragma once

#include <cstdint>
#include <iterator>

enum class WeaponId : uint8_t { projectile };

struct WeaponRules {
    // Its name wherever a weapon is named outside the game (settings, replays).
    const char* name;
    // Projectile time against the frame clock, and how much of gravity and of
    // the wind act on it in that time.
    float timeScale;
    float gravityShare;
    float windShare;
    // Where it leaves the thrower: above the feet and ahead along the throw.
    float launchHeight;
    float launchReach;
    // A smoke puff dropped every this much frame time while it flies.
    float smokeInterval;
    // The cube of cells around the hit one that a blast empties, in cells, and
    // the size the blast and a splash are shown at.
    int32_t blastRadius;
    float explosionSize;
    float splashSize;
};

constexpr WeaponRules kWeapons[] = {
    // The game's projectile: three times the frame clock, half the gravity, the
    // whole wind; a 3 x 3 x 3 blast.
    {"projectile", 3.0f, 0.5f, 1.0f, 2.0f, 2.0f, 0.02f, 1, 40.0f, 6.0f},
};
constexpr uint8_t kWeaponCount = static_cast<uint8_t>(std::size(kWeapons));

// The row of a weapon; an id past the table (outside bytes are checked before
// they get here) gives the first row.
constexpr const WeaponRules& Weapon(WeaponId id) {
    const auto index = static_cast<uint8_t>(id);
    return kWeapons[index < kWeaponCount ? index : 0];
}

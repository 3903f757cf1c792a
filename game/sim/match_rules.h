// The numbers of a match, in one place: how much a blast and a fall hurt, what
// puts a thrower out at once, and how the sea ends a round in which nobody is
// hurt. Free play uses none of them.
#pragma once

#include <cmath>
#include <cstdint>

#include "game/sim/projectiles.h"

namespace matchrules {

constexpr int32_t kFullHealth = 100;

// A blast hurts most at its centre and less with the distance from it to the
// thrower's middle (2 units above the feet), down to nothing at its weapon's
// reach. The projectile's: a hit on the thrower's own roof cell costs about
// half its health, one three cells away a few points.
constexpr float kBlastDamage = Weapon(WeaponId::projectile).damage;
constexpr float kBlastReach = Weapon(WeaponId::projectile).reach;  // world units (3.5 cells)
constexpr float kBodyMiddle = 2.0f;                                // above the feet

// A fall hurts by its height beyond a safe drop of one storey.
constexpr float kSafeDrop = 4.0f;  // world units
constexpr float kFallDamagePerUnit = 4.0f;

// Below the water a thrower is out, and so it is beyond the world's floor.
constexpr float kWaterLevel = ProjectileList::kWaterLevel;

// Once kCalmTurns turns in a row have gone by without anybody hurt, the sea
// climbs a storey at the end of that turn and of every further one in which
// nobody is hurt: a round that nobody can win by throwing is ended by the
// water, the lower thrower first. A hurt starts the count again; the sea
// stays where it has come to until the round ends.
constexpr int32_t kCalmTurns = 6;
constexpr float kSeaRise = 4.0f;  // a storey of the city
// Above the highest roof of the game's city: nobody is left standing there.
constexpr int32_t kHighestSea = 16;

// The sea's surface when it has climbed `risen` storeys.
inline float SeaLevel(int32_t risen) {
    return kWaterLevel + kSeaRise * static_cast<float>(risen);
}

// Whoever throws first in a round could win it before the other has thrown at
// all: the hurts of the round's opening turn (its blast and the falls it
// causes) count at this share, rounded. A fall into the sea still puts out.
constexpr float kOpeningShare = 0.595f;

// Damage of a blast of `weapon` at `distance` from the thrower's middle.
inline int32_t BlastDamage(float distance, WeaponId weapon = WeaponId::projectile) {
    const WeaponRules& rules = Weapon(weapon);
    if (!(distance >= 0) || distance >= rules.reach)
        return 0;
    return static_cast<int32_t>(std::lround(rules.damage * (1.0f - distance / rules.reach)));
}

// Damage of a fall of `height` units.
inline int32_t FallDamage(float height) {
    if (!(height > kSafeDrop))
        return 0;
    const float damage = (height - kSafeDrop) * kFallDamagePerUnit;
    return damage >= kFullHealth ? kFullHealth : static_cast<int32_t>(std::lround(damage));
}

// The round wins a match may be played to, and the turn times (0: none).
constexpr int32_t kWinsChoices[] = {1, 2, 3, 5};
constexpr int32_t kDefaultWins = 2;
constexpr int32_t kTurnSecondsChoices[] = {0, 20, 30, 60};

}  // namespace matchrules

// What each weapon of the simulation's table (game/sim/weapons.h) looks and
// sounds like: a row here for every row there, by the same id.
#pragma once

#include <cstdint>
#include <iterator>

#include "game/sim/weapons.h"
#include "game/view/sound_cues.h"

struct WeaponLook {
    int32_t body;     // the model it flies as in the classic game: GameView::bodies[body]
    int32_t model;    // and in every other: kProjectileModelEntries[model]
    SoundCue flight;  // the loop while it flies
    SoundCue blast;   // where it bursts, and the rubble after
    SoundCue debris;
};

constexpr WeaponLook kWeaponLooks[] = {
    // The game's projectile flies as the second thrower's box in the classic
    // game and as the bomb in every other, and so, until they have models and
    // sounds of their own, does every weapon of the arsenal.
    {1, 0, SoundCue::whistle, SoundCue::explosion, SoundCue::rubble},
    {1, 0, SoundCue::whistle, SoundCue::explosion, SoundCue::rubble},  // heavy
    {1, 0, SoundCue::whistle, SoundCue::explosion, SoundCue::rubble},  // cluster
    {1, 0, SoundCue::whistle, SoundCue::explosion, SoundCue::rubble},  // grenade
    {1, 0, SoundCue::whistle, SoundCue::explosion, SoundCue::rubble},  // drill
    {1, 0, SoundCue::whistle, SoundCue::explosion, SoundCue::rubble},  // roller
    {1, 0, SoundCue::whistle, SoundCue::explosion, SoundCue::rubble},  // strike
    {1, 0, SoundCue::whistle, SoundCue::explosion, SoundCue::rubble},  // lance
    {1, 0, SoundCue::whistle, SoundCue::explosion, SoundCue::rubble},  // fire
    {1, 0, SoundCue::whistle, SoundCue::explosion, SoundCue::rubble},  // builder
    {1, 0, SoundCue::whistle, SoundCue::explosion, SoundCue::rubble},  // teleport
    {1, 0, SoundCue::whistle, SoundCue::explosion, SoundCue::rubble},  // bomblet
    {1, 0, SoundCue::whistle, SoundCue::explosion, SoundCue::rubble},  // strike bomb
};
static_assert(std::size(kWeaponLooks) == kWeaponCount, "a look for every weapon");

constexpr const WeaponLook& LookOf(WeaponId id) {
    const auto index = static_cast<uint8_t>(id);
    return kWeaponLooks[index < kWeaponCount ? index : 0];
}

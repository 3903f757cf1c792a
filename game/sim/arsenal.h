// The weapons each player has and the one each has chosen, under a rule set:
// Classic is the game's one projectile, as many as anybody likes; Arsenal every
// weapon of the table with a count per match; Custom the counts a player set
// (the settings' [arsenal] keys). The grenade's fuse and the air strike's mark
// are the current player's, set before the throw.
#pragma once

#include <array>
#include <cstdint>

#include "game/sim/throwers.h"
#include "game/sim/weapons.h"

enum class RuleSet : uint8_t { classic, arsenal, custom };
constexpr uint8_t kRuleSetCount = 3;

// Its name in the settings and wherever the set is named to a player.
const char* RuleSetName(RuleSet rules);
// False for a name of no set.
bool RuleSetByName(const char* name, RuleSet* rules);
// A weapon by its table name; false for a name of none a player may choose.
bool WeaponByName(const char* name, WeaponId* weapon);

// The most of one weapon a count may give a player in a match.
constexpr int32_t kMostOfAWeapon = 99;
constexpr int32_t kUnlimited = -1;

// A count for each weapon a player may choose.
using ArsenalCounts = std::array<int32_t, kChoosableWeapons>;

// The counts of the table's Arsenal column.
constexpr ArsenalCounts ArsenalColumn() {
    ArsenalCounts counts{};
    for (uint8_t i = 0; i < kChoosableWeapons; ++i) counts[i] = kWeapons[i].arsenalCount;
    return counts;
}

static_assert(kMaxPlayers == 8, "a row of counts left for each player");

struct ArsenalState {
    RuleSet rules = RuleSet::classic;
    // What each player starts a match with, by weapon (kUnlimited or 0 ..
    // kMostOfAWeapon), and what each has left.
    int32_t stock[kChoosableWeapons] = {kUnlimited};
    int32_t left[kMaxPlayers][kChoosableWeapons] = {{kUnlimited}, {kUnlimited}, {kUnlimited},
                                                    {kUnlimited}, {kUnlimited}, {kUnlimited},
                                                    {kUnlimited}, {kUnlimited}};
    WeaponId chosen[kMaxPlayers] = {};  // the projectile
    int32_t fuse = 3;                   // seconds, kShortestFuse .. kLongestFuse
    // Where the air strike falls: a point of the ground plane, x and z.
    float markX = 0, markZ = 8;

    bool operator==(const ArsenalState&) const = default;
};

// The state of `rules` with every player's weapons in stock: the counts of the
// table's Arsenal column, or `custom` (one per choosable weapon, clamped to
// what a count may be) for the Custom set. The projectile is never spent: a
// player is never left without a throw.
ArsenalState MakeArsenal(RuleSet rules, const ArsenalCounts& custom = ArsenalColumn());
// Every player's weapons back to the stock and the projectile chosen: a new match.
void Restock(ArsenalState& arsenal);
// Whether player `thrower` has `weapon` left.
bool Available(const ArsenalState& arsenal, int32_t thrower, WeaponId weapon);
// Chooses `weapon` for `thrower` if it is available; false (the choice kept)
// otherwise.
bool Choose(ArsenalState& arsenal, int32_t thrower, WeaponId weapon);
// The next (step 1) or the one before (step -1) available weapon of the bar.
void Cycle(ArsenalState& arsenal, int32_t thrower, int32_t step);
// One of the chosen weapon is thrown: its count goes down, and once it is
// spent the choice goes back to the projectile.
void Spend(ArsenalState& arsenal, int32_t thrower);

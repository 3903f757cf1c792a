#include "game/sim/arsenal.h"

#include <strings.h>

#include <algorithm>

namespace {

constexpr const char* kRuleSetNames[kRuleSetCount] = {"Classic", "Arsenal", "Custom"};

bool ValidPlayer(int32_t thrower) {
    return thrower >= 0 && thrower < kMaxPlayers;
}

}  // namespace

const char* RuleSetName(RuleSet rules) {
    const auto index = static_cast<uint8_t>(rules);
    return kRuleSetNames[index < kRuleSetCount ? index : 0];
}

bool RuleSetByName(const char* name, RuleSet* rules) {
    for (uint8_t i = 0; i < kRuleSetCount; ++i) {
        if (name != nullptr && strcasecmp(name, kRuleSetNames[i]) == 0) {
            *rules = static_cast<RuleSet>(i);
            return true;
        }
    }
    return false;
}

bool WeaponByName(const char* name, WeaponId* weapon) {
    for (uint8_t i = 0; i < kChoosableWeapons; ++i) {
        if (name != nullptr && strcasecmp(name, kWeapons[i].name) == 0) {
            *weapon = static_cast<WeaponId>(i);
            return true;
        }
    }
    return false;
}

ArsenalState MakeArsenal(RuleSet rules, const ArsenalCounts& custom) {
    ArsenalState arsenal;
    arsenal.rules = rules;
    for (uint8_t i = 1; i < kChoosableWeapons; ++i) {
        int32_t count = 0;
        if (rules == RuleSet::arsenal)
            count = kWeapons[i].arsenalCount;
        else if (rules == RuleSet::custom)
            count = custom[i] < 0 ? kUnlimited : std::min(custom[i], kMostOfAWeapon);
        arsenal.stock[i] = count;
    }
    arsenal.stock[0] = kUnlimited;
    Restock(arsenal);
    return arsenal;
}

void Restock(ArsenalState& arsenal) {
    for (int32_t t = 0; t < kMaxPlayers; ++t) {
        std::copy(std::begin(arsenal.stock), std::end(arsenal.stock), arsenal.left[t]);
        arsenal.chosen[t] = WeaponId::projectile;
    }
}

bool Available(const ArsenalState& arsenal, int32_t thrower, WeaponId weapon) {
    const auto index = static_cast<uint8_t>(weapon);
    return ValidPlayer(thrower) && index < kChoosableWeapons && arsenal.left[thrower][index] != 0;
}

bool Choose(ArsenalState& arsenal, int32_t thrower, WeaponId weapon) {
    if (!Available(arsenal, thrower, weapon))
        return false;
    arsenal.chosen[thrower] = weapon;
    return true;
}

void Cycle(ArsenalState& arsenal, int32_t thrower, int32_t step) {
    if (!ValidPlayer(thrower))
        return;
    int32_t index = static_cast<uint8_t>(arsenal.chosen[thrower]);
    for (int32_t tried = 0; tried < kChoosableWeapons; ++tried) {
        index = (index + (step < 0 ? kChoosableWeapons - 1 : 1)) % kChoosableWeapons;
        if (Choose(arsenal, thrower, static_cast<WeaponId>(index)))
            return;
    }
}

void Spend(ArsenalState& arsenal, int32_t thrower) {
    if (!ValidPlayer(thrower))
        return;
    int32_t& left = arsenal.left[thrower][static_cast<uint8_t>(arsenal.chosen[thrower])];
    if (left > 0)
        --left;
    if (left == 0)
        arsenal.chosen[thrower] = WeaponId::projectile;
}

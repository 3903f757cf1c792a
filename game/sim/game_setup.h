// What a new game is set up from: how many throwers play, who plays each of
// them and under which name, and the rules. The player's settings hold one
// (app/settings.h), a network game's welcome carries one, and a headless game
// is given one.
#pragma once

#include <cstdint>
#include <string>

#include "game/sim/arsenal.h"
#include "game/sim/match_rules.h"
#include "game/sim/throwers.h"

// The computer's levels in order of strength, after the person at the controls.
enum class PlayerControl : uint8_t {
    Human,
    ComputerBeginner,
    ComputerEasy,
    ComputerNormal,
    ComputerHard,
    ComputerExpert,
};
constexpr int kPlayerControlCount = 6;

enum class RulesMode : uint8_t { FreePlay, Match };
constexpr int kRulesModeCount = 2;

// A character a name may hold, in the game's code page: what its font draws,
// less ';', which the settings file would take for the start of a comment.
constexpr bool NameCharacter(uint32_t code) {
    return (code >= 0x20 && code <= 0x7E && code != ';') || (code >= 0xA0 && code <= 0xFF);
}

struct PlayerSetup {
    // In the game's own code page (Latin-1, as its font and ThrowerRecord::name).
    // Empty: a random name from the game's table, as Throwers::Place picks.
    std::string name;
    PlayerControl control = PlayerControl::Human;

    bool operator==(const PlayerSetup&) const = default;
};

// The defaults are the game as it plays without a settings file.
struct GameSetup {
    // The first playerCount (kMinPlayers to kMaxPlayers) play.
    PlayerSetup players[kMaxPlayers];
    int32_t playerCount = Throwers::kDefaultCount;
    RulesMode rules = RulesMode::FreePlay;
    int wins = matchrules::kDefaultWins;  // round wins that win a match: kWinsChoices
    int turnSeconds = 0;                  // a turn's time in a match: kTurnSecondsChoices, 0 none
    // The weapons: a rule set, and for the Custom one the count of each
    // (MakeArsenal, kUnlimited for as many as a player likes), the Arsenal's
    // until a player sets others.
    RuleSet weapons = RuleSet::classic;
    ArsenalCounts counts = ArsenalColumn();

    bool operator==(const GameSetup&) const = default;
};

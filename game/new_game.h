// A new game on the city the shell has built: the city whole again, both
// throwers placed afresh under the players' names, a new first player and a new
// wind, nothing in the air, the cameras and the display as at start-up.
#pragma once

#include <cstdint>

struct GameState;
struct Settings;

// The city's generator seed: every game is played on the same city.
constexpr int32_t kCitySeed = 2;

// The random generator goes on from where this game left it, so each new game
// differs from the one before and a seeded run repeats the same series.
void NewGame(GameState& game, const Settings& settings);

// The name a player's thrower is placed with: null (a random one from the
// game's table) when the settings leave it empty.
const char* PlacedName(const Settings& settings, int player);

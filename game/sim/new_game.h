// A new game on the city the shell has built: the city whole again, every
// thrower placed afresh under the players' names, a new first player and a new
// wind, nothing in the air, the cameras and the display as at start-up. In
// free play every game is on the same city; each round of a match has a new one.
#pragma once

#include <cstdint>

struct GameState;
struct GameSetup;

// The city's generator seed in free play: every game is played on the same city.
constexpr int32_t kCitySeed = 2;

// The grid every game is played on, still empty: 4 layers x 30 columns x 14
// levels of 4-unit cells from (-60, -28, 0). False when it cannot be made.
bool CreateGameCity(GameState& game);

// What every game's world starts from: gravity, the game's parts joined, the
// projectiles' pool and the box outside which a projectile is lost.
void SetUpGameWorld(GameState& game);

// The game the program opens on, on the city it has built: the generator
// seeded with `seed` (the calendar's seconds), the first wind, the setup's
// throwers placed under the players' names and the first player drawn -- free play as
// it always began. A match then begins with NewGame.
void StartFirstGame(GameState& game, const GameSetup& setup, uint32_t seed);

// Free play or the first round of a match, as the setup says. The random
// generator goes on from where this game left it, so each new game differs
// from the one before and a seeded run repeats the same series.
void NewGame(GameState& game, const GameSetup& setup);

// The city of `citySeed` whole, the game's throwers placed under `names` (one
// for each of them; null: a random name), a new first player and wind,
// nothing in the air, the cameras and the display as at start-up; the
// generator's series goes on.
void StartPlay(GameState& game, uint32_t citySeed, const char* const names[]);

// A new city seed, from the game's generator.
uint32_t DrawCitySeed(GameState& game);

// The name a player's thrower is placed with: null (a random one from the
// game's table) when the setup leaves it empty.
const char* PlacedName(const GameSetup& setup, int player);

#include "game/new_game.h"

#include "game/game_clock.h"
#include "game/game_state.h"
#include "game/match.h"
#include "game/settings.h"

const char* PlacedName(const Settings& settings, int player) {
    const std::string& name = settings.players[player].name;
    return name.empty() ? nullptr : name.c_str();
}

uint32_t DrawCitySeed(GameState& game) {
    // Two draws of 15 bits each.
    const auto high = static_cast<uint32_t>(game.clock.Random());
    // The first draw has a statement of its own because C++ leaves the order of the operands of |
    // open, and one series must give one seed. Draws of 1 and 2 give 32770.
    return high << 15 | static_cast<uint32_t>(game.clock.Random());
}

bool CreateGameCity(GameState& game) {
    return game.city.PrepareScratch(4.0f, 4.0f, 4.0f) &&
           game.city.Create(4, 30, 14, -60.0f, -28.0f, 0.0f);
}

void SetUpGameWorld(GameState& game) {
    SetPhysics(9.8f, 640, 480);
    game.Connect();
    game.projectiles.Init();
    game.projectiles.SetBounds(-800.0f, 800.0f, -105.0f, 800.0f, -800.0f, 800.0f);
}

void StartPlay(GameState& game, uint32_t citySeed, const char* const names[2]) {
    SetActiveClock(&game.clock);
    // Building the city reseeds the generator; the game's own series goes on.
    const uint32_t series = game.clock.randomState;
    game.city.Generate(static_cast<int32_t>(citySeed));
    game.clock.randomState = series;

    game.projectiles.Restore({}, 0, {});
    game.particles.Clear();
    Throwers& throwers = game.throwers;
    throwers.Init();
    for (int i = 0; i < Throwers::kCount; ++i) throwers.Place(i, names[i], static_cast<uint8_t>(i));
    throwers.Start(0);
    game.clock.NewWind();

    const FlowState before = game.flow;
    game.flow = FlowState{};
    game.flow.wireframe = before.wireframe;
    game.flow.cursorAnchor = before.cursorAnchor;
    // A new round begins in the middle of a frame, whose keyboard step stores
    // the flow's aim into the first mover before the next frame's first step
    // could read that thrower's: left at nought, it would face sideways.
    TakeAim(game);
    game.mode = kModeOrbit;
    game.hud = HudState{};
    game.sock.time = 0;
}

void StartFirstGame(GameState& game, const Settings& settings, uint32_t seed) {
    SetActiveClock(&game.clock);
    SeedRandom(seed);
    NewWind();
    Throwers& throwers = game.throwers;
    throwers.Init();
    for (int i = 0; i < Throwers::kCount; ++i)
        throwers.Place(i, PlacedName(settings, i), static_cast<uint8_t>(i));
    throwers.Start(0);
    game.mode = kModeOrbit;
}

void NewGame(GameState& game, const Settings& settings) {
    const bool rounds = settings.rules == RulesMode::Match;
    SetActiveClock(&game.clock);
    const uint32_t seed = rounds ? DrawCitySeed(game) : static_cast<uint32_t>(kCitySeed);
    const char* const names[Throwers::kCount] = {PlacedName(settings, 0), PlacedName(settings, 1)};
    StartPlay(game, seed, names);
    ResetMatch(game, rounds, settings.wins, settings.turnSeconds, seed);
}

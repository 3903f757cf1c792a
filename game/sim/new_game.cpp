#include "game/sim/new_game.h"

#include "game/sim/game_clock.h"
#include "game/sim/game_setup.h"
#include "game/sim/game_state.h"
#include "game/sim/match.h"

const char* PlacedName(const GameSetup& setup, int player) {
    const std::string& name = setup.players[player].name;
    return name.empty() ? nullptr : name.c_str();
}

uint32_t DrawCitySeed(GameState& game) {
    // Two draws of 15 bits each.
    const auto high = static_cast<uint32_t>(game.clock.Random());
    return high << 15 | static_cast<uint32_t>(game.clock.Random());
}

bool CreateGameCity(GameState& game) {
    game.city.SetCellSize(4.0f, 4.0f, 4.0f);
    return game.city.Create(4, 30, 14, -60.0f, -28.0f, 0.0f);
}

void SetUpGameWorld(GameState& game) {
    game.clock.SetPhysics(9.8f, 640, 480);
    game.Connect();
    game.projectiles.Init();
    game.projectiles.SetBounds(-800.0f, 800.0f, -105.0f, 800.0f, -800.0f, 800.0f);
}

void StartPlay(GameState& game, uint32_t citySeed, const char* const names[]) {
    game.city.Generate(static_cast<int32_t>(citySeed));

    game.projectiles.Restore({}, 0, {});
    game.fires.Clear();
    Throwers& throwers = game.throwers;
    throwers.Init();
    for (int i = 0; i < throwers.count; ++i) throwers.Place(i, names[i], static_cast<uint8_t>(i));
    throwers.Start(0);
    game.clock.NewWind();

    game.flow = FlowState{};
    // A new round begins in the middle of a frame, whose keyboard step stores
    // the flow's aim into the first mover before the next frame's first step
    // could read that thrower's: left at nought, it would face sideways.
    TakeAim(game);
    game.mode = kModeOrbit;

    // What the frame showed of the play before (its effects, its hurts) is
    // not shown on the new one; what shows the game starts afresh.
    ++game.plays;
    game.events.effectCount = 0;
    game.events.hurtCount = 0;
    FrameEvents::Cut cut;
    cut.kind = FrameEvents::Cut::newPlay;
    game.events.AddCut(cut);
}

void NewGame(GameState& game, const GameSetup& setup) {
    const bool rounds = setup.rules == RulesMode::Match;
    const uint32_t seed = rounds ? DrawCitySeed(game) : static_cast<uint32_t>(kCitySeed);
    game.throwers.SetCount(setup.playerCount);
    const char* names[kMaxPlayers] = {};
    for (int i = 0; i < game.throwers.count; ++i) names[i] = PlacedName(setup, i);
    StartPlay(game, seed, names);
    ResetMatch(game, rounds, setup.wins, setup.turnSeconds, seed);
    game.arsenal = MakeArsenal(setup.weapons, setup.counts);
}

void StartFirstGame(GameState& game, const GameSetup& setup, uint32_t seed) {
    game.clock.SeedRandom(seed);
    game.clock.NewWind();
    Throwers& throwers = game.throwers;
    throwers.SetCount(setup.playerCount);
    throwers.Init();
    for (int i = 0; i < throwers.count; ++i)
        throwers.Place(i, PlacedName(setup, i), static_cast<uint8_t>(i));
    throwers.Start(0);
    game.mode = kModeOrbit;
    game.arsenal = MakeArsenal(setup.weapons, setup.counts);
}

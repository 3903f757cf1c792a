#include "game/new_game.h"

#include "game/game_state.h"
#include "game/settings.h"

const char* PlacedName(const Settings& settings, int player) {
    const std::string& name = settings.players[player].name;
    return name.empty() ? nullptr : name.c_str();
}

void NewGame(GameState& game, const Settings& settings) {
    SetActiveClock(&game.clock);
    // Building the city reseeds the generator; the game's own series goes on.
    const uint32_t series = game.clock.randomState;
    game.city.Generate(kCitySeed);
    game.clock.randomState = series;

    game.projectiles.Restore({}, 0, {});
    game.particles.Clear();
    Throwers& throwers = game.throwers;
    throwers.Init();
    for (int i = 0; i < Throwers::kCount; ++i)
        throwers.Place(i, PlacedName(settings, i), static_cast<uint8_t>(i));
    throwers.Start(0);
    game.clock.NewWind();

    const FlowState before = game.flow;
    game.flow = FlowState{};
    game.flow.wireframe = before.wireframe;
    game.flow.cursorAnchor = before.cursorAnchor;
    game.mode = kModeOrbit;
    game.hud = HudState{};
    game.sock.time = 0;
}

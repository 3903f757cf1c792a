// Writes the seed corpus of game_state_fuzz into the directory given: the byte
// forms of a game just started, of one with a crater and two projectiles in the
// air, of a match of three with one out, of a small city whose cells do not
// fill their last byte, and of a game of the arsenal.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "fuzz/game_state.h"
#include "game/sim/game_bytes.h"
#include "game/sim/game_clock.h"
#include "game/sim/game_flow.h"

namespace {

bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

void StartGame(GameState& game, int32_t players = 2) {
    fuzzing::PrepareGame(game);
    game.city.Create(4, 30, 14, -60.0f, -28.0f, 0.0f);
    game.city.Generate(2);
    game.clock.SetPhysics(9.8f, 640, 480);
    game.clock.SeedRandom(99);
    game.clock.NewWind();
    game.throwers.SetCount(players);
    for (int i = 0; i < players; ++i) game.throwers.Place(i, nullptr, static_cast<uint8_t>(i));
    game.throwers.Start(0);
    game.mode = kModeOrbit;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: game_state_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);

    GameState started;
    StartGame(started);
    GameState flying;
    StartGame(flying);
    flying.city.RemoveBlocks(4, 3, 2, 1);
    flying.throwers.UpdateGround();
    flying.projectiles.Launch(-40, 40, 6, 4.7f, 0.6f, 20);
    flying.projectiles.Launch(40, 40, 6, 1.5f, 0.2f, 35);
    flying.mode = kModeFlight;
    flying.flow.turnTimer = 0.5f;
    // The arsenal's form: counts spent, a grenade and a roller in the air, a fire.
    GameState armed;
    StartGame(armed);
    armed.arsenal = MakeArsenal(RuleSet::arsenal);
    armed.arsenal.left[0][static_cast<int>(WeaponId::grenade)] = 1;
    armed.arsenal.chosen[1] = WeaponId::drill;
    armed.arsenal.fuse = 5;
    armed.projectiles.Launch(-40, 40, 6, 4.7f, 0.6f, 20, WeaponId::grenade, 0, 4);
    armed.projectiles.Launch(40, 40, 6, 1.5f, 0.2f, 35, WeaponId::roller, 1);
    armed.fires.Settle(armed.city, 20, 2, 1, 3);
    armed.mode = kModeFlight;
    GameState three;
    StartGame(three, 3);
    three.match.phase = MatchPhase::Playing;
    three.match.round = 2;
    three.match.score[2] = 1;
    three.match.out[1] = 1;
    three.match.turnOf = three.throwers.current;
    GameState small;
    fuzzing::PrepareGame(small);
    small.city.Create(3, 3, 3, 0, 0, 0);
    small.city.AddBlock(1, 1, 1);

    const struct {
        const char* name;
        const GameState& game;
    } seeds[] = {{"started.zb3s", started},
                 {"flying.zb3s", flying},
                 {"three.zb3s", three},
                 {"small.zb3s", small},
                 {"armed.zb3s", armed}};
    for (const auto& seed : seeds) {
        if (!Write(dir / seed.name, EncodeGame(seed.game))) {
            std::fprintf(stderr, "game_state_seeds: cannot write %s\n", seed.name);
            return 1;
        }
    }
    return 0;
}

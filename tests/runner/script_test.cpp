// The script language of brakka3d-run: what each line becomes, the lines it
// refuses with the line number in the message, and the restless player behind
// `random`.
#include "tools/brakka3d-run/script.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "game/sim/weapons.h"

namespace {

using runner::Command;
using runner::Op;

TEST(RunnerScript, EveryCommandParses) {
    const char* text =
        "# a throw\n"
        "key down Q\n"
        "  key up   Space  # trailing comment\n"
        "key tap Escape\r\n"
        "\n"
        "move -12 7\n"
        "button down left\n"
        "button up right\n"
        "wait 90\n"
        "shot orbit.png\n"
        "stats\n"
        "focus lost\n"
        "focus gained\n"
        "minimize on\n"
        "minimize off\n"
        "seed 4000000000\n"
        "random 100000\n"
        "type  Zé   da Silva\n"
        "option player1.name Ana  Maria\n"
        "option player2.name\n"
        "key down Left_Alt\n"
        "startup\n"
        "elapse 10\n"
        "weapon Grenade\n"
        "fuse 5\n"
        "mark -12.5 6\n"
        "newcomer 2\n";
    std::vector<Command> commands;
    std::string error;
    ASSERT_TRUE(runner::ParseScript(text, &commands, &error)) << error;
    ASSERT_EQ(commands.size(), 25u);

    EXPECT_EQ(commands[0].op, Op::KeyDown);
    EXPECT_EQ(commands[0].scancode, SDL_SCANCODE_Q);
    EXPECT_EQ(commands[0].line, 2);
    EXPECT_EQ(commands[1].op, Op::KeyUp);
    EXPECT_EQ(commands[1].scancode, SDL_SCANCODE_SPACE);
    EXPECT_EQ(commands[2].op, Op::KeyTap);
    EXPECT_EQ(commands[2].scancode, SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(commands[3].op, Op::Move);
    EXPECT_EQ(commands[3].dx, -12);
    EXPECT_EQ(commands[3].dy, 7);
    EXPECT_EQ(commands[3].line, 6);
    EXPECT_EQ(commands[4].op, Op::ButtonDown);
    EXPECT_EQ(commands[4].button, SDL_BUTTON_LEFT);
    EXPECT_EQ(commands[5].op, Op::ButtonUp);
    EXPECT_EQ(commands[5].button, SDL_BUTTON_RIGHT);
    EXPECT_EQ(commands[6].op, Op::Wait);
    EXPECT_EQ(commands[6].count, 90u);
    EXPECT_EQ(commands[7].op, Op::Shot);
    EXPECT_EQ(commands[7].path, "orbit.png");
    EXPECT_EQ(commands[8].op, Op::Stats);
    EXPECT_EQ(commands[9].op, Op::FocusLost);
    EXPECT_EQ(commands[10].op, Op::FocusGained);
    EXPECT_EQ(commands[11].op, Op::MinimizeOn);
    EXPECT_EQ(commands[12].op, Op::MinimizeOff);
    EXPECT_EQ(commands[13].op, Op::Seed);
    EXPECT_EQ(commands[13].count, 4000000000u);
    EXPECT_EQ(commands[14].op, Op::Random);
    EXPECT_EQ(commands[14].count, 100000u);
    EXPECT_EQ(commands[15].op, Op::Type);
    EXPECT_EQ(commands[15].text, "Zé da Silva");
    EXPECT_EQ(commands[16].op, Op::Option);
    EXPECT_EQ(commands[16].path, "player1.name");
    EXPECT_EQ(commands[16].text, "Ana Maria");
    EXPECT_EQ(commands[17].path, "player2.name");
    EXPECT_EQ(commands[17].text, "");
    EXPECT_EQ(commands[18].scancode, SDL_SCANCODE_LALT);
    EXPECT_EQ(commands[19].op, Op::Startup);
    EXPECT_EQ(commands[20].op, Op::Elapse);
    EXPECT_EQ(commands[20].count, 10u);
    EXPECT_EQ(commands[21].op, Op::Weapon);
    EXPECT_EQ(commands[21].count, static_cast<uint32_t>(WeaponId::grenade));
    EXPECT_EQ(commands[22].op, Op::Fuse);
    EXPECT_EQ(commands[22].count, 5u);
    EXPECT_EQ(commands[23].op, Op::Mark);
    EXPECT_EQ(commands[23].x, -12.5f);
    EXPECT_EQ(commands[23].z, 6.0f);
    EXPECT_EQ(commands[24].op, Op::Newcomer);
    EXPECT_EQ(commands[24].count, 2u);
}

TEST(RunnerScript, RoomCommandsNameTheServerTheCodeAndTheSide) {
    const struct {
        const char* line;
        Op op;
        const char* address;
        uint32_t port;
        const char* code;
        bool websocket;
    } cases[] = {
        {"net create 10.99.0.1:27216", Op::CreateRoom, "10.99.0.1", 27216, "", false},
        {"net create lobby.example.org:27217 ws", Op::CreateRoom, "lobby.example.org", 27217, "",
         true},
        {"net enter 10.99.0.1:27216 acde-fhjk", Op::EnterRoom, "10.99.0.1", 27216, "ACDEFHJK",
         false},
        {"net watch 10.99.0.1:27217 3467-9XYW ws", Op::WatchRoom, "10.99.0.1", 27217, "34679XYW",
         true},
    };
    for (const auto& c : cases) {
        std::vector<Command> commands;
        std::string error;
        ASSERT_TRUE(runner::ParseScript(c.line, &commands, &error)) << c.line << ": " << error;
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].op, c.op) << c.line;
        EXPECT_EQ(commands[0].text, c.address) << c.line;
        EXPECT_EQ(commands[0].count, c.port) << c.line;
        EXPECT_EQ(commands[0].path, c.code) << c.line;
        EXPECT_EQ(commands[0].websocket, c.websocket) << c.line;
    }
}

TEST(RunnerScript, BadLinesNameTheirLine) {
    struct Case {
        const char* line;
        const char* says;
    };
    const Case cases[] = {
        {"jump", "unknown command 'jump'"},
        {"key down", "expected: key down|up|tap NAME"},
        {"key press Q", "expected: key down|up|tap NAME"},
        {"key down NoSuchKey", "unknown key name 'NoSuchKey'"},
        {"button down thumb", "unknown button 'thumb'"},
        {"move 1", "expected: move DX DY (integers)"},
        {"move 1 2x", "expected: move DX DY (integers)"},
        {"move 1 999999999999", "expected: move DX DY (integers)"},
        {"wait -1", "expected: wait FRAMES"},
        {"wait 99999999999", "expected: wait FRAMES"},
        {"elapse 0", "expected: elapse SECONDS (1 to 3600)"},
        {"elapse 3601", "expected: elapse SECONDS (1 to 3600)"},
        {"shot", "expected: shot FILE.png"},
        {"stats now", "stats takes nothing"},
        {"startup 1", "startup takes nothing"},
        {"focus maybe", "expected: focus gained|lost"},
        {"minimize", "expected: minimize on|off"},
        {"seed", "expected: seed NUMBER"},
        {"random", "expected: random FRAMES"},
        {"random -5", "expected: random FRAMES"},
        {"random 10 20", "expected: random FRAMES"},
        {"newcomer", "expected: newcomer 1|2"},
        {"newcomer 0", "expected: newcomer 1|2"},
        {"newcomer 3", "expected: newcomer 1|2"},
        {"type", "expected: type TEXT"},
        {"option", "expected: option SECTION.KEY [VALUE]"},
        {"option volume 80", "expected: option SECTION.KEY [VALUE]"},
        {"net create 10.0.0.1", "expected: net create ADDRESS:PORT [ws]"},
        {"net create :27216", "expected: net create ADDRESS:PORT [ws]"},
        {"net create 10.0.0.1:27216 tcp", "expected: net create ADDRESS:PORT [ws]"},
        {"net enter 10.0.0.1:27216", "expected: net enter|watch ADDRESS:PORT CODE [ws]"},
        {"net watch 10.0.0.1:27216 ACDE-FHJ0", "expected: a room's code, as ACDE-FHJK"},
        {"await room", "expected: await connected|alone|over|room FRAMES"},
        {"weapon bomblet",
         "expected: weapon NAME (projectile, heavy, cluster, grenade, drill, "
         "roller, strike, lance, fire, builder, teleport)"},
        {"weapon",
         "expected: weapon NAME (projectile, heavy, cluster, grenade, drill, roller, "
         "strike, lance, fire, builder, teleport)"},
        {"fuse 0", "expected: fuse SECONDS (1 to 5)"},
        {"fuse 6", "expected: fuse SECONDS (1 to 5)"},
        {"mark 1", "expected: mark X Z (numbers)"},
        {"mark 1 nan", "expected: mark X Z (numbers)"},
        {"mark 1 2e99", "expected: mark X Z (numbers)"},
    };
    for (const Case& c : cases) {
        std::vector<Command> commands;
        std::string error;
        const std::string text = std::string("wait 1\n\n") + c.line + "\nwait 2\n";
        EXPECT_FALSE(runner::ParseScript(text, &commands, &error)) << c.line;
        EXPECT_EQ(error, std::string("line 3: ") + c.says) << c.line;
        EXPECT_EQ(commands.size(), 1u) << c.line;  // the lines before it
    }
}

// Everything a player's stream adds up to once it has been drained.
struct Played {
    std::vector<Command> commands;
    uint64_t frames = 0;  // waits and taps
    std::map<std::pair<Op, int>, int> downs;
    std::vector<uint64_t> leftHolds;  // frames the left button stayed down, each time
    bool pressedTwice = false;        // a down for something already down
    bool releasedUnheld = false;      // an up for something not down
    std::set<std::pair<Op, int>> heldAtEnd;
};

Played Drain(runner::RandomPlayer& player) {
    Played p;
    std::map<std::pair<Op, int>, uint64_t> heldSince;
    std::vector<Command> burst;
    while (player.Next(&burst)) {
        for (const Command& c : burst) {
            p.commands.push_back(c);
            const bool button = c.op == Op::ButtonDown || c.op == Op::ButtonUp;
            const int code = button ? c.button : c.scancode;
            const std::pair<Op, int> what{button ? Op::ButtonDown : Op::KeyDown, code};
            switch (c.op) {
                case Op::Wait:
                    p.frames += c.count;
                    break;
                case Op::KeyTap:
                    ++p.frames;
                    ++p.downs[{Op::KeyTap, code}];
                    break;
                case Op::KeyDown:
                case Op::ButtonDown:
                    p.pressedTwice = p.pressedTwice || heldSince.count(what) != 0;
                    heldSince[what] = p.frames;
                    ++p.downs[what];
                    break;
                case Op::KeyUp:
                case Op::ButtonUp:
                    if (heldSince.count(what) == 0) {
                        p.releasedUnheld = true;
                        break;
                    }
                    if (what == std::pair<Op, int>{Op::ButtonDown, SDL_BUTTON_LEFT})
                        p.leftHolds.push_back(p.frames - heldSince[what]);
                    heldSince.erase(what);
                    break;
                default:
                    break;
            }
        }
        burst.clear();
    }
    for (const auto& [what, since] : heldSince) p.heldAtEnd.insert(what);
    return p;
}

TEST(RandomPlayer, SpendsExactlyItsFramesLikeARestlessPlayerAndLetsEverythingGo) {
    // Budgets given at once and in pieces, as a script with `stats` between
    // its `random` lines gives them.
    const std::vector<std::vector<uint32_t>> budgets = {
        {100000}, {1000, 1000, 1000, 7000}, {1}, {0, 37}, {250, 1, 1}};
    for (const std::vector<uint32_t>& pieces : budgets) {
        runner::RandomPlayer player(7);
        uint64_t total = 0;
        Played all;
        for (uint32_t piece : pieces) {
            player.AddFrames(piece);
            total += piece;
            const Played part = Drain(player);
            EXPECT_EQ(player.FramesLeft(), 0u);
            EXPECT_TRUE(part.heldAtEnd.empty()) << "after a piece of " << piece;
            EXPECT_FALSE(part.pressedTwice);
            EXPECT_FALSE(part.releasedUnheld);
            all.frames += part.frames;
            for (const auto& [what, n] : part.downs) all.downs[what] += n;
            all.leftHolds.insert(all.leftHolds.end(), part.leftHolds.begin(), part.leftHolds.end());
            for (const Command& c : part.commands) {
                EXPECT_NE(c.scancode, SDL_SCANCODE_ESCAPE);
                if (c.op == Op::Wait) {
                    EXPECT_GT(c.count, 0u);
                }
            }
        }
        EXPECT_EQ(all.frames, total);
        if (total < 100000)
            continue;

        // A long stream touches every control the game reads.
        for (const auto& what : std::vector<std::pair<Op, int>>{
                 {Op::ButtonDown, SDL_BUTTON_LEFT},
                 {Op::ButtonDown, SDL_BUTTON_RIGHT},
                 {Op::KeyDown, SDL_SCANCODE_UP},
                 {Op::KeyDown, SDL_SCANCODE_DOWN},
                 {Op::KeyDown, SDL_SCANCODE_LEFT},
                 {Op::KeyDown, SDL_SCANCODE_RIGHT},
                 {Op::KeyDown, SDL_SCANCODE_C},
                 {Op::KeyDown, SDL_SCANCODE_Q},
                 {Op::KeyTap, SDL_SCANCODE_SPACE},
                 {Op::KeyTap, SDL_SCANCODE_W},
             })
            EXPECT_GT(all.downs[what], 0) << static_cast<int>(what.first) << " " << what.second;
        // Charges of every sort: too weak to launch (8 needs 32 frames at
        // 1/60 s), launched on release, and held until 50 launches by itself
        // (200 frames); the launched ones the clear majority.
        uint64_t weak = 0, released = 0, full = 0;
        for (uint64_t hold : all.leftHolds) {
            weak += hold <= 32 ? 1 : 0;
            released += hold > 32 && hold < 200 ? 1 : 0;
            full += hold >= 200 ? 1 : 0;
        }
        EXPECT_GT(weak, 0u);
        EXPECT_GT(full, 0u);
        EXPECT_GT(released, 2 * weak);
        EXPECT_GT(released + full, 150u);
    }
}

TEST(RandomPlayer, TheSameSeedPlaysTheSameAndAnotherSeedDoesNot) {
    auto play = [](uint64_t seed) {
        runner::RandomPlayer player(seed);
        player.AddFrames(5000);
        return Drain(player).commands;
    };
    auto same = [](const std::vector<Command>& a, const std::vector<Command>& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].op != b[i].op || a[i].scancode != b[i].scancode ||
                a[i].button != b[i].button || a[i].dx != b[i].dx || a[i].dy != b[i].dy ||
                a[i].count != b[i].count)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(same(play(7), play(7)));
    EXPECT_FALSE(same(play(7), play(8)));
    EXPECT_FALSE(same(play(0), play(1)));
}

}  // namespace

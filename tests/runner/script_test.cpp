// The script language of brakka3d-run: what each line becomes, and the lines it
// refuses with the line number in the message.
#include "tools/brakka3d-run/script.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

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
        "seed 4000000000\n";
    std::vector<Command> commands;
    std::string error;
    ASSERT_TRUE(runner::ParseScript(text, &commands, &error)) << error;
    ASSERT_EQ(commands.size(), 14u);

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
        {"shot", "expected: shot FILE.png"},
        {"stats now", "stats takes nothing"},
        {"focus maybe", "expected: focus gained|lost"},
        {"minimize", "expected: minimize on|off"},
        {"seed", "expected: seed NUMBER"},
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

}  // namespace

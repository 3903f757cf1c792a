// The little language brakka3d-run plays: one command per line, '#' starts a
// comment, blank lines are skipped.
//
//   key down NAME | key up NAME | key tap NAME   a key by its SDL name: Q, W, C,
//                                                Space, Escape, Up, Down, Left,
//                                                Right, A, Return, ... (tap: down
//                                                for one frame, then up)
//   move DX DY                                   relative mouse motion, in mickeys
//   button down B | button up B                  B: left, right, middle, x1
//   wait N                                       render N frames
//   shot FILE.png                                the next frame, as a PNG
//   stats                                        one line of the game's state
//   focus lost | focus gained                    the window loses / gets the focus
//   minimize on | minimize off                   the window as if (un)minimised
//   seed N                                       reseed the game's generator and
//                                                draw a new wind from it
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

enum class Op : uint8_t {
    KeyDown,
    KeyUp,
    KeyTap,
    Move,
    ButtonDown,
    ButtonUp,
    Wait,
    Shot,
    Stats,
    FocusLost,
    FocusGained,
    MinimizeOn,
    MinimizeOff,
    Seed,
};

struct Command {
    Op op = Op::Wait;
    int scancode = 0;    // keys: SDL_Scancode
    int button = 0;      // buttons: SDL_BUTTON_*
    int dx = 0, dy = 0;  // move
    uint32_t count = 0;  // wait: frames; seed: the seed
    std::string path;    // shot
    int line = 0;        // where it was written
};

// Parses a whole script. On a bad line returns false with `error` naming the
// line and what was wrong; `commands` then holds the lines before it.
bool ParseScript(std::string_view text, std::vector<Command>* commands, std::string* error);

}  // namespace runner

// What brakka3d-run does for network play: `net host|join|leave` through the
// game's session, the conditions `await` waits for, and the network's part
// of `stats`.
#pragma once

#include <string>

#include "tools/brakka3d-run/script.h"

class App;

namespace runner {

// Carries out `net host`, `net join` or `net leave`; false, with the reason on
// standard error, when the session cannot start.
bool RunNet(App& app, const Command& c);

// Whether the game is as `await` waits for it: `connected` (a network game
// is on), `alone` (none is), `over` (the match is won).
bool AwaitMet(App& app, const std::string& condition);

// The network's key=value pairs for a `stats` line, each with a space before:
// net (off, waiting, joining, playing), own (the thrower played here, -1
// without a game), netframes, syncs, repairs, dropped, resyncs, applied (the
// other side's frames played in the last frame), waiting (the most of them
// waiting at a frame's start), sent and received (bytes), checksum (of the
// game's byte form, hexadecimal), room, notice and chat (the room's chat lines
// kept, said here or there).
void PrintNetStats(App& app);

}  // namespace runner

// The network's line on the screen: waiting for a player, joining, a game
// begun, the other side gone, a game refused. English, as every screen.
#pragma once

#include <cstddef>

struct GameView;
struct NetStatus;

// The line, when the status shows one; the caller has the 2D mode on.
void DrawNetStatus(const GameView& view, const NetStatus& status);

// The line's text for `status`, in the font's code page; empty when none shows.
// `out` holds at least 128 characters.
void NetStatusText(const NetStatus& status, char* out, size_t capacity);

// The end of the program when its display goes away (the player logs out, the
// X server dies). Nothing can be drawn, read or even closed any more: every
// call into SDL or GL would wait for a server that is gone, and the usual exit
// runs destructors that make such calls. So the window layer, which watches
// the connection from the moment video starts, says its last words
// (last_words.h) and ends the process at once with kDisplayLostExitCode, no
// exit-time destructor or atexit function run.
#pragma once

namespace os {

constexpr int kDisplayLostExitCode = 1;

// Called by InitVideo once SDL's video runs: on the X11 driver, a lost
// connection ends the program as described above instead of leaving it to
// Xlib, whose default calls exit().
void WatchDisplayLoss();

}  // namespace os

// The runner's `startup` line: how long the game took from its start to its
// first frame on the screen, and where that time went.
#pragma once

namespace runner {

// Prints `startup=MS` and then each part's `NAME=MS` (startup_times.h names
// them), milliseconds with one decimal, on one line of standard output. False,
// with the reason on standard error, before the first frame was presented.
bool PrintStartup(int line);

}  // namespace runner

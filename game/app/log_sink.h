// The game's layers log through a sink of their own (game/sim/game_log.h); the
// program points it at debug.log.
#pragma once

#include <cstdarg>

#include "game/sim/game_log.h"

// Writes one line of the game's to debug.log, as a module's own log would.
void WriteToDebugLog(LogKind kind, const char* format, va_list args);

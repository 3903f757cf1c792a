// The game's log opens itself at start (see kDebugLogAtStart in debug_log.h):
// a program that defines its own value never pulls this file in.
#include "engine/core/debug_log.h"

extern const bool kDebugLogAtStart = true;

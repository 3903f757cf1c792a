/*
 * Formats a game log line once, then hands it to the debug log's method for its kind.
 */
#include "game/app/log_sink.h"

#include <cstdio>

#include "engine/core/debug_log.h"

namespace {

DebugLog debugLog;

}  // namespace

void WriteToDebugLog(LogKind kind, const char* format, va_list args) {
    // A longer line is cut to fit, still null-terminated.
    char text[DebugLog::kLineCapacity];
    std::vsnprintf(text, sizeof text, format, args);
    switch (kind) {
        case LogKind::plain:
            // Passed through "%s" so that a percent sign in the finished text is not read as a
            // format.
            debugLog.Write("%s", text);
            break;
        case LogKind::warning:
            debugLog.Warning("%s", text);
            break;
        case LogKind::error:
            debugLog.Error("%s", text);
            break;
    }
}

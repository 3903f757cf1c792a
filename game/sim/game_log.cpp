/*
 * Hands printf-style lines, marked by kind, to one sink shared by every GameLog; SetLogSink
 * replaces the sink, and with null set the lines are dropped.
 */
#include "game/sim/game_log.h"

namespace {

LogSink logSink = nullptr;

void Pass(LogKind kind, const char* format, va_list args) {
    if (logSink != nullptr)
        logSink(kind, format, args);
}

}  // namespace

void SetLogSink(LogSink sink) {
    logSink = sink;
}

void GameLog::Write(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    // The sink has to finish with args before it returns, since va_end follows.
    Pass(LogKind::plain, format, args);
    va_end(args);
}

void GameLog::Warning(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    Pass(LogKind::warning, format, args);
    va_end(args);
}

void GameLog::Error(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    Pass(LogKind::error, format, args);
    va_end(args);
}

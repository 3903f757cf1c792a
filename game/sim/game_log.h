// The log lines of the game's own layers. They write nothing themselves:
// whoever runs the game puts a sink in (the program: debug.log), and without
// one the lines go nowhere, as in a headless game.
#pragma once

#include <cstdarg>

enum class LogKind { plain, warning, error };

// Takes one printf-style line with its arguments.
using LogSink = void (*)(LogKind kind, const char* format, va_list args);
void SetLogSink(LogSink sink);

// Each module keeps one, as it would keep its own handle on the log.
class GameLog {
  public:
    void Write(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void Warning(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void Error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
};

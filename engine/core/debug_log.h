// The engine's text log, "debug.log" in the working directory.
//
// Every source module that logs keeps its own file-scope instance; all of them
// share one file. The first instance constructed (during static initialisation,
// before any other global object) opens the file and writes the banner; the
// closing block is written once, last of all at program exit, after every other
// global object is gone, so nothing logged by a destructor is lost. When the
// program ends before its time (a fatal signal, an exception nothing caught,
// the display gone: platform/os/last_words.h) the log writes an error line
// saying why and its closing block right there. Each line is flushed as it is
// written, so the file is complete even after a crash.
#pragma once

#include <cstdarg>

// Whether the log opens itself at start, as the game's does. A program that
// logs only when asked (the tools) defines its own, false, beside its main:
//   extern const bool kDebugLogAtStart = false;
// The linker then takes that one instead of the engine's, which is alone in
// debug_log_at_start.cpp for this. Such a program calls DebugLog::Open when
// asked for a log.
extern const bool kDebugLogAtStart;

class DebugLog {
  public:
    DebugLog();
    virtual ~DebugLog();

    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    // printf-style; the text is cut at 255 characters.
    void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same for a caller that takes its own printf-style arguments and
    // hands them on, so it need not format them into a buffer of its own.
    void WriteV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    void WarningV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    void ErrorV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    // Stops logging for good and deletes the file; nothing more is written, not
    // even the closing block.
    void Discard();

    // Opens the log, banner first, in a program whose log does not open at
    // start; nothing when it is open (or discarded) already.
    static void Open();

    static constexpr const char* kFileName = "debug.log";
    static constexpr int kLineCapacity = 256;  // text buffer, terminator included
};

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

    // Stops logging for good and deletes the file; nothing more is written, not
    // even the closing block.
    void Discard();

    static constexpr const char* kFileName = "debug.log";
    static constexpr int kLineCapacity = 256;  // text buffer, terminator included
};

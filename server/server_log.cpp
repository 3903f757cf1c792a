/*
 * Formats each event onto standard output as one line, flushed at once, unless a flag shared by
 * all callers silences it.
 */
#include "server/server_log.h"

#include <cstdarg>
#include <cstdio>

namespace serverlog {

namespace {
bool quiet = false;
}

void Write(const char* format, ...) {
    if (quiet)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void SetQuiet(bool on) {
    quiet = on;
}

}  // namespace serverlog

// brakka3d-server's log: one line per event on standard output, where systemd's
// journal (or whoever runs the server) keeps it with the time.
#pragma once

namespace serverlog {

void Write(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Nothing is written while quiet (the tests' own servers).
void SetQuiet(bool quiet);

}  // namespace serverlog

// A tiny program whose whole life is logged: the tests run it in a scratch
// directory and read the debug.log it leaves.
//
//   debug_log_probe SCENARIO          lines, discard, or anything else: a plain run
//   debug_log_probe ENDING [plain]    abort, fault, overflow, exception, terminate,
//                                     thread-fault, pipe: a death, with the last
//                                     words installed or (plain) as it comes
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/core/debug_log.h"
#include "platform/os/last_words.h"

namespace {

DebugLog moduleLog;

// A global whose destructor logs: its line must land before the closing block.
struct LogsWhenDestroyed {
    ~LogsWhenDestroyed() { moduleLog.Write("destruido"); }
} logsWhenDestroyed;

// A module's own printf-style entry handing its arguments on to the log.
void Forward(void (DebugLog::*entry)(const char*, va_list), const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void Forward(void (DebugLog::*entry)(const char*, va_list), const char* format, ...) {
    va_list args;
    va_start(args, format);
    (moduleLog.*entry)(format, args);
    va_end(args);
}

// A write to an address no program has mapped.
void Fault() {
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 1;
}

// Deeper than any stack: each frame keeps a kilobyte the compiler cannot drop.
__attribute__((noinline)) int Descend(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return depth == 0 ? 0 : Descend(depth + 1) + frame[0];
}

// Ends the program by `ending`, after a line of its life; false when it is
// not one (true: it did not end).
bool Die(const std::string& ending) {
    const char* const kEndings[] = {"abort",     "fault",        "overflow", "exception",
                                    "terminate", "thread-fault", "pipe"};
    if (std::find(std::begin(kEndings), std::end(kEndings), ending) == std::end(kEndings))
        return false;
    moduleLog.Write("vivo");
    if (ending == "abort") {
        std::abort();
    } else if (ending == "fault") {
        Fault();
    } else if (ending == "overflow") {
        Descend(1);
    } else if (ending == "exception") {
        throw std::runtime_error("sem saída");
    } else if (ending == "terminate") {
        std::terminate();
    } else if (ending == "thread-fault") {
        std::thread(Fault).join();
    } else if (ending == "pipe") {
        int ends[2];
        if (pipe(ends) == 0 && close(ends[0]) == 0)
            return write(ends[1], "x", 1) != 1;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string scenario = argc > 1 ? argv[1] : "";
    // Whether or not whoever started the probe ignores it.
    signal(SIGPIPE, SIG_DFL);
    if (argc <= 2 || std::strcmp(argv[2], "plain") != 0)
        os::InstallLastWords();
    if (Die(scenario))
        return 1;
    DebugLog another;
    if (scenario == "lines") {
        moduleLog.Write("%s", "");
        moduleLog.Warning("%s", "");
        moduleLog.Error("%s", "");
        moduleLog.Write("valor %d de %s", 42, "teste");
        moduleLog.Warning("aviso");
        moduleLog.Error("erro");
        moduleLog.Write("%s", std::string(255, 'a').c_str());
        moduleLog.Write("%s", std::string(300, 'b').c_str());
        Forward(&DebugLog::WriteV, "passado %d de %s", 7, "adiante");
        Forward(&DebugLog::WarningV, "aviso %s", "passado");
        Forward(&DebugLog::ErrorV, "erro %c", 'x');
        Forward(&DebugLog::WarningV, "%s", std::string(300, 'c').c_str());
    } else if (scenario == "discard") {
        moduleLog.Write("antes");
        another.Discard();
        moduleLog.Write("depois");
        DebugLog late;
        late.Write("tarde");
    }
    return 0;
}

// A tiny program whose whole life is logged: the tests run it in a scratch
// directory and read the debug.log it leaves.
#include <cstdarg>
#include <cstring>
#include <string>

#include "engine/core/debug_log.h"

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

}  // namespace

int main(int argc, char** argv) {
    const std::string scenario = argc > 1 ? argv[1] : "";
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

#include "engine/core/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/os/display_loss.h"

namespace {

// Shared by every instance.
FILE* logFile = nullptr;
bool logEnabled = true;
bool closingRegistered = false;

void WriteLine(const char* prefix, const char* format, va_list args) {
    if (!logEnabled || logFile == nullptr)
        return;
    char text[DebugLog::kLineCapacity];
    if (std::vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    std::fprintf(logFile, "%s%s\n", prefix, text);
    std::fflush(logFile);
}

void WritePlain(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WritePlain(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine("> ", format, args);
    va_end(args);
}

// The classic 24-character time text: "Tue Dec 15 07:18:23 2026".
void TimeText(char (&out)[32]) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr ||
        std::strftime(out, sizeof out, "%a %b %d %H:%M:%S %Y", &local) == 0) {
        out[0] = '\0';
    }
}

// Runs after every global object is destroyed: it is registered while the
// first of them is still being constructed.
void WriteClosingBlock() {
    if (!logEnabled || logFile == nullptr)
        return;
    char when[32];
    TimeText(when);
    WritePlain("%s", "");
    WritePlain(" Debug.log encerrado em: %s.", when);
    WritePlain("==================================================");
    std::fclose(logFile);
    logFile = nullptr;
}

// The display went away: the program ends at once, before any global object is
// destroyed, so the log says why and closes now.
void CloseOnDisplayLost() {
    if (!logEnabled || logFile == nullptr)
        return;
    std::fputs(">ERRO: A conexão com o display foi perdida; o jogo foi encerrado.\n", logFile);
    WriteClosingBlock();
}

void OpenWithBanner() {
    logFile = std::fopen(DebugLog::kFileName, "w");
    if (logFile == nullptr)
        return;
    if (!closingRegistered) {
        closingRegistered = std::atexit(WriteClosingBlock) == 0;
        os::SetDisplayLostHandler(CloseOnDisplayLost);
    }
    char when[32];
    TimeText(when);
    WritePlain("==================================================");
    WritePlain(" Debug.log criado em: %s.", when);
    WritePlain("%s", "");
    WritePlain("  -------------------------------------- ");
    WritePlain("%s", "");
    WritePlain("  -------------------------------------- ");
    WritePlain("%s", "");
}

// Opens the log before any other global object of the program is constructed,
// which also makes the closing block run after all of them are destroyed.
__attribute__((init_priority(101))) DebugLog firstInstance;

}  // namespace

DebugLog::DebugLog() {
    if (kDebugLogAtStart)
        Open();
}

void DebugLog::Open() {
    if (logFile == nullptr && logEnabled)
        OpenWithBanner();
}

DebugLog::~DebugLog() = default;

void DebugLog::Write(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(format, args);
    va_end(args);
}

void DebugLog::Warning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WarningV(format, args);
    va_end(args);
}

void DebugLog::Error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ErrorV(format, args);
    va_end(args);
}

void DebugLog::WriteV(const char* format, va_list args) {
    WriteLine("> ", format, args);
}

void DebugLog::WarningV(const char* format, va_list args) {
    WriteLine(">WARNING: ", format, args);
}

void DebugLog::ErrorV(const char* format, va_list args) {
    WriteLine(">ERRO: ", format, args);
}

void DebugLog::Discard() {
    if (!logEnabled)
        return;
    logEnabled = false;
    if (logFile != nullptr) {
        std::fclose(logFile);
        logFile = nullptr;
    }
    std::remove(kFileName);
}

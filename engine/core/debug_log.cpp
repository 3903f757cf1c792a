#include "engine/core/debug_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/os/last_words.h"
#include "platform/os/port.h"

namespace {

// Shared by every instance.
FILE* logFile = nullptr;
bool logEnabled = true;
bool closingRegistered = false;
// The open file's descriptor, for the last words, which may not use stdio; -1
// once the file is closed or its closing block is being written.
std::atomic<int> logDescriptor{-1};
// Seconds east of UTC when the time was last taken: the last words may not ask
// the time zone.
std::atomic<long> utcOffset{0};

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

// The time text of now, in the time zone as it is now.
void AddTimeNow(os::FixedText& out) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    long offset = 0;
    if (os::LocalTime(now, &local, &offset))
        utcOffset.store(offset);
    out.AddTime(now, utcOffset.load());
}

// The closing block's three lines, of the time in `when`.
os::FixedText ClosingBlock(const os::FixedText& when) {
    os::FixedText block;
    block.Add("> \n>  Debug.log encerrado em: ").Add(when.Text()).Add(".\n");
    block.Add("> ==================================================\n");
    return block;
}

// Runs after every global object is destroyed: it is registered while the
// first of them is still being constructed.
void WriteClosingBlock() {
    if (!logEnabled || logFile == nullptr)
        return;
    logDescriptor.store(-1);
    os::FixedText when;
    AddTimeNow(when);
    std::fputs(ClosingBlock(when).Text(), logFile);
    std::fclose(logFile);
    logFile = nullptr;
}

// The program ends at once (a fatal signal, an exception nothing caught, the
// display gone), before any global object is destroyed and maybe inside a
// signal handler: the log says why and closes now, by write(2) alone. The
// stdio buffer holds at most a line cut short, which is lost.
void CloseWithLastWords(const os::LastWords& words) {
    const int fd = logDescriptor.exchange(-1);
    if (fd < 0)
        return;
    os::FixedText line;
    line.Add(">ERRO: ");
    switch (words.ending) {
        case os::Ending::DisplayLost:
            line.Add("A conexão com o display foi perdida; o jogo foi encerrado.");
            break;
        case os::Ending::Signal:
            line.Add("O jogo foi encerrado pelo sinal ").Add(words.signalName);
            if (words.faulted)
                line.Add(" no endereço ").AddHex(words.address);
            line.Add(".");
            break;
        case os::Ending::Terminate:
            if (words.exception != nullptr)
                line.Add("O jogo foi encerrado por uma exceção não tratada: ").Add(words.exception);
            else
                line.Add("O jogo foi encerrado por std::terminate, sem exceção");
            line.Add(".");
            break;
    }
    line.Add("\n");
    os::WriteAll(fd, line);
    os::FixedText when;
    when.AddTime(std::time(nullptr), utcOffset.load());
    os::WriteAll(fd, ClosingBlock(when));
}

void OpenWithBanner() {
    logFile = std::fopen(DebugLog::kFileName, "wb");  // the same bytes on every system
    if (logFile == nullptr)
        return;
    if (!closingRegistered) {
        closingRegistered = std::atexit(WriteClosingBlock) == 0;
        os::SetLastWordsWriter(CloseWithLastWords);
    }
    logDescriptor.store(fileno(logFile));
    os::FixedText when;
    AddTimeNow(when);
    WritePlain("==================================================");
    WritePlain(" Debug.log criado em: %s.", when.Text());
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
    logDescriptor.store(-1);
    if (logFile != nullptr) {
        std::fclose(logFile);
        logFile = nullptr;
    }
    std::remove(kFileName);
}

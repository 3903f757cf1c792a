#include "platform/os/last_words.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>

namespace os {
namespace {

std::atomic<LastWordsWriter> lastWordsWriter{nullptr};

}  // namespace

void SetLastWordsWriter(LastWordsWriter writer) {
    lastWordsWriter.store(writer);
}

}  // namespace os

// The signals, their stack and the backtrace are Linux's; elsewhere (a page,
// whose aborts the page itself tells) the terminate handler is all there is.
#if defined(__linux__)
#include <cxxabi.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>

#include <iterator>

namespace os {
namespace {

struct FatalSignal {
    int number;
    const char* name;
    bool fault;  // may come from the instruction itself, which then runs again
};

// Every signal whose default action ends the program with a core dump, and
// those that end it without one and without a word: a write to a pipe nobody
// reads, a hangup, an alarm. SIGTERM and SIGINT are SDL's, which makes them a
// request to close, as the window's close button is.
constexpr FatalSignal kFatalSignals[] = {
    {SIGSEGV, "SIGSEGV", true},  {SIGBUS, "SIGBUS", true},    {SIGFPE, "SIGFPE", true},
    {SIGILL, "SIGILL", true},    {SIGABRT, "SIGABRT", false}, {SIGTRAP, "SIGTRAP", false},
    {SIGSYS, "SIGSYS", false},   {SIGQUIT, "SIGQUIT", false}, {SIGXCPU, "SIGXCPU", false},
    {SIGXFSZ, "SIGXFSZ", false}, {SIGPIPE, "SIGPIPE", false}, {SIGHUP, "SIGHUP", false},
    {SIGALRM, "SIGALRM", false},
};
constexpr size_t kFatalCount = std::size(kFatalSignals);

struct sigaction previousActions[kFatalCount];
bool installed = false;

// The thread saying the last words, 0 before anyone did, -1 once they are said.
std::atomic<long> sayer{0};
static_assert(std::atomic<long>::is_always_lock_free);

// Deep enough for the backtrace and the writer, which run on it.
constexpr size_t kSignalStackBytes = 64 * 1024;
alignas(16) char signalStack[kSignalStackBytes];

constexpr int kFramesShown = 64;

void TellStandardError(const LastWords& words) {
    FixedText line;
    line.Add(program_invocation_short_name).Add(": ");
    switch (words.ending) {
        case Ending::Signal:
            line.Add("fatal signal ").Add(words.signalName);
            if (words.faulted)
                line.Add(" at address ").AddHex(words.address);
            break;
        case Ending::Terminate:
            if (words.exception != nullptr)
                line.Add("terminate called after an exception: ").Add(words.exception);
            else
                line.Add("terminate called without an exception");
            break;
        case Ending::DisplayLost:
            line.Add("the connection to the X display was lost; ending at once");
            break;
    }
    char threadName[17] = {};
    prctl(PR_GET_NAME, threadName, 0, 0, 0);
    line.Add(" (thread ").AddDecimal(static_cast<uint64_t>(syscall(SYS_gettid)));
    line.Add(" \"").Add(threadName).Add("\")\n");
    WriteAll(STDERR_FILENO, line);
    if (words.ending == Ending::DisplayLost)
        return;
    void* frames[kFramesShown];
    const int count = backtrace(frames, kFramesShown);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

void OnFatalSignal(int number, siginfo_t* info, void*) {
    const int savedErrno = errno;
    size_t index = 0;
    while (index + 1 < kFatalCount && kFatalSignals[index].number != number) ++index;
    const FatalSignal& fatal = kFatalSignals[index];
    LastWords words;
    words.ending = Ending::Signal;
    words.signal = number;
    words.signalName = fatal.name;
    // A fault the kernel raised (not one sent by kill or raise).
    words.faulted = fatal.fault && info != nullptr && info->si_code > 0;
    if (words.faulted)
        words.address = reinterpret_cast<uintptr_t>(info->si_addr);
    SayLastWords(words);
    // The signal goes on to what would have met it without us. A fault does
    // so by itself: its instruction runs again on return and faults again.
    // Anything else is raised again, pending until this handler returns.
    sigaction(number, &previousActions[index], nullptr);
    if (!words.faulted)
        raise(number);
    errno = savedErrno;
}

[[noreturn]] void OnTerminate() {
    LastWords words;
    words.ending = Ending::Terminate;
    if (abi::__cxa_current_exception_type() != nullptr) {
        try {
            throw;
        } catch (const std::exception& caught) {
            words.exception = caught.what();
        } catch (...) {
            words.exception = abi::__cxa_current_exception_type()->name();
        }
    }
    SayLastWords(words);
    std::abort();
}

}  // namespace

void SayLastWords(const LastWords& words) {
    const long self = syscall(SYS_gettid);
    long expected = 0;
    if (!sayer.compare_exchange_strong(expected, self)) {
        // Another thread is saying them: give it up to a second to finish.
        for (int wait = 0; wait < 100 && expected != self && sayer.load() != -1; ++wait) {
            const timespec tick{0, 10 * 1000 * 1000};
            nanosleep(&tick, nullptr);
        }
        return;
    }
    TellStandardError(words);
    if (const LastWordsWriter writer = lastWordsWriter.load())
        writer(words);
    sayer.store(-1);
}

void InstallLastWords() {
    if (installed)
        return;
    installed = true;
    // The first backtrace loads the unwinder, which allocates: here, not in a
    // handler.
    void* frame = nullptr;
    backtrace(&frame, 1);

    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        stack_t own{};
        own.ss_sp = signalStack;
        own.ss_size = sizeof signalStack;
        sigaltstack(&own, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const FatalSignal& fatal : kFatalSignals) sigaddset(&action.sa_mask, fatal.number);
    for (size_t i = 0; i < kFatalCount; ++i) {
        struct sigaction& previous = previousActions[i];
        if (sigaction(kFatalSignals[i].number, nullptr, &previous) != 0)
            continue;
        // What the starter wants ignored stays ignored (a background job's SIGQUIT).
        if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(kFatalSignals[i].number, &action, nullptr);
    }
    std::set_terminate(&OnTerminate);
}

}  // namespace os

#else

namespace os {
namespace {

std::atomic<bool> said{false};

[[noreturn]] void OnTerminate() {
    LastWords words;
    words.ending = Ending::Terminate;
    SayLastWords(words);
    std::abort();
}

}  // namespace

void SayLastWords(const LastWords& words) {
    if (said.exchange(true))
        return;
    FixedText line;
    line.Add("brakka3d: ")
        .Add(words.ending == Ending::Terminate ? "terminate called" : "the program ended early")
        .Add("\n");
    WriteAll(STDERR_FILENO, line);
    if (const LastWordsWriter writer = lastWordsWriter.load())
        writer(words);
}

void InstallLastWords() {
    std::set_terminate(&OnTerminate);
}

}  // namespace os

#endif

namespace os {

FixedText& FixedText::Add(const char* text) {
    for (; text != nullptr && *text != '\0' && size_ + 1 < kCapacity; ++text)
        text_[size_++] = *text;
    text_[size_] = '\0';
    return *this;
}

FixedText& FixedText::AddDecimal(uint64_t value, int width) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < static_cast<int>(sizeof digits));
    while (count < width && count < static_cast<int>(sizeof digits)) digits[count++] = '0';
    char text[sizeof digits + 1];
    for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
    text[count] = '\0';
    return Add(text);
}

FixedText& FixedText::AddHex(uintptr_t value) {
    constexpr char kDigits[] = "0123456789abcdef";
    char text[2 + 2 * sizeof value + 1] = {'0', 'x'};
    int count = 2;
    bool leading = true;
    for (int shift = 8 * static_cast<int>(sizeof value) - 4; shift >= 0; shift -= 4) {
        const unsigned digit = (value >> shift) & 0xF;
        leading = leading && digit == 0 && shift != 0;
        if (!leading)
            text[count++] = kDigits[digit];
    }
    text[count] = '\0';
    return Add(text);
}

FixedText& FixedText::AddTime(std::time_t when, long utcOffset) {
    static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    constexpr int64_t kDay = 86400;
    const int64_t local = static_cast<int64_t>(when) + utcOffset;
    const int64_t days = local / kDay - (local % kDay < 0 ? 1 : 0);
    const int64_t second = local - days * kDay;
    // Days since 1970-01-01 to the proleptic Gregorian date, counted in eras
    // of 400 years that begin on 1 March, so that the leap day ends a year.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const int64_t weekday = ((days + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
    Add(kWeekdays[weekday]).Add(" ").Add(kMonths[month - 1]).Add(" ");
    AddDecimal(static_cast<uint64_t>(day), 2).Add(" ");
    AddDecimal(static_cast<uint64_t>(second / 3600), 2).Add(":");
    AddDecimal(static_cast<uint64_t>(second / 60 % 60), 2).Add(":");
    AddDecimal(static_cast<uint64_t>(second % 60), 2).Add(" ");
    return AddDecimal(static_cast<uint64_t>(year < 0 ? 0 : year));
}

void WriteAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}

}  // namespace os

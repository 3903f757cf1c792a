// The last words of a program that ends before its time: a fatal signal (a
// fault, an abort, any other signal whose usual end is a core dump, a broken
// pipe, a hangup, an alarm), an exception nothing caught (std::terminate), or
// its display gone (display_loss.h). Standard error gets a line naming the
// cause and, for a signal or terminate, the backtrace of the thread that met
// it; the writer set here (the log, which closes itself with it) gets the
// cause. Then the program
// ends as it would have without any of this: the signal goes on to the action
// it had before (the default: the same exit status, the same core), terminate
// aborts.
//
// All of it may run inside a signal handler, on any thread, with the heap or
// stdio broken halfway through a call: so it only formats into buffers of its
// own and writes with write(2); it allocates nothing and takes no lock. The
// main thread handles the signals on a stack of its own, so that running out of
// stack is told too; another thread that runs out of its own ends untold, with
// the same status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace os {

enum class Ending : uint8_t { Signal, Terminate, DisplayLost };

struct LastWords {
    Ending ending = Ending::Signal;
    int signal = 0;                    // Signal: its number
    const char* signalName = nullptr;  // Signal: "SIGSEGV", ...
    bool faulted = false;              // Signal: raised by a fault at `address`
    uintptr_t address = 0;
    const char* exception = nullptr;  // Terminate: the exception's what(), or its type, or null
};

// Says the cause where the program keeps its record; must keep to what a
// signal handler may do. Null: none. One writer; a new one replaces the old.
using LastWordsWriter = void (*)(const LastWords& words);
void SetLastWordsWriter(LastWordsWriter writer);

// Installs the signal handlers and the terminate handler. Called once, early,
// on the main thread; later calls do nothing.
void InstallLastWords();

// Says `words` (standard error, then the writer) once per process: a later
// call says nothing, and one on another thread while the first is saying them
// waits for it a little, so that the first gets to finish before the process
// ends.
void SayLastWords(const LastWords& words);

// A line put together without allocating, cut at its capacity.
class FixedText {
  public:
    FixedText& Add(const char* text);
    FixedText& AddDecimal(uint64_t value, int width = 0);  // zero-padded to width
    FixedText& AddHex(uintptr_t value);                    // 0x...
    // The classic 24-character time text, "Tue Dec 15 07:18:23 2026", of
    // `when` at `utcOffset` seconds east of UTC, in English whatever the
    // locale (a handler may not ask the time zone or the locale).
    FixedText& AddTime(std::time_t when, long utcOffset);
    const char* Text() const { return text_; }
    size_t Size() const { return size_; }

  private:
    static constexpr size_t kCapacity = 320;
    char text_[kCapacity] = {};
    size_t size_ = 0;
};

// write(2) until all of it is written or the descriptor fails.
void WriteAll(int fd, const char* bytes, size_t size);
inline void WriteAll(int fd, const FixedText& text) {
    WriteAll(fd, text.Text(), text.Size());
}

}  // namespace os

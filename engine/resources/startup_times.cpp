#include "engine/resources/startup_times.h"

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Ledger {
    Clock::time_point start = Clock::now();
    Clock::time_point lastSwitch = start;
    Clock::time_point presented{};
    std::thread::id thread = std::this_thread::get_id();
    StartupPart current = StartupPart::Other;
    bool done = false;
    std::array<Clock::duration, kStartupPartCount> parts{};

    // Charges the time since the last switch to the current part, then makes
    // `next` the current one.
    void SwitchTo(StartupPart next) {
        const Clock::time_point now = Clock::now();
        parts[static_cast<size_t>(current)] += now - lastSwitch;
        lastSwitch = now;
        current = next;
    }
    // Still counting, and on the thread that started the program.
    bool Counting() const { return !done && std::this_thread::get_id() == thread; }
};

// Constant-initialised state can be used by other static initialisers before
// this file's own have run; the stamp itself must come from a dynamic one.
Ledger& TheLedger() {
    static Ledger ledger;
    return ledger;
}

// Takes the program's start stamp before main, whatever touches the ledger first.
[[maybe_unused]] const Ledger& startStamp = TheLedger();

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

const char* StartupPartName(StartupPart part) {
    static constexpr const char* kNames[kStartupPartCount] = {
        "other",  "window", "device", "input", "packages", "textures",
        "meshes", "fonts",  "sound",  "city",  "frames",
    };
    const auto index = static_cast<size_t>(part);
    return index < static_cast<size_t>(kStartupPartCount) ? kNames[index] : "?";
}

StartupTimer::StartupTimer(StartupPart part) : outer_(part), timing_(TheLedger().Counting()) {
    if (!timing_)
        return;
    Ledger& ledger = TheLedger();
    outer_ = ledger.current;
    ledger.SwitchTo(part);
}

StartupTimer::~StartupTimer() {
    Ledger& ledger = TheLedger();
    if (timing_ && ledger.Counting())
        ledger.SwitchTo(outer_);
}

void ChargeStartupTo(StartupPart part) {
    Ledger& ledger = TheLedger();
    if (ledger.Counting())
        ledger.SwitchTo(part);
}

void MarkFirstFramePresented() {
    Ledger& ledger = TheLedger();
    if (!ledger.Counting())
        return;
    ledger.SwitchTo(ledger.current);
    ledger.presented = ledger.lastSwitch;
    ledger.done = true;
}

StartupTimes GetStartupTimes() {
    const Ledger& ledger = TheLedger();
    StartupTimes times;
    times.presented = ledger.done;
    const Clock::time_point end = ledger.done ? ledger.presented : Clock::now();
    times.totalMs = Milliseconds(end - ledger.start);
    for (size_t i = 0; i < times.partMs.size(); ++i)
        times.partMs[i] = Milliseconds(ledger.parts[i]);
    // The current part's time since its last switch, while the figures still run.
    if (!ledger.done)
        times.partMs[static_cast<size_t>(ledger.current)] += Milliseconds(end - ledger.lastSwitch);
    return times;
}

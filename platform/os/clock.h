// The high-resolution counter. Tests install a fake clock to run the real loop
// with fixed frame times.
#pragma once

#include <cstdint>

namespace os {

int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

class Clock {
  public:
    virtual ~Clock() = default;
    virtual int64_t Counter() = 0;
    virtual int64_t Frequency() = 0;
};
void SetClock(Clock* clock);  // null: the system's monotonic counter

// A clock that moves only when told to.
class FakeClock : public Clock {
  public:
    explicit FakeClock(int64_t frequency = 1'000'000) : frequency_(frequency) {}
    int64_t Counter() override { return now_; }
    int64_t Frequency() override { return frequency_; }
    void Advance(int64_t ticks) { now_ += ticks; }
    void AdvanceSeconds(double seconds) { now_ += static_cast<int64_t>(seconds * frequency_); }

  private:
    int64_t frequency_;
    int64_t now_ = 0;
};

}  // namespace os

// How long a frame of the desktop's loop lasts at the least: the player's frame
// rate, the display's refresh by default, and at most kIdleRate frames a
// second while the game only waits (the options screen open, the window in
// the background), so that a game nobody plays leaves the processor alone.
#pragma once

#include <chrono>

#include "game/app/settings.h"

namespace framepacing {
constexpr int kIdleRate = 30;
// The refresh taken when the display does not say its own.
constexpr int kUnknownDisplayRate = 60;
}  // namespace framepacing

// Seconds from one frame's start to the next's at the least; 0: no wait.
// `displayRate` is the display's refresh in hertz (0 when unknown).
double FramePeriod(FrameRate rate, int displayRate, bool idle);

// Holds a loop to a period: Wait sleeps until a period after the last pass
// ended its wait, or not at all when the pass itself took longer (the next
// period then counts from now, so a slow frame is not made up for by a burst).
class FramePacer {
  public:
    using Clock = std::chrono::steady_clock;

    // The time to sleep until for a pass that ends at `now`; `now` itself when
    // none is due. Keeps the schedule.
    Clock::time_point Next(Clock::time_point now, double period);
    void Wait(double period);

  private:
    Clock::time_point next_{};
};

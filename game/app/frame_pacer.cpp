/*
 * Turns the chosen frame rate into a period in seconds and sleeps a loop to it on a steady clock.
 * Next alone moves the schedule kept in next_, and Wait sleeps until the time it returns.
 */
#include "game/app/frame_pacer.h"

#include <algorithm>
#include <thread>

double FramePeriod(FrameRate rate, int displayRate, bool idle) {
    double fps = 0;
    switch (rate) {
        case FrameRate::Display:
            fps = displayRate > 0 ? displayRate : framepacing::kUnknownDisplayRate;
            break;
        case FrameRate::Fps30:
            fps = 30;
            break;
        case FrameRate::Fps60:
            fps = 60;
            break;
        case FrameRate::Fps120:
            fps = 120;
            break;
        case FrameRate::Unlimited:
            break;
    }
    // Idle can only lower a rate: 120 becomes 30, a display at 24 stays at 24, and Unlimited,
    // still 0 here, becomes 30.
    if (idle)
        fps = fps > 0 ? std::min<double>(fps, framepacing::kIdleRate) : framepacing::kIdleRate;
    return fps > 0 ? 1.0 / fps : 0.0;
}

// With a 10 ms period and next_ at 100 ms, a pass ending at 104 gets 110; one ending at 125 gets
// 125 and does not sleep.
FramePacer::Clock::time_point FramePacer::Next(Clock::time_point now, double period) {
    if (!(period > 0)) {
        next_ = now;
        return now;
    }
    const auto step =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period));
    // Late, or the period grew shorter than what is left of the last one: the
    // schedule starts again from this pass.
    next_ = std::clamp(next_ + step, now, now + step);
    return next_;
}

void FramePacer::Wait(double period) {
    const Clock::time_point until = Next(Clock::now(), period);
    std::this_thread::sleep_until(until);
}

// The desktop loop's pacing: the period each frame rate gives, the cap while
// the game only waits, and the schedule that holds a loop to a period without
// making up for a slow frame with a burst of quick ones.
#include "game/app/frame_pacer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(FramePacingTest, EachRateGivesItsPeriodAndWaitingGivesAtMostThirtyFrames) {
    const struct {
        FrameRate rate;
        int displayRate;
        bool idle;
        double fps;  // 0: no wait
    } cases[] = {
        {FrameRate::Display, 60, false, 60},  {FrameRate::Display, 144, false, 144},
        {FrameRate::Display, 0, false, 60},  // a display that does not say
        {FrameRate::Display, 144, true, 30},  {FrameRate::Display, 24, true, 24},
        {FrameRate::Fps30, 144, false, 30},   {FrameRate::Fps60, 144, false, 60},
        {FrameRate::Fps120, 60, false, 120},  {FrameRate::Fps120, 60, true, 30},
        {FrameRate::Unlimited, 60, false, 0}, {FrameRate::Unlimited, 60, true, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.rate) << " at " << c.displayRate
                                        << (c.idle ? " idle" : ""));
        EXPECT_DOUBLE_EQ(FramePeriod(c.rate, c.displayRate, c.idle), c.fps > 0 ? 1.0 / c.fps : 0);
    }
}

TEST(FramePacingTest, TheScheduleKeepsThePeriodAndStartsAgainAfterASlowPass) {
    using namespace std::chrono_literals;
    using Clock = FramePacer::Clock;
    FramePacer pacer;
    const Clock::time_point t0 = Clock::now();
    const double period = 0.010;
    // The first pass has nothing to wait for; from there quick passes keep
    // the beat.
    Clock::time_point next = pacer.Next(t0, period);
    EXPECT_EQ(next, t0);
    next = pacer.Next(next + 2ms, period);
    EXPECT_EQ(next - t0, 10ms) << "a pass of 2 ms waits out the rest of its period";
    next = pacer.Next(next + 9ms, period);
    EXPECT_EQ(next - t0, 20ms);
    // A pass of 35 ms: no wait, and the next period counts from its end.
    const Clock::time_point late = next + 35ms;
    next = pacer.Next(late, period);
    EXPECT_EQ(next, late);
    EXPECT_EQ(pacer.Next(late + 1ms, period) - late, 10ms);
    // No period: never a wait, and a period afterwards counts from then.
    const Clock::time_point free = late + 50ms;
    EXPECT_EQ(pacer.Next(free, 0), free);
    EXPECT_EQ(pacer.Next(free, period) - free, 10ms);
}

}  // namespace

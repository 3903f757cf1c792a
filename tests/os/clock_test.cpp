#include "platform/os/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, InstalledFakeClockDrivesTheCounterAndNullRestoresTheSystemOne) {
    os::FakeClock fake(1000);
    os::SetClock(&fake);
    EXPECT_EQ(os::QueryPerformanceFrequency(), 1000);
    EXPECT_EQ(os::QueryPerformanceCounter(), 0);
    fake.Advance(5);
    fake.AdvanceSeconds(0.25);
    EXPECT_EQ(os::QueryPerformanceCounter(), 255);

    os::SetClock(nullptr);
    EXPECT_GT(os::QueryPerformanceFrequency(), 0);
    int64_t first = os::QueryPerformanceCounter();
    EXPECT_GT(first, 255);  // the real counter, not the fake's frozen value
    EXPECT_GE(os::QueryPerformanceCounter(), first);
}

}  // namespace

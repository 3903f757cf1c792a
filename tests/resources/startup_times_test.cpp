// The start-up ledger of one process: its parts are its own time only, they
// add up to the whole, and the first presented frame fixes every figure.
#include "engine/resources/startup_times.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <set>
#include <string>
#include <thread>

namespace {

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double SumOfParts(const StartupTimes& times) {
    return std::accumulate(times.partMs.begin(), times.partMs.end(), 0.0);
}

// One test: the ledger is the process's and the first frame can be presented once.
TEST(StartupTimes, PartsAreTheirOwnTimeAddUpAndStopAtTheFirstFrame) {
    std::set<std::string> names;
    for (int i = 0; i < kStartupPartCount; ++i)
        names.insert(StartupPartName(static_cast<StartupPart>(i)));
    EXPECT_EQ(names.size(), static_cast<size_t>(kStartupPartCount)) << "names tell parts apart";
    EXPECT_STREQ(StartupPartName(StartupPart::Device), "device");

    EXPECT_FALSE(GetStartupTimes().presented);
    {
        const StartupTimer textures(StartupPart::Textures);
        {
            // A read inside a load is the read's, and the load pauses meanwhile.
            const StartupTimer packages(StartupPart::Packages);
            Sleep(30);
        }
        const StartupTimes sofar = GetStartupTimes();
        EXPECT_GE(sofar.Of(StartupPart::Packages), 30.0);
        EXPECT_LT(sofar.Of(StartupPart::Textures), sofar.Of(StartupPart::Packages));
        Sleep(10);
    }
    // Outside every timer the time goes where ChargeStartupTo last sent it.
    ChargeStartupTo(StartupPart::Frames);
    Sleep(10);
    {
        const StartupTimer city(StartupPart::City);
        Sleep(5);
    }
    // Another thread (one reading ahead) is not timed, nor does it move the part.
    std::thread([] {
        const StartupTimer meshes(StartupPart::Meshes);
        ChargeStartupTo(StartupPart::Sound);
        MarkFirstFramePresented();
        Sleep(5);
    }).join();
    Sleep(10);
    EXPECT_FALSE(GetStartupTimes().presented);
    MarkFirstFramePresented();

    const StartupTimes times = GetStartupTimes();
    EXPECT_TRUE(times.presented);
    EXPECT_GE(times.Of(StartupPart::Textures), 10.0);
    EXPECT_GE(times.Of(StartupPart::Frames), 25.0);
    EXPECT_GE(times.Of(StartupPart::City), 5.0);
    EXPECT_EQ(times.Of(StartupPart::Meshes), 0.0);
    EXPECT_EQ(times.Of(StartupPart::Sound), 0.0);
    EXPECT_GE(times.totalMs, 65.0);
    EXPECT_NEAR(SumOfParts(times), times.totalMs, 1e-6);

    // Afterwards nothing moves: timers, switches and marks change no figure.
    {
        const StartupTimer packages(StartupPart::Packages);
        ChargeStartupTo(StartupPart::Meshes);
        Sleep(5);
    }
    MarkFirstFramePresented();
    const StartupTimes later = GetStartupTimes();
    EXPECT_EQ(later.totalMs, times.totalMs);
    EXPECT_EQ(later.partMs, times.partMs);
}

}  // namespace

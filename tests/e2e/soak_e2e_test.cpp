// A restless player plays the real game through brakka3d-run for 10 000 frames
// at 1/60 s, offscreen, with `stats` every 1000 frames. The game must come
// through it whole: the run ends normally after every frame, throws fly and
// carve the city, the log holds no warning or error, and memory finds its level
// instead of climbing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/run_dir.h"
#include "tests/e2e/stats.h"

namespace {

constexpr int kFrames = 10000;
constexpr int kStep = 1000;
constexpr int kMiB = 1024;  // the runner reports KiB

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

using e2e::Stats;

class SoakTest : public e2e::RunDirTest {
  protected:
    SoakTest() : RunDirTest("brakka_soak_") {}
};

TEST_F(SoakTest, TenThousandRestlessFramesLeaveTheGameWholeAndItsMemoryLevel) {
    {
        std::ofstream script(dir_ / "soak.txt");
        script << "stats\n";
        for (int done = 0; done < kFrames; done += kStep)
            script << "random " << kStep << "\nstats\n";
    }
    // A Debug build with sanitizers is many times slower than the Release one
    // CI times; the limit only stops a hung run.
    const std::string line = "cd '" + dir_.string() + "' && timeout -k 5 1800 '" + RUNNER_PATH +
                             "' --seed 11 soak.txt > stats.txt 2> errors.txt";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "the runner died; see " << dir_;
    ASSERT_EQ(WEXITSTATUS(status), 0) << "see " << dir_ / "errors.txt";

    const std::vector<Stats> s = e2e::ReadStats((dir_ / "stats.txt").string());
    ASSERT_EQ(s.size(), static_cast<size_t>(kFrames / kStep + 1));
    EXPECT_EQ(s.back().Int("frame"), kFrames);

    // The player really played: throws were launched and some of them carved
    // blocks out of the city.
    EXPECT_GE(s.back().Int("throws"), 10);
    EXPECT_NE(s.back().Text("city"), s.front().Text("city"));

    // Memory: the driver and the allocator keep growing their pools while the
    // game meets new sights (wireframe, the aim view, a big explosion) for the
    // first time, so the level is taken over the first half of the run. The
    // second half may not rise above it, neither in what the allocator holds
    // for the program (where a leak shows byte for byte) nor in resident pages.
    // A sanitizer's allocator holds freed blocks back on purpose and answers
    // nothing about its heap; there its leak checker has the last word instead.
    const size_t half = s.size() / 2;
    for (const char* key : {"heap", "rss"}) {
        if (kSanitized)
            continue;
        int level = 0;
        for (size_t i = 1; i <= half; ++i) level = std::max(level, s[i].Int(key));
        ASSERT_GT(level, 0) << key;
        for (size_t i = half + 1; i < s.size(); ++i)
            EXPECT_LE(s[i].Int(key), level + kMiB)
                << key << " at frame " << s[i].Int("frame") << " above the level " << level;
        // Whatever the warm-up costs, it is bounded: more than this after the
        // first 1000 frames is a leak, not a pool finding its size.
        EXPECT_LE(level, s[1].Int(key) + 32 * kMiB) << key;
    }

    // Nothing the player can do is a fault worth a warning or an error.
    std::ifstream log(dir_ / "debug.log");
    ASSERT_TRUE(log.is_open());
    bool closed = false;
    for (std::string text; std::getline(log, text);) {
        EXPECT_NE(text.rfind(">WARNING", 0), 0u) << text;
        EXPECT_NE(text.rfind(">ERRO", 0), 0u) << text;
        closed = closed || text.find("Debug.log encerrado em") != std::string::npos;
    }
    EXPECT_TRUE(closed) << "the log was not closed at exit";
}

}  // namespace

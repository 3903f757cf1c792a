// The real game played through brakka3d-run for 10 000 frames at 1/60 s,
// offscreen, with `stats` every 1000 frames: by a restless player in free play
// and in a match, and by two computers playing matches. The game must come
// through it whole: the run ends normally after every frame, throws fly and
// carve the city, the log holds no warning or error, and memory finds its level
// instead of climbing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "game/sim/weapons.h"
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

// A soak: the game's settings; whether the restless player plays (else the
// frames just pass, for computers); whether each step ends with a tap of Enter
// (a match goes on past its banners, and plays again after its end).
struct Soak {
    const char* name;
    const char* settings;
    bool restless;
    bool goOn;
    int seed;
    // The share of the run over which memory finds its level: a match meets
    // a new city every round, and the pools take longer to grow to them.
    double warmUp;
    // The restless player goes through the weapons, a new one every quarter
    // of a step, with a fuse and a mark of its own (the settings give it as
    // many of each as it likes).
    bool arsenal = false;
};

// The arsenal's choice for the `n`th quarter step: the weapon, the fuse and
// the strike's mark, round the bar and over the city.
std::string ArsenalChoice(int n) {
    const int weapon = n % kChoosableWeapons;
    return std::string("weapon ") + kWeapons[weapon].name + "\nfuse " +
           std::to_string(kShortestFuse + n % kLongestFuse) + "\nmark " +
           std::to_string(-50 + (n * 37) % 100) + " " + std::to_string((n * 7) % 16) + "\n";
}

void PrintTo(const Soak& soak, std::ostream* out) {
    *out << soak.name;
}

class SoakTest : public e2e::RunDirTest, public ::testing::WithParamInterface<Soak> {
  protected:
    SoakTest() : RunDirTest("brakka_soak_") {}
};

TEST_P(SoakTest, TenThousandFramesLeaveTheGameWholeAndItsMemoryLevel) {
    const Soak& soak = GetParam();
    std::ofstream(dir_ / "brakka3d.ini") << soak.settings;
    {
        std::ofstream script(dir_ / "soak.txt");
        script << "stats\n";
        for (int done = 0; done < kFrames; done += kStep) {
            const int frames = kStep - (soak.goOn ? 1 : 0);
            if (soak.arsenal) {
                const int quarter = kStep / 4;
                for (int q = 0; q < 3; ++q)
                    script << ArsenalChoice(done / quarter + q) << "random " << quarter << "\n";
                script << ArsenalChoice(done / quarter + 3) << "random " << frames - 3 * quarter
                       << "\n";
            } else {
                script << (soak.restless ? "random " : "wait ") << frames << "\n";
            }
            if (soak.goOn)
                script << "key tap Return\n";
            script << "stats\n";
        }
    }
    // A Debug build with sanitizers is many times slower than the Release one
    // CI times; the limit only stops a hung run.
    const std::string line = "cd '" + dir_.string() + "' && timeout -k 5 1800 '" + RUNNER_PATH +
                             "' --seed " + std::to_string(soak.seed) +
                             " soak.txt > stats.txt 2> errors.txt";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "the runner died; see " << dir_;
    ASSERT_EQ(WEXITSTATUS(status), 0) << "see " << dir_ / "errors.txt";

    const std::vector<Stats> s = e2e::ReadStats((dir_ / "stats.txt").string());
    ASSERT_EQ(s.size(), static_cast<size_t>(kFrames / kStep + 1));
    EXPECT_EQ(s.back().Int("frame"), kFrames);

    // They really played: throws were launched and some of them carved blocks
    // out of the city (a match's, if it went on to a new round, is another).
    EXPECT_GE(s.back().Int("throws"), 10);
    EXPECT_NE(s.back().Text("city"), s.front().Text("city"));
    // Computers hurt each other and play on to later rounds.
    if (soak.goOn) {
        EXPECT_EQ(s.back().Text("rules"), "match");
    }
    if (!soak.restless) {
        bool hurt = false;
        int rounds = 0;
        for (const Stats& sample : s) {
            hurt = hurt || sample.Text("health") != "100,100";
            rounds = std::max(rounds, sample.Int("round"));
        }
        EXPECT_TRUE(hurt);
        EXPECT_GE(rounds, 2);
    }

    // Memory: the driver and the allocator keep growing their pools while the
    // game meets new sights (wireframe, the aim view, a big explosion, a new
    // city) for the first time, so the level is taken over the first part of
    // the run. The rest may not rise above it, neither in what the allocator holds
    // for the program (where a leak shows byte for byte) nor in resident pages.
    // Resident pages move in steps: the driver's rasterizer threads take their
    // memory 4 or 5 MiB at a time, whenever a frame first needs more, so one
    // such step late in the run is not a leak; a leak of textures or buffers
    // in the driver climbs on past it.
    // A sanitizer's allocator holds freed blocks back on purpose and answers
    // nothing about its heap; there the device's live-object counts in the
    // other tests stand in.
    struct Measure {
        const char* key;
        int slack;  // KiB
    };
    const auto half = static_cast<size_t>(static_cast<double>(s.size()) * soak.warmUp);
    for (const Measure& m : {Measure{"heap", kMiB}, Measure{"rss", 8 * kMiB}}) {
        if (kSanitized)
            continue;
        const char* key = m.key;
        int level = 0;
        for (size_t i = 1; i <= half; ++i) level = std::max(level, s[i].Int(key));
        ASSERT_GT(level, 0) << key;
        for (size_t i = half + 1; i < s.size(); ++i)
            EXPECT_LE(s[i].Int(key), level + m.slack)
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

// The restless player in free play and in a match (it never presses Enter
// itself); two computers playing matches on and on; the restless player in a
// match with every weapon.
INSTANTIATE_TEST_SUITE_P(
    Games, SoakTest,
    ::testing::Values(Soak{"FreePlay", "", true, false, 11, 0.5},
                      Soak{"Match", "[rules]\nmode=match\nwins=2\n", true, true, 11, 0.7},
                      Soak{"Computers",
                           "[player1]\ncontrol=hard\n[player2]\ncontrol=easy\n"
                           "[rules]\nmode=match\nwins=2\n",
                           false, true, 13, 0.7},
                      Soak{"Arsenal",
                           "[rules]\nmode=match\nwins=2\nweapons=custom\n[arsenal]\n"
                           "heavy=unlimited\ncluster=unlimited\ngrenade=unlimited\n"
                           "drill=unlimited\nroller=unlimited\nstrike=unlimited\n"
                           "lance=unlimited\nfire=unlimited\nbuilder=unlimited\n"
                           "teleport=unlimited\n",
                           true, true, 17, 0.7, true}),
    [](const ::testing::TestParamInfo<Soak>& info) { return std::string(info.param.name); });

}  // namespace

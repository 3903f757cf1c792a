// Two computers play each other in the real game through brakka3d-run
// (offscreen, 1/60 s a frame, a fixed seed), set up the way a player would on
// the options screen, with `stats` every 10 frames. Every turn ends in a throw,
// the throws come down by the other thrower, a Space from the keyboard midway
// changes nothing of that, and the log holds no warning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/game_log.h"
#include "tests/e2e/program.h"
#include "tests/e2e/run_dir.h"
#include "tests/e2e/stats.h"

namespace {

using e2e::Stats;

constexpr int kSeed = 7;
constexpr int kFrames = 3600;  // a minute of play
constexpr int kStep = 10;
constexpr int kSpaceAt = 1500;
// A throw at the other thrower's roof cell ends within a cell of it: less than
// this far across from its feet.
constexpr double kNear = 10.0;

class ComputerE2eTest : public e2e::RunDirTest {
  protected:
    ComputerE2eTest() : RunDirTest("brakka_computer_") {}
};

TEST_F(ComputerE2eTest, HardAgainstHardThrowsEveryTurnAtTheOtherThrower) {
    {
        std::ofstream script(dir_ / "script.txt");
        script << "option player1.control hard\noption player2.control hard\nstats\n";
        for (int frame = 0; frame < kFrames; frame += kStep) {
            script << "wait " << kStep << "\nstats\n";
            if (frame == kSpaceAt)
                script << "key tap Space\n";
        }
    }
    const int status = e2e::Run({RUNNER_PATH,
                                 {"--seed", std::to_string(kSeed), "script.txt"},
                                 dir_,
                                 "stats.txt",
                                 "errors.txt",
                                 600});
    ASSERT_EQ(status, 0) << "the runner failed or died; see " << dir_ / "errors.txt";
    const std::vector<Stats> s = e2e::ReadStats((dir_ / "stats.txt").string());
    ASSERT_GT(s.size(), static_cast<size_t>(kFrames / kStep));

    // Turn by turn: the samples of one thrower's turn, up to the next one's.
    int turns = 0, throwingTurns = 0, aimed = 0, near = 0;
    size_t start = 0;
    for (size_t i = 1; i <= s.size(); ++i) {
        if (i < s.size() && s[i].Int("current") == s[start].Int("current"))
            continue;
        const bool finished = i < s.size();
        const std::string otherKey = s[start].Int("current") == 0 ? "t1" : "t0";
        bool threw = false;
        for (size_t k = start; k < i; ++k) threw = threw || s[k].Int("flight") == 1;
        if (finished) {
            ++turns;
            throwingTurns += threw ? 1 : 0;
            // Where the throw ended, and where the other thrower was then.
            const std::vector<double> other = s[start].List(otherKey);
            for (size_t k = start + 1; k < i && other.size() == 4 && other[1] > -30; ++k) {
                if (s[k].Int("flight") == 0 && s[k - 1].Int("flight") == 1) {
                    const std::vector<double> end = s[k].List("looktarget");
                    const std::vector<double> now = s[k].List(otherKey);
                    ++aimed;
                    near += std::hypot(end[0] - now[0], end[2] - now[2]) < kNear ? 1 : 0;
                    break;
                }
            }
        }
        start = i;
    }
    EXPECT_GE(turns, 5);
    EXPECT_EQ(throwingTurns, turns) << "a turn passed without a throw";
    EXPECT_GE(s.back().Int("throws"), turns);
    ASSERT_GE(aimed, 4);
    EXPECT_GE(near * 4, aimed * 3) << near << " of " << aimed << " throws came down by the other";

    const std::vector<std::string> log = e2e::ReadLog(dir_ / "debug.log");
    for (const std::string& text : log) {
        EXPECT_NE(text.rfind(">WARNING", 0), 0u) << text;
        EXPECT_NE(text.rfind(">ERRO", 0), 0u) << text;
    }
    e2e::ExpectCleanEnding(log);
}

}  // namespace

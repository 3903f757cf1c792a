// Matches in the real game through brakka3d-run (offscreen, 1/60 s a frame, a
// fixed seed), with `stats` after every step: a scripted match whose throwers
// aim down at their own feet, hurt by their blasts and their falls, some into
// the sea, played to its winner and again, each round's first mover facing the
// other; the turn time; the newcomer stand-in's whole match against Beginner;
// two computers playing a match to its winner by themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/game_log.h"
#include "tests/e2e/run_dir.h"
#include "tests/e2e/stats.h"

namespace {

using e2e::Stats;

constexpr int kSeed = 7;
// The yaws the throwers are placed with, each facing the other along x.
constexpr double kFacingPlusX = 4.7124;
constexpr double kFacingMinusX = 1.5708;

// One turn of a thrower that aims straight down and throws at its own roof,
// then waits for the turn to pass and goes on past a round's banner.
constexpr const char* kSelfHitTurn =
    "key down Down\nwait 100\nkey up Down\nbutton down left\nwait 40\nbutton up left\n"
    "wait 220\nstats\nkey tap Return\nwait 5\n";

class MatchE2eTest : public e2e::RunDirTest {
  protected:
    MatchE2eTest() : RunDirTest("brakka_match_") {}

    std::vector<Stats> Play(const std::string& settings, const std::string& script) {
        return RunScript(settings, script, kSeed);
    }

    void ExpectNoWarning() {
        for (const std::string& line : e2e::ReadLog(dir_ / "debug.log")) {
            EXPECT_NE(line.rfind(">WARNING", 0), 0u) << line;
            EXPECT_NE(line.rfind(">ERRO", 0), 0u) << line;
        }
    }
};

TEST_F(MatchE2eTest, ThrowsAtTheirOwnFeetPlayAMatchToItsWinnerAndAgain) {
    std::string script = "wait 5\nstats\n";
    for (int turn = 0; turn < 16; ++turn) script += kSelfHitTurn;
    const std::vector<Stats> s = Play("[rules]\nmode=match\nwins=2\n", script);
    ASSERT_GE(s.size(), 17u);
    EXPECT_EQ(s[0].Text("rules"), "match");
    EXPECT_EQ(s[0].Int("round"), 1);
    EXPECT_EQ(s[0].Text("score"), "0,0");
    EXPECT_EQ(s[0].Text("health"), "100,100");

    bool hurtAndStanding = false, fellAndHurt = false, fellIntoTheSea = false;
    bool wonAMatch = false, playedAgain = false;
    int rounds = 1;
    for (size_t i = 1; i < s.size(); ++i) {
        const std::vector<double> health = s[i].List("health");
        const std::vector<double> healthBefore = s[i - 1].List("health");
        for (int t = 0; t < 2; ++t) {
            const char* key = t == 0 ? "t0" : "t1";
            const std::vector<double> at = s[i].List(key);
            hurtAndStanding = hurtAndStanding || (health[t] > 0 && health[t] < 100);
            // The roof blown from under its feet: down a storey and hurt by the
            // blast and the landing together.
            const bool sameRound = s[i].Int("round") == s[i - 1].Int("round");
            fellAndHurt = fellAndHurt || (sameRound && at[1] < s[i - 1].List(key)[1] - 4 &&
                                          health[t] > 0 && health[t] < healthBefore[t]);
            fellIntoTheSea = fellIntoTheSea || (at[1] < -30 && health[t] == 0);
        }
        rounds = std::max(rounds, s[i].Int("round"));
        // Nobody turns: every round's first mover faced the other thrower, as
        // placed, from its first frame on.
        const double aimYaw = s[i].Num("aimyaw");
        EXPECT_TRUE(std::abs(aimYaw - kFacingPlusX) < 1e-3 ||
                    std::abs(aimYaw - kFacingMinusX) < 1e-3)
            << "round " << s[i].Int("round") << " aims at " << aimYaw;
        if (s[i].Int("phase") == 3) {
            wonAMatch = true;
            const int winner = s[i].Int("winner");
            ASSERT_TRUE(winner == 0 || winner == 1);
            EXPECT_EQ(s[i].List("score")[winner], 2);
            // The Return after the banner starts the match again.
            if (i + 1 < s.size()) {
                EXPECT_EQ(s[i + 1].Int("round"), 1);
                EXPECT_EQ(s[i + 1].Int("winner"), -1);
                playedAgain = true;
            }
        }
    }
    EXPECT_TRUE(hurtAndStanding);
    EXPECT_TRUE(fellAndHurt);
    EXPECT_TRUE(fellIntoTheSea);
    EXPECT_GE(rounds, 2);
    EXPECT_TRUE(wonAMatch);
    EXPECT_TRUE(playedAgain);
    ExpectNoWarning();
}

TEST_F(MatchE2eTest, TheTurnTimePassesTheTurnOfAPlayerWhoWaits) {
    const std::vector<Stats> s = Play("[rules]\nmode=match\nturntime=20\n",
                                      "wait 5\nstats\nwait 1170\nstats\nwait 60\nstats\n");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].Int("current"), s[0].Int("current"));
    EXPECT_NE(s[2].Int("current"), s[0].Int("current"));
    EXPECT_EQ(s[2].Int("throws"), 0);
    ExpectNoWarning();
}

// The newcomer stand-in (tools/newcomer) at the keys and the button of the
// first player against Beginner: a whole match, round after round, to its
// winner, and nothing in the log amiss.
TEST_F(MatchE2eTest, ANewcomerPlaysAWholeMatchAgainstBeginner) {
    const std::vector<Stats> s = Play("[player2]\ncontrol=beginner\n[rules]\nmode=match\nwins=2\n",
                                      "newcomer 1\nstats\nawait over 60000\nstats\n");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].Int("phase"), 1);
    const Stats& over = s[1];
    EXPECT_EQ(over.Int("phase"), 3);
    const int winner = over.Int("winner");
    ASSERT_TRUE(winner == 0 || winner == 1);
    EXPECT_EQ(over.List("score")[winner], 2);
    EXPECT_EQ(over.List("health")[1 - winner], 0);
    EXPECT_GE(over.Int("round"), 2);
    // Each side threw in every round it played, and a round takes more than
    // one throw at this level.
    EXPECT_GE(over.Int("throws"), 2 * over.Int("round"));
    ExpectNoWarning();
}

TEST_F(MatchE2eTest, TwoComputersPlayAMatchToItsWinner) {
    std::string script;
    for (int step = 0; step < 90; ++step) script += "wait 100\nstats\n";
    const std::vector<Stats> s =
        Play("[player1]\ncontrol=hard\n[player2]\ncontrol=normal\n[rules]\nmode=match\nwins=2\n",
             script);
    ASSERT_FALSE(s.empty());
    size_t over = 0;
    for (size_t i = 0; i < s.size() && over == 0; ++i) over = s[i].Int("phase") == 3 ? i : 0;
    ASSERT_GT(over, 0u) << "no winner in " << s.back().Int("frame") << " frames";
    const int winner = s[over].Int("winner");
    ASSERT_TRUE(winner == 0 || winner == 1);
    EXPECT_EQ(s[over].List("score")[winner], 2);
    EXPECT_GE(s[over].Int("round"), 2);
    EXPECT_GE(s[over].Int("throws"), 4);
    // The end of a match waits for a person.
    EXPECT_EQ(s.back().Int("phase"), 3);
    ExpectNoWarning();
}

}  // namespace

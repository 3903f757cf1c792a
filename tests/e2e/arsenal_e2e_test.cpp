// Every weapon of the Arsenal rule set thrown in the real game through
// brakka3d-run (offscreen, 1/60 s a frame, a fixed seed): one turn each, the
// bar's choice, the count spent, the flight and its end, and a picture of
// each in flight and at its blast. The run is played twice: the first time
// with the figures of every frame, the second the same frames with pictures
// at the moments the first found. With BRAKKA_SCREENSHOTS set to a directory
// the pictures are copied there (docs/screenshots is made so).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/sim/weapons.h"
#include "tests/e2e/game_log.h"
#include "tests/e2e/run_dir.h"
#include "tests/e2e/stats.h"

namespace {

using e2e::Stats;

constexpr uint32_t kSeed = 11;
// Frames each turn is watched after its release: the roller's longest run and
// the turn's pause after it.
constexpr int kWatched = 8 * 60 + 120;

// What a turn throws and how: its weapon's commands and the aim's tilt. Each
// turn first aims straight down at the thrower's own roof (the pitch stops at
// its limit), where the blast is sure to be seen; the cluster then tilts up
// to have an arc to split at, and the teleport forward to land somewhere new.
struct Turn {
    const char* weapon;
    const char* extra;
    int up;  // frames of Up after the aim straight down
};
constexpr Turn kTurns[] = {
    {"projectile", "", 0},       {"heavy", "", 0},     {"cluster", "", 150},
    {"grenade", "fuse 2\n", 0},  {"drill", "", 0},     {"roller", "", 0},
    {"strike", "mark 0 8\n", 0}, {"lance", "", 0},     {"fire", "", 0},
    {"builder", "", 0},          {"teleport", "", 40},
};
static_assert(std::size(kTurns) == kChoosableWeapons, "a turn of every weapon");

// Where a turn's pictures are taken: frames after the release.
struct Moments {
    int flight = -1;
    int blast = -1;
};

class ArsenalE2eTest : public e2e::RunDirTest {
  protected:
    ArsenalE2eTest() : RunDirTest("brakka_arsenal_") {}

    // The script of every turn; with `moments`, the frames they name are shot
    // instead of only drawn, so both plays have the same frames.
    static std::string Script(const std::vector<Moments>* moments) {
        std::string s = "wait 5\n";
        for (size_t t = 0; t < std::size(kTurns); ++t) {
            const Turn& turn = kTurns[t];
            s += std::string("weapon ") + turn.weapon + "\n" + turn.extra;
            s += "key down Down\nwait 100\nkey up Down\n";
            if (turn.up != 0)
                s += "key down Up\nwait " + std::to_string(turn.up) + "\nkey up Up\n";
            s += "stats\nbutton down left\nwait 40\nbutton up left\n";
            for (int frame = 0; frame < kWatched; ++frame) {
                const Moments m = moments != nullptr ? (*moments)[t] : Moments{};
                if (frame == m.flight)
                    s += std::string("shot ") + turn.weapon + "-flight.png\n";
                else if (frame == m.blast)
                    s += std::string("shot ") + turn.weapon + "-blast.png\n";
                else
                    s += "wait 1\n";
                if (moments == nullptr)
                    s += "stats\n";
            }
        }
        return s;
    }

    std::vector<Stats> Play(const std::string& script) {
        return RunScript("[rules]\nmode=free\nweapons=arsenal\n", script, kSeed);
    }
};

TEST_F(ArsenalE2eTest, ATurnOfEveryWeaponThrowsItSpendsOneAndEndsInItsBlast) {
    const std::vector<Stats> s = Play(Script(nullptr));
    const size_t perTurn = 1 + kWatched;
    ASSERT_EQ(s.size(), std::size(kTurns) * perTurn);

    std::vector<Moments> moments(std::size(kTurns));
    for (size_t t = 0; t < std::size(kTurns); ++t) {
        const Turn& turn = kTurns[t];
        SCOPED_TRACE(turn.weapon);
        const Stats& before = s[t * perTurn];
        const Stats& after = s[t * perTurn + perTurn - 1];
        EXPECT_EQ(before.Text("weapons"), "Arsenal");
        ASSERT_EQ(before.Text("weapon"), turn.weapon) << "chosen on the bar";
        const int thrower = before.Int("current");
        std::string left = "left";
        left += std::to_string(thrower);
        const int had = static_cast<int>(before.List(left)[t]);
        const int has = static_cast<int>(after.List(left)[t]);
        EXPECT_EQ(has, had < 0 ? had : had - 1) << "one spent, the projectile never";
        EXPECT_NE(after.Int("current"), thrower) << "the turn passed";

        Moments& m = moments[t];
        for (int frame = 0; frame < kWatched; ++frame) {
            const Stats& now = s[t * perTurn + 1 + static_cast<size_t>(frame)];
            if (m.flight < 0 && now.Int("flight") == 1)
                m.flight = frame + 12;
            if (m.blast < 0 && now.Int("explosions") > 0)
                m.blast = frame;
        }
        EXPECT_GE(m.flight, 0) << "it flew";
        EXPECT_GT(m.blast, m.flight - 12) << "and ended in a blast it raised";
        if (m.blast >= 0 && m.blast <= m.flight)
            m.flight = m.blast - 1;
        const std::string weapon = turn.weapon;
        std::string feet = "t";
        feet += std::to_string(thrower);
        if (weapon == "teleport") {
            EXPECT_NE(after.Text(feet), before.Text(feet)) << "its thrower moved";
        } else if (weapon == "builder") {
            EXPECT_NE(after.Text("city"), before.Text("city")) << "blocks were added";
        }
    }
    for (const std::string& line : e2e::ReadLog(dir_ / "debug.log")) {
        EXPECT_NE(line.rfind(">WARNING", 0), 0u) << line;
        EXPECT_NE(line.rfind(">ERRO", 0), 0u) << line;
    }
    if (HasFailure())
        return;

    // The same frames again, with the pictures.
    Play(Script(&moments));
    const char* keep = std::getenv("BRAKKA_SCREENSHOTS");
    for (const Turn& turn : kTurns) {
        for (const char* moment : {"-flight.png", "-blast.png"}) {
            const std::string name = turn.weapon + std::string(moment);
            ASSERT_TRUE(std::filesystem::exists(dir_ / name)) << name;
            EXPECT_GT(std::filesystem::file_size(dir_ / name), 10000u) << name;
            if (keep != nullptr) {
                std::filesystem::copy_file(dir_ / name,
                                           std::filesystem::path(keep) / ("arsenal-" + name),
                                           std::filesystem::copy_options::overwrite_existing);
            }
        }
    }
}

}  // namespace

// Plays the real game through brakka3d-run (offscreen, 1/60 s per frame, a fixed
// seed so the throwers stand in the same places every run) and checks what the
// game's own state says after each step of a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/port.h"
#include "tests/e2e/picture.h"
#include "tests/e2e/program.h"
#include "tests/e2e/stats.h"

namespace fs = std::filesystem;

namespace {

using e2e::Stats;

// Thrower 1 (the one whose turn it is first with this seed) stands at the +x
// end of the city facing -x, so a throw straight ahead lands among the blocks.
constexpr int kSeed = 7;
constexpr int kTurnDelayFrames = 90;  // 1.5 s

// `stats` every `step` frames for `frames` frames.
std::string Sample(int frames, int step = 5) {
    std::string out;
    for (int done = 0; done < frames; done += step)
        out += "wait " + std::to_string(step) + "\nstats\n";
    return out;
}

// Sky, city, water and HUD cover every quarter: hardly a pixel of any of them
// keeps the black the frame is cleared to.
void ExpectEveryQuarterDrawn(const d3dx::Rgba8Image& picture) {
    const uint32_t halfW = picture.width / 2, halfH = picture.height / 2;
    for (uint32_t qy = 0; qy < 2; ++qy) {
        for (uint32_t qx = 0; qx < 2; ++qx) {
            int black = 0;
            for (uint32_t y = qy * halfH; y < (qy + 1) * halfH; ++y) {
                for (uint32_t x = qx * halfW; x < (qx + 1) * halfW; ++x) {
                    const uint8_t* p = picture.At(x, y);
                    black += p[0] == 0 && p[1] == 0 && p[2] == 0 ? 1 : 0;
                }
            }
            EXPECT_LT(black, static_cast<int>(halfW * halfH / 100))
                << "quarter " << qx << "," << qy << " (0,0 is top-left)";
        }
    }
}

// The stats key of thrower 0 or 1. (Not "t" + std::to_string(i): mingw-w64's
// GCC 12 warns of an overlapping copy inside it that is not there.)
std::string ThrowerKey(int thrower) {
    return thrower == 0 ? "t0" : "t1";
}

class PlayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("brakka_play_" + std::to_string(os::ProcessId()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (const char* package : {"dados.zpf", "skybox6.zpf"}) {
            fs::copy_file(fs::path(RUN_DIR) / package, dir_ / package);
        }
    }
    void TearDown() override {
        if (!HasFailure())
            fs::remove_all(dir_);
    }

    // Runs the script; the stats lines it printed, in order.
    std::vector<Stats> Play(const std::string& script) {
        {
            std::ofstream out(dir_ / "script.txt");
            out << script;
        }
        exitCode_ = e2e::Run({RUNNER_PATH,
                              {"--seed", std::to_string(kSeed), "script.txt"},
                              dir_,
                              "stats.txt",
                              "errors.txt"});
        return e2e::ReadStats((dir_ / "stats.txt").string());
    }

    // config.cfg of a window `width` x `height`, written by zcfg.
    int WriteWindowSize(int width, int height) const {
        return e2e::Run(
            {ZCFG_PATH,
             {"write", "--width", std::to_string(width), "--height", std::to_string(height)},
             dir_,
             "zcfg.txt",
             "zcfg-errors.txt"});
    }

    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        std::ifstream in(dir_ / "debug.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path dir_;
    int exitCode_ = -1;
};

TEST_F(PlayTest, AThrowIntoTheCityBlowsBlocksAwayAndPassesTheTurn) {
    const std::vector<Stats> s =
        Play("wait 5\nstats\nbutton down left\nwait 60\nbutton up left\n" + Sample(500));
    ASSERT_EQ(exitCode_, 0);
    ASSERT_GT(s.size(), 50u);
    const Stats& before = s.front();
    EXPECT_EQ(before.Int("mode"), 1);
    const int thrower = before.Int("current");

    bool exploded = false;
    size_t landed = 0;  // first sample with the projectile gone
    for (size_t i = 1; i < s.size(); ++i) {
        exploded = exploded || s[i].Int("explosions") > 0;
        if (landed == 0 && s[i].Int("flight") == 0)
            landed = i;
    }
    EXPECT_TRUE(exploded);
    ASSERT_GT(landed, 1u);
    EXPECT_NE(s[landed].values.at("city"), before.values.at("city"));

    // The camera keeps looking where the projectile ended for 1.5 s, then the
    // other thrower gets the turn and the orbit camera glides over to it.
    size_t passed = 0;
    for (size_t i = landed; i < s.size(); ++i) {
        if (s[i].Int("current") != thrower) {
            passed = i;
            break;
        }
        EXPECT_EQ(s[i].Int("mode"), 3);
        EXPECT_EQ(s[i].values.at("looktarget"), s[landed].values.at("looktarget"));
    }
    ASSERT_GT(passed, landed);
    const int delay = s[passed].Int("frame") - s[landed].Int("frame");
    EXPECT_GE(delay, kTurnDelayFrames - 5);
    EXPECT_LE(delay, kTurnDelayFrames + 10);
    EXPECT_EQ(s[passed].Int("mode"), 1);
    const std::vector<double> other = s[passed].List(ThrowerKey(1 - thrower));
    auto distance = [&](const Stats& at) {
        const std::vector<double> look = at.List("lookat");
        return std::hypot(look[0] - other[0], look[2] - other[2]);
    };
    EXPECT_LT(distance(s[passed + 20]), distance(s[passed]) / 2);
    EXPECT_LT(distance(s.back()), 1.0);
}

TEST_F(PlayTest, AShortThrowIntoTheWaterSplashesOnce) {
    // Turn half round (Left for pi seconds) to face the open sea, then a weak throw.
    const std::vector<Stats> s = Play(
        "key down Left\nwait 188\nkey up Left\nwait 2\nstats\n"
        "button down left\nwait 40\nbutton up left\n" +
        Sample(300));
    ASSERT_EQ(exitCode_, 0);
    int mostRings = 0;
    for (const Stats& at : s) {
        mostRings = std::max(mostRings, at.Int("rings"));
        EXPECT_EQ(at.values.at("city"), s.front().values.at("city"));
        EXPECT_EQ(at.Int("explosions"), 0);
    }
    // One splash makes two rings; a second would make four.
    EXPECT_EQ(mostRings, 2);
}

TEST_F(PlayTest, TheChargeNeedsMoreThanEightAndKeepsWhatWasCharged) {
    // 30 frames at 15 per second: 7.5.
    const std::vector<Stats> s = Play(
        "button down left\nwait 30\nbutton up left\nwait 10\nstats\n"
        "button down left\nwait 12\nstats\nbutton up left\nwait 2\nstats\n");
    ASSERT_EQ(exitCode_, 0);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].Int("flight"), 0);
    EXPECT_EQ(s[0].Int("charging"), 1);
    EXPECT_NEAR(s[0].Num("force"), 7.5, 0.3);
    EXPECT_NEAR(s[1].Num("force"), 10.5, 0.3);  // the second press went on from 7.5
    EXPECT_EQ(s[2].Int("flight"), 1);
    EXPECT_EQ(s[2].Int("mode"), 3);
    EXPECT_EQ(s[2].Int("charging"), 0);
}

TEST_F(PlayTest, HoldingTheButtonLaunchesAtFiftyByItself) {
    // 50 at 15 per second: 200 frames.
    const std::vector<Stats> s = Play("button down left\nwait 190\nstats\nwait 12\nstats\n");
    ASSERT_EQ(exitCode_, 0);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].Int("flight"), 0);
    EXPECT_GT(s[0].Num("force"), 45);
    // Launched with the button still held.
    EXPECT_EQ(s[1].Int("mode"), 3);
    EXPECT_EQ(s[1].Int("charging"), 0);
    EXPECT_TRUE(s[1].Int("flight") == 1 || s[1].Int("explosions") > 0);
}

TEST_F(PlayTest, QShowsTheAimViewDuringAFlightWithoutChangingTheMode) {
    const std::vector<Stats> s = Play(
        "button down left\nwait 60\nbutton up left\nwait 2\nstats\n"
        "key down Q\nwait 3\nstats\nkey up Q\nwait 3\nstats\n");
    ASSERT_EQ(exitCode_, 0);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].Int("aimview"), 0);
    EXPECT_EQ(s[1].Int("aimview"), 1);
    EXPECT_EQ(s[2].Int("aimview"), 0);
    for (const Stats& at : s) EXPECT_EQ(at.Int("mode"), 3);
}

TEST_F(PlayTest, CEntersTheAimViewWithTheCrosshairShrinkingFrom512To32) {
    const std::vector<Stats> s = Play(
        "stats\nkey down C\nwait 1\nstats\nwait 10\nstats\nwait 30\nstats\nkey up C\n"
        "wait 2\nstats\n");
    ASSERT_EQ(exitCode_, 0);
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].Int("mode"), 1);
    EXPECT_EQ(s[1].Int("mode"), 2);
    // Set to 512 when the key is seen, then 1512 smaller per second.
    EXPECT_EQ(s[1].Num("crosshair"), 512);
    EXPECT_NEAR(s[2].Num("crosshair"), 512 - 1512.0 * 10 / 60, 1);
    EXPECT_EQ(s[3].Num("crosshair"), 32);
    EXPECT_EQ(s[4].Int("mode"), 1);
}

TEST_F(PlayTest, SpaceDrawsANewWind) {
    const std::vector<Stats> s = Play("stats\nkey tap Space\nwait 1\nstats\n");
    ASSERT_EQ(exitCode_, 0);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(s[0].values.at("wind") != s[1].values.at("wind") ||
                s[0].values.at("angle") != s[1].values.at("angle"));
    EXPECT_GE(s[1].Num("wind"), 0);
    EXPECT_LT(s[1].Num("wind"), 3);
}

TEST_F(PlayTest, WireframeLeavesTheSkySolid) {
    const std::vector<Stats> s = Play("key tap W\nwait 2\nstats\nshot wire.png\n");
    ASSERT_EQ(exitCode_, 0);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].Int("wireframe"), 1);
    d3dx::Rgba8Image picture;
    ASSERT_TRUE(e2e::LoadPicture((dir_ / "wire.png").string(), &picture));
    // The upper band of the orbit view is sky: solid, so no black between lines.
    int black = 0, total = 0;
    for (uint32_t y = 60; y < picture.height / 4; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.At(x, y);
            black += p[0] + p[1] + p[2] < 30 ? 1 : 0;
            ++total;
        }
    }
    EXPECT_LT(black, total / 100);
}

TEST_F(PlayTest, ShotsAndTheSceneFillTheSizeWrittenByZcfg) {
    // A drawing surface left at the window's first size (640 x 480) showed
    // only the bottom-left corner of a larger picture, the rest black.
    const struct { int width, height; } sizes[] = {{640, 480}, {800, 600}, {1280, 720}};
    for (const auto& size : sizes) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        ASSERT_EQ(WriteWindowSize(size.width, size.height), 0);
        const std::vector<Stats> s = Play("wait 10\nstats\nshot " + name + ".png\n");
        ASSERT_EQ(exitCode_, 0);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_GT(s[0].Int("tris"), 0);
        const std::vector<std::string> log = Log();
        EXPECT_NE(
            std::find(log.begin(), log.end(),
                      "> Direct3d iniciado com sucesso em " + name + "x32bpp, Z-Buffer 32bits:1."),
            log.end());

        d3dx::Rgba8Image picture;
        ASSERT_TRUE(e2e::LoadPicture((dir_ / (name + ".png")).string(), &picture));
        EXPECT_EQ(picture.width, static_cast<uint32_t>(size.width));
        EXPECT_EQ(picture.height, static_cast<uint32_t>(size.height));
        ExpectEveryQuarterDrawn(picture);
    }
}

TEST_F(PlayTest, EscapeEndsTheGameWithTheFrameRateInTheLog) {
    const std::vector<Stats> s = Play("wait 30\nkey tap Escape\nwait 100\nstats\n");
    EXPECT_EQ(exitCode_, 0);
    EXPECT_TRUE(s.empty());  // nothing ran after the quit
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 7u);
    const size_t n = log.size();
    EXPECT_EQ(log[n - 7].rfind("> Menor taxa de framerate..: ", 0), 0u);
    EXPECT_EQ(log[n - 6].rfind("> Taxa média de framerate..: ", 0), 0u);
    EXPECT_EQ(log[n - 5].rfind("> Maior taxa de framerate..: ", 0), 0u);
}

TEST_F(PlayTest, StartupTellsItsPartsOnceAFrameIsShownAndLogsNothing) {
    const std::vector<Stats> early = Play("startup\nwait 1\n");
    EXPECT_EQ(exitCode_, 2) << "asked before any frame";
    EXPECT_TRUE(early.empty());
    // The log of a run that never asks is the log of one that does.
    Play("wait 3\n");
    const std::vector<std::string> unasked = Log();

    const std::vector<Stats> s = Play("wait 1\nstartup\nwait 2\nstartup\n");
    EXPECT_EQ(exitCode_, 0);
    ASSERT_EQ(s.size(), 2u);
    const double total = s[0].Num("startup");
    EXPECT_GT(total, 0.0);
    double parts = 0;
    for (const char* part : {"other", "window", "device", "input", "packages", "textures", "meshes",
                             "fonts", "sound", "city", "frames"}) {
        EXPECT_GE(s[0].Num(part), 0.0) << part;
        parts += s[0].Num(part);
    }
    EXPECT_GT(s[0].Num("device"), 0.0);
    EXPECT_GT(s[0].Num("textures"), 0.0);
    // Each figure is rounded to a tenth: eleven of them.
    EXPECT_NEAR(parts, total, 0.6);
    // The first frame fixed the figures.
    EXPECT_EQ(s[1].values, s[0].values);

    // Only the dates of the first and last lines differ.
    const std::vector<std::string> asked = Log();
    ASSERT_EQ(asked.size(), unasked.size());
    for (size_t i = 0; i < asked.size(); ++i) {
        if (asked[i].find("Debug.log ") == std::string::npos) {
            EXPECT_EQ(asked[i], unasked[i]) << "line " << i;
        }
    }
}

TEST_F(PlayTest, AThrowerWhoseRoofIsBlownAwayFallsToTheNextBlock) {
    // Aim straight down (Down for over 1.6 s) and throw at one's own feet.
    const std::vector<Stats> s = Play(
        "key down Down\nwait 100\nkey up Down\nwait 2\nstats\n"
        "button down left\nwait 40\nbutton up left\n" +
        Sample(200));
    ASSERT_EQ(exitCode_, 0);
    const int thrower = s.front().Int("current");
    const std::string key = ThrowerKey(thrower);
    const double startY = s.front().List(key)[1];
    const double endY = s.back().List(key)[1];
    // Blocks are 4 high: it lands on a lower roof (at most one step below it,
    // no snapping) or keeps falling into the water.
    EXPECT_LT(endY, startY - 3.9);
    EXPECT_NE(s.back().values.at("city"), s.front().values.at("city"));
    bool falling = false;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        const double y0 = s[i].List(key)[1];
        const double y1 = s[i + 1].List(key)[1];
        falling = falling || (y1 < y0 && y0 < startY);
    }
    EXPECT_TRUE(falling);
}

// --- The options screen and the settings ---

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

size_t LinesWith(const std::vector<std::string>& log, const std::string& part) {
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

TEST_F(PlayTest, TheOptionsScreenPausesTheGameAndEscapeClosesItWithoutQuitting) {
    // The runner's keys reach the window's messages on the pass after the frame
    // they are pressed in, so the screen is open from the frame after the tap.
    const std::vector<Stats> s = Play(
        "wait 20\nbutton down left\nwait 20\n"
        "key tap F1\nwait 1\nstats\nwait 60\nstats\n"
        "key tap Escape\nwait 2\nstats\nwait 20\nstats\n");
    ASSERT_EQ(exitCode_, 0);
    ASSERT_EQ(s.size(), 4u);
    const Stats& opened = s[0];
    const Stats& later = s[1];
    EXPECT_EQ(opened.Int("options"), 1);
    EXPECT_EQ(later.Int("options"), 1);
    EXPECT_EQ(later.Int("frame"), opened.Int("frame") + 60);
    // No game time passed: the charge, the gliding camera and the wind are
    // where they were.
    EXPECT_GT(opened.Num("force"), 3.0);
    for (const char* key : {"force", "lookat", "yaw", "aimyaw", "wind", "angle", "t0", "t1"})
        EXPECT_EQ(later.Text(key), opened.Text(key)) << key;
    // Escape closed the screen and did not end the game; it goes on from there
    // (the button is still held, so the charge grows again).
    EXPECT_EQ(s[2].Int("options"), 0);
    EXPECT_EQ(s[3].Int("options"), 0);
    EXPECT_GT(s[3].Num("force"), later.Num("force"));
}

TEST_F(PlayTest, OptionsAreShownAtOnceAndWrittenToBothFiles) {
    const std::vector<Stats> s = Play(
        "wait 5\nstats\n"
        "option player1.name Zé\noption window.stats false\n"
        "option window.width 800\noption window.height 600\nwait 5\nstats\nshot after.png\n");
    ASSERT_EQ(exitCode_, 0) << FileText(dir_ / "errors.txt");
    ASSERT_EQ(s.size(), 2u);
    const std::string ini = FileText(dir_ / "brakka3d.ini");
    for (const char* line : {"name=Zé\n", "stats=false\n", "width=800\n", "height=600\n"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;
    // config.cfg: the header, then the record's width and height.
    const std::string config = FileText(dir_ / "config.cfg");
    ASSERT_EQ(config.size(), 36u);
    int32_t size[2] = {};
    std::memcpy(size, config.data() + 16, sizeof size);
    EXPECT_EQ(size[0], 800);
    EXPECT_EQ(size[1], 600);
    d3dx::Rgba8Image picture;
    ASSERT_TRUE(e2e::LoadPicture((dir_ / "after.png").string(), &picture));
    EXPECT_EQ(picture.width, 800u);
    EXPECT_EQ(picture.height, 600u);
    ExpectEveryQuarterDrawn(picture);  // nothing lost in the reset to the new size
    // The game was not started again: same throwers, same wind.
    EXPECT_EQ(s[1].Text("t0"), s[0].Text("t0"));
    EXPECT_EQ(s[1].Text("wind"), s[0].Text("wind"));

    // What the settings cannot hold stops the run with the line that says why.
    Play("option window.width 5\nstats\n");
    EXPECT_EQ(exitCode_, 2);
    EXPECT_NE(FileText(dir_ / "errors.txt").find("option window.width"), std::string::npos);
}

TEST_F(PlayTest, AltEnterGoesFullScreenAndBackToTheWindowsSize) {
    // The offscreen display lists no 640 x 480 mode: full screen takes the
    // desktop's size, says so, and the way back is the window's own size.
    Play(
        "wait 5\nkey down Left_Alt\nkey tap Return\nkey up Left_Alt\nwait 5\nshot full.png\n"
        "key down Left_Alt\nkey tap Return\nkey up Left_Alt\nwait 5\nshot back.png\n");
    ASSERT_EQ(exitCode_, 0);
    EXPECT_EQ(LinesWith(Log(), "A tela não tem o modo 640x480; tela cheia em"), 1u);
    d3dx::Rgba8Image full, back;
    ASSERT_TRUE(e2e::LoadPicture((dir_ / "full.png").string(), &full));
    ASSERT_TRUE(e2e::LoadPicture((dir_ / "back.png").string(), &back));
    EXPECT_GT(full.width, 640u);
    EXPECT_EQ(back.width, 640u);
    EXPECT_EQ(back.height, 480u);
    ExpectEveryQuarterDrawn(full);
    ExpectEveryQuarterDrawn(back);
    const std::string ini = FileText(dir_ / "brakka3d.ini");
    EXPECT_NE(ini.find("fullscreen=false\nwidth=640\nheight=480\n"), std::string::npos) << ini;
    const std::string config = FileText(dir_ / "config.cfg");
    ASSERT_EQ(config.size(), 36u);
    EXPECT_EQ(config[16 + 10], 0);  // the record's full-screen flag
}

TEST_F(PlayTest, AHostileSettingsFileKeepsWhatCanBeReadAndSaysSoOnce) {
    std::string hostile = "[window]\nstats=false\nwidth=99999\n[window]\nheight=600\n";
    hostile += std::string("\x00\xFF\xFE binary junk\n", 17);
    hostile += "name=" + std::string(1 << 20, 'x') + "\n";
    hostile += "[player2]\nname=Kestrel\n";
    {
        std::ofstream out(dir_ / "brakka3d.ini", std::ios::binary);
        out << hostile;
    }
    const std::vector<Stats> s = Play("wait 5\nstats\noption sound.volume 30\nwait 1\n");
    ASSERT_EQ(exitCode_, 0);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(LinesWith(Log(), "brakka3d.ini"), 1u);
    // Rewritten on the change: what was read is kept, the rest is the defaults.
    const std::string ini = FileText(dir_ / "brakka3d.ini");
    for (const char* line : {"stats=false\n", "name=Kestrel\n", "volume=30\n", "width=640\n"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;
}

TEST_F(PlayTest, SettingsThatCannotBeSavedAreSaidOnceAndTheGameGoesOn) {
    // A directory where the file should be: it can be neither read nor replaced.
    fs::create_directory(dir_ / "brakka3d.ini");
    const std::vector<Stats> s =
        Play("option sound.volume 30\nwait 2\noption sound.mute true\nwait 2\nstats\n");
    ASSERT_EQ(exitCode_, 0);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(LinesWith(Log(), "Configurações não salvas em brakka3d.ini"), 1u);
    EXPECT_TRUE(fs::is_directory(dir_ / "brakka3d.ini"));
}

TEST_F(PlayTest, TheScreenSitsInTheMiddleOfAWideWindowUnstretched) {
    // At 1280 x 720 the 640 x 480 screen is drawn 1.5 times as large with the
    // scene on both sides: the panel's gold frame is as far from the left edge
    // as from the right, and its width is 1.5 times the 460 pixels it has at
    // 640 x 480.
    ASSERT_EQ(WriteWindowSize(1280, 720), 0);
    Play("key tap F1\nwait 2\nshot wide.png\n");
    ASSERT_EQ(exitCode_, 0);
    d3dx::Rgba8Image picture;
    ASSERT_TRUE(e2e::LoadPicture((dir_ / "wide.png").string(), &picture));
    ASSERT_EQ(picture.width, 1280u);
    const uint32_t y = picture.height / 2;
    std::vector<uint32_t> gold;
    for (uint32_t x = 0; x < picture.width; ++x) {
        const uint8_t* p = picture.At(x, y);
        if (p[0] > 0xC0 && p[1] > 0x90 && p[1] < 0xD0 && p[2] < 0x70)
            gold.push_back(x);
    }
    ASSERT_GE(gold.size(), 2u);
    const int left = static_cast<int>(gold.front());
    const int right = static_cast<int>(picture.width - 1 - gold.back());
    EXPECT_NEAR(left, right, 3);
    EXPECT_NEAR(static_cast<int>(gold.back() - gold.front()), 690, 4);
}

}  // namespace

// --- A first start, the menu, and leaving a match ---

TEST_F(PlayTest, TheWelcomeShowsAtAFirstStartOnceOverTheRunningGame) {
    // Only where a script asks for a first start and there is no settings
    // file; the game goes on under it (the orbit camera glides on).
    const struct {
        const char* what;
        bool settingsFile, asked, shown;
    } cases[] = {
        {"a settings file there", true, true, false},
        {"a run that does not ask for it", false, false, false},
        {"a first start", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir_ / "brakka3d.ini");
        if (c.settingsFile)
            std::ofstream(dir_ / "brakka3d.ini") << "[sound]\nvolume=80\n";
        const std::vector<Stats> s = Play(std::string(c.asked ? "welcome\n" : "") +
                                          "wait 5\nstats\nwait 40\nstats\n"
                                          "key tap Q\nwait 3\nstats\n");
        ASSERT_EQ(exitCode_, 0) << FileText(dir_ / "errors.txt");
        ASSERT_EQ(s.size(), 3u);
        EXPECT_EQ(s[0].Int("welcome"), c.shown ? 1 : 0);
        EXPECT_EQ(s[1].Int("welcome"), c.shown ? 1 : 0);
        EXPECT_NE(s[1].Text("lookat"), s[0].Text("lookat")) << "the game runs under the card";
        EXPECT_EQ(s[2].Int("welcome"), 0);
        // Dismissed, it has written the file whose absence showed it.
        EXPECT_EQ(fs::exists(dir_ / "brakka3d.ini"), c.settingsFile || c.shown);
    }
    // Once dismissed it is gone for good: the next start finds the file.
    const std::vector<Stats> again = Play("welcome\nwait 5\nstats\n");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].Int("welcome"), 0);
}

TEST_F(PlayTest, TheClickThatTakesTheWelcomeAwayThrowsNothing) {
    const std::vector<Stats> s = Play(
        "welcome\nwait 5\nbutton down left\nwait 40\nstats\nbutton up left\nwait 30\nstats\n"
        "button down left\nwait 30\nstats\nbutton up left\n");
    ASSERT_EQ(exitCode_, 0) << FileText(dir_ / "errors.txt");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].Int("welcome"), 0);
    EXPECT_EQ(s[0].Int("charging"), 0);
    EXPECT_EQ(s[1].Int("throws"), 0);
    EXPECT_EQ(s[1].Int("flight"), 0);
    // The next press is the game's again.
    EXPECT_EQ(s[2].Int("charging"), 1);
}

TEST_F(PlayTest, TheMenuStartsTheGameItNames) {
    std::ofstream(dir_ / "brakka3d.ini") << "[rules]\nopponent=hard\n";
    // F1 opens the menu on Play against the computer.
    const struct {
        const char* what;
        const char* keys;
        const char* player2;  // what the settings file says of the second thrower
    } cases[] = {
        {"against the computer", "key tap Return\n", "[player2]\nname=\ncontrol=hard\n"},
        {"two players", "key tap Down\nkey tap Return\n", "[player2]\nname=\ncontrol=human\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Stats> s = Play(
            std::string("wait 5\nstats\nkey tap F1\nwait 2\nstats\n") + c.keys + "wait 3\nstats\n");
        ASSERT_EQ(exitCode_, 0) << FileText(dir_ / "errors.txt");
        ASSERT_EQ(s.size(), 3u);
        EXPECT_EQ(s[0].Text("rules"), "free");
        EXPECT_EQ(s[1].Int("page"), 0) << "the menu";
        EXPECT_EQ(s[2].Int("page"), -1);
        EXPECT_EQ(s[2].Text("rules"), "match");
        EXPECT_EQ(s[2].Int("round"), 1);
        const std::string ini = FileText(dir_ / "brakka3d.ini");
        EXPECT_NE(ini.find(c.player2), std::string::npos) << ini;
        EXPECT_NE(ini.find("[player1]\nname=\ncontrol=human\n"), std::string::npos) << ini;
        std::ofstream(dir_ / "brakka3d.ini") << "[rules]\nopponent=hard\n";
    }
    // Quit ends the game.
    const std::vector<Stats> quit =
        Play("key tap F1\nkey tap Up\nkey tap Return\nwait 30\nstats\n");
    EXPECT_EQ(exitCode_, 0);
    EXPECT_TRUE(quit.empty());
}

TEST_F(PlayTest, EscapeInAMatchAsksBeforeLeaving) {
    // The game waits while it asks; Escape or N go back to it, Enter or Y
    // leave as Escape leaves free play.
    const struct {
        const char* answer;
        bool leaves;
    } cases[] = {{"Escape", false}, {"N", false}, {"Return", true}, {"Y", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        std::ofstream(dir_ / "brakka3d.ini") << "[rules]\nmode=match\n";
        const std::vector<Stats> s =
            Play(std::string("wait 10\nbutton down left\nkey tap Escape\nwait 3\nstats\nwait 20\n"
                             "stats\nkey tap ") +
                 c.answer + "\nwait 3\nstats\nwait 20\nstats\n");
        ASSERT_EQ(exitCode_, 0) << FileText(dir_ / "errors.txt");
        ASSERT_EQ(s.size(), c.leaves ? 2u : 4u);
        EXPECT_EQ(s[0].Int("leave"), 1);
        EXPECT_EQ(s[1].Int("leave"), 1);
        EXPECT_EQ(s[1].Text("force"), s[0].Text("force")) << "no game time passes while it asks";
        if (!c.leaves) {
            EXPECT_EQ(s[2].Int("leave"), 0);
            EXPECT_EQ(s[3].Int("leave"), 0) << "the answer does not ask again";
            EXPECT_GT(s[3].Num("force"), s[1].Num("force")) << "the game goes on";
        }
    }
}

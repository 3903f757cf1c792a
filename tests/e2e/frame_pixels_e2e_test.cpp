// The picture the player sees, held to its pixels: a seeded game between two
// computers played through brakka3d-run, its frames shot at the moments that
// show every kind of draw (the orbit camera over the city, a throw's smoke
// trail, the aim view, a splash, an explosion, the options page over the game,
// and the HUD laid out in a wide window; and a match's characters), each
// compared with the frame the game drew when it was last known right
// (tests/e2e/frames). A renderer change may
// reorder floating-point work, so a channel may differ by one level; anything
// more is a changed picture.
//
// After a change that is meant to alter the picture, look at the new frames and
// then run this test with BRAKKA_UPDATE_FRAMES=1 to store them as the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/picture.h"
#include "tests/e2e/program.h"
#include "tests/e2e/run_dir.h"

namespace {

namespace fs = std::filesystem;

// Seed 3 with two Easy computers: the first throw flies long and falls into
// the sea, the second blows up on a roof.
constexpr const char* kSettings = "[player1]\ncontrol=easy\n[player2]\ncontrol=easy\n";
constexpr const char* kScript =
    "wait 40\nshot orbit.png\n"
    "wait 140\nshot flight.png\n"
    "key down Q\nwait 3\nshot aim.png\nkey up Q\n"
    "wait 65\nshot splash.png\n"
    "wait 490\nshot explosion.png\n"
    "key tap F1\nkey tap Up\nkey tap Up\nkey tap Return\nwait 3\nshot options.png\n"
    "key tap Escape\nwait 3\n"
    "option window.width 1280\noption window.height 720\nwait 3\nshot wide.png\n";
constexpr const char* kFrames[] = {"orbit",     "flight",  "aim", "splash",
                                   "explosion", "options", "wide"};

struct Difference {
    size_t pixels = 0;  // pixels with a channel more than one level off
    int largest = 0;
    uint32_t firstX = 0, firstY = 0;
};

Difference Compare(const d3dx::Rgba8Image& shot, const d3dx::Rgba8Image& reference) {
    Difference d;
    for (uint32_t y = 0; y < shot.height; ++y) {
        for (uint32_t x = 0; x < shot.width; ++x) {
            const uint8_t* a = shot.At(x, y);
            const uint8_t* b = reference.At(x, y);
            int worst = 0;
            for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
            if (worst <= 1)
                continue;
            if (d.pixels++ == 0) {
                d.firstX = x;
                d.firstY = y;
            }
            d.largest = std::max(d.largest, worst);
        }
    }
    return d;
}

class FramePixelsTest : public e2e::RunDirTest {
  protected:
    FramePixelsTest() : RunDirTest("brakka_frames_") {}

    // Plays `script` on `settings` (seed 3) and holds each of `frames` to the
    // reference of the same name.
    template <size_t N>
    void PlayAndCompare(const char* settings, const char* script, const char* const (&frames)[N]) {
        std::ofstream(dir_ / "brakka3d.ini") << settings;
        std::ofstream(dir_ / "frames.txt") << script;
        const int status =
            e2e::Run({RUNNER_PATH, {"--seed", "3", "frames.txt"}, dir_, "out.txt", "errors.txt"});
        ASSERT_EQ(status, 0) << "see " << dir_;

        const bool update = std::getenv("BRAKKA_UPDATE_FRAMES") != nullptr;
        for (const char* name : frames) {
            const std::string file = std::string(name) + ".png";
            const fs::path reference = fs::path(FRAMES_DIR) / file;
            if (update) {
                fs::copy_file(dir_ / file, reference, fs::copy_options::overwrite_existing);
                continue;
            }
            d3dx::Rgba8Image shot, expected;
            ASSERT_TRUE(e2e::LoadPicture((dir_ / file).string(), &shot)) << file;
            ASSERT_TRUE(e2e::LoadPicture(reference.string(), &expected)) << reference;
            ASSERT_EQ(shot.width, expected.width) << file;
            ASSERT_EQ(shot.height, expected.height) << file;
            const Difference d = Compare(shot, expected);
            EXPECT_EQ(d.pixels, 0u) << file << ": " << d.pixels << " pixels differ, by up to "
                                    << d.largest << " levels, the first at (" << d.firstX << ", "
                                    << d.firstY << "); the new frame is in " << dir_;
        }
        if (update)
            GTEST_SKIP() << "the frames of " << FRAMES_DIR << " were replaced";
    }
};

TEST_F(FramePixelsTest, ASeededGameDrawsTheFramesItDrewBefore) {
    PlayAndCompare(kSettings, kScript, kFrames);
}

// A match of two Easy computers on seed 3, the camera zoomed in on the first
// thrower: both characters in their colours (the first aiming with the bomb in
// its hand, the second idle), the first one's throw and its bomb in flight, and
// the second one charging.
constexpr const char* kMatchSettings =
    "[player1]\ncontrol=easy\n[player2]\ncontrol=easy\n[rules]\nmode=match\n";
constexpr const char* kMatchScript =
    "wait 20\nbutton down right\nmove -200 -200\nwait 2\nmove -200 -200\nwait 2\n"
    "button up right\nwait 30\nshot characters_aim.png\n"
    "wait 95\nshot characters_throw.png\n"
    "wait 30\nshot characters_flight.png\n";
constexpr const char* kMatchFrames[] = {"characters_aim", "characters_throw", "characters_flight"};

TEST_F(FramePixelsTest, AMatchDrawsItsCharactersAsTheyWereDrawnBefore) {
    PlayAndCompare(kMatchSettings, kMatchScript, kMatchFrames);
}

// The same match with the aiming aids, the camera left to itself: the turn of
// the first thrower framed with its opponent, its throw's force, the second
// one's turn over the first one's trail and the ring where it came down, and
// that turn again in a wide window.
constexpr const char* kAidsScript =
    "wait 400\nshot aids_turn.png\n"
    "wait 105\nshot aids_charge.png\n"
    "wait 285\nshot aids_trail.png\n"
    "option window.width 1280\noption window.height 720\nwait 3\nshot aids_wide.png\n";
constexpr const char* kAidsFrames[] = {"aids_turn", "aids_charge", "aids_trail", "aids_wide"};

TEST_F(FramePixelsTest, AMatchDrawsItsAimingAidsAsTheyWereDrawnBefore) {
    PlayAndCompare(kMatchSettings, kAidsScript, kAidsFrames);
}

// The newcomer stand-in against Beginner on seed 3, and the match's lines at
// the top: at the round's start who starts it ("(computer)" after the
// computer's name), after the first turn whose turn it is and the new wind the
// turn brought, and the banner of the round the newcomer won, which names who
// starts the next one.
constexpr const char* kHudSettings = "[player2]\ncontrol=beginner\n[rules]\nmode=match\n";
constexpr const char* kHudScript =
    "newcomer 1\nwait 30\nshot match_start.png\n"
    "wait 530\nshot match_turn.png\n"
    "wait 7140\nshot match_banner.png\n";
constexpr const char* kHudFrames[] = {"match_start", "match_turn", "match_banner"};

TEST_F(FramePixelsTest, AMatchsLinesSayWhoseTurnItIsAndWhoStarts) {
    PlayAndCompare(kHudSettings, kHudScript, kHudFrames);
}

}  // namespace

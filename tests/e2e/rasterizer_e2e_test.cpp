// llvmpipe frees a frame's fence while the rasterizer thread that signalled it
// may still be inside it, and the device holds each frame's fence past that
// point (platform/gfx/gl/frame_fences.h). Here the rasterizer pauses right in
// that window (slow_rasterizer.cpp, preloaded), so the game outruns it on every
// frame, and the library sees whether the fence was freed meanwhile: were the
// fences not held, it would be within the first frames. Off llvmpipe nothing
// pauses and the run only shows the game runs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/run_dir.h"
#include "tests/e2e/stats.h"

namespace {

constexpr int kFrames = 300;
constexpr int kFreedUnderTheRasterizer = 86;  // slow_rasterizer.cpp's exit

class RasterizerE2eTest : public e2e::RunDirTest {
  protected:
    RasterizerE2eTest() : RunDirTest("brakka_rasterizer_") {}
};

TEST_F(RasterizerE2eTest, AGameThatOutrunsTheRasterizerEveryFrameKeepsItsHeapWhole) {
    std::ofstream(dir_ / "script.txt") << "wait " << kFrames << "\nstats\n";
    // A freed block is overwritten at once, by the C library's allocator or a
    // sanitizer's; a sanitizer's runtime would be loaded before anything
    // preloaded.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string asan = std::string(sanitizer != nullptr ? sanitizer : "") +
                             (sanitizer != nullptr && *sanitizer != '\0' ? ":" : "") +
                             "verify_asan_link_order=0:max_free_fill_size=4096:free_fill_byte=165";
    const std::string line = "cd '" + dir_.string() + "' && ASAN_OPTIONS='" + asan +
                             "' MALLOC_PERTURB_=165 LP_NUM_THREADS=1 LD_PRELOAD='" +
                             SLOW_RASTERIZER_PATH + "' timeout -k 5 300 '" + RUNNER_PATH +
                             "' --seed 3 script.txt > stats.txt 2> errors.txt";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status))
        << "the runner died of signal " << WTERMSIG(status) << "; see " << dir_ / "errors.txt";
    ASSERT_NE(WEXITSTATUS(status), kFreedUnderTheRasterizer)
        << "a fence was freed while the rasterizer was signalling it";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "see " << dir_ / "errors.txt";
    const std::vector<e2e::Stats> s = e2e::ReadStats((dir_ / "stats.txt").string());
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].Int("frame"), kFrames);
}

}  // namespace

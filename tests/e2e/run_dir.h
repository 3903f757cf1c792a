// A fresh working directory holding the built packages, for a test that runs the
// real game in it: removed after a test that passed, kept to look into after
// one that failed. The test target defines RUN_DIR, where the build put them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/port.h"
#include "tests/e2e/program.h"
#include "tests/e2e/stats.h"

namespace e2e {

class RunDirTest : public ::testing::Test {
  protected:
    // The directory is the temporary one's `prefix` followed by the process id.
    explicit RunDirTest(const char* prefix) : prefix_(prefix) {}

    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / (prefix_ + std::to_string(os::ProcessId()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        for (const char* package : {"dados.zpf", "skybox6.zpf"})
            std::filesystem::copy_file(std::filesystem::path(RUN_DIR) / package, dir_ / package);
    }
    void TearDown() override {
        if (!HasFailure())
            std::filesystem::remove_all(dir_);
    }

#ifdef RUNNER_PATH
    // brakka3d-run in the directory with `settings` as its brakka3d.ini, on
    // `script` from the seed: the stats lines it wrote.
    std::vector<Stats> RunScript(const std::string& settings, const std::string& script,
                                 uint32_t seed) {
        std::ofstream(dir_ / "brakka3d.ini") << settings;
        std::ofstream(dir_ / "script.txt") << script;
        const int status = e2e::Run({RUNNER_PATH,
                                     {"--seed", std::to_string(seed), "script.txt"},
                                     dir_,
                                     "stats.txt",
                                     "errors.txt",
                                     900});
        EXPECT_EQ(status, 0) << "see " << dir_;
        return ReadStats((dir_ / "stats.txt").string());
    }
#endif

    std::filesystem::path dir_;

  private:
    std::string prefix_;
};

}  // namespace e2e

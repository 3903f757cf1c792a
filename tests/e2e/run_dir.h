// A fresh working directory holding the built packages, for a test that runs the
// real game in it: removed after a test that passed, kept to look into after
// one that failed. The test target defines RUN_DIR, where the build put them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace e2e {

class RunDirTest : public ::testing::Test {
  protected:
    // The directory is the temporary one's `prefix` followed by the process id.
    explicit RunDirTest(const char* prefix) : prefix_(prefix) {}

    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / (prefix_ + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        for (const char* package : {"dados.zpf", "skybox6.zpf"})
            std::filesystem::copy_file(std::filesystem::path(RUN_DIR) / package, dir_ / package);
    }
    void TearDown() override {
        if (!HasFailure())
            std::filesystem::remove_all(dir_);
    }

    std::filesystem::path dir_;

  private:
    std::string prefix_;
};

}  // namespace e2e

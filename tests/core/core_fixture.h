// Shared set-up of the engine-core tests: an offscreen window, the recording
// device backend, a fake clock, and the lines this process wrote to debug.log.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/config_file.h"
#include "platform/gfx/record/record.h"
#include "platform/os/clock.h"
#include "platform/os/window.h"
#include "tests/support/offscreen.h"

namespace testing_core {

inline std::vector<std::string> ReadLog() {
    std::vector<std::string> lines;
    std::ifstream in("debug.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class CoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::remove(kConfigFileName);
        window_ = test_support::OpenWindow("core test", 640, 480);
        ASSERT_NE(window_, nullptr);
        gfx::record::Install(options_);
        os::SetClock(&clock_);
        logStart_ = ReadLog().size();
    }

    void TearDown() override {
        os::SetClock(nullptr);
        gfx::record::Uninstall();
        std::remove(kConfigFileName);
    }

    // Lines logged since the test began.
    std::vector<std::string> NewLogLines() const {
        std::vector<std::string> lines = ReadLog();
        return {lines.begin() + static_cast<long>(std::min(logStart_, lines.size())), lines.end()};
    }

    bool Logged(const std::string& line) const {
        for (const std::string& logged : NewLogLines()) {
            if (logged == line)
                return true;
        }
        return false;
    }

    // Whether a line logged since the test began holds `part`.
    bool LoggedPart(const std::string& part) const {
        for (const std::string& logged : NewLogLines()) {
            if (logged.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

    static void WriteBytes(const std::string& bytes) {
        std::ofstream out(kConfigFileName, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // A complete configuration file with the given fields.
    static std::string ConfigBytes(int32_t width, int32_t height, int8_t depth, int8_t fullScreen) {
        ConfigRecord record;
        record.width = width;
        record.height = height;
        record.colourDepth = depth;
        record.fullScreen = fullScreen;
        std::string bytes(kConfigHeader, 15);
        bytes.push_back('\0');
        bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
        return bytes;
    }

    gfx::record::Options options_;
    os::FakeClock clock_{1000000};
    os::Window* window_ = nullptr;
    size_t logStart_ = 0;
};

}  // namespace testing_core

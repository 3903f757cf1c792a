// Reading the debug.log a run of the real game left behind.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace e2e {

inline std::vector<std::string> ReadLog(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The end of a run that closed normally: the frame-rate block, then the
// closing block as the very last lines.
inline void ExpectCleanEnding(const std::vector<std::string>& lines) {
    ASSERT_GE(lines.size(), 8u);
    const size_t n = lines.size();
    EXPECT_EQ(lines[n - 1], "> " + std::string(50, '='));
    EXPECT_EQ(lines[n - 2].rfind(">  Debug.log encerrado em: ", 0), 0u) << lines[n - 2];
    EXPECT_EQ(lines[n - 3], "> ");
    EXPECT_EQ(lines[n - 4], "> ");
    EXPECT_EQ(lines[n - 5].rfind("> Maior taxa de framerate..: ", 0), 0u);
    EXPECT_EQ(lines[n - 6].rfind("> Taxa média de framerate..: ", 0), 0u);
    EXPECT_EQ(lines[n - 7].rfind("> Menor taxa de framerate..: ", 0), 0u);
}

}  // namespace e2e

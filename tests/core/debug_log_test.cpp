#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the probe in a fresh directory and returns the lines of its log (empty
// when there is no log).
class DebugLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("debug_log_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    int RunProbe(const std::string& scenario) {
        const std::string command =
            "cd '" + dir_.string() + "' && '" + PROBE_PATH + "' " + scenario + " > /dev/null 2>&1";
        return std::system(command.c_str());
    }

    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        std::ifstream in(dir_ / "debug.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path dir_;
};

TEST_F(DebugLogTest, BannerAndClosingBlockFrameTheRunOnce) {
    ASSERT_EQ(RunProbe("none"), 0);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 11u);
    const std::string equals = "> " + std::string(50, '=');
    const std::string box = ">   " + std::string(38, '-') + " ";
    const std::regex created(
        R"(>  Debug\.log criado em: [A-Z][a-z]{2} [A-Z][a-z]{2} \d{2} \d{2}:\d{2}:\d{2} \d{4}\.)");
    const std::regex closed(
        R"(>  Debug\.log encerrado em: [A-Z][a-z]{2} [A-Z][a-z]{2} \d{2} \d{2}:\d{2}:\d{2} \d{4}\.)");
    EXPECT_EQ(lines[0], equals);
    EXPECT_TRUE(std::regex_match(lines[1], created)) << lines[1];
    EXPECT_EQ(lines[2], "> ");
    EXPECT_EQ(lines[3], box);
    EXPECT_EQ(lines[4], "> ");
    EXPECT_EQ(lines[5], box);
    EXPECT_EQ(lines[6], "> ");
    // A global's destructor logs after main returned: still before the end.
    EXPECT_EQ(lines[7], "> destruido");
    EXPECT_EQ(lines[8], "> ");
    EXPECT_TRUE(std::regex_match(lines[9], closed)) << lines[9];
    EXPECT_EQ(lines[10], equals);
}

TEST_F(DebugLogTest, LinesCarryTheirKindsPrefixAndAreCutAt255Characters) {
    ASSERT_EQ(RunProbe("lines"), 0);
    const std::vector<std::string> lines = LogLines();
    // The printf-style entries, then the same handed on as a va_list.
    const std::vector<std::string> expected = {
        "> ",
        ">WARNING: ",
        ">ERRO: ",
        "> valor 42 de teste",
        ">WARNING: aviso",
        ">ERRO: erro",
        "> " + std::string(255, 'a'),
        "> " + std::string(255, 'b'),
        "> passado 7 de adiante",
        ">WARNING: aviso passado",
        ">ERRO: erro x",
        ">WARNING: " + std::string(255, 'c'),
    };
    ASSERT_GE(lines.size(), 7 + expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[7 + i], expected[i]);
}

TEST_F(DebugLogTest, DiscardDeletesTheFileAndSilencesEverythingAfter) {
    ASSERT_EQ(RunProbe("discard"), 0);
    EXPECT_FALSE(fs::exists(dir_ / "debug.log"));
}

TEST_F(DebugLogTest, ALogThatCannotBeCreatedLeavesTheProgramRunning) {
    // A directory in the file's place cannot be opened for writing, even by root.
    fs::create_directory(dir_ / "debug.log");
    EXPECT_EQ(RunProbe("lines"), 0);
    EXPECT_TRUE(fs::is_directory(dir_ / "debug.log"));
}

}  // namespace

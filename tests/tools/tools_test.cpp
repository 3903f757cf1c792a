// zpk and zcfg run as a player runs them, in a directory of their own: they
// leave nothing there but what they were asked to write (debug.log only with
// --log), and zcfg refuses a window smaller than the game's screen.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

class ToolsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("brakka_tools_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs `command` in the directory, its output kept outside it; the exit code.
    int Run(const std::string& command) {
        const std::string line =
            "cd '" + dir_.string() + "' && " + command + " > '" + output_.string() + "' 2>&1";
        const int status = std::system(line.c_str());
        std::ifstream in(output_);
        said_.assign(std::istreambuf_iterator<char>(in), {});
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path dir_;
    fs::path output_ =
        fs::temp_directory_path() / ("brakka_tools_" + std::to_string(::getpid()) + ".txt");
    std::string said_;
};

const std::string kZpk = std::string("'") + ZPK_PATH + "'";
const std::string kZcfg = std::string("'") + ZCFG_PATH + "'";
const std::string kPackage = std::string("'") + PACKAGE_PATH + "'";

TEST_F(ToolsTest, ReadingToolsLeaveNoFileWhereTheyRunUnlessAskedForTheLog) {
    ASSERT_EQ(
        Run(kZcfg + " write --file '" + (dir_.parent_path() / "brakka_tools.cfg").string() + "'"),
        0)
        << said_;
    const struct {
        const char* what;
        std::string command;
        int exitCode;
    } cases[] = {
        {"zpk list", kZpk + " list " + kPackage, 0},
        {"zpk verify", kZpk + " verify " + kPackage, 0},
        {"zpk on a file that is not there", kZpk + " list missing.zpf", 1},
        {"zcfg show", kZcfg + " show '" + (dir_.parent_path() / "brakka_tools.cfg").string() + "'",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(c.command), c.exitCode) << said_;
        EXPECT_EQ(Files(), std::set<std::string>{});
    }
    fs::remove(dir_.parent_path() / "brakka_tools.cfg");

    // Asked, the engine's log says why a package cannot be opened.
    EXPECT_EQ(Run(kZpk + " --log list missing.zpf"), 1);
    EXPECT_NE(said_.find("--log tells why in debug.log"), std::string::npos) << said_;
    EXPECT_EQ(Files(), std::set<std::string>{"debug.log"});
    std::ifstream log(dir_ / "debug.log");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("missing.zpf"), std::string::npos) << text;
    EXPECT_NE(text.find("Debug.log encerrado em"), std::string::npos) << text;
}

TEST_F(ToolsTest, ZcfgRefusesAWindowSmallerThanTheGameScreenOrLargerThanAWindowCanBe) {
    const struct {
        const char* size;
        bool taken;
    } cases[] = {
        {"--width 1 --height 1", false},     {"--width 639 --height 480", false},
        {"--width 640 --height 479", false}, {"--width 16385 --height 600", false},
        {"--width 640 --height 480", true},  {"--width 16384 --height 16384", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        fs::remove(dir_ / "config.cfg");
        const int code = Run(kZcfg + " write " + c.size);
        if (c.taken) {
            EXPECT_EQ(code, 0) << said_;
            EXPECT_TRUE(fs::exists(dir_ / "config.cfg"));
        } else {
            EXPECT_GT(code, 100) << said_;
            EXPECT_NE(said_.find("the game's window is at least 640 x 480"), std::string::npos)
                << said_;
            EXPECT_FALSE(fs::exists(dir_ / "config.cfg"));
        }
    }
}

}  // namespace

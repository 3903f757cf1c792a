// The Debian package, unpacked into a scratch root, played as a player would
// get it: through the command of its desktop entry, found on a PATH that
// starts at the unpacked usr/games and usr/bin, with HOME and XDG_DATA_HOME in
// the scratch directory. Checks where the game runs, what it reads and that it
// plays.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/game_log.h"

namespace fs = std::filesystem;

namespace {

// A word for the shell, whatever it holds.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool Contains(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

class InstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch_ = fs::temp_directory_path() /
                   ("brakka_install_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(scratch_);
        root_ = scratch_ / "root";
        home_ = scratch_ / "home";
        elsewhere_ = scratch_ / "elsewhere";
        for (const fs::path& dir : {root_, home_, elsewhere_}) fs::create_directories(dir);
        ASSERT_EQ(
            std::system(("dpkg-deb -x " + Quoted(DEB_PATH) + " " + Quoted(root_.string())).c_str()),
            0);
        root_ = fs::canonical(root_);

        // A menu runs the Exec command, here the launcher's absolute path in
        // the installed tree (no arguments, no field codes), and shows the
        // entry only while TryExec is there; in the unpacked root both lie
        // under it.
        std::string exec, tryExec;
        std::ifstream entry(root_ / "usr/share/applications/brakka3d.desktop");
        for (std::string line; std::getline(entry, line);) {
            if (line.rfind("Exec=", 0) == 0)
                exec = line.substr(5);
            if (line.rfind("TryExec=", 0) == 0)
                tryExec = line.substr(8);
        }
        ASSERT_EQ(exec, "/usr/games/brakka3d-launch");
        ASSERT_EQ(tryExec, exec);
        menuCommand_ = Quoted((root_ / exec.substr(1)).string());
    }
    void TearDown() override {
        if (!HasFailure())
            fs::remove_all(scratch_);
    }

    fs::path DefaultDataDir() const { return home_ / ".local/share/brakka3d"; }

    // Runs `command` in the `elsewhere` directory with the player's
    // environment: PATH from the unpacked usr/games and usr/bin on, HOME in the scratch
    // directory, XDG_DATA_HOME as given (nothing: unset), plus `extra`
    // assignments. Gives the exit code; the output goes to output_.
    int Run(const std::string& command, const std::optional<std::string>& dataHome,
            const std::string& extra = "") {
        std::string line = "cd " + Quoted(elsewhere_.string()) +
                           " && env -u XDG_DATA_HOME HOME=" + Quoted(home_.string()) +
                           " PATH=" + Quoted((root_ / "usr/games").string()) + ":" +
                           Quoted((root_ / "usr/bin").string()) + ":\"$PATH\"";
        if (dataHome)
            line += " XDG_DATA_HOME=" + Quoted(*dataHome);
        line += " " + extra + " " + command + " > " + Quoted((scratch_ / "output.txt").string()) +
                " 2>&1";
        const int status = std::system(line.c_str());
        output_ = ReadText(scratch_ / "output.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // `program` on the offscreen video driver, ended by SIGTERM after a while
    // as a session ending would; the game exits with 0 on it.
    int RunOffscreen(const std::string& program, const std::optional<std::string>& dataHome,
                     const std::string& extra = "") {
        return Run("timeout -k 10 --preserve-status -s TERM 2.5 " + program, dataHome,
                   "SDL_VIDEODRIVER=offscreen " + extra);
    }

    // The game took both packages from the unpacked share/brakka3d.
    void ExpectInstalledPackages(const std::vector<std::string>& log) const {
        for (const char* package : {"dados.zpf", "skybox6.zpf"}) {
            EXPECT_TRUE(Contains(log, "> Arquivo de pacote " +
                                          (root_ / "usr/share/brakka3d" / package).string() +
                                          " aberto com sucesso."))
                << package;
        }
    }

    fs::path scratch_, root_, home_, elsewhere_;
    std::string menuCommand_;
    std::string output_;
};

TEST_F(InstallTest, TheMenuEntryPlaysInTheDataDirectoryAndEscapeEndsIt) {
    const fs::path dataHome = scratch_ / "data";
    const fs::path log = dataHome / "brakka3d/debug.log";
    // Escape once the sky box, the last thing loaded, is in and a moment of
    // frames has been drawn; the key goes through the X server like a
    // player's.
    std::ofstream(scratch_ / "play.sh")
        << "timeout -k 5 40 " << menuCommand_ << " & game=$!\n"
        << "wid=$(timeout 20 xdotool search --sync --name 'ZOR Brakka 3D BETA' | head -n 1)\n"
        << "[ -n \"$wid\" ] || { kill $game; exit 90; }\n"
        << "for i in $(seq 150); do\n"
        << "  grep -q 'skybox.x carregado com sucesso' " << Quoted(log.string())
        << " 2>/dev/null && break; sleep 0.2\n"
        << "done\n"
        << "xdotool windowfocus --sync \"$wid\"; sleep 1\n"
        // The first start's welcome goes with the first key.
        << "xdotool key space; sleep 0.3\n"
        << "xdotool keydown Escape; sleep 0.3; xdotool keyup Escape\n"
        << "wait $game; echo \"game ended with $?\"\n";
    EXPECT_EQ(Run("timeout 60 xvfb-run -a -s '-screen 0 1024x768x24' sh " +
                      Quoted((scratch_ / "play.sh").string()),
                  dataHome.string()),
              0);
    EXPECT_NE(output_.find("game ended with 0"), std::string::npos) << output_;

    const std::vector<std::string> lines = e2e::ReadLog(log);
    EXPECT_TRUE(Contains(lines, "> X Mesh skybox.x carregado com sucesso."));
    ExpectInstalledPackages(lines);
    for (const std::string& line : lines) {
        EXPECT_NE(line.rfind(">WARNING", 0), 0u) << line;
        EXPECT_NE(line.rfind(">ERRO", 0), 0u) << line;
    }
    e2e::ExpectCleanEnding(lines);
    // Frames were drawn: the best second of the run counted some.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_NE(lines[lines.size() - 5], "> Maior taxa de framerate..: 0 fps.");
    // Nothing was left where the menu happened to start it.
    EXPECT_TRUE(fs::is_empty(elsewhere_));
}

struct DataHomeCase {
    const char* what;
    std::optional<std::string> dataHome;  // under the scratch directory unless absolute
    std::string dataDir;                  // where the game runs, under the scratch directory
};

TEST_F(InstallTest, TheLauncherRunsTheGameInTheDataDirectoryTheEnvironmentNames) {
    // The last one would run commands if the launcher let the shell read the
    // value as code, and lands in a directory named by every byte of it.
    const std::string hostile = "it's \"$(touch injected)\" `touch injected`; * & | ~ -";
    const DataHomeCase cases[] = {
        {"XDG_DATA_HOME unset", std::nullopt, "home/.local/share/brakka3d"},
        {"XDG_DATA_HOME empty", "", "home/.local/share/brakka3d"},
        {"XDG_DATA_HOME relative, so ignored", "relative/data", "home/.local/share/brakka3d"},
        {"XDG_DATA_HOME absolute", "/xdg", "xdg/brakka3d"},
        {"XDG_DATA_HOME with quotes, spaces and shell syntax", "/" + hostile,
         hostile + "/brakka3d"},
    };
    for (const DataHomeCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home_ / ".local");
        std::optional<std::string> dataHome = c.dataHome;
        if (dataHome && !dataHome->empty() && dataHome->front() == '/')
            dataHome = scratch_.string() + *dataHome;
        const fs::path dataDir = scratch_ / c.dataDir;

        EXPECT_EQ(RunOffscreen(menuCommand_, dataHome), 0) << output_;
        const std::vector<std::string> lines = e2e::ReadLog(dataDir / "debug.log");
        ExpectInstalledPackages(lines);
        e2e::ExpectCleanEnding(lines);
        EXPECT_TRUE(fs::is_empty(elsewhere_));
    }
    EXPECT_FALSE(fs::exists(scratch_ / "injected"));
}

TEST_F(InstallTest, TheGameReadsThePlayersConfigurationInTheDataDirectory) {
    // The first run finds no config.cfg (nothing is copied there) and opens
    // the default window; the player then writes one with the installed zcfg,
    // as its manual page says, and the next run honours it.
    const std::string config = Quoted((DefaultDataDir() / "config.cfg").string());
    ASSERT_EQ(RunOffscreen(menuCommand_, std::nullopt), 0) << output_;
    EXPECT_FALSE(fs::exists(DefaultDataDir() / "config.cfg"));
    EXPECT_TRUE(Contains(e2e::ReadLog(DefaultDataDir() / "debug.log"),
                         "> Direct3d iniciado com sucesso em 640x480x32bpp, Z-Buffer 32bits:1."));

    ASSERT_EQ(Run("zcfg write --width 800 --height 600 --file " + config, std::nullopt), 0)
        << output_;
    ASSERT_EQ(RunOffscreen(menuCommand_, std::nullopt), 0) << output_;
    EXPECT_TRUE(Contains(e2e::ReadLog(DefaultDataDir() / "debug.log"),
                         "> Direct3d iniciado com sucesso em 800x600x32bpp, Z-Buffer 32bits:1."));
}

TEST_F(InstallTest, FromATerminalTheGameRunsWhereItIsStartedWithTheInstalledPackages) {
    ASSERT_EQ(RunOffscreen("brakka3d", std::nullopt), 0) << output_;
    const std::vector<std::string> lines = e2e::ReadLog(elsewhere_ / "debug.log");
    ExpectInstalledPackages(lines);
    e2e::ExpectCleanEnding(lines);
    EXPECT_FALSE(fs::exists(home_ / ".local"));
}

TEST_F(InstallTest, AnInstallAtAPrefixOffThePathRunsFromItsMenuEntry) {
    // cmake --install writes the launcher's path at that prefix into the entry.
    const fs::path prefix = scratch_ / "prefix with space";
    ASSERT_EQ(
        Run("'" CMAKE_COMMAND "' --install '" BUILD_DIR "' --prefix " + Quoted(prefix.string()),
            std::nullopt),
        0)
        << output_;
    std::string exec;
    std::ifstream entry(prefix / "share/applications/brakka3d.desktop");
    for (std::string line; std::getline(entry, line);) {
        if (line.rfind("Exec=", 0) == 0)
            exec = line.substr(5);
    }
    // A path with a space is quoted for the menu as the entry's rules say.
    ASSERT_EQ(exec, "\"" + (prefix / "bin/brakka3d-launch").string() + "\"");
    ASSERT_EQ(RunOffscreen(exec, std::nullopt), 0) << output_;
    const std::vector<std::string> lines = e2e::ReadLog(DefaultDataDir() / "debug.log");
    EXPECT_TRUE(Contains(lines, "> Arquivo de pacote " +
                                    (prefix / "share/brakka3d/dados.zpf").string() +
                                    " aberto com sucesso."));
    e2e::ExpectCleanEnding(lines);
}

TEST_F(InstallTest, WithoutAnAbsoluteHomeTheLauncherStopsWithAMessage) {
    for (const std::string home : {"", "relative"}) {
        SCOPED_TRACE("HOME='" + home + "'");
        EXPECT_EQ(Run(menuCommand_, std::nullopt, "HOME=" + Quoted(home)), 1);
        EXPECT_NE(output_.find("brakka3d-launch: HOME is not an absolute path"), std::string::npos)
            << output_;
        EXPECT_TRUE(fs::is_empty(elsewhere_));
    }
}

}  // namespace

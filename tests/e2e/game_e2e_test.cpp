// Runs the real game in a scratch directory, ends it the way a user or the
// system would, and reads the debug.log it leaves behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/display_loss.h"
#include "tests/e2e/game_log.h"

namespace fs = std::filesystem;

namespace {

class GameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("brakka_e2e_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs a shell command in the scratch directory; gives its exit code.
    int Shell(const std::string& command) {
        const std::string line = "cd '" + dir_.string() + "' && " + command + " > output.txt 2>&1";
        const int status = std::system(line.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Starts the game in a virtual X display, lets it render for a while, sends
    // it `signal` and gives the game's exit code. The game runs in the
    // foreground of its shell: a background job would start with SIGINT ignored.
    int PlayUnderX(const char* signal = "TERM", double seconds = 2.5) {
        return Shell(
            "timeout 60 xvfb-run -a -s '-screen 0 1024x768x24' timeout -k 10 --preserve-status "
            "-s " +
            std::string(signal) + " " + std::to_string(seconds) + " '" + GAME_PATH + "'");
    }

    std::vector<std::string> Log() { return e2e::ReadLog(dir_ / "debug.log"); }

    bool Logged(const std::string& wanted) {
        for (const std::string& line : Log()) {
            if (line == wanted)
                return true;
        }
        return false;
    }

    void ExpectCleanEnding() { e2e::ExpectCleanEnding(Log()); }

    void WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Plays the game in a virtual X display with the built packages: xdotool
    // focuses its window (`$wid` to the actions), does `actions` like a player
    // at the keyboard and mouse, and the game must end by itself, cleanly.
    void PlayWithXdotool(const std::string& actions) {
        for (const char* package : {"dados.zpf", "skybox6.zpf"})
            fs::copy_file(fs::path(RUN_DIR) / package, dir_ / package);
        WriteFile("play.sh",
                  "timeout -k 5 50 '" + std::string(GAME_PATH) +
                      "' & game=$!\n"
                      "wid=$(timeout 20 xdotool search --sync --name 'ZOR Brakka 3D BETA' | "
                      "head -n 1)\n"
                      "[ -n \"$wid\" ] || { kill $game; exit 90; }\n"
                      "xdotool windowfocus --sync \"$wid\"; sleep 1\n"
                      // A first start's welcome goes with the first key.
                      "xdotool key space; sleep 0.3\n" +
                      actions + "wait $game; echo \"game ended with $?\"\n");
        EXPECT_EQ(Shell("timeout 60 xvfb-run -a -s '-screen 0 1024x768x24' sh play.sh"), 0);
        std::ifstream output(dir_ / "output.txt");
        const std::string text((std::istreambuf_iterator<char>(output)), {});
        EXPECT_NE(text.find("game ended with 0"), std::string::npos) << text;
        ExpectCleanEnding();
    }

    fs::path dir_;
};

TEST_F(GameTest, OpensRendersAndEndsCleanlyOnSigterm) {
    EXPECT_EQ(PlayUnderX("TERM"), 0);
    EXPECT_TRUE(Logged("> Direct3d iniciado com sucesso em 640x480x32bpp, Z-Buffer 32bits:1."));
    ExpectCleanEnding();
    // It rendered: a second of frames went into the statistics.
    const std::vector<std::string> lines = Log();
    const std::string highest = lines[lines.size() - 5];
    EXPECT_NE(highest, "> Maior taxa de framerate..: 0 fps.");
}

TEST_F(GameTest, SigintEndsItTheSameWay) {
    EXPECT_EQ(PlayUnderX("INT", 1.5), 0);
    ExpectCleanEnding();
}

TEST_F(GameTest, HonoursTheSizeWrittenByZcfg) {
    const std::string zcfg = std::string("'") + ZCFG_PATH + "'";
    ASSERT_EQ(Shell(zcfg + " write --width 800 --height 600"), 0);
    EXPECT_EQ(PlayUnderX("TERM", 1.5), 0);
    EXPECT_TRUE(Logged("> Direct3d iniciado com sucesso em 800x600x32bpp, Z-Buffer 32bits:1."));
    ExpectCleanEnding();
}

TEST_F(GameTest, GarbageConfigurationIsReportedAndIgnored) {
    WriteFile("config.cfg", "this is not a configuration file at all....");
    EXPECT_EQ(PlayUnderX("TERM", 1.5), 0);
    EXPECT_TRUE(
        Logged(">WARNING: Erro ao ler arquivo de configurações \"config.cfg\". Arquivo inválido."));
    EXPECT_TRUE(Logged("> Direct3d iniciado com sucesso em 640x480x32bpp, Z-Buffer 32bits:1."));
    ExpectCleanEnding();
}

TEST_F(GameTest, AnAbsurdSizeFailsDeviceCreationAndEndsWithCodeZero) {
    // Width 100000, height -3: no back buffer can be made. Headless, the error
    // box goes to standard error instead of waiting for a click.
    std::string bytes("[ZORCFGFileV10]", 15);
    bytes.push_back('\0');
    const int32_t size[2] = {100000, -3};
    bytes.append(reinterpret_cast<const char*>(size), sizeof size);
    bytes.append(std::string("\0\0\0\0\1\1\1\1\1\1\1\0", 12));
    WriteFile("config.cfg", bytes);
    const std::string game = std::string("'") + GAME_PATH + "'";
    EXPECT_EQ(Shell("SDL_VIDEODRIVER=offscreen timeout 20 " + game), 0);
    EXPECT_TRUE(Logged("> Falha ao criar dispositivo Direct3D com Mixed vertex processing."));
    EXPECT_TRUE(
        Logged(">ERRO: Não foi possivel ativar o Direct3D sob estas configurações: "
               "width 100000, height -3, bpp 32, fullscreen 0"));
    const std::vector<std::string> lines = Log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "> " + std::string(50, '='));
    std::ifstream output(dir_ / "output.txt");
    const std::string text((std::istreambuf_iterator<char>(output)), {});
    EXPECT_NE(text.find("Não foi possivel ativar o Direct3D"), std::string::npos);
}

TEST_F(GameTest, WithoutAUsableDisplayItSaysSoAndFailsAtOnce) {
    // Over ssh or on a text console SDL would settle for its offscreen driver
    // and the game would play unseen until killed; the timeout tells that apart.
    for (const char* package : {"dados.zpf", "skybox6.zpf"})
        fs::copy_file(fs::path(RUN_DIR) / package, dir_ / package);
    const struct {
        const char* what;
        const char* environment;
    } cases[] = {
        {"no display named", "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER"},
        {"a display that is not there", "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Shell(std::string(c.environment) + " timeout -k 5 20 '" + GAME_PATH + "'"), 1);
        std::ifstream output(dir_ / "output.txt");
        const std::string text((std::istreambuf_iterator<char>(output)), {});
        EXPECT_NE(text.find("brakka3d: ZOR Brakka 3D needs a display to open its window on"),
                  std::string::npos)
            << text;
        const std::vector<std::string> lines = Log();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[lines.size() - 4],
                  ">ERRO: Nenhum display disponível para a janela do jogo; o jogo foi encerrado.");
        EXPECT_EQ(lines.back(), "> " + std::string(50, '='));
    }
}

TEST_F(GameTest, StartUpLoadsEveryPictureOfBothPackagesInOrder) {
    for (const char* package : {"dados.zpf", "skybox6.zpf"}) {
        fs::copy_file(fs::path(RUN_DIR) / package, dir_ / package);
    }
    EXPECT_EQ(PlayUnderX("TERM", 2.0), 0);
    const char* pictures[] = {
        "loading.tga",    "barras.tga",   "setas.tga",    "direcao.tga",      "fonte03.tga",
        "agua.bmp",       "circagua.tga", "explosao.tga", "particulas01.tga", "predio.bmp",
        "ladrilho01.bmp", "pedra02.bmp",  "mac_01.tga",   "back.bmp",         "front.bmp",
        "left.bmp",       "right.bmp",    "top.bmp",      "bottom.bmp",
    };
    std::vector<std::string> loaded;
    for (const std::string& line : Log()) {
        const std::string prefix = "> Textura ";
        const std::string suffix = " carregada com sucesso.";
        if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + suffix.size() &&
            line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
            loaded.push_back(
                line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
        }
    }
    EXPECT_EQ(loaded, std::vector<std::string>(std::begin(pictures), std::end(pictures)));
    EXPECT_TRUE(Logged("> Tamanho de fonte lido com sucesso em fonte03.dat."));
    EXPECT_TRUE(Logged("> A estrutura principal do mapa foi criada com sucesso."));
    EXPECT_TRUE(Logged("> X Mesh animado birutas.x carregado com sucesso."));
    EXPECT_TRUE(Logged(">  --> Número de Bones..: 4"));
    EXPECT_TRUE(Logged("> X Mesh skybox.x carregado com sucesso."));
    for (const std::string& line : Log()) {
        EXPECT_NE(line.rfind(">WARNING", 0), 0u) << line;
        EXPECT_NE(line.rfind(">ERRO", 0), 0u) << line;
    }
    ExpectCleanEnding();
}

TEST_F(GameTest, TheWindowShowsTheGamesIconToTheWindowManager) {
    // The icon entry of dados.zpf, 64 x 64, as the X server holds it for the
    // title bar and the task switcher.
    PlayWithXdotool(
        "xprop -id \"$wid\" _NET_WM_ICON | head -n 1 > icon.txt\n"
        "xdotool keydown Escape; sleep 0.3; xdotool keyup Escape\n");
    std::ifstream icon(dir_ / "icon.txt");
    const std::string text((std::istreambuf_iterator<char>(icon)), {});
    EXPECT_NE(text.find("Icon (64 x 64)"), std::string::npos) << text;
}

TEST_F(GameTest, RealKeyPressesReachTheGameAndEscapeEndsIt) {
    // Each key is held for a few frames so the game's once-per-press test sees
    // it whatever the frame rate.
    PlayWithXdotool(
        "for key in space w w Escape; do\n"
        "  xdotool keydown $key; sleep 0.3; xdotool keyup $key; sleep 0.3\n"
        "done\n");
}

TEST_F(GameTest, TheOptionsScreenWorksWithMouseAndKeysAndWritesTheSettings) {
    // On the 640 x 480 window the screen's rows are where the game draws them:
    // the menu's Options at (320, 297), then on the options page the
    // statistics' value at (470, 313), the first player's name at (300, 105).
    // The screen reads the window's own key and mouse messages, so short key
    // presses do; the game's Escape at the end is held for a few frames. Down
    // from a name passes its player's control on the way. The names are typed
    // in ASCII: xdotool types other letters by remapping a key for a moment,
    // which a loaded machine can lose (the window layer's own test reads
    // Latin-1 and beyond from SDL's text events).
    PlayWithXdotool(
        "xdotool key F1; sleep 0.5\n"
        "xdotool mousemove --window \"$wid\" 320 297 click 1; sleep 0.5\n"
        "xdotool mousemove --window \"$wid\" 470 313 click 1; sleep 0.5\n"
        "xdotool mousemove --window \"$wid\" 300 105 click 1; sleep 0.5\n"
        "xdotool type --delay 100 'Ana K'; xdotool key Return\n"
        "xdotool key --delay 200 Down Down Return; xdotool type --delay 100 Bo\n"
        "xdotool key --delay 200 Return Down Down Down Down Return Escape; sleep 0.5\n"
        "xdotool keydown Escape; sleep 0.3; xdotool keyup Escape\n");

    std::ifstream file(dir_ / "brakka3d.ini");
    const std::string ini((std::istreambuf_iterator<char>(file)), {});
    for (const char* entry :
         {"[player1]\nname=Ana K\ncontrol=human\n", "[player2]\nname=Bo\ncontrol=human\n",
          "mute=true\n", "stats=false\n", "fullscreen=false\n"}) {
        EXPECT_NE(ini.find(entry), std::string::npos) << entry << " in\n" << ini;
    }
}

// A child process killed (and reaped) when the test leaves it behind.
struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Waits at most `seconds` for the child to end; its wait status, or -1.
    int WaitFor(double seconds) {
        for (int tick = 0; tick < seconds * 100; ++tick) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            ::usleep(10000);
        }
        return -1;
    }
};

TEST_F(GameTest, LosingTheDisplayEndsTheGameAtOnceWithItsLogClosed) {
    for (const char* package : {"dados.zpf", "skybox6.zpf"}) {
        fs::copy_file(fs::path(RUN_DIR) / package, dir_ / package);
    }
    // An X server of the test's own, on a display number it picks and writes
    // to the pipe once it takes connections.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    Child server;
    server.pid = ::fork();
    if (server.pid == 0) {
        ::close(ready[0]);
        const std::string fd = std::to_string(ready[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    std::string display;
    char c = 0;
    while (::read(ready[0], &c, 1) == 1 && c != '\n') display.push_back(c);
    ::close(ready[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";

    Child game;
    game.pid = ::fork();
    if (game.pid == 0) {
        const std::string output = (dir_ / "output.txt").string();
        if (::chdir(dir_.c_str()) != 0 || !std::freopen(output.c_str(), "w", stdout) ||
            !std::freopen(output.c_str(), "a", stderr)) {
            ::_exit(126);
        }
        ::setenv("DISPLAY", (":" + display).c_str(), 1);
        ::unsetenv("SDL_VIDEODRIVER");
        ::execl(GAME_PATH, GAME_PATH, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Playing: start-up is over and frames are being drawn.
    for (int tick = 0; tick < 600 && !Logged("> X Mesh skybox.x carregado com sucesso."); ++tick)
        ::usleep(50000);
    ASSERT_TRUE(Logged("> X Mesh skybox.x carregado com sucesso."));
    ::usleep(500000);

    ::kill(server.pid, SIGTERM);
    EXPECT_NE(server.WaitFor(20), -1) << "Xvfb did not end";
    const int status = game.WaitFor(5);
    ASSERT_NE(status, -1) << "the game still runs 5 s after its display went away";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), os::kDisplayLostExitCode);

    const std::vector<std::string> lines = Log();
    ASSERT_GE(lines.size(), 4u);
    const size_t n = lines.size();
    EXPECT_EQ(lines[n - 4], ">ERRO: A conexão com o display foi perdida; o jogo foi encerrado.");
    EXPECT_EQ(lines[n - 3], "> ");
    EXPECT_EQ(lines[n - 2].rfind(">  Debug.log encerrado em: ", 0), 0u) << lines[n - 2];
    EXPECT_EQ(lines[n - 1], "> " + std::string(50, '='));
}

TEST_F(GameTest, KeepsRunningWhenTheLogCannotBeCreated) {
    fs::create_directory(dir_ / "debug.log");
    EXPECT_EQ(PlayUnderX("TERM", 1.5), 0);
    EXPECT_TRUE(fs::is_directory(dir_ / "debug.log"));
}

}  // namespace

// Network play between two brakka3d-run processes on this machine, over the
// loopback only: a seeded match of two computers, the host drawing 25 frames a
// second and the joiner 20, ends with the same winner on both and every turn's
// checksum alike in both logs, also with one window in the background for ten
// seconds and on a link that loses a fifth of its datagrams each way (inside a
// network namespace the test makes); and a host killed while its throw flies
// leaves the joiner to finish the match on its own, its computer taking the
// host's thrower, without a crash. And the real game, on two X displays of its
// own, hosts and joins from the options screen as a player does it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/game_log.h"
#include "tests/e2e/processes.h"
#include "tests/e2e/run_dir.h"
#include "tests/e2e/stats.h"
#include "tests/support/free_port.h"

namespace {

namespace fs = std::filesystem;
using e2e::Runner;
using e2e::Stats;

// A free UDP port of the loopback.
uint16_t FreePort() {
    return testsupport::FreePort(SOCK_DGRAM);
}

// Every turn's end a log tells of: the frame and the checksum, sent or
// compared.
std::map<long, std::string> TurnChecksums(const std::vector<std::string>& log) {
    std::map<long, std::string> turns;
    const std::string mark = "Rede: fim de vez no quadro ";
    for (const std::string& line : log) {
        const size_t at = line.find(mark);
        const size_t sum = line.find(", soma ");
        if (at == std::string::npos || sum == std::string::npos)
            continue;
        turns[std::stol(line.substr(at + mark.size()))] = line.substr(sum + 7, 16);
    }
    return turns;
}

// A network namespace of the test's own with only its loopback up, where
// nftables drops `percent` of the UDP datagrams to and from one port, each way
// on its own; deleted with everything in it when the test ends.
class LossyLoopback {
  public:
    LossyLoopback() : name_("brakka-loss-" + std::to_string(::getpid())) {}
    LossyLoopback(const LossyLoopback&) = delete;
    LossyLoopback& operator=(const LossyLoopback&) = delete;
    ~LossyLoopback() {
        if (made_)
            Run("ip netns delete " + name_);
    }

    // False, with what the system said, where the test may not make one.
    bool Make(const fs::path& scratch, uint16_t port, int percent, std::string* why) {
        const fs::path rules = scratch / "loss.nft";
        {
            const std::string drop = "numgen random mod 100 < " + std::to_string(percent) + " drop";
            std::ofstream out(rules);
            out << "table inet brakka_loss {\n  chain out {\n"
                << "    type filter hook output priority 0; policy accept;\n"
                << "    udp dport " << port << " " << drop << "\n"
                << "    udp sport " << port << " " << drop << "\n  }\n}\n";
        }
        const fs::path said = scratch / "netns.txt";
        made_ = Run("ip netns add " + name_, said);
        const bool ready = made_ && Run("ip -n " + name_ + " link set lo up", said) &&
                           Run("ip netns exec " + name_ + " nft -f '" + rules.string() + "'", said);
        if (!ready) {
            std::ifstream in(said);
            *why = std::string((std::istreambuf_iterator<char>(in)), {});
        }
        return ready;
    }
    const std::string& Name() const { return name_; }

  private:
    static bool Run(const std::string& command, const fs::path& output = "/dev/null") {
        return std::system(
                   ("timeout 20 " + command + " > '" + output.string() + "' 2>&1").c_str()) == 0;
    }

    std::string name_;
    bool made_ = false;
};

class NetE2eTest : public e2e::RunDirTest {
  protected:
    NetE2eTest() : RunDirTest("brakka_net_") {}

    void SetUp() override {
        RunDirTest::SetUp();
        for (const char* side : {"host", "join"}) {
            fs::create_directories(dir_ / side);
            for (const char* package : {"dados.zpf", "skybox6.zpf"})
                fs::copy_file(dir_ / package, dir_ / side / package);
        }
        port_ = FreePort();
        ASSERT_NE(port_, 0);
    }

    std::string HostScript(const std::string& afterConnecting) const {
        return "option player1.name Hostess\noption player1.control hard\n"
               "option player2.control hard\noption rules.mode match\noption rules.wins 1\n"
               "net host 127.0.0.1:" +
               std::to_string(port_) + "\nawait connected 2000\nstats\n" + afterConnecting;
    }
    std::string JoinScript(const std::string& afterConnecting) const {
        return "option player2.name Joiner\noption player2.control hard\n"
               "option player1.control hard\nnet join 127.0.0.1:" +
               std::to_string(port_) + "\nawait connected 2000\nstats\n" + afterConnecting;
    }

    // A seeded match of two computers, the host drawing 25 frames a second and
    // the joiner 20, each doing `hostAway` or `joinAway` once the game is on:
    // both end the match with the same winner and score, every turn's
    // checksum alike in both logs. The joiner leaves two seconds after it has
    // seen the end, time for what is still on its way to land on any link; the
    // host waits for that, so that nothing it sent is lost to its own leaving.
    void PlayOneMatchOnBoth(const std::string& hostAway, const std::string& joinAway,
                            const std::string& netns = "", int fps = 0,
                            const std::vector<std::string>& joinProgram = {}) {
        Runner host, joiner;
        host.Start(dir_ / "host", 1.0 / 25,
                   HostScript(hostAway + "await over 60000\nstats\nawait alone 60000\n"), netns,
                   fps);
        joiner.Start(dir_ / "join", 1.0 / 20,
                     JoinScript(joinAway + "await over 60000\nstats\nelapse 2\nnet leave\n"), netns,
                     0, joinProgram);
        const int joinStatus = joiner.Wait(900);
        const int hostStatus = host.Wait(60);
        ASSERT_TRUE(WIFEXITED(joinStatus)) << "see " << dir_;
        ASSERT_TRUE(WIFEXITED(hostStatus)) << "see " << dir_;
        ASSERT_EQ(WEXITSTATUS(joinStatus), 0) << "see " << dir_ / "join/errors.txt";
        ASSERT_EQ(WEXITSTATUS(hostStatus), 0) << "see " << dir_ / "host/errors.txt";

        const std::vector<Stats> h = e2e::ReadStats((dir_ / "host/stats.txt").string());
        const std::vector<Stats> j = e2e::ReadStats((dir_ / "join/stats.txt").string());
        ASSERT_GE(h.size(), 2u);
        ASSERT_GE(j.size(), 2u);
        EXPECT_EQ(h[0].Text("net"), "playing");
        EXPECT_EQ(h[0].Int("own"), 0);
        EXPECT_EQ(j[0].Int("own"), 1);
        for (const std::vector<Stats>* side : {&h, &j}) {
            for (size_t i = 1; i + 1 < side->size(); ++i)
                EXPECT_EQ((*side)[i].Text("net"), "playing") << "still one game while away";
        }
        EXPECT_EQ(h.back().Int("phase"), 3);
        EXPECT_EQ(j.back().Int("phase"), 3);
        EXPECT_GE(h.back().Int("winner"), 0);
        EXPECT_EQ(h.back().Int("winner"), j.back().Int("winner"));
        EXPECT_EQ(h.back().Text("score"), j.back().Text("score"));
        EXPECT_EQ(h.back().Int("repairs") + j.back().Int("repairs"), 0);
        EXPECT_EQ(h.back().Int("dropped") + j.back().Int("dropped"), 0);

        const std::map<long, std::string> hostTurns =
            TurnChecksums(e2e::ReadLog(dir_ / "host/debug.log"));
        const std::map<long, std::string> joinTurns =
            TurnChecksums(e2e::ReadLog(dir_ / "join/debug.log"));
        EXPECT_GE(hostTurns.size(), 3u) << "a match of a few turns";
        EXPECT_EQ(hostTurns, joinTurns) << "each turn's end, sent by one and compared by the other";
        for (const char* side : {"host", "join"}) {
            for (const std::string& line : e2e::ReadLog(dir_ / side / "debug.log"))
                EXPECT_EQ(line.find("diferente"), std::string::npos) << side << ": " << line;
            e2e::ExpectCleanEnding(e2e::ReadLog(dir_ / side / "debug.log"));
        }
        // The joiner saw the end in one game with the host and left first, so it
        // never waited in vain for an answer. (Whether its goodbye got through
        // is the host's affair.)
        EXPECT_EQ(j.back().Text("net"), "playing");
        for (const std::string& line : e2e::ReadLog(dir_ / "join/debug.log"))
            EXPECT_EQ(line.find("caiu"), std::string::npos) << line;
    }

    uint16_t port_ = 0;
};

TEST_F(NetE2eTest, TwoGamesPlayOneSeededMatchToTheSameWinnerWithEveryTurnAlike) {
    PlayOneMatchOnBoth("", "");
}

// The same match with a Windows game as the joiner: BRAKKA_WINDOWS_RUNNER
// names it, the program that starts it first (Wine's wrapper), the parts
// parted by ';' (scripts/windows sets it). Both builds, one winner, every
// turn's checksum alike.
TEST_F(NetE2eTest, AWindowsGameUnderWineJoinsAndBothPlayTheMatchToTheSameWinner) {
    const char* windows = std::getenv("BRAKKA_WINDOWS_RUNNER");
    if (windows == nullptr)
        GTEST_SKIP() << "no Windows runner named (BRAKKA_WINDOWS_RUNNER; scripts/windows)";
    std::vector<std::string> program;
    std::stringstream parts(windows);
    for (std::string part; std::getline(parts, part, ';');) program.push_back(part);
    PlayOneMatchOnBoth("", "", "", 0, program);
}

// Away for longer than the other side waits for an answer: the window in the
// background draws nothing but the connection is answered all the same. The
// joiner goes while it watches the host's turn, the host while its own turn
// waits for it.
struct AwayCase {
    const char* name;
    std::string hostAway, joinAway;
};

class NetAwayTest : public NetE2eTest, public ::testing::WithParamInterface<AwayCase> {};

TEST_P(NetAwayTest, AWindowInTheBackgroundForTenSecondsKeepsTheMatchGoing) {
    PlayOneMatchOnBoth(GetParam().hostAway, GetParam().joinAway);
}

INSTANTIATE_TEST_SUITE_P(
    Window, NetAwayTest,
    ::testing::Values(AwayCase{"JoinerLosesTheFocus", "",
                               "wait 30\nfocus lost\nelapse 10\nstats\nfocus gained\n"},
                      AwayCase{"HostMinimised",
                               "wait 30\nminimize on\nelapse 10\nstats\nminimize off\n", ""}),
    [](const ::testing::TestParamInfo<AwayCase>& info) { return info.param.name; });

TEST_F(NetE2eTest, ALinkLosingAFifthOfItsDatagramsEachWayPlaysTheMatchToTheSameWinner) {
    // ENet sends again what was lost; the two games must neither part nor
    // differ. Both play inside a namespace of the test's own, on its loopback,
    // at 60 frames a second as on a display: unbounded, they would answer so
    // fast that ENet's waits never grow long enough to matter.
    LossyLoopback link;
    std::string why;
    if (!link.Make(dir_, port_, 20, &why))
        GTEST_SKIP() << "no network namespace with nftables can be made here (it needs root, "
                        "iproute2 and nftables): "
                     << why;
    PlayOneMatchOnBoth("", "", link.Name(), 60);
}

TEST_F(NetE2eTest, AHostKilledMidFlightLeavesTheJoinerToFinishTheMatchAlone) {
    Runner host, joiner;
    std::string hostPlay;
    for (int i = 0; i < 4000; ++i) hostPlay += "wait 2\nstats\n";
    host.Start(dir_ / "host", 1.0 / 25, HostScript(hostPlay));
    // The joiner's computer plays the first thrower once the host is gone.
    joiner.Start(dir_ / "join", 1.0 / 25,
                 JoinScript("await alone 100000\nstats\nawait over 100000\nstats\n"));
    // The host's throw in the air: its thrower's turn, a projectile flying.
    bool killed = false;
    for (int tick = 0; tick < 6000 && !killed; ++tick) {
        for (const Stats& s : e2e::ReadStats((dir_ / "host/stats.txt").string())) {
            if (s.Text("net") == "playing" && s.Int("current") == 0 && s.Int("flight") == 1) {
                host.Kill();
                killed = true;
                break;
            }
        }
        ::usleep(50000);
    }
    ASSERT_TRUE(killed) << "the host never threw; see " << dir_;
    const int status = joiner.Wait(900);
    ASSERT_TRUE(WIFEXITED(status)) << "the joiner did not end; see " << dir_;
    ASSERT_EQ(WEXITSTATUS(status), 0) << "see " << dir_ / "join/errors.txt";

    const std::vector<Stats> j = e2e::ReadStats((dir_ / "join/stats.txt").string());
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[1].Text("net"), "off");
    EXPECT_EQ(j[2].Int("phase"), 3) << "the match was played to its end here";
    EXPECT_GE(j[2].Int("winner"), 0);
    const std::vector<std::string> log = e2e::ReadLog(dir_ / "join/debug.log");
    bool lost = false;
    for (const std::string& line : log)
        lost = lost || line.find("Rede: a conexão com Hostess caiu") != std::string::npos;
    EXPECT_TRUE(lost);
    e2e::ExpectCleanEnding(log);
}

TEST_F(NetE2eTest, TheRealGameHostsAndJoinsBetweenTwoXDisplays) {
    // Each side's settings give its thrower to the computer and name the
    // network; xdotool presses F1, clicks the menu's Network game at (320, 209)
    // of the 640 x 480 window, then the first button, Host game or Join game,
    // at (194, 409), as a player would.
    for (const char* side : {"host", "join"}) {
        const bool hosting = std::string(side) == "host";
        std::ofstream ini(dir_ / side / "brakka3d.ini");
        ini << "[player1]\nname=Hostess\ncontrol=" << (hosting ? "easy" : "human")
            << "\n[player2]\nname=Joiner\ncontrol=" << (hosting ? "human" : "easy")
            << "\n[network]\nmode=" << side << "\naddress=127.0.0.1\nport=" << port_ << "\n";
    }
    {
        std::ofstream drive(dir_ / "drive.sh");
        drive << "timeout -k 5 60 '" << GAME_PATH
              << "' & game=$!\n"
                 "wid=$(timeout 20 xdotool search --sync --name 'ZOR Brakka 3D BETA' | head -n 1)\n"
                 "[ -n \"$wid\" ] || { kill $game; exit 90; }\n"
                 "xdotool windowfocus --sync \"$wid\"; sleep 1\n"
                 "xdotool key F1; sleep 0.5\n"
                 "xdotool mousemove --window \"$wid\" 320 209 click 1; sleep 0.5\n"
                 "xdotool mousemove --window \"$wid\" 194 409 click 1\n"
                 "sleep \"$1\"\n"
                 "xdotool keydown Escape; sleep 0.3; xdotool keyup Escape\n"
                 "wait $game; echo \"game ended with $?\"\n";
    }
    // The joiner comes a few seconds after the host and leaves first.
    const std::string x = "xvfb-run -a -s '-screen 0 800x600x24' sh ../drive.sh ";
    const std::string line = "cd '" + dir_.string() +
                             "' && export SDL_AUDIODRIVER=dummy && (cd host && " + x +
                             "24 > drive.txt 2>&1) & (sleep 4; cd '" + dir_.string() +
                             "/join' && " + x + "14 > drive.txt 2>&1) & wait";
    ASSERT_EQ(std::system(("timeout 90 sh -c \"" + line + "\"").c_str()), 0);
    for (const char* side : {"host", "join"}) {
        std::ifstream output(dir_ / side / "drive.txt");
        const std::string text((std::istreambuf_iterator<char>(output)), {});
        EXPECT_NE(text.find("game ended with 0"), std::string::npos) << side << ": " << text;
    }
    const auto logged = [&](const char* side, const std::string& part) {
        for (const std::string& l : e2e::ReadLog(dir_ / side / "debug.log")) {
            if (l.find(part) != std::string::npos)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(logged("host", "Rede: esperando outro jogador na porta " + std::to_string(port_)));
    EXPECT_TRUE(logged("host", "Rede: jogo 1 com Joiner começa (jogo livre"));
    EXPECT_TRUE(logged("join", "Rede: jogo 1 com Hostess começa (jogo livre"));
    EXPECT_TRUE(logged("host", "igual.") || logged("join", "igual."))
        << "a turn's end compared on one side or the other";
    EXPECT_TRUE(logged("host", "Rede: Joiner saiu do jogo; o jogo segue aqui."));
    for (const char* side : {"host", "join"}) {
        EXPECT_FALSE(logged(side, "diferente")) << side;
        e2e::ExpectCleanEnding(e2e::ReadLog(dir_ / side / "debug.log"));
    }
}

}  // namespace

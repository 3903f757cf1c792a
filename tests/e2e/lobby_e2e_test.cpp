// Online play through brakka3d-server between two homes, each behind a home
// router of its own, in network namespaces the test makes and removes itself:
//
//   home1 (192.168.1.2) -- router1 (NAT) --+
//   home2 (192.168.1.2) -- router2 (NAT) --+-- server (10.99.0.1, on a bridge)
//                             stranger (10.99.0.9) --+
//
// Both homes use the same private addresses, as homes do; the routers
// masquerade them (nftables), so the server only ever sees the routers', and
// neither home can be reached from outside: every connection goes outwards. A
// seeded match of two computers is played through a room, the second home
// over the server's WebSocket side, with a spectator from the stranger's
// namespace, to the same winner on all three; the server killed in the middle
// of a match leaves both homes playing on by themselves, each saying so; and
// hostile members (garbage, a flood, code guessing, one that never speaks)
// are parted while a real match on the same server plays on. Where the
// namespaces cannot be made the tests fail, saying why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/game_log.h"
#include "tests/e2e/processes.h"
#include "tests/e2e/run_dir.h"
#include "tests/e2e/stats.h"

namespace {

namespace fs = std::filesystem;
using e2e::Process;
using e2e::Runner;
using e2e::Stats;

constexpr const char* kServer = "10.99.0.1";
constexpr int kEnetPort = 27216;
constexpr int kWsPort = 27217;

bool Run(const std::string& command, const fs::path& said) {
    return std::system(("timeout 20 " + command + " >> '" + said.string() + "' 2>&1").c_str()) == 0;
}

// The namespaces, their links, routes and NAT; all deleted when the test ends.
class Homes {
  public:
    Homes() : tag_(std::to_string(::getpid() % 100000)) {}
    Homes(const Homes&) = delete;
    Homes& operator=(const Homes&) = delete;
    ~Homes() {
        for (const std::string& ns : made_) Run("ip netns delete " + ns, "/dev/null");
    }

    std::string Ns(const std::string& name) const { return "bk" + tag_ + "-" + name; }

    // False, with what the system said, where they cannot be made.
    bool Make(const fs::path& scratch, std::string* why) {
        const fs::path said = scratch / "netns.txt";
        bool ok = true;
        for (const char* name : {"server", "router1", "router2", "home1", "home2", "stranger"}) {
            ok = ok && Run("ip netns add " + Ns(name), said);
            if (ok)
                made_.push_back(Ns(name));
            ok = ok && Run("ip -n " + Ns(name) + " link set lo up", said);
        }
        const std::string server = Ns("server");
        ok = ok && Run("ip -n " + server + " link add br0 type bridge", said) &&
             Run("ip -n " + server + " addr add " + kServer + "/24 dev br0", said) &&
             Run("ip -n " + server + " link set br0 up", said);
        // Each router's outside and the stranger on the server's bridge.
        const struct {
            const char* name;
            const char* address;
        } outside[] = {
            {"router1", "10.99.0.2"}, {"router2", "10.99.0.3"}, {"stranger", "10.99.0.9"}};
        for (int i = 0; ok && i < 3; ++i) {
            const std::string ns = Ns(outside[i].name), up = "up" + std::to_string(i);
            ok = Run("ip -n " + ns + " link add wan type veth peer name " + up + " netns " + server,
                     said) &&
                 Run("ip -n " + server + " link set " + up + " master br0 up", said) &&
                 Run("ip -n " + ns + " addr add " + outside[i].address + "/24 dev wan", said) &&
                 Run("ip -n " + ns + " link set wan up", said);
        }
        // Each home behind its router, the same private network in both.
        for (int h = 1; ok && h <= 2; ++h) {
            const std::string home = Ns("home" + std::to_string(h));
            const std::string router = Ns("router" + std::to_string(h));
            const fs::path nat = scratch / ("nat" + std::to_string(h) + ".nft");
            {
                std::ofstream out(nat);
                out << "table ip home_nat {\n  chain post {\n"
                    << "    type nat hook postrouting priority 100; policy accept;\n"
                    << "    oifname \"wan\" masquerade\n  }\n"
                    << "  chain in {\n    type filter hook forward priority 0; policy drop;\n"
                    << "    iifname \"lan\" accept\n"
                    << "    ct state established,related accept\n  }\n}\n";
            }
            ok = Run("ip -n " + router + " link add lan type veth peer name eth0 netns " + home,
                     said) &&
                 Run("ip -n " + router + " addr add 192.168.1.1/24 dev lan", said) &&
                 Run("ip -n " + router + " link set lan up", said) &&
                 Run("ip -n " + home + " addr add 192.168.1.2/24 dev eth0", said) &&
                 Run("ip -n " + home + " link set eth0 up", said) &&
                 Run("ip -n " + home + " route add default via 192.168.1.1", said) &&
                 Run("ip netns exec " + router + " sysctl -qw net.ipv4.ip_forward=1", said) &&
                 Run("ip netns exec " + router + " nft -f '" + nat.string() + "'", said);
        }
        if (!ok) {
            std::ifstream in(said);
            *why = std::string((std::istreambuf_iterator<char>(in)), {});
        }
        return ok;
    }

  private:
    std::string tag_;
    std::vector<std::string> made_;
};

class LobbyE2eTest : public e2e::RunDirTest {
  protected:
    LobbyE2eTest() : RunDirTest("brakka_lobby_") {}

    void SetUp() override {
        RunDirTest::SetUp();
        for (const char* side : {"server", "host", "join", "watch", "probe"}) {
            fs::create_directories(dir_ / side);
            for (const char* package : {"dados.zpf", "skybox6.zpf"})
                fs::copy_file(dir_ / package, dir_ / side / package);
        }
        std::string why;
        // Not a skip: without the namespaces nothing here is shown.
        ASSERT_TRUE(homes_.Make(dir_, &why))
            << "the network namespaces of this test cannot be made here (they need root, "
               "iproute2, a bridge, veth and nftables): "
            << why;
        {
            std::ofstream ini(dir_ / "server/server.ini");
            ini << "[server]\nport = " << kEnetPort << "\nwebsocket_port = " << kWsPort << "\n";
        }
        server_.Start(
            dir_ / "server",
            {"ip", "netns", "exec", homes_.Ns("server"), SERVER_PATH, "--config", "server.ini"},
            "server.log", "server-errors.txt");
        ASSERT_TRUE(ServerSaid("Servidor: pronto", 10)) << "see " << dir_ / "server";
    }

    // Whether the server's log holds `part`, looking for `seconds` at most.
    bool ServerSaid(const std::string& part, double seconds = 0) const {
        for (int tick = 0;; ++tick) {
            std::ifstream in(dir_ / "server/server.log");
            for (std::string line; std::getline(in, line);) {
                if (line.find(part) != std::string::npos)
                    return true;
            }
            if (tick >= seconds * 20)
                return false;
            ::usleep(50000);
        }
    }

    // The host's script: a match of two Hard computers in a room of its own.
    static std::string HostScript(const std::string& then) {
        return std::string(
                   "option player1.name Hostess\noption player1.control hard\n"
                   "option player2.control hard\noption rules.mode match\n"
                   "option rules.wins 1\nnet create ") +
               kServer + ":" + std::to_string(kEnetPort) +
               "\nawait room 3000\nstats\nawait connected 6000\nstats\n" + then;
    }
    static std::string JoinScript(const std::string& how, const std::string& code,
                                  const std::string& then) {
        return "option player2.name Joiner\noption player2.control hard\n"
               "option player1.control hard\n" +
               how + " " + code +
               (how.find(std::to_string(kWsPort)) != std::string::npos ? " ws" : "") +
               "\nawait connected 3000\nstats\n" + then;
    }
    static std::string EnetAt() {
        return std::string("net enter ") + kServer + ":" + std::to_string(kEnetPort);
    }
    static std::string WsAt() {
        return std::string("net enter ") + kServer + ":" + std::to_string(kWsPort);
    }

    // The host started in home1; the room's code once it has one.
    std::string StartHost(const std::string& then) {
        host_.Start(dir_ / "host", 1.0 / 60, HostScript(then), homes_.Ns("home1"), 60);
        for (int tick = 0; tick < 400; ++tick) {
            const std::vector<Stats> s = e2e::ReadStats((dir_ / "host/stats.txt").string());
            if (!s.empty() && s[0].Text("room") != "-")
                return s[0].Text("room");
            ::usleep(50000);
        }
        return {};
    }

    // Each of `runners` ends by itself, with status 0.
    void AllEnd(std::initializer_list<Runner*> runners) {
        for (Runner* r : runners) {
            const int status = r->Wait(900);
            ASSERT_TRUE(WIFEXITED(status)) << "see " << dir_;
            ASSERT_EQ(WEXITSTATUS(status), 0) << "see " << dir_;
        }
    }

    Homes homes_;
    Process server_;
    Runner host_, joiner_, watcher_;
};

TEST_F(LobbyE2eTest, TwoHomesBehindRoutersPlayOneMatchWithASpectatorToTheSameWinner) {
    const std::string code = StartHost("await over 200000\nstats\nawait alone 200000\n");
    ASSERT_EQ(code.size(), 9u) << "no room; see " << dir_;
    joiner_.Start(
        dir_ / "join", 1.0 / 50,
        JoinScript(WsAt(), code, "say good luck\nawait over 200000\nstats\nelapse 2\nnet leave\n"),
        homes_.Ns("home2"), 50);
    // The spectator comes once the match is on, and types a line in the chat.
    ASSERT_TRUE(ServerSaid("como jogador", 20)) << "see " << dir_;
    watcher_.Start(dir_ / "watch", 1.0 / 40,
                   std::string("net watch ") + kServer + ":" + std::to_string(kEnetPort) + " " +
                       code +
                       "\nawait connected 3000\nstats\nkey tap T\ntype nice throw\n"
                       "key tap Return\nawait over 200000\nstats\n",
                   homes_.Ns("stranger"), 40);
    ASSERT_NO_FATAL_FAILURE(AllEnd({&joiner_, &host_, &watcher_}));
    const std::vector<Stats> h = e2e::ReadStats((dir_ / "host/stats.txt").string());
    const std::vector<Stats> j = e2e::ReadStats((dir_ / "join/stats.txt").string());
    const std::vector<Stats> w = e2e::ReadStats((dir_ / "watch/stats.txt").string());
    ASSERT_EQ(h.size(), 3u);
    ASSERT_EQ(j.size(), 2u);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(h[1].Text("net"), "playing");
    EXPECT_EQ(j[0].Int("own"), 1);
    EXPECT_EQ(w[0].Int("own"), -1);
    EXPECT_EQ(w[0].Text("room"), code);
    EXPECT_GE(h[2].Int("winner"), 0);
    EXPECT_EQ(j[1].Int("winner"), h[2].Int("winner"));
    EXPECT_EQ(w[1].Int("winner"), h[2].Int("winner")) << "the spectator saw the same match";
    EXPECT_EQ(j[1].Text("score"), h[2].Text("score"));
    EXPECT_EQ(h[2].Int("repairs") + j[1].Int("repairs"), 0);
    // The joiner's line, said before the spectator came, and the spectator's.
    EXPECT_EQ(h[2].Int("chat"), 2);
    EXPECT_EQ(j[1].Int("chat"), 2);
    EXPECT_EQ(w[1].Int("chat"), 1);
    // The server saw the routers, never a home.
    EXPECT_TRUE(ServerSaid("sala 1 aberta por 10.99.0.2"));
    EXPECT_TRUE(ServerSaid("10.99.0.3 entrou na sala 1 como jogador"));
    EXPECT_TRUE(ServerSaid("10.99.0.9 entrou na sala 1 como espectador"));
    EXPECT_FALSE(ServerSaid("192.168."));
    for (const char* side : {"host", "join", "watch"})
        e2e::ExpectCleanEnding(e2e::ReadLog(dir_ / side / "debug.log"));
}

TEST_F(LobbyE2eTest, TheServerKilledMidMatchLeavesBothHomesPlayingOnWithAMessage) {
    const std::string rest = "await alone 200000\nstats\nawait over 200000\nstats\n";
    const std::string code = StartHost(rest);
    ASSERT_EQ(code.size(), 9u) << "no room; see " << dir_;
    joiner_.Start(dir_ / "join", 1.0 / 60, JoinScript(WsAt(), code, rest), homes_.Ns("home2"), 60);
    ASSERT_TRUE(ServerSaid("como jogador", 20)) << "see " << dir_;
    ::sleep(5);
    server_.Kill();
    ASSERT_NO_FATAL_FAILURE(AllEnd({&joiner_, &host_}));
    for (const char* side : {"host", "join"}) {
        // Connected, alone, over: the last three of either side's stats.
        const std::vector<Stats> s = e2e::ReadStats((dir_ / side / "stats.txt").string());
        ASSERT_GE(s.size(), 3u) << side;
        const size_t n = s.size();
        EXPECT_EQ(s[n - 3].Text("net"), "playing") << side;
        EXPECT_EQ(s[n - 2].Text("net"), "off") << side;
        EXPECT_EQ(s[n - 2].Int("notice"), 5) << side << ": the connection was lost";
        EXPECT_EQ(s[n - 1].Int("phase"), 3) << side << ": the match played to its end here";
        bool said = false;
        for (const std::string& line : e2e::ReadLog(dir_ / side / "debug.log"))
            said = said ||
                   line.find("caiu (3 s sem resposta); o jogo segue aqui") != std::string::npos;
        EXPECT_TRUE(said) << side;
        e2e::ExpectCleanEnding(e2e::ReadLog(dir_ / side / "debug.log"));
    }
}

TEST_F(LobbyE2eTest, HostileMembersArePartedWhileARealMatchPlaysOn) {
    const std::string code = StartHost("await over 200000\nstats\nawait alone 200000\n");
    ASSERT_EQ(code.size(), 9u) << "no room; see " << dir_;
    joiner_.Start(dir_ / "join", 1.0 / 60,
                  JoinScript(EnetAt(), code, "await over 200000\nstats\nelapse 2\nnet leave\n"),
                  homes_.Ns("home2"), 60);
    ASSERT_TRUE(ServerSaid("como jogador", 20)) << "see " << dir_;
    const std::string server = std::string(kServer) + ":" + std::to_string(kEnetPort);
    struct {
        const char* kind;
        const char* reason;  // as lobbywire::Reason numbers it
    } const hostile[] = {{"garbage", "7"}, {"flood", "6"}, {"guess", "9"}, {"silent", "8"}};
    std::vector<Process> probes(std::size(hostile));
    for (size_t i = 0; i < std::size(hostile); ++i) {
        probes[i].Start(dir_ / "probe",
                        {"ip", "netns", "exec", homes_.Ns("stranger"), PROBE_PATH, "hostile",
                         hostile[i].kind, server, "--room", code, "--seconds", "20"},
                        std::string(hostile[i].kind) + ".txt",
                        std::string(hostile[i].kind) + "-errors.txt");
    }
    for (size_t i = 0; i < std::size(hostile); ++i) {
        const int status = probes[i].Wait(60);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << hostile[i].kind;
        std::ifstream in(dir_ / "probe" / (std::string(hostile[i].kind) + ".txt"));
        const std::string said((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(said.find(std::string("parted=1 reason=") + hostile[i].reason), std::string::npos)
            << hostile[i].kind << ": " << said;
    }
    ASSERT_NO_FATAL_FAILURE(AllEnd({&joiner_, &host_}));
    const std::vector<Stats> h = e2e::ReadStats((dir_ / "host/stats.txt").string());
    const std::vector<Stats> j = e2e::ReadStats((dir_ / "join/stats.txt").string());
    ASSERT_EQ(h.size(), 3u);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_GE(h[2].Int("winner"), 0);
    EXPECT_EQ(j[1].Int("winner"), h[2].Int("winner"));
    EXPECT_EQ(h[2].Int("repairs") + j[1].Int("repairs"), 0);
    for (const char* side : {"host", "join"}) {
        for (const std::string& line : e2e::ReadLog(dir_ / side / "debug.log"))
            EXPECT_EQ(line.find("Saguão: o servidor encerrou"), std::string::npos) << line;
    }
}

}  // namespace

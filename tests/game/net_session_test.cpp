// Network play between two headless games in this process, over the loopback
// only: the handshake starting one game on both, a match played by two
// computers at different frame paces ending the same on both sides with every
// turn's checksum equal, a game made to differ brought back from the side
// whose turn it was, packets from a hostile peer dropped and never acted on,
// another version refused with both named, and the other side leaving, falling
// silent or never answering. Every loop is bounded and ends by itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/ai/computer_duel.h"
#include "game/ai/computer_player.h"
#include "game/app/net_screen.h"
#include "game/net/memory.h"
#include "game/net/session.h"
#include "game/sim/game_bytes.h"
#include "game/sim/game_state.h"
#include "tests/game/city_fixture.h"
#include "tests/game/net_side.h"

namespace {

using nettest::Side;
using netwire::Packet;
using netwire::PacketType;

constexpr const char* kLoopback = "127.0.0.1";

// A peer that speaks the packets by hand, for what no game of ours sends.
struct RawPeer {
    NetLink link;

    void Send(const Packet& packet) {
        uint8_t bytes[netwire::kMaxPacket];
        const size_t size = netwire::EncodePacket(packet, bytes, sizeof bytes);
        ASSERT_GT(size, 0u);
        ASSERT_TRUE(link.Send(bytes, size));
        link.Flush();
    }
    void SendBytes(std::vector<uint8_t> bytes) {
        ASSERT_TRUE(link.Send(bytes.data(), bytes.size()));
        link.Flush();
    }
    // The packets that came, read.
    std::vector<Packet> received;
    std::vector<std::vector<uint8_t>> stateBytes;  // of each Sync, in order
    bool closed = false;

    void Poll() {
        for (;;) {
            const NetLink::Event event = link.Poll();
            if (event == NetLink::Event::None)
                return;
            if (event == NetLink::Event::Closed || event == NetLink::Event::TimedOut)
                closed = true;
            if (event != NetLink::Event::Received)
                continue;
            Packet packet;
            const char* why = nullptr;
            if (netwire::DecodePacket(link.Data(), link.Size(), &packet, &why)) {
                if (packet.type == PacketType::Sync)
                    stateBytes.emplace_back(packet.sync.state,
                                            packet.sync.state + packet.sync.stateSize);
                received.push_back(packet);
            }
        }
    }
};

Packet HelloOf(const char* version, const char* name) {
    Packet packet;
    packet.type = PacketType::Hello;
    std::strcpy(packet.versions.game, version);
    std::strcpy(packet.hello.name, name);
    return packet;
}

class NetSessionTest : public citytest::CityTest {
  protected:
    void TearDown() override {
        host_.reset();
        joiner_.reset();
        CityTest::TearDown();
    }

    // The two sides, the host at `hostSeconds` a frame, the joiner at
    // `joinSeconds`; each side's own computer plays its turns.
    void MakeSides(float hostSeconds, float joinSeconds) {
        host_ = std::make_unique<Side>(hostSeconds, 11);
        joiner_ = std::make_unique<Side>(joinSeconds, 99);
        ASSERT_TRUE(host_->started && joiner_->started);
        host_->settings.players[0].name = "Hostess";
        host_->settings.rules = RulesMode::Match;
        host_->settings.wins = 1;
        joiner_->settings.players[1].name = "Joiner";
        // What the joiner's own settings say of the rules counts for nothing.
        joiner_->settings.rules = RulesMode::FreePlay;
    }

    // Frames of both until `done` or `frames` have passed; true when done.
    bool Run(const std::function<bool()>& done, int frames) {
        for (int i = 0; i < frames; ++i) {
            if (done())
                return true;
            host_->Frame();
            joiner_->Frame();
        }
        return done();
    }

    // Hosts on a free port of the loopback and joins it; both playing.
    void Connect() {
        ASSERT_TRUE(host_->net.Host(kLoopback, 0));
        ASSERT_NE(host_->net.Port(), 0);
        ASSERT_TRUE(joiner_->net.Join(kLoopback, host_->net.Port()));
        ASSERT_TRUE(Run([&] { return host_->net.Playing() && joiner_->net.Playing(); }, 600));
    }

    // Lets the side that is behind play what has come, the other holding still.
    void CatchUp() {
        for (int i = 0; i < 200; ++i) {
            for (Side* side : {host_.get(), joiner_.get()}) {
                if (side->net.Watching()) {
                    side->net.Service(*side->game, side->settings, side->frameSeconds);
                    side->net.Play(*side->game, FrameInput{});
                }
            }
            ::usleep(1000);
        }
    }

    // Real time passes for a session that waits on the other side's silence.
    bool RunFor(double seconds, const std::function<bool()>& done,
                const std::function<void()>& frame) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (done())
                return true;
            frame();
            ::usleep(5000);
        }
        return done();
    }

    // One frame of the host, then what came to a peer of ours.
    std::function<void()> HostWith(RawPeer& peer) {
        return [this, &peer] {
            host_->Frame();
            peer.Poll();
        };
    }

    std::unique_ptr<Side> host_, joiner_;
};

TEST_F(NetSessionTest, TheHandshakeStartsTheHostsGameOnBothSides) {
    MakeSides(1.0f / 60, 1.0f / 60);
    Connect();
    const GameState& a = *host_->game;
    const GameState& b = *joiner_->game;
    EXPECT_EQ(GameChecksum(a), GameChecksum(b));
    EXPECT_STREQ(a.throwers.records[0].name, "Hostess");
    EXPECT_STREQ(b.throwers.records[1].name, "Joiner");
    EXPECT_TRUE(b.match.Active()) << "the host's rules decide";
    EXPECT_EQ(b.match.winsNeeded, 1);
    EXPECT_EQ(host_->net.Own(), 0);
    EXPECT_EQ(joiner_->net.Own(), 1);
    EXPECT_EQ(host_->net.Watching(), a.throwers.current == 1);
    EXPECT_EQ(joiner_->net.Watching(), b.throwers.current == 0);
    EXPECT_STREQ(host_->net.Status().peer, "Joiner");
    EXPECT_STREQ(joiner_->net.Status().peer, "Hostess");
    EXPECT_EQ(joiner_->net.Status().notice, NetNotice::Started);
    EXPECT_TRUE(LoggedPart("Rede: jogo 1 com Joiner começa (partida"));
}

TEST_F(NetSessionTest, TwoPacesPlayOneMatchToTheSameWinnerWithEveryTurnAlike) {
    // The host draws at 60 frames a second, the joiner at 45: each turn is
    // played at its authority's pace and replayed exactly by the other.
    MakeSides(1.0f / 60, 1.0f / 45);
    Connect();
    uint64_t heapAfterWarmUp = 0;
    int frames = 0;
    const bool over = Run(
        [&] {
            if (++frames == 2400)
                heapAfterWarmUp = netmemory::HeapAllocations();
            return host_->game->match.phase == MatchPhase::MatchOver &&
                   joiner_->game->match.phase == MatchPhase::MatchOver;
        },
        60000);
    ASSERT_TRUE(over) << "no winner in 60000 frames";
    CatchUp();
    EXPECT_EQ(host_->game->match.winner, joiner_->game->match.winner);
    EXPECT_EQ(GameChecksum(*host_->game), GameChecksum(*joiner_->game));

    const NetFigures h = host_->net.Figures(), j = joiner_->net.Figures();
    EXPECT_EQ(h.frames, j.frames);
    EXPECT_GE(h.syncs + j.syncs, 8u) << "a match of a few turns, each compared";
    EXPECT_EQ(h.repairs + j.repairs, 0u) << "the same frames give the same game";
    EXPECT_EQ(h.dropped + j.dropped, 0u);
    EXPECT_FALSE(LoggedPart("diferente"));
    EXPECT_TRUE(LoggedPart("igual."));
    // Past the first turns, playing takes nothing more from the heap for ENet.
    if (frames > 2400) {
        EXPECT_EQ(netmemory::HeapAllocations(), heapAfterWarmUp);
    }
}

TEST_F(NetSessionTest, AGameMadeToDifferIsBroughtBackFromTheSideWhoseTurnItWas) {
    struct Case {
        const char* what;
        std::function<void(GameState&)> spoil;
    };
    const Case cases[] = {
        {"a block gone from the city",
         [](GameState& g) {
             for (int j = 13; j >= 0; --j) {
                 if (g.city.IsSolid(15, j, 2)) {
                     g.city.RemoveBlocks(15, j, 2, 0);
                     break;
                 }
             }
         }},
        {"another wind", [](GameState& g) { g.clock.windX += 0.5f; }},
        {"its own turn, it thinks", [](GameState& g) { g.throwers.current ^= 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeSides(1.0f / 60, 1.0f / 50);
        Connect();
        Run([] { return false; }, 30);
        Side& watcher = host_->game->throwers.current == 0 ? *joiner_ : *host_;
        c.spoil(*watcher.game);
        ASSERT_NE(GameChecksum(*host_->game), GameChecksum(*joiner_->game));
        // Until a few turns have passed.
        ASSERT_TRUE(Run(
            [&] { return host_->net.Figures().syncs + joiner_->net.Figures().syncs >= 4; }, 12000));
        CatchUp();
        EXPECT_EQ(GameChecksum(*host_->game), GameChecksum(*joiner_->game));
        EXPECT_GE(watcher.net.Figures().repairs, 1u);
        EXPECT_TRUE(LoggedPart("o estado do outro lado foi tomado"));
        EXPECT_TRUE(host_->net.Playing() && joiner_->net.Playing());
        host_.reset();
        joiner_.reset();
    }
}

TEST_F(NetSessionTest, PacketsAHostilePeerSendsAreDroppedWithALineAndNeverActedOn) {
    MakeSides(1.0f / 60, 1.0f / 60);
    Side& host = *host_;
    ASSERT_TRUE(host.net.Host(kLoopback, 0));
    RawPeer peer;
    const std::function<void()> both = HostWith(peer);
    ASSERT_TRUE(peer.link.Connect(kLoopback, host.net.Port()));
    ASSERT_TRUE(RunFor(
        5, [&] { return peer.link.Connected(); }, both));
    peer.Send(HelloOf(netwire::kGameVersion, "Mallory"));
    ASSERT_TRUE(RunFor(
        5, [&] { return host.net.Playing() && !peer.stateBytes.empty(); }, both));
    // New games until the host has the first turn: whatever the peer then
    // sends of the game is out of it.
    host.computerPlays = false;
    for (int i = 0; i < 30 && host.game->throwers.current != 0; ++i)
        ASSERT_TRUE(host.net.Restart(*host.game, host.settings));
    ASSERT_EQ(host.game->throwers.current, 0);
    RunFor(
        0.5, [] { return false; }, both);
    uint8_t game = 0;
    for (const Packet& p : peer.received) {
        if (p.type == PacketType::Welcome)
            game = p.welcome.game;
    }

    Packet frame;
    frame.type = PacketType::Frame;
    frame.frame.game = game;
    frame.frame.seq = host.net.Figures().frames + 1;
    frame.frame.seconds = 0.25f;
    frame.frame.input.buttons = 1;  // a charge begun
    std::vector<uint8_t> forceAbove50(netwire::kFrameSize);
    netwire::EncodePacket(frame, forceAbove50.data(), forceAbove50.size());
    const float force = 60;
    std::memcpy(forceAbove50.data() + 27, &force, sizeof force);
    // Bytes of a game where it is the peer's turn.
    const std::vector<uint8_t>& state = peer.stateBytes.back();
    Packet claim;
    claim.type = PacketType::Sync;
    claim.sync.game = game;
    claim.sync.seq = frame.frame.seq;
    claim.sync.state = state.data();
    claim.sync.stateSize = state.size();
    claim.sync.checksum = Checksum64(state.data(), state.size());

    const uint32_t droppedBefore = host.net.Figures().dropped;
    peer.Send(frame);                                    // a throw out of turn
    peer.SendBytes(forceAbove50);                        // a force no charge holds
    peer.SendBytes({0x99, 1, 2, 3});                     // no packet at all
    peer.Send(HelloOf(netwire::kGameVersion, "Again"));  // a greeting mid-game
    peer.Send(claim);                                    // a game out of turn
    ASSERT_TRUE(RunFor(
        5, [&] { return host.net.Figures().dropped - droppedBefore >= 5; }, both));
    EXPECT_EQ(host.net.Figures().dropped - droppedBefore, 5u);
    for (const char* why :
         {"jogada fora da vez", "força fora de 0 a 50", "tipo de pacote desconhecido",
          "apresentação fora de hora", "estado fora da vez"}) {
        EXPECT_TRUE(LoggedPart(std::string("Rede: pacote descartado (") + why + ").")) << why;
    }
    // The host's own frames, with nobody at its controls, are all that played.
    EXPECT_EQ(host.game->throwers.current, 0);
    EXPECT_EQ(host.game->flow.charging, 0);
    EXPECT_FALSE(host.game->projectiles.InFlight());
    EXPECT_TRUE(host.net.Playing());
}

TEST_F(NetSessionTest, AnotherVersionIsRefusedWithBothVersionsNamed) {
    MakeSides(1.0f / 60, 1.0f / 60);
    // A joiner of another version at our host.
    ASSERT_TRUE(host_->net.Host(kLoopback, 0));
    RawPeer oldJoiner;
    ASSERT_TRUE(oldJoiner.link.Connect(kLoopback, host_->net.Port()));
    ASSERT_TRUE(RunFor(
        5, [&] { return oldJoiner.link.Connected(); }, HostWith(oldJoiner)));
    oldJoiner.Send(HelloOf("0.0.1", "Old"));
    ASSERT_TRUE(RunFor(
        5, [&] { return oldJoiner.closed; }, HostWith(oldJoiner)));
    ASSERT_FALSE(oldJoiner.received.empty());
    EXPECT_EQ(oldJoiner.received.front().type, PacketType::Refuse);
    EXPECT_STREQ(oldJoiner.received.front().versions.game, netwire::kGameVersion);
    EXPECT_EQ(host_->net.State(), NetState::Waiting) << "the host waits on for another";
    EXPECT_TRUE(LoggedPart(std::string("o outro jogo é da versão 0.0.1 (protocolo 1), este da ") +
                           netwire::kGameVersion));

    // Our joiner at a host of another version.
    RawPeer newHost;
    ASSERT_TRUE(newHost.link.Listen(kLoopback, 0));
    ASSERT_TRUE(joiner_->net.Join(kLoopback, newHost.link.Port()));
    ASSERT_TRUE(RunFor(
        5, [&] { return !newHost.received.empty(); },
        [&] {
            joiner_->Frame();
            newHost.Poll();
        }));
    EXPECT_STREQ(newHost.received.front().hello.name, "Joiner");
    Packet refuse;
    refuse.type = PacketType::Refuse;
    std::strcpy(refuse.versions.game, "9.9.9");
    newHost.Send(refuse);
    ASSERT_TRUE(RunFor(
        5, [&] { return joiner_->net.State() == NetState::Off; },
        [&] {
            joiner_->Frame();
            newHost.Poll();
        }));
    EXPECT_EQ(joiner_->net.Status().notice, NetNotice::Refused);
    char line[160];
    NetStatusText(joiner_->net.Status(), line, sizeof line);
    EXPECT_EQ(
        std::string(line),
        std::string("Refused: the other game is version 9.9.9, this one ") + netwire::kGameVersion);
}

TEST_F(NetSessionTest, TheOtherSideGoneLeavesTheGameToGoOnHere) {
    // Leaving: the other side knows at once.
    MakeSides(1.0f / 60, 1.0f / 60);
    Connect();
    joiner_->net.Leave();
    ASSERT_TRUE(Run([&] { return host_->net.State() == NetState::Off; }, 100));
    EXPECT_EQ(host_->net.Status().notice, NetNotice::Left);
    EXPECT_FALSE(host_->net.Watching()) << "the settings play the joiner's thrower again";
    EXPECT_TRUE(LoggedPart("Rede: Joiner saiu do jogo; o jogo segue aqui."));

    // Falling silent: the joiner stops answering, as a killed game does.
    MakeSides(1.0f / 60, 1.0f / 60);
    Connect();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunFor(
        NetLink::kTimeoutMs / 1000.0 + 3, [&] { return host_->net.State() == NetState::Off; },
        [&] { host_->Frame(); }));
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, NetLink::kTimeoutMs / 2000.0);
    EXPECT_EQ(host_->net.Status().notice, NetNotice::Lost);
    EXPECT_TRUE(LoggedPart("caiu"));

    // Nobody there: no answer within the timeout.
    joiner_.reset();
    MakeSides(1.0f / 60, 1.0f / 60);
    RawPeer nobody;
    ASSERT_TRUE(nobody.link.Listen(kLoopback, 0));
    const uint16_t deadPort = nobody.link.Port();
    nobody.link.Close();
    ASSERT_TRUE(joiner_->net.Join(kLoopback, deadPort));
    ASSERT_TRUE(RunFor(
        NetLink::kTimeoutMs / 1000.0 + 3, [&] { return joiner_->net.State() == NetState::Off; },
        [&] { joiner_->Frame(); }));
    EXPECT_EQ(joiner_->net.Status().notice, NetNotice::Unreachable);
}

TEST_F(NetSessionTest, AGameThatNeverSaysWhoItIsIsPartedFromAndTheHostWaitsForAnother) {
    MakeSides(1.0f / 60, 1.0f / 60);
    ASSERT_TRUE(host_->net.Host(kLoopback, 0));
    RawPeer silent;
    ASSERT_TRUE(silent.link.Connect(kLoopback, host_->net.Port()));
    ASSERT_TRUE(RunFor(
        5, [&] { return silent.link.Connected(); }, HostWith(silent)));
    // The host's frames pass half a second each: just short of the time to say
    // who it is, the silent game still holds the place; past it, it is gone.
    host_->frameSeconds = 0.5f;
    const int shortOf = static_cast<int>(NetSession::kHelloSeconds / host_->frameSeconds);
    const std::function<void()> frame = HostWith(silent);
    for (int i = 0; i < shortOf; ++i) frame();
    EXPECT_FALSE(LoggedPart("não se apresentou"));
    ASSERT_TRUE(RunFor(
        5, [&] { return silent.closed; }, HostWith(silent)));
    EXPECT_TRUE(
        LoggedPart("Rede: um jogo conectou e não se apresentou em 5 s; a vaga está "
                   "livre de novo."));
    EXPECT_EQ(host_->net.State(), NetState::Waiting);

    host_->frameSeconds = 1.0f / 60;
    ASSERT_TRUE(joiner_->net.Join(kLoopback, host_->net.Port()));
    EXPECT_TRUE(Run([&] { return host_->net.Playing() && joiner_->net.Playing(); }, 600));
}

TEST_F(NetSessionTest, AHostIsJoinedByItsNameAndAnUnknownNameIsSaidOnce) {
    MakeSides(1.0f / 60, 1.0f / 60);
    ASSERT_TRUE(host_->net.Host(kLoopback, 0));
    // Looked up from the hosts file, on a thread of its own.
    ASSERT_TRUE(joiner_->net.Join("localhost", host_->net.Port()));
    EXPECT_EQ(joiner_->net.State(), NetState::Joining);
    EXPECT_TRUE(RunFor(
        5, [&] { return host_->net.Playing() && joiner_->net.Playing(); },
        [&] {
            host_->Frame();
            joiner_->Frame();
        }));

    // A label longer than 63 letters is no name at all: the resolver refuses it
    // without asking a name server.
    const std::string unknown = std::string(64, 'a') + ".invalid";
    MakeSides(1.0f / 60, 1.0f / 60);
    ASSERT_TRUE(joiner_->net.Join(unknown.c_str(), 27215));
    ASSERT_TRUE(RunFor(
        5, [&] { return joiner_->net.State() == NetState::Off; }, [&] { joiner_->Frame(); }));
    EXPECT_EQ(joiner_->net.Status().notice, NetNotice::CannotJoin);
    EXPECT_TRUE(LoggedPart("Rede: o endereço " + unknown + " não foi encontrado."));
}

TEST_F(NetSessionTest, AHostWithAGameTurnsAThirdAway) {
    MakeSides(1.0f / 60, 1.0f / 60);
    Connect();
    Side third(1.0f / 60, 5);
    ASSERT_TRUE(third.started);
    ASSERT_TRUE(third.net.Join(kLoopback, host_->net.Port()));
    ASSERT_TRUE(RunFor(
        5, [&] { return third.net.State() == NetState::Off; },
        [&] {
            host_->Frame();
            joiner_->Frame();
            third.Frame();
        }));
    EXPECT_EQ(third.net.Status().notice, NetNotice::Busy);
    EXPECT_TRUE(host_->net.Playing() && joiner_->net.Playing());
}

}  // namespace

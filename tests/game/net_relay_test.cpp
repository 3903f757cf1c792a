// Network play through a lobby server running in this process, on the
// loopback only: a room created, joined by its code over the WebSocket side and
// watched by a spectator who comes in the middle of the match, all three
// seeing the same winner and the room's chat lines; a code that names no room; and the server gone
// in the middle of a match, after which both games go on by themselves. Every loop is bounded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "game/sim/game_bytes.h"
#include "server/fronts.h"
#include "server/server_log.h"
#include "tests/game/city_fixture.h"
#include "tests/game/net_side.h"
#include "tests/support/free_port.h"

namespace {

using nettest::Side;

constexpr const char* kLoopback = "127.0.0.1";

class NetRelayTest : public citytest::CityTest {
  protected:
    void SetUp() override {
        CityTest::SetUp();
        serverlog::SetQuiet(true);
        ServerConfig config;
        config.address = kLoopback;
        config.port = 0;
        config.websocketPort = testsupport::FreePort(SOCK_STREAM);
        ASSERT_NE(config.websocketPort, 0);
        wsPort_ = config.websocketPort;
        // The frames here come far faster than a display's.
        config.limits.packetsPerSecond = 100000;
        config.limits.bytesPerSecond = 100u << 20;
        server_ = std::make_unique<LobbyServer>(config);
        ASSERT_TRUE(server_->Listen());
        host_ = std::make_unique<Side>(1.0f / 60, 11);
        joiner_ = std::make_unique<Side>(1.0f / 50, 99);
        ASSERT_TRUE(host_->started && joiner_->started);
        host_->settings.players[0].name = "Hostess";
        host_->settings.rules = RulesMode::Match;
        host_->settings.wins = 1;
        joiner_->settings.players[1].name = "Joiner";
    }
    void TearDown() override {
        for (auto* side : {&host_, &joiner_, &watcher_}) side->reset();
        server_.reset();
        CityTest::TearDown();
    }

    // Frames of every side (and the server) until `done` or `frames` have
    // passed; true when done.
    bool Run(const std::function<bool()>& done, int frames) {
        for (int i = 0; i < frames; ++i) {
            if (done())
                return true;
            for (Side* side : {host_.get(), joiner_.get(), watcher_.get()}) {
                if (side != nullptr)
                    side->Frame();
                if (server_ != nullptr)
                    server_->Service(0);
            }
            ::usleep(200);
        }
        return done();
    }

    // A room made by the host over ENet and joined over WebSocket; both playing.
    lobbywire::Code Meet() {
        EXPECT_TRUE(host_->net.CreateRoom(kLoopback, server_->EnetPort(), Carrier::Enet));
        EXPECT_TRUE(Run([&] { return host_->net.Relay().HasCode(); }, 2000));
        const lobbywire::Code code = host_->net.Relay().Code();
        EXPECT_TRUE(joiner_->net.JoinRoom(kLoopback, wsPort_, Carrier::WebSocket, code));
        EXPECT_TRUE(Run([&] { return host_->net.Playing() && joiner_->net.Playing(); }, 4000));
        return code;
    }

    std::unique_ptr<LobbyServer> server_;
    uint16_t wsPort_ = 0;
    std::unique_ptr<Side> host_, joiner_, watcher_;
};

TEST_F(NetRelayTest, ARoomPlaysOneMatchToTheSameWinnerForItsPlayersAndASpectator) {
    const lobbywire::Code code = Meet();
    ASSERT_TRUE(host_->net.Playing());
    EXPECT_EQ(host_->net.Status().room[4], '-');
    EXPECT_STREQ(joiner_->net.Status().peer, "Hostess");
    // The spectator comes once the match is under way.
    ASSERT_TRUE(Run([&] { return host_->net.Figures().syncs >= 3; }, 20000));
    watcher_ = std::make_unique<Side>(1.0f / 40, 5);
    ASSERT_TRUE(watcher_->net.WatchRoom(kLoopback, server_->EnetPort(), Carrier::Enet, code));
    ASSERT_TRUE(Run([&] { return watcher_->net.Playing(); }, 4000));
    EXPECT_TRUE(watcher_->net.Watching());
    EXPECT_EQ(watcher_->net.Own(), -1);
    // A line of a player reaches everybody in the room, the one who said it too,
    // and a spectator's the players.
    ASSERT_TRUE(joiner_->net.Relay().Say("good luck, ol\xC3\xA1", 0));
    ASSERT_TRUE(watcher_->net.Relay().Say("nice throw", 0));
    const auto heard = [](const Side& side) { return side.net.Relay().Lines().size() == 2; };
    ASSERT_TRUE(Run([&] { return heard(*host_) && heard(*joiner_) && heard(*watcher_); }, 4000));
    for (const Side* side : {host_.get(), joiner_.get(), watcher_.get()}) {
        const std::vector<ChatLine>& lines = side->net.Relay().Lines();
        const bool joinerFirst = lines[0].role == lobbywire::Role::Player;
        const ChatLine& said = lines[joinerFirst ? 0 : 1];
        const ChatLine& watched = lines[joinerFirst ? 1 : 0];
        EXPECT_STREQ(said.text, "good luck, ol\xC3\xA1");
        EXPECT_EQ(said.member, joiner_->net.Relay().Member());
        EXPECT_STREQ(watched.text, "nice throw");
        EXPECT_EQ(watched.role, lobbywire::Role::Spectator);
    }
    EXPECT_EQ(host_->net.Relay().Lines()[0].member, joiner_->net.Relay().Lines()[0].member)
        << "every member sees the lines in one order";

    const bool over = Run(
        [&] {
            return host_->game->match.phase == MatchPhase::MatchOver &&
                   joiner_->game->match.phase == MatchPhase::MatchOver &&
                   watcher_->game->match.phase == MatchPhase::MatchOver;
        },
        80000);
    ASSERT_TRUE(over) << "no winner seen by all three in 80000 frames";
    EXPECT_GE(host_->game->match.winner, 0);
    EXPECT_EQ(joiner_->game->match.winner, host_->game->match.winner);
    EXPECT_EQ(watcher_->game->match.winner, host_->game->match.winner);
    const NetFigures h = host_->net.Figures(), j = joiner_->net.Figures();
    EXPECT_EQ(h.repairs + j.repairs, 0u) << "relayed frames give the same game";
    EXPECT_EQ(h.dropped + j.dropped, 0u);
    EXPECT_FALSE(LoggedPart("diferente"));
    EXPECT_TRUE(LoggedPart("Rede: jogo alcançado no quadro")) << "the spectator caught up";
    EXPECT_EQ(server_->Rooms().Figures().rooms, 1u);
}

TEST_F(NetRelayTest, ACodeThatNamesNoRoomIsSaidSo) {
    lobbywire::Code code;
    ASSERT_TRUE(lobbywire::ReadCode("ACDE-FHJK", &code));
    ASSERT_TRUE(joiner_->net.JoinRoom(kLoopback, server_->EnetPort(), Carrier::Enet, code));
    ASSERT_TRUE(Run([&] { return joiner_->net.State() == NetState::Off; }, 4000));
    EXPECT_EQ(joiner_->net.Status().notice, NetNotice::NoRoom);
    EXPECT_STREQ(joiner_->net.Status().room, "ACDE-FHJK");
}

TEST_F(NetRelayTest, TheServerGoneMidMatchLeavesBothGamesPlayingOnHere) {
    Meet();
    ASSERT_TRUE(Run([&] { return host_->net.Figures().frames >= 300; }, 20000));
    // Killed: no goodbye, nothing more relayed.
    server_.reset();
    const auto gone = [&] {
        return host_->net.State() == NetState::Off && joiner_->net.State() == NetState::Off;
    };
    // Each side gives the server up after its timeout, in real time.
    for (int i = 0; i < 2000 && !gone(); ++i) {
        Run([] { return false; }, 1);
        ::usleep(5000);
    }
    ASSERT_TRUE(gone());
    for (Side* side : {host_.get(), joiner_.get()}) {
        EXPECT_EQ(side->net.Status().notice, NetNotice::Lost);
        // The game goes on here, by itself.
        const uint64_t before = GameChecksum(*side->game);
        for (int i = 0; i < 120; ++i) {
            side->game->clock.SetFrameTime(side->frameSeconds);
            AdvanceGame(*side->game,
                        WithComputerPlay({}, side->computer.Play(*side->game, RulesMode::Match)),
                        nullptr);
        }
        EXPECT_NE(GameChecksum(*side->game), before);
    }
    EXPECT_TRUE(LoggedPart("o jogo segue aqui"));
}

}  // namespace

// The lobby's rooms without a socket: a room made and joined by its code, the
// packets of players and spectators relayed to whom they are for, and every
// limit parting the one over it with its reason while the room's match goes
// on untouched. The clock is the test's.
#include "server/lobby.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "server/server_log.h"

namespace {

using lobbywire::Message;
using lobbywire::Reason;
using lobbywire::Role;
using lobbywire::Type;

// What the lobby delivered to each connection, read back, and whom it parted.
struct Outlet : LobbyOutlet {
    // Raw messages by connection, oldest first. Looking up a connection that got nothing creates
    // an empty entry, so Take needs no special case for it.
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> delivered;
    // Grows for the length of a test and is not emptied by Take, so a connection once parted stays
    // so for Parted.
    std::vector<uint32_t> parted;

    void Deliver(uint32_t connection, const uint8_t* data, size_t size) override {
        // Copies the bytes into a vector of their own, so nothing here depends on how long the
        // lobby keeps its buffer.
        delivered[connection].emplace_back(data, data + size);
    }
    void Part(uint32_t connection) override { parted.push_back(connection); }

    // The messages `connection` got since the last look.
    std::vector<Message> Take(uint32_t connection) {
        std::vector<Message> out;
        for (const std::vector<uint8_t>& bytes : delivered[connection]) {
            Message m;
            const char* why = nullptr;
            // An EXPECT, because an ASSERT cannot be used in a function that returns a value. A
            // message that fails to decode is still added to the result, so the counts stay those
            // of what was delivered.
            EXPECT_TRUE(lobbywire::DecodeLobby(bytes.data(), bytes.size(), &m, &why)) << why;
            if (m.payload != nullptr) {
                // Kept past the delivery's bytes.
                payloads.emplace_back(m.payload, m.payload + m.payloadSize);
                m.payload = reinterpret_cast<const uint8_t*>(payloads.back().data());
            }
            out.push_back(m);
        }
        // Only this connection's queue is emptied. Many tests call Take just for this, to drop old
        // messages before they count new ones.
        delivered[connection].clear();
        return out;
    }
    bool Parted(uint32_t connection) const {
        return std::find(parted.begin(), parted.end(), connection) != parted.end();
    }
    std::vector<std::string> payloads;
};

lobbywire::Code CodeOf(const char* text) {
    lobbywire::Code code;
    EXPECT_TRUE(lobbywire::ReadCode(text, &code)) << text;
    return code;
}

// Public, for the abuses below to drive.
class LobbyTest : public ::testing::Test {
  public:
    LobbyTest() { serverlog::SetQuiet(true); }

    // Sends a message as a client would: encoded to bytes and handed to Receive, so the lobby's
    // own decoding is tested too. The time is now_, which stands still unless a test moves it, so
    // repeated calls all arrive at the same instant.
    void Say(uint32_t connection, const Message& m) {
        uint8_t bytes[lobbywire::kMaxMessage];
        const size_t size = lobbywire::EncodeLobby(m, bytes, sizeof bytes);
        // A size of 0 means that the message did not fit or could not be encoded. The ASSERT
        // leaves only Say, and the calling test runs on with the failure noted.
        ASSERT_GT(size, 0u);
        lobby_.Receive(connection, bytes, size, now_);
    }
    // A room of two seats made by `connection`; its code.
    lobbywire::Code MakeRoom(uint32_t connection, const char* address = "10.0.0.1") {
        EXPECT_TRUE(lobby_.Open(connection, address, now_));
        Message create;
        create.type = Type::Create;
        // Two seats are what makes a third player one too many in SitsInAFullRoom.
        create.seats = 2;
        Say(connection, create);
        const std::vector<Message> got = outlet_.Take(connection);
        EXPECT_EQ(got.size(), 1u);
        // at() throws on an empty list, so a lobby that gave no answer fails the test instead of
        // reading past the end.
        EXPECT_EQ(got.at(0).type, Type::Created);
        // The creator is member 1, which the relaying tests rely on when they name the sender.
        EXPECT_EQ(got.at(0).member, 1);
        return got.at(0).code;
    }
    void Enter(uint32_t connection, const lobbywire::Code& code, Role role,
               const char* address = "10.0.0.2") {
        // The result of Open is not checked, since some callers expect to be turned away. They
        // read the outcome from the outlet instead.
        lobby_.Open(connection, address, now_);
        Message join;
        join.type = Type::Join;
        join.code = code;
        join.role = role;
        Say(connection, join);
    }
    // Taking the payload by value keeps the bytes alive until Say has encoded them. With the
    // default of 0, the creator's packet reaches the other player and the spectators alike, while
    // a member's number sends it to that one alone.
    void Relay(uint32_t connection, std::string payload, uint8_t to = 0) {
        Message m;
        m.type = Type::Relay;
        m.member = to;
        m.payload = reinterpret_cast<const uint8_t*>(payload.data());
        m.payloadSize = payload.size();
        Say(connection, m);
    }
    // Expects the reason in the last message the connection got before it was parted, so earlier
    // ones may still be waiting in its queue. Calling it empties that queue, so a second call for
    // the same connection would fail.
    Reason PartedWith(uint32_t connection) {
        const std::vector<Message> got = outlet_.Take(connection);
        EXPECT_TRUE(outlet_.Parted(connection));
        EXPECT_FALSE(got.empty());
        return got.empty() ? Reason::Closed : got.back().reason;
    }
    // A room of a host (1) and a player (2), everything they were told taken.
    lobbywire::Code TwoPlaying() {
        // Connections 1 and 2 become members 1 and 2, so in these tests the two kinds of number
        // agree.
        const lobbywire::Code code = MakeRoom(1);
        Enter(2, code, Role::Player);
        outlet_.Take(1);
        outlet_.Take(2);
        return code;
    }
    // The two still relay to each other.
    void ExpectStillPlaying() {
        // Both speak before either queue is read, and each must then hold exactly one message, the
        // other's frame. Anything left over from before breaks the count, so callers have to empty
        // both queues first.
        Relay(1, "frame");
        Relay(2, "frame");
        const std::vector<Message> one = outlet_.Take(1), two = outlet_.Take(2);
        ASSERT_EQ(one.size(), 1u);
        ASSERT_EQ(two.size(), 1u);
        EXPECT_EQ(one[0].type, Type::Relayed);
        EXPECT_EQ(two[0].type, Type::Relayed);
        EXPECT_FALSE(outlet_.Parted(1) || outlet_.Parted(2));
    }

    // Has to stay above lobby_, as does outlet_: members are built in the order they are declared,
    // and the lobby is built from both.
    LobbyLimits limits_;
    Outlet outlet_;
    Lobby lobby_{limits_, &outlet_};
    // Milliseconds. Only the tests move it, so no limit depends on how fast the machine runs.
    uint64_t now_ = 1000;
};

TEST_F(LobbyTest, APlayerJoinsByTheCodeAndEachHearsTheOther) {
    const lobbywire::Code code = MakeRoom(1);
    EXPECT_TRUE(lobbywire::ValidCode(code.View()));
    Enter(2, code, Role::Player);
    const std::vector<Message> joiner = outlet_.Take(2);
    // The joiner first learns its own number and then gets one Member message for the player
    // already there.
    ASSERT_EQ(joiner.size(), 2u);
    EXPECT_EQ(joiner[0].type, Type::Joined);
    EXPECT_EQ(joiner[0].member, 2);
    EXPECT_EQ(joiner[1].type, Type::Member);  // the creator, there already
    EXPECT_EQ(joiner[1].member, 1);
    const std::vector<Message> host = outlet_.Take(1);
    ASSERT_EQ(host.size(), 1u);
    EXPECT_EQ(host[0].type, Type::Member);
    EXPECT_EQ(host[0].member, 2);
    EXPECT_TRUE(host[0].present);

    Relay(1, "to the joiner");
    const std::vector<Message> relayed = outlet_.Take(2);
    ASSERT_EQ(relayed.size(), 1u);
    // In a relayed message, member names the sender. In the packet going up to the lobby, the same
    // field names the one it is for.
    EXPECT_EQ(relayed[0].member, 1);
    // Built from pointer and size, since a payload has no closing zero.
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(relayed[0].payload), relayed[0].payloadSize),
        "to the joiner");
    EXPECT_TRUE(outlet_.Take(1).empty()) << "nothing comes back to the sender";
}

TEST_F(LobbyTest, ASpectatorHearsBothPlayersAndSpeaksToTheCreatorAlone) {
    const lobbywire::Code code = TwoPlaying();
    Enter(3, code, Role::Spectator, "10.0.0.3");
    EXPECT_EQ(outlet_.Take(3).size(), 3u);  // joined, then the two players
    EXPECT_EQ(outlet_.Take(1).size(), 1u);  // a spectator came
    EXPECT_EQ(outlet_.Take(2).size(), 1u);

    Relay(1, "host frame");
    Relay(2, "joiner frame");
    // Both frames reach the spectator, while the joiner gets just the host's, as its own does not
    // come back.
    EXPECT_EQ(outlet_.Take(3).size(), 2u);
    EXPECT_EQ(outlet_.Take(2).size(), 1u);
    Relay(3, "resync", 2);  // names the joiner: goes to the creator all the same
    EXPECT_TRUE(outlet_.Take(2).empty());
    const std::vector<Message> host = outlet_.Take(1);
    // Host's queue was not read since the joiner's frame came in, so that frame is still first and
    // the spectator's packet second.
    ASSERT_EQ(host.size(), 2u);  // the joiner's frame, the spectator's ask
    EXPECT_EQ(host[1].member, 3);
    Relay(1, "sync for the spectator", 3);
    EXPECT_EQ(outlet_.Take(3).size(), 1u);
    // A packet addressed to member 3 must not reach the other player as well.
    EXPECT_TRUE(outlet_.Take(2).empty());
}

TEST_F(LobbyTest, TheCreatorLeavingClosesTheRoomForEverybody) {
    const lobbywire::Code code = TwoPlaying();
    Enter(3, code, Role::Spectator, "10.0.0.3");
    outlet_.Take(3);
    // Ends the creator's connection from its own side, as a dropped link would. The lobby then has
    // to part the remaining two by itself.
    lobby_.Close(1, now_);
    EXPECT_EQ(PartedWith(2), Reason::Closed);
    EXPECT_EQ(PartedWith(3), Reason::Closed);
    // Counted before the next Enter, so it shows that the room went with its creator and not at
    // some later call.
    EXPECT_EQ(lobby_.Figures().rooms, 0u);
    // The code names no room any more.
    Enter(4, code, Role::Player, "10.0.0.4");
    EXPECT_EQ(PartedWith(4), Reason::NoRoom);
}

TEST_F(LobbyTest, APlayerLeavingIsToldToTheRestAndItsSeatIsFreeAgain) {
    const lobbywire::Code code = TwoPlaying();
    lobby_.Close(2, now_);
    const std::vector<Message> host = outlet_.Take(1);
    ASSERT_EQ(host.size(), 1u);
    EXPECT_EQ(host[0].type, Type::Member);
    // Arrivals and departures share the Member type, and present tells them apart.
    EXPECT_FALSE(host[0].present);
    // Both seats were taken before, and a third player would have been refused with RoomFull.
    // Being told Joined therefore proves that the seat was given back.
    Enter(5, code, Role::Player, "10.0.0.5");
    EXPECT_EQ(outlet_.Take(5).at(0).type, Type::Joined);
}

// Each limit parts the one over it with its reason, and the match of the
// room next to it goes on as if nothing happened.
struct LimitCase {
    // Becomes the end of the test's name, so it must be unique and hold only characters that
    // GoogleTest allows there.
    const char* name;
    Reason reason;
    // Has to end with connection 9 parted. It may leave nothing in the queues of connections 1 and
    // 2 but news of spectators, so it takes out whatever else its abuse sent them.
    void (*abuse)(LobbyTest&, const lobbywire::Code&);
};

class LobbyLimitTest : public LobbyTest, public ::testing::WithParamInterface<LimitCase> {};

// One body for all the limits: set up a match, run the abuse, check the reason, then check the
// match. Taking the players' queues in the loop also empties them, which ExpectStillPlaying needs
// for its counts.
TEST_P(LobbyLimitTest, PartsTheOneOverItAndNobodyElseNotices) {
    const lobbywire::Code code = TwoPlaying();
    GetParam().abuse(*this, code);
    EXPECT_EQ(PartedWith(9), GetParam().reason);
    // The players at most see a spectator come and go.
    for (const uint32_t player : {1u, 2u}) {
        for (const Message& m : outlet_.Take(player)) {
            EXPECT_EQ(m.type, Type::Member);
            EXPECT_EQ(m.role, Role::Spectator);
        }
    }
    ExpectStillPlaying();
    // Only the players' own room is left, so no abuse made a room or closed theirs.
    EXPECT_EQ(lobby_.Figures().rooms, 1u);
}

void Garbage(LobbyTest& t, const lobbywire::Code&) {
    // The time matches the starting value of now_, which no one has moved yet.
    t.lobby_.Open(9, "10.0.0.9", 1000);
    const uint8_t junk[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00};
    t.lobby_.Receive(9, junk, sizeof junk, 1000);
}

void RelayBeforeARoom(LobbyTest& t, const lobbywire::Code&) {
    LobbyTest& test = t;
    test.lobby_.Open(9, "10.0.0.9", test.now_);
    // The packet itself is well formed. What is wrong is that connection 9 has neither made nor
    // joined a room, and the lobby answers that with Malformed too.
    test.Relay(9, "hello?");
}

// The expected reason is Version and not the Malformed that Garbage gets, so a client that is
// merely of another version can be told so.
void AnotherVersion(LobbyTest& t, const lobbywire::Code&) {
    LobbyTest& test = t;
    test.lobby_.Open(9, "10.0.0.9", test.now_);
    const uint8_t future[] = {'Z', 'L', 2, 1, 2};
    test.lobby_.Receive(9, future, sizeof future, test.now_);
}

void NeverSpeaks(LobbyTest& t, const lobbywire::Code&) {
    LobbyTest& test = t;
    test.lobby_.Open(9, "10.0.0.9", test.now_);
    // The players talk all the while; the silent one is let go at the limit.
    for (int i = 0; i < 60; ++i) {
        // Sixty steps of 100 ms make 6 seconds, so the limit for saying nothing has to fall within
        // them. Connection 2 sends nothing in that time either and must not be parted, because it
        // sits in a room.
        test.now_ += 100;
        test.lobby_.Tick(test.now_);
        test.Relay(1, "frame");
        test.outlet_.Take(2);
    }
}

void Floods(LobbyTest& t, const lobbywire::Code& code) {
    LobbyTest& test = t;
    test.Enter(9, code, Role::Spectator, "10.0.0.9");
    // The clock stands still, so no allowance can refill between packets. The loop stops once 9 is
    // parted, and 5000 only bounds it if the limit fails to act.
    for (int i = 0; i < 5000 && !test.outlet_.Parted(9); ++i) test.Relay(9, "resync");
    // A spectator's packets go to the creator alone, so only that queue holds relayed ones. Left
    // there, they would fail the check that the players see nothing but Member messages.
    test.outlet_.Take(1);
}

void SendsTooManyBytes(LobbyTest& t, const lobbywire::Code& code) {
    LobbyTest& test = t;
    test.Enter(9, code, Role::Spectator, "10.0.0.9");
    const std::string big(60000, 'x');
    // At most 40 packets but up to 2,400,000 bytes, so this is meant to reach the limit on bytes
    // before one on the number of packets.
    for (int i = 0; i < 40 && !test.outlet_.Parted(9); ++i) test.Relay(9, big);
    test.outlet_.Take(1);
}

void ChatsTooFast(LobbyTest& t, const lobbywire::Code& code) {
    LobbyTest& test = t;
    test.Enter(9, code, Role::Spectator, "10.0.0.9");
    Message chat;
    chat.type = Type::Chat;
    // A string literal outlives the loop, so the pointer stays valid for each Say. The size of 4
    // leaves out the closing zero.
    chat.payload = reinterpret_cast<const uint8_t*>("spam");
    chat.payloadSize = 4;
    for (int i = 0; i < 20 && !test.outlet_.Parted(9); ++i) test.Say(9, chat);
    // Chat goes to every member, so both players' queues have to be emptied here, unlike in
    // Floods.
    test.outlet_.Take(1);
    test.outlet_.Take(2);
}

void GuessesCodes(LobbyTest& t, const lobbywire::Code&) {
    LobbyTest& test = t;
    // Each guess on a connection of its own, as a guesser would; the ones
    // within the rate are told there is no such room, then the address is
    // turned away.
    for (uint32_t c = 100; c < 110; ++c) {
        // Ten different connections share one address, so the guesses can only add up if they are
        // counted by address. The players sit at other addresses and are not touched by it.
        test.Enter(c, CodeOf("3467-9XYW"), Role::Player, "10.0.0.9");
        test.outlet_.Take(c);
    }
    // The eleventh guess must be answered with Guessing and no longer with NoRoom.
    test.Enter(9, CodeOf("3467-9XYX"), Role::Player, "10.0.0.9");
}

void ComesTooOften(LobbyTest& t, const lobbywire::Code&) {
    LobbyTest& test = t;
    // Fills the address exactly to its limit without closing any connection, so 9 is the first one
    // over. With a limit of 4, these would be 100 to 103. Reading the limit from the lobby keeps
    // the test right when the default changes.
    for (uint32_t c = 100; c < 100 + test.lobby_.Limits().perAddress; ++c)
        test.lobby_.Open(c, "10.0.0.9", test.now_);
    test.lobby_.Open(9, "10.0.0.9", test.now_);
}

void SitsInAFullRoom(LobbyTest& t, const lobbywire::Code& code) {
    // Both seats belong to the two players, so the code is right and only the lack of a seat can
    // refuse this one.
    t.Enter(9, code, Role::Player, "10.0.0.9");
}

void WatchesAFullRoom(LobbyTest& t, const lobbywire::Code& code) {
    LobbyTest& test = t;
    for (uint32_t c = 100; c < 100 + test.lobby_.Limits().spectators; ++c) {
        test.Enter(c, code, Role::Spectator, ("10.0.1." + std::to_string(c)).c_str());
        test.outlet_.Take(c);
    }
    test.outlet_.Take(1);
    test.outlet_.Take(2);
    test.Enter(9, code, Role::Spectator, "10.0.0.9");
}

// Flood is expected from three cases, as packets, bytes and chat lines are each tried in excess.
// The function at the end names each test after its case, so a failure shows which limit broke.
INSTANTIATE_TEST_SUITE_P(
    Abuse, LobbyLimitTest,
    ::testing::Values(LimitCase{"Garbage", Reason::Malformed, Garbage},
                      LimitCase{"RelayBeforeARoom", Reason::Malformed, RelayBeforeARoom},
                      LimitCase{"AnotherVersion", Reason::Version, AnotherVersion},
                      LimitCase{"NeverSpeaks", Reason::Silent, NeverSpeaks},
                      LimitCase{"Floods", Reason::Flood, Floods},
                      LimitCase{"SendsTooManyBytes", Reason::Flood, SendsTooManyBytes},
                      LimitCase{"ChatsTooFast", Reason::Flood, ChatsTooFast},
                      LimitCase{"GuessesCodes", Reason::Guessing, GuessesCodes},
                      LimitCase{"ComesTooOften", Reason::TooMany, ComesTooOften},
                      LimitCase{"SitsInAFullRoom", Reason::RoomFull, SitsInAFullRoom},
                      LimitCase{"WatchesAFullRoom", Reason::RoomFull, WatchesAFullRoom}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST_F(LobbyTest, ChatGoesToEveryMemberInOneOrder) {
    const lobbywire::Code code = TwoPlaying();
    Enter(3, code, Role::Spectator, "10.0.0.3");
    outlet_.Take(1);
    outlet_.Take(2);
    outlet_.Take(3);
    Message chat;
    chat.type = Type::Chat;
    chat.payload = reinterpret_cast<const uint8_t*>("nice one");
    chat.payloadSize = 8;
    // Sent by the spectator, who may not reach the second player with a relayed packet but does
    // reach both with chat.
    Say(3, chat);
    // The sender is among those who get the line, unlike with Relay, so a client can show its own
    // words when they come back.
    for (const uint32_t c : {1u, 2u, 3u}) {
        const std::vector<Message> got = outlet_.Take(c);
        ASSERT_EQ(got.size(), 1u) << c;
        EXPECT_EQ(got[0].type, Type::Said);
        EXPECT_EQ(got[0].member, 3);
        EXPECT_EQ(got[0].role, Role::Spectator);
    }
}

TEST_F(LobbyTest, RoomsAndWaitingAloneHaveTheirLimits) {
    LobbyLimits limits;
    limits.rooms = 1;
    limits.lonelyMs = 5000;
    // A second lobby with tighter limits, reporting to the same outlet. The fixture's own lobby
    // stays idle in this test, so connections 1 and 2 here belong to this one alone.
    Lobby lobby(limits, &outlet_);
    Message create;
    create.type = Type::Create;
    create.seats = 2;
    uint8_t bytes[16];
    const size_t size = lobbywire::EncodeLobby(create, bytes, sizeof bytes);
    // The first connection takes the only room there may be, so the second one's request fails
    // with ServerFull. Both send the same encoded bytes.
    for (const uint32_t c : {1u, 2u}) {
        lobby.Open(c, "10.0.0." + std::to_string(c), now_);
        lobby.Receive(c, bytes, size, now_);
    }
    EXPECT_EQ(PartedWith(2), Reason::ServerFull);
    outlet_.Take(1);
    // The wait is measured from the room's making at now_: 4000 ms is under the limit of 5000 and
    // 6000 ms is over it.
    lobby.Tick(now_ + 4000);
    EXPECT_FALSE(outlet_.Parted(1));
    lobby.Tick(now_ + 6000);
    EXPECT_EQ(PartedWith(1), Reason::Silent);
    // Parting the lonely creator also has to remove its room, or the one place for a room would
    // stay taken.
    EXPECT_EQ(lobby.Figures().rooms, 0u);
}

TEST_F(LobbyTest, CodesAreDrawnFromTheWholeAlphabet) {
    // A thousand rooms: all different, every letter used, none twice as
    // often as the rarest (a bias in the draw would show long before).
    LobbyLimits limits;
    limits.rooms = 1000;
    // All thousand creators come from one address, so this limit has to be raised along with the
    // number of rooms.
    limits.perAddress = 1000;
    Lobby lobby(limits, &outlet_);
    std::map<char, int> letters;
    std::set<std::string> codes;
    for (uint32_t c = 1; c <= 1000; ++c) {
        lobby.Open(c, "10.0.0.1", now_);
        Message create;
        create.type = Type::Create;
        create.seats = 2;
        uint8_t bytes[16];
        // The encoding happens inside the argument list. All arguments are evaluated before the
        // call, so the buffer is filled by the time Receive reads it.
        lobby.Receive(c, bytes, lobbywire::EncodeLobby(create, bytes, sizeof bytes), now_);
        const lobbywire::Code code = outlet_.Take(c).at(0).code;
        codes.insert(std::string(code.View()));
        for (const char l : code.letters) ++letters[l];
    }
    // The set drops repeats, so one code given out twice would make it smaller than 1000.
    EXPECT_EQ(codes.size(), 1000u);
    // The map only has entries for letters that were drawn, so equal sizes mean that none of the
    // alphabet was left out. A letter missing here would not show in the comparison of counts
    // below.
    ASSERT_EQ(letters.size(), lobbywire::kCodeAlphabet.size());
    // Starts above any count this test can reach, so the first letter replaces it.
    int least = 1 << 30, most = 0;
    for (const auto& [l, n] : letters) least = std::min(least, n), most = std::max(most, n);
    // If the rarest letter came up 250 times, the commonest may reach 499 at most.
    EXPECT_LT(most, 2 * least);
}

}  // namespace

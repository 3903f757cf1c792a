// The network packets as bytes: every kind written and read back the same, a
// game of another protocol still telling its version, and a table of hostile
// packets -- cut short, too long, of unknown kinds, claiming what no game can
// send -- each refused with its reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "game/net/packets.h"
#include "game/sim/game_bytes.h"

namespace {

using namespace netwire;

std::vector<uint8_t> Encode(const Packet& packet) {
    std::vector<uint8_t> bytes(kMaxPacket);
    bytes.resize(EncodePacket(packet, bytes.data(), bytes.size()));
    return bytes;
}

void SetKey(KeySet& keys, int code) {
    keys.words[code >> 6] |= uint64_t{1} << (code & 63);
}

Packet AFrame() {
    Packet p;
    p.type = PacketType::Frame;
    Frame& f = p.frame;
    f.game = 3;
    f.seq = 1234;
    f.seconds = 1.0f / 60;
    SetKey(f.input.held, flowkeys::kLeft);
    SetKey(f.input.held, flowkeys::kSpace);
    SetKey(f.input.pressed, flowkeys::kSpace);
    f.input.buttons = 1;
    f.input.dx = -37;
    f.input.dy = 4096;
    f.claims = {6.1f, -1.5717964f, 49.9f, 1, true};
    return p;
}

// A frame's bytes with one field overwritten: `offset` into the packet.
template <typename T>
std::vector<uint8_t> FrameWith(size_t offset, T value) {
    std::vector<uint8_t> bytes = Encode(AFrame());
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    return bytes;
}

Packet AWelcome() {
    Packet p;
    p.type = PacketType::Welcome;
    std::strcpy(p.versions.game, kGameVersion);
    p.welcome.game = 7;
    p.welcome.rules = RulesMode::Match;
    p.welcome.wins = 3;
    p.welcome.turnSeconds = 20;
    p.welcome.seed = 0xDEADBEEF;
    std::strcpy(p.welcome.names[0], "Z\xE9 Bo");
    return p;
}

// The welcome's bytes with one byte at `offset` set.
std::vector<uint8_t> WelcomeWith(size_t offset, uint8_t value) {
    std::vector<uint8_t> bytes = Encode(AWelcome());
    bytes[offset] = value;
    return bytes;
}

std::vector<uint8_t> Hello(const std::string& version, const std::string& name) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(PacketType::Hello), 'Z', 'B', '3', 'N',
                                  static_cast<uint8_t>(kProtocol),         0};
    bytes.push_back(static_cast<uint8_t>(version.size()));
    bytes.insert(bytes.end(), version.begin(), version.end());
    bytes.push_back(static_cast<uint8_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
}

std::vector<uint8_t> ASync(size_t stateSize, bool rightChecksum) {
    std::vector<uint8_t> state(stateSize, 0x5A);
    Packet p;
    p.type = PacketType::Sync;
    p.sync.seq = 9;
    p.sync.checksum = Checksum64(state.data(), state.size()) + (rightChecksum ? 0 : 1);
    p.sync.state = state.data();
    p.sync.stateSize = state.size();
    return Encode(p);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Where a frame's fields lie in its packet.
constexpr size_t kSeq = 2, kSeconds = 6, kHeld = 10, kPressed = 12, kButtons = 14, kDx = 15,
                 kYaw = 19, kPitch = 23, kForce = 27, kTurn = 31, kFlags = 32;
// And the welcome's rules, after its type, "ZB3N", protocol, version and game.
size_t WelcomeRules() {
    return 7 + 1 + std::strlen(kGameVersion) + 1;
}

TEST(NetPacketsTest, EveryKindReadsBackAsWritten) {
    Packet frame = AFrame();
    std::vector<uint8_t> bytes = Encode(frame);
    ASSERT_EQ(bytes.size(), kFrameSize);
    Packet read;
    const char* why = "";
    ASSERT_TRUE(DecodePacket(bytes.data(), bytes.size(), &read, &why)) << why;
    EXPECT_EQ(why, nullptr);
    EXPECT_EQ(read.frame.game, 3);
    EXPECT_EQ(read.frame.seq, 1234u);
    EXPECT_EQ(read.frame.seconds, 1.0f / 60);
    EXPECT_TRUE(read.frame.input.KeyDown(flowkeys::kLeft));
    EXPECT_TRUE(read.frame.input.KeyPressed(flowkeys::kSpace));
    EXPECT_FALSE(read.frame.input.KeyPressed(flowkeys::kLeft));
    EXPECT_TRUE(read.frame.input.ButtonDown(0));
    EXPECT_EQ(read.frame.input.dx, -37);
    EXPECT_EQ(read.frame.input.dy, 4096);
    EXPECT_EQ(read.frame.claims.pitch, -1.5717964f);
    EXPECT_EQ(read.frame.claims.force, 49.9f);
    EXPECT_EQ(read.frame.claims.turn, 1);
    EXPECT_TRUE(read.frame.claims.launched);

    const Packet welcome = AWelcome();
    bytes = Encode(welcome);
    ASSERT_TRUE(DecodePacket(bytes.data(), bytes.size(), &read, &why)) << why;
    EXPECT_FALSE(read.foreign);
    EXPECT_STREQ(read.versions.game, kGameVersion);
    EXPECT_EQ(read.welcome.game, 7);
    EXPECT_EQ(read.welcome.rules, RulesMode::Match);
    EXPECT_EQ(read.welcome.wins, 3);
    EXPECT_EQ(read.welcome.turnSeconds, 20);
    EXPECT_EQ(read.welcome.seed, 0xDEADBEEFu);
    EXPECT_STREQ(read.welcome.names[0], "Z\xE9 Bo");
    EXPECT_STREQ(read.welcome.names[1], "");

    bytes = Hello(kGameVersion, "Ana");
    ASSERT_TRUE(DecodePacket(bytes.data(), bytes.size(), &read, &why)) << why;
    EXPECT_EQ(read.type, PacketType::Hello);
    EXPECT_STREQ(read.hello.name, "Ana");

    bytes = ASync(300, true);
    ASSERT_TRUE(DecodePacket(bytes.data(), bytes.size(), &read, &why)) << why;
    EXPECT_EQ(read.sync.seq, 9u);
    ASSERT_EQ(read.sync.stateSize, 300u);
    EXPECT_EQ(read.sync.state, bytes.data() + kSyncHeaderSize);

    Packet resync;
    resync.type = PacketType::Resync;
    resync.resync = {4, 77};
    bytes = Encode(resync);
    ASSERT_EQ(bytes.size(), kResyncSize);
    ASSERT_TRUE(DecodePacket(bytes.data(), bytes.size(), &read, &why)) << why;
    EXPECT_EQ(read.resync.game, 4);
    EXPECT_EQ(read.resync.seq, 77u);

    Packet refuse;
    refuse.type = PacketType::Refuse;
    std::strcpy(refuse.versions.game, "9.9.9");
    bytes = Encode(refuse);
    ASSERT_TRUE(DecodePacket(bytes.data(), bytes.size(), &read, &why)) << why;
    EXPECT_STREQ(read.versions.game, "9.9.9");
}

TEST(NetPacketsTest, AnotherProtocolStillTellsItsVersion) {
    // Whatever follows the version in a later protocol is not read.
    std::vector<uint8_t> bytes = Hello("2.0.0", "Ana");
    bytes[5] = kProtocol + 1;
    bytes.insert(bytes.end(), {1, 2, 3, 0xFF});
    Packet read;
    const char* why = "";
    ASSERT_TRUE(DecodePacket(bytes.data(), bytes.size(), &read, &why));
    EXPECT_TRUE(read.foreign);
    EXPECT_EQ(read.versions.protocol, kProtocol + 1);
    EXPECT_STREQ(read.versions.game, "2.0.0");
}

TEST(NetPacketsTest, WhatAFramePacketCarriesIsWhatTheGameCanPlay) {
    FrameInput input;
    SetKey(input.held, flowkeys::kUp);
    SetKey(input.held, 0x32);             // M: not the game's
    SetKey(input.pressed, flowkeys::kW);  // pressed, not held
    input.buttons = 0xFF;
    input.dx = 100000;
    input.dy = -100000;
    const FrameInput wire = WireInput(input);
    EXPECT_TRUE(wire.KeyDown(flowkeys::kUp));
    EXPECT_FALSE(wire.KeyDown(0x32));
    EXPECT_FALSE(wire.KeyPressed(flowkeys::kW));
    EXPECT_EQ(wire.buttons, kButtonMask);
    EXPECT_EQ(wire.dx, kMaxMotion);
    EXPECT_EQ(wire.dy, -kMaxMotion);

    // A buffer too small for the packet takes nothing.
    uint8_t small[kFrameSize - 1];
    EXPECT_EQ(EncodePacket(AFrame(), small, sizeof small), 0u);
    Packet hello;
    std::memset(hello.hello.name, 'x', sizeof hello.hello.name);  // no end
    uint8_t out[64];
    EXPECT_EQ(EncodePacket(hello, out, sizeof out), 0u);
}

// A welcome names every player of the game, and the count is the names it
// holds: a game of two sends the two names it always sent and nothing more.
TEST(NetPacketsTest, AWelcomeNamesEveryPlayerOfTheGame) {
    const char* const names[kMaxPlayers] = {"Z\xE9 Bo", "",        "Ana",    "Rudrik",
                                            "a",        "Mirvana", "Kestel", "Dolpo"};
    for (const uint8_t players : {2, 3, 8}) {
        SCOPED_TRACE(players);
        Packet welcome = AWelcome();
        welcome.welcome.players = players;
        size_t namesSize = 0;
        for (int i = 0; i < players; ++i) {
            std::strcpy(welcome.welcome.names[i], names[i]);
            namesSize += 1 + std::strlen(names[i]);
        }
        const std::vector<uint8_t> bytes = Encode(welcome);
        EXPECT_EQ(bytes.size(), WelcomeRules() + 3 + 4 + namesSize);
        Packet read;
        const char* why = "";
        ASSERT_TRUE(DecodePacket(bytes.data(), bytes.size(), &read, &why)) << why;
        EXPECT_EQ(read.welcome.players, players);
        for (int i = 0; i < kMaxPlayers; ++i)
            EXPECT_STREQ(read.welcome.names[i], i < players ? names[i] : "") << i;
    }
    for (const uint8_t wrong : {0, 1, 9, 255}) {
        Packet welcome = AWelcome();
        welcome.welcome.players = wrong;
        EXPECT_TRUE(Encode(welcome).empty()) << "a count of " << int{wrong};
    }
}

TEST(NetPacketsTest, HostilePacketsAreRefusedWithTheirReason) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;  // part of the reason given
    };
    std::vector<uint8_t> longFrame = Encode(AFrame());
    longFrame.push_back(0);
    std::vector<uint8_t> shortFrame = Encode(AFrame());
    shortFrame.pop_back();
    std::vector<uint8_t> wrongMagic = Hello(kGameVersion, "Ana");
    wrongMagic[1] = 'X';
    // A welcome of the most players a game holds, and one name more; one of
    // three whose last name is cut short or ends in a space.
    Packet most = AWelcome();
    most.welcome.players = kMaxPlayers;
    std::vector<uint8_t> ninthName = Encode(most);
    ninthName.insert(ninthName.end(), {1, 'x'});
    Packet three = AWelcome();
    three.welcome.players = 3;
    std::strcpy(three.welcome.names[2], "Ana ");
    const std::vector<uint8_t> spacedThird = Encode(three);
    const std::vector<uint8_t> cutThird(spacedThird.begin(), spacedThird.end() - 2);
    std::vector<uint8_t> lengthPastEnd = Hello(kGameVersion, "Ana");
    lengthPastEnd.back() = 'a';
    lengthPastEnd[lengthPastEnd.size() - 4] = 9;
    const Case cases[] = {
        {"nothing", {}, "termina"},
        {"type 0", {0, 1, 2, 3}, "tipo"},
        {"type 7", {7}, "tipo"},
        {"type 255", std::vector<uint8_t>(kFrameSize, 0xFF), "tipo"},
        {"a frame cut short", shortFrame, "termina"},
        {"a frame with a byte more", longFrame, "além do fim"},
        {"larger than any packet", std::vector<uint8_t>(kMaxPacket + 1, 4), "grande"},
        {"frame number 0", FrameWith<uint32_t>(kSeq, 0), "número 0"},
        {"a frame time not a number", FrameWith(kSeconds, kNaN), "finito"},
        {"a frame time infinite", FrameWith(kSeconds, kInfinity), "finito"},
        {"a frame time below 0", FrameWith(kSeconds, -0.001f), "tempo"},
        {"a frame time past a quarter second", FrameWith(kSeconds, 0.2501f), "tempo"},
        {"a key the game has not", FrameWith<uint16_t>(kHeld, 0x0400), "tecla"},
        {"a key pressed that is not down", FrameWith<uint16_t>(kPressed, 0x0002), "tecla"},
        {"a third button", FrameWith<uint8_t>(kButtons, 0x04), "botão"},
        {"mouse motion past its bound", FrameWith<int16_t>(kDx, 4097), "movimento"},
        {"mouse motion far past it", FrameWith<int16_t>(kDx, -32768), "movimento"},
        {"a force above 50", FrameWith(kForce, 50.01f), "força"},
        {"a force below 0", FrameWith(kForce, -1.0f), "força"},
        {"a force not a number", FrameWith(kForce, kNaN), "finito"},
        {"an aim above its clamp", FrameWith(kPitch, 1.5708f), "mira"},
        {"an aim below its clamp", FrameWith(kPitch, -1.5718f), "mira"},
        {"a yaw far past a turn", FrameWith(kYaw, 300.0f), "mira"},
        {"a welcome with a ninth name", ninthName, "além do fim"},
        {"a welcome whose third name is cut short", cutThird, "termina"},
        {"a welcome whose third name ends in a space", spacedThird, "espaço"},
        {"the turn of a player past the most a game holds", FrameWith<uint8_t>(kTurn, kMaxPlayers),
         "vez"},
        {"a flag nobody knows", FrameWith<uint8_t>(kFlags, 2), "marca"},
        {"a state cut to nothing", ASync(0, true), "curto"},
        {"a state whose checksum is not its own", ASync(64, false), "soma"},
        {"a greeting of another game", wrongMagic, "não é um pacote"},
        {"a version of nothing", Hello("", "Ana"), "versão"},
        {"a version with a space", Hello("1 0", "Ana"), "versão"},
        {"a version too long", Hello(std::string(33, '1'), "Ana"), "versão"},
        {"a name with ';'", Hello(kGameVersion, "a;b"), "nome"},
        {"a name with a control character", Hello(kGameVersion, "a\x07"), "nome"},
        {"a name too long", Hello(kGameVersion, "Alexandrias"), "nome"},
        {"a name with a space at its end", Hello(kGameVersion, "Ana "), "espaço"},
        {"a name's length past the packet", lengthPastEnd, "termina"},
        {"rules the game has not", WelcomeWith(WelcomeRules(), 2), "regras"},
        {"wins not among the choices", WelcomeWith(WelcomeRules() + 1, 4), "regras"},
        {"a turn time not among the choices", WelcomeWith(WelcomeRules() + 2, 25), "regras"},
        {"a resync cut short", {static_cast<uint8_t>(PacketType::Resync), 1, 2}, "termina"},
        {"a welcome with a name's space at its end", WelcomeWith(WelcomeRules() + 7 + 5, ' '),
         "espaço"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Packet read;
        const char* why = nullptr;
        EXPECT_FALSE(DecodePacket(c.bytes.data(), c.bytes.size(), &read, &why));
        ASSERT_NE(why, nullptr);
        EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << why;
    }
}

}  // namespace

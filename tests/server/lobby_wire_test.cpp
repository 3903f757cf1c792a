// The lobby's messages: every type written and read back alike, every field
// out of its range refused with a reason, another version read no further than
// its version, codes typed as players type them, and chat text cleaned to what
// the screen can show.
#include "game/lobby/lobby_wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using lobbywire::Message;
using lobbywire::Reason;
using lobbywire::Role;
using lobbywire::Type;

// Builds lobby messages and raw bytes, passes them through the encoder and the decoder, and
// compares what comes out. Make and Encoded start the round trips; With and CodeBody lay bytes out
// by hand, because the encoder would refuse the bad messages the decoder has to be shown. A
// refusal is zero bytes from EncodeLobby, and false with a reason from DecodeLobby. Codes and chat
// text are tested straight on the functions that read, show and clean them.
lobbywire::Code CodeOf(const char* text) {
    lobbywire::Code code;
    EXPECT_TRUE(lobbywire::ReadCode(text, &code)) << text;
    return code;
}

// The buffer starts at the largest message and shrinks to the length the encoder returns, so a
// refused message comes back as an empty vector.
std::vector<uint8_t> Encoded(const Message& m) {
    std::vector<uint8_t> bytes(lobbywire::kMaxMessage);
    bytes.resize(lobbywire::EncodeLobby(m, bytes.data(), bytes.size()));
    return bytes;
}

const uint8_t kPayload[] = {4, 1, 2, 3};
// The accented letters take two bytes each in UTF-8, so these 9 characters are 11 bytes of chat.
const char kHello[] = "olá, João";

struct RoundCase {
    const char* name;
    Message message;
};

// Sets the plain fields alike for whatever type is asked, with values inside their ranges. The
// payload is a bare pointer, so it is aimed at the constants above, which outlive the returned
// message.
Message Make(Type type) {
    Message m;
    m.type = type;
    m.seats = 2;
    m.code = CodeOf("ACDE-FHJK");
    m.member = 3;
    m.role = Role::Spectator;
    m.present = true;
    m.reason = Reason::Guessing;
    if (type == Type::Relay || type == Type::Relayed) {
        m.payload = kPayload;
        m.payloadSize = sizeof kPayload;
    } else if (type == Type::Chat || type == Type::Said) {
        m.payload = reinterpret_cast<const uint8_t*>(kHello);
        m.payloadSize = std::strlen(kHello);
    }
    return m;
}

TEST(LobbyWireTest, EveryMessageReadsBackAsWritten) {
    for (const Type type : {Type::Create, Type::Join, Type::Relay, Type::Chat, Type::Created,
                            Type::Joined, Type::Member, Type::Relayed, Type::Said, Type::Parted}) {
        const Message sent = Make(type);
        const std::vector<uint8_t> bytes = Encoded(sent);
        ASSERT_FALSE(bytes.empty()) << static_cast<int>(type);
        Message read;
        const char* why = nullptr;
        ASSERT_TRUE(lobbywire::DecodeLobby(bytes.data(), bytes.size(), &read, &why))
            << static_cast<int>(type) << ": " << why;
        EXPECT_EQ(read.type, type);
        // Make sets more fields than a type carries, so the cases compare just those that travel
        // with it.
        switch (type) {
            case Type::Create:
                EXPECT_EQ(read.seats, 2);
                break;
            case Type::Join:
                EXPECT_EQ(read.code, sent.code);
                EXPECT_EQ(read.role, Role::Spectator);
                break;
            case Type::Created:
            case Type::Joined:
                EXPECT_EQ(read.code, sent.code);
                EXPECT_EQ(read.member, 3);
                break;
            case Type::Member:
                EXPECT_EQ(read.member, 3);
                EXPECT_EQ(read.role, Role::Spectator);
                EXPECT_TRUE(read.present);
                break;
            case Type::Parted:
                EXPECT_EQ(read.reason, Reason::Guessing);
                break;
            default:
                EXPECT_EQ(std::string(read.payload, read.payload + read.payloadSize),
                          std::string(sent.payload, sent.payload + sent.payloadSize));
                // A chat body begins straight with its text, so it has no member to compare; the
                // other three put a member byte before the payload.
                if (type == Type::Relay || type == Type::Relayed || type == Type::Said) {
                    EXPECT_EQ(read.member, 3);
                }
                break;
        }
    }
}

struct BadCase {
    const char* name;
    std::vector<uint8_t> bytes;
};

// Writes the magic, the version, the type and then the body from kHeaderSize on. The type goes in
// unchecked, so a test can send 9.
std::vector<uint8_t> With(Type type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> bytes(lobbywire::kHeaderSize + body.size());
    bytes[0] = 'Z';
    bytes[1] = 'L';
    bytes[2] = lobbywire::kVersion;
    bytes[3] = static_cast<uint8_t>(type);
    std::copy(body.begin(), body.end(), bytes.begin() + lobbywire::kHeaderSize);
    return bytes;
}

// Copies exactly kCodeLength letters, without dash or terminator, so letters must hold at least
// that many.
std::vector<uint8_t> CodeBody(const char* letters, const std::vector<uint8_t>& rest) {
    std::vector<uint8_t> body(lobbywire::kCodeLength + rest.size());
    std::copy(letters, letters + lobbywire::kCodeLength, body.begin());
    std::copy(rest.begin(), rest.end(), body.begin() + lobbywire::kCodeLength);
    return body;
}

TEST(LobbyWireTest, AnythingOutOfItsRangeIsRefusedWithAReason) {
    // The UTF-8 cases by their numbers: C2 85 is the control U+0085, C0 AF spells a slash in two
    // bytes where one is enough, ED A0 80 is the surrogate U+D800, and F4 90 80 80 is U+110000.
    // The long relay has kMaxPayload + 2 bytes because the first is the member, which leaves a
    // payload one byte over the limit.
    const BadCase cases[] = {
        {"empty", {}},
        {"only a magic", {'Z', 'L'}},
        {"another magic", {'Z', 'B', 1, 1, 2}},
        {"unknown type", With(static_cast<Type>(9), {})},
        {"one seat", With(Type::Create, {1})},
        {"nine seats", With(Type::Create, {9})},
        {"create too long", With(Type::Create, {2, 0})},
        {"join short", With(Type::Join, CodeBody("ACDEFHJK", {}))},
        {"code with an O", With(Type::Join, CodeBody("ACDEFHJO", {1}))},
        {"code in small letters", With(Type::Join, CodeBody("acdefhjk", {1}))},
        {"unknown role", With(Type::Join, CodeBody("ACDEFHJK", {3}))},
        {"member zero", With(Type::Joined, CodeBody("ACDEFHJK", {0, 1}))},
        {"member gone twice", With(Type::Member, {2, 1, 2})},
        {"unknown reason", With(Type::Parted, {0})},
        {"reason past the last", With(Type::Parted, {12})},
        {"relay without a payload", With(Type::Relay, {0})},
        {"relayed from nobody", With(Type::Relayed, {0, 7})},
        {"empty chat", With(Type::Chat, {})},
        {"chat with a newline", With(Type::Chat, {'a', '\n', 'b'})},
        {"chat with DEL", With(Type::Chat, {'a', 0x7F})},
        {"chat with a C1 control", With(Type::Chat, {0xC2, 0x85})},
        {"chat cut in a character", With(Type::Chat, {'a', 0xC3})},
        {"chat overlong slash", With(Type::Chat, {0xC0, 0xAF})},
        {"chat surrogate", With(Type::Chat, {0xED, 0xA0, 0x80})},
        {"chat past U+10FFFF", With(Type::Chat, {0xF4, 0x90, 0x80, 0x80})},
        {"chat too long", With(Type::Chat, std::vector<uint8_t>(lobbywire::kMaxChat + 1, 'a'))},
        {"said by nobody", With(Type::Said, {0, 1, 'a'})},
        {"relay too long", With(Type::Relay, std::vector<uint8_t>(lobbywire::kMaxPayload + 2, 1))},
    };
    for (const BadCase& c : cases) {
        Message m;
        const char* why = nullptr;
        EXPECT_FALSE(lobbywire::DecodeLobby(c.bytes.data(), c.bytes.size(), &m, &why)) << c.name;
        EXPECT_NE(why, nullptr) << c.name;
    }
}

TEST(LobbyWireTest, AnotherVersionIsReadNoFurtherThanItsVersion) {
    // Version 2 is accepted although 77 and 0xFF follow it, so a true result does not mean the
    // other fields were filled: a caller has to look at the version first.
    const std::vector<uint8_t> bytes = {'Z', 'L', 2, 77, 0xFF};
    Message m;
    const char* why = nullptr;
    ASSERT_TRUE(lobbywire::DecodeLobby(bytes.data(), bytes.size(), &m, &why));
    EXPECT_EQ(m.version, 2);
    EXPECT_EQ(m.payload, nullptr);
}

TEST(LobbyWireTest, WritingRefusesWhatReadingWould) {
    Message m = Make(Type::Create);
    m.seats = 1;
    EXPECT_TRUE(Encoded(m).empty());
    m = Make(Type::Chat);
    m.payload = reinterpret_cast<const uint8_t*>("a\tb");
    m.payloadSize = 3;
    EXPECT_TRUE(Encoded(m).empty());
    m = Make(Type::Relay);
    m.payloadSize = 0;
    EXPECT_TRUE(Encoded(m).empty());
    // A Member body is three bytes (member, role, present) after the header, so four bytes cannot
    // hold it, and the encoder must return 0 rather than a cut message.
    uint8_t small[4];
    EXPECT_EQ(lobbywire::EncodeLobby(Make(Type::Member), small, sizeof small), 0u);
}

TEST(LobbyWireTest, CodesAreReadAsPlayersTypeThemAndShownInTwoGroups) {
    // Small letters are raised, and dashes and spaces are dropped, but an underscore is not. What
    // remains must be eight characters of the alphabet: seven or nine fail, as do 0 and S.
    struct {
        const char* typed;
        const char* shown;  // null: not a code
    } const cases[] = {
        {"ACDEFHJK", "ACDE-FHJK"},    {"acde-fhjk", "ACDE-FHJK"},
        {" 3467 9XYW ", "3467-9XYW"}, {"ACDEFHJ", nullptr},
        {"ACDEFHJKM", nullptr},       {"ACDEFHJ0", nullptr},
        {"ACDEFHJS", nullptr},        {"", nullptr},
        {"ACDE_FHJK", nullptr},
    };
    for (const auto& c : cases) {
        lobbywire::Code code;
        const bool read = lobbywire::ReadCode(c.typed, &code);
        EXPECT_EQ(read, c.shown != nullptr) << c.typed;
        if (read && c.shown != nullptr) {
            char shown[lobbywire::kCodeLength + 2];
            lobbywire::ShowCode(code, shown);
            EXPECT_STREQ(shown, c.shown);
        }
    }
    // Characters easily taken for one another, such as 0 and O, or 5 and S, must stay out of the
    // alphabet.
    for (const char c : lobbywire::kCodeAlphabet)
        EXPECT_EQ(std::string("01258BGILOSZ").find(c), std::string::npos) << c;
}

TEST(LobbyWireTest, ChatIsCleanedToWhatTheScreenShows) {
    // A byte that is not valid UTF-8 is read as Latin-1: E1 becomes á, while a lone 85 is a C1
    // control and is dropped. Of the escape sequence just the ESC byte goes, so [2J stays as text.
    // In the last case one byte of room is left and é needs two, so it is dropped whole.
    struct {
        const char* name;
        std::string in, out;
    } const cases[] = {
        {"plain", "good shot", "good shot"},
        {"UTF-8 kept", "olá ção €", "olá ção €"},
        {"Latin-1 as UTF-8", "ol\xE1 Jo\xE3o", "olá João"},
        {"controls out", "a\tb\nc\x1B[2Jd\x7F", "abc[2Jd"},
        {"C1 controls out",
         "a\xC2\x85"
         "b\x85",
         "ab"},
        {"nothing left", "\r\n", ""},
        {"cut on a boundary", std::string(lobbywire::kMaxChat - 1, 'a') + "é",
         std::string(lobbywire::kMaxChat - 1, 'a')},
    };
    for (const auto& c : cases) {
        char out[lobbywire::kMaxChat + 1];
        const size_t n =
            lobbywire::CleanChat(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), out);
        EXPECT_EQ(std::string(out, n), c.out) << c.name;
        // Equal lengths show that the text is terminated at n and has no zero byte inside.
        EXPECT_EQ(std::strlen(out), n) << c.name;
    }
}

}  // namespace

/*
 * Turns a Packet into wire bytes and back, holding both directions to the same field order and
 * limits. EncodePacket writes through a ByteWriter and DecodePacket reads through a ByteReader,
 * with helpers for the texts, key sets and longer packet kinds. A change to a writer therefore
 * needs the same change in its reader. The helpers return no error code: they call Fail on the
 * writer or reader, and the two public functions turn that into their result. WireInput cuts an
 * input down to what ReadFrame will accept.
 */
#include "game/net/packets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/sim/byte_reader.h"
#include "game/sim/byte_writer.h"
#include "game/sim/game_bytes.h"
#include "game/sim/match_rules.h"

namespace netwire {

const char kGameVersion[] = BRAKKA_VERSION;

namespace {

// The terminating zero is not sent, so it does not count. A longer version would overflow its
// field in Versions and WriteText would refuse it, so the build stops here instead.
static_assert(sizeof kGameVersion - 1 <= kMaxVersionLength);

// A text as a length byte and its bytes; one longer than `longest` refuses the
// whole packet.
void WriteText(ByteWriter& out, const char* text, size_t longest) {
    // Looking one byte past the limit is enough to tell a text that fits from one that does not:
    // with a limit of 32, a text of 40 bytes measures 33 and is refused.
    const size_t length = strnlen(text, longest + 1);
    if (length > longest) {
        out.Fail();
        return;
    }
    out.U8(static_cast<uint8_t>(length));
    out.Bytes(text, length);
}

constexpr const char* kNotFinite = "número que não é finito";

// A text of at most `longest` bytes, each of which `allowed` takes, into `out`
// (which holds longest + 1).
template <typename Allowed>
void ReadText(ByteReader& in, char* out, size_t longest, Allowed allowed, const char* bad) {
    // The length is checked against the field before anything is copied, and the bytes are checked
    // before the copy too. A refused text thus leaves `out` as it was, which is empty for a packet
    // DecodePacket has just reset.
    const uint8_t length = in.U8();
    if (length > longest) {
        in.Fail(bad);
        return;
    }
    const uint8_t* text = in.Bytes(length);
    if (text == nullptr)
        return;
    for (size_t i = 0; i < length; ++i) {
        if (!allowed(text[i])) {
            in.Fail(bad);
            return;
        }
    }
    std::memcpy(out, text, length);
    out[length] = '\0';
}

bool VersionCharacter(uint8_t c) {
    // Takes 0x21 to 0x7E, printable ASCII without the space. Zero is outside that range, so a
    // version that was read ends at its terminator and not earlier.
    return c > 0x20 && c < 0x7F;
}

bool NameByte(uint8_t c) {
    return NameCharacter(c);
}

// A name as the settings keep one: no space at either end.
bool TidyName(const char* name) {
    // The empty name is let through first, since it has no last character to look at: name[length
    // - 1] would fall outside the array.
    const size_t length = std::strlen(name);
    return length == 0 || (name[0] != ' ' && name[length - 1] != ' ');
}

template <size_t N>
bool Among(const int32_t (&choices)[N], int32_t value) {
    return std::find(std::begin(choices), std::end(choices), value) != std::end(choices);
}

// Bit i stands for flowkeys::kAll[i], so reordering that list changes the wire format. Keys
// outside the list are dropped, and the 16 bits leave room for at most 16 keys.
uint16_t KeyBits(const KeySet& keys) {
    uint16_t bits = 0;
    for (size_t i = 0; i < std::size(flowkeys::kAll); ++i) {
        if (keys.Test(flowkeys::kAll[i]))
            bits |= static_cast<uint16_t>(1u << i);
    }
    return bits;
}

// The inverse of KeyBits. A key code picks a 64-bit word and a bit in it: code 70 gives word 1 (70
// >> 6), bit 6 (70 & 63).
KeySet KeysOf(uint16_t bits) {
    KeySet keys;
    for (size_t i = 0; i < std::size(flowkeys::kAll); ++i) {
        const int code = flowkeys::kAll[i];
        if ((bits >> i & 1) != 0)
            keys.words[code >> 6] |= uint64_t{1} << (code & 63);
    }
    return keys;
}

// The clamp comes before the cast so that the value fits 16 bits: a motion of 5000 becomes 4096
// rather than wrapping at some larger number.
int16_t Motion(int32_t v) {
    return static_cast<int16_t>(std::clamp(v, -kMaxMotion, kMaxMotion));
}

// The front shared by Hello, Welcome and Refuse. DecodePacket reads it in this order before it
// knows whether the protocol is its own.
void WriteHandshake(ByteWriter& out, PacketType type, const Versions& versions) {
    out.U8(static_cast<uint8_t>(type));
    out.Bytes(kMagic, sizeof kMagic);
    out.U16(versions.protocol);
    WriteText(out, versions.game, kMaxVersionLength);
}

void WriteFrame(ByteWriter& out, const Frame& f) {
    // The input is narrowed again here even if the caller did so already; a second pass changes
    // nothing. The claims are written as given, so values outside ReadFrame's ranges would be
    // refused by the receiver. With the type byte the fields add up to the 33 bytes of kFrameSize.
    const FrameInput input = WireInput(f.input);
    out.U8(f.game);
    out.U32(f.seq);
    out.F32(f.seconds);
    out.U16(KeyBits(input.held));
    out.U16(KeyBits(input.pressed));
    out.U8(input.buttons);
    out.I16(static_cast<int16_t>(input.dx));
    out.I16(static_cast<int16_t>(input.dy));
    out.F32(f.claims.yaw);
    out.F32(f.claims.pitch);
    out.F32(f.claims.force);
    out.U8(f.claims.turn);
    out.U8(f.claims.launched ? kLaunched : 0);
}

void ReadFrame(ByteReader& in, Frame& f) {
    // Fields are read in WriteFrame's order into raw values, and ranges are judged only once all
    // of them have arrived, so a packet cut short is reported as such.
    f.game = in.U8();
    f.seq = in.U32();
    f.seconds = in.F32(kNotFinite);
    const uint16_t held = in.U16();
    const uint16_t pressed = in.U16();
    const uint8_t buttons = in.U8();
    const int16_t dx = in.I16();
    const int16_t dy = in.I16();
    f.claims.yaw = in.F32(kNotFinite);
    f.claims.pitch = in.F32(kNotFinite);
    f.claims.force = in.F32(kNotFinite);
    f.claims.turn = in.U8();
    const uint8_t flags = in.U8();
    if (!in.Ok())
        return;
    // At most one of these checks fails a frame, the first that applies. The comparisons written
    // as !(low <= x && x <= high) also refuse a NaN, which x < low || x > high would let pass. For
    // the keys, held 01 with pressed 11 leaves bit 10 in pressed & ~held and is refused.
    if (f.seq == 0)
        in.Fail("quadro número 0");
    else if (!(f.seconds >= 0 && f.seconds <= kLongestFrame))
        in.Fail("tempo de quadro fora de 0 a 0,25 s");
    else if ((held & ~kKeyMask) != 0 || (pressed & ~held) != 0)
        in.Fail("tecla desconhecida ou apertada sem estar abaixada");
    else if ((buttons & ~kButtonMask) != 0)
        in.Fail("botão desconhecido");
    else if (std::abs(dx) > kMaxMotion || std::abs(dy) > kMaxMotion)
        in.Fail("movimento do mouse grande demais");
    else if (!(f.claims.force >= 0 && f.claims.force <= kMaxForce))
        in.Fail("força fora de 0 a 50");
    else if (!(f.claims.pitch >= kLowestPitch && f.claims.pitch <= kHighestPitch) ||
             !(std::fabs(f.claims.yaw) <= kMaxYaw))
        in.Fail("mira fora dos limites");
    else if (f.claims.turn >= kMaxPlayers)
        in.Fail("vez de um jogador que não existe");
    else if ((flags & ~kLaunched) != 0)
        in.Fail("marca desconhecida");
    // The masks have been checked by now, so no bit is lost in the conversion. These fields are
    // filled even after a failed check; DecodePacket then returns false and the frame is not to be
    // used.
    f.input.held = KeysOf(held);
    f.input.pressed = KeysOf(pressed);
    f.input.buttons = buttons;
    f.input.dx = dx;
    f.input.dy = dy;
    f.claims.launched = (flags & kLaunched) != 0;
}

void ReadSync(ByteReader& in, Sync& s) {
    s.game = in.U8();
    s.seq = in.U32();
    s.checksum = in.U64();
    // The state has no length of its own: it is whatever follows the 14 header bytes, at most
    // 65522 in the largest packet. It is not copied, so the packet's buffer must outlive the Sync.
    s.stateSize = in.Left();
    s.state = in.Bytes(s.stateSize);
    if (!in.Ok())
        return;
    // Only the size and the checksum are judged here. The meaning of the state's bytes is left to
    // whoever loads it.
    if (s.stateSize < gamebytes::kHeaderSize + gamebytes::kChecksumSize)
        in.Fail("estado curto demais");
    else if (Checksum64(s.state, s.stateSize) != s.checksum)
        in.Fail("soma de verificação não confere com o estado");
}

void ReadWelcome(ByteReader& in, Welcome& w) {
    w.game = in.U8();
    const uint8_t rules = in.U8();
    w.wins = in.U8();
    w.turnSeconds = in.U8();
    w.seed = in.U32();
    int32_t names = 0;
    // The first kMinPlayers names are read even when no bytes are left, so a welcome with too few
    // fails as cut short. Further names follow until the packet ends or the array is full; bytes
    // after the last slot are refused by DecodePacket.
    while (in.Ok() && (names < kMinPlayers || (in.Left() > 0 && names < kMaxPlayers))) {
        ReadText(in, w.names[names], kNameLength, NameByte, "nome que o jogo não escreve");
        ++names;
    }
    if (!in.Ok())
        return;
    w.players = static_cast<uint8_t>(names);
    w.rules = static_cast<RulesMode>(rules);
    // The raw byte is compared, not the enum made from it. Wins and turn time must be among the
    // choices the match rules list, not merely within a range.
    if (rules >= kRulesModeCount || !Among(matchrules::kWinsChoices, w.wins) ||
        !Among(matchrules::kTurnSecondsChoices, w.turnSeconds)) {
        in.Fail("regras desconhecidas");
    } else if (!std::all_of(w.names, w.names + names, TidyName)) {
        in.Fail("nome com espaço na ponta");
    }
}

}  // namespace

FrameInput WireInput(const FrameInput& input) {
    FrameInput wire;
    wire.held = KeysOf(KeyBits(input.held));
    // A key in pressed but not in held loses its bit, as ReadFrame refuses such a pair.
    wire.pressed = KeysOf(static_cast<uint16_t>(KeyBits(input.pressed) & KeyBits(input.held)));
    wire.buttons = static_cast<uint8_t>(input.buttons & kButtonMask);
    wire.dx = Motion(input.dx);
    wire.dy = Motion(input.dy);
    return wire;
}

size_t EncodePacket(const Packet& packet, uint8_t* out, size_t capacity) {
    // A larger buffer does not allow a larger packet: DecodePacket refuses anything above
    // kMaxPacket.
    ByteWriter w(out, std::min(capacity, kMaxPacket));
    switch (packet.type) {
        case PacketType::Hello:
            WriteHandshake(w, packet.type, packet.versions);
            WriteText(w, packet.hello.name, kNameLength);
            break;
        case PacketType::Welcome: {
            const Welcome& welcome = packet.welcome;
            WriteHandshake(w, packet.type, packet.versions);
            w.U8(welcome.game);
            w.U8(static_cast<uint8_t>(welcome.rules));
            w.U8(welcome.wins);
            w.U8(welcome.turnSeconds);
            w.U32(welcome.seed);
            if (welcome.players < kMinPlayers || welcome.players > kMaxPlayers)
                w.Fail();
            // The bound holds even after the failure above, since Fail does not leave the
            // function: a count of 200 must not index past the names array.
            for (int i = 0; i < std::min<int>(welcome.players, kMaxPlayers); ++i)
                WriteText(w, welcome.names[i], kNameLength);
            break;
        }
        case PacketType::Refuse:
            WriteHandshake(w, packet.type, packet.versions);
            break;
        case PacketType::Frame:
            w.U8(static_cast<uint8_t>(packet.type));
            WriteFrame(w, packet.frame);
            break;
        case PacketType::Sync:
            w.U8(static_cast<uint8_t>(packet.type));
            w.U8(packet.sync.game);
            w.U32(packet.sync.seq);
            // The checksum goes out as the caller set it. It has to be Checksum64 over exactly
            // these state bytes, or ReadSync refuses the packet.
            w.U64(packet.sync.checksum);
            w.Bytes(packet.sync.state, packet.sync.stateSize);
            break;
        case PacketType::Resync:
            w.U8(static_cast<uint8_t>(packet.type));
            w.U8(packet.resync.game);
            w.U32(packet.resync.seq);
            break;
    }
    return w.Size();
}

bool DecodePacket(const uint8_t* data, size_t size, Packet* packet, const char** why) {
    *packet = Packet{};
    if (data == nullptr)
        size = 0;
    // Null data has become an empty packet by now, so the first read fails in the ordinary way.
    ByteReader in(data, size, "pacote termina antes do fim");
    if (size > kMaxPacket)
        in.Fail("pacote grande demais");
    const uint8_t type = in.U8();
    packet->type = static_cast<PacketType>(type);
    switch (packet->type) {
        case PacketType::Hello:
        case PacketType::Welcome:
        case PacketType::Refuse: {
            const uint8_t* magic = in.Bytes(sizeof kMagic);
            if (magic != nullptr && std::memcmp(magic, kMagic, sizeof kMagic) != 0)
                in.Fail("não é um pacote do jogo");
            packet->versions.protocol = in.U16();
            ReadText(in, packet->versions.game, kMaxVersionLength, VersionCharacter,
                     "versão ilegível");
            if (in.Ok() && packet->versions.game[0] == '\0')
                in.Fail("versão ilegível");
            // Judged only after the magic and a readable version, and ahead of the check for
            // leftover bytes, which another protocol may well have. The caller gets true, so it
            // must test `foreign` before using any field but the versions.
            if (in.Ok() && packet->versions.protocol != kProtocol) {
                // The rest is laid out as that protocol says: only the versions count.
                packet->foreign = true;
                *why = nullptr;
                return true;
            }
            if (packet->type == PacketType::Hello) {
                ReadText(in, packet->hello.name, kNameLength, NameByte,
                         "nome que o jogo não escreve");
                if (in.Ok() && !TidyName(packet->hello.name))
                    in.Fail("nome com espaço na ponta");
            } else if (packet->type == PacketType::Welcome) {
                ReadWelcome(in, packet->welcome);
            }
            break;
        }
        case PacketType::Frame:
            ReadFrame(in, packet->frame);
            break;
        case PacketType::Sync:
            ReadSync(in, packet->sync);
            break;
        case PacketType::Resync:
            packet->resync.game = in.U8();
            packet->resync.seq = in.U32();
            break;
        default:
            in.Fail("tipo de pacote desconhecido");
            break;
    }
    // Every byte read, nothing refused.
    if (in.Ok() && in.Left() != 0)
        in.Fail("bytes além do fim do pacote");
    const bool ok = in.Ok();
    *why = in.Why();
    return ok;
}

}  // namespace netwire

/*
 * Turns lobby messages into bytes and back, and checks room codes and chat text on the way. A
 * message is a header of magic, version and type, then a body whose size FixedBody tells or which
 * varies for relays and chat. EncodeLobby and DecodeLobby share the checks for sizes, codes and
 * text. No state is kept between calls. A decoded payload points into the received bytes, so these
 * must stay in place as long as the Message is used.
 */
#include "game/lobby/lobby_wire.h"

#include <cstring>

namespace lobbywire {

namespace {

bool InAlphabet(char c) {
    return kCodeAlphabet.find(c) != std::string_view::npos;
}

// The length of the UTF-8 character at `text` (at most `size` bytes), or 0
// when it is not one: overlong forms, surrogates and code points past U+10FFFF
// are refused as the standard says.
size_t Utf8Length(const uint8_t* text, size_t size, uint32_t* point) {
    const uint8_t lead = text[0];
    size_t length = 0;
    uint32_t value = 0;
    uint32_t least = 0;
    if (lead < 0x80) {
        *point = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        // least is the smallest code point that needs this length. The bytes C0 AF give 0x2F,
        // below 0x80, and are refused as overlong.
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // Tested before the loop, so a character cut off at the end of the text is refused without
    // reading past it.
    if (length > size)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: C3 A7 starts with 3 and becomes 3 * 64 + 0x27 = 0xE7.
        value = (value << 6) | (text[i] & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *point = value;
    return length;
}

// C0 and C1 controls and DEL: nothing a chat line shows.
bool Control(uint32_t point) {
    return point < 0x20 || (point >= 0x7F && point < 0xA0);
}

// A chat text as DecodeLobby takes it: UTF-8 without controls, 1 to kMaxChat
// bytes.
bool ChatText(const uint8_t* text, size_t size) {
    if (size == 0 || size > kMaxChat)
        return false;
    for (size_t at = 0; at < size;) {
        uint32_t point = 0;
        const size_t length = Utf8Length(text + at, size - at, &point);
        // The control test works on the decoded point. On raw bytes it would refuse ordinary
        // letters, whose following bytes may lie between 0x80 and 0x9F.
        if (length == 0 || Control(point))
            return false;
        at += length;
    }
    return true;
}

// Does not know the size of the buffer; EncodeLobby compares the whole message with the capacity
// before calling it.
size_t WriteHeader(Type type, uint8_t* out) {
    out[0] = static_cast<uint8_t>(kMagic[0]);
    out[1] = static_cast<uint8_t>(kMagic[1]);
    out[2] = kVersion;
    out[3] = static_cast<uint8_t>(type);
    return kHeaderSize;
}

bool KnownRole(uint8_t role) {
    return role == static_cast<uint8_t>(Role::Player) ||
           role == static_cast<uint8_t>(Role::Spectator);
}

// The body's size each type has, or -1 where it varies.
long FixedBody(Type type) {
    switch (type) {
        case Type::Create:
            return 1;
        case Type::Join:
            // The extra byte is the role here and the member in Created; Joined carries both, the
            // member first.
            return kCodeLength + 1;
        case Type::Created:
            return kCodeLength + 1;
        case Type::Joined:
            return kCodeLength + 2;
        case Type::Member:
            return 3;
        case Type::Parted:
            return 1;
        case Type::Relay:
        case Type::Relayed:
        case Type::Chat:
        case Type::Said:
            return -1;
    }
    // Reached when the type byte of a received message names none of the types, since the cast in
    // DecodeLobby takes any value. Callers test for -2 before they use the size.
    return -2;
}

}  // namespace

bool ValidCode(std::string_view text) {
    if (text.size() != kCodeLength)
        return false;
    for (const char c : text) {
        if (!InAlphabet(c))
            return false;
    }
    return true;
}

// Drops spaces and dashes wherever they stand and raises small letters, so a code as ShowCode
// prints it reads back. On false, code may already hold some of the letters and must not be used.
bool ReadCode(std::string_view typed, Code* code) {
    size_t n = 0;
    for (char c : typed) {
        if (c == ' ' || c == '-')
            continue;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        // The length test comes before the write, so one letter too many ends the reading instead
        // of running past the array.
        if (n == kCodeLength || !InAlphabet(c))
            return false;
        code->letters[n++] = c;
    }
    return n == kCodeLength;
}

// Two bytes more than the code: the dash in the middle and the closing zero. Both halves are
// copied at kCodeLength / 2, so the length has to be even.
void ShowCode(const Code& code, char (&out)[kCodeLength + 2]) {
    std::memcpy(out, code.letters, kCodeLength / 2);
    out[kCodeLength / 2] = '-';
    std::memcpy(out + kCodeLength / 2 + 1, code.letters + kCodeLength / 2, kCodeLength / 2);
    out[kCodeLength + 1] = '\0';
}

// Writes what stands before a relay's payload, for a caller that puts the payload there itself.
// out needs room for kHeaderSize + 1 bytes, and nothing is checked here.
void WriteRelayHeader(Type type, uint8_t member, uint8_t* out) {
    WriteHeader(type, out);
    out[kHeaderSize] = member;
}

// Returns the bytes written, or 0 for a message it refuses. The checks come before the first
// write, so a refused message leaves out untouched.
size_t EncodeLobby(const Message& m, uint8_t* out, size_t capacity) {
    const long fixed = FixedBody(m.type);
    if (fixed == -2)
        return 0;
    const bool relay = m.type == Type::Relay || m.type == Type::Relayed;
    const bool chat = m.type == Type::Chat || m.type == Type::Said;
    size_t size = kHeaderSize;
    if (relay) {
        if (m.payloadSize == 0 || m.payloadSize > kMaxPayload)
            return 0;
        size += 1 + m.payloadSize;
    } else if (chat) {
        if (!ChatText(m.payload, m.payloadSize))
            return 0;
        size += (m.type == Type::Said ? 2 : 0) + m.payloadSize;
    } else {
        // The types of varying size are handled above, so fixed cannot be -1 here and the cast
        // keeps its value.
        size += static_cast<size_t>(fixed);
    }
    if (size > capacity)
        return 0;
    if (m.type == Type::Create && (m.seats < 2 || m.seats > kMostSeats))
        return 0;
    if ((m.type == Type::Join || m.type == Type::Created || m.type == Type::Joined) &&
        !ValidCode(m.code.View())) {
        return 0;
    }
    uint8_t* at = out + WriteHeader(m.type, out);
    switch (m.type) {
        case Type::Create:
            *at = m.seats;
            break;
        case Type::Join:
        case Type::Created:
        case Type::Joined:
            std::memcpy(at, m.code.letters, kCodeLength);
            at += kCodeLength;
            if (m.type == Type::Join) {
                *at = static_cast<uint8_t>(m.role);
            } else {
                *at++ = m.member;
                if (m.type == Type::Joined)
                    *at = static_cast<uint8_t>(m.role);
            }
            break;
        case Type::Member:
            at[0] = m.member;
            at[1] = static_cast<uint8_t>(m.role);
            at[2] = m.present ? 1 : 0;
            break;
        case Type::Parted:
            *at = static_cast<uint8_t>(m.reason);
            break;
        case Type::Relay:
        case Type::Relayed:
            *at++ = m.member;
            std::memcpy(at, m.payload, m.payloadSize);
            break;
        case Type::Chat:
            std::memcpy(at, m.payload, m.payloadSize);
            break;
        case Type::Said:
            *at++ = m.member;
            *at++ = static_cast<uint8_t>(m.role);
            std::memcpy(at, m.payload, m.payloadSize);
            break;
    }
    return size;
}

// The message is emptied first, so fields its type does not carry hold their defaults and nothing
// from an earlier call.
bool DecodeLobby(const uint8_t* data, size_t size, Message* m, const char** why) {
    *m = Message{};
    if (size < kHeaderSize || data[0] != kMagic[0] || data[1] != kMagic[1]) {
        *why = "sem cabeçalho do saguão";
        return false;
    }
    m->version = data[2];
    m->type = static_cast<Type>(data[3]);
    // Another version still counts as decoded, but only version and type are filled in. The caller
    // has to look at the version before reading anything else.
    if (m->version != kVersion)
        return true;
    const long fixed = FixedBody(m->type);
    if (fixed == -2) {
        *why = "tipo de mensagem desconhecido";
        return false;
    }
    const uint8_t* body = data + kHeaderSize;
    const size_t length = size - kHeaderSize;
    // An exact match, neither shorter nor longer. The fixed types below index the body without
    // further size checks because of it.
    if (fixed >= 0 && length != static_cast<size_t>(fixed)) {
        *why = "tamanho errado para o tipo";
        return false;
    }
    switch (m->type) {
        case Type::Create:
            m->seats = body[0];
            if (m->seats < 2 || m->seats > kMostSeats) {
                *why = "número de lugares fora dos limites";
                return false;
            }
            return true;
        case Type::Join:
        case Type::Created:
        case Type::Joined: {
            std::memcpy(m->code.letters, body, kCodeLength);
            if (!ValidCode(m->code.View())) {
                *why = "código de sala ilegível";
                return false;
            }
            const uint8_t* rest = body + kCodeLength;
            // Created has no role byte, so its role stays Player. Join has no member byte, so the
            // zero test on the member leaves it out.
            uint8_t role = static_cast<uint8_t>(Role::Player);
            if (m->type == Type::Join) {
                role = rest[0];
            } else {
                m->member = rest[0];
                if (m->type == Type::Joined)
                    role = rest[1];
            }
            if (!KnownRole(role) || (m->type != Type::Join && m->member == 0)) {
                *why = "papel ou membro fora dos limites";
                return false;
            }
            m->role = static_cast<Role>(role);
            return true;
        }
        case Type::Member:
            if (body[0] == 0 || !KnownRole(body[1]) || body[2] > 1) {
                *why = "membro fora dos limites";
                return false;
            }
            m->member = body[0];
            m->role = static_cast<Role>(body[1]);
            m->present = body[2] == 1;
            return true;
        case Type::Parted:
            // A range test, so it relies on the reasons being numbered without gaps from Closed to
            // ShuttingDown.
            if (body[0] < static_cast<uint8_t>(Reason::Closed) ||
                body[0] > static_cast<uint8_t>(Reason::ShuttingDown)) {
                *why = "motivo desconhecido";
                return false;
            }
            m->reason = static_cast<Reason>(body[0]);
            return true;
        case Type::Relay:
        case Type::Relayed:
            // Two bytes at least: the member and one byte of payload. Member 0 is refused in
            // Relayed but allowed in Relay.
            if (length < 2 || length - 1 > kMaxPayload ||
                (m->type == Type::Relayed && body[0] == 0)) {
                *why = "pacote retransmitido fora dos limites";
                return false;
            }
            m->member = body[0];
            m->payload = body + 1;
            m->payloadSize = length - 1;
            return true;
        case Type::Chat:
        case Type::Said: {
            const size_t head = m->type == Type::Said ? 2 : 0;
            // The order counts: the length is tested first, so body[0] and body[1] exist when read
            // and length - head cannot wrap below zero.
            if (length < head || (head > 0 && (body[0] == 0 || !KnownRole(body[1]))) ||
                !ChatText(body + head, length - head)) {
                *why = "linha de conversa ilegível";
                return false;
            }
            if (head > 0) {
                m->member = body[0];
                m->role = static_cast<Role>(body[1]);
            }
            m->payload = body + head;
            m->payloadSize = length - head;
            return true;
        }
    }
    return false;
}

// Makes a text of any bytes into one ChatText accepts, unless nothing is left of it: controls are
// dropped and bytes that are not UTF-8 are converted. Returns the length without the closing zero.
size_t CleanChat(const uint8_t* text, size_t size, char (&out)[kMaxChat + 1]) {
    size_t n = 0;
    for (size_t at = 0; at < size;) {
        uint32_t point = 0;
        uint8_t bytes[4];
        size_t length = Utf8Length(text + at, size - at, &point);
        if (length > 0) {
            std::memcpy(bytes, text + at, length);
        } else {
            // A byte of the game's own code page (Latin-1) as UTF-8.
            point = text[at];
            length = 1;
            // A byte below 0x80 is a character by itself, so only 0x80 to 0xFF come here and two
            // bytes are enough: 0xE7 becomes C3 A7.
            bytes[0] = static_cast<uint8_t>(0xC0 | (point >> 6));
            bytes[1] = static_cast<uint8_t>(0x80 | (point & 0x3F));
        }
        at += length;
        if (Control(point))
            continue;
        // A converted byte was one byte long in the input but takes two in the output, so length
        // alone would cut it in half.
        const size_t written = point < 0x80 ? 1 : (length > 1 ? length : 2);
        // Stops before a character that does not fit whole, so the limit never splits one; the
        // spare byte of out is left for the zero.
        if (n + written > kMaxChat)
            break;
        std::memcpy(out + n, bytes, written);
        n += written;
    }
    out[n] = '\0';
    return n;
}

}  // namespace lobbywire

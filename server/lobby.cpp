/*
 * Keeps the rooms and the connections in them, and answers each message that a front hands in.
 * Receive checks rate, form and version, then passes the message to Create, Join, Relay or Chat;
 * replies leave through the outlet. Whatever the lobby ends goes through Part, which sends the
 * reason, has Leave undo the bookkeeping and then tells the outlet, while Close serves connections
 * that are already gone. connections_, rooms_, roomsByCode_ and perAddress_ must change together,
 * and one buffer is shared by all outgoing messages. Tick needs regular calls for the timeouts to
 * work.
 */
#include "server/lobby.h"

#include <algorithm>
#include <cstdio>

#include "server/server_log.h"

using lobbywire::Message;
using lobbywire::Reason;
using lobbywire::Role;
using lobbywire::Type;

namespace {

// The words for the log line in Part; the final return covers a value outside the enum.
const char* ReasonText(Reason reason) {
    switch (reason) {
        case Reason::Closed:
            return "sala fechada";
        case Reason::NoRoom:
            return "sala inexistente";
        case Reason::RoomFull:
            return "sala cheia";
        case Reason::ServerFull:
            return "servidor cheio";
        case Reason::TooMany:
            return "conexões demais do endereço";
        case Reason::Flood:
            return "pacotes demais por segundo";
        case Reason::Malformed:
            return "mensagem ilegível ou fora de hora";
        case Reason::Silent:
            return "calado por tempo demais";
        case Reason::Guessing:
            return "códigos inexistentes demais";
        case Reason::Version:
            return "outra versão do protocolo";
        case Reason::ShuttingDown:
            return "servidor parando";
    }
    return "?";
}

constexpr uint64_t kMinuteMs = 60000;

}  // namespace

// The bucket starts full, so a newcomer may spend its whole burst at once: 10 per second over 2
// seconds holds 20 tokens.
RateBucket::RateBucket(double perSecond, double burstSeconds, uint64_t nowMs)
    : perSecond_(perSecond),
      capacity_(perSecond * burstSeconds),
      tokens_(perSecond * burstSeconds),
      lastMs_(nowMs) {}

// Refills for the time passed, up to the capacity, then pays the cost or takes nothing. At 10 per
// second, 500 ms bring back 5 tokens. A clock that stands still or runs back adds none, and a cost
// above the capacity can never be paid.
bool RateBucket::Take(double cost, uint64_t nowMs) {
    if (nowMs > lastMs_) {
        tokens_ = std::min(capacity_,
                           tokens_ + perSecond_ * static_cast<double>(nowMs - lastMs_) / 1000.0);
        lastMs_ = nowMs;
    }
    if (tokens_ < cost)
        return false;
    tokens_ -= cost;
    return true;
}

Lobby::Lobby(const LobbyLimits& limits, LobbyOutlet* outlet)
    : limits_(limits),
      outlet_(outlet),
      serverWrongCodes_(limits.serverWrongCodesPerMinute / 60.0, 60, 0),
      buffer_(lobbywire::kMaxMessage) {}

// The connection is counted before the limit is checked, so that Leave, reached through Part,
// takes off exactly what was added here. On false the connection is already forgotten and the
// outlet has been told.
bool Lobby::Open(uint32_t connection, const std::string& address, uint64_t nowMs) {
    Connection& c = connections_[connection];
    c.address = address;
    c.openedMs = nowMs;
    c.packets = RateBucket(limits_.packetsPerSecond, limits_.burstSeconds, nowMs);
    c.bytes = RateBucket(limits_.bytesPerSecond, limits_.burstSeconds, nowMs);
    c.chat = RateBucket(limits_.chatLinesPer10s / 10.0, 10, nowMs);
    ++figures_.connections;
    if (++perAddress_[address] > limits_.perAddress) {
        Part(connection, Reason::TooMany, nowMs);
        return false;
    }
    return true;
}

// buffer_ is overwritten by the next message, so the outlet must be done with the bytes when
// Deliver returns. A message that encodes to 0 bytes is not sent.
void Lobby::Send(uint32_t connection, const Message& message) {
    const size_t size = lobbywire::EncodeLobby(message, buffer_.data(), buffer_.size());
    if (size > 0)
        outlet_->Deliver(connection, buffer_.data(), size);
}

void Lobby::Tell(Room& room, const Message& message, uint32_t except) {
    for (const Member& m : room.members) {
        if (m.connection != except)
            Send(m.connection, message);
    }
}

// The order matters: the outlet drops the connection in its own Part, so the Parted message has to
// be delivered before that. The entry in connections_ is gone on return, so callers must not touch
// their Connection afterwards.
void Lobby::Part(uint32_t connection, Reason reason, uint64_t nowMs) {
    const auto found = connections_.find(connection);
    if (found == connections_.end())
        return;
    Message parted;
    parted.type = Type::Parted;
    parted.reason = reason;
    Send(connection, parted);
    ++figures_.parted[static_cast<size_t>(reason)];
    if (reason != Reason::Closed && reason != Reason::ShuttingDown)
        serverlog::Write("Saguão: %s despedido (%s).", found->second.address.c_str(),
                         ReasonText(reason));
    Leave(connection, found->second, nowMs);
    outlet_->Part(connection);
}

// The link is already down, so nothing is sent to this connection and the outlet is not called;
// the rest of its room still hears of it.
void Lobby::Close(uint32_t connection, uint64_t nowMs) {
    const auto found = connections_.find(connection);
    if (found != connections_.end())
        Leave(connection, found->second, nowMs);
}

// Forgets the connection: out of its room (the room closed when it made it),
// off its address's count.
void Lobby::Leave(uint32_t connection, Connection& c, uint64_t nowMs) {
    const auto room = rooms_.find(c.room);
    if (room != rooms_.end()) {
        Room& r = room->second;
        std::erase_if(r.members, [&](const Member& m) { return m.connection == connection; });
        // Member 1 is the room's creator, and no room outlives its creator.
        if (c.member == 1) {
            serverlog::Write("Saguão: sala %u fechada (%zu membros ainda nela).", r.number,
                             r.members.size());
            // The list is copied because erasing the room destroys it. The room goes before the
            // others are parted, so their own Leave finds no room and sends no departure notices
            // to people who are leaving too.
            const std::vector<Member> rest = r.members;
            roomsByCode_.erase(std::string(r.code.View()));
            rooms_.erase(room);
            --figures_.rooms;
            for (const Member& m : rest) {
                connections_[m.connection].room = 0;
                Part(m.connection, Reason::Closed, nowMs);
            }
        } else {
            Message gone;
            gone.type = Type::Member;
            gone.member = c.member;
            gone.role = c.role;
            gone.present = false;
            Tell(r, gone, connection);
            // The one left is the creator, since the room would have closed otherwise; Tick
            // measures the wait from here.
            if (r.members.size() == 1)
                r.lonelySinceMs = nowMs;
        }
    }
    const auto count = perAddress_.find(c.address);
    if (count != perAddress_.end() && --count->second == 0)
        perAddress_.erase(count);
    // Comes last, as c refers into this map and its address is needed just above.
    connections_.erase(connection);
    --figures_.connections;
}

void Lobby::Receive(uint32_t connection, const uint8_t* data, size_t size, uint64_t nowMs) {
    const auto found = connections_.find(connection);
    if (found == connections_.end())
        return;
    Connection& c = found->second;
    // The size is charged before decoding, so unreadable messages use up the allowance too.
    if (!c.packets.Take(1, nowMs) || !c.bytes.Take(static_cast<double>(size), nowMs)) {
        Part(connection, Reason::Flood, nowMs);
        return;
    }
    Message m;
    const char* why = nullptr;
    if (!lobbywire::DecodeLobby(data, size, &m, &why)) {
        Part(connection, Reason::Malformed, nowMs);
        return;
    }
    if (m.version != lobbywire::kVersion) {
        Part(connection, Reason::Version, nowMs);
        return;
    }
    // Create and Join are valid only outside a room, Relay and Chat only inside one. A type that
    // comes at the wrong moment leaves the switch by break and is parted as Malformed.
    const bool inRoom = c.room != 0;
    switch (m.type) {
        case Type::Create:
            if (!inRoom)
                return Create(connection, c, m.seats, nowMs);
            break;
        case Type::Join:
            if (!inRoom)
                return Join(connection, c, m, nowMs);
            break;
        case Type::Relay:
            if (inRoom)
                return Relay(c, m);
            break;
        case Type::Chat:
            if (inRoom)
                return Chat(connection, c, m, nowMs);
            break;
        default:
            break;
    }
    Part(connection, Reason::Malformed, nowMs);
}

// Draws letters until the code belongs to no open room. Redrawing keeps the letters even: with an
// alphabet of 10, fair would be 4294967290, and the six draws from there up would otherwise favour
// the first six letters.
lobbywire::Code Lobby::NewCode() {
    const auto letters = static_cast<uint32_t>(lobbywire::kCodeAlphabet.size());
    // The largest multiple of the alphabet below 2^32: draws past it are drawn
    // again, so that every letter is as likely.
    const uint32_t fair = UINT32_MAX - UINT32_MAX % letters;
    lobbywire::Code code;
    do {
        for (char& letter : code.letters) {
            uint32_t draw = 0;
            do {
                draw = random_();
            } while (draw >= fair);
            letter = lobbywire::kCodeAlphabet[draw % letters];
        }
    } while (roomsByCode_.contains(std::string(code.View())));
    return code;
}

// Searches upward from nextId and wraps from 255 to 2, so a number just given up is not handed out
// again at once. 1 stays the creator's and 0 means everyone in Relay. The loop ends only because
// some number is free.
uint8_t Lobby::FreeId(const Room& room) const {
    // At most seats + spectators members, far fewer than 255 numbers.
    for (uint8_t id = room.nextId;; id = static_cast<uint8_t>(id == 255 ? 2 : id + 1)) {
        const bool taken = std::any_of(room.members.begin(), room.members.end(),
                                       [&](const Member& m) { return m.id == id; });
        if (!taken && id != 0)
            return id;
    }
}

void Lobby::Create(uint32_t connection, Connection& c, uint8_t seats, uint64_t nowMs) {
    if (rooms_.size() >= limits_.rooms)
        return Part(connection, Reason::ServerFull, nowMs);
    const uint32_t number = nextRoom_++;
    Room& room = rooms_[number];
    room.number = number;
    room.code = NewCode();
    room.seats = std::min(seats, limits_.seats);
    // The creator takes up one of the seats: a room of 2 admits one more player.
    room.members.push_back({connection, 1, Role::Player});
    room.nextId = 2;
    room.lonelySinceMs = nowMs;
    roomsByCode_[std::string(room.code.View())] = number;
    ++figures_.rooms;
    c.room = number;
    c.member = 1;
    c.role = Role::Player;
    Message created;
    created.type = Type::Created;
    created.code = room.code;
    created.member = 1;
    Send(connection, created);
    serverlog::Write("Saguão: sala %u aberta por %s (%u lugares).", number, c.address.c_str(),
                     static_cast<unsigned>(room.seats));
}

// Each address has a bucket that holds a minute's worth of wrong codes. An address that has used
// up its own is refused before the server-wide bucket is touched, so it cannot drain the allowance
// shared by the others.
bool Lobby::GuessAllowed(const std::string& address, uint64_t nowMs) {
    auto [at, fresh] = wrongCodes_.try_emplace(address);
    if (fresh)
        at->second.bucket = RateBucket(limits_.wrongCodesPerMinute / 60.0, 60, nowMs);
    at->second.lastMs = nowMs;
    return at->second.bucket.Take(1, nowMs) && serverWrongCodes_.Take(1, nowMs);
}

void Lobby::Join(uint32_t connection, Connection& c, const Message& m, uint64_t nowMs) {
    const auto code = roomsByCode_.find(std::string(m.code.View()));
    if (code == roomsByCode_.end()) {
        // Every code that names no room counts, the first ones too: within
        // the rate codes are found no faster than by chance.
        return Part(connection, GuessAllowed(c.address, nowMs) ? Reason::NoRoom : Reason::Guessing,
                    nowMs);
    }
    Room& room = rooms_[code->second];
    const auto players = std::count_if(room.members.begin(), room.members.end(),
                                       [](const Member& x) { return x.role == Role::Player; });
    const auto watchers = static_cast<int64_t>(room.members.size()) - players;
    if ((m.role == Role::Player && players >= room.seats) ||
        (m.role == Role::Spectator && watchers >= static_cast<int64_t>(limits_.spectators))) {
        return Part(connection, Reason::RoomFull, nowMs);
    }
    // nextId moves past the number just given, so after 255 the next search begins at 2.
    const uint8_t id = FreeId(room);
    room.nextId = static_cast<uint8_t>(id == 255 ? 2 : id + 1);
    c.room = room.number;
    c.member = id;
    c.role = m.role;
    // Zero means the room has company, and Tick then leaves it alone.
    room.lonelySinceMs = 0;

    Message joined;
    joined.type = Type::Joined;
    joined.code = room.code;
    joined.member = id;
    joined.role = m.role;
    Send(connection, joined);
    // Who is there already, then everybody told of the new one.
    Message present;
    present.type = Type::Member;
    present.present = true;
    for (const Member& x : room.members) {
        present.member = x.id;
        present.role = x.role;
        Send(connection, present);
    }
    present.member = id;
    present.role = m.role;
    Tell(room, present, connection);
    // Added only after the announcements, so the newcomer is not listed to itself among those
    // present.
    room.members.push_back({connection, id, m.role});
    serverlog::Write("Saguão: %s entrou na sala %u como %s.", c.address.c_str(), room.number,
                     m.role == Role::Player ? "jogador" : "espectador");
}

// Builds the relayed message once in buffer_ and delivers the same bytes to each recipient. Target
// 0 means everyone but the sender; a number nobody in the room has reaches no one.
void Lobby::Relay(Connection& c, const Message& m) {
    Room& room = rooms_[c.room];
    // A spectator speaks to the room's creator alone; a player to everyone
    // else, or to the member it names.
    const uint8_t to = c.role == Role::Spectator ? 1 : m.member;
    uint8_t* out = buffer_.data();
    lobbywire::WriteRelayHeader(Type::Relayed, c.member, out);
    std::copy(m.payload, m.payload + m.payloadSize, out + lobbywire::kRelayHeaderSize);
    const size_t size = lobbywire::kRelayHeaderSize + m.payloadSize;
    for (const Member& x : room.members) {
        if (x.id == c.member || (to != 0 && x.id != to))
            continue;
        outlet_->Deliver(x.connection, out, size);
        // Counted per recipient and without the header: 100 bytes relayed to three members add 3
        // to relayed and 300 to relayedBytes.
        ++figures_.relayed;
        figures_.relayedBytes += m.payloadSize;
    }
}

void Lobby::Chat(uint32_t connection, Connection& c, const Message& m, uint64_t nowMs) {
    if (!c.chat.Take(1, nowMs))
        return Part(connection, Reason::Flood, nowMs);
    Message said;
    said.type = Type::Said;
    said.member = c.member;
    said.role = c.role;
    said.payload = m.payload;
    said.payloadSize = m.payloadSize;
    // To the one who said it too: everybody sees the lines in one order.
    Tell(rooms_[c.room], said, 0);
}

void Lobby::Tick(uint64_t nowMs) {
    // Collected first and parted afterwards, because Part erases from the maps being walked.
    std::vector<std::pair<uint32_t, Reason>> late;
    for (const auto& [id, c] : connections_) {
        if (c.room == 0 && nowMs - c.openedMs > limits_.handshakeMs)
            late.emplace_back(id, Reason::Silent);
    }
    for (const auto& [number, room] : rooms_) {
        // The creator is the first member for as long as the room exists, so parting the front one
        // closes the room.
        if (room.lonelySinceMs != 0 && nowMs - room.lonelySinceMs > limits_.lonelyMs)
            late.emplace_back(room.members.front().connection, Reason::Silent);
    }
    for (const auto& [id, reason] : late) Part(id, reason, nowMs);
    if (nowMs - prunedMs_ > 1000) {
        prunedMs_ = nowMs;
        // A bucket refills completely within a minute, so an entry untouched for longer equals a
        // new one and can be dropped.
        std::erase_if(wrongCodes_,
                      [&](const auto& entry) { return nowMs - entry.second.lastMs > kMinuteMs; });
    }
}

void Lobby::ShutDown() {
    // The numbers are copied because Part changes the map. Parting a creator also parts the rest
    // of its room, and Part ignores those numbers when their turn comes.
    std::vector<uint32_t> everyone;
    for (const auto& [id, c] : connections_) everyone.push_back(id);
    for (const uint32_t id : everyone) Part(id, Reason::ShuttingDown, 0);
}

#include "tools/lobby-probe/probe.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "game/net/memory.h"

namespace {

using lobbywire::Message;
using lobbywire::Type;

uint64_t NowUs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void SendBytes(ENetPeer* peer, const uint8_t* data, size_t size) {
    ENetPacket* packet = enet_packet_create(data, size, ENET_PACKET_FLAG_RELIABLE);
    if (packet != nullptr && enet_peer_send(peer, 0, packet) != 0)
        enet_packet_destroy(packet);
}

void SendLobby(ENetPeer* peer, const Message& m) {
    uint8_t bytes[lobbywire::kMaxMessage];
    const size_t size = lobbywire::EncodeLobby(m, bytes, sizeof bytes);
    if (size > 0)
        SendBytes(peer, bytes, size);
}

ENetHost* MakeHost(size_t peers, const ENetAddress* bound = nullptr) {
    if (!netmemory::StartEnet())
        return nullptr;
    ENetHost* host = enet_host_create(bound, peers, 1, 0, 0);
    if (host != nullptr)
        host->maximumPacketSize = lobbywire::kMaxMessage;
    return host;
}

bool AddressOf(const std::string& text, uint16_t port, ENetAddress* address) {
    address->port = port;
    return enet_address_set_host(address, text.c_str()) == 0;
}

// A member of the load: its peer, its room, and what it is waiting for.
struct Member {
    ENetPeer* peer = nullptr;
    uint32_t room = 0;
    bool creator = false;
    bool ready = false;  // created or joined
    lobbywire::Code code;
};

// The frame's payload: when it was sent, then filler to the size asked.
void WritePayload(uint8_t* out, size_t size, uint64_t sentUs) {
    std::memset(out, 0xA5, size);
    std::memcpy(out, &sentUs, std::min(size, sizeof sentUs));
}

void Summarise(std::vector<uint32_t>& delays, LoadFigures* f) {
    f->frames = delays.size();
    f->within1ms = static_cast<uint64_t>(
        std::count_if(delays.begin(), delays.end(), [](uint32_t us) { return us <= 1000; }));
    if (delays.empty())
        return;
    std::sort(delays.begin(), delays.end());
    f->p50Us = delays[delays.size() / 2];
    f->p99Us = delays[std::min(delays.size() - 1, delays.size() * 99 / 100)];
    f->worstUs = delays.back();
}

void TakeTraffic(const ENetHost* host, LoadFigures* f) {
    f->sentBytes += host->totalSentData;
    f->receivedBytes += host->totalReceivedData;
}

// Sends `fps` frames a second from each sender, spread over the interval, and
// times their arrival; `relayed`: the payload arrives inside a Relayed message.
struct Pacer {
    uint64_t intervalUs;
    uint64_t startUs;
    std::vector<uint64_t> next;  // each sender's next frame
    uint64_t sent = 0;

    Pacer(uint32_t fps, size_t senders) : intervalUs(1000000 / fps), startUs(NowUs()) {
        for (size_t i = 0; i < senders; ++i) next.push_back(startUs + intervalUs * i / senders);
    }
};

}  // namespace

LoadFigures RunLoad(const std::string& address, uint16_t port, uint32_t rooms, double seconds,
                    uint32_t fps, size_t payload) {
    LoadFigures f;
    ENetAddress server{};
    ENetHost* host = MakeHost(2 * rooms);
    if (host == nullptr || !AddressOf(address, port, &server) || rooms == 0 || fps == 0 ||
        payload < sizeof(uint64_t) || payload > lobbywire::kMaxPayload) {
        if (host != nullptr)
            enet_host_destroy(host);
        return f;
    }
    std::vector<Member> members(2 * rooms);
    for (uint32_t r = 0; r < rooms; ++r) {
        members[r].creator = true;
        members[r].room = r;
        members[rooms + r].room = r;
    }
    const uint64_t giveUpUs = NowUs() + static_cast<uint64_t>((seconds + 10) * 1e6);
    // Rooms made first, then joined by their codes.
    for (uint32_t r = 0; r < rooms; ++r) {
        members[r].peer = enet_host_connect(host, &server, 1, 0);
        if (members[r].peer != nullptr)
            members[r].peer->data = &members[r];
    }
    std::vector<uint32_t> delays;
    const auto ready = [&](bool creators) {
        return std::all_of(members.begin() + (creators ? 0 : rooms),
                           members.begin() + (creators ? rooms : 2 * rooms),
                           [](const Member& m) { return m.ready; });
    };
    bool joining = false;
    uint64_t loadEndUs = 0;
    Pacer pacer(fps, rooms);
    ENetEvent event;
    std::vector<uint8_t> frame(lobbywire::kRelayHeaderSize + payload);
    while (NowUs() < giveUpUs) {
        if (!joining && ready(true)) {
            joining = true;
            for (uint32_t r = 0; r < rooms; ++r) {
                Member& m = members[rooms + r];
                m.peer = enet_host_connect(host, &server, 1, 0);
                if (m.peer != nullptr)
                    m.peer->data = &m;
            }
        }
        if (joining && loadEndUs == 0 && ready(false)) {
            f.rooms = rooms;
            host->totalSentData = host->totalReceivedData = 0;
            pacer = Pacer(fps, rooms);
            loadEndUs = pacer.startUs + static_cast<uint64_t>(seconds * 1e6);
        }
        if (loadEndUs != 0) {
            const uint64_t now = NowUs();
            if (now >= loadEndUs)
                break;
            for (uint32_t r = 0; r < rooms; ++r) {
                if (pacer.next[r] > now)
                    continue;
                pacer.next[r] += pacer.intervalUs;
                lobbywire::WriteRelayHeader(Type::Relay, 0, frame.data());
                WritePayload(frame.data() + lobbywire::kRelayHeaderSize, payload, NowUs());
                SendBytes(members[r].peer, frame.data(), frame.size());
                ++pacer.sent;
            }
            enet_host_flush(host);
        }
        // Waits for what comes (at once when it does), a millisecond at most
        // while frames are due.
        if (enet_host_service(host, &event, loadEndUs != 0 ? 1 : 5) <= 0)
            continue;
        do {
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                auto* m = static_cast<Member*>(event.peer->data);
                Message say;
                say.type = m->creator ? Type::Create : Type::Join;
                say.seats = 2;
                say.code = members[m->room].code;
                say.role = lobbywire::Role::Player;
                SendLobby(event.peer, say);
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                const uint64_t arrived = NowUs();
                auto* m = static_cast<Member*>(event.peer->data);
                Message said;
                const char* why = nullptr;
                if (lobbywire::DecodeLobby(event.packet->data, event.packet->dataLength, &said,
                                           &why)) {
                    if (said.type == Type::Created || said.type == Type::Joined) {
                        m->ready = true;
                        m->code = said.code;
                    } else if (said.type == Type::Relayed && said.payloadSize >= 8 &&
                               loadEndUs != 0) {
                        uint64_t sentUs = 0;
                        std::memcpy(&sentUs, said.payload, sizeof sentUs);
                        delays.push_back(static_cast<uint32_t>(
                            std::min<uint64_t>(arrived - sentUs, UINT32_MAX)));
                    }
                }
                enet_packet_destroy(event.packet);
            }
        } while (enet_host_check_events(host, &event) > 0);
    }
    TakeTraffic(host, &f);
    Summarise(delays, &f);
    f.lost = pacer.sent > f.frames ? pacer.sent - f.frames : 0;
    for (Member& m : members) {
        if (m.peer != nullptr)
            enet_peer_disconnect_now(m.peer, 1);
    }
    enet_host_flush(host);
    enet_host_destroy(host);
    return f;
}

LoadFigures RunDirect(double seconds, uint32_t fps, size_t payload) {
    LoadFigures f;
    ENetAddress loopback{};
    enet_address_set_host_ip(&loopback, "127.0.0.1");
    loopback.port = 0;
    ENetHost* a = MakeHost(1, &loopback);
    ENetHost* b = MakeHost(1);
    if (a == nullptr || b == nullptr || payload < sizeof(uint64_t) || fps == 0) {
        if (a != nullptr)
            enet_host_destroy(a);
        if (b != nullptr)
            enet_host_destroy(b);
        return f;
    }
    loopback.port = a->address.port;
    ENetPeer* toA = enet_host_connect(b, &loopback, 1, 0);
    ENetPeer* toB = nullptr;
    const uint64_t giveUpUs = NowUs() + static_cast<uint64_t>((seconds + 10) * 1e6);
    ENetEvent event;
    while (toB == nullptr && NowUs() < giveUpUs) {
        if (enet_host_service(a, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
            toB = event.peer;
        enet_host_service(b, &event, 1);
    }
    std::vector<uint32_t> delays;
    std::vector<uint8_t> frame(payload);
    Pacer pacer(fps, 1);
    const uint64_t endUs = pacer.startUs + static_cast<uint64_t>(seconds * 1e6);
    a->totalSentData = a->totalReceivedData = b->totalSentData = b->totalReceivedData = 0;
    while (toB != nullptr && NowUs() < endUs) {
        if (pacer.next[0] <= NowUs()) {
            pacer.next[0] += pacer.intervalUs;
            WritePayload(frame.data(), payload, NowUs());
            SendBytes(toB, frame.data(), frame.size());
            enet_host_flush(a);
            ++pacer.sent;
        }
        enet_host_service(a, &event, 0);
        if (enet_host_service(b, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
            uint64_t sentUs = 0;
            std::memcpy(&sentUs, event.packet->data, sizeof sentUs);
            delays.push_back(static_cast<uint32_t>(NowUs() - sentUs));
            enet_packet_destroy(event.packet);
        }
    }
    f.rooms = toB != nullptr ? 1 : 0;
    TakeTraffic(a, &f);
    TakeTraffic(b, &f);
    Summarise(delays, &f);
    f.lost = pacer.sent > f.frames ? pacer.sent - f.frames : 0;
    (void)toA;
    enet_host_destroy(a);
    enet_host_destroy(b);
    return f;
}

HostileResult RunHostile(Hostility kind, const std::string& address, uint16_t port,
                         const lobbywire::Code& room, double seconds) {
    HostileResult result;
    ENetAddress server{};
    ENetHost* host = MakeHost(1);
    if (host == nullptr || !AddressOf(address, port, &server)) {
        if (host != nullptr)
            enet_host_destroy(host);
        return result;
    }
    std::mt19937 draw(std::random_device{}());
    const uint64_t endUs = NowUs() + static_cast<uint64_t>(seconds * 1e6);
    ENetPeer* peer = enet_host_connect(host, &server, 1, 0);
    bool connected = false;
    ENetEvent event;
    while (!result.parted && NowUs() < endUs && peer != nullptr) {
        if (connected && kind == Hostility::Flood && result.tries < 200000) {
            // As fast as ENet takes them: many messages a millisecond.
            const uint8_t ask[] = {static_cast<uint8_t>(6), 1, 0, 0, 0, 0};
            uint8_t bytes[lobbywire::kRelayHeaderSize + sizeof ask];
            lobbywire::WriteRelayHeader(Type::Relay, 0, bytes);
            std::memcpy(bytes + lobbywire::kRelayHeaderSize, ask, sizeof ask);
            for (int i = 0; i < 50; ++i, ++result.tries) SendBytes(peer, bytes, sizeof bytes);
        }
        if (enet_host_service(host, &event, 1) <= 0)
            continue;
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            connected = true;
            Message m;
            if (kind == Hostility::Garbage) {
                uint8_t junk[24];
                for (uint8_t& b : junk) b = static_cast<uint8_t>(draw());
                junk[0] = 'Z';  // nearly a message
                SendBytes(peer, junk, sizeof junk);
                ++result.tries;
            } else if (kind == Hostility::Guess || kind == Hostility::Flood) {
                m.type = Type::Join;
                m.role = lobbywire::Role::Spectator;
                m.code = room;
                if (kind == Hostility::Guess) {
                    for (char& c : m.code.letters)
                        c = lobbywire::kCodeAlphabet[draw() % lobbywire::kCodeAlphabet.size()];
                }
                SendLobby(peer, m);
                ++result.tries;
            }
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            Message said;
            const char* why = nullptr;
            if (lobbywire::DecodeLobby(event.packet->data, event.packet->dataLength, &said, &why) &&
                said.type == Type::Parted) {
                // A wrong code is said so; the guesser comes again with another.
                if (kind == Hostility::Guess && said.reason == lobbywire::Reason::NoRoom) {
                    connected = false;
                } else {
                    result.parted = true;
                    result.reason = said.reason;
                }
            }
            enet_packet_destroy(event.packet);
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT && !result.parted) {
            peer = kind == Hostility::Guess ? enet_host_connect(host, &server, 1, 0) : nullptr;
        }
    }
    enet_host_destroy(host);
    return result;
}

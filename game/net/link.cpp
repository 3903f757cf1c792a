#include "game/net/link.h"

#include <enet/enet.h>

#include <algorithm>

#include "game/net/memory.h"
#include "game/net/name_lookup.h"
#include "game/sim/game_log.h"

namespace {

GameLog gameLog;

// What a goodbye says: the other game left, or the host has a game already.
constexpr enet_uint32 kLeaving = 1;
constexpr enet_uint32 kBusy = 2;

// Whatever a game sends fits: the largest is a game's state. ENet refuses
// anything larger before it takes memory for it.
constexpr size_t kLargestPacket = 64 * 1024;
constexpr size_t kMostWaiting = 1024 * 1024;
// How long a goodbye may wait for what is still on its way.
constexpr enet_uint32 kLeaveMs = 500;

// A connection is over when nothing it sent is acknowledged for kTimeoutMs,
// however many resends that took.
void SetTimeouts(ENetPeer* peer) {
    enet_peer_timeout(peer, 0, NetLink::kTimeoutMs, NetLink::kTimeoutMs);
}

// The longest a reliable packet waits before it is sent again: twice the wait
// of a first sending, within these bounds. At most a quarter second, so that a
// side alive on a bad link is heard from many times within the timeout
// whatever its round trip seems; at least what keeps a fast link from being
// flooded with copies.
constexpr enet_uint32 kLeastResendMs = 50;
constexpr enet_uint32 kMostResendMs = 250;

// ENet doubles a packet's wait each time it goes unacknowledged, without a
// bound. On a lossy link (a fifth of the datagrams lost each way) a packet
// unlucky a few times running then waits for seconds, holding up the ordered
// packets behind it, and ENet gives the connection up over that one packet
// while everything else gets through. The waits are held down here instead, so
// an unlucky packet is tried again and again within the timeout; our packets
// are small and few, so the resends cost next to nothing.
void LimitResendWaits(ENetHost* host) {
    for (ENetPeer* peer = host->peers; peer < host->peers + host->peerCount; ++peer) {
        ENetList& sent = peer->sentReliableCommands;
        if (peer->state == ENET_PEER_STATE_DISCONNECTED || enet_list_empty(&sent))
            continue;
        const enet_uint32 first = peer->roundTripTime + 4 * peer->roundTripTimeVariance;
        const enet_uint32 most = std::clamp(2 * first, kLeastResendMs, kMostResendMs);
        bool seen = false;
        enet_uint32 due = 0;
        for (ENetListIterator at = enet_list_begin(&sent); at != enet_list_end(&sent);
             at = enet_list_next(at)) {
            // Each command's first member is its node in the list.
            auto* command = reinterpret_cast<ENetOutgoingCommand*>(at);
            command->roundTripTimeout = std::min(command->roundTripTimeout, most);
            const enet_uint32 resend = command->sentTime + command->roundTripTimeout;
            // ENet's clock wraps: earlier is a difference below half its range.
            if (!seen || static_cast<int32_t>(resend - due) < 0)
                due = resend;
            seen = true;
        }
        // ENet looks at its packets again only once this time has come.
        peer->nextTimeout = due;
    }
}

}  // namespace

NetLink::~NetLink() {
    Close();
}

bool NetLink::Create(const char* address, uint16_t port, size_t peers) {
    Close();
    if (!netmemory::StartEnet())
        return false;
    ENetAddress bound{};
    bound.host = ENET_HOST_ANY;
    bound.port = port;
    const bool listening = peers > 1;
    if (listening && address != nullptr && address[0] != '\0' &&
        enet_address_set_host_ip(&bound, address) != 0) {
        gameLog.Warning("Rede: endereço %s ilegível.", address);
        return false;
    }
    host_ = enet_host_create(listening ? &bound : nullptr, peers, 1, 0, 0);
    if (host_ == nullptr) {
        gameLog.Warning("Rede: a porta %u não pôde ser aberta.", static_cast<unsigned>(port));
        return false;
    }
    host_->maximumPacketSize = kLargestPacket;
    host_->maximumWaitingData = kMostWaiting;
    traffic_ = NetTraffic{};
    return true;
}

bool NetLink::Listen(const char* address, uint16_t port) {
    return Create(address, port, 2);
}

bool NetLink::Connect(const char* address, uint16_t port) {
    Close();
    if (!netmemory::StartEnet())
        return false;
    if (address == nullptr || address[0] == '\0') {
        gameLog.Warning("Rede: o endereço %s não foi encontrado.", "");
        return false;
    }
    ENetAddress to{};
    to.port = port;
    if (ReadAddress(address, &to.host))
        return Reach(to);
    lookup_ = LookUpName(address);
    lookupPort_ = port;
    return lookup_ != nullptr;
}

bool NetLink::Reach(const ENetAddress& to) {
    if (!Create(nullptr, 0, 1))
        return false;
    peer_ = enet_host_connect(host_, &to, 1, 0);
    if (peer_ == nullptr) {
        gameLog.Warning("Rede: sem lugar para uma conexão.");
        Close();
        return false;
    }
    SetTimeouts(peer_);
    return true;
}

void NetLink::Close() {
    lookup_.reset();
    DropReceived();
    if (host_ == nullptr)
        return;
    if (peer_ != nullptr && connected_) {
        // The goodbye goes once everything queued has arrived; a side that
        // does not answer within kLeaveMs is left all the same.
        enet_peer_disconnect_later(peer_, kLeaving);
        ENetEvent event;
        const enet_uint32 start = enet_time_get();
        while (peer_ != nullptr && enet_time_get() - start < kLeaveMs &&
               enet_host_service(host_, &event, 10) >= 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
            if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == peer_)
                peer_ = nullptr;
        }
    }
    if (peer_ != nullptr)
        enet_peer_disconnect_now(peer_, kLeaving);
    TakeCounts();
    enet_host_destroy(host_);
    host_ = nullptr;
    peer_ = nullptr;
    connected_ = false;
}

void NetLink::Drop() {
    // ENet parts once what is queued has arrived; the other side would drop
    // packets that came with a goodbye at once.
    if (peer_ != nullptr)
        enet_peer_disconnect_later(peer_, kLeaving);
    peer_ = nullptr;
    connected_ = false;
}

uint16_t NetLink::Port() const {
    return host_ != nullptr ? host_->address.port : 0;
}

void NetLink::DropReceived() {
    if (received_ != nullptr)
        enet_packet_destroy(received_);
    received_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

void NetLink::TakeCounts() {
    traffic_.sentBytes += host_->totalSentData;
    traffic_.receivedBytes += host_->totalReceivedData;
    traffic_.sentDatagrams += host_->totalSentPackets;
    traffic_.receivedDatagrams += host_->totalReceivedPackets;
    host_->totalSentData = host_->totalReceivedData = 0;
    host_->totalSentPackets = host_->totalReceivedPackets = 0;
}

NetLink::Event NetLink::Poll() {
    DropReceived();
    if (lookup_ != nullptr) {
        if (!lookup_->done.load(std::memory_order_acquire))
            return Event::None;
        const std::shared_ptr<NameLookup> lookup = std::move(lookup_);
        if (!lookup->found) {
            gameLog.Warning("Rede: o endereço %s não foi encontrado.", lookup->name.c_str());
            return Event::NotFound;
        }
        ENetAddress to{};
        to.host = lookup->host;
        to.port = lookupPort_;
        if (!Reach(to))
            return Event::Closed;
    }
    if (host_ == nullptr)
        return Event::None;
    ENetEvent event;
    LimitResendWaits(host_);
    while (enet_host_service(host_, &event, 0) > 0) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                if (peer_ != nullptr && event.peer != peer_) {
                    enet_peer_disconnect(event.peer, kBusy);
                    continue;
                }
                peer_ = event.peer;
                SetTimeouts(peer_);
                connected_ = true;
                return Event::Connected;
            case ENET_EVENT_TYPE_RECEIVE:
                if (event.peer != peer_) {
                    enet_packet_destroy(event.packet);
                    continue;
                }
                received_ = event.packet;
                data_ = received_->data;
                size_ = received_->dataLength;
                return Event::Received;
            case ENET_EVENT_TYPE_DISCONNECT: {
                if (event.peer != peer_)
                    continue;
                const bool wasConnected = connected_;
                peer_ = nullptr;
                connected_ = false;
                if (event.data == kBusy)
                    return Event::Busy;
                return event.data == kLeaving || !wasConnected ? Event::Closed : Event::TimedOut;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
    TakeCounts();
    return Event::None;
}

bool NetLink::Send(const uint8_t* data, size_t size, uint8_t /*to: the one other game*/) {
    if (peer_ == nullptr || !connected_)
        return false;
    ENetPacket* packet = enet_packet_create(data, size, ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr)
        return false;
    if (enet_peer_send(peer_, 0, packet) != 0) {
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

void NetLink::Flush() {
    if (host_ != nullptr)
        enet_host_flush(host_);
}

uint32_t NetLink::RoundTripMs() const {
    return connected_ && peer_ != nullptr ? peer_->roundTripTime : 0;
}

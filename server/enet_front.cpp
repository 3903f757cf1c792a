/*
 * Turns ENet's events into calls on a Lobby and carries the lobby's answers back as reliable
 * packets. Service maps a connect, a packet and a disconnect to Open, Receive and Close, and
 * inside those calls the lobby may call back into Deliver and Part. The connection number ties the
 * two directions together: it sits in the peer's data field and is the key of peers_. SetLobby has
 * to come before the first Service.
 */
#include "server/enet_front.h"

#include <arpa/inet.h>
#include <enet/enet.h>

#include "game/net/memory.h"
#include "server/server_log.h"

namespace {

// How long a member may be silent at ENet's level (no acknowledgement of what
// was sent to it) before it is taken to be gone: the game's own timeout.
constexpr enet_uint32 kTimeoutMs = 3000;
// What a goodbye says (the game's links read it as "left").
constexpr enet_uint32 kLeaving = 1;

// The number is stored in the data pointer itself, so nothing is allocated for it; a null pointer
// reads as 0.
uintptr_t NumberOf(const ENetPeer* peer) {
    return reinterpret_cast<uintptr_t>(peer->data);
}

}  // namespace

EnetFront::EnetFront(uint32_t firstConnection, uint32_t stride)
    : next_(firstConnection), stride_(stride) {}

EnetFront::~EnetFront() {
    if (host_ != nullptr) {
        Flush();
        enet_host_destroy(host_);
    }
}

bool EnetFront::Listen(const std::string& address, uint16_t port, uint32_t peers) {
    if (!netmemory::StartEnet()) {
        serverlog::Write("ENet: a biblioteca não pôde ser iniciada.");
        return false;
    }
    ENetAddress bound{};
    bound.host = ENET_HOST_ANY;
    bound.port = port;
    if (!address.empty() && enet_address_set_host_ip(&bound, address.c_str()) != 0) {
        serverlog::Write("ENet: endereço %s ilegível.", address.c_str());
        return false;
    }
    // ENet refuses to create a host with more peers than its protocol maximum, hence the cap.
    // Everything goes over one channel, and the two zeros leave the bandwidth unlimited.
    host_ =
        enet_host_create(&bound, std::min<uint32_t>(peers, ENET_PROTOCOL_MAXIMUM_PEER_ID), 1, 0, 0);
    if (host_ == nullptr) {
        serverlog::Write("ENet: a porta %u não pôde ser aberta.", static_cast<unsigned>(port));
        return false;
    }
    host_->maximumPacketSize = lobbywire::kMaxMessage;
    host_->maximumWaitingData = 4 * lobbywire::kMaxMessage;
    serverlog::Write("ENet: escutando na porta UDP %u.", static_cast<unsigned>(Port()));
    return true;
}

uint16_t EnetFront::Port() const {
    return host_ != nullptr ? host_->address.port : 0;
}

void EnetFront::Service(uint32_t waitMs, uint64_t nowMs) {
    if (host_ == nullptr)
        return;
    ENetEvent event;
    int got = enet_host_service(host_, &event, waitMs);
    while (got > 0) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                const uint32_t number = next_;
                next_ += stride_;
                event.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(number));
                // Minimum and maximum are equal, so the limit does not stretch with the round-trip
                // time; the 0 keeps ENet's default retry limit.
                enet_peer_timeout(event.peer, 0, kTimeoutMs, kTimeoutMs);
                // Must precede Open, which may part the connection at once: Deliver and Part find
                // the peer only through this map.
                peers_[number] = event.peer;
                char text[INET_ADDRSTRLEN] = {};
                enet_address_get_host_ip(&event.peer->address, text, sizeof text);
                lobby_->Open(number, text, nowMs);
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                const auto number = static_cast<uint32_t>(NumberOf(event.peer));
                if (peers_.contains(number))
                    lobby_->Receive(number, event.packet->data, event.packet->dataLength, nowMs);
                enet_packet_destroy(event.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                const auto number = static_cast<uint32_t>(NumberOf(event.peer));
                // A peer that Part let go reads as 0 here and is no longer in the map, so the
                // lobby is not told of a departure it ordered itself.
                if (peers_.erase(number) > 0)
                    lobby_->Close(number, nowMs);
                event.peer->data = nullptr;
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
        got = enet_host_check_events(host_, &event);
    }
    Flush();
}

void EnetFront::Flush() {
    if (host_ != nullptr)
        enet_host_flush(host_);
}

void EnetFront::Deliver(uint32_t connection, const uint8_t* data, size_t size) {
    const auto found = peers_.find(connection);
    if (found == peers_.end())
        return;
    // ENet copies the bytes, so the caller may reuse its buffer on return. A packet that was
    // accepted belongs to ENet; a refused one is still ours to free.
    ENetPacket* packet = enet_packet_create(data, size, ENET_PACKET_FLAG_RELIABLE);
    if (packet != nullptr && enet_peer_send(found->second, 0, packet) != 0)
        enet_packet_destroy(packet);
}

void EnetFront::Part(uint32_t connection) {
    const auto found = peers_.find(connection);
    if (found == peers_.end())
        return;
    // The goodbye goes once the Parted message before it has arrived; the
    // lobby has forgotten the connection already.
    enet_peer_disconnect_later(found->second, kLeaving);
    found->second->data = nullptr;
    peers_.erase(found);
}

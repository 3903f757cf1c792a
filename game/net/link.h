// The connection to the other game: ENet (reliable, ordered packets over UDP)
// with one host socket, at most one other game, one channel. The host listens
// and takes the first game that comes (a second one is turned away at once);
// the joiner connects. A connection that hears nothing from the other side for
// kTimeoutMs is over: a game closed, killed or cut off ends the same way, only
// sooner when it said goodbye.
//
// IPv4 only, as ENet is. Nothing here knows what the packets mean. It is the
// transport of a direct game, and the carrier of a relayed one to its server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "game/net/transport.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetPacket;
struct _ENetAddress;
struct NameLookup;

class NetLink final : public NetTransport {
  public:
    static constexpr uint32_t kTimeoutMs = 3000;
    using Event = NetEvent;

    NetLink() = default;
    ~NetLink() override;

    // Listens on `port` of `address` (null or empty: every address of this
    // machine); port 0 takes any free one (Port() tells which). False, with
    // one log line, when the address cannot be read or the port is taken.
    bool Listen(const char* address, uint16_t port);
    // Connects to `address` (dotted numbers or a name) and `port`. A name is
    // looked up on a thread of its own, as a name server may take seconds to
    // answer; Poll gives NotFound (with one log line) when it is not known. A
    // host that does not answer gives Closed later. False, with one log line,
    // for an empty address or when the connection cannot be made.
    bool Connect(const char* address, uint16_t port);
    // Says goodbye to the other game once what is queued for it has arrived
    // (waiting half a second at most; it gets Closed) and closes the socket.
    // Nothing more is polled: what comes meanwhile is dropped.
    void Close() override;
    // Parts from the other game once what is queued for it has arrived (a host
    // goes on listening for another).
    void Drop() override;

    // Listening, connecting or connected (a name looked up counts).
    bool Open() const override { return host_ != nullptr || lookup_ != nullptr; }
    bool Connected() const override { return connected_; }
    uint16_t Port() const override;

    // The next thing that happened; None once there is nothing more. Call it
    // until None every frame: ENet answers the other side from here.
    Event Poll() override;
    const uint8_t* Data() const override { return data_; }
    size_t Size() const override { return size_; }

    // Queues a packet for the other game (there is no other member to name);
    // sent by Flush (or the next Poll).
    bool Send(const uint8_t* data, size_t size, uint8_t to = kEveryone) override;
    void Flush() override;

    // Bytes and datagrams since Listen or Connect.
    const NetTraffic& Traffic() const override { return traffic_; }
    // The mean round trip, in milliseconds; 0 without a connection.
    uint32_t RoundTripMs() const override;

  private:
    bool Create(const char* address, uint16_t port, size_t peers);
    bool Reach(const _ENetAddress& to);
    void TakeCounts();
    void DropReceived();

    _ENetHost* host_ = nullptr;
    _ENetPeer* peer_ = nullptr;  // the other game
    bool connected_ = false;
    _ENetPacket* received_ = nullptr;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    NetTraffic traffic_;
    std::shared_ptr<NameLookup> lookup_;  // a name being looked up for Connect
    uint16_t lookupPort_ = 0;
};

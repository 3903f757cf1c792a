// What network play sends its packets through: a connection to the other game
// (NetLink: ENet, directly), or to a room of a lobby server that relays them
// between the room's members (RelayLink, over ENet or a WebSocket). The session
// speaks its packets through this alone and never knows which it is.
//
// Every packet sent arrives once, whole and in order, or the connection ends.
// Members: a direct connection has one other side (kEveryone and kPeer name
// it); a room has several, each with a number of the room's, and a packet
// goes to every other member unless it names one.
#pragma once

#include <cstddef>
#include <cstdint>

// What a message of `size` bytes takes on a WebSocket: its frame's header, and
// the mask a client puts on what it sends.
constexpr size_t WebSocketFrameBytes(size_t size, bool masked) {
    return size + (size < 126 ? 2 : 4) + (masked ? 4 : 0);
}

struct NetTraffic {
    uint64_t sentBytes = 0, receivedBytes = 0;  // UDP payloads, ENet's headers included
    uint64_t sentDatagrams = 0, receivedDatagrams = 0;
};

enum class NetEvent : uint8_t {
    None,       // nothing more for now
    Connected,  // the other game is there
    Received,   // a packet: Data(), Size() and Sender() until the next Poll
    Watcher,    // a spectator came to the room: Sender() names it
    Closed,     // the other game left, or was never reached
    TimedOut,   // heard nothing for the transport's timeout
    Busy,       // the host has a game already
    NotFound,   // the name or the room asked for is not known
};

class NetTransport {
  public:
    // Sender() of a direct connection's packets, and Send's "everyone".
    static constexpr uint8_t kPeer = 1;
    static constexpr uint8_t kEveryone = 0;

    NetTransport() = default;
    NetTransport(const NetTransport&) = delete;
    NetTransport& operator=(const NetTransport&) = delete;
    virtual ~NetTransport() = default;

    // The next thing that happened; None once there is nothing more. Call it
    // until None every frame: the connection is answered from here.
    virtual NetEvent Poll() = 0;
    virtual const uint8_t* Data() const = 0;
    virtual size_t Size() const = 0;
    // Who sent the packet received, or who came (Watcher).
    virtual uint8_t Sender() const { return kPeer; }

    // Queues a packet for every other member (kEveryone) or for one; sent by
    // Flush or the next Poll. False when there is nobody to send it to.
    virtual bool Send(const uint8_t* data, size_t size, uint8_t to = kEveryone) = 0;
    virtual void Flush() = 0;

    // Says goodbye once what is queued has arrived (waiting half a second at
    // most) and closes the connection. Nothing more is polled.
    virtual void Close() = 0;
    // Parts from the other game once what is queued for it has arrived; a
    // host goes on waiting for another.
    virtual void Drop() = 0;

    // Listening, connecting or connected.
    virtual bool Open() const = 0;
    virtual bool Connected() const = 0;
    // The port listened on (a direct host), else 0.
    virtual uint16_t Port() const { return 0; }

    // Bytes and datagrams since the connection began.
    virtual const NetTraffic& Traffic() const = 0;
    // The mean round trip, in milliseconds; 0 without a connection.
    virtual uint32_t RoundTripMs() const = 0;
};

// A WebSocket connection to a server from a page, through the browser's own
// WebSocket (emscripten's websocket API), as a transport: what WsLink is on the
// desktop, one binary message per packet, in order. A page can neither send
// UDP nor listen, so this is how it plays online: through the lobby server's
// WebSocket side. The browser looks the name up, keeps the connection alive
// (it answers the server's pings) and says when it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "game/net/transport.h"

class PageSocketLink final : public NetTransport {
  public:
    // Messages received and not yet polled, and bytes waiting to go, at most:
    // past either the connection is given up.
    static constexpr size_t kMostWaiting = 4u << 20;

    PageSocketLink() = default;
    ~PageSocketLink() override;

    bool Connect(const char* address, uint16_t port);

    NetEvent Poll() override;
    const uint8_t* Data() const override { return current_.data(); }
    size_t Size() const override { return current_.size(); }
    bool Send(const uint8_t* data, size_t size, uint8_t to = kEveryone) override;
    void Flush() override {}
    void Close() override;
    void Drop() override { Close(); }
    bool Open() const override { return socket_ > 0; }
    bool Connected() const override { return connected_; }
    const NetTraffic& Traffic() const override { return traffic_; }
    uint32_t RoundTripMs() const override { return 0; }

    // The browser's callbacks, for this link's socket.
    void Opened();
    void Received(const uint8_t* data, size_t size, bool text);
    void Ended(bool clean);

  private:
    struct Happening {
        NetEvent event;
        std::vector<uint8_t> bytes;
    };
    void Happen(NetEvent event, std::vector<uint8_t> bytes = {});

    int socket_ = 0;
    bool connected_ = false;
    bool closing_ = false;
    std::deque<Happening> happened_;
    size_t waitingBytes_ = 0;
    std::vector<uint8_t> current_;
    NetTraffic traffic_;
};

// A WebSocket connection to a server (Debian's libwebsockets), as a transport:
// one binary message per packet, in order, over TCP. It carries the lobby's
// messages to brakka3d-server as NetLink does over ENet, so that a desktop game
// can meet a browser's in a room, or reach a server where only TCP gets out.
//
// Connect looks a name up on a thread of its own; the connection pings the
// server and gives up on it after lobbywire::kHangUpSeconds without an answer
// (TimedOut), as also when the connection breaks without the server's goodbye.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "game/net/transport.h"

struct lws;
struct lws_context;
struct NameLookup;

class WsLink final : public NetTransport {
  public:
    // Messages received and not yet polled, and bytes queued to go, at most:
    // past either the connection is given up.
    static constexpr size_t kMostWaiting = 4u << 20;

    WsLink() = default;
    ~WsLink() override;

    bool Connect(const char* address, uint16_t port);

    NetEvent Poll() override;
    const uint8_t* Data() const override { return current_.data(); }
    size_t Size() const override { return current_.size(); }
    bool Send(const uint8_t* data, size_t size, uint8_t to = kEveryone) override;
    void Flush() override;
    void Close() override;
    void Drop() override { Close(); }
    bool Open() const override { return context_ != nullptr || lookup_ != nullptr; }
    bool Connected() const override { return connected_; }
    const NetTraffic& Traffic() const override { return traffic_; }
    uint32_t RoundTripMs() const override { return 0; }

    // libwebsockets' callback, for this link's connection.
    int OnEvent(lws* wsi, int reason, void* in, size_t length);

  private:
    struct Happening {
        NetEvent event;
        std::vector<uint8_t> bytes;
    };
    bool Start(const std::string& host);
    void Happen(NetEvent event, std::vector<uint8_t> bytes = {});

    lws_context* context_ = nullptr;
    lws* wsi_ = nullptr;
    std::shared_ptr<NameLookup> lookup_;
    uint16_t port_ = 0;
    bool connected_ = false;
    bool closing_ = false;      // our goodbye asked for
    bool saidGoodbye_ = false;  // the server's goodbye came
    std::deque<Happening> happened_;
    size_t waitingBytes_ = 0;
    std::vector<uint8_t> incoming_;
    std::vector<uint8_t> current_;
    std::deque<std::vector<uint8_t>> outgoing_;  // each with LWS_PRE bytes in front
    size_t outgoingBytes_ = 0;
    NetTraffic traffic_;
};

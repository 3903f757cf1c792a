// The lobby's WebSocket side (Debian's libwebsockets): members over TCP, a
// browser's game among them. One lobby message per binary message, the same
// bytes as over ENet; anything else (text, a message past the largest) parts
// the member as a message it cannot read would. The server pings each member
// and hangs up on one that has not answered for a few seconds.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/lobby.h"

struct lws;
struct lws_context;

class WsFront final : public LobbyOutlet {
  public:
    WsFront(uint32_t firstConnection, uint32_t stride);
    ~WsFront() override;
    WsFront(const WsFront&) = delete;
    WsFront& operator=(const WsFront&) = delete;

    // Listens on `address` (empty: every address) and `port` for at most
    // `connections` members. False, with one log line, when it cannot.
    bool Listen(const std::string& address, uint16_t port, uint32_t connections);
    void SetLobby(Lobby* lobby) { lobby_ = lobby; }
    // Serves what came, without waiting.
    void Service(uint64_t nowMs);

    void Deliver(uint32_t connection, const uint8_t* data, size_t size) override;
    void Part(uint32_t connection) override;

    // libwebsockets' callback, for this front's connections.
    int OnEvent(lws* wsi, int reason, void* in, size_t length);

  private:
    struct Member {
        lws* wsi = nullptr;
        std::vector<uint8_t> incoming;              // a message arriving in fragments
        std::deque<std::vector<uint8_t>> outgoing;  // each with LWS_PRE bytes in front
        size_t outgoingBytes = 0;
        bool parting = false;   // the lobby parted it: close once outgoing is sent
        bool dropping = false;  // not reading: closed, and the lobby told when it is
        bool tooLong = false;   // the message arriving is past the largest
    };

    lws_context* context_ = nullptr;
    Lobby* lobby_ = nullptr;
    uint32_t next_, stride_;
    uint64_t nowMs_ = 0;
    std::unordered_map<uint32_t, Member> members_;
};

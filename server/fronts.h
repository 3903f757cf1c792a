// The lobby with both its sides, ENet and WebSocket, as brakka3d-server runs
// it (and the tests run it in their own process): odd connection numbers are
// ENet's, even ones the WebSocket side's, so each delivery finds its front.
#pragma once

#include <cstdint>

#include "server/enet_front.h"
#include "server/lobby.h"
#include "server/server_config.h"
#include "server/ws_front.h"

class LobbyServer final : public LobbyOutlet {
  public:
    explicit LobbyServer(const ServerConfig& config);

    // Opens both sides (the WebSocket one unless its port is 0). False, with a
    // log line, when a port cannot be opened.
    bool Listen();
    // Serves both sides once, waiting up to `waitMs` on ENet's socket, and
    // parts whoever waited too long.
    void Service(uint32_t waitMs);
    // Tells every member the server stops and lets the goodbyes go out.
    void ShutDown();

    uint16_t EnetPort() const { return enet_.Port(); }
    const Lobby& Rooms() const { return lobby_; }

    void Deliver(uint32_t connection, const uint8_t* data, size_t size) override;
    void Part(uint32_t connection) override;

    // The lobby's clock: milliseconds of a monotonic clock.
    static uint64_t NowMs();

  private:
    ServerConfig config_;
    EnetFront enet_{1, 2};
    WsFront ws_{2, 2};
    Lobby lobby_;
    uint64_t tickedMs_ = 0;
};

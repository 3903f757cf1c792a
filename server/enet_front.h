// The lobby's ENet side: one host socket for every member that comes over UDP.
// Each connection gets a number of the lobby's; what it sends is handed to the
// lobby as it comes, and what the lobby delivers is sent at once.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "server/lobby.h"

struct _ENetHost;
struct _ENetPeer;

class EnetFront final : public LobbyOutlet {
  public:
    // Connection numbers this front hands out begin at `firstConnection` and
    // step by `stride`, so another front's never meet them.
    EnetFront(uint32_t firstConnection, uint32_t stride);
    ~EnetFront() override;
    EnetFront(const EnetFront&) = delete;
    EnetFront& operator=(const EnetFront&) = delete;

    // Listens on `address` (empty: every address) and `port` (0: any free
    // one) for at most `peers` connections. False, with one log line, when
    // the address cannot be read or the port is taken.
    bool Listen(const std::string& address, uint16_t port, uint32_t peers);
    uint16_t Port() const;
    void SetLobby(Lobby* lobby) { lobby_ = lobby; }

    // Serves what came, waiting up to `waitMs` for the first of it; the time
    // is the lobby's clock.
    void Service(uint32_t waitMs, uint64_t nowMs);
    // What the lobby delivered, sent.
    void Flush();

    void Deliver(uint32_t connection, const uint8_t* data, size_t size) override;
    void Part(uint32_t connection) override;
    bool Owns(uint32_t connection) const { return peers_.contains(connection); }

  private:
    _ENetHost* host_ = nullptr;
    Lobby* lobby_ = nullptr;
    uint32_t next_, stride_;
    std::unordered_map<uint32_t, _ENetPeer*> peers_;
};

/*
 * Joins one Lobby to its two fronts and drives all three from a single loop. Incoming traffic goes
 * from a front straight to the lobby, while the lobby's answers come back through this class,
 * which picks the front by the parity of the connection number. Listen comes first, then Service
 * over and over, and ShutDown last.
 */
#include "server/fronts.h"

#include <ctime>

#include "server/server_log.h"

namespace {
// How often the lobby looks for whoever waited too long.
constexpr uint64_t kTickMs = 100;
}  // namespace

LobbyServer::LobbyServer(const ServerConfig& config)
    : config_(config), lobby_(config.limits, this) {
    enet_.SetLobby(&lobby_);
    ws_.SetLobby(&lobby_);
}

uint64_t LobbyServer::NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

bool LobbyServer::Listen() {
    if (!enet_.Listen(config_.address, config_.port, config_.connections))
        return false;
    if (config_.websocketPort != 0 &&
        !ws_.Listen(config_.address, config_.websocketPort, config_.connections))
        return false;
    serverlog::Write("Servidor: pronto (%u salas, %u jogadores e %u espectadores por sala).",
                     config_.limits.rooms, static_cast<unsigned>(config_.limits.seats),
                     config_.limits.spectators);
    return true;
}

void LobbyServer::Service(uint32_t waitMs) {
    // ENet's socket is waited on (a packet is relayed as it comes); the
    // WebSocket side is served between.
    enet_.Service(waitMs, NowMs());
    ws_.Service(NowMs());
    // The clock is read again because the wait on ENet may have used up to waitMs.
    const uint64_t now = NowMs();
    if (now - tickedMs_ >= kTickMs) {
        lobby_.Tick(now);
        tickedMs_ = now;
    }
}

void LobbyServer::ShutDown() {
    lobby_.ShutDown();
    // The goodbyes are only queued so far, and ENet disconnects a peer after its queued packets
    // have gone through. Twenty rounds of at most 5 ms give that about 100 ms at the longest.
    for (int i = 0; i < 20; ++i) {
        enet_.Service(5, NowMs());
        ws_.Service(NowMs());
    }
}

void LobbyServer::Deliver(uint32_t connection, const uint8_t* data, size_t size) {
    if (connection % 2 == 1)
        enet_.Deliver(connection, data, size);
    else
        ws_.Deliver(connection, data, size);
}

void LobbyServer::Part(uint32_t connection) {
    if (connection % 2 == 1)
        enet_.Part(connection);
    else
        ws_.Part(connection);
}

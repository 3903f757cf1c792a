// brakka3d-server: the lobby of ZOR Brakka 3D. Keeps rooms that games create
// and join by a code, and relays each room's packets between its members, over
// ENet (UDP) and WebSocket (TCP) alike, so that every player only ever
// connects outwards. Headless; logs to standard output; ends at SIGTERM or
// SIGINT, telling every member.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>

#include "server/fronts.h"
#include "server/server_config.h"
#include "server/server_log.h"

namespace {

volatile std::sig_atomic_t stopping = 0;

void Stop(int) {
    stopping = 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"ZOR Brakka 3D's lobby: rooms by code, relayed over ENet and WebSocket"};
    std::string configPath;
    int port = -1, websocketPort = -1;
    app.add_option("-c,--config", configPath, "the settings file (INI)");
    app.add_option("-p,--port", port, "the UDP port of the ENet side (over the file's)")
        ->check(CLI::Range(0, 65535));
    app.add_option("-w,--websocket-port", websocketPort,
                   "the TCP port of the WebSocket side, 0 for none (over the file's)")
        ->check(CLI::Range(0, 65535));
    CLI11_PARSE(app, argc, argv);

    ServerConfig config;
    std::string error;
    if (!configPath.empty() && !LoadServerConfig(configPath, &config, &error)) {
        std::fprintf(stderr, "brakka3d-server: %s: %s\n", configPath.c_str(), error.c_str());
        return 2;
    }
    if (port >= 0)
        config.port = static_cast<uint16_t>(port);
    if (websocketPort >= 0)
        config.websocketPort = static_cast<uint16_t>(websocketPort);

    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);
    std::signal(SIGPIPE, SIG_IGN);

    LobbyServer server(config);
    if (!server.Listen())
        return 1;
    while (stopping == 0) server.Service(1);
    serverlog::Write("Servidor: parando.");
    server.ShutDown();
    return 0;
}

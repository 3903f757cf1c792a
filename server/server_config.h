// brakka3d-server's settings: where it listens and the lobby's limits, read
// from an INI file (/etc/brakka3d/server.ini when installed; every key is
// optional, and brakka3d-server.ini in packaging/ lists them with their
// defaults).
#pragma once

#include <cstdint>
#include <string>

#include "server/lobby.h"

struct ServerConfig {
    std::string address;             // empty: every address of the machine
    uint16_t port = 27216;           // ENet (UDP)
    uint16_t websocketPort = 27217;  // WebSocket (TCP); 0: none
    uint32_t connections = 4000;     // ENet peers at most
    LobbyLimits limits;
};

// Reads the settings from INI text into `config`, over its defaults. False,
// with `error` naming the first line that is wrong (an unknown key, a number
// out of its range, a line that is not a setting): a server does not start on
// settings it cannot follow.
bool ReadServerConfig(const std::string& text, ServerConfig* config, std::string* error);
// The same from a file; false too when it cannot be read.
bool LoadServerConfig(const std::string& path, ServerConfig* config, std::string* error);

// libFuzzer target: any bytes as brakka3d-server's settings file. Besides the
// sanitizers it aborts on broken promises: a file refused without naming what
// is wrong, or settings taken outside their ranges.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/server_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ServerConfig config;
    std::string error;
    const bool taken =
        ReadServerConfig(std::string(reinterpret_cast<const char*>(data), size), &config, &error);
    if (!taken && error.empty())
        std::abort();
    const LobbyLimits& l = config.limits;
    if (taken && (l.seats < 2 || l.seats > lobbywire::kMostSeats || l.spectators > 200 ||
                  l.rooms == 0 || l.perAddress == 0 || config.connections > 4095))
        std::abort();
    return 0;
}

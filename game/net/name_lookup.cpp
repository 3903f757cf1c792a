#include "game/net/name_lookup.h"

#include <enet/enet.h>

#include <system_error>
#include <thread>

#include "game/sim/game_log.h"

namespace {
GameLog gameLog;
}

// ENet's own lookups, which work wherever ENet does.
bool ReadAddress(const std::string& text, uint32_t* host) {
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, text.c_str()) != 0)
        return false;
    *host = address.host;
    return true;
}

std::shared_ptr<NameLookup> LookUpName(const std::string& name) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // A page has no thread to look a name up on (nor UDP to reach it with).
    gameLog.Warning("Rede: sem como procurar o endereço %s.", name.c_str());
    return nullptr;
#endif
    auto lookup = std::make_shared<NameLookup>();
    lookup->name = name;
    try {
        std::thread([lookup] {
            ENetAddress address{};
            lookup->found = enet_address_set_host(&address, lookup->name.c_str()) == 0;
            lookup->host = address.host;
            lookup->done.store(true, std::memory_order_release);
        }).detach();
    } catch (const std::system_error&) {
        gameLog.Warning("Rede: sem como procurar o endereço %s.", name.c_str());
        return nullptr;
    }
    return lookup;
}

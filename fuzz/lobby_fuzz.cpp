// libFuzzer target: any bytes as what members say to the lobby. The input is
// read as a run of messages, each `connection(u8) millisecondsLater(u8)
// size(u16) bytes`, which a lobby with small limits takes from a few
// connections on a clock the input moves; and each message alone is read by
// DecodeLobby. Besides the sanitizers it aborts on broken promises:
//   - a message taken that does not write back as the very bytes it was read
//     from (each message has one form), or a refusal without its reason;
//   - anything the lobby delivers that its own reader refuses, or a delivery
//     to a connection it parted or never opened.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "game/lobby/lobby_wire.h"
#include "server/lobby.h"
#include "server/server_log.h"

namespace {

void CheckOneForm(const uint8_t* data, size_t size) {
    lobbywire::Message m;
    const char* why = nullptr;
    const bool taken = lobbywire::DecodeLobby(data, size, &m, &why);
    if (taken == (why != nullptr))
        std::abort();
    if (!taken || m.version != lobbywire::kVersion)
        return;
    std::vector<uint8_t> again(lobbywire::kMaxMessage);
    again.resize(lobbywire::EncodeLobby(m, again.data(), again.size()));
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0)
        std::abort();
}

struct CheckingOutlet : LobbyOutlet {
    std::set<uint32_t> open;
    void Deliver(uint32_t connection, const uint8_t* data, size_t size) override {
        if (!open.contains(connection))
            std::abort();
        lobbywire::Message m;
        const char* why = nullptr;
        if (!lobbywire::DecodeLobby(data, size, &m, &why))
            std::abort();
    }
    void Part(uint32_t connection) override {
        if (open.erase(connection) == 0)
            std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    serverlog::SetQuiet(true);
    LobbyLimits limits;
    limits.rooms = 3;
    limits.spectators = 2;
    limits.perAddress = 4;
    limits.packetsPerSecond = 50;
    limits.bytesPerSecond = 4096;
    limits.handshakeMs = 300;
    limits.lonelyMs = 2000;
    CheckingOutlet outlet;
    Lobby lobby(limits, &outlet);
    uint64_t now = 1;
    size_t at = 0;
    while (at + 4 <= size) {
        const uint32_t connection = 1 + data[at] % 8;
        now += data[at + 1];
        size_t length = data[at + 2] | static_cast<size_t>(data[at + 3]) << 8;
        at += 4;
        length = std::min(length, size - at);
        if (!outlet.open.contains(connection)) {
            // Two addresses, so that both the per-address limit and rooms
            // between addresses are reached.
            outlet.open.insert(connection);
            const char* address = connection % 2 == 0 ? "10.0.0.2" : "10.0.0.1";
            lobby.Open(connection, address, now);
        }
        if (outlet.open.contains(connection))
            lobby.Receive(connection, data + at, length, now);
        CheckOneForm(data + at, length);
        lobby.Tick(now);
        // Now and then a connection goes by itself.
        if (length > 0 && data[at] == 0xFF && outlet.open.erase(connection) > 0)
            lobby.Close(connection, now);
        at += length;
    }
    lobby.ShutDown();
    if (!outlet.open.empty())
        std::abort();
    return 0;
}

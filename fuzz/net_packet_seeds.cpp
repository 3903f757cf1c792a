// Writes the seed corpus of net_packet_fuzz into the directory given: one
// packet of each kind (and a welcome of three players), written by the game's
// own writer.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/net/packets.h"
#include "game/sim/game_bytes.h"

namespace {

using namespace netwire;

bool Write(const std::filesystem::path& path, const Packet& packet) {
    std::vector<uint8_t> bytes(kMaxPacket);
    bytes.resize(EncodePacket(packet, bytes.data(), bytes.size()));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return !bytes.empty() && static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: net_packet_seeds DIRECTORY\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);

    Packet hello;
    hello.type = PacketType::Hello;
    std::strcpy(hello.versions.game, kGameVersion);
    std::strcpy(hello.hello.name, "Ana");

    Packet welcome;
    welcome.type = PacketType::Welcome;
    std::strcpy(welcome.versions.game, kGameVersion);
    welcome.welcome = {1, RulesMode::Match, 2, 30, 123456, 2, {"Borlak", ""}};
    Packet welcomeOfThree = welcome;
    welcomeOfThree.welcome = {2, RulesMode::Match, 1, 0, 654321, 3, {"Borlak", "", "Zo\xEB"}};

    Packet refuse;
    refuse.type = PacketType::Refuse;
    std::strcpy(refuse.versions.game, "9.9.9");

    Packet frame;
    frame.type = PacketType::Frame;
    frame.frame.game = 1;
    frame.frame.seq = 42;
    frame.frame.seconds = 1.0f / 60;
    frame.frame.input.held.words[flowkeys::kUp >> 6] |= uint64_t{1} << (flowkeys::kUp & 63);
    frame.frame.input.buttons = 1;
    frame.frame.input.dx = 12;
    frame.frame.claims = {3.1f, 0.4f, 22.5f, 1, true};

    const std::vector<uint8_t> state(96, 0x42);
    Packet sync;
    sync.type = PacketType::Sync;
    sync.sync.seq = 42;
    sync.sync.checksum = Checksum64(state.data(), state.size());
    sync.sync.state = state.data();
    sync.sync.stateSize = state.size();

    Packet resync;
    resync.type = PacketType::Resync;
    resync.resync = {1, 42};

    bool ok = true;
    for (const auto& [name, packet] :
         {std::pair{"hello", &hello}, std::pair{"welcome", &welcome},
          std::pair{"welcome3", &welcomeOfThree}, std::pair{"refuse", &refuse},
          std::pair{"frame", &frame}, std::pair{"sync", &sync}, std::pair{"resync", &resync}}) {
        ok = Write(dir / name, *packet) && ok;
    }
    return ok ? 0 : 1;
}

// Writes the seed corpus of lobby_fuzz into the directory given: a room made,
// joined, watched, relayed and chatted in, as lobby_fuzz reads a run of
// messages, each written by the lobby's own writer.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "game/lobby/lobby_wire.h"

namespace {

using lobbywire::Message;
using lobbywire::Type;

void Add(std::vector<uint8_t>& run, uint8_t connection, const Message& m) {
    uint8_t bytes[256];
    const size_t size = lobbywire::EncodeLobby(m, bytes, sizeof bytes);
    run.insert(run.end(), {connection, 10, static_cast<uint8_t>(size), 0});
    run.insert(run.end(), bytes, bytes + size);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lobby_seeds DIRECTORY\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);

    // The code is drawn by the lobby: a join names one the fuzzer must find,
    // and one that names no room.
    Message create;
    create.type = Type::Create;
    create.seats = 2;
    Message join;
    join.type = Type::Join;
    lobbywire::ReadCode("ACDEFHJK", &join.code);
    Message relay;
    relay.type = Type::Relay;
    const uint8_t frame[] = {4, 1, 0, 0, 0, 0, 0, 0, 0};
    relay.payload = frame;
    relay.payloadSize = sizeof frame;
    Message chat;
    chat.type = Type::Chat;
    chat.payload = reinterpret_cast<const uint8_t*>("olá");
    chat.payloadSize = std::strlen("olá");

    std::vector<uint8_t> run;
    Add(run, 0, create);
    Add(run, 0, relay);
    Add(run, 0, chat);
    Add(run, 1, join);
    join.role = lobbywire::Role::Spectator;
    Add(run, 2, join);
    std::ofstream out(dir / "room", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(run.data()), static_cast<std::streamsize>(run.size()));
    return out ? 0 : 1;
}

// brakka3d-lobby-probe: what a lobby server bears, measured from outside it.
//   load ADDRESS:PORT [--rooms N] [--seconds S] [--fps F] [--payload B]
//       rooms of two at F frames a second through the server; prints how many
//       frames arrived within a millisecond and the delays
//   direct [--seconds S] [--fps F] [--payload B]
//       the same frames between two hosts of this process, with no server
//   hostile garbage|flood|guess|silent ADDRESS:PORT [--room CODE]
//       one member misbehaving; prints whether the server parted it and why;
//       exit 0 when it did
// Every run is bounded in time.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "tools/lobby-probe/probe.h"

namespace {

bool Split(const std::string& text, std::string* address, uint16_t* port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    *address = text.substr(0, colon);
    try {
        const int value = std::stoi(text.substr(colon + 1));
        if (value < 1 || value > 65535)
            return false;
        *port = static_cast<uint16_t>(value);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void Print(const char* what, const LoadFigures& f) {
    std::printf(
        "%s rooms=%u frames=%llu lost=%llu within1ms=%.4f p50us=%u p99us=%u worstus=%u "
        "sent=%llu received=%llu\n",
        what, f.rooms, static_cast<unsigned long long>(f.frames),
        static_cast<unsigned long long>(f.lost),
        f.frames > 0 ? static_cast<double>(f.within1ms) / static_cast<double>(f.frames) : 0.0,
        f.p50Us, f.p99Us, f.worstUs, static_cast<unsigned long long>(f.sentBytes),
        static_cast<unsigned long long>(f.receivedBytes));
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"What a brakka3d-server bears, measured from outside it"};
    app.require_subcommand(1);
    std::string target, kind, code;
    uint32_t rooms = 10, fps = 60;
    double seconds = 5;
    size_t payload = 33;
    auto* load = app.add_subcommand("load", "rooms of two players through the server");
    load->add_option("server", target, "ADDRESS:PORT")->required();
    load->add_option("--rooms", rooms)->check(CLI::Range(1, 2000));
    auto* direct = app.add_subcommand("direct", "the same frames with no server");
    for (CLI::App* sub : {load, direct}) {
        sub->add_option("--seconds", seconds)->check(CLI::Range(0.5, 600.0));
        sub->add_option("--fps", fps)->check(CLI::Range(1, 1000));
        sub->add_option("--payload", payload)->check(CLI::Range(8, 60000));
    }
    auto* hostile = app.add_subcommand("hostile", "one member misbehaving");
    hostile->add_option("kind", kind)
        ->required()
        ->check(CLI::IsMember({"garbage", "flood", "guess", "silent"}));
    hostile->add_option("server", target, "ADDRESS:PORT")->required();
    hostile->add_option("--room", code, "the room a flooding spectator watches");
    hostile->add_option("--seconds", seconds)->check(CLI::Range(0.5, 600.0));
    CLI11_PARSE(app, argc, argv);

    if (*direct) {
        Print("direct", RunDirect(seconds, fps, payload));
        return 0;
    }
    std::string address;
    uint16_t port = 0;
    if (!Split(target, &address, &port)) {
        std::fprintf(stderr, "brakka3d-lobby-probe: expected ADDRESS:PORT, not %s\n",
                     target.c_str());
        return 2;
    }
    if (*load) {
        const LoadFigures f = RunLoad(address, port, rooms, seconds, fps, payload);
        Print("relayed", f);
        return f.rooms == rooms ? 0 : 1;
    }
    lobbywire::Code room;
    if (!code.empty() && !lobbywire::ReadCode(code, &room)) {
        std::fprintf(stderr, "brakka3d-lobby-probe: %s is not a room's code\n", code.c_str());
        return 2;
    }
    const Hostility hostility = kind == "garbage" ? Hostility::Garbage
                                : kind == "flood" ? Hostility::Flood
                                : kind == "guess" ? Hostility::Guess
                                                  : Hostility::Silent;
    const HostileResult r = RunHostile(hostility, address, port, room, seconds);
    std::printf("hostile=%s parted=%d reason=%u tries=%u\n", kind.c_str(), r.parted ? 1 : 0,
                static_cast<unsigned>(r.reason), r.tries);
    return r.parted ? 0 : 1;
}

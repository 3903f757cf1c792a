#include "tools/brakka3d-run/net_play.h"

#include <cstdio>

#include "game/app/app.h"
#include "game/net/session.h"
#include "game/sim/game_bytes.h"
#include "game/sim/game_state.h"

namespace runner {

bool RunNet(App& app, const Command& c) {
    NetSession& net = app.net();
    const auto port = static_cast<uint16_t>(c.count);
    const Carrier carrier = c.websocket ? Carrier::WebSocket : Carrier::Enet;
    bool started = true;
    switch (c.op) {
        case Op::Host:
            started = net.Host(c.text.c_str(), port);
            break;
        case Op::Join:
            started = net.Join(c.text.c_str(), port);
            break;
        case Op::CreateRoom:
            started = net.CreateRoom(c.text.c_str(), port, carrier);
            break;
        case Op::EnterRoom:
        case Op::WatchRoom: {
            lobbywire::Code code;
            lobbywire::ReadCode(c.path, &code);
            started = c.op == Op::EnterRoom ? net.JoinRoom(c.text.c_str(), port, carrier, code)
                                            : net.WatchRoom(c.text.c_str(), port, carrier, code);
            break;
        }
        default:
            net.Leave();
            break;
    }
    if (!started)
        std::fprintf(stderr, "brakka3d-run: line %d: the network game cannot start\n", c.line);
    return started;
}

bool AwaitMet(App& app, const std::string& condition) {
    const NetSession& net = app.net();
    if (condition == "connected")
        return net.Playing();
    if (condition == "alone")
        return net.State() == NetState::Off;
    if (condition == "room")
        return net.Status().room[0] != '\0';
    return app.game().match.phase == MatchPhase::MatchOver;
}

void PrintNetStats(App& app) {
    static const char* const kStates[] = {"off", "waiting", "joining", "playing"};
    const NetSession& net = app.net();
    const NetFigures f = net.Figures();
    std::printf(
        " net=%s own=%d netframes=%u syncs=%u repairs=%u dropped=%u resyncs=%u applied=%u "
        "waiting=%u sent=%llu received=%llu checksum=%016llx room=%s notice=%d chat=%zu",
        kStates[static_cast<int>(net.State())], net.Playing() ? net.Own() : -1, f.frames, f.syncs,
        f.repairs, f.dropped, f.resyncs, f.lastApplied, f.mostWaiting,
        static_cast<unsigned long long>(f.traffic.sentBytes),
        static_cast<unsigned long long>(f.traffic.receivedBytes),
        static_cast<unsigned long long>(GameChecksum(app.game())),
        net.Status().room[0] != '\0' ? net.Status().room : "-",
        static_cast<int>(net.Status().notice), net.Relay().Lines().size());
}

}  // namespace runner

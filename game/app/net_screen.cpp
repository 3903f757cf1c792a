#include "game/app/net_screen.h"

#include <cstdio>

#include "engine/draw2d/bitmap_font.h"
#include "game/net/packets.h"
#include "game/net/session.h"
#include "game/view/game_view.h"

namespace {

// Every text a player reads of the network, in the font's code page.
namespace text {
constexpr const char* kHosting = "Hosting on port %u: waiting for the other player";
constexpr const char* kJoining = "Joining %s:%u ...";
constexpr const char* kStarted = "Playing %s over the network";
constexpr const char* kLeft = "%s left the game: play goes on here";
constexpr const char* kLost = "The connection to %s was lost: play goes on here";
constexpr const char* kOutOfStep = "The two games fell out of step: play goes on here";
constexpr const char* kUnreachable = "No game answered at %s:%u";
constexpr const char* kRefused = "Refused: the other game is version %s, this one %s";
constexpr const char* kBusy = "The game at %s:%u has its two players already";
constexpr const char* kCannotHost = "Port %u cannot be opened for a game";
constexpr const char* kCannotJoin = "%s cannot be found";
}  // namespace text

constexpr int32_t kLineY = 58;
constexpr uint32_t kLineColour = 0xFF80E0FFu;

}  // namespace

void NetStatusText(const NetStatus& status, char* out, size_t capacity) {
    const auto port = static_cast<unsigned>(status.port);
    const char* peer = status.peer;
    const char* address = status.address;
    out[0] = '\0';
    if (!status.Shown())
        return;
    switch (status.notice) {
        case NetNotice::None:
            break;
        case NetNotice::Hosting:
            std::snprintf(out, capacity, text::kHosting, port);
            break;
        case NetNotice::Joining:
            std::snprintf(out, capacity, text::kJoining, address, port);
            break;
        case NetNotice::Started:
            std::snprintf(out, capacity, text::kStarted, peer);
            break;
        case NetNotice::Left:
            std::snprintf(out, capacity, text::kLeft, peer);
            break;
        case NetNotice::Lost:
            std::snprintf(out, capacity, text::kLost, peer);
            break;
        case NetNotice::OutOfStep:
            std::snprintf(out, capacity, "%s", text::kOutOfStep);
            break;
        case NetNotice::Unreachable:
            std::snprintf(out, capacity, text::kUnreachable, address, port);
            break;
        case NetNotice::Refused:
            std::snprintf(out, capacity, text::kRefused, status.theirVersion,
                          netwire::kGameVersion);
            break;
        case NetNotice::Busy:
            std::snprintf(out, capacity, text::kBusy, address, port);
            break;
        case NetNotice::CannotHost:
            std::snprintf(out, capacity, text::kCannotHost, port);
            break;
        case NetNotice::CannotJoin:
            std::snprintf(out, capacity, text::kCannotJoin, address);
            break;
    }
}

void DrawNetStatus(const GameView& view, const NetStatus& status) {
    char line[160];
    NetStatusText(status, line, sizeof line);
    if (view.font != nullptr && line[0] != '\0')
        view.font->Print(320, kLineY, kLineColour, 0, "%s", line);
}

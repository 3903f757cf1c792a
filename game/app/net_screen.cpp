/*
 * Turns the network session's status into one line of English and prints it over the game.
 * NetStatusText picks a format from the text table by the notice, and for some notices by whether
 * the game is online, watched or already has a room code; PartedText supplies the reason when a
 * server ends the game. DrawNetStatus gives it a local buffer and prints what comes back, taking
 * an empty string to mean that there is nothing to show. No state is kept between calls.
 */
#include "game/app/net_screen.h"

#include <cstdio>

#include "engine/draw2d/bitmap_font.h"
#include "game/net/packets.h"
#include "game/net/session.h"
#include "game/view/game_view.h"

namespace {

// Every text a player reads of the network, in the font's code page.
namespace text {
// The conversions in these formats must agree in number, order and type with the arguments
// NetStatusText passes: %u takes the port, %s a string.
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
// Online, through a lobby server.
constexpr const char* kReachingServer = "Opening a room at %s:%u ...";
constexpr const char* kRoomOpen = "Room %s: give your friend the code; waiting for a player";
constexpr const char* kEntering = "Entering room %s at %s:%u ...";
constexpr const char* kWatching = "Watching %s and %s in room %s";
constexpr const char* kNoRoom = "No room has the code %s";
constexpr const char* kRoomFull = "Room %s has no place left";
constexpr const char* kParted = "The server parted from this game: %s";
constexpr const char* kNoServer = "No lobby server is set: [online] server= in brakka3d.ini";
}  // namespace text

// Why a server parts from a game, as a player reads it.
const char* PartedText(lobbywire::Reason reason) {
    // There is no default case: a value outside the list reaches the empty string at the end,
    // which is still a valid argument for the %s in kParted.
    switch (reason) {
        case lobbywire::Reason::Closed:
            return "the room was closed";
        case lobbywire::Reason::NoRoom:
            return "no such room";
        case lobbywire::Reason::RoomFull:
            return "the room is full";
        case lobbywire::Reason::ServerFull:
            return "it has no room for another";
        case lobbywire::Reason::TooMany:
            return "too many games from this address";
        case lobbywire::Reason::Flood:
            return "too much sent too fast";
        case lobbywire::Reason::Malformed:
            return "a message it could not read";
        case lobbywire::Reason::Silent:
            return "nothing said for too long";
        case lobbywire::Reason::Guessing:
            return "too many wrong codes";
        case lobbywire::Reason::Version:
            return "it speaks another version";
        case lobbywire::Reason::ShuttingDown:
            return "it is shutting down";
    }
    return "";
}

constexpr int32_t kLineY = 58;
constexpr uint32_t kLineColour = 0xFF80E0FFu;

}  // namespace

void NetStatusText(const NetStatus& status, char* out, size_t capacity) {
    // Widened or converted to unsigned because %u in a variadic call expects exactly that type.
    const auto port = static_cast<unsigned>(status.port);
    const char* peer = status.peer;
    const char* address = status.address;
    // Emptied before anything else, so a status that is not shown, the None notice and a value
    // without a case all leave an empty string. This write needs a capacity of at least 1.
    out[0] = '\0';
    if (!status.Shown())
        return;
    switch (status.notice) {
        case NetNotice::None:
            break;
        case NetNotice::Hosting:
            // Hosting has up to three texts. Offline, port 4000 reads "Hosting on port 4000:
            // waiting for the other player"; online, the line names the server while the room code
            // is empty, then gives the code once there is one.
            if (!status.online)
                std::snprintf(out, capacity, text::kHosting, port);
            else if (status.room[0] == '\0')
                std::snprintf(out, capacity, text::kReachingServer, address, port);
            else
                std::snprintf(out, capacity, text::kRoomOpen, status.room);
            break;
        case NetNotice::Joining:
            if (status.online)
                std::snprintf(out, capacity, text::kEntering, status.room, address, port);
            else
                std::snprintf(out, capacity, text::kJoining, address, port);
            break;
        case NetNotice::Started:
            // A spectator sees both players' names and the room, while a player sees just the
            // other side's name.
            if (status.spectating)
                std::snprintf(out, capacity, text::kWatching, peer, status.other, status.room);
            else
                std::snprintf(out, capacity, text::kStarted, peer);
            break;
        case NetNotice::NoRoom:
            std::snprintf(out, capacity, text::kNoRoom, status.room);
            break;
        case NetNotice::RoomFull:
            std::snprintf(out, capacity, text::kRoomFull, status.room);
            break;
        case NetNotice::Parted:
            // The reason is a phrase that completes the sentence: Silent reads "The server parted
            // from this game: nothing said for too long".
            std::snprintf(out, capacity, text::kParted, PartedText(status.parted));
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
            // Their version comes first and this game's second, in the order the sentence names
            // them.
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
            // Online with an empty address, the line points to the setting that names the server;
            // otherwise kCannotJoin names the address that was not found.
            if (status.online && address[0] == '\0')
                std::snprintf(out, capacity, "%s", text::kNoServer);
            else
                std::snprintf(out, capacity, text::kCannotJoin, address);
            break;
    }
}

void DrawNetStatus(const GameView& view, const NetStatus& status) {
    // Above the 128 characters NetStatusText asks for; snprintf cuts a line that long names would
    // push past the end.
    char line[160];
    NetStatusText(status, line, sizeof line);
    // The text holds names from the status, so it is printed through "%s" and never used as a
    // format itself.
    if (view.font != nullptr && line[0] != '\0')
        view.font->Print(320, kLineY, kLineColour, 0, "%s", line);
}

// The player's settings and their file, brakka3d.ini in the working directory:
// a human-readable INI file, read with inih, written whole each time an option
// changes.
//
//   [player1]            [rules]           [window]            [network]
//   name=Borlak          mode=free         fullscreen=false    mode=off
//   control=human        wins=2            width=640           address=
//   [player2]            turntime=0        height=480          port=27215
//   name=                opponent=easy     stats=true          [aim]
//   control=easy         weapons=classic   framerate=display   aids=true
//                        [sound]                               [arsenal]
//                        volume=80                             heavy=2 ...
//                        mute=false                            teleport=1
//   [online]
//   server=              the lobby server (none built in), its port, its side
//   port=27216           (websocket=true: its WebSocket side, else ENet) and
//   websocket=false      the room's code to join or watch
//   room=
//
// Reading is outside input. A missing file gives the defaults without a word;
// anything that cannot be read (a bad line, a value out of its range, a repeated
// key or section, a line too long for the reader, a zero byte) keeps its default,
// everything else is read, and one log line names the file and the first bad
// line. Entries the game does not know are kept, in their order, and written
// back. Writing goes to a temporary file beside the real one, synced and renamed
// over it, so a crash leaves the old file or the new one, never half of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/sim/game_setup.h"

// What New game does: a game at this machine, or one over the network: hosted
// or joined directly, or online through the lobby server of [online] (a room
// of its own, the room of the code typed joined, or watched).
enum class NetworkMode : uint8_t { Off, Host, Join, CreateRoom, EnterRoom, WatchRoom };
constexpr int kNetworkModeCount = 6;
inline bool OnlineMode(NetworkMode mode) {
    return mode == NetworkMode::CreateRoom || mode == NetworkMode::EnterRoom ||
           mode == NetworkMode::WatchRoom;
}

// How often a frame is drawn: as often as the display shows one (a wait
// matching its refresh), at a fixed rate, or as fast as the machine can.
enum class FrameRate : uint8_t { Display, Fps30, Fps60, Fps120, Unlimited };
constexpr int kFrameRateCount = 5;

// The port a game is hosted on and joined at unless the settings say another,
// and a lobby server's.
constexpr int kDefaultPort = 27215;
constexpr int kDefaultServerPort = 27216;

namespace settingslimits {
constexpr size_t kNameLength = ThrowerRecord::kNameLength;
constexpr int kMinVolume = 0, kMaxVolume = 100;
constexpr int kMinWidth = 320, kMaxWidth = 16384;
constexpr int kMinHeight = 240, kMaxHeight = 16384;
constexpr size_t kAddressLength = 63;
constexpr int kMinPort = 1, kMaxPort = 65535;
// The reader's bounds on outside bytes: a file is read up to this size, and at
// most this many unknown entries are kept.
constexpr size_t kMaxFileBytes = 4u << 20;
constexpr size_t kMaxKeptEntries = 256;
}  // namespace settingslimits

// The defaults are the game as it plays without a settings file. A player's
// name is stored in the file as UTF-8; at most kNameLength characters, each of
// them printable (a space, 0x21-0x7E but ';', or 0xA0-0xFF), no space at either
// end.
struct Settings : GameSetup {
    int volume = 80;  // kMinVolume..kMaxVolume
    bool mute = false;
    bool fullScreen = false;
    int width = 640;    // kMinWidth..kMaxWidth
    int height = 480;   // kMinHeight..kMaxHeight
    bool stats = true;  // the statistics overlay
    FrameRate frameRate = FrameRate::Display;
    // The computer the player last chose to play against: what "Play against
    // the computer" starts a match with. Never Human.
    PlayerControl opponent = PlayerControl::ComputerEasy;
    NetworkMode network = NetworkMode::Off;
    // Joining: the host's name or address. Hosting: the address of this
    // machine to take a player on; empty, every one. At most kAddressLength
    // characters, each an AddressCharacter.
    std::string address;
    int port = kDefaultPort;  // kMinPort..kMaxPort
    // Online: the lobby server (a name or address, as `address`; empty: none)
    // and its port, over its WebSocket side or ENet; the room's code to enter
    // or watch as shown ("ACDE-FHJK"), empty or whole.
    std::string server;
    int serverPort = kDefaultServerPort;
    bool websocket = false;
    std::string room;
    // The aiming aids of every game but the classic one: the force, bearing and
    // elevation as figures, the last flight's trail.
    bool aimAids = true;

    bool operator==(const Settings&) const = default;
};

// Sets one known entry (section "player1", name "name", value "Borlak") as
// reading the file would. False, with the settings untouched and `why` saying
// what is wrong (in the log's words), for an unknown entry or a value the file
// could not hold either.
bool SetSetting(Settings& settings, const char* section, const char* name, const char* value,
                std::string* why);

// A room's code as typed, as it is shown ("ACDE-FHJK"); empty when it is not
// a whole code.
std::string RoomText(const std::string& typed);

// A character of a host's name or address: letters, digits, '.', '-'.
bool AddressCharacter(uint32_t code);

// The settings with every value brought into its range: names cut to their
// allowed characters and length, numbers clamped, unknown enum values set to
// their default. What Save writes.
Settings Normalised(const Settings& settings);

constexpr const char* kSettingsFileName = "brakka3d.ini";

enum class SettingsRead {
    NoFile,      // no such file: the defaults, nothing logged
    Read,        // every line read
    Partial,     // some lines could not be read: defaults for them, one log line
    Unreadable,  // the file is there but cannot be read: the defaults, one log line
};

// The settings of one run and the file they come from. The shell keeps one.
class SettingsFile {
  public:
    // Reads the file at `path` into `settings` (which is set to the defaults
    // first) and keeps its unknown entries.
    SettingsRead Load(const char* path = kSettingsFileName);
    // The same for a file's bytes already in memory (any bytes); `source` names
    // the file in the log line. Never NoFile or Unreadable.
    SettingsRead Parse(const char* data, size_t size, const char* source = kSettingsFileName);

    // The file's text for Normalised(settings), the kept entries included.
    std::string Text() const;
    // Writes Text() to `path` through a temporary file and a rename. False, with
    // any old file left as it was, when it cannot; the first failure of a run is
    // logged, later ones are not.
    bool Save(const char* path = kSettingsFileName);
    // Rewrites config.cfg (engine/core/config_file.h) with the window's size and
    // full-screen flag, keeping the rest of the record that is there (the
    // defaults when there is none or it is not a configuration file), in the
    // same safe way as Save and with the same logging.
    bool SaveWindowConfig(const char* path);

    Settings settings;

    // An entry the game does not know, kept to be written back.
    struct Entry {
        std::string section, name, value;
    };
    const std::vector<Entry>& kept() const { return kept_; }

  private:
    // True when `error` is 0; otherwise logs the run's first failure to save.
    bool Saved(const char* path, int error);

    std::vector<Entry> kept_;
    bool saveFailureLogged_ = false;
};

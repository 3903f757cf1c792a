// Network play: two games on two machines playing one game. The host plays the
// first thrower, the joiner the second; each side's own player (or computer)
// plays its thrower, and each side keeps its own camera. The two meet directly
// (the host listens, the joiner connects) or online, in a room of a lobby
// server that relays their packets (the room's creator is the host); a
// spectator of the room plays every frame of both, as a joiner does while it
// watches, and never sends one.
//
// The frame of the game is decided by its time and its input (game_flow.h), and
// the two machines' frame times differ. So each turn has one authority, the side
// whose turn it is: it plays its frames at its own pace and sends each one (its
// time, the input, and what the frame left: aim, charge, whose turn, a throw).
// The other side plays exactly those frames, in order, with its own mouse's look
// about the city put in where the input only moves the camera, and so sees the
// aim, the charge, the flight and the blasts as they happen. When the turn
// passes (or a round ends or begins), the side whose turn it was sends the
// checksum of its game's byte form and the bytes; the other side compares its
// own, and on a difference takes the bytes and says so in the log. The turn then
// belongs to the side the game names. A frame whose aftermath differs from what
// it claimed asks for those bytes at once. Where the two disagree on whose turn
// it is, the host's game is taken.
//
// The handshake: the joiner says its protocol, version and name; the host
// answers with its rules and their settings, the seed of the game and both
// names (a game of another version is refused, the message naming both), and
// both sides start the same game from that; then the host's bytes follow, as
// at every turn's end.
//
// A packet that cannot be read, or is out of turn or out of order, is dropped
// with one log line and never acted on. When the other side goes (it left,
// was killed, or fell silent for NetLink::kTimeoutMs), or the two cannot get
// back in step, the game goes on here as the settings say: against the
// computer, or both players at this machine.
#pragma once

#include <cstdint>
#include <vector>

#include "game/net/link.h"
#include "game/net/packets.h"
#include "game/net/relay_link.h"
#include "game/sim/game_flow.h"

struct GameState;
struct GameSetup;

enum class NetState : uint8_t {
    Off,      // no network
    Waiting,  // hosting: nobody has joined yet
    Joining,  // reaching the host or the room, or waiting for the host's answer
    Playing,  // one game on both machines (a spectator: watching it)
};

// The line the screen shows about the network.
enum class NetNotice : uint8_t {
    None,
    Hosting,      // waiting for the other player (while it lasts)
    Joining,      // reaching the host (while it lasts)
    Started,      // a game with the other player began
    Left,         // the other player left
    Lost,         // the other side fell silent
    OutOfStep,    // the two games could not be brought back in step
    Unreachable,  // no game answered
    Refused,      // the other game is of another version
    Busy,         // the host has a game already
    CannotHost,   // the port could not be opened
    CannotJoin,   // the address was not found
    NoRoom,       // no room of the server has the code
    RoomFull,     // the room has its players, or its spectators, already
    Parted,       // the server parted from this game (NetStatus::parted says why)
};

struct NetStatus {
    // How long a notice that ends by itself is shown.
    static constexpr float kNoticeSeconds = 8.0f;

    NetNotice notice = NetNotice::None;
    float age = 0;  // seconds since it came
    char peer[netwire::kNameLength + 1] = {};
    char other[netwire::kNameLength + 1] = {};  // a spectator's second player
    char address[64] = {};
    uint16_t port = 0;
    char theirVersion[netwire::kMaxVersionLength + 1] = {};
    // Online: the room's code as shown ("ACDE-FHJK"), empty until the server
    // said it; whether this side watches; why the server parted.
    bool online = false;
    bool spectating = false;
    char room[lobbywire::kCodeLength + 2] = {};
    lobbywire::Reason parted = lobbywire::Reason::Closed;

    bool Shown() const;
};

// What a session did, for the log's last words, the runner's stats and the
// benchmark.
struct NetFigures {
    uint32_t frames = 0;   // frames of the game played since it began
    uint32_t syncs = 0;    // turn ends compared
    uint32_t repairs = 0;  // of which the other side's bytes were taken
    uint32_t dropped = 0;  // packets dropped
    uint32_t resyncs = 0;  // the other side's bytes asked for
    // The other side's frames played in the last rendered frame, and the most
    // waiting when one began.
    uint32_t lastApplied = 0, mostWaiting = 0;
    NetTraffic traffic;
    uint32_t roundTripMs = 0;
};

class NetSession {
  public:
    // The joiner plays thrower 1; the host every other one (its settings say
    // who at its machine plays each).
    static constexpr int32_t kHostThrower = 0;
    static constexpr int32_t kJoinThrower = 1;
    // The machines that play a game: the host and the one that joins.
    static constexpr int32_t kSides = 2;
    // The other side's frames played in one rendered frame at most: after a
    // pause the game catches up over a few frames rather than in one.
    static constexpr uint32_t kMostFramesPerFrame = 8;
    // Dropped packets in a row after which the two games are taken to be out
    // of step for good.
    static constexpr uint32_t kMostDropsInARow = 300;
    // What may wait to be played (a long pause of this side): past it the
    // session ends.
    static constexpr size_t kMostQueued = 16u << 20;
    // A game that connects to the host has this long to say who it is; then
    // the host parts from it and waits for another.
    static constexpr float kHelloSeconds = 5.0f;

    NetSession() = default;
    NetSession(const NetSession&) = delete;
    NetSession& operator=(const NetSession&) = delete;

    // Hosts on `port` of `address` (empty: every address of this machine);
    // any session before ends. The game here goes on until a player joins.
    // False when the port cannot be opened.
    bool Host(const char* address, uint16_t port);
    // Joins the game hosted at `address`, `port`; any session before ends.
    // False when the address cannot be found.
    bool Join(const char* address, uint16_t port);
    // Online, through the lobby server at `address`, `port` (over ENet or a
    // WebSocket): a room of its own, which this side hosts once a player
    // joins; the room of `code` joined as its player; or the room watched.
    // Any session before ends. False when the server's address is not known.
    bool CreateRoom(const char* address, uint16_t port, Carrier carrier);
    bool JoinRoom(const char* address, uint16_t port, Carrier carrier,
                  const lobbywire::Code& code) {
        return EnterRoom(address, port, carrier, code, lobbywire::Role::Player);
    }
    bool WatchRoom(const char* address, uint16_t port, Carrier carrier,
                   const lobbywire::Code& code) {
        return EnterRoom(address, port, carrier, code, lobbywire::Role::Spectator);
    }
    // Ends the session, telling the other side.
    void Leave();

    // Every rendered frame, paused or not, with its time in seconds: takes what
    // came, answers the handshake, and begins the game on `game` when the other
    // side is there (the host's `settings` decide it; the joiner's give its
    // name).
    void Service(GameState& game, const GameSetup& settings, float seconds);
    // The host's new game with the other side there: a new game for both from
    // `settings`. False when there is no game to restart.
    bool Restart(GameState& game, const GameSetup& settings);

    NetState State() const { return state_; }
    bool Playing() const { return state_ == NetState::Playing; }
    bool Hosting() const { return hosting_; }
    bool Spectating() const { return spectating_; }
    // The room, its code and its chat (online).
    RelayLink& Relay() { return relay_; }
    const RelayLink& Relay() const { return relay_; }
    // Whether the other side's frames decide the game now: its turn, or the
    // turn passing to this side and not yet confirmed. This side's player and
    // computer then only look about.
    bool Watching() const;
    // This side, by the first thrower it plays while playing; none (-1) for a
    // spectator.
    int32_t Own() const { return spectating_ ? -1 : hosting_ ? kHostThrower : kJoinThrower; }
    // The side, as Own() names it, that plays `thrower`.
    static int32_t SideOf(int32_t thrower) {
        return thrower == kJoinThrower ? kJoinThrower : kHostThrower;
    }

    // One rendered frame while playing; the game's clock holds this frame's
    // time and `local` this side's input (its player's, or its computer's on
    // its turns). On this side's turn it plays one frame and sends it; on the
    // other's it plays the other side's frames that have come, if any.
    // Returns what the frame asks of the world (wireframe, quit).
    FrameEffects Play(GameState& game, const FrameInput& local);
    // Who follows the frames the session plays, its own and the other side's.
    void SetWatcher(FrameWatcher* watcher) { watcher_ = watcher; }

    const NetStatus& Status() const { return status_; }
    NetFigures Figures() const;
    uint16_t Port() const { return link_->Port(); }

  private:
    int32_t Other() const { return Own() == kJoinThrower ? kHostThrower : kJoinThrower; }
    void Online(NetTransport* link, const char* address, uint16_t port, bool hosting,
                bool spectating);
    bool EnterRoom(const char* address, uint16_t port, Carrier carrier, const lobbywire::Code& code,
                   lobbywire::Role role);
    void Notify(NetNotice notice);
    void End(NetNotice notice);
    void Send(const netwire::Packet& packet, uint8_t to = NetTransport::kEveryone);
    void SendVersions(netwire::PacketType type);
    void SendFrame(const GameState& game, const FrameInput& input);
    void SendSync(const GameState& game, uint8_t to = NetTransport::kEveryone);
    void AskResync();
    // A packet dropped; one that counts toward kMostDropsInARow unless it came
    // from somebody whose packets decide nothing here (a spectator).
    void Drop(const char* why, bool counts = true);
    // What a spectator sees when it comes: the game as it stands.
    void ShowWatcher(const GameState& game, uint8_t member);
    void Begin(GameState& game, const netwire::Welcome& welcome);
    void Welcome(GameState& game, const GameSetup& settings);

    void OnConnected(const GameSetup& settings);
    void OnHandshake(GameState& game, const GameSetup& settings, const netwire::Packet& packet);
    void Enqueue(const uint8_t* data, size_t size, uint8_t from);
    void PlayQueue(GameState& game, bool watching);
    // What came before the other side went, played to the end.
    void PlayRest(GameState& game);
    void OnFrame(GameState& game, const netwire::Frame& frame);
    void OnSync(GameState& game, const netwire::Sync& sync);
    bool TakeState(GameState& game, const netwire::Sync& sync);

    NetLink direct_;
    RelayLink relay_;
    NetTransport* link_ = &direct_;  // the one of the two this session plays over
    NetState state_ = NetState::Off;
    bool hosting_ = false;
    bool spectating_ = false;
    netwire::Welcome welcome_;  // the game's, for a spectator who comes later
    NetStatus status_;

    uint8_t game_ = 0;       // the game of this connection being played
    uint32_t frame_ = 0;     // frames of it played
    int32_t authority_ = 0;  // the side whose frames these are (SideOf)
    bool resyncAsked_ = false;
    bool corrected_ = false;  // the host sent its bytes after a frame out of turn
    bool diverged_ = false;   // logged this turn
    uint32_t dropsInARow_ = 0;
    float unintroducedSeconds_ = 0;  // hosting: connected, no Hello yet

    // This side's look about the city while the other plays: motion and zoom
    // wait for the other side's next frame.
    int32_t lookDx_ = 0, lookDy_ = 0;
    bool zooming_ = false;

    // Packets come in while paused and are played in order: each one as its
    // size (u32), its sender (u8) and bytes.
    std::vector<uint8_t> queue_;
    size_t queueHead_ = 0;
    uint32_t queuedFrames_ = 0;
    // The name the joiner came with (empty: a random one), for every game of
    // the connection.
    char joinerName_[netwire::kNameLength + 1] = {};

    NetFigures figures_;
    FrameWatcher* watcher_ = nullptr;
    uint8_t buffer_[netwire::kMaxPacket];
};

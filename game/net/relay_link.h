// A room of brakka3d-server as a transport: the game connects outwards to the
// server (over ENet or a WebSocket, `carrier`), creates a room or joins one by
// its code, and from then on its packets go through the server to the room's
// other members, and theirs come back. To the session it looks as a direct
// connection does: Connected when the other player is in the room, Closed when
// it goes, TimedOut when the server falls silent; besides, Watcher when a
// spectator comes, whom the creator answers alone.
//
// The server decides nothing of the game; it only says who is in the room and
// parts a member over its limits, with the reason (Reason()).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/lobby/lobby_wire.h"
#include "game/net/transport.h"

enum class Carrier : uint8_t { Enet, WebSocket };

// A chat line of the room, as the server relayed it (UTF-8, clean).
struct ChatLine {
    uint8_t member = 0;
    lobbywire::Role role = lobbywire::Role::Player;
    char text[lobbywire::kMaxChat + 1] = {};
};

class RelayLink final : public NetTransport {
  public:
    // Chat lines kept for the scroll-back, the oldest dropped first.
    static constexpr size_t kKeptLines = 64;
    // A chat line this side may say, every this many seconds on average (the
    // server parts a member far past it).
    static constexpr float kSecondsPerLine = 2.0f;

    RelayLink();
    ~RelayLink() override;

    // Connects to the server and asks for a room of `seats` players.
    bool Create(const char* address, uint16_t port, Carrier carrier, uint8_t seats);
    // Connects to the server and joins the room of `code` as `role`.
    bool Join(const char* address, uint16_t port, Carrier carrier, const lobbywire::Code& code,
              lobbywire::Role role);

    // The room's code once the server has said it (the creator's, or the one
    // joined); empty before.
    bool HasCode() const { return hasCode_; }
    const lobbywire::Code& Code() const { return code_; }
    uint8_t Member() const { return member_; }
    // The other player's number in the room (the creator's, for a joiner or a
    // spectator); 0 while there is none.
    uint8_t Partner() const { return other_; }
    lobbywire::Role Role() const { return role_; }
    // Why the server parted from this side, when it did.
    bool Parted() const { return parted_; }
    lobbywire::Reason Reason() const { return reason_; }

    // Says a line to the room: cleaned (lobbywire::CleanChat); false when
    // nothing is left of it, there is no room, or lines come faster than
    // kSecondsPerLine allows (`nowSeconds`: any clock that goes on).
    bool Say(const char* text, double nowSeconds);
    const std::vector<ChatLine>& Lines() const { return lines_; }
    // Lines that came since the count was last taken.
    uint32_t TakeNewLines();

    NetEvent Poll() override;
    const uint8_t* Data() const override { return data_; }
    size_t Size() const override { return size_; }
    uint8_t Sender() const override { return sender_; }
    bool Send(const uint8_t* data, size_t size, uint8_t to = kEveryone) override;
    void Flush() override;
    void Close() override;
    void Drop() override;
    bool Open() const override;
    bool Connected() const override { return other_ != 0; }
    const NetTraffic& Traffic() const override;
    uint32_t RoundTripMs() const override;

  private:
    bool Reach(const char* address, uint16_t port, Carrier carrier);
    void SendLobby(const lobbywire::Message& message);
    NetEvent OnMessage(const lobbywire::Message& message);

    std::unique_ptr<NetTransport> carrier_;
    lobbywire::Message request_;  // Create or Join, sent once connected
    bool hasCode_ = false;
    lobbywire::Code code_;
    uint8_t member_ = 0;  // this side's number in the room
    lobbywire::Role role_ = lobbywire::Role::Player;
    uint8_t other_ = 0;  // the other player's number; 0: none yet
    bool parted_ = false;
    lobbywire::Reason reason_ = lobbywire::Reason::Closed;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    uint8_t sender_ = 0;
    std::vector<ChatLine> lines_;
    uint32_t newLines_ = 0;
    double chatTokens_ = 3, chatAtSeconds_ = 0;
    std::vector<uint8_t> buffer_;
    NetTraffic none_;
};

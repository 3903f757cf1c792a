// The rooms of brakka3d-server and what it does with every message, apart from
// any socket: the fronts (ENet, WebSocket) hand in what their connections say
// and carry out what the lobby answers through a LobbyOutlet. The lobby relays
// a room's packets between its members and never reads them: the game that
// created the room decides the game.
//
// A connection has LobbyLimits::handshakeMs to create or join a room. A
// player's packets go to every other member, or to the one it names; a
// spectator's go to the room's creator alone, who answers it. A member over a
// limit (packets or bytes a second, chat lines, codes that name no room) is
// sent Parted with the reason and dropped; the others see a member leave, as
// when anybody goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/lobby/lobby_wire.h"

struct LobbyLimits {
    uint32_t rooms = 1024;     // rooms open at once on this server
    uint8_t seats = 8;         // players of one room at most
    uint32_t spectators = 16;  // spectators of one room at most
    uint32_t perAddress = 8;   // connections open from one address
    // Messages a member may send a second, on average: a game sends one a
    // frame, at a display's rate, and many fewer over a bad link.
    uint32_t packetsPerSecond = 1000;
    uint32_t bytesPerSecond = 512 * 1024;
    double burstSeconds = 2;           // how far ahead of that average a member may run
    uint32_t handshakeMs = 5000;       // to create or join a room after connecting
    uint32_t lonelyMs = 15 * 60000;    // a room's creator alone in it, waiting
    uint32_t wrongCodesPerMinute = 6;  // codes that name no room, from one address
    uint32_t serverWrongCodesPerMinute = 600;
    uint32_t chatLinesPer10s = 5;
};

// What a front carries out for the lobby.
class LobbyOutlet {
  public:
    virtual ~LobbyOutlet() = default;
    // Sends a message on a connection, reliably and in order.
    virtual void Deliver(uint32_t connection, const uint8_t* data, size_t size) = 0;
    // Ends a connection once what was delivered to it has gone.
    virtual void Part(uint32_t connection) = 0;
};

// A rate, kept as a bucket of tokens that fills at `perSecond` up to
// `perSecond * burstSeconds`.
class RateBucket {
  public:
    RateBucket() = default;
    RateBucket(double perSecond, double burstSeconds, uint64_t nowMs);
    // Takes `cost` tokens; false when there are not that many.
    bool Take(double cost, uint64_t nowMs);

  private:
    double perSecond_ = 0, capacity_ = 0, tokens_ = 0;
    uint64_t lastMs_ = 0;
};

struct LobbyFigures {
    uint32_t rooms = 0, connections = 0;
    uint64_t relayed = 0;       // packets delivered to members
    uint64_t relayedBytes = 0;  // their payloads
    uint64_t parted[16] = {};   // by lobbywire::Reason
};

class Lobby {
  public:
    Lobby(const LobbyLimits& limits, LobbyOutlet* outlet);

    // A connection opened from `address` (its IP as text); false when the
    // address has too many already (it was parted).
    bool Open(uint32_t connection, const std::string& address, uint64_t nowMs);
    // What the connection sent: one message.
    void Receive(uint32_t connection, const uint8_t* data, size_t size, uint64_t nowMs);
    // The connection is gone (it left, or its transport gave up on it).
    void Close(uint32_t connection, uint64_t nowMs);
    // Parts whoever waited too long; call it a few times a second.
    void Tick(uint64_t nowMs);
    // Parts everybody, saying the server stops.
    void ShutDown();

    const LobbyFigures& Figures() const { return figures_; }
    const LobbyLimits& Limits() const { return limits_; }

  private:
    struct Member {
        uint32_t connection = 0;
        uint8_t id = 0;
        lobbywire::Role role = lobbywire::Role::Player;
    };
    struct Room {
        uint32_t number = 0;  // for the log: the code is the room's key and stays unsaid
        lobbywire::Code code;
        uint8_t seats = 2;
        uint8_t nextId = 1;
        std::vector<Member> members;
        uint64_t lonelySinceMs = 0;  // 0: not alone
    };
    struct Connection {
        std::string address;
        uint64_t openedMs = 0;
        uint32_t room = 0;  // 0: in none yet
        uint8_t member = 0;
        lobbywire::Role role = lobbywire::Role::Player;
        RateBucket packets, bytes, chat;
    };

    void Part(uint32_t connection, lobbywire::Reason reason, uint64_t nowMs);
    void Leave(uint32_t connection, Connection& c, uint64_t nowMs);
    void Send(uint32_t connection, const lobbywire::Message& message);
    void Tell(Room& room, const lobbywire::Message& message, uint32_t except);
    void Create(uint32_t connection, Connection& c, uint8_t seats, uint64_t nowMs);
    void Join(uint32_t connection, Connection& c, const lobbywire::Message& m, uint64_t nowMs);
    void Relay(Connection& c, const lobbywire::Message& m);
    void Chat(uint32_t connection, Connection& c, const lobbywire::Message& m, uint64_t nowMs);
    bool GuessAllowed(const std::string& address, uint64_t nowMs);
    lobbywire::Code NewCode();
    uint8_t FreeId(const Room& room) const;

    LobbyLimits limits_;
    LobbyOutlet* outlet_;
    std::unordered_map<uint32_t, Connection> connections_;
    std::unordered_map<uint32_t, Room> rooms_;               // by number
    std::unordered_map<std::string, uint32_t> roomsByCode_;  // code -> number
    std::unordered_map<std::string, uint32_t> perAddress_;
    struct Guesses {
        RateBucket bucket;
        uint64_t lastMs = 0;
    };
    std::unordered_map<std::string, Guesses> wrongCodes_;  // addresses that tried one lately
    uint64_t prunedMs_ = 0;
    RateBucket serverWrongCodes_;
    uint32_t nextRoom_ = 1;
    std::random_device random_;  // the system's own generator: codes nobody can foresee
    LobbyFigures figures_;
    std::vector<uint8_t> buffer_;
};

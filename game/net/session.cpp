/*
 * Keeps one game running in step on two machines, with spectators following, by sending inputs
 * instead of states. Service drains the link, answers the handshake at once and queues what
 * arrives during play; Play then works through that queue and, when the turn is this side's,
 * advances the game itself and sends the frame with what came of it. The receiver runs the same
 * input, compares the outcome bit by bit and asks for the whole state where it differs. When the
 * turn or the match phase changes, the full state goes over as a Sync, and authority_ passes to
 * whoever throws next. A frame is matched by game_ and frame_, so both must move together on the
 * two sides, and every ending goes through End, which closes the link and empties the queue.
 */
#include "game/net/session.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>

#include "game/sim/game_bytes.h"
#include "game/sim/game_log.h"
#include "game/sim/game_setup.h"
#include "game/sim/game_state.h"
#include "game/sim/new_game.h"

namespace {

GameLog gameLog;

using netwire::Packet;
using netwire::PacketType;

// Dropped packets are logged one line each up to this many in a session; a
// flood is not written out.
constexpr uint32_t kMostDropLines = 50;

// An index and not a mask: OnFrame shifts it into 1 << 1 = 2 before touching the buttons byte.
constexpr int kRightButton = 1;

// Text longer than the buffer is cut, and the result still ends in a zero, so capacity must count
// the terminator.
void CopyText(char* out, size_t capacity, const char* text) {
    std::snprintf(out, capacity, "%s", text);
}

template <size_t N>
void CopyText(char (&out)[N], const std::string& text) {
    CopyText(out, N, text.c_str());
}

// Compares bits, not values: 0.0 and -0.0 differ, and two NaNs of the same bits are equal. The two
// simulations have to agree to the last bit, since a small difference would grow over the
// following frames.
bool SameFloat(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A NaN fails both comparisons and so counts as outside the clamps.
bool AimInClamps(float pitch) {
    return pitch >= netwire::kLowestPitch && pitch <= netwire::kHighestPitch;
}

// What a game's bytes may hold beyond what the byte form's reader checks: a
// game both sides can go on playing.
bool Playable(const GameState& game) {
    // The current thrower indexes the records, so it must lie in 0..count-1. With a count of 0 no
    // value passes, and an empty game is refused here.
    const int32_t current = game.throwers.current;
    if (current < 0 || current >= game.throwers.count)
        return false;
    // Asked as "not within" instead of "below or above", so that a NaN force is refused too.
    if (!(game.flow.throwForce >= 0 && game.flow.throwForce <= netwire::kMaxForce) ||
        !AimInClamps(game.flow.aimPitch)) {
        return false;
    }
    const ThrowerRecord* records = game.throwers.records;
    return std::all_of(records, records + game.throwers.count,
                       [](const ThrowerRecord& r) { return AimInClamps(r.pitch); });
}

// The events of several frames as one frame's, for the sound: what does not
// fit is not heard.
void Gather(FrameEvents& into, const FrameEvents& frame) {
    // Throws add up, but one origin is kept, that of the latest frame that had a throw. Frames
    // with 1, 0 and 1 throws give 2 throws from the third frame's place.
    if (frame.throws > 0) {
        into.throws += frame.throws;
        into.throwFrom = frame.throwFrom;
    }
    for (int i = 0; i < frame.blastCount; ++i)
        into.AddBlast(frame.blasts[i].at, frame.blasts[i].size);
    for (int i = 0; i < frame.splashCount; ++i) into.AddSplash(frame.splashes[i]);
    // Once set by one frame it stays set, so a turn that passed in the middle of a batch is not
    // lost to the quiet frames after it.
    into.turnPassed = into.turnPassed || frame.turnPassed;
}

}  // namespace

// The two waiting notices stay up for as long as the wait does; the others fade once age, which
// Service raises and Notify resets, reaches kNoticeSeconds.
bool NetStatus::Shown() const {
    switch (notice) {
        case NetNotice::None:
            return false;
        case NetNotice::Hosting:
        case NetNotice::Joining:
            return true;
        default:
            return age < kNoticeSeconds;
    }
}

// Leave has to come before link_ is changed, because it closes whatever link_ points at; the other
// three ways into a session keep the same order. When listening fails, End runs with the state
// already Off, so it logs no figures and just closes the link and sets the notice.
bool NetSession::Host(const char* address, uint16_t port) {
    Leave();
    link_ = &direct_;
    hosting_ = true;
    spectating_ = false;
    status_.online = status_.spectating = false;
    CopyText(status_.address, sizeof status_.address, address != nullptr ? address : "");
    status_.port = port;
    if (!direct_.Listen(address, port)) {
        End(NetNotice::CannotHost);
        return false;
    }
    // Read back from the link once it listens, so the status shows the port the link reports and
    // not the one asked for.
    status_.port = link_->Port();
    state_ = NetState::Waiting;
    Notify(NetNotice::Hosting);
    gameLog.Write("Rede: esperando outro jogador na porta %u.", static_cast<unsigned>(Port()));
    return true;
}

// True means that the attempt has begun, not that a game answered. The state stays Joining until a
// Welcome comes or an event in Service ends the session.
bool NetSession::Join(const char* address, uint16_t port) {
    Leave();
    link_ = &direct_;
    hosting_ = false;
    spectating_ = false;
    status_.online = status_.spectating = false;
    CopyText(status_.address, sizeof status_.address, address != nullptr ? address : "");
    status_.port = port;
    if (!direct_.Connect(address, port)) {
        End(NetNotice::CannotJoin);
        return false;
    }
    state_ = NetState::Joining;
    Notify(NetNotice::Joining);
    gameLog.Write("Rede: entrando no jogo de %s:%u.", status_.address, static_cast<unsigned>(port));
    return true;
}

// What the two room calls share. It leaves state_ alone: the caller sets it after the relay has
// accepted the request, so a failed start stays Off.
void NetSession::Online(NetTransport* link, const char* address, uint16_t port, bool hosting,
                        bool spectating) {
    link_ = link;
    hosting_ = hosting;
    spectating_ = spectating;
    status_.online = true;
    status_.spectating = spectating;
    // An empty room text is the mark by which Service sees that the server's code has not been
    // shown yet.
    status_.room[0] = '\0';
    CopyText(status_.address, sizeof status_.address, address != nullptr ? address : "");
    status_.port = port;
}

bool NetSession::CreateRoom(const char* address, uint16_t port, Carrier carrier) {
    Leave();
    Online(&relay_, address, port, true, false);
    if (!relay_.Create(address, port, carrier, kSides)) {
        // The creator also connects outwards, to the server, so its failure is one of joining and
        // not of hosting.
        End(NetNotice::CannotJoin);
        return false;
    }
    state_ = NetState::Waiting;
    Notify(NetNotice::Hosting);
    gameLog.Write("Rede: abrindo uma sala no servidor %s:%u.", status_.address,
                  static_cast<unsigned>(port));
    return true;
}

bool NetSession::EnterRoom(const char* address, uint16_t port, Carrier carrier,
                           const lobbywire::Code& code, lobbywire::Role role) {
    Leave();
    const bool watching = role == lobbywire::Role::Spectator;
    Online(&relay_, address, port, false, watching);
    if (!relay_.Join(address, port, carrier, code, role)) {
        End(NetNotice::CannotJoin);
        return false;
    }
    // The code is known already, so it is shown at once. With the text filled, Service does not
    // take the room for a newly opened one and replace the Joining notice with Hosting.
    lobbywire::ShowCode(code, status_.room);
    state_ = NetState::Joining;
    Notify(NetNotice::Joining);
    gameLog.Write(watching ? "Rede: assistindo a uma sala do servidor %s:%u."
                           : "Rede: entrando numa sala do servidor %s:%u.",
                  status_.address, static_cast<unsigned>(port));
    return true;
}

// Does nothing when the session is Off, so each way of starting may call it without asking first.
void NetSession::Leave() {
    if (state_ == NetState::Off)
        return;
    gameLog.Write("Rede: sessão encerrada por este lado.");
    End(NetNotice::None);
}

// The figures are read before the link closes, while it can still tell its traffic. The queue is
// emptied here, so a caller that wants the frames still waiting in it must run PlayRest first, and
// PlayQueue must not go on reading after it calls this.
void NetSession::End(NetNotice notice) {
    if (state_ != NetState::Off) {
        const NetFigures f = Figures();
        gameLog.Write(
            "Rede: %u quadros, %u fins de vez comparados, %u reparados, %u pacotes descartados; "
            "%llu bytes enviados, %llu recebidos.",
            f.frames, f.syncs, f.repairs, f.dropped,
            static_cast<unsigned long long>(f.traffic.sentBytes),
            static_cast<unsigned long long>(f.traffic.receivedBytes));
    }
    link_->Close();
    state_ = NetState::Off;
    queue_.clear();
    queueHead_ = 0;
    queuedFrames_ = 0;
    Notify(notice);
}

void NetSession::Notify(NetNotice notice) {
    status_.notice = notice;
    status_.age = 0;
}

bool NetSession::Watching() const {
    return state_ == NetState::Playing && authority_ != Own();
}

// The counters are kept by the session; traffic and round trip are asked of the current link at
// each call.
NetFigures NetSession::Figures() const {
    NetFigures f = figures_;
    f.traffic = link_->Traffic();
    f.roundTripMs = link_->RoundTripMs();
    return f;
}

// --- Sending ---

void NetSession::Send(const Packet& packet, uint8_t to) {
    // A packet that does not encode has size 0 and is never handed to the link. The caller is not
    // told; for a lost Frame, the receiver notices the gap in seq and asks for the state.
    const size_t size = netwire::EncodePacket(packet, buffer_, sizeof buffer_);
    if (size == 0 || !link_->Send(buffer_, size, to))
        gameLog.Warning("Rede: pacote não enviado.");
}

void NetSession::SendVersions(PacketType type) {
    Packet packet;
    packet.type = type;
    CopyText(packet.versions.game, sizeof packet.versions.game, netwire::kGameVersion);
    Send(packet);
}

// To be called after the game has advanced and frame_ has been raised: seq is then the number of
// the frame just played, and the claims are its results, which the receiver compares with its own.
// The first frame of a game goes out as 1.
void NetSession::SendFrame(const GameState& game, const FrameInput& input) {
    Packet packet;
    packet.type = PacketType::Frame;
    netwire::Frame& f = packet.frame;
    f.game = game_;
    f.seq = frame_;
    // The length of the frame goes along because the receiver must advance by exactly the same
    // time, whatever its own frame rate.
    f.seconds = game.clock.frameSeconds;
    f.input = input;
    f.claims.yaw = game.flow.aimYaw;
    f.claims.pitch = game.flow.aimPitch;
    f.claims.force = game.flow.throwForce;
    f.claims.turn = static_cast<uint8_t>(game.throwers.current);
    f.claims.launched = game.events.throws > 0;
    Send(packet);
}

// Sends the whole state under the current frame number, to the room or to one member. The receiver
// sets its frame_ to that number if it takes the state.
void NetSession::SendSync(const GameState& game, uint8_t to) {
    const std::vector<uint8_t> bytes = EncodeGame(game);
    Packet packet;
    packet.type = PacketType::Sync;
    packet.sync.game = game_;
    packet.sync.seq = frame_;
    packet.sync.checksum = Checksum64(bytes.data(), bytes.size());
    // Points into the local bytes without owning them, so they must live until Send has encoded
    // the packet.
    packet.sync.state = bytes.data();
    packet.sync.stateSize = bytes.size();
    Send(packet, to);
    gameLog.Write("Rede: fim de vez no quadro %u, soma %016llx enviada.", frame_,
                  static_cast<unsigned long long>(packet.sync.checksum));
}

// One request at a time: resyncAsked_ stays set until a Sync is accepted or a new game begins.
// Without it, each frame after a divergence would ask for another full state.
void NetSession::AskResync() {
    if (resyncAsked_)
        return;
    resyncAsked_ = true;
    ++figures_.resyncs;
    Packet packet;
    packet.type = PacketType::Resync;
    packet.resync.game = game_;
    packet.resync.seq = frame_;
    Send(packet);
}

// With counts false the packet is logged and added to the figures but not to dropsInARow_, which
// ends the session at kMostDropsInARow. Spectators' packets are dropped this way, so they cannot
// end the players' game.
void NetSession::Drop(const char* why, bool counts) {
    ++figures_.dropped;
    if (counts)
        ++dropsInARow_;
    if (figures_.dropped <= kMostDropLines)
        gameLog.Warning("Rede: pacote descartado (%s).", why);
    // Falls together with the last line written: the 50th drop is logged and followed by this
    // notice, and from the 51st on there is silence.
    if (figures_.dropped == kMostDropLines)
        gameLog.Warning("Rede: os próximos pacotes descartados não serão registrados.");
}

// --- The handshake ---

void NetSession::Begin(GameState& game, const netwire::Welcome& welcome) {
    // Runs on every side from the same Welcome, the host's own included, so that all start from
    // the same rules, names and seed.
    GameSetup settings;
    settings.rules = welcome.rules;
    settings.wins = welcome.wins;
    settings.turnSeconds = welcome.turnSeconds;
    settings.playerCount = welcome.players;
    for (int i = 0; i < welcome.players; ++i) settings.players[i].name = welcome.names[i];
    // Must be set before NewGame, so that the new game is made from the seed the sides share.
    game.clock.randomState = welcome.seed;
    NewGame(game, settings);

    // Kept so that ShowWatcher can send it again to a spectator who comes later.
    welcome_ = welcome;
    // Packets of the previous game may still be in the queue; they carry the old number, and
    // PlayQueue passes over them without counting a drop.
    game_ = welcome.game;
    frame_ = 0;
    // The host's bytes come next and name whose turn it is.
    authority_ = kHostThrower;
    resyncAsked_ = corrected_ = diverged_ = false;
    dropsInARow_ = 0;
    lookDx_ = lookDy_ = 0;
    state_ = NetState::Playing;
    CopyText(status_.peer, sizeof status_.peer, game.throwers.records[Other()].name);
    CopyText(status_.other, sizeof status_.other, game.throwers.records[kJoinThrower].name);
    Notify(NetNotice::Started);
    if (spectating_)
        gameLog.Write("Rede: assistindo ao jogo %u de %s e %s (%s).", welcome.game,
                      welcome.names[kHostThrower], welcome.names[kJoinThrower],
                      welcome.rules == RulesMode::Match ? "partida" : "jogo livre");
    else
        gameLog.Write("Rede: jogo %u com %s começa (%s, semente %u).", welcome.game, status_.peer,
                      welcome.rules == RulesMode::Match ? "partida" : "jogo livre", welcome.seed);
}

// The order matters: the Welcome goes out first, so that the receiver has a game of this number
// when the Sync arrives, and Begin runs before SendSync, which stamps the packet with the game_
// and frame_ that Begin sets.
void NetSession::Welcome(GameState& game, const GameSetup& settings) {
    Packet packet;
    packet.type = PacketType::Welcome;
    CopyText(packet.versions.game, sizeof packet.versions.game, netwire::kGameVersion);
    netwire::Welcome& w = packet.welcome;
    // The number wraps in its byte, 255 being followed by 0. It is compared for equality and not
    // for order, so the wrap does no harm.
    w.game = static_cast<uint8_t>(game_ + 1);
    w.rules = settings.rules;
    w.wins = static_cast<uint8_t>(settings.wins);
    w.turnSeconds = static_cast<uint8_t>(settings.turnSeconds);
    w.seed = DrawCitySeed(game);
    w.players = static_cast<uint8_t>(settings.playerCount);
    for (int i = 0; i < settings.playerCount; ++i) CopyText(w.names[i], settings.players[i].name);
    // Overwrites the joiner's place in the host's settings with the name from its Hello, kept in
    // joinerName_ so that a Restart uses it again.
    CopyText(w.names[kJoinThrower], sizeof w.names[kJoinThrower], joinerName_);
    Send(packet);
    Begin(game, w);
    // Begin has just given the turn to the host; the new game may have chosen the other thrower.
    // The receivers learn the same from the Sync that follows.
    authority_ = SideOf(game.throwers.current);
    SendSync(game);
    link_->Flush();
}

void NetSession::ShowWatcher(const GameState& game, uint8_t member) {
    gameLog.Write("Rede: um espectador chegou (membro %u).", static_cast<unsigned>(member));
    if (state_ != NetState::Playing)
        return;  // the game's Welcome goes to the whole room when it begins
    Packet packet;
    packet.type = PacketType::Welcome;
    CopyText(packet.versions.game, sizeof packet.versions.game, netwire::kGameVersion);
    // The stored Welcome starts the spectator at frame 0, and the Sync then carries it to the
    // present: at frame 900 here, its OnSync takes the state and sets its frame_ to 900.
    packet.welcome = welcome_;
    Send(packet, member);
    SendSync(game, member);
    link_->Flush();
}

// The host's alone to do, and only during play. The other side gets a Welcome while Playing, which
// OnHandshake takes as the start of a new game.
bool NetSession::Restart(GameState& game, const GameSetup& settings) {
    if (!hosting_ || state_ != NetState::Playing)
        return false;
    Welcome(game, settings);
    return true;
}

void NetSession::OnConnected(const GameSetup& settings) {
    if (hosting_ || spectating_)
        return;  // the joiner speaks first; a spectator never
    Packet packet;
    packet.type = PacketType::Hello;
    CopyText(packet.versions.game, sizeof packet.versions.game, netwire::kGameVersion);
    CopyText(packet.hello.name, settings.players[kJoinThrower].name);
    Send(packet);
    link_->Flush();
}

// Each packet type is accepted in the states where it makes sense and dropped at the end
// otherwise: a Hello while the host waits, a Refuse while joining, a Welcome while joining or, for
// a new game, while playing.
void NetSession::OnHandshake(GameState& game, const GameSetup& settings, const Packet& packet) {
    const bool otherVersion =
        packet.foreign || std::strcmp(packet.versions.game, netwire::kGameVersion) != 0;
    if (otherVersion || packet.type == PacketType::Refuse) {
        CopyText(status_.theirVersion, sizeof status_.theirVersion, packet.versions.game);
        gameLog.Warning(
            "Rede: o outro jogo é da versão %s (protocolo %u), este da %s (protocolo %u): "
            "não jogam juntos.",
            packet.versions.game, static_cast<unsigned>(packet.versions.protocol),
            netwire::kGameVersion, static_cast<unsigned>(netwire::kProtocol));
    }
    if (hosting_ && packet.type == PacketType::Hello && state_ == NetState::Waiting) {
        if (otherVersion) {
            // Sent before the link drops the other player, so that it can learn the version. The
            // host's state stays Waiting, and once the Refused notice has faded Service shows
            // Hosting again.
            SendVersions(PacketType::Refuse);
            link_->Drop();
            Notify(NetNotice::Refused);
            return;
        }
        CopyText(joinerName_, sizeof joinerName_, packet.hello.name);
        Welcome(game, settings);
        return;
    }
    if (!hosting_ && state_ == NetState::Joining) {
        if (packet.type == PacketType::Refuse ||
            (packet.type == PacketType::Welcome && otherVersion)) {
            End(NetNotice::Refused);
            return;
        }
        if (packet.type == PacketType::Welcome) {
            Begin(game, packet.welcome);
            return;
        }
    }
    if (!hosting_ && state_ == NetState::Playing && packet.type == PacketType::Welcome &&
        !otherVersion) {
        // The host began a new game.
        Begin(game, packet.welcome);
        return;
    }
    Drop("apresentação fora de hora");
}

// --- Receiving ---

void NetSession::Service(GameState& game, const GameSetup& settings, float seconds) {
    status_.age += seconds;
    if (state_ == NetState::Waiting && !status_.Shown())
        Notify(NetNotice::Hosting);
    // The place is taken by a connection that has sent no acceptable Hello yet. The seconds
    // restart at each Connected event, and past kHelloSeconds the place is freed for someone else.
    if (state_ == NetState::Waiting && link_->Connected()) {
        unintroducedSeconds_ += seconds;
        if (unintroducedSeconds_ > kHelloSeconds) {
            gameLog.Warning(
                "Rede: um jogo conectou e não se apresentou em %.0f s; a vaga está "
                "livre de novo.",
                static_cast<double>(kHelloSeconds));
            link_->Drop();
        }
    }
    // Runs until the link has nothing more to give or is no longer open, as after an End inside
    // one of the cases.
    while (link_->Open()) {
        const NetEvent event = link_->Poll();
        if (link_ == &relay_ && relay_.HasCode() && status_.room[0] == '\0') {
            lobbywire::ShowCode(relay_.Code(), status_.room);
            Notify(NetNotice::Hosting);
            gameLog.Write("Rede: sala aberta; esperando outro jogador.");
        }
        switch (event) {
            case NetEvent::None:
                return;
            case NetEvent::Watcher:
                if (hosting_)
                    ShowWatcher(game, link_->Sender());
                break;
            case NetEvent::Connected:
                gameLog.Write("Rede: conectado.");
                unintroducedSeconds_ = 0;
                OnConnected(settings);
                break;
            case NetEvent::Received: {
                const uint8_t* data = link_->Data();
                const size_t size = link_->Size();
                const uint8_t from = link_->Sender();
                // Only the first byte is looked at, to choose the path; the full decoding comes
                // later. An empty packet counts as type 0.
                const auto type = static_cast<PacketType>(size > 0 ? data[0] : 0);
                // A room's spectators only ever ask for the game's bytes.
                if (hosting_ && link_ == &relay_ && from != relay_.Partner() &&
                    type != PacketType::Resync) {
                    Drop("pacote de espectador", false);
                } else if (type == PacketType::Hello || type == PacketType::Welcome ||
                           type == PacketType::Refuse) {
                    Packet packet;
                    const char* why = nullptr;
                    if (netwire::DecodePacket(data, size, &packet, &why))
                        OnHandshake(game, settings, packet);
                    else
                        Drop(why);
                } else if (state_ == NetState::Playing) {
                    Enqueue(data, size, from);
                } else {
                    Drop("jogada antes do começo");
                }
                break;
            }
            case NetEvent::Closed:
                // The frames still queued are played before End, which would throw them away, so
                // the game left here is as far along as the other side had sent it. A direct host
                // that is still Waiting matches none of the branches and goes on waiting.
                if (state_ == NetState::Playing) {
                    PlayRest(game);
                    gameLog.Warning("Rede: %s saiu do jogo; o jogo segue aqui.", status_.peer);
                    End(NetNotice::Left);
                } else if (relay_.Parted() && link_ == &relay_) {
                    status_.parted = relay_.Reason();
                    End(NetNotice::Parted);
                } else if (!hosting_ || link_ == &relay_) {
                    gameLog.Warning("Rede: nenhum jogo respondeu em %s:%u.", status_.address,
                                    static_cast<unsigned>(status_.port));
                    End(NetNotice::Unreachable);
                }
                break;
            case NetEvent::TimedOut:
                // As with Closed, a direct host that is still Waiting is not ended. PlayRest does
                // nothing unless a game is being played.
                if (state_ == NetState::Playing || !hosting_ || link_ == &relay_) {
                    PlayRest(game);
                    gameLog.Warning(
                        "Rede: a conexão com %s caiu (%u s sem resposta); o jogo segue "
                        "aqui.",
                        status_.peer, NetLink::kTimeoutMs / 1000);
                    End(NetNotice::Lost);
                }
                break;
            case NetEvent::NotFound:
                // Over the relay, having been parted by the server means that it was reached but
                // had no such room; otherwise the address itself was not found.
                End(relay_.Parted() && link_ == &relay_ ? NetNotice::NoRoom
                                                        : NetNotice::CannotJoin);
                break;
            case NetEvent::Busy:
                if (link_ == &relay_) {
                    End(NetNotice::RoomFull);
                    break;
                }
                gameLog.Warning("Rede: o jogo em %s:%u já tem outro jogador.", status_.address,
                                static_cast<unsigned>(status_.port));
                End(NetNotice::Busy);
                break;
        }
    }
}

// Appends a record of a four-byte length, the sender's byte and the packet, so a packet of 40
// bytes takes 45. The limit is held against the unread part of the queue plus the new packet; past
// it the session ends, since dropping a single frame would break the order anyway.
void NetSession::Enqueue(const uint8_t* data, size_t size, uint8_t from) {
    if (queue_.size() - queueHead_ + size > kMostQueued) {
        gameLog.Warning("Rede: jogadas demais esperando; o jogo segue aqui.");
        End(NetNotice::OutOfStep);
        return;
    }
    if (data[0] == static_cast<uint8_t>(PacketType::Frame))
        ++queuedFrames_;
    // Written in the machine's own byte order, because PlayQueue reads it back in the same
    // process.
    const auto length = static_cast<uint32_t>(size);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&length);
    queue_.insert(queue_.end(), bytes, bytes + sizeof length);
    queue_.push_back(from);
    queue_.insert(queue_.end(), data, data + size);
}

// --- Playing ---

FrameEffects NetSession::Play(GameState& game, const FrameInput& local) {
    FrameEffects effects;
    // Taken before the queue is played, since a Sync in it may pass the turn. The events and the
    // choice below belong to what this frame began as.
    const bool watching = Watching();
    if (watching) {
        // The frame's events are those of the other side's frames played now.
        game.events.Clear();
        // This side's own: the look about the city, the wireframe, Escape.
        lookDx_ = std::clamp(lookDx_ + local.dx, -netwire::kMaxMotion, netwire::kMaxMotion);
        // Both sums grow over the frames in which nothing of the other side's is played, until
        // OnFrame uses and clears them. The clamp keeps a long wait from ending in one great swing
        // of the camera.
        lookDy_ = std::clamp(lookDy_ + local.dy, -netwire::kMaxMotion, netwire::kMaxMotion);
        zooming_ = local.ButtonDown(kRightButton);
        effects.wireframeToggled = local.KeyPressed(flowkeys::kW);
        effects.quit = local.KeyPressed(flowkeys::kEscape);
    }
    PlayQueue(game, watching);
    // A turn that became this side's now is played from the next frame on.
    if (watching || authority_ != Own() || state_ != NetState::Playing)
        return effects;

    // The game advances on the input in its wire form, the very one that SendFrame sends. With the
    // raw local input the two sides could compute different results.
    const FrameInput input = netwire::WireInput(local);
    // Kept from before the advance, to see below whether this frame ended the turn or changed the
    // phase.
    const int32_t turn = game.throwers.current;
    const MatchPhase phase = game.match.phase;
    effects = AdvanceGame(game, input, watcher_);
    ++frame_;
    ++figures_.frames;
    SendFrame(game, input);
    // The state follows the frame that ended the turn and bears the same number, so the receiver,
    // having played that frame, compares checksums at the same point. Only then does authority_
    // move to the next thrower's side.
    if (game.throwers.current != turn || game.match.phase != phase) {
        SendSync(game);
        ++figures_.syncs;
        authority_ = SideOf(game.throwers.current);
        diverged_ = false;
    }
    link_->Flush();
    return effects;
}

// Repeats because PlayQueue stops after kMostFramesPerFrame frames, and asks anew on each pass who
// has the turn, as a Sync in the queue may have passed it.
void NetSession::PlayRest(GameState& game) {
    while (state_ == NetState::Playing && queueHead_ < queue_.size())
        PlayQueue(game, authority_ != Own());
}

// Plays the waiting records in order, up to kMostFramesPerFrame frames a call, so a long backlog
// is caught up over several calls. Other packets do not count towards that limit.
void NetSession::PlayQueue(GameState& game, bool watching) {
    uint32_t applied = 0;
    const uint32_t waiting = queuedFrames_;
    std::bitset<256> answered;  // who was sent this side's bytes now
    FrameEvents heard;
    while (state_ == NetState::Playing && queueHead_ < queue_.size() &&
           applied < kMostFramesPerFrame) {
        uint32_t size = 0;
        // Copied out byte by byte, since records follow one another without padding and the length
        // may lie at an unaligned address.
        std::memcpy(&size, queue_.data() + queueHead_, sizeof size);
        const uint8_t from = queue_[queueHead_ + sizeof size];
        const uint8_t* data = queue_.data() + queueHead_ + sizeof size + 1;
        // Moved on before the packet is handled, so that no break or continue below can meet the
        // same record twice. The bytes at data stay in place, as the queue is not cleared until
        // the loop is over.
        queueHead_ += sizeof size + 1 + size;
        if (data[0] == static_cast<uint8_t>(PacketType::Frame))
            --queuedFrames_;
        Packet packet;
        const char* why = nullptr;
        if (!netwire::DecodePacket(data, size, &packet, &why)) {
            Drop(why);
            // An unreadable packet may have been a frame of the turn being watched, so the state
            // is asked for at once.
            if (watching)
                AskResync();
            continue;
        }
        switch (packet.type) {
            case PacketType::Frame:
                if (packet.frame.game != game_)
                    break;  // of a game before this one
                if (!watching) {
                    Drop("jogada fora da vez");
                    // Once is enough: corrected_ holds back further states until a frame or a Sync
                    // is accepted, while the other side's frames already under way still arrive.
                    if (hosting_ && !corrected_) {
                        // Both think the turn theirs: the host's game decides.
                        SendSync(game);
                        corrected_ = true;
                    } else if (!hosting_) {
                        AskResync();
                    }
                    break;
                }
                if (spectating_ && packet.frame.seq != frame_ + 1) {
                    // Come in the middle of a turn: its frames wait for the
                    // game's bytes, which the creator sends when asked.
                    if (packet.frame.seq > frame_ + 1)
                        AskResync();
                    break;
                }
                // A player should miss nothing, so a gap or a repeat is a fault here: after frame
                // 41 only 42 is accepted. The request brings the state, whose number then replaces
                // frame_.
                if (packet.frame.seq != frame_ + 1) {
                    Drop("jogada fora de ordem");
                    AskResync();
                    break;
                }
                OnFrame(game, packet.frame);
                // Several frames may be played in one call, and each leaves its own events in the
                // game; gathering them lets all be heard.
                Gather(heard, game.events);
                ++applied;
                break;
            case PacketType::Sync:
                if (packet.sync.game != game_)
                    break;
                // The joiner takes the host's state even during its own turn, because the host's
                // game decides; the host takes one only while the other side has the turn.
                if (watching || !hosting_)
                    OnSync(game, packet.sync);
                else
                    Drop("estado fora da vez");
                break;
            case PacketType::Resync:
                // The host answers at any time, the joiner only when the turn is its own. Each
                // sender gets one state a call: three requests from member 2 in the same batch are
                // met with one Sync.
                if (packet.resync.game == game_ && (!watching || hosting_) && !answered[from]) {
                    SendSync(game, from);
                    answered[from] = true;
                }
                break;
            default:
                break;
        }
        // Checked after each packet that reaches the switch; the return matters because End has
        // just emptied the queue being read.
        if (dropsInARow_ >= kMostDropsInARow) {
            gameLog.Warning("Rede: os dois jogos não voltaram a concordar; o jogo segue aqui.");
            End(NetNotice::OutOfStep);
            return;
        }
    }
    // Memory is given up only when everything has been read; until then the records already played
    // stay in front and queueHead_ passes over them.
    if (queueHead_ == queue_.size()) {
        queue_.clear();
        queueHead_ = 0;
    }
    if (answered.any())
        link_->Flush();
    if (watching)
        game.events = heard;
    figures_.lastApplied = applied;
    figures_.mostWaiting = std::max(figures_.mostWaiting, waiting);
}

// Plays a frame already known to be the next in order. Reaching it shows that the sides are in
// step again, so the run of drops starts anew.
void NetSession::OnFrame(GameState& game, const netwire::Frame& frame) {
    dropsInARow_ = 0;
    corrected_ = false;
    game.clock.SetFrameTime(frame.seconds);
    FrameInput input = frame.input;
    // The other side's wireframe and Escape are its own.
    for (const int code : {flowkeys::kW, flowkeys::kEscape})
        input.pressed.words[code >> 6] &= ~(uint64_t{1} << (code & 63));
    AdvanceGame(game, input, watcher_);
    ++frame_;
    ++figures_.frames;

    // The next frame moves the camera by this input's motion. Where that only
    // looks about the city (no aim view), it is this side's own look.
    if (game.mode != kModeAim && !input.KeyDown(flowkeys::kQ)) {
        FrameInput& last = game.flow.input;
        last.dx = lookDx_;
        last.dy = lookDy_;
        // Puts this side's right button in place of the other's and leaves the remaining buttons
        // as they came: with the mask 2, buttons of 3 become 1 when not zooming.
        const auto right = static_cast<uint8_t>(1u << kRightButton);
        last.buttons =
            static_cast<uint8_t>(zooming_ ? last.buttons | right : last.buttons & ~right);
        lookDx_ = lookDy_ = 0;
    }

    const netwire::FrameClaims& claims = frame.claims;
    // Bit-exact on the aim and force, since a small error would move the throw. The values are
    // those after the advance, as they were when SendFrame took them.
    const bool same =
        SameFloat(claims.yaw, game.flow.aimYaw) && SameFloat(claims.pitch, game.flow.aimPitch) &&
        SameFloat(claims.force, game.flow.throwForce) && claims.turn == game.throwers.current &&
        claims.launched == (game.events.throws > 0);
    // The warning comes once per divergence, but play goes on with the following frames until the
    // requested state arrives and OnSync puts the game right.
    if (!same) {
        if (!diverged_)
            gameLog.Warning(
                "Rede: o quadro %u deu aqui outro resultado; o estado do outro lado "
                "foi pedido.",
                frame_);
        diverged_ = true;
        AskResync();
    }
}

// Replaces the game by the received state, or returns false. Bytes may decode well and still hold
// a game that cannot be played on, such as one whose current thrower does not exist; in that case
// the copy made beforehand is put back.
bool NetSession::TakeState(GameState& game, const netwire::Sync& sync) {
    const std::vector<uint8_t> before = EncodeGame(game);
    if (!DecodeGame(sync.state, sync.stateSize, game))
        return false;
    if (Playable(game))
        return true;
    DecodeGame(before.data(), before.size(), game);
    return false;
}

// Accepting a Sync, whether equal, caught up with or taken as a repair, ends in the same way: the
// turn goes to the side of the current thrower, and new requests become possible.
void NetSession::OnSync(GameState& game, const netwire::Sync& sync) {
    ++figures_.syncs;
    const uint64_t mine = GameChecksum(game);
    // Both the frame and the checksum must match. An equal state at another frame number still
    // goes through TakeState, because frame_ has to be brought into line.
    if (sync.seq == frame_ && mine == sync.checksum) {
        gameLog.Write("Rede: fim de vez no quadro %u, soma %016llx igual.", frame_,
                      static_cast<unsigned long long>(mine));
    } else if (spectating_ && sync.seq != frame_ && TakeState(game, sync)) {
        // A spectator come in the middle of the match catches up with it.
        gameLog.Write("Rede: jogo alcançado no quadro %u (aqui %u).", sync.seq, frame_);
        frame_ = sync.seq;
    } else if (TakeState(game, sync)) {
        ++figures_.repairs;
        gameLog.Warning(
            "Rede: fim de vez no quadro %u (aqui %u), soma %016llx diferente de "
            "%016llx: o estado do outro lado foi tomado.",
            sync.seq, frame_, static_cast<unsigned long long>(mine),
            static_cast<unsigned long long>(sync.checksum));
        // Following frames are counted from the sender's number: with 120 here and 118 in the
        // Sync, the next frame accepted is 119.
        frame_ = sync.seq;
    } else {
        Drop("estado que não se joga");
        // Neither side keeps a state that cannot be played: the host answers with its own, and the
        // others ask for another. The return leaves authority_ and the flags as they were, and the
        // drop counts towards the limit in PlayQueue.
        if (hosting_)
            SendSync(game);
        else
            AskResync();
        return;
    }
    dropsInARow_ = 0;
    authority_ = SideOf(game.throwers.current);
    // Clearing resyncAsked_ is what allows the next divergence to ask again.
    resyncAsked_ = diverged_ = corrected_ = false;
}

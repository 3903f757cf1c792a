/*
 * Joins two games through a room on a lobby server, behind the same interface as a direct link.
 * Create and Join store a request and open a carrier, either a NetLink or a WebSocket. Poll sends
 * the request once the carrier is connected, then passes each server message to OnMessage, which
 * keeps the room's state and picks the event the game sees. Game packets travel inside relay
 * messages, which Send allows only after the server has confirmed the room. Close drops the
 * carrier but keeps what is known of the room until the next Create or Join.
 */
#include "game/net/relay_link.h"

#include <algorithm>
#include <cstring>

#include "game/net/link.h"
#include "game/sim/game_log.h"
#if BRAKKA_WS_LINK
#include "game/net/ws_link.h"
using WebSocketLink = WsLink;
#elif BRAKKA_PAGE_SOCKET
// A page's WebSocket is the browser's own.
#include "game/net/page_socket_link.h"
using WebSocketLink = PageSocketLink;
#endif

using lobbywire::Message;
using lobbywire::Reason;
using lobbywire::Type;

namespace {

GameLog gameLog;

// Worded to fit the brackets of the log line for Parted. Without a default case a compiler can
// warn when a Reason is added; "?" answers a value outside the enum.
const char* ReasonText(Reason reason) {
    switch (reason) {
        case Reason::Closed:
            return "a sala foi fechada";
        case Reason::NoRoom:
            return "nenhuma sala tem esse código";
        case Reason::RoomFull:
            return "a sala está cheia";
        case Reason::ServerFull:
            return "o servidor não abre mais salas";
        case Reason::TooMany:
            return "conexões demais deste endereço";
        case Reason::Flood:
            return "pacotes demais por segundo";
        case Reason::Malformed:
            return "uma mensagem ilegível";
        case Reason::Silent:
            return "tempo demais sem falar";
        case Reason::Guessing:
            return "códigos errados demais";
        case Reason::Version:
            return "outra versão do protocolo do saguão";
        case Reason::ShuttingDown:
            return "o servidor está parando";
    }
    return "?";
}

// The most lines that can be saved up for a burst in Say.
constexpr double kMostChatTokens = 3;

}  // namespace

// SendLobby and Send both build their messages in this one buffer, each over the last.
RelayLink::RelayLink() : buffer_(lobbywire::kMaxMessage) {}

RelayLink::~RelayLink() {
    Close();
}

// Forgets the previous room and its chat before connecting. request_ and role_ are left alone, as
// Create and Join set them just before calling this.
bool RelayLink::Reach(const char* address, uint16_t port, Carrier carrier) {
    Close();
    hasCode_ = parted_ = false;
    member_ = other_ = 0;
    lines_.clear();
    newLines_ = 0;
    if (carrier == Carrier::WebSocket) {
#if BRAKKA_WS_LINK || BRAKKA_PAGE_SOCKET
        auto ws = std::make_unique<WebSocketLink>();
        if (!ws->Connect(address, port))
            return false;
        // The carrier is kept only once its Connect has succeeded. After a failure carrier_ stays
        // null, and Open, Send and Poll treat the link as closed.
        carrier_ = std::move(ws);
#else
        gameLog.Warning("Rede: este jogo não tem como abrir uma conexão WebSocket.");
        return false;
#endif
    } else {
        auto enet = std::make_unique<NetLink>();
        if (!enet->Connect(address, port))
            return false;
        carrier_ = std::move(enet);
    }
    return true;
}

bool RelayLink::Create(const char* address, uint16_t port, Carrier carrier, uint8_t seats) {
    // Starts from an empty message so that nothing of an earlier request, such as a room code,
    // goes out with this one. Poll sends it when the server has been reached.
    request_ = Message{};
    request_.type = Type::Create;
    request_.seats = seats;
    role_ = lobbywire::Role::Player;
    return Reach(address, port, carrier);
}

bool RelayLink::Join(const char* address, uint16_t port, Carrier carrier,
                     const lobbywire::Code& code, lobbywire::Role role) {
    request_ = Message{};
    request_.type = Type::Join;
    request_.code = code;
    request_.role = role;
    role_ = role;
    return Reach(address, port, carrier);
}

void RelayLink::SendLobby(const Message& message) {
    const size_t size = lobbywire::EncodeLobby(message, buffer_.data(), buffer_.size());
    // A failure is only logged. An encoded size of 0 means the message could not be written.
    if (size == 0 || carrier_ == nullptr || !carrier_->Send(buffer_.data(), size))
        gameLog.Warning("Saguão: mensagem não enviada.");
}

bool RelayLink::Send(const uint8_t* data, size_t size, uint8_t to) {
    // Before the server has answered with a code there is no room to relay into. Empty packets are
    // refused too.
    if (carrier_ == nullptr || !hasCode_ || size == 0 || size > lobbywire::kMaxPayload)
        return false;
    // The header goes first and the payload directly behind it, so that both leave as one message.
    // `to` is passed on in the header and is not checked against other_.
    lobbywire::WriteRelayHeader(Type::Relay, to, buffer_.data());
    std::memcpy(buffer_.data() + lobbywire::kRelayHeaderSize, data, size);
    return carrier_->Send(buffer_.data(), lobbywire::kRelayHeaderSize + size);
}

bool RelayLink::Say(const char* text, double nowSeconds) {
    // Each elapsed kSecondsPerLine earns one token, with fractions kept and at most three saved.
    // From 3 tokens, three lines at the same moment leave 0 and a fourth is refused until
    // kSecondsPerLine has passed; after ten times that long there are 3 again, not 10.
    chatTokens_ =
        std::min(kMostChatTokens, chatTokens_ + (nowSeconds - chatAtSeconds_) / kSecondsPerLine);
    chatAtSeconds_ = nowSeconds;
    char clean[lobbywire::kMaxChat + 1];
    Message chat;
    chat.type = Type::Chat;
    chat.payload = reinterpret_cast<const uint8_t*>(clean);
    chat.payloadSize =
        lobbywire::CleanChat(reinterpret_cast<const uint8_t*>(text), std::strlen(text), clean);
    // Tested before a token is taken, so a line that cleans to nothing, or one said before there
    // is a room, costs none.
    if (chat.payloadSize == 0 || !hasCode_ || chatTokens_ < 1)
        return false;
    chatTokens_ -= 1;
    // The payload points at the local `clean`, which works because SendLobby encodes it before
    // returning.
    SendLobby(chat);
    Flush();
    return true;
}

// Counts arrivals since the last call, not lines kept: after a busy spell it can exceed the size
// of lines_, which drops its oldest.
uint32_t RelayLink::TakeNewLines() {
    const uint32_t n = newLines_;
    newLines_ = 0;
    return n;
}

void RelayLink::Flush() {
    if (carrier_ != nullptr)
        carrier_->Flush();
}

// The code, the chat lines and the reason for parting survive, so they can still be shown after
// the end; Reach clears the code and the lines.
void RelayLink::Close() {
    if (carrier_ != nullptr)
        carrier_->Close();
    carrier_.reset();
    other_ = 0;
    data_ = nullptr;
    size_ = 0;
}

void RelayLink::Drop() {
    // The other player stays in the room as far as the server knows; nothing
    // of it is heard here any more.
    other_ = 0;
}

bool RelayLink::Open() const {
    return carrier_ != nullptr && carrier_->Open();
}

const NetTraffic& RelayLink::Traffic() const {
    // none_ gives the reference something to refer to without a carrier. A reference to the
    // carrier's own counts lasts only as long as that carrier.
    return carrier_ != nullptr ? carrier_->Traffic() : none_;
}

uint32_t RelayLink::RoundTripMs() const {
    return carrier_ != nullptr ? carrier_->RoundTripMs() : 0;
}

NetEvent RelayLink::OnMessage(const Message& m) {
    // The creator is member 1, and joiners count on the same number for their partner. member_ is
    // 0 until the server has answered. In the cases below, a break means the message came out of
    // turn and ends at the warning; a return means it was handled.
    const bool creator = member_ == 1;
    switch (m.type) {
        case Type::Created:
        case Type::Joined:
            if (hasCode_)
                break;
            hasCode_ = true;
            code_ = m.code;
            member_ = m.member;
            if (m.type == Type::Created) {
                gameLog.Write("Saguão: sala aberta; este jogo é o membro %u.", member_);
                // A creator has nobody to play with yet. Its Connected comes from a later Member
                // message.
                return NetEvent::None;
            }
            gameLog.Write("Saguão: na sala como membro %u (%s).", member_,
                          role_ == lobbywire::Role::Player ? "jogador" : "espectador");
            // The room's creator decides the game: it is the one to talk to.
            other_ = 1;
            return NetEvent::Connected;
        case Type::Member:
            if (!hasCode_)
                break;
            // Only a player arriving while other_ is 0 becomes the partner. If members 2 and 3
            // arrive in turn, 2 gives Connected and 3 gives no event.
            if (creator && m.role == lobbywire::Role::Player && m.present && other_ == 0) {
                other_ = m.member;
                return NetEvent::Connected;
            }
            if (creator && m.role == lobbywire::Role::Spectator && m.present) {
                // sender_ tells the caller which spectator the Watcher event is about.
                sender_ = m.member;
                return NetEvent::Watcher;
            }
            // For a joiner this is the creator leaving, for the creator its partner. Others may
            // leave without an event.
            if (!m.present && m.member == other_) {
                other_ = 0;
                return NetEvent::Closed;
            }
            return NetEvent::None;
        case Type::Relayed:
            if (!hasCode_)
                break;
            // A creator hears the player it plays with and the spectators; a
            // player the creator alone; a spectator both players.
            data_ = m.payload;
            size_ = m.payloadSize;
            sender_ = m.member;
            return NetEvent::Received;
        case Type::Said:
            if (!hasCode_)
                break;
            // The oldest line makes room, so the list holds at most kKeptLines.
            if (lines_.size() == kKeptLines)
                lines_.erase(lines_.begin());
            lines_.emplace_back();
            lines_.back().member = m.member;
            lines_.back().role = m.role;
            std::memcpy(lines_.back().text, m.payload, m.payloadSize);
            lines_.back().text[m.payloadSize] = '\0';
            ++newLines_;
            return NetEvent::None;
        case Type::Parted:
            parted_ = true;
            reason_ = m.reason;
            gameLog.Warning("Saguão: o servidor encerrou a conexão (%s).", ReasonText(m.reason));
            other_ = 0;
            // This destroys the carrier that Poll is reading from. Each way out below returns a
            // real event, so Poll leaves its loop at once.
            Close();
            // A wrong code and a full room get events of their own so that the caller can tell
            // them apart; other reasons end as Closed, with the detail in reason_.
            if (m.reason == Reason::NoRoom)
                return NetEvent::NotFound;
            if (m.reason == Reason::RoomFull)
                return NetEvent::Busy;
            return NetEvent::Closed;
        default:
            break;
    }
    gameLog.Warning("Saguão: mensagem do servidor fora de hora descartada.");
    return NetEvent::None;
}

NetEvent RelayLink::Poll() {
    // The last message is forgotten first, since polling the carrier replaces the packet it came
    // in.
    data_ = nullptr;
    size_ = 0;
    // Runs until there is an event for the caller or the carrier has no more, so lobby messages
    // that give none do not end the call. The carrier is tested each round because handling a
    // message can close it.
    while (carrier_ != nullptr) {
        const NetEvent event = carrier_->Poll();
        switch (event) {
            case NetEvent::None:
                return NetEvent::None;
            case NetEvent::Connected:
                // The carrier's Connected means only that the server was reached, so it is not
                // passed on. The caller gets its own once OnMessage has found a partner.
                SendLobby(request_);
                Flush();
                break;
            case NetEvent::Received: {
                Message m;
                const char* why = nullptr;
                if (!lobbywire::DecodeLobby(carrier_->Data(), carrier_->Size(), &m, &why)) {
                    gameLog.Warning("Saguão: mensagem do servidor descartada (%s).", why);
                    // One unreadable message is skipped and the connection stays.
                    break;
                }
                // Compared before OnMessage acts on any of the contents. A mismatch ends the link
                // the way a Parted message would, with the reason set on this side.
                if (m.version != lobbywire::kVersion) {
                    gameLog.Warning(
                        "Saguão: o servidor fala a versão %u do protocolo, este "
                        "jogo a %u.",
                        static_cast<unsigned>(m.version),
                        static_cast<unsigned>(lobbywire::kVersion));
                    Close();
                    parted_ = true;
                    reason_ = Reason::Version;
                    return NetEvent::Closed;
                }
                const NetEvent said = OnMessage(m);
                if (said != NetEvent::None)
                    return said;
                break;
            }
            default:
                // The server itself: gone, silent or never there.
                other_ = 0;
                return event;
        }
    }
    return NetEvent::None;
}

/*
 * Runs a WebSocket server on libwebsockets and carries messages between its connections and the
 * lobby. Service lets the library handle what is ready; the library calls Callback, which finds
 * the front through the context's user pointer and hands the event to OnEvent. Incoming pieces are
 * joined into one message before the lobby receives it, and outgoing messages wait in a member's
 * queue until its socket can be written. Deliver and Part only queue, mark and ask for a writable
 * event. SetLobby has to come before the first Service, since OnEvent uses lobby_ unchecked.
 */
#include "server/ws_front.h"

#include <libwebsockets.h>

#include <cstring>

#include "server/server_log.h"

namespace {

// What may wait to go to one member; past it the member is not reading, and is
// let go.
constexpr size_t kMostOutgoing = 4u << 20;

// The number of the connection, kept in libwebsockets' per-connection memory.
struct Session {
    uint32_t number;
};

int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t length) {
    auto* front = static_cast<WsFront*>(lws_context_user(lws_get_context(wsi)));
    (void)user;
    if (front == nullptr)
        return 0;
    return front->OnEvent(wsi, reason, in, length);
}

// The entry with a null name ends the list. 4096 is the receive buffer's size, so a longer message
// reaches OnEvent in several pieces.
const lws_protocols kProtocols[] = {
    {"brakka3d-lobby", Callback, sizeof(Session), 4096, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// Pinged after lobbywire::kPingSeconds without a word; given up after
// lobbywire::kHangUpSeconds (retry table, its count, conceal count, ping,
// hang-up, jitter).
const lws_retry_bo_t kLiveness = {nullptr, 0, 0, lobbywire::kPingSeconds, lobbywire::kHangUpSeconds,
                                  0};

void EmitLog(int level, const char* line) {
    // libwebsockets ends its lines itself.
    const size_t length = std::strlen(line);
    // The precision cuts off the line's own newline, because Write adds one and the log would
    // otherwise show blank lines.
    serverlog::Write("WebSocket (%d): %.*s", level,
                     static_cast<int>(length > 0 && line[length - 1] == '\n' ? length - 1 : length),
                     line);
}

}  // namespace

// Numbers advance by the stride: a first of 1 and a stride of 2 give 1, 3, 5, leaving the even
// ones free for another outlet of the same lobby.
WsFront::WsFront(uint32_t firstConnection, uint32_t stride)
    : next_(firstConnection), stride_(stride) {}

WsFront::~WsFront() {
    // Destroying the context closes the connections still open, which calls OnEvent for them, so
    // the lobby must outlive this front.
    if (context_ != nullptr)
        lws_context_destroy(context_);
}

bool WsFront::Listen(const std::string& address, uint16_t port, uint32_t connections) {
    lws_set_log_level(LLL_ERR | LLL_WARN, EmitLog);
    lws_context_creation_info info{};
    info.port = port;
    info.iface = address.empty() ? nullptr : address.c_str();
    info.protocols = kProtocols;
    info.user = this;
    // -1 asks libwebsockets to keep the process's group and user as they are.
    info.gid = static_cast<gid_t>(-1);
    info.uid = static_cast<uid_t>(-1);
    info.fd_limit_per_thread = connections + 16;
    info.retry_and_idle_policy = &kLiveness;
    // A connection that has not finished its upgrade to WebSocket by then.
    info.timeout_secs = 5;
    info.options = LWS_SERVER_OPTION_VALIDATE_UTF8;
    context_ = lws_create_context(&info);
    if (context_ == nullptr) {
        serverlog::Write("WebSocket: a porta TCP %u não pôde ser aberta.",
                         static_cast<unsigned>(port));
        return false;
    }
    serverlog::Write("WebSocket: escutando na porta TCP %u.", static_cast<unsigned>(port));
    return true;
}

void WsFront::Service(uint64_t nowMs) {
    nowMs_ = nowMs;
    if (context_ != nullptr)
        lws_service(context_, -1);
}

// A nonzero return makes libwebsockets close the connection.
int WsFront::OnEvent(lws* wsi, int reason, void* in, size_t length) {
    auto* session = static_cast<Session*>(lws_wsi_user(wsi));
    switch (reason) {
        case LWS_CALLBACK_ESTABLISHED: {
            session->number = next_;
            next_ += stride_;
            // The entry must exist before Open, which may already part the connection: Part would
            // find nobody and the connection would stay open.
            members_[session->number].wsi = wsi;
            char address[64] = {};
            lws_get_peer_simple(wsi, address, sizeof address);
            lobby_->Open(session->number, address, nowMs_);
            return 0;
        }
        case LWS_CALLBACK_RECEIVE: {
            const auto found = members_.find(session->number);
            if (found == members_.end())
                return -1;
            Member& m = found->second;
            if (lws_is_first_fragment(wsi)) {
                m.incoming.clear();
                m.tooLong = false;
            }
            // A piece that does not fit is left out and tooLong stays set until the next message
            // begins, so smaller pieces after it cannot pass for a whole message.
            if (!lws_frame_is_binary(wsi) || m.incoming.size() + length > lobbywire::kMaxMessage)
                m.tooLong = true;
            else
                m.incoming.insert(m.incoming.end(), static_cast<uint8_t*>(in),
                                  static_cast<uint8_t*>(in) + length);
            // Both checks are needed: the last frame may itself arrive in pieces, and a finished
            // frame may not be the last.
            if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) > 0)
                return 0;
            // A message past the largest reaches the lobby as one it cannot read.
            if (m.tooLong)
                m.incoming.clear();
            const std::vector<uint8_t> message = std::move(m.incoming);
            m.incoming.clear();
            lobby_->Receive(session->number, message.data(), message.size(), nowMs_);
            return 0;
        }
        case LWS_CALLBACK_SERVER_WRITEABLE: {
            const auto found = members_.find(session->number);
            if (found == members_.end())
                return -1;
            Member& m = found->second;
            if (m.dropping)
                return -1;
            if (!m.outgoing.empty()) {
                std::vector<uint8_t>& next = m.outgoing.front();
                // The LWS_PRE bytes in front are room for lws_write to put the frame's header in;
                // they count neither as payload nor in outgoingBytes.
                const size_t size = next.size() - LWS_PRE;
                if (lws_write(wsi, next.data() + LWS_PRE, size, LWS_WRITE_BINARY) <
                    static_cast<int>(size))
                    return -1;
                m.outgoingBytes -= size;
                m.outgoing.pop_front();
            }
            // One message goes out per writable event, so another event is requested while any
            // wait. A parting member is closed only once its queue is empty, after the lobby's
            // last words.
            if (!m.outgoing.empty()) {
                lws_callback_on_writable(wsi);
                return 0;
            }
            if (m.parting) {
                lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
                return -1;
            }
            return 0;
        }
        case LWS_CALLBACK_CLOSED: {
            const auto found = members_.find(session->number);
            if (found == members_.end())
                return 0;
            const bool parted = found->second.parting;
            // Erased before the lobby hears of it, so that anything delivered to this number
            // meanwhile finds no member. A connection the lobby parted itself is not reported
            // back.
            members_.erase(found);
            if (!parted)
                lobby_->Close(session->number, nowMs_);
            return 0;
        }
        default:
            return 0;
    }
}

void WsFront::Deliver(uint32_t connection, const uint8_t* data, size_t size) {
    const auto found = members_.find(connection);
    if (found == members_.end() || found->second.parting || found->second.dropping)
        return;
    Member& m = found->second;
    // The limit is 4,194,304 bytes: with 4,194,000 waiting, a message of 304 is still queued and
    // one of 305 drops the member.
    if (m.outgoingBytes + size > kMostOutgoing) {
        // Not reading what it is sent: closed, and the lobby hears of it as
        // of any connection that ends (not from here: it is delivering).
        m.dropping = true;
        m.outgoing.clear();
        m.outgoingBytes = 0;
        lws_callback_on_writable(m.wsi);
        return;
    }
    std::vector<uint8_t> bytes(LWS_PRE + size);
    std::memcpy(bytes.data() + LWS_PRE, data, size);
    m.outgoing.push_back(std::move(bytes));
    m.outgoingBytes += size;
    lws_callback_on_writable(m.wsi);
}

void WsFront::Part(uint32_t connection) {
    const auto found = members_.find(connection);
    if (found == members_.end())
        return;
    // The entry stays until the connection has closed, so queued messages still go out; the
    // writable event is what brings about the close even when none wait.
    found->second.parting = true;
    lws_callback_on_writable(found->second.wsi);
}

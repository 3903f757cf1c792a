#include "game/net/ws_link.h"

#include <enet/enet.h>
#include <libwebsockets.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "game/lobby/lobby_wire.h"
#include "game/net/name_lookup.h"
#include "game/sim/game_log.h"

namespace {

GameLog gameLog;

// How long a goodbye may wait for what is still on its way.
constexpr uint64_t kLeaveMs = 500;

int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t length) {
    (void)user;
    auto* link = static_cast<WsLink*>(lws_context_user(lws_get_context(wsi)));
    return link != nullptr ? link->OnEvent(wsi, reason, in, length) : 0;
}

const lws_protocols kProtocols[] = {
    {"brakka3d-lobby", Callback, 0, 4096, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// Pinged after lobbywire::kPingSeconds without a word; given up after
// lobbywire::kHangUpSeconds (retry table, its count, conceal count, ping,
// hang-up, jitter).
const lws_retry_bo_t kLiveness = {nullptr, 0, 0, lobbywire::kPingSeconds, lobbywire::kHangUpSeconds,
                                  0};

uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

WsLink::~WsLink() {
    Close();
}

bool WsLink::Connect(const char* address, uint16_t port) {
    Close();
    if (address == nullptr || address[0] == '\0') {
        gameLog.Warning("Rede: o endereço %s não foi encontrado.", "");
        return false;
    }
    port_ = port;
    traffic_ = NetTraffic{};
    uint32_t host = 0;
    if (ReadAddress(address, &host))
        return Start(address);
    lookup_ = LookUpName(address);
    return lookup_ != nullptr;
}

bool WsLink::Start(const std::string& host) {
    lws_set_log_level(LLL_ERR, nullptr);
    lws_context_creation_info info{};
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = kProtocols;
    info.user = this;
    info.gid = static_cast<gid_t>(-1);
    info.uid = static_cast<uid_t>(-1);
    info.retry_and_idle_policy = &kLiveness;
    context_ = lws_create_context(&info);
    if (context_ == nullptr) {
        gameLog.Warning("Rede: sem como abrir uma conexão WebSocket.");
        return false;
    }
    lws_client_connect_info connect{};
    connect.context = context_;
    connect.address = host.c_str();
    connect.port = port_;
    connect.path = "/";
    connect.host = host.c_str();
    connect.origin = host.c_str();
    connect.protocol = kProtocols[0].name;
    connect.retry_and_idle_policy = &kLiveness;
    wsi_ = lws_client_connect_via_info(&connect);
    if (wsi_ == nullptr) {
        gameLog.Warning("Rede: a conexão WebSocket com %s:%u não pôde ser feita.", host.c_str(),
                        static_cast<unsigned>(port_));
        lws_context_destroy(context_);
        context_ = nullptr;
        return false;
    }
    return true;
}

void WsLink::Happen(NetEvent event, std::vector<uint8_t> bytes) {
    waitingBytes_ += bytes.size();
    happened_.push_back({event, std::move(bytes)});
}

int WsLink::OnEvent(lws* wsi, int reason, void* in, size_t length) {
    switch (reason) {
        case LWS_CALLBACK_CLIENT_ESTABLISHED:
            connected_ = true;
            Happen(NetEvent::Connected);
            if (!outgoing_.empty())
                lws_callback_on_writable(wsi);
            return 0;
        case LWS_CALLBACK_CLIENT_RECEIVE: {
            if (lws_is_first_fragment(wsi))
                incoming_.clear();
            if (!lws_frame_is_binary(wsi) || incoming_.size() + length > lobbywire::kMaxMessage ||
                waitingBytes_ + incoming_.size() + length > kMostWaiting) {
                gameLog.Warning("Rede: mensagem WebSocket ilegível; a conexão foi encerrada.");
                return -1;
            }
            incoming_.insert(incoming_.end(), static_cast<uint8_t*>(in),
                             static_cast<uint8_t*>(in) + length);
            if (lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0) {
                traffic_.receivedBytes += WebSocketFrameBytes(incoming_.size(), false);
                ++traffic_.receivedDatagrams;
                Happen(NetEvent::Received, std::move(incoming_));
                incoming_.clear();
            }
            return 0;
        }
        case LWS_CALLBACK_CLIENT_WRITEABLE:
            if (!outgoing_.empty()) {
                std::vector<uint8_t>& next = outgoing_.front();
                const size_t size = next.size() - LWS_PRE;
                if (lws_write(wsi, next.data() + LWS_PRE, size, LWS_WRITE_BINARY) <
                    static_cast<int>(size))
                    return -1;
                traffic_.sentBytes += WebSocketFrameBytes(size, true);
                ++traffic_.sentDatagrams;
                outgoingBytes_ -= size;
                outgoing_.pop_front();
            }
            if (!outgoing_.empty()) {
                lws_callback_on_writable(wsi);
            } else if (closing_) {
                lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
                return -1;
            }
            return 0;
        case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:
            saidGoodbye_ = true;
            return 0;
        case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
            wsi_ = nullptr;
            gameLog.Warning("Rede: a conexão WebSocket falhou (%s).",
                            in != nullptr ? static_cast<const char*>(in) : "sem resposta");
            Happen(NetEvent::Closed);
            return 0;
        case LWS_CALLBACK_CLIENT_CLOSED:
            wsi_ = nullptr;
            if (connected_)
                Happen(saidGoodbye_ || closing_ ? NetEvent::Closed : NetEvent::TimedOut);
            connected_ = false;
            return 0;
        default:
            return 0;
    }
}

NetEvent WsLink::Poll() {
    current_.clear();
    if (lookup_ != nullptr) {
        if (!lookup_->done.load(std::memory_order_acquire))
            return NetEvent::None;
        const std::shared_ptr<NameLookup> lookup = std::move(lookup_);
        if (!lookup->found) {
            gameLog.Warning("Rede: o endereço %s não foi encontrado.", lookup->name.c_str());
            return NetEvent::NotFound;
        }
        ENetAddress address{};
        address.host = lookup->host;
        char text[64] = {};
        enet_address_get_host_ip(&address, text, sizeof text);
        if (!Start(text))
            return NetEvent::Closed;
    }
    if (context_ != nullptr && happened_.empty())
        lws_service(context_, -1);
    if (happened_.empty())
        return NetEvent::None;
    Happening next = std::move(happened_.front());
    happened_.pop_front();
    waitingBytes_ -= next.bytes.size();
    current_ = std::move(next.bytes);
    return next.event;
}

bool WsLink::Send(const uint8_t* data, size_t size, uint8_t /*to: the server*/) {
    if (wsi_ == nullptr || !connected_ || closing_)
        return false;
    if (outgoingBytes_ + size > kMostWaiting) {
        gameLog.Warning("Rede: o servidor não lê o que recebe; a conexão foi encerrada.");
        return false;
    }
    std::vector<uint8_t> bytes(LWS_PRE + size);
    std::memcpy(bytes.data() + LWS_PRE, data, size);
    outgoing_.push_back(std::move(bytes));
    outgoingBytes_ += size;
    lws_callback_on_writable(wsi_);
    return true;
}

void WsLink::Flush() {
    if (context_ != nullptr && !outgoing_.empty())
        lws_service(context_, -1);
}

void WsLink::Close() {
    lookup_.reset();
    if (context_ != nullptr) {
        if (wsi_ != nullptr && connected_) {
            // The goodbye goes once what is queued has gone.
            closing_ = true;
            lws_callback_on_writable(wsi_);
            const uint64_t start = NowMs();
            while (wsi_ != nullptr && NowMs() - start < kLeaveMs) {
                lws_service(context_, -1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        lws_context_destroy(context_);
    }
    context_ = nullptr;
    wsi_ = nullptr;
    connected_ = closing_ = saidGoodbye_ = false;
    happened_.clear();
    waitingBytes_ = 0;
    outgoing_.clear();
    outgoingBytes_ = 0;
    incoming_.clear();
}

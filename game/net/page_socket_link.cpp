/*
 * Turns the browser's WebSocket callbacks into events that the game polls. Connect only starts the
 * connection; its outcome arrives later through Opened or Ended. The callbacks put events and
 * message bytes in one queue, and Poll takes them out singly in the order they happened. A count
 * of unpolled bytes runs alongside the queue and bounds it. Sending goes straight to the browser,
 * which keeps its own queue under the same bound.
 */
#include "game/net/page_socket_link.h"

#include <emscripten/websocket.h>

#include <cstdio>

#include "game/lobby/lobby_wire.h"
#include "game/sim/game_log.h"

namespace {

GameLog gameLog;

// The user pointer in these callbacks is the raw link that Connect registered. The destructor
// calls Close for that reason: the socket must be deleted before the link is gone.
EM_BOOL OnOpen(int, const EmscriptenWebSocketOpenEvent*, void* user) {
    static_cast<PageSocketLink*>(user)->Opened();
    return EM_TRUE;
}

EM_BOOL OnMessage(int, const EmscriptenWebSocketMessageEvent* event, void* user) {
    static_cast<PageSocketLink*>(user)->Received(event->data, event->numBytes, event->isText != 0);
    return EM_TRUE;
}

EM_BOOL OnError(int, const EmscriptenWebSocketErrorEvent*, void* user) {
    static_cast<PageSocketLink*>(user)->Ended(false);
    return EM_TRUE;
}

EM_BOOL OnClose(int, const EmscriptenWebSocketCloseEvent* event, void* user) {
    static_cast<PageSocketLink*>(user)->Ended(event->wasClean != 0);
    return EM_TRUE;
}

}  // namespace

PageSocketLink::~PageSocketLink() {
    Close();
}

// Ends an earlier connection and drops its unpolled events. True means only that an attempt has
// begun, and Send refuses until Opened has run.
bool PageSocketLink::Connect(const char* address, uint16_t port) {
    Close();
    if (address == nullptr || address[0] == '\0') {
        gameLog.Warning("Rede: o endereço %s não foi encontrado.", "");
        return false;
    }
    if (emscripten_websocket_is_supported() == 0) {
        gameLog.Warning("Rede: este navegador não abre conexões WebSocket.");
        return false;
    }
    // An address of the settings, never a path or a scheme of its own.
    for (const char* at = address; *at != '\0'; ++at) {
        if (*at == '/' || *at == '?' || *at == '#' || *at == '@' || *at == ' ') {
            gameLog.Warning("Rede: o endereço %s não foi encontrado.", address);
            return false;
        }
    }
    char url[320];
    const int length =
        std::snprintf(url, sizeof url, "ws://%s:%u/", address, static_cast<unsigned>(port));
    // snprintf returns the length the whole text would need, so a value of 320 or more means the
    // URL was cut.
    if (length < 0 || static_cast<size_t>(length) >= sizeof url) {
        gameLog.Warning("Rede: o endereço %s não foi encontrado.", address);
        return false;
    }
    // Counted afresh for each connection. Close leaves the counts alone, so they can still be read
    // after the end.
    traffic_ = NetTraffic{};
    EmscriptenWebSocketCreateAttributes attributes;
    emscripten_websocket_init_create_attributes(&attributes);
    attributes.url = url;
    attributes.protocols = "brakka3d-lobby";
    const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
    if (socket <= 0) {
        gameLog.Warning("Rede: a conexão WebSocket com %s:%u não pôde ser feita.", address,
                        static_cast<unsigned>(port));
        return false;
    }
    socket_ = socket;
    // The browser delivers events only after this code has returned to it, so none is missed
    // between creating the socket and setting the callbacks.
    emscripten_websocket_set_onopen_callback(socket_, this, &OnOpen);
    emscripten_websocket_set_onmessage_callback(socket_, this, &OnMessage);
    emscripten_websocket_set_onerror_callback(socket_, this, &OnError);
    emscripten_websocket_set_onclose_callback(socket_, this, &OnClose);
    return true;
}

void PageSocketLink::Happen(NetEvent event, std::vector<uint8_t> bytes) {
    // The size is added before the bytes are moved away, and Poll takes off the same amount.
    waitingBytes_ += bytes.size();
    happened_.push_back({event, std::move(bytes)});
}

void PageSocketLink::Opened() {
    connected_ = true;
    Happen(NetEvent::Connected);
}

void PageSocketLink::Received(const uint8_t* data, size_t size, bool text) {
    if (text || size > lobbywire::kMaxMessage || waitingBytes_ + size > kMostWaiting) {
        gameLog.Warning("Rede: mensagem WebSocket ilegível; a conexão foi encerrada.");
        // Close empties the queue, so Closed has to be added after it. Messages not yet polled are
        // lost with the connection.
        Close();
        Happen(NetEvent::Closed);
        return;
    }
    traffic_.receivedBytes += WebSocketFrameBytes(size, false);
    ++traffic_.receivedDatagrams;
    // Copied, because Poll hands the bytes out after the callback has returned.
    Happen(NetEvent::Received, std::vector<uint8_t>(data, data + size));
}

void PageSocketLink::Ended(bool clean) {
    // An error is usually followed by a close event for the same socket. The first of them sets
    // socket_ to 0 and the second stops here, so one ending gives one event. Messages already
    // queued stay and are polled before it.
    if (socket_ <= 0)
        return;
    emscripten_websocket_delete(socket_);
    socket_ = 0;
    if (!connected_) {
        gameLog.Warning("Rede: a conexão WebSocket falhou (%s).", "sem resposta");
        Happen(NetEvent::Closed);
        return;
    }
    connected_ = false;
    Happen(clean || closing_ ? NetEvent::Closed : NetEvent::TimedOut);
}

NetEvent PageSocketLink::Poll() {
    // The bytes behind Data and Size last until the next Poll, even one that finds nothing.
    current_.clear();
    if (happened_.empty())
        return NetEvent::None;
    Happening next = std::move(happened_.front());
    happened_.pop_front();
    waitingBytes_ -= next.bytes.size();
    current_ = std::move(next.bytes);
    return next.event;
}

bool PageSocketLink::Send(const uint8_t* data, size_t size, uint8_t /*to: the server*/) {
    if (socket_ <= 0 || !connected_ || closing_)
        return false;
    unsigned long long waiting = 0;
    // A send only queues bytes in the browser, so a slow server shows as a growing amount here.
    // With 10 bytes of room left under the limit, a message of 11 is refused.
    emscripten_websocket_get_buffered_amount(socket_, &waiting);
    if (waiting + size > kMostWaiting) {
        gameLog.Warning("Rede: o servidor não lê o que recebe; a conexão foi encerrada.");
        return false;
    }
    if (emscripten_websocket_send_binary(socket_, const_cast<uint8_t*>(data),
                                         static_cast<uint32_t>(size)) != EMSCRIPTEN_RESULT_SUCCESS)
        return false;
    traffic_.sentBytes += WebSocketFrameBytes(size, true);
    ++traffic_.sentDatagrams;
    return true;
}

void PageSocketLink::Close() {
    if (socket_ > 0) {
        // The browser sends what is queued before its goodbye.
        closing_ = true;
        emscripten_websocket_close(socket_, 1000, "");
        emscripten_websocket_delete(socket_);
    }
    socket_ = 0;
    connected_ = closing_ = false;
    // Closing from this side reports no event: whatever was waiting is dropped and Poll returns
    // None.
    happened_.clear();
    waitingBytes_ = 0;
}

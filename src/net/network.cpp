// network: the one connection to a game server.
#include "net/network.h"

#include <enet/enet.h>

#include <bitset>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "base/log.h"
#include "net/network_keepalive.h"

TrafficSample network_traffic[NETWORK_TRAFFIC_SECONDS];
int network_connected;
int network_joined;
int network_received_count;
char network_custom_reason[NETWORK_REASON_SIZE];
NetworkHandler network_handlers[256];

namespace {

constexpr int CONNECT_WAIT_MS = 2500;
constexpr int DISCONNECT_DRAIN_MS = 3000;
constexpr int SETTLE_MS = 1000;
constexpr int STALE_DRAIN_MS = 250;
constexpr int SEND_BUFFER_SIZE = 4096;
// The main thread services the host every frame; when it has not for this
// long (a long frame, a stall), the keepalive thread answers for it.
constexpr uint32_t KEEPALIVE_IDLE_MS = 100;
// A disconnect without a code after this long without a word from the server
// is our own side giving up on it.
constexpr uint32_t SILENCE_TIMEOUT_MS = 1000;

// The host is shared with the keepalive thread: every ENet call on it, and
// every change of `peer`, holds this lock. Handlers run without it.
std::mutex host_mutex;
using HostLock = std::lock_guard<std::mutex>;

// Reliable messages handed to ENet and not yet acknowledged, by their serial
// number in sending order. ENet frees a reliable packet once the server has
// acknowledged it (or the connection is gone), on whichever thread services
// the host: the packet's free callback takes its serial out under its own lock.
// The recent acknowledgements keep their time on ENet's clock, the one its
// round trip is measured by.
std::mutex delivery_mutex;
std::deque<uint64_t> undelivered;
struct Acknowledged { uint64_t serial; uint32_t at_ms; };
std::deque<Acknowledged> acknowledged;
constexpr size_t ACKNOWLEDGED_KEPT = 256;
uint64_t last_serial;

void packet_delivered(ENetPacket* packet) {
    uint64_t serial = (uint64_t)(uintptr_t)packet->userData;
    std::lock_guard<std::mutex> lock(delivery_mutex);
    for (auto it = undelivered.begin(); it != undelivered.end(); ++it)
        if (*it == serial) {
            undelivered.erase(it);
            break;
        }
    acknowledged.push_back({serial, enet_time_get()});
    if (acknowledged.size() > ACKNOWLEDGED_KEPT)
        acknowledged.pop_front();
}
ENetHost* host;
ENetPeer* peer;
// When the main thread last serviced the host, and when the server was last
// heard from, both on ENet's millisecond clock (under host_mutex).
uint32_t last_main_service_ms;
uint32_t last_answer_ms;
// Events the keepalive thread took from ENet, oldest first, for the main
// thread. It takes them rather than leaving them in ENet's queues, where a
// disconnect arriving next would drop them unread (a kick's reason before
// its code).
std::deque<ENetEvent> held_events;

void drop_held_events() {
    for (ENetEvent& e : held_events)
        if (e.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(e.packet);
    held_events.clear();
}
uint8_t send_buffer[SEND_BUFFER_SIZE];
void (*send_hook)(const uint8_t* message, int length);
int64_t stats_tick_time;
// The code of the last disconnect event, -1 before the first.
int last_disconnect_code = -1;
NetworkHooks hooks; // the layers above, registered at start-up
// Ids whose messages could not be read were logged once this session: a
// server (or a replay) can send them by the million.
std::bitset<256> told_ids;
bool told_empty;

// The join under way, stepped by network_update: the request, the server's
// answer and a second of settling, and after a refusal of protocol 3 a
// pause and the same with 4.
using ConnectClock = std::chrono::steady_clock;
struct ConnectAttempt {
    NetworkConnectPhase phase;
    char host[256];
    int port;
    uint32_t version;
    ConnectClock::time_point deadline; // of the phase
    void (*finished)(bool connected);
};
ConnectAttempt attempt;

// The attempt is over: its caller learns how it ended.
void connect_finish(bool connected) {
    void (*finished)(bool) = attempt.finished;
    attempt.phase = NETWORK_IDLE;
    attempt.finished = nullptr;
    if (!connected)
        network_connected = 0;
    if (finished)
        finished(connected);
}

// Servers check the version before anything else, so only a refusal for
// the version means protocol 4 may be welcome; a full server, a ban or a
// kick stays what it is, and its reason stays on the screen.
bool connect_retried(int code) {
    return attempt.phase == NETWORK_SETTLING && attempt.version == 3 && code == 3;
}

void reset_peer() {
    HostLock lock(host_mutex);
    drop_held_events();
    if (peer) {
        enet_peer_reset(peer);
        peer = nullptr;
    }
}


// The decimal number of `length` characters, digits only, no sign or blank;
// false when it is empty, has anything else or exceeds `limit`.
bool read_decimal(const char* text, size_t length, size_t max_digits, uint64_t limit, uint64_t* out) {
    if (length == 0 || length > max_digits)
        return false;
    uint64_t v = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (uint64_t)(text[i] - '0');
    }
    if (v > limit)
        return false;
    *out = v;
    return true;
}

// "a.b.c.d", each 0 to 255, into the packed form (a in the lowest byte).
bool read_dotted(const char* text, size_t length, uint32_t* packed) {
    uint32_t v = 0;
    const char* p = text;
    const char* end = text + length;
    for (int octet = 0; octet < 4; octet++) {
        const char* dot = octet < 3 ? (const char*)memchr(p, '.', (size_t)(end - p)) : end;
        uint64_t part;
        if (!dot || !read_decimal(p, (size_t)(dot - p), 3, 255, &part))
            return false;
        v |= (uint32_t)part << (8 * octet);
        p = dot + 1;
    }
    *packed = v;
    return true;
}

// The packed 32-bit form as the community writes it: a decimal number whose
// lowest byte is the first octet.
bool read_packed(const char* text, size_t length, uint32_t* packed) {
    uint64_t v;
    if (!read_decimal(text, length, 10, UINT32_MAX, &v))
        return false;
    *packed = (uint32_t)v;
    return true;
}

void copy_host(char* host_out, int host_size, const char* text, size_t length) {
    if (host_size <= 0)
        return;
    size_t n = length < (size_t)host_size - 1 ? length : (size_t)host_size - 1;
    memcpy(host_out, text, n);
    host_out[n] = 0;
}

// Moves the history one second on and starts a new second.
void traffic_shift(int64_t now) {
    memmove(&network_traffic[1], &network_traffic[0],
            sizeof(TrafficSample) * (NETWORK_TRAFFIC_SECONDS - 1));
    network_traffic[0].sent = 0;
    network_traffic[0].received = 0;
    network_traffic[0].ping = network_ping();
    stats_tick_time = now;
}

// What the server was last heard from, kept while the peer is up: ENet
// clears its own record when it drops the peer.
void note_answer() {
    if (peer && peer->state == ENET_PEER_STATE_CONNECTED && peer->lastReceiveTime != 0)
        last_answer_ms = peer->lastReceiveTime;
}

// How long the server had been silent when ENet reported the disconnect.
uint32_t silence_at_disconnect_ms;

// After each service call, under the lock.
void note_event(const ENetEvent& event) {
    note_answer();
    if (event.type == ENET_EVENT_TYPE_DISCONNECT)
        silence_at_disconnect_ms = last_answer_ms ? enet_time_get() - last_answer_ms : 0;
}

// One service call of the main thread: the next event, or none.
int service_once(ENetEvent* event, uint32_t wait_ms) {
    HostLock lock(host_mutex);
    if (!held_events.empty()) {
        *event = held_events.front();
        held_events.pop_front();
        return 1;
    }
    int result = enet_host_service(host, event, wait_ms);
    last_main_service_ms = enet_time_get();
    if (result > 0)
        note_event(*event);
    else
        note_answer();
    return result;
}

// Sends what is queued now instead of at the next service.
void flush_now() {
    HostLock lock(host_mutex);
    if (host && peer && !send_hook)
        enet_host_flush(host);
}

void handle_disconnect(uint32_t code) {
    last_disconnect_code = (int)code;
    uint32_t silence = silence_at_disconnect_ms;
    // A transfer cut off here will never be finished by its game state.
    if (hooks.closed)
        hooks.closed();
    if (hooks.session_ended)
        hooks.session_ended();
    char timed_out[64];
    const char* reason = network_disconnect_reason((int)code);
    if (code == 0 && !network_custom_reason[0] && silence >= SILENCE_TIMEOUT_MS) {
        snprintf(timed_out, sizeof timed_out, "timed out: no answer from the server for %u s",
                 (unsigned)((silence + 500) / 1000));
        reason = timed_out;
    }
    // A refusal that leads to the retry with protocol 4 is not the player's
    // business: the screen stays where it is.
    if (hooks.disconnected && !connect_retried((int)code))
        hooks.disconnected(reason);
    // A server that shuts down in order says so: no fault of anyone's.
    if (code == DISCONNECT_SERVER_SHUTDOWN && !network_custom_reason[0])
        log_info("server disconnected! reason: %s", reason);
    else
        log_error("server disconnected! reason: %s", reason);
    network_connected = 0;
    network_joined = 0;
    HostLock lock(host_mutex);
    if (peer) {
        peer->data = nullptr;
        peer = nullptr;
    }
    last_answer_ms = 0;
}

} // namespace

void network_traffic_update(int64_t now) {
    if (now - stats_tick_time >= 1000)
        traffic_shift(now);
}

void network_flush() {
    flush_now();
}

namespace {

// A connect request went out: the server's connect event, or nothing by
// the deadline ("No response").
void connect_no_answer() {
    if (hooks.notice)
        hooks.notice("No response from the server: is it running, and is the address right?", 3.0f);
    reset_peer();
    connect_finish(false);
}

// Sends the request of this protocol version; false when it cannot go out.
bool connect_request(uint32_t version) {
    ENetAddress address;
    if (enet_address_set_host(&address, attempt.host) != 0) {
        log_error("Cannot resolve host %s", attempt.host);
        return false;
    }
    address.port = (enet_uint16)attempt.port;
    {
        HostLock lock(host_mutex);
        drop_held_events();
        peer = enet_host_connect(host, &address, 1, version);
        last_answer_ms = 0;
        silence_at_disconnect_ms = 0;
    }
    network_joined = 0;
    memset(network_traffic, 0, sizeof network_traffic);
    network_custom_reason[0] = 0;
    last_disconnect_code = -1;
    if (!peer)
        return false;
    attempt.version = version;
    attempt.phase = NETWORK_CONNECTING;
    attempt.deadline = ConnectClock::now() + std::chrono::milliseconds(CONNECT_WAIT_MS);
    return true;
}

// Waiting for the server's answer: once it comes, the connection settles
// for a second, so that a server refusing this protocol version has
// dropped us before we call the connection made.
void connect_step_waiting() {
    ENetEvent event{};
    if (service_once(&event, 0) <= 0) {
        if (ConnectClock::now() >= attempt.deadline)
            connect_no_answer();
        return;
    }
    if (event.type != ENET_EVENT_TYPE_CONNECT) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
        connect_no_answer();
        return;
    }
    network_received_count = 0;
    network_connected = 1;
    network_dispatch_new_session();
    // A recording holds the session from its first message on.
    if (hooks.session_started)
        hooks.session_started(attempt.host, attempt.port, (int)attempt.version, clock_ms());
    attempt.phase = NETWORK_SETTLING;
    attempt.deadline = ConnectClock::now() + std::chrono::milliseconds(SETTLE_MS);
}

// Settling: the connection is serviced as any other; a drop ends the
// attempt, or leads to the retry with protocol 4 (connect_retried).
int connect_step_settling() {
    if (network_service()) {
        if (ConnectClock::now() >= attempt.deadline)
            connect_finish(true);
        return 1;
    }
    bool retry = connect_retried(last_disconnect_code);
    if (hooks.session_refused)
        hooks.session_refused();
    reset_peer();
    if (!retry) {
        connect_finish(false);
        return 0;
    }
    if (hooks.notice)
        hooks.notice("", 0.0f);
    attempt.phase = NETWORK_RETRY_WAIT;
    attempt.deadline = ConnectClock::now() + std::chrono::milliseconds(STALE_DRAIN_MS);
    return 0;
}

// Services the host for a moment with no connection in progress. A server
// that refused us may still be resending its disconnect; a copy arriving
// while the next attempt is connecting would end that attempt too (ENet
// cannot tell old from new before the connection is verified). With the
// peer idle such copies are dropped.
void connect_step_retry_wait() {
    ENetEvent event;
    while (service_once(&event, 0) > 0)
        if (event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
    if (ConnectClock::now() >= attempt.deadline && !connect_request(4))
        connect_finish(false);
}

// An attempt that another join or a disconnect ends: its peer goes at
// once, and nobody is told.
void connect_abandon() {
    {
        HostLock lock(host_mutex);
        drop_held_events();
        if (peer && attempt.phase != NETWORK_SETTLING) {
            enet_peer_disconnect_now(peer, 0);
            peer = nullptr;
        }
    }
    attempt.phase = NETWORK_IDLE;
    attempt.finished = nullptr;
}

// The blocking form's answer.
bool blocking_connected;
void note_blocking_result(bool connected) {
    blocking_connected = connected;
}

} // namespace

void network_init() {
    if (enet_initialize() != 0) {
        log_error("ENet could not be initialised");
        return;
    }
    // Once only: a client that started on a replay makes its host when it
    // first goes to the menu.
    if (!host) {
        host = enet_host_create(nullptr, 1, 1, 0, 0);
        if (!host)
            log_error("ENet could not create the client host");
        else
            enet_host_compress_with_range_coder(host);
        if (host)
            network_keepalive_start(network_answer_if_idle);
    }
}

void network_set_hooks(NetworkHooks h) {
    hooks = h;
}

const NetworkHooks& network_hooks() {
    return hooks;
}

void network_answer_if_idle() {
    HostLock lock(host_mutex);
    if (!host || !peer || peer->state != ENET_PEER_STATE_CONNECTED)
        return;
    if (enet_time_get() - last_main_service_ms < KEEPALIVE_IDLE_MS)
        return;
    // What arrives is acknowledged now, and our pings go out, so that the
    // server does not time us out; the events wait for the main thread.
    ENetEvent event;
    while (enet_host_service(host, &event, 0) > 0) {
        note_event(event);
        held_events.push_back(event);
        if (event.type == ENET_EVENT_TYPE_DISCONNECT)
            break;
    }
    note_answer();
}

bool network_parse_address(const char* text, char* host_out, int host_size, int* port) {
    static const char SCHEME[] = "zek://";
    if (!text || strncmp(text, SCHEME, sizeof SCHEME - 1) != 0)
        return false;
    const char* rest = text + sizeof SCHEME - 1;
    size_t host_length = strcspn(rest, ":/");
    const char* tail = rest + host_length;
    uint32_t port_value = NETWORK_DEFAULT_PORT;
    if (*tail == ':') {
        const char* digits = tail + 1;
        size_t count = strcspn(digits, "/");
        // Digits only: no sign, no blank, nothing after them but the slash
        // a browser may add.
        uint64_t v;
        if (!read_decimal(digits, count, 5, 65535, &v) || v == 0)
            return false;
        port_value = (uint32_t)v;
        tail = digits + count;
    }
    if (!(tail[0] == 0 || (tail[0] == '/' && tail[1] == 0)))
        return false;
    uint32_t packed;
    if (!read_dotted(rest, host_length, &packed) && !read_packed(rest, host_length, &packed))
        return false;
    char dotted_text[16];
    snprintf(dotted_text, sizeof dotted_text, "%u.%u.%u.%u", packed & 255, (packed >> 8) & 255,
             (packed >> 16) & 255, packed >> 24);
    copy_host(host_out, host_size, dotted_text, strlen(dotted_text));
    *port = (int)port_value;
    return true;
}

bool network_connect_begin(const char* host_text, int port, void (*finished)(bool connected)) {
    log_info("Connecting to %s at port %i", host_text, port);
    if (!host) {
        log_error("Cannot connect: no client host");
        return false;
    }
    network_disconnect(); // the connection or the join before this one
    snprintf(attempt.host, sizeof attempt.host, "%s", host_text);
    attempt.port = port;
    attempt.finished = finished;
    if (!connect_request(3)) {
        attempt.phase = NETWORK_IDLE;
        attempt.finished = nullptr;
        network_connected = 0;
        return false;
    }
    return true;
}

namespace {

// A game link into host and port; anything else is logged and noticed.
bool parse_link(const char* text, char* host_text, int host_size, int* port) {
    if (network_parse_address(text, host_text, host_size, port))
        return true;
    // The link may come from a web page or a list server: only a short
    // printable part of it is shown.
    char shown[80];
    size_t n = 0;
    for (const char* p = text ? text : ""; *p && n + 1 < sizeof shown; p++)
        if ((unsigned char)*p >= 0x20 && *p != 0x7f)
            shown[n++] = *p;
    shown[n] = 0;
    log_error("Not a game link: \"%s\" (zek://a.b.c.d:port, port 1 to 65535)", shown);
    char message[128];
    snprintf(message, sizeof message, "Not a game link: %s", shown);
    if (hooks.notice)
        hooks.notice(message, 5.0f);
    return false;
}

} // namespace

bool network_connect_address_begin(const char* text, void (*finished)(bool connected)) {
    char host_text[256];
    int port;
    return parse_link(text, host_text, sizeof host_text, &port) && network_connect_begin(host_text, port, finished);
}

NetworkConnectPhase network_connect_phase() {
    return attempt.phase;
}

bool network_connecting() {
    return attempt.phase != NETWORK_IDLE;
}

bool network_connect(const char* host_text, int port) {
    blocking_connected = false;
    if (!network_connect_begin(host_text, port, note_blocking_result))
        return false;
    while (network_connecting()) {
        network_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return blocking_connected;
}

bool network_connect_address(const char* text) {
    char host_text[256];
    int port;
    return parse_link(text, host_text, sizeof host_text, &port) && network_connect(host_text, port);
}

void network_disconnect() {
    if (network_connecting())
        connect_abandon(); // a settling connection is then closed as any other
    if (!network_connected || !peer)
        return;
    {
        HostLock lock(host_mutex);
        drop_held_events();
        enet_peer_disconnect(peer, 0);
    }
    if (hooks.session_ended)
        hooks.session_ended();
    network_connected = 0;
    network_joined = 0;
    if (hooks.closed)
        hooks.closed();
    // One deadline for the whole drain: a server that keeps sending must not
    // hold the menu for longer than that.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(DISCONNECT_DRAIN_MS);
    ENetEvent event;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || service_once(&event, (enet_uint32)left.count()) <= 0)
            break;
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(event.packet);
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            HostLock lock(host_mutex);
            peer = nullptr;
            return;
        }
    }
    reset_peer();
}

int network_update() {
    switch (attempt.phase) {
    case NETWORK_CONNECTING: connect_step_waiting(); return 1;
    case NETWORK_SETTLING: return connect_step_settling();
    case NETWORK_RETRY_WAIT: connect_step_retry_wait(); return 1;
    case NETWORK_IDLE: break;
    }
    if (network_connected)
        return network_service();
    return 1;
}

bool network_message_readable(const uint8_t* message, int length) {
    if (!message || length < 1 || !network_handlers[message[0]])
        return false;
    return protocol_payload_fits(message[0], message + 1, length - 1);
}

void network_dispatch_new_session() {
    told_ids.reset();
    told_empty = false;
}

void network_dispatch(const uint8_t* message, int length) {
    if (!message || length < 1) {
        if (!told_empty)
            log_error("Invalid packet id %i, length: %i (not logged again this session)", -1, length - 1);
        told_empty = true;
        return;
    }
    int id = message[0];
    // The handler decodes the payload, once; false when it does not fit.
    if (network_handlers[id] && network_handlers[id](message + 1, length - 1)) {
        log_trace("Packet id %i", id); // (every message: below the log file too)
        return;
    }
    if (told_ids.test((size_t)id))
        return;
    told_ids.set((size_t)id);
    if (network_handlers[id])
        log_error("Malformed packet id %i, length: %i (this id is not logged again this session)", id, length - 1);
    else
        log_error("Invalid packet id %i, length: %i (this id is not logged again this session)", id, length - 1);
}

int network_service() {
    network_traffic_update(clock_ms());
    ENetEvent event;
    while (host && service_once(&event, 0) > 0) {
        switch (event.type) {
        case ENET_EVENT_TYPE_RECEIVE:
            network_traffic[0].received += (int32_t)event.packet->dataLength;
            if (hooks.received)
                hooks.received(event.packet->data, (int)event.packet->dataLength, clock_ms());
            network_dispatch(event.packet->data, (int)event.packet->dataLength);
            network_received_count++;
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            handle_disconnect(event.data);
            return 0;
        default:
            break;
        }
    }
    // The time after the messages were handled, which may have taken long.
    if (network_joined && hooks.joined_service)
        hooks.joined_service(clock_ms());
    return 1;
}

bool network_is_connected() {
    return network_connected != 0;
}

void network_wire_totals(uint64_t* sent, uint64_t* received) {
    HostLock lock(host_mutex);
    *sent = host ? host->totalSentData : 0;
    *received = host ? host->totalReceivedData : 0;
}

int network_ping() {
    HostLock lock(host_mutex);
    if (!network_connected || !peer)
        return 0;
    return (int)peer->roundTripTime;
}

void network_send(int id, const void* data, int length) {
    if (!send_hook && (!network_connected || !peer))
        return;
    if (length < 0)
        return;
    // Messages are small but a handshake echo may be any size.
    uint8_t* message = send_buffer;
    if (length + 1 > SEND_BUFFER_SIZE) {
        message = (uint8_t*)malloc((size_t)length + 1);
        CHECK_ALLOC(message, "network_send");
    }
    message[0] = (uint8_t)id;
    if (length > 0)
        memcpy(message + 1, data, (size_t)length);
    // Servers ban the address of a client whose message is cut short.
    bool well_formed = network_message_well_formed(message, length + 1);
    assert(well_formed && "a message that does not match its layout");
    if (!well_formed) {
        log_error("Refusing to send message id %i of %i bytes: it does not match its layout", id, length);
        if (message != send_buffer)
            free(message);
        return;
    }
    network_traffic[0].sent += length + 1;
    if (send_hook) {
        send_hook(message, length + 1);
    } else {
        ENetPacket* packet = enet_packet_create(message, (size_t)length + 1, ENET_PACKET_FLAG_RELIABLE);
        if (packet) {
            std::lock_guard<std::mutex> lock(delivery_mutex);
            packet->userData = (void*)(uintptr_t)++last_serial;
            packet->freeCallback = packet_delivered;
            undelivered.push_back(last_serial);
        }
        HostLock lock(host_mutex);
        if (packet && (!peer || enet_peer_send(peer, 0, packet) != 0))
            enet_packet_destroy(packet);
    }
    if (message != send_buffer)
        free(message);
}

uint64_t network_send_marker() {
    std::lock_guard<std::mutex> lock(delivery_mutex);
    return last_serial;
}

bool network_delivered(uint64_t marker, int64_t* acknowledged_at) {
    std::lock_guard<std::mutex> lock(delivery_mutex);
    if (!undelivered.empty() && undelivered.front() <= marker)
        return false;
    if (acknowledged_at) {
        uint32_t now_ms = enet_time_get(), latest_age = UINT32_MAX;
        for (const Acknowledged& a : acknowledged)
            if (a.serial <= marker && now_ms - a.at_ms < latest_age)
                latest_age = now_ms - a.at_ms;
        *acknowledged_at = latest_age == UINT32_MAX ? -1000000000 : clock_ms() - (int64_t)latest_age;
    }
    return true;
}

bool network_message_well_formed(const uint8_t* message, int length) {
    if (!message || length < 1)
        return false;
    return protocol_payload_exact(message[0], message + 1, length - 1);
}

const char* network_disconnect_reason(int code) {
    if (network_custom_reason[0])
        return network_custom_reason;
    switch (code) {
    case 1: return "Banned";
    case 2: return "Connection limit";
    case 3: return "Wrong protocol";
    case 4: return "Server full";
    case 5: return "Server shutdown";
    case 10: return "Kicked";
    case 20: return "Invalid name";
    default: return "Unknown";
    }
}

void network_set_send_hook(void (*hook)(const uint8_t* message, int length)) {
    send_hook = hook;
}

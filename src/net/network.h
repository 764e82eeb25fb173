// network: the one connection to a game server.
//
// network_init creates the client host; a connection is made with
// network_connect_address_begin ("zek://" addresses); the join and then the
// connection are serviced once per frame by network_update, which hands
// every message to the handler of its id. The handlers and everything the
// connection tells the layers above it (the recorder, the local player's
// reports, the notices, the menu) are registered by those layers at
// start-up: this module knows none of them.
// Main thread only, but for network_answer_if_idle, which the keepalive
// thread calls.
#pragma once

#include <cstdint>

#include "net/network_protocol.h"

constexpr int NETWORK_DEFAULT_PORT = 32887;
constexpr int NETWORK_TRAFFIC_SECONDS = 40;

// One second of traffic; bytes count whole messages with their id byte.
struct TrafficSample {
    int32_t sent;
    int32_t received;
    int32_t ping; // milliseconds
};

// Index 0 is the second now running, 1 the last complete one.
extern TrafficSample network_traffic[NETWORK_TRAFFIC_SECONDS];

extern int network_connected;      // the server's connect event arrived
extern int network_joined;         // the local player exists: periodic sends on
extern int network_received_count; // messages on this connection
// The server's own disconnect text, decoded; kick reasons run to about 90
// characters, so it holds as much as a chat line.
constexpr int NETWORK_REASON_SIZE = 256;
extern char network_custom_reason[NETWORK_REASON_SIZE];

// A handler gets the payload (the bytes after the id) and its length, and
// says whether the payload was readable: false, with nothing done, for one
// that does not fit its id's layout. Handlers are made from record handlers
// by network_on (below).
typedef bool (*NetworkHandler)(const uint8_t* payload, int length);
extern NetworkHandler network_handlers[256];

template <typename F> struct NetworkRecordOf;
template <typename T> struct NetworkRecordOf<void (*)(const T&)> { using type = T; };

// The handler of a record handler (a function taking const Record&): the
// payload is decoded once, by the record's layout, and a payload that does
// not fit never reaches it.
template <auto handle>
bool network_decode_then(const uint8_t* payload, int length) {
    typename NetworkRecordOf<decltype(handle)>::type record;
    if (!protocol_decode(payload, length, &record))
        return false;
    handle(record);
    return true;
}

// Registers a record handler for its record's id.
template <auto handle>
void network_on() {
    using Record = typename NetworkRecordOf<decltype(handle)>::type;
    constexpr auto layout = ProtocolMessage<Record>::layout;
    static_assert(layout.directions & WIRE_TO_CLIENT, "servers do not send this record");
    network_handlers[layout.id] = network_decode_then<handle>;
}

// Registers a handler of the bare payload, for an id without a record (the
// handshake's bytes, the map's pieces); protocol_payload_fits' rule for the
// id refuses what it cannot take.
template <int id, void (*handle)(const uint8_t*, int)>
void network_on_bytes() {
    network_handlers[id] = [](const uint8_t* payload, int length) {
        if (!protocol_payload_fits(id, payload, length))
            return false;
        handle(payload, length);
        return true;
    };
}

// Once at start-up: ENet and the client host (one peer, one channel, no
// bandwidth limits, range-coder compression). Later calls keep the host that
// exists. The handler table is the game's (network_handlers_register).
void network_init();

// What the connection tells the layers above it; each may be null. Times
// are clock_ms().
struct NetworkHooks {
    // A connection was answered (before it settles): a recording starts.
    void (*session_started)(const char* host, int port, int version, int64_t now);
    // The server dropped the connection while it settled: the session goes.
    void (*session_refused)();
    // Every received message, id byte first, before its handler.
    void (*received)(const uint8_t* message, int length, int64_t now);
    // The connection closed, first thing: a map transfer in progress will
    // never be finished (network_map_abort).
    void (*closed)();
    // The connection ended (our disconnect or the server's): a recording ends.
    void (*session_ended)();
    // The server closed the connection, with its reason as the player reads it.
    void (*disconnected)(const char* reason);
    // A notice for the player about the connection ("No response"); an
    // empty text clears the one shown.
    void (*notice)(const char* text, float seconds);
    // Each service while joined: the local player's state goes out.
    void (*joined_service)(int64_t now);
    // A map transfer was announced (network_map): the world starts over.
    void (*map_started)();
};
// Filled once at start-up by the program's root (main_hooks.cpp).
void network_set_hooks(NetworkHooks hooks);
const NetworkHooks& network_hooks();

// A game link: "zek://" at the start, then a dotted IPv4 address (four
// numbers 0 to 255) or the packed 32-bit form (a decimal number, first octet
// in the lowest byte), optionally ":port" (1 to 65535, digits only), and at
// most a trailing "/". Fills host (dotted, no leading zeros) and port (32887
// when none is given); false for anything else, outputs untouched.
bool network_parse_address(const char* text, char* host, int host_size, int* port);

// A join, stepped by network_update once a frame so that no frame waits
// for the server: the request, the server's answer within 2.5 s ("No
// response" otherwise), then a second of settling in which a refusal shows
// (the connection is serviced as usual meanwhile). A refusal of protocol 3
// is tried again with 4 after a short pause.
enum NetworkConnectPhase {
    NETWORK_IDLE,       // no join under way
    NETWORK_CONNECTING, // the request is out, no answer yet
    NETWORK_SETTLING,   // answered: network_is_connected(), not yet settled
    NETWORK_RETRY_WAIT, // protocol 3 refused: protocol 4 follows
};

// Starts a join and returns at once; false when it cannot start (no client
// host, an unknown host, not a game link: the link's notice is shown), and
// nothing more happens. Otherwise `finished` (may be null) is called once,
// from network_update: true once connected and settled, false when the
// server refused or never answered. A join ended by network_disconnect or
// by the next join calls nothing.
bool network_connect_begin(const char* host, int port, void (*finished)(bool connected));
bool network_connect_address_begin(const char* text, void (*finished)(bool connected));
NetworkConnectPhase network_connect_phase();
bool network_connecting(); // a join is under way

// The same, waiting for the end: true once connected and settled. For the
// command line, before the first frame, and for tests and tools.
bool network_connect(const char* host, int port);
bool network_connect_address(const char* text);

// Graceful close; returns when the server acknowledged or after the drain.
// A join under way ends at once.
void network_disconnect();

// The keepalive thread's tick: when the main thread has not serviced the
// host for a while, services it without taking any event (what arrives is
// acknowledged and waits for the main thread). The host's lock makes it
// safe beside the main thread's calls.
void network_answer_if_idle();

// Per frame: the join's step while one is under way, network_service()
// while connected, else 1.
int network_update();
// 1 while the connection is up, 0 once a disconnect was handled.
int network_service();

bool network_is_connected();
// Bytes the client host sent and received on the wire (after compression,
// with ENet's own headers) since network_init.
void network_wire_totals(uint64_t* sent, uint64_t* received);
int network_ping(); // round-trip milliseconds, 0 when not connected

// A step of network_service, given the time (clock_ms()): a new traffic
// second once a second has passed.
void network_traffic_update(int64_t now);

// Sends what is queued now instead of at the next service (the local
// player's position report, so that no slow frame delays it).
void network_flush();

// Sends one reliable message on channel 0: the id, then `length` bytes.
// Nothing happens when not connected.
void network_send(int id, const void* data, int length);

// Delivery: a marker for everything sent so far (0 before anything went
// out through ENet; a send hook's messages are not counted), and whether
// every message up to a marker has been acknowledged by the server, with
// the clock_ms() time of the last of those acknowledgements (long ago when
// none is known). A message ENet is still sending again after a loss holds back,
// on the server, every one sent after it: they arrive together.
uint64_t network_send_marker();
bool network_delivered(uint64_t marker, int64_t* acknowledged_at = nullptr);

// Encodes a message record and sends it.
template <typename T>
void network_send_packet(int id, const T& message) {
    uint8_t payload[512];
    ByteWriter w = writer_make(payload, sizeof payload);
    protocol_encode(&w, message);
    if (w.ok)
        network_send(id, payload, w.position);
}

// Whether a message the client is about to send (id byte first) has exactly
// the layout of its id (names and texts terminated); network_send refuses
// every other one, since servers ban the address of a client whose message
// is cut short. Ids the client never sends are refused too.
bool network_message_well_formed(const uint8_t* message, int length);

// The disconnect code of a server that shuts down in order.
constexpr int DISCONNECT_SERVER_SHUTDOWN = 5;

// The custom reason when the server sent one, else the text of the code. A
// disconnect without a code after a silence of the server is shown as
// "timed out: no answer from the server for N s" instead.
const char* network_disconnect_reason(int code);

// Whether a received message (id byte first) has a handler and the layout
// its handler reads (protocol_payload_fits): what network_dispatch hands on,
// checked without handling it (a replay's check on opening).
bool network_message_readable(const uint8_t* message, int length);

// Hands one whole message (id byte first) to its handler, as a received
// packet is. Drops a message that is not readable and logs it at ERROR,
// once per id a session ("Invalid packet id" for an id without a handler,
// "Malformed packet id" for a layout its handler cannot read).
void network_dispatch(const uint8_t* message, int length);

// A new session (a connection made, a replay opened): every id is logged
// again the first time it cannot be read.
void network_dispatch_new_session();

// Tests and fuzzing: every message network_send would send goes to `hook`
// instead of the connection (id byte first). nullptr restores the connection.
void network_set_send_hook(void (*hook)(const uint8_t* message, int length));

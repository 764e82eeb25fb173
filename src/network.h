// network: the one connection to a game server.
//
// network_init creates the client host and the handler table; a connection
// is made with network_connect_address ("zek://" addresses) and serviced once
// per frame by network_update, which hands every message to the handler of
// its id and sends the local player's state when it changes. Main thread
// only, but for network_answer_if_idle, which the keepalive thread calls.
#pragma once

#include <cstdint>

#include "network_protocol.h"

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

// A handler gets the payload (the bytes after the id) and its length.
typedef void (*NetworkHandler)(const uint8_t* payload, int length);
extern NetworkHandler network_handlers[256];

// Once at start-up: ENet, the client host (one peer, one channel, no
// bandwidth limits, range-coder compression) and the handler table. Later
// calls keep the host that exists.
void network_init();

// "zek://" then a dotted IPv4 address or the packed form (first octet in the
// lowest byte), optionally ":port". Fills host (dotted) and port; false when
// the text holds no "zek://".
bool network_parse_address(const char* text, char* host, int host_size, int* port);

// Connects with protocol 3, then 4; true once connected and settled.
bool network_connect(const char* host, int port);
bool network_connect_address(const char* text);

// Graceful close; returns when the server acknowledged or after the drain.
void network_disconnect();

// The keepalive thread's tick: when the main thread has not serviced the
// host for a while, services it without taking any event (what arrives is
// acknowledged and waits for the main thread). The host's lock makes it
// safe beside the main thread's calls.
void network_answer_if_idle();

// Per frame: network_service() while connected, else 1.
int network_update();
// 1 while the connection is up, 0 once a disconnect was handled.
int network_service();

bool network_is_connected();
// Bytes the client host sent and received on the wire (after compression,
// with ENet's own headers) since network_init.
void network_wire_totals(uint64_t* sent, uint64_t* received);
int network_ping(); // round-trip milliseconds, 0 when not connected

// The steps of network_service, given the time: a new traffic second once a
// second has passed, and the local player's input, fire bits, tool, position
// (when moved, a second or more after the last report left: it is sent at
// once rather than at the next service, so that no slow frame brings two
// reports close together at the server) and orientation (at most 20 times a
// second, when turned by more than half a degree) when they changed. The
// player's state is only sent while it is alive and not a spectator.
void network_traffic_update(float now);
void network_send_player_state(float now);

// Sends one reliable message on channel 0: the id, then `length` bytes.
// Nothing happens when not connected.
void network_send(int id, const void* data, int length);

// Encodes a message record and sends it.
template <typename T>
void network_send_packet(int id, const T& message) {
    uint8_t payload[512];
    ByteWriter w = writer_make(payload, sizeof payload);
    protocol_encode(&w, message);
    if (w.ok)
        network_send(id, payload, w.position);
}

// The join request: PacketExistingPlayer with the local player id, this team
// and weapon, the gun, no kills, the local block colour and the player name
// from the settings as network_name_clean makes it (servers ignore the
// colour; network_send_block_color follows the spawn).
void network_send_join(int team, int weapon);

// PacketChatMessage from the local player: type 0 to all, 1 to the team;
// the text is written in code page 437 as servers read it (network_text).
void network_send_chat(int type, const char* text);

// PacketSetColor with the local player's block colour. Servers build in
// their default grey until they are told a colour while the player is alive,
// so this follows every spawn of the local player and every colour change.
void network_send_block_color();

// Whether a message the client is about to send (id byte first) has exactly
// the layout of its id (names and texts terminated); network_send refuses
// every other one, since servers ban the address of a client whose message
// is cut short. Ids the client never sends are refused too.
bool network_message_well_formed(const uint8_t* message, int length);

// The custom reason when the server sent one, else the text of the code. A
// disconnect without a code after a silence of the server is shown as
// "timed out: no answer from the server for N s" instead.
const char* network_disconnect_reason(int code);

// Hands one whole message (id byte first) to its handler, as a received
// packet is; logs and drops an id without a handler.
void network_dispatch(const uint8_t* message, int length);

// Tests and fuzzing: every message network_send would send goes to `hook`
// instead of the connection (id byte first). nullptr restores the connection.
void network_set_send_hook(void (*hook)(const uint8_t* message, int length));

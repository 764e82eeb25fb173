// network: the one connection to a game server.
//
// network_init creates the client host and the handler table; a connection
// is made with network_connect_address ("zek://" addresses) and serviced once
// per frame by network_update, which hands every message to the handler of
// its id and sends the local player's state when it changes. Main thread only.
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

// A game link: "zek://" at the start, then a dotted IPv4 address (four
// numbers 0 to 255) or the packed 32-bit form (a decimal number, first octet
// in the lowest byte), optionally ":port" (1 to 65535, digits only), and at
// most a trailing "/". Fills host (dotted, no leading zeros) and port (32887
// when none is given); false for anything else, outputs untouched.
bool network_parse_address(const char* text, char* host, int host_size, int* port);

// Connects with protocol 3, then 4; true once connected and settled.
bool network_connect(const char* host, int port);
bool network_connect_address(const char* text);

// Graceful close; returns when the server acknowledged or after the drain.
void network_disconnect();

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
// (at most once a second, when moved) and orientation (at most 20 times a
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

// The custom reason when the server sent one, else the text of the code.
const char* network_disconnect_reason(int code);

// Whether a received message (id byte first) has a handler and the layout
// its handler reads (protocol_payload_fits): what network_dispatch hands on.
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

// ping: round-trip times to the listed servers and discovery of servers on
// the local network.
//
// Two plain datagram sockets (no ENet connection): one sends "HELLO" to each
// listed server's game address and waits for "HI"; the other broadcasts
// "HELLOLAN" to ports 32880 to 32889 and reads the JSON answers of LAN
// servers. A background thread waits, resends and reports each result
// through the result callback, with the ping mutex held; the callbacks may
// take the server list's own lock, never the other way round (lock order:
// ping mutex, then list lock). Only datagrams from a pinged server, and JSON
// answers from a LAN port, are taken; anything else is ignored.
#pragma once

#include <cstddef>
#include <cstdint>

// One server row: a listed server, or a LAN server's answer.
struct ServerEntry {
    int players_current;
    int players_max;
    char name[32];
    char map[21];
    char game_mode[8];
    int ping;            // milliseconds; -1 until an answer arrives
    char identifier[32]; // its "zek://" address
    char country[4];     // "LAN" for servers found on the local network
    uint8_t mark;        // SERVER_MARK_*: the player's own servers go first
};

enum { SERVER_MARK_NONE = 0, SERVER_MARK_RECENT = 1, SERVER_MARK_FAVORITE = 2 };

constexpr int PING_LAN_FIRST_PORT = 32880;
constexpr int PING_LAN_LAST_PORT = 32889;
constexpr int PING_TRIES = 3;           // resends after the first "HELLO"
constexpr float PING_RETRY_SECONDS = 2.0f;
constexpr int PING_LAN_SENDERS = 256;   // LAN answers taken per thread run
// Servers pinged after a ping_clear at most (a list is far shorter), and
// how fast "HELLO"s go out: PING_SENDS_BURST at once, then this many a
// second, so that no list can make a client flood the hosts it names.
constexpr int PING_MAX_SERVERS = 512;
constexpr float PING_SENDS_PER_SECOND = 256.0f;
constexpr float PING_SENDS_BURST = 128.0f;

// lan: a LAN answer (seconds since the thread started, identifier null), or
// null for a ping answer (seconds since the last "HELLO" and the pinged
// server's identifier). Runs on the ping thread with the ping mutex held.
typedef void (*PingResultCallback)(const ServerEntry* lan, float seconds, const char* identifier);
typedef void (*PingFinishedCallback)();

// At start-up: the pending list and both sockets.
void ping_init();
// At exit: stops and joins the thread, then closes the sockets.
void ping_deinit();

// Forgets every pending ping.
void ping_clear();
// Adds a pending ping for a dotted IPv4 host (a name is not looked up, so the
// call never blocks) and sends the first "HELLO" when the send rate allows,
// else the thread sends it in its turn. False, and nothing pinged, for an
// address that is no dotted one or 0.0.0.0, a port outside 1 to 65535, an
// address already pending, or beyond PING_MAX_SERVERS since ping_clear.
bool ping_check(const char* host, int port, const char* identifier);
// Broadcasts the LAN request to the ten LAN ports (settings.lan_broadcast,
// 255.255.255.255 when that is no dotted address). To the loopback broadcast
// 127.255.255.255 it is sent to 127.0.0.1 too, for systems whose loopback
// carries no broadcast.
void ping_lan();
// Starts the thread, which broadcasts the LAN request and ends once nothing
// is pending and the LAN answers had their window; while it runs a second
// call replaces the callbacks and makes the thread broadcast again, taking
// every LAN server's answer afresh (a new list replaced the rows).
void ping_start(PingFinishedCallback finished, PingResultCallback result);
bool ping_running();
// For tests, in a callback: the number of the thread's current pass of
// reading both sockets (each pass reads a bounded number of datagrams).
int ping_pass();

// A LAN answer's JSON (at most 512 bytes, need not be terminated) into an
// entry; false when it is no JSON object. Missing or mistyped values give
// empty texts and 0; texts are cut to their fields, control bytes removed.
bool ping_parse_lan(const char* json, size_t size, uint32_t host, uint16_t port, float elapsed, ServerEntry* out);

// Copies text from the network: control bytes dropped, cut to size - 1
// bytes, always terminated.
void ping_copy_text(char* dst, size_t size, const char* src);
// A JSON number as an int: truncated, clamped to +-1000000, 0 when not finite.
int ping_clamp_number(double value);

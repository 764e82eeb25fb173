// server: the practice game server (cragmoor-server) as a library.
//
// One Server serves one map to up to max_players ENet clients and bots on a
// loopback address. Everything runs on the thread that calls server_service;
// server_post_command may be called from any thread (the stdin reader).
#pragma once

#include "server_map.h"
#include "server_proto.h"

#include <cstdint>
#include <string>

constexpr uint16_t SERVER_DEFAULT_PORT = 32887;

enum ServerMode { SERVER_MODE_CTF = 0, SERVER_MODE_TC = 1 };

struct ServerOptions {
    std::string address = "127.0.0.1"; // must lie in 127.0.0.0/8, unless lan
    // LAN mode: the game port listens on `address` (0.0.0.0: every address of
    // the machine), which must be a private one, takes datagrams only from
    // private and loopback senders, and answers LAN discovery broadcast on
    // that network. The control port and the HTTP service stay on loopback.
    bool lan = false;
    std::string name = "Cragmoor practice"; // in the server list and LAN answers
    // Build rules, for making a map: no damage, no tool intervals, blocks
    // that never run out, builds and digs at any distance, no intel or
    // territories and no bots; players may fly (positions are not checked).
    bool build = false;
    uint16_t port = SERVER_DEFAULT_PORT;
    uint32_t seed = 1;
    std::string map_file;            // a VXL file instead of the generated map
    int mode = SERVER_MODE_CTF;
    int bots = 0;
    int bot_skill = 1;               // 0 easy, 1 normal, 2 hard
    int max_players = 32;            // clients and bots together, at most 250
    double update_rate = 10;         // world updates per second
    int respawn_seconds = 5;
    // Seconds without an answer after which a client is dropped; 0 keeps
    // ENet's own rule (5 to 30 s, by the connection's round trip).
    int client_timeout = 0;
    int capture_limit = 10;
    int territories = 7;             // territory control: 2 to 16
    Rgb fog{128, 232, 255};
    std::string team_name[2] = {"Blue", "Green"};
    Rgb team_color[2] = {Rgb{44, 117, 255}, Rgb{0, 200, 60}};
    std::string record_path;         // JSON lines of every received message
    uint16_t control_port = 0;       // loopback TCP control socket, 0 = none
    uint32_t random_seed = 12345;    // spawns, bots and challenges
    // Position reports are checked against the server's own simulation of
    // the player, as public servers do; tests that place players by their
    // reports turn this off.
    bool check_positions = true;
    // A message that fails to parse disconnects its client (a chat line, then
    // code 10), as public servers do; off, it is dropped and logged.
    bool strict = false;
    int http_port = -1;              // list, version and news over HTTP: -1 none, 0 any free port
    std::string web_root;            // a folder whose serverlist.json, version, news.json replace the built-in ones
};

struct ServerStats {
    uint64_t ticks = 0;              // game steps (60 per second)
    uint64_t world_updates = 0;      // world-update rounds sent
    uint64_t late_updates = 0;       // rounds that started over a period late
    uint64_t messages_received = 0;
    uint64_t messages_dropped = 0;   // malformed or refused
    double busy_seconds = 0;         // CPU time of the serving thread
    double max_round_seconds = 0;    // longest world-update round
    double max_update_gap = 0;       // longest time between two world-update rounds
    uint64_t transfers_done = 0;     // map transfers finished
    double last_transfer_done = -1;  // server time of the last finished transfer
    int transfers_queued = 0;        // waiting for a transfer slot now
    uint64_t block_changes = 0;      // block-change messages broadcast
    uint64_t floating_removed = 0;   // cells of floating structures removed
    size_t largest_held = 0;         // message bytes held at once while a map was being made
    size_t largest_backlog = 0;      // bytes held in ENet for the peer furthest behind, now
    int clients = 0, bots = 0;
    int handshakes = 0;              // connections whose handshake is not done, now
};

struct Server;

// Where the control port and the HTTP service listen: the game address, or
// loopback in LAN mode.
std::string server_local_address(const ServerOptions& options);
// An IPv4 address (host order) of the private ranges a LAN uses: 10/8,
// 172.16/12, 192.168/16 and the link-local 169.254/16.
bool server_private_address(uint32_t host_order);

// Binds the host and prepares the map; null (logged) on failure.
Server* server_create(const ServerOptions& options);
void server_destroy(Server* server);

// Handles network traffic and control commands and runs the game steps that
// are due, waiting at most timeout_ms for traffic.
void server_service(Server* server, int timeout_ms);
// False once "quit" was given.
bool server_running(const Server* server);

// Runs one control command line; returns the reply ("ok ..." or "error: ...").
std::string server_command(Server* server, const std::string& line);
// Queues a command for the next server_service (thread-safe).
void server_post_command(Server* server, const std::string& line);

// Tests and benchmarks: from the first call on, the server's clock is
// this one, moved on by `seconds` in game steps (each with a service), so a
// game runs faster than real time.
void server_advance(Server* server, double seconds);

ServerStats server_stats(const Server* server);
// Starts the longest-round and longest-gap figures over.
void server_reset_peaks(Server* server);
// The token a control connection must give first (printed at start).
std::string server_control_token(const Server* server);
ServerMap* server_map(Server* server);
uint16_t server_port(const Server* server);
uint16_t server_control_port(const Server* server);

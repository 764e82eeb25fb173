// server_internal: the Server record shared by the server's source files.
#pragma once

#include <functional>

#include "server.h"
#include "server_bot_state.h"

#include "world/player_physics.h"

#include <enet/enet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

constexpr int SERVER_MAX_SLOTS = 250;
constexpr double SERVER_TICK = 1.0 / 60.0;
constexpr int TOOL_SPADE = 0, TOOL_BLOCK = 1, TOOL_GUN = 2, TOOL_GRENADE = 3;
constexpr int KILL_WEAPON = 0, KILL_HEADSHOT = 1, KILL_SPADE = 2, KILL_GRENADE = 3, KILL_FALL = 4,
              KILL_TEAM_CHANGE = 5, KILL_WEAPON_CHANGE = 6;
constexpr int START_BLOCKS = 50, START_GRENADES = 3;
constexpr size_t GAME_NAME_LIMIT = 15;
constexpr const char* GAME_DEFAULT_NAME = "Player";
constexpr Rgb GAME_DEFAULT_COLOR{111, 111, 111}; // the blocks' grey until PacketSetColor
constexpr uint32_t DISCONNECT_KICKED = 10;

// The bots' planner (server_bot_path.cpp).
struct BotPlanner;
struct BotPlannerFree { void operator()(BotPlanner*) const; };

// The server's own simulation of a player's movement (server_physics.cpp).
struct PlayerMotion {
    PlayerBody body = {};
    double last_report = -100; // server time of the last position report
    int snaps = 0;             // reports answered by a snap back
    double last_snap = -100;   // when the last snap back went out
};

// What ENet holds for one peer: bytes handed to it and not yet sent (an
// unreliable packet) or acknowledged (a reliable one). Packets count
// themselves out when ENet frees them, which may be after the player left:
// the record then outlives the player and goes with its last packet.
struct PeerBacklog {
    size_t bytes = 0;
    size_t packets = 0;
    uint64_t released = 0; // bytes ENet is done with: sent unreliably or acknowledged
    bool orphan = false;
};

// Keeps a flood of refusals from flooding the log: a few lines a second,
// then one line that counts the rest.
struct LogLimiter {
    double window = -1;
    int shown = 0;
    int hidden = 0;
};

// The states a client announces and the server relays to the others (input,
// fire, tool, colour, reload, weapon): each goes out only when it differs from
// what the others were last told, and at most at the rate a client sends it
// in play; a change that comes sooner waits and goes out with the latest value.
enum RelayKind { RELAY_INPUT, RELAY_FIRE, RELAY_TOOL, RELAY_COLOR, RELAY_RELOAD, RELAY_WEAPON, RELAY_KINDS };

struct RelayState {
    int64_t told = -1;   // what the others were last told, -1 nothing yet
    int64_t value = -1;  // the latest value from the client
    double tokens = 0;   // relays it may send now
    double at = -1;      // when tokens was last brought up to date
};

// Build mode (server_build.cpp): a builder's edits waiting for its rate,
// and what a receiver that fell behind is still to be sent.
struct PendingEdit {
    uint8_t id = 0, action = 0;
    int block[6] = {0, 0, 0, 0, 0, 0};
    Rgb color;
};

struct BuildState {
    std::deque<PendingEdit> queue;
    double tokens = 0, at = -1;
    bool draining = false;   // its queue is being handled: nothing is queued again
    bool behind = false;     // block changes go to the outbox instead of out
    std::unordered_map<uint32_t, uint8_t> outbox; // changed cell (x << 15 | y << 6 | z) -> who changed it last
};

struct Player {
    bool used = false;
    bool bot = false;
    ENetPeer* peer = nullptr;
    int protocol = 0;
    bool joined = false;     // has asked to join (PacketExistingPlayer) on this map
    bool alive = false;
    bool kicked = false;     // told to go: its messages are ignored until it is gone
    double respawn_at = -1;  // time of the next spawn when dead, -1 none
    std::string name;
    int team = 0;            // 0, 1 or -1 spectator
    uint8_t weapon = 0, tool = TOOL_GUN, keys = 0, fire = 0;
    Rgb color = GAME_DEFAULT_COLOR;
    uint32_t kills = 0;
    uint32_t serial = 0;     // which connection (or bot) holds the slot: grenades stay with their thrower
    uint8_t last_killer = 0, last_kill_type = 0;
    int health = 100, blocks = START_BLOCKS, grenades = START_GRENADES;
    Vec3 position, orientation{1, 0, 0};
    PlayerMotion motion;
    double last_restock = -100;
    // What the client told about itself.
    std::vector<uint8_t> challenge;
    int handshake = 0;       // 0 waiting, 1 answered correctly, -1 wrong answer
    uint8_t version[4] = {0, 0, 0, 0};
    std::string version_text;
    std::vector<std::pair<uint8_t, uint8_t>> extensions;
    bool version_logged = false, extensions_logged = false; // each is logged once per connection
    int map_cached = -1;
    double connected_at = 0;
    // The map transfer: queued until one of the few transfer slots is free,
    // then sent a window at a time, so that ENet's queues stay short. Game
    // traffic for the player is not sent meanwhile: the state, roster and
    // the block changes since the snapshot follow the map instead.
    // A transfer that makes no acknowledged progress for a while gives its
    // slot back and waits in the queue, its place in the map kept, until the
    // client has caught up.
    bool transferring = false;   // queued or sending
    bool transfer_started = false; // holds a transfer slot
    std::shared_ptr<const MapSnapshot> transfer_map; // set once the map start went out
    size_t transfer_offset = 0;
    uint64_t transfer_released = 0; // the backlog's released bytes when progress was last seen
    double transfer_progress_at = 0;
    RelayState relay[RELAY_KINDS];
    PeerBacklog* backlog = nullptr;
    LogLimiter refusals;
    // Action checks (server_game.cpp): one timer for every block action
    // (build, dig, line, gun destroy), the grenade's own, the last hit, and
    // the recent actions that came too soon.
    double last_block_action = -100;
    double last_grenade = -100;
    double last_hit = -100;
    std::deque<double> violations;
    // The magazine as the server counts it: full on spawn, restock and
    // reload; while the trigger is held with the gun in hand, one round goes
    // at once and one more per fire delay of the weapon.
    int magazine = 0;
    bool trigger = false;
    double trigger_since = 0;
    int magazine_at_trigger = 0;
    // The shooting state: a reload clears it, and it is set again only when
    // the primary-fire bit changes. While it is clear the trigger counts as
    // up and gun destroys and hits are ignored without a word.
    bool shooting_clear = false;
    // A reload running (since -1: none): the counts the client gave and the
    // rounds it loads; the answer goes to the player when it is done.
    double reload_since = -1;
    uint8_t reload_magazine = 0, reload_reserve = 0, reload_amount = 0;
    // The gun's shot budget for hits (game_hit): shots the weapon may have
    // fired, refilled at one per fire delay, and the last shot's hits (the
    // shotgun's pellets share one shot).
    double shot_budget = 0;
    double shot_budget_at = -100;
    double last_shot_hit = -100;
    int last_shot_hits = 0;
    std::deque<double> chat_times;
    BuildState build;
    Bot ai;
};

struct Grenade {
    int thrower;
    uint32_t serial;         // the thrower's connection: a newcomer in the slot is not the thrower
    int team;                // the thrower's team when it threw
    double explode_at;
    Vec3 position, velocity; // wire axes, blocks per 1/32 s
};

struct TerritoryState {
    Territory t;
    uint8_t start_team = 255;
    uint8_t capturing = 255;
    int rate = 0;
    float progress = 0;
};

struct Server {
    ServerOptions options;
    ENetHost* host = nullptr;
    uint16_t port = 0;           // as bound (an ephemeral one for port 0)
    bool running = true;
    double start_time = 0;
    double next_tick = 0, next_update = 0, next_capture_step = 0;
    std::mt19937 rng;
    ServerMap map;
    std::vector<Player> players; // one per slot
    std::vector<Grenade> grenades;
    StateInfo state;             // fog, teams, mode and its objects
    TerritoryState territories[PROTO_MAX_TERRITORIES];
    int intel_home_set = 0;
    Vec3 intel_home[2];
    // Test controls for the next connection / transfer.
    bool refuse_protocol3 = false;
    bool corrupt_next_map = false;
    bool bots_still = false; // control "still on": bots stand where they are
    FILE* record = nullptr;
    int control_socket = -1;
    uint16_t control_port = 0;
    struct ControlClient { int fd; std::string buffer; bool authorised; double since; uint32_t uid; };
    std::vector<ControlClient> control_clients;
    std::mutex queue_mutex;
    std::deque<std::string> queued_commands;
    // Block changes broadcast so far, numbered; the recent ones are kept for
    // the transfers that started from an older snapshot.
    uint64_t block_seq = 0;
    struct LoggedChange { uint64_t seq; ProtoBytes msg; };
    std::deque<LoggedChange> block_log;
    // Transfers waiting for a slot: (player, serial).
    std::deque<std::pair<int, uint32_t>> transfer_queue;
    int transfers_sending = 0;
    int transfer_cursor = 0;     // where the next service's transfer round begins
    uint32_t next_serial = 1;
    // Refused peers on their way out, reset if they do not go.
    struct Refused { ENetPeer* peer; uint32_t connect_id; double until; };
    std::vector<Refused> refusing;
    LogLimiter connection_refusals;
    std::unique_ptr<BotPlanner, BotPlannerFree> bot_planner;
    double next_bot_balance = 0;
    double manual_now = -1;      // the clock when driven by server_advance, -1 the real one
    LogLimiter connection_lines; // connects, disconnects and transfers, from all clients together
    double last_round = -1;
    std::string control_token;
    ServerStats stats;
};

// Clock: seconds since the server started.
double server_now(const Server* s);
// Runs `work` (a map being made or read: seconds, more on a loaded machine)
// on a thread of its own while this one keeps the connections answered, so
// that no client gives up on a server that says nothing; what arrives
// meanwhile is handled after it. The work must touch nothing of `s`.
void server_answer_while(Server* s, const std::function<void()>& work);

// Sending. Bots and slots without a peer are skipped.
void server_send(Server* s, int player, const ProtoBytes& msg, bool reliable = true);
void server_send_all(Server* s, const ProtoBytes& msg, int except = -1, bool reliable = true);
void server_send_team(Server* s, int team, const ProtoBytes& msg);
// Sends at once, even during the player's map transfer (control commands).
void server_send_direct(Server* s, int player, const ProtoBytes& msg);
// A block change applied to the server's map: numbered, kept for the
// transfers in progress and sent to everyone in the game.
void server_send_block_change(Server* s, const ProtoBytes& msg);
// Logs a refused or dropped message of a client through its limiter.
void server_log_refusal(Server* s, int player, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Logs a line of a connection's course (connected, map sent, gone), at most a
// few a second from all connections together.
void server_log_connection(Server* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Logs a line a client's messages cause (an INFO line) through the same
// limiter, so that no client can grow the log faster than a few lines a second.
void server_log_client(Server* s, int player, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Sends the reason as a chat line (type 2 from player 255, the client's
// disconnect reason), takes the player out of the game and disconnects it
// with the code once what is queued for it has gone out.
void server_kick(Server* s, int player, const std::string& reason, uint32_t code = DISCONNECT_KICKED);
// The whole map transfer to one client: start, chunks, state, roster.
void server_send_map(Server* s, int player);
// Queues the next chunks of running transfers; ends them with the state.
void server_transfer_step(Server* s);
StateInfo server_state_for(const Server* s, int player);

// Game rules (server_game.cpp).
void game_setup_objects(Server* s);
void game_handle(Server* s, int player, const ClientMessage& m);
void game_tick(Server* s, double now);
void game_capture_step(Server* s, double now, double dt);
void game_spawn(Server* s, int player);
// A live player starts over at a spawn (a stuck bot), dropping what it carries.
void game_respawn(Server* s, int player);
void game_kill(Server* s, int victim, int killer, int kill_type);
void game_player_leaves(Server* s, int player);
// A hit of `shooter` on `target` (hit type 0 torso, 1 head, 2 arms, 3 legs,
// 4 the spade), from a client's PacketHit or a bot's shot: checked as public
// servers check it (a live opponent, the tool in hand, the range; for the
// gun the shooting state, a round in the magazine and the weapon's rate),
// recorded and, when it passes, applied. True when it was applied.
bool game_hit(Server* s, int shooter, int target, int hit_type);
int game_free_slot(const Server* s);
std::string game_unique_name(const Server* s, int player, const std::string& wanted);
bool game_join(Server* s, int player, int team, int weapon, const std::string& name, Rgb color);

// Movement (server_physics.cpp): each player stepped with the client's
// physics; position reports checked against it.
constexpr double PHYSICS_REPORT_INTERVAL = 0.7; // seconds between accepted reports
constexpr float PHYSICS_SNAP_DISTANCE = 3.0f;   // blocks a report may stray
constexpr double PHYSICS_SNAP_INTERVAL = 0.1;   // seconds between snap backs sent to one player
void physics_spawn(Server* s, int player);
void physics_tick(Server* s, double now, float dt);
void physics_report_position(Server* s, int player, const ClientMessage& m);
// A message with a number that is not finite (a position, a facing, a
// grenade; the codec drops it as malformed) gets its sender kicked, as public
// servers treat a position that is not a number; true when it did.
bool physics_kick_non_finite(Server* s, int player, const ClientMessage& m);
// A facing made unit length; a facing with no usable length leaves the
// previous one.
Vec3 physics_unit_facing(Vec3 facing, Vec3 previous);

// State relays (server_relay.cpp).
void relay_start(Server* s, int player);   // a join: the others know the player as created
void relay_respawn(Server* s, int player); // a spawn or a death: the others reset keys, fire and tool
// The client's latest value of one state; relayed now or once the rate allows.
void relay_state(Server* s, int player, RelayKind kind, int64_t value);
// Sends what waits and may go now; `force` sends one kind at once, whatever the rate.
void relay_flush(Server* s, double now);
void relay_force(Server* s, int player, RelayKind kind);

// Build mode's fairness (server_build.cpp).
// True when a builder's edit waits for its rate (queued, or the builder kicked).
bool build_defer(Server* s, int player, const ClientMessage& m);
// Takes the waiting edits the rates allow and sends behind receivers their cells.
void build_tick(Server* s, double now);
// True when a block change or colour is not to be sent to the receiver now
// (it is behind: the cells are kept for it).
bool build_hold(Server* s, int receiver, const ProtoBytes& msg);
// Sends to everyone, through build_hold in build mode.
void server_send_build(Server* s, const ProtoBytes& msg);

// Bots (server_bots.cpp).
int bots_add(Server* s, int count);
void bots_remove_all(Server* s);
void bots_tick(Server* s, double now, double dt);
// On a full server: a bot leaves so that a person can join; its slot, or -1.
int bots_make_room(Server* s);
// A spawn of a bot: what it knew and meant starts over, its weapon full.
void bots_spawned(Server* s, int player);

// Control (server_control.cpp).
bool control_open(Server* s, uint16_t port);
void control_poll(Server* s);
void control_close(Server* s);

// Record and readable logs (server_record.cpp).
bool record_open(Server* s, const std::string& path);
void record_message(Server* s, int player, const uint8_t* data, size_t length, const ClientMessage& m);
void record_event(Server* s, int player, const char* event, const std::string& extra_json);
// The same with the moment it happened, read once where it was decided.
void record_event_at(Server* s, int player, double time, const char* event, const std::string& extra_json);
void record_close(Server* s);

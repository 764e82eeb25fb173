// server: the host, the connection events, the join transfer and the
// world-update rounds. The rules live in server_game.cpp.
#include "server_internal.h"
#include "server_web.h"

#include "log.h"

#include <arpa/inet.h>

#include <chrono>
#include <ctime>
#include <cstring>

namespace {

constexpr size_t MAP_CHUNK_SIZE = 8192;
constexpr size_t TRANSFER_QUEUE_LIMIT = 256; // ENet commands queued per peer before more chunks
constexpr int DISCONNECT_SERVER_FULL = 4;
constexpr int DISCONNECT_WRONG_PROTOCOL = 3;

// CPU time of the serving thread: what the work costs, waits excluded.
double thread_cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

double clock_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int slot_of(ENetPeer* peer) { return peer && peer->data ? (int)(intptr_t)peer->data - 1 : -1; }

bool loopback_address(const std::string& text, uint32_t* host_order) {
    in_addr a;
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    *host_order = ntohl(a.s_addr);
    return (*host_order >> 24) == 127;
}

void refuse(Server* s, ENetPeer* peer, int code, const char* why) {
    char ip[32];
    enet_address_get_host_ip(&peer->address, ip, sizeof ip);
    log_info("Refused connection from %s:%u (%s), code %d", ip, peer->address.port, why, code);
    record_event(s, -1, "refused", "\"reason\":" + proto_json_string(why) + ",\"code\":" + std::to_string(code));
    enet_peer_disconnect(peer, code);
}

void on_connect(Server* s, ENetPeer* peer, uint32_t version) {
    if (version != 3 && version != 4) {
        refuse(s, peer, DISCONNECT_WRONG_PROTOCOL, "wrong protocol");
        return;
    }
    if (version == 3 && s->refuse_protocol3) {
        s->refuse_protocol3 = false;
        refuse(s, peer, DISCONNECT_WRONG_PROTOCOL, "protocol 3 refused by request");
        return;
    }
    int slot = game_free_slot(s);
    if (slot < 0) {
        refuse(s, peer, DISCONNECT_SERVER_FULL, "server full");
        return;
    }
    Player& p = s->players[slot];
    p = Player();
    p.used = true;
    p.peer = peer;
    p.protocol = (int)version;
    p.name = "Player" + std::to_string(slot);
    peer->data = (void*)(intptr_t)(slot + 1);
    char ip[32];
    enet_address_get_host_ip(&peer->address, ip, sizeof ip);
    log_info("Client %d connected from %s:%u with protocol %u", slot, ip, peer->address.port, version);
    record_event(s, slot, "connect", "\"protocol\":" + std::to_string(version));

    server_send(s, slot, proto_ext_info({{0xC0, 1}, {0xC1, 1}, {0xC2, 1}}));
    p.challenge.resize(4);
    for (uint8_t& b : p.challenge) b = (uint8_t)(s->rng() & 255);
    server_send(s, slot, proto_handshake_init(p.challenge));
    server_send(s, slot, proto_version_get());
    server_send_map(s, slot);
    s->stats.clients++;
}

void on_disconnect(Server* s, ENetPeer* peer) {
    int slot = slot_of(peer);
    peer->data = nullptr;
    if (slot < 0) return;
    log_info("Client %d (%s) disconnected", slot, s->players[slot].name.c_str());
    record_event(s, slot, "disconnect", "");
    game_player_leaves(s, slot);
    s->players[slot] = Player();
    s->stats.clients--;
}

void on_receive(Server* s, ENetPeer* peer, const ENetPacket* packet) {
    int slot = slot_of(peer);
    if (slot < 0 || s->players[slot].kicked) return; // a refused or kicked peer on its way out
    s->stats.messages_received++;
    ClientMessage m = proto_decode_client(packet->data, packet->dataLength);
    record_message(s, slot, packet->data, packet->dataLength, m);
    if (!m.ok) {
        s->stats.messages_dropped++;
        log_warn("Dropped malformed message id %d (%s, %zu bytes) from client %d: %s", packet->dataLength ? packet->data[0] : -1,
                 m.name, packet->dataLength, slot, m.error.c_str());
        return;
    }
    game_handle(s, slot, m);
}

void world_update_round(Server* s) {
    std::vector<WorldEntry> all;
    for (int i = 0; i < (int)s->players.size(); i++) {
        const Player& p = s->players[i];
        if (p.used && p.joined && p.alive && p.team >= 0)
            all.push_back({(uint8_t)i, p.position, p.orientation});
    }
    if (all.empty()) return;
    std::vector<WorldEntry> entries;
    entries.reserve(all.size());
    for (int i = 0; i < (int)s->players.size(); i++) {
        const Player& p = s->players[i];
        if (!p.used || !p.peer) continue;
        entries.clear();
        for (const WorldEntry& e : all)
            if (e.id != i) entries.push_back(e);
        if (!entries.empty()) server_send(s, i, proto_world_update(entries), false);
    }
}

void handle_event(Server* s, ENetEvent& ev) {
    switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT: on_connect(s, ev.peer, ev.data); break;
    case ENET_EVENT_TYPE_DISCONNECT: on_disconnect(s, ev.peer); break;
    case ENET_EVENT_TYPE_RECEIVE:
        on_receive(s, ev.peer, ev.packet);
        enet_packet_destroy(ev.packet);
        break;
    default: break;
    }
}

void run_due_steps(Server* s) {
    double now = server_now(s);
    while (now >= s->next_tick) {
        game_tick(s, s->next_tick);
        s->next_tick += SERVER_TICK;
        s->stats.ticks++;
        if (now - s->next_tick > 1.0) s->next_tick = now; // after a long stall, do not race
    }
    double period = 1.0 / s->options.update_rate;
    if (now >= s->next_update) {
        if (now - s->next_update > period) s->stats.late_updates++;
        double t0 = clock_seconds();
        world_update_round(s);
        s->stats.max_round_seconds = std::max(s->stats.max_round_seconds, clock_seconds() - t0);
        s->stats.world_updates++;
        s->next_update += period;
        if (s->next_update < now) s->next_update = now + period;
    }
    if (now >= s->next_capture_step) {
        game_capture_step(s, now, 0.5);
        s->next_capture_step += 0.5;
        if (s->next_capture_step < now) s->next_capture_step = now + 0.5;
    }
}

} // namespace

double server_now(const Server* s) { return clock_seconds() - s->start_time; }

namespace {

void send_now(Player& p, const ProtoBytes& msg, bool reliable) {
    ENetPacket* packet = enet_packet_create(msg.data(), msg.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    CHECK_ALLOC(packet, "server_send");
    if (enet_peer_send(p.peer, 0, packet) < 0) enet_packet_destroy(packet);
}

void finish_transfer(Server* s, int player) {
    Player& p = s->players[player];
    send_now(p, proto_state_data(server_state_for(s, player)), true);
    for (int i = 0; i < (int)s->players.size(); i++) {
        const Player& o = s->players[i];
        if (i == player || !o.used || !o.joined) continue;
        send_now(p, proto_existing_player((uint8_t)i, o.team, o.weapon, o.tool, o.kills, o.color, o.name), true);
    }
    // What happened during the transfer comes after the map it changes.
    for (const ProtoBytes& m : p.held) send_now(p, m, true);
    p.held.clear();
    p.transferring = false;
    p.transfer_data.clear();
    p.transfer_data.shrink_to_fit();
}

} // namespace

void server_send(Server* s, int player, const ProtoBytes& msg, bool reliable) {
    if (player < 0 || player >= (int)s->players.size()) return;
    Player& p = s->players[player];
    if (!p.used || !p.peer || msg.empty()) return;
    if (p.transferring) {
        if (reliable) p.held.push_back(msg);
        return;
    }
    send_now(p, msg, reliable);
}

void server_kick(Server* s, int player, const std::string& reason, uint32_t code) {
    if (player < 0 || player >= (int)s->players.size()) return;
    Player& p = s->players[player];
    if (!p.used || !p.peer || p.kicked) return;
    log_info("Kicking %s (#%d) with code %u%s%s", p.name.c_str(), player, code, reason.empty() ? "" : ": ",
             reason.c_str());
    record_event(s, player, "kick", "\"reason\":" + proto_json_string(reason) + ",\"code\":" + std::to_string(code));
    // Whatever the transfer still had to send is moot; the reason goes at once.
    p.transferring = false;
    p.held.clear();
    if (!reason.empty()) send_now(p, proto_chat(255, 2, reason), true);
    game_player_leaves(s, player);
    p.joined = p.alive = false;
    p.kicked = true;
    enet_peer_disconnect_later(p.peer, code);
}

void server_send_all(Server* s, const ProtoBytes& msg, int except, bool reliable) {
    for (int i = 0; i < (int)s->players.size(); i++)
        if (i != except) server_send(s, i, msg, reliable);
}

void server_send_team(Server* s, int team, const ProtoBytes& msg) {
    for (int i = 0; i < (int)s->players.size(); i++)
        if (s->players[i].team == team) server_send(s, i, msg);
}

StateInfo server_state_for(const Server* s, int player) {
    StateInfo st = s->state;
    st.player_id = (uint8_t)player;
    return st;
}

void server_send_map(Server* s, int player) {
    Player& p = s->players[player];
    if (!p.used || !p.peer) return;
    smap_prepare(&s->map);
    p.transfer_data = s->map.compressed;
    if (s->corrupt_next_map) {
        s->corrupt_next_map = false;
        // Spoil a stretch in the middle of the stream; the size stays, so
        // the client only notices when it decompresses.
        size_t from = p.transfer_data.size() / 2, to = std::min(p.transfer_data.size(), from + 64);
        for (size_t i = from; i < to; i++) p.transfer_data[i] ^= 0x5A;
        log_info("Map transfer to client %d is corrupted on request", player);
    }
    p.held.clear(); // a new map makes anything still waiting moot
    p.transferring = true;
    p.transfer_offset = 0;
    send_now(p, proto_map_start((uint32_t)p.transfer_data.size(), s->map.crc, s->map.name), true);
    log_info("Sending map '%s' to client %d: %zu bytes in %zu chunks", s->map.name.c_str(), player,
             p.transfer_data.size(), (p.transfer_data.size() + MAP_CHUNK_SIZE - 1) / MAP_CHUNK_SIZE);
    server_transfer_step(s);
}

void server_transfer_step(Server* s) {
    for (int i = 0; i < (int)s->players.size(); i++) {
        Player& p = s->players[i];
        if (!p.used || !p.peer || !p.transferring) continue;
        while (p.transfer_offset < p.transfer_data.size() &&
               enet_list_size(&p.peer->outgoingCommands) < TRANSFER_QUEUE_LIMIT) {
            size_t n = std::min(MAP_CHUNK_SIZE, p.transfer_data.size() - p.transfer_offset);
            send_now(p, proto_map_chunk(p.transfer_data.data() + p.transfer_offset, n), true);
            p.transfer_offset += n;
        }
        if (p.transfer_offset >= p.transfer_data.size()) finish_transfer(s, i);
    }
}

Server* server_create(const ServerOptions& options) {
    uint32_t ip;
    if (!loopback_address(options.address, &ip)) {
        log_error("Refusing to listen on %s: only loopback addresses (127.x.x.x) are served", options.address.c_str());
        return nullptr;
    }
    if (options.update_rate <= 0 || options.update_rate > 200) {
        log_error("World update rate %.2f is out of range (0 to 200)", options.update_rate);
        return nullptr;
    }
    static bool enet_ready = false;
    if (!enet_ready) {
        if (enet_initialize() != 0) {
            log_error("ENet initialisation failed");
            return nullptr;
        }
        enet_ready = true;
    }
    Server* s = new Server();
    s->options = options;
    s->options.max_players = std::clamp(options.max_players, 1, SERVER_MAX_SLOTS);
    s->options.territories = std::clamp(options.territories, 2, PROTO_MAX_TERRITORIES);
    s->rng.seed(options.random_seed);
    s->players.resize(s->options.max_players);
    s->start_time = clock_seconds();

    if (!options.map_file.empty()) {
        if (!smap_load_file(&s->map, options.map_file.c_str())) {
            delete s;
            return nullptr;
        }
    } else {
        smap_generate(&s->map, options.seed);
    }
    smap_prepare(&s->map);

    ENetAddress address;
    address.host = htonl(ip);
    address.port = options.port;
    // A few peers beyond the player limit, so that a full server can still
    // say so (disconnect code 4) instead of staying silent.
    s->host = enet_host_create(&address, s->options.max_players + 4, 1, 0, 0);
    if (!s->host) {
        log_error("Cannot listen on %s port %u", options.address.c_str(), options.port);
        delete s;
        return nullptr;
    }
    enet_host_compress_with_range_coder(s->host);
    ENetAddress bound;
    s->port = enet_socket_get_address(s->host->socket, &bound) == 0 ? bound.port : options.port;
    if (!options.record_path.empty() && !record_open(s, options.record_path)) {
        server_destroy(s);
        return nullptr;
    }
    if (options.control_port && !control_open(s, options.control_port)) {
        server_destroy(s);
        return nullptr;
    }
    web_open(s);
    s->state.fog = options.fog;
    for (int t = 0; t < 2; t++) {
        s->state.team_name[t] = options.team_name[t].substr(0, 10);
        s->state.team_color[t] = options.team_color[t];
    }
    s->state.mode = (uint8_t)options.mode;
    s->state.capture_limit = (uint8_t)std::clamp(options.capture_limit, 1, 255);
    game_setup_objects(s);
    if (options.bots > 0) bots_add(s, options.bots);
    // The clock starts now, so that the setup does not count as a late round.
    double setup = server_now(s);
    s->start_time += setup;
    for (Player& p : s->players) p.respawn_at = p.respawn_at >= 0 ? p.respawn_at - setup : -1;
    log_info("Serving %s on %s port %u (%s, %d bots, %.1f updates/s)", s->map.name.c_str(), options.address.c_str(),
             s->port, options.mode == SERVER_MODE_TC ? "territory control" : "capture the intel",
             options.bots, options.update_rate);
    return s;
}

void server_destroy(Server* s) {
    if (!s) return;
    web_close(s);
    if (s->host) {
        for (Player& p : s->players)
            if (p.peer) enet_peer_disconnect_now(p.peer, 5);
        enet_host_flush(s->host);
        enet_host_destroy(s->host);
    }
    control_close(s);
    record_close(s);
    delete s;
}

void server_service(Server* s, int timeout_ms) {
    {
        std::deque<std::string> commands;
        {
            std::lock_guard<std::mutex> lock(s->queue_mutex);
            commands.swap(s->queued_commands);
        }
        for (const std::string& line : commands) {
            std::string reply = server_command(s, line);
            printf("%s\n", reply.c_str());
            fflush(stdout);
        }
    }
    control_poll(s);
    web_poll(s);
    double now = server_now(s);
    double due = std::min(s->next_tick, s->next_update);
    int wait = std::max(0, std::min(timeout_ms, (int)((due - now) * 1000)));
    double t0 = thread_cpu_seconds();
    ENetEvent ev;
    int r = enet_host_service(s->host, &ev, wait);
    while (r > 0) {
        handle_event(s, ev);
        r = enet_host_check_events(s->host, &ev);
    }
    run_due_steps(s);
    server_transfer_step(s);
    enet_host_flush(s->host);
    s->stats.busy_seconds += thread_cpu_seconds() - t0;
}

bool server_running(const Server* s) { return s->running; }

void server_post_command(Server* s, const std::string& line) {
    std::lock_guard<std::mutex> lock(s->queue_mutex);
    s->queued_commands.push_back(line);
}

ServerStats server_stats(const Server* s) {
    ServerStats st = s->stats;
    st.bots = 0;
    for (const Player& p : s->players)
        if (p.used && p.bot) st.bots++;
    return st;
}

ServerMap* server_map(Server* s) { return &s->map; }
uint16_t server_port(const Server* s) { return s->port; }
uint16_t server_control_port(const Server* s) { return s->control_port; }

// server: the host, the connection events, the join transfer and the
// world-update rounds. The rules live in server_game.cpp.
#include "server_internal.h"
#include "server_web.h"
#include "server_text.h"

#include "base/log.h"
#include "base/socket.h"

#include <atomic>
#include <cerrno>

#include <chrono>
#include <thread>
#include <cstdarg>
#include <ctime>
#include <functional>
#include <map>
#include <cstring>

namespace {

constexpr size_t MAP_CHUNK_SIZE = 8192;
// Transfers in progress at once, across all players; the rest wait in turn.
// Few transfers with a deep window finish sooner than many shallow ones, and
// ENet's per-peer command lists stay short.
constexpr int TRANSFER_SLOTS = 8;
constexpr size_t TRANSFER_WINDOW = 256 * 1024;       // bytes of a transfer handed to ENet at a time
constexpr size_t TRANSFER_BYTES_PER_SERVICE = 512 * 1024; // map bytes queued per service, all transfers together:
                                                     // ENet range-codes what it sends, and one service must stay short
constexpr size_t UPDATE_BACKLOG_LIMIT = 256 * 1024;  // no world update for a peer this far behind
constexpr size_t STALL_LIMIT = 4u << 20;             // a peer this far behind is dropped
constexpr size_t BLOCK_LOG_LIMIT = 1 << 16;          // block changes kept for slow transfers
constexpr size_t BLOCK_LOG_HARD_LIMIT = 1 << 20;     // kept while the next snapshot is made
constexpr size_t CLIENT_MESSAGE_LIMIT = 1024;        // no client message is longer
constexpr size_t PACKET_LIMIT = 16 * 1024;           // what ENet takes or sends in one packet at most
constexpr size_t WAITING_DATA_LIMIT = 1u << 20;      // a peer's incoming data waiting for reassembly
constexpr size_t HELD_PEER_LIMIT = 64 * 1024;         // message bytes of one client held while a map is made
constexpr size_t HELD_TOTAL_LIMIT = 4u << 20;        // the same, all clients together
constexpr int SPARE_PEERS = 256;                     // beyond the player limit, to refuse with a code
constexpr double REFUSAL_GRACE = 2.0;                // seconds a refused peer has to go
constexpr int DISCONNECT_SERVER_FULL = 4;
constexpr int DISCONNECT_WRONG_PROTOCOL = 3;
constexpr int LOG_LINES_PER_SECOND = 5;
constexpr int SERVICE_EVENT_LIMIT = 2048;            // ENet events handled in one service at most
constexpr double TRANSFER_STALL = 3.0;               // seconds without acknowledged progress that cost a transfer its slot
                                                     // (a slow machine loading may service once a second)
constexpr double UNACKNOWLEDGED_GRACE = 1.0;         // seconds a new client has to acknowledge anything before it may
                                                     // lose its place to a newcomer on a full server
constexpr double SILENT_GRACE = 3.0;                 // seconds a loading client may send nothing before the same
constexpr uint8_t NOBODY = 255;                      // the player id that names no player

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

// True when the line may be logged; counts it otherwise. Prints the count of
// the hidden ones when a new window begins.
bool limiter_allows(LogLimiter& l, double now, const char* who) {
    if (now - l.window >= 1.0) {
        if (l.hidden > 0) log_warn("%s: %d more lines in the last second not logged", who, l.hidden);
        l.window = now;
        l.shown = l.hidden = 0;
    }
    if (l.shown < LOG_LINES_PER_SECOND) {
        l.shown++;
        return true;
    }
    l.hidden++;
    return false;
}

// ENet's range coder, except for datagrams that look like zlib output (the
// map chunks): those it cannot shrink, and trying cost over half the time of
// 240 transfers. A datagram left uncompressed is sent as it is, which every
// ENet peer reads. The test: distinct byte values among the first 512 bytes
// (random data shows about 221, game messages far fewer).
size_t ENET_CALLBACK compress_datagram(void* context, const ENetBuffer* in, size_t count, size_t limit, enet_uint8* out,
                                       size_t out_limit) {
    if (limit >= 512) {
        bool seen[256] = {};
        int distinct = 0, sampled = 0;
        for (size_t b = 0; b < count && sampled < 512; b++) {
            const uint8_t* d = (const uint8_t*)in[b].data;
            for (size_t i = 0; i < in[b].dataLength && sampled < 512; i++, sampled++) {
                distinct += !seen[d[i]];
                seen[d[i]] = true;
            }
        }
        if (distinct > 200) return 0;
    }
    return enet_range_coder_compress(context, in, count, limit, out, out_limit);
}

size_t ENET_CALLBACK decompress_datagram(void* context, const enet_uint8* in, size_t limit, enet_uint8* out,
                                         size_t out_limit) {
    return enet_range_coder_decompress(context, in, limit, out, out_limit);
}

void ENET_CALLBACK destroy_compressor(void* context) { enet_range_coder_destroy(context); }

bool use_compression(ENetHost* host) {
    ENetCompressor c;
    c.context = enet_range_coder_create();
    if (!c.context) return false;
    c.compress = compress_datagram;
    c.decompress = decompress_datagram;
    c.destroy = destroy_compressor;
    enet_host_compress(host, &c);
    return true;
}

void release_packet(ENetPacket* packet) {
    PeerBacklog* b = (PeerBacklog*)packet->userData;
    if (!b) return;
    b->bytes -= packet->dataLength;
    b->released += packet->dataLength;
    b->packets--;
    if (b->orphan && b->packets == 0) delete b;
}

void free_backlog(Player& p) {
    if (!p.backlog) return;
    if (p.backlog->packets == 0) delete p.backlog;
    else p.backlog->orphan = true;
    p.backlog = nullptr;
}

void send_now(Player& p, const ProtoBytes& msg, bool reliable) {
    ENetPacket* packet = enet_packet_create(msg.data(), msg.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    CHECK_ALLOC(packet, "server_send");
    if (p.backlog) {
        packet->userData = p.backlog;
        packet->freeCallback = release_packet;
        p.backlog->bytes += msg.size();
        p.backlog->packets++;
    }
    if (enet_peer_send(p.peer, 0, packet) < 0) enet_packet_destroy(packet);
}

size_t backlog_of(const Player& p) { return p.backlog ? p.backlog->bytes : 0; }
uint64_t released_of(const Player& p) { return p.backlog ? p.backlog->released : 0; }

// A client that has taken nothing of what it was sent since it connected.
bool never_acknowledged(const Server* s, const Player& p) {
    return p.used && !p.bot && p.peer && !p.joined && !p.kicked && released_of(p) == 0 &&
           server_now(s) - p.connected_at >= UNACKNOWLEDGED_GRACE;
}

void refuse(Server* s, ENetPeer* peer, int code, const char* why) {
    if (limiter_allows(s->connection_refusals, server_now(s), "Connections")) {
        char ip[32];
        enet_address_get_host_ip(&peer->address, ip, sizeof ip);
        log_info("Refused connection from %s:%u (%s), code %d", ip, peer->address.port, why, code);
    }
    record_event(s, -1, "refused", "\"reason\":" + proto_json_string(why) + ",\"code\":" + std::to_string(code));
    enet_peer_disconnect(peer, code);
    s->refusing.push_back({peer, peer->connectID, server_now(s) + REFUSAL_GRACE});
}

void drop_stalled(Server* s, int slot, const char* why);

// On a full server a client still loading counts only once it has taken
// some of what it was sent: the oldest one that has not gives way.
// A client still loading the map from which nothing at all has come for a
// while: a connection that took a few messages and went quiet.
bool silent_newcomer(const Server* s, const Player& p) {
    return p.used && !p.bot && p.peer && !p.joined && !p.kicked &&
           server_now(s) - p.connected_at >= SILENT_GRACE &&
           (enet_uint32)(enet_time_get() - p.peer->lastReceiveTime) >= (enet_uint32)(SILENT_GRACE * 1000);
}

// On a full server a newcomer takes the place of the oldest client that
// acknowledged nothing since it connected, or else of the oldest silent one.
int take_unacknowledged_slot(Server* s) {
    for (int pass = 0; pass < 2; pass++) {
        int oldest = -1;
        for (int i = 0; i < (int)s->players.size(); i++) {
            const Player& p = s->players[i];
            bool stalled = pass == 0 ? never_acknowledged(s, p) : silent_newcomer(s, p);
            if (stalled && (oldest < 0 || p.connected_at < s->players[oldest].connected_at)) oldest = i;
        }
        if (oldest >= 0) {
            drop_stalled(s, oldest, pass == 0 ? "nothing acknowledged since it connected" : "silent while loading the map");
            return oldest;
        }
    }
    return -1;
}

void on_connect(Server* s, ENetPeer* peer, uint32_t version) {
    // The version first, then the limit, as public servers check them.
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
    if (slot < 0) slot = take_unacknowledged_slot(s);
    if (slot < 0) slot = bots_make_room(s);
    if (slot < 0) {
        refuse(s, peer, DISCONNECT_SERVER_FULL, "server full");
        return;
    }
    Player& p = s->players[slot];
    p = Player();
    p.used = true;
    p.peer = peer;
    p.protocol = (int)version;
    p.serial = s->next_serial++;
    p.backlog = new PeerBacklog();
    p.name = GAME_DEFAULT_NAME;
    p.connected_at = server_now(s);
    peer->data = (void*)(intptr_t)(slot + 1);
    if (s->options.client_timeout > 0) {
        enet_uint32 ms = (enet_uint32)s->options.client_timeout * 1000;
        enet_peer_timeout(peer, 0, ms, ms);
    }
    char ip[32];
    enet_address_get_host_ip(&peer->address, ip, sizeof ip);
    server_log_connection(s, "Client %d connected from %s:%u with protocol %u", slot, ip, peer->address.port, version);
    record_event(s, slot, "connect", "\"protocol\":" + std::to_string(version));

    send_now(p, proto_ext_info({{0xC0, 1}, {0xC1, 1}, {0xC2, 1}}), true);
    p.challenge.resize(4);
    for (uint8_t& b : p.challenge) b = (uint8_t)(s->rng() & 255);
    send_now(p, proto_handshake_init(p.challenge), true);
    send_now(p, proto_version_get(), true);
    server_send_map(s, slot);
    s->stats.clients++;
}

void cancel_transfer(Server* s, Player& p) {
    if (p.transferring && p.transfer_started) s->transfers_sending--;
    p.transferring = p.transfer_started = false;
    p.transfer_map.reset();
    p.transfer_offset = 0;
}

// The player's slot is free again (the peer is gone or going).
void release_slot(Server* s, int slot) {
    Player& p = s->players[slot];
    game_player_leaves(s, slot);
    cancel_transfer(s, p);
    free_backlog(p);
    p = Player();
    s->stats.clients--;
}

void on_disconnect(Server* s, ENetPeer* peer) {
    int slot = slot_of(peer);
    peer->data = nullptr;
    if (slot < 0) {
        for (size_t i = 0; i < s->refusing.size(); i++)
            if (s->refusing[i].peer == peer) {
                s->refusing.erase(s->refusing.begin() + i);
                break;
            }
        return;
    }
    server_log_connection(s, "Client %d (%s) disconnected", slot, s->players[slot].name.c_str());
    record_event(s, slot, "disconnect", "");
    release_slot(s, slot);
}

// A peer that stopped taking what it is sent: dropped before its queue
// takes the server's memory.
void drop_stalled(Server* s, int slot, const char* why) {
    Player& p = s->players[slot];
    log_warn("Dropping client %d (%s): %zu bytes not acknowledged, %s", slot, p.name.c_str(), backlog_of(p), why);
    record_event(s, slot, "disconnect", "\"reason\":\"stalled\"");
    ENetPeer* peer = p.peer;
    peer->data = nullptr;
    release_slot(s, slot);
    enet_peer_disconnect_now(peer, DISCONNECT_KICKED);
}

void on_receive(Server* s, ENetPeer* peer, const ENetPacket* packet) {
    int slot = slot_of(peer);
    if (slot < 0 || s->players[slot].kicked) return; // a refused or kicked peer on its way out
    s->stats.messages_received++;
    ClientMessage m;
    if (packet->dataLength > CLIENT_MESSAGE_LIMIT) {
        // Recorded by its start only, so that one message stays one short line.
        m.id = packet->data[0];
        m.name = proto_name(m.id, true);
        m.error = "length " + std::to_string(packet->dataLength) + ", longer than any client message";
        record_message(s, slot, packet->data, 64, m);
    } else {
        m = proto_decode_client(packet->data, packet->dataLength);
        record_message(s, slot, packet->data, packet->dataLength, m);
    }
    if (!m.ok) {
        if (physics_kick_non_finite(s, slot, m)) return;
        s->stats.messages_dropped++;
        int id = packet->dataLength ? packet->data[0] : -1;
        if (s->options.strict) {
            log_warn("Client %d sent a malformed message id %d (%s, %zu bytes): %s; disconnected", slot, id, m.name,
                     packet->dataLength, m.error.c_str());
            server_kick(s, slot, "Malformed message", DISCONNECT_KICKED);
            return;
        }
        server_log_refusal(s, slot, "Dropped malformed message id %d (%s, %zu bytes) from client %d: %s", id, m.name,
                           packet->dataLength, slot, m.error.c_str());
        return;
    }
    game_handle(s, slot, m);
}

// Entries per PacketWorldUpdate that fit one datagram of the peer's MTU
// (ENet's headers taken off), so that an update is never fragmented, which
// ENet would do reliably.
size_t world_entries_per_message(const ENetPeer* peer) {
    size_t room = peer->mtu > 64 ? peer->mtu - 4 - 24 - 1 : 0;
    return std::clamp<size_t>(room / 25, 1, 50);
}

void world_update_round(Server* s) {
    std::vector<WorldEntry> all;
    for (int i = 0; i < (int)s->players.size(); i++) {
        const Player& p = s->players[i];
        if (p.used && p.joined && p.alive && p.team >= 0)
            all.push_back({(uint8_t)i, p.position, p.orientation});
    }
    if (all.empty()) return;
    std::vector<WorldEntry> entries, part;
    entries.reserve(all.size());
    for (int i = 0; i < (int)s->players.size(); i++) {
        Player& p = s->players[i];
        if (!p.used || !p.peer || p.transferring || p.kicked) continue;
        // Unreliable news for a peer far behind would only wait in its queue.
        if (backlog_of(p) > UPDATE_BACKLOG_LIMIT) continue;
        entries.clear();
        for (const WorldEntry& e : all)
            if (e.id != i) entries.push_back(e);
        size_t per = world_entries_per_message(p.peer);
        for (size_t k = 0; k < entries.size(); k += per) {
            part.assign(entries.begin() + k, entries.begin() + std::min(entries.size(), k + per));
            send_now(p, proto_world_update(part), false);
        }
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

// Refused peers that did not answer their disconnect in time are let go, so
// that they do not hold the peers the next refusals need.
void reap_refused(Server* s, double now) {
    for (size_t i = 0; i < s->refusing.size();) {
        const Server::Refused& r = s->refusing[i];
        if (now < r.until) {
            i++;
            continue;
        }
        if (r.peer->connectID == r.connect_id && r.peer->data == nullptr && r.peer->state != ENET_PEER_STATE_DISCONNECTED)
            enet_peer_reset(r.peer);
        s->refusing.erase(s->refusing.begin() + i);
    }
}

void check_backlogs(Server* s) {
    for (int i = 0; i < (int)s->players.size(); i++) {
        const Player& p = s->players[i];
        if (p.used && p.peer && backlog_of(p) > STALL_LIMIT) drop_stalled(s, i, "too far behind");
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
        if (s->last_round >= 0) s->stats.max_update_gap = std::max(s->stats.max_update_gap, now - s->last_round);
        s->last_round = now;
        double t0 = clock_seconds();
        world_update_round(s);
        s->stats.max_round_seconds = std::max(s->stats.max_round_seconds, clock_seconds() - t0);
        s->stats.world_updates++;
        s->next_update += period;
        if (s->next_update < now) s->next_update = now + period;
        check_backlogs(s);
        reap_refused(s, now);
        for (int i = 0; i < (int)s->players.size(); i++)
            if (s->players[i].used && s->players[i].refusals.hidden) {
                std::string who = "Client " + std::to_string(i);
                if (now - s->players[i].refusals.window >= 1.0) limiter_allows(s->players[i].refusals, now, who.c_str());
            }
    }
    if (now >= s->next_capture_step) {
        game_capture_step(s, now, 0.5);
        s->next_capture_step += 0.5;
        if (s->next_capture_step < now) s->next_capture_step = now + 0.5;
    }
}

void begin_transfer(Server* s, int player) {
    Player& p = s->players[player];
    p.transfer_started = true;
    p.transfer_released = released_of(p);
    p.transfer_progress_at = server_now(s);
    s->transfers_sending++;
    if (p.transfer_map) return; // a transfer that gave its slot up goes on where it was
    if (!s->map.snapshot) smap_prepare(&s->map, s->block_seq);
    p.transfer_map = s->map.snapshot;
    if (s->corrupt_next_map) {
        s->corrupt_next_map = false;
        // Spoil a stretch in the middle of the stream; the size stays, so
        // the client only notices when it decompresses.
        auto spoilt = std::make_shared<MapSnapshot>(*p.transfer_map);
        size_t from = spoilt->compressed.size() / 2, to = std::min(spoilt->compressed.size(), from + 64);
        for (size_t i = from; i < to; i++) spoilt->compressed[i] ^= 0x5A;
        p.transfer_map = spoilt;
        log_info("Map transfer to client %d is corrupted on request", player);
    }
    p.transfer_offset = 0;
    const MapSnapshot& m = *p.transfer_map;
    send_now(p, proto_map_start((uint32_t)m.compressed.size(), m.crc, s->map.name), true);
    server_log_connection(s, "Sending map '%s' to client %d: %zu bytes in %zu chunks", s->map.name.c_str(), player,
             m.compressed.size(), (m.compressed.size() + MAP_CHUNK_SIZE - 1) / MAP_CHUNK_SIZE);
}

// Ends the transfer: the state and the roster as they are now, the kills
// of those dead now, then the block changes the snapshot does not hold.
void finish_transfer(Server* s, int player) {
    Player& p = s->players[player];
    double now = server_now(s);
    send_now(p, proto_state_data(server_state_for(s, player)), true);
    for (int i = 0; i < (int)s->players.size(); i++) {
        const Player& o = s->players[i];
        if (i == player || !o.used || !o.joined) continue;
        send_now(p, proto_existing_player((uint8_t)i, o.team, o.weapon, o.tool, o.kills, o.color, o.name), true);
    }
    for (int i = 0; i < (int)s->players.size(); i++) {
        const Player& o = s->players[i];
        if (i == player || !o.used || !o.joined) continue;
        if (!o.alive && o.team >= 0) {
            // Dead, killed by nobody: the kill was counted in the scores
            // above and is old news, so it neither scores nor shows.
            int left = o.respawn_at >= 0 ? (int)std::ceil(std::max(0.0, o.respawn_at - now)) : 255;
            send_now(p, proto_kill_action((uint8_t)i, NOBODY, o.last_kill_type, (uint8_t)std::min(left, 255)), true);
        } else if (o.alive && (o.keys || o.fire)) {
            if (o.keys) send_now(p, proto_input_data((uint8_t)i, o.keys), true);
            if (o.fire) send_now(p, proto_weapon_input((uint8_t)i, o.fire), true);
        }
    }
    if (s->state.mode == SERVER_MODE_TC)
        for (int i = 0; i < s->state.territory_count; i++) {
            const TerritoryState& t = s->territories[i];
            if (t.rate != 0 || t.progress > 0)
                send_now(p, proto_progress_bar((uint8_t)i, t.capturing, (int8_t)t.rate, t.progress), true);
        }
    uint64_t from = p.transfer_map->seq;
    for (const Server::LoggedChange& c : s->block_log)
        if (c.seq > from) send_now(p, c.msg, true);
    cancel_transfer(s, p);
    s->stats.transfers_done++;
    s->stats.last_transfer_done = now;
}

// A new client may have a transfer slot once it has acknowledged something;
// one that gave its slot up, once it has taken half of what it holds.
bool ready_for_transfer(const Player& p) {
    return released_of(p) > 0 && backlog_of(p) <= (p.transfer_map ? TRANSFER_WINDOW / 2 : 0);
}

// No acknowledged progress for TRANSFER_STALL seconds while data waits.
bool transfer_stalled(Player& p, double now) {
    if (released_of(p) != p.transfer_released || backlog_of(p) == 0) {
        p.transfer_released = released_of(p);
        p.transfer_progress_at = now;
        return false;
    }
    return now - p.transfer_progress_at > TRANSFER_STALL;
}

// The slot goes to the next in the queue; the transfer waits at the back,
// its place in the map kept, until the client has caught up.
void give_up_slot(Server* s, int player) {
    Player& p = s->players[player];
    p.transfer_started = false;
    s->transfers_sending--;
    s->transfer_queue.push_back({player, p.serial});
    server_log_refusal(s, player, "Map transfer to client %d made no progress for %.0f s: its slot goes to the next",
                       player, TRANSFER_STALL);
}

// Drops the block changes no transfer can still need; a transfer so slow
// that the log would outgrow its bound is ended.
void trim_block_log(Server* s) {
    for (;;) {
        uint64_t keep_after = s->map.snapshot ? s->map.snapshot->seq : s->block_seq;
        int slowest = -1;
        for (int i = 0; i < (int)s->players.size(); i++) {
            const Player& p = s->players[i];
            if (p.used && p.transferring && p.transfer_map && p.transfer_map->seq < keep_after) {
                keep_after = p.transfer_map->seq;
                slowest = i;
            }
        }
        while (!s->block_log.empty() && s->block_log.front().seq <= keep_after) s->block_log.pop_front();
        if (s->block_log.size() <= BLOCK_LOG_LIMIT) return;
        if (slowest >= 0) {
            server_kick(s, slowest, "Map download too slow");
            continue;
        }
        // The newest snapshot itself is that old (the world has been busy
        // without a pause): the worker makes a newer one at the next quiet
        // point, and the log waits for it rather than the game stopping to
        // make one here. Only a log far past its bound is given up; the
        // snapshot goes with it, and the next join waits for a new one.
        if (s->block_log.size() <= BLOCK_LOG_HARD_LIMIT) return;
        log_warn("%zu block changes since the newest map snapshot: it is dropped", s->block_log.size());
        s->block_log.clear();
        s->map.snapshot.reset();
        return;
    }
}

} // namespace

double server_now(const Server* s) { return s->manual_now >= 0 ? s->manual_now : clock_seconds() - s->start_time; }

void server_advance(Server* s, double seconds) {
    if (s->manual_now < 0) s->manual_now = std::max(0.0, server_now(s));
    double end = s->manual_now + seconds;
    while (s->manual_now < end) {
        s->manual_now = std::min(end, s->manual_now + SERVER_TICK);
        server_service(s, 0);
    }
}

void server_answer_while(Server* s, const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    // What arrives meanwhile is acknowledged and our pings go out; the events
    // are handled once the work is done, in the order they came.
    // Messages are held up to a bound per client and in all, so that a
    // flood cannot take the memory meanwhile; the rest are dropped.
    std::vector<ENetEvent> held;
    std::map<const ENetPeer*, size_t> held_by_peer;
    size_t held_bytes = 0, dropped = 0;
    auto hold = [&](ENetEvent& ev) {
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
            size_t n = ev.packet->dataLength;
            size_t& mine = held_by_peer[ev.peer];
            if (mine + n > HELD_PEER_LIMIT || held_bytes + n > HELD_TOTAL_LIMIT) {
                enet_packet_destroy(ev.packet);
                s->stats.messages_dropped++;
                dropped++;
                return;
            }
            mine += n;
            held_bytes += n;
            s->stats.largest_held = std::max(s->stats.largest_held, held_bytes);
        }
        held.push_back(ev);
    };
    while (!done) {
        ENetEvent ev;
        if (enet_host_service(s->host, &ev, 20) <= 0) continue;
        hold(ev);
        while (enet_host_check_events(s->host, &ev) > 0) hold(ev);
    }
    worker.join();
    if (dropped) log_warn("Dropped %zu messages that came while the map was being made", dropped);
    for (ENetEvent& ev : held) handle_event(s, ev);
}

void server_log_refusal(Server* s, int player, const char* format, ...) {
    bool client = player >= 0 && player < (int)s->players.size();
    LogLimiter& l = client ? s->players[player].refusals : s->connection_refusals;
    std::string who = client ? "Client " + std::to_string(player) : "Connections";
    if (!limiter_allows(l, server_now(s), who.c_str())) return;
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    log_warn("%s", line);
}

void server_log_connection(Server* s, const char* format, ...) {
    if (!limiter_allows(s->connection_lines, server_now(s), "Connections")) return;
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    log_info("%s", line);
}

void server_log_client(Server* s, int player, const char* format, ...) {
    if (player < 0 || player >= (int)s->players.size()) return;
    std::string who = "Client " + std::to_string(player);
    if (!limiter_allows(s->players[player].refusals, server_now(s), who.c_str())) return;
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    log_info("%s", line);
}

void server_send(Server* s, int player, const ProtoBytes& msg, bool reliable) {
    if (player < 0 || player >= (int)s->players.size()) return;
    Player& p = s->players[player];
    // A player in a transfer gets the game as it is when the map is done.
    if (!p.used || !p.peer || msg.empty() || p.transferring || p.kicked) return;
    send_now(p, msg, reliable);
}

void server_send_direct(Server* s, int player, const ProtoBytes& msg) {
    if (player < 0 || player >= (int)s->players.size()) return;
    Player& p = s->players[player];
    if (!p.used || !p.peer || msg.empty()) return;
    send_now(p, msg, true);
}

void server_send_block_change(Server* s, const ProtoBytes& msg) {
    // A builder's colour that waits for its relay goes first, so that
    // everyone paints the cell as the server did.
    bool build = msg.size() > 2 && (msg[0] == PROTO_BLOCK_LINE || (msg[0] == PROTO_BLOCK_ACTION && msg[2] == 0));
    if (build) relay_force(s, msg[1], RELAY_COLOR);
    s->block_seq++;
    s->stats.block_changes++;
    // Kept until no transfer can need it (trim_block_log), which for a
    // quiet server is the next service.
    s->block_log.push_back({s->block_seq, msg});
    server_send_build(s, msg);
}

void server_send_build(Server* s, const ProtoBytes& msg) {
    for (int i = 0; i < (int)s->players.size(); i++)
        if (!build_hold(s, i, msg)) server_send(s, i, msg);
}

void server_kick(Server* s, int player, const std::string& reason, uint32_t code) {
    if (player < 0 || player >= (int)s->players.size()) return;
    Player& p = s->players[player];
    if (!p.used || !p.peer || p.kicked) return;
    log_info("Kicking %s (#%d) with code %u%s%s", p.name.c_str(), player, code, reason.empty() ? "" : ": ",
             reason.c_str());
    record_event(s, player, "kick", "\"reason\":" + proto_json_string(reason) + ",\"code\":" + std::to_string(code));
    // Whatever the transfer still had to send is moot; the reason goes at once.
    cancel_transfer(s, p);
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
    cancel_transfer(s, p);
    p.transferring = true;
    s->transfer_queue.push_back({player, p.serial});
    server_transfer_step(s);
}

void server_transfer_step(Server* s) {
    // In order, but only for clients that take what they are sent: a new one
    // once it acknowledged its first messages, one that gave its slot up once
    // it caught up. The others keep their place.
    for (auto it = s->transfer_queue.begin(); it != s->transfer_queue.end() && s->transfers_sending < TRANSFER_SLOTS;) {
        auto [id, serial] = *it;
        Player& p = s->players[id];
        if (!p.used || p.serial != serial || !p.transferring || p.transfer_started) {
            it = s->transfer_queue.erase(it);
        } else if (ready_for_transfer(p) && (p.transfer_map || s->map.snapshot || !s->map.worker)) {
            // (Without a snapshot a new transfer waits for the worker's next.)
            it = s->transfer_queue.erase(it);
            begin_transfer(s, id);
        } else {
            ++it;
        }
    }
    size_t budget = TRANSFER_BYTES_PER_SERVICE;
    double now = server_now(s);
    // Round robin from where the last service stopped, so that the budget
    // is shared fairly.
    int slots = (int)s->players.size();
    for (int k = 0; k < slots && s->transfers_sending > 0; k++) {
        int i = (s->transfer_cursor + k) % slots;
        Player& p = s->players[i];
        if (!p.used || !p.peer || !p.transferring || !p.transfer_started) continue;
        if (transfer_stalled(p, now)) {
            give_up_slot(s, i);
            continue;
        }
        const std::vector<uint8_t>& data = p.transfer_map->compressed;
        if (budget == 0) {
            s->transfer_cursor = i;
            break;
        }
        while (p.transfer_offset < data.size() && backlog_of(p) < TRANSFER_WINDOW && budget > 0) {
            size_t n = std::min(MAP_CHUNK_SIZE, data.size() - p.transfer_offset);
            send_now(p, proto_map_chunk(data.data() + p.transfer_offset, n), true);
            p.transfer_offset += n;
            budget -= std::min(budget, n);
        }
        if (p.transfer_offset >= data.size()) finish_transfer(s, i);
    }
    trim_block_log(s);
}

std::string server_local_address(const ServerOptions& options) {
    return options.lan ? "127.0.0.1" : options.address;
}

bool server_private_address(uint32_t ip) {
    return (ip >> 24) == 10 || (ip >> 20) == 0xAC1 || (ip >> 16) == 0xC0A8 || (ip >> 16) == 0xA9FE;
}

Server* server_create(const ServerOptions& options) {
    uint32_t ip;
    if (options.lan) {
        in_addr a;
        bool parsed = inet_pton(AF_INET, options.address.c_str(), &a) == 1;
        ip = parsed ? ntohl(a.s_addr) : 1;
        if (!parsed || !(ip == 0 || (ip >> 24) == 127 || server_private_address(ip))) {
            log_error("Refusing to listen on %s: a LAN game is served on private addresses only "
                      "(10.x.x.x, 172.16-31.x.x, 192.168.x.x, 169.254.x.x)", options.address.c_str());
            return nullptr;
        }
    } else if (!loopback_address(options.address, &ip)) {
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
    s->options.name = server_text_clean(options.name);
    for (std::string& team : s->options.team_name)
        team = server_text_clean(team);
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
        smap_prepare(&s->map, 0);
    }

    ENetAddress address;
    address.host = htonl(ip);
    address.port = options.port;
    // Peers beyond the player limit, so that every connection to a full
    // server hears so (disconnect code 4) instead of waiting in silence.
    size_t peers = std::min<size_t>(s->options.max_players + SPARE_PEERS, 4095);
    errno = 0;
    s->host = enet_host_create(&address, peers, 1, 0, 0);
    if (!s->host) {
        log_error("Cannot listen on %s port %u: %s", options.address.c_str(), options.port,
                  errno == EADDRINUSE ? "the port is in use" : errno ? strerror(errno) : "no socket");
        delete s;
        return nullptr;
    }
    s->host->maximumPacketSize = PACKET_LIMIT;
    s->host->maximumWaitingData = WAITING_DATA_LIMIT;
    if (!use_compression(s->host)) enet_host_compress_with_range_coder(s->host);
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
        s->state.team_name[t] = server_text_cut(s->options.team_name[t], 10);
        s->state.team_color[t] = options.team_color[t];
    }
    if (options.build) {
        // The rules of a map maker's game: nothing in the way of building.
        s->options.mode = SERVER_MODE_CTF;
        s->options.bots = 0;
        s->options.check_positions = false;
    }
    s->state.mode = (uint8_t)s->options.mode;
    s->state.capture_limit = (uint8_t)std::clamp(options.capture_limit, 1, 255);
    game_setup_objects(s);
    if (s->options.bots > 0) bots_add(s, s->options.bots);
    // The clock starts now, so that the setup does not count as a late round.
    double setup = server_now(s);
    s->start_time += setup;
    for (Player& p : s->players) p.respawn_at = p.respawn_at >= 0 ? p.respawn_at - setup : -1;
    log_info("Serving %s on %s%s port %u (%s, %d bots, %.1f updates/s)", s->map.name.c_str(), options.address.c_str(),
             options.lan ? " (LAN)" : "", s->port,
             options.build ? "build mode" : options.mode == SERVER_MODE_TC ? "territory control" : "capture the intel",
             s->options.bots, options.update_rate);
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
    for (Player& p : s->players) free_backlog(p);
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
    // ENet stops reading the socket at the first event: read on until it
    // is empty (within a bound, so that the game steps stay on time), or
    // under a crowd the acknowledgements of those in the game wait behind
    // everyone else's datagrams.
    int r = enet_host_service(s->host, &ev, wait);
    for (int handled = 1; r > 0; handled++) {
        handle_event(s, ev); // every event taken is handled: it may hold a packet or a connection
        if (handled >= SERVICE_EVENT_LIMIT) break;
        r = enet_host_check_events(s->host, &ev);
        if (r == 0) r = enet_host_service(s->host, &ev, 0);
    }
    run_due_steps(s);
    // The world holds every block change so far; it is a point a snapshot
    // may show unless a floating-structure search is still pending.
    smap_commit(&s->map, s->block_seq, !smap_settling(s->map));
    smap_poll(&s->map);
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
    for (const Player& p : s->players) {
        if (p.used && p.bot) st.bots++;
        st.largest_backlog = std::max(st.largest_backlog, backlog_of(p));
    }
    st.transfers_queued = (int)s->transfer_queue.size();
    st.handshakes = 0;
    for (size_t i = 0; s->host && i < s->host->peerCount; i++) {
        ENetPeerState state = s->host->peers[i].state;
        st.handshakes += state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT || state == ENET_PEER_STATE_CONNECTION_PENDING ||
                         state == ENET_PEER_STATE_CONNECTION_SUCCEEDED;
    }
    return st;
}

void server_reset_peaks(Server* s) {
    s->stats.max_round_seconds = 0;
    s->stats.max_update_gap = 0;
}

ServerMap* server_map(Server* s) { return &s->map; }
uint16_t server_port(const Server* s) { return s->port; }
uint16_t server_control_port(const Server* s) { return s->control_port; }
std::string server_control_token(const Server* s) { return s->control_token; }

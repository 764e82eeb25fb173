// server_build: fairness in build mode, where nothing limits a builder's
// edits the way a game's tool intervals do.
//
// Going in, each builder's colour and block messages are taken at a bounded
// rate; the rest wait in order in its own queue and are taken round robin,
// so that one builder's flood neither stalls the game steps nor the others'
// edits. Going out, a receiver that has fallen behind (its ENet backlog over
// a bound) is no longer sent every message: the cells changed meanwhile are
// collected and sent as their final state once it has caught up, so that a
// recolour flood costs it one message per cell however often the cell
// changed, and the others' world updates never wait behind it.
#include "server_internal.h"

#include "base/log.h"

namespace {

constexpr double BUILD_MESSAGES_PER_SECOND = 4000; // a builder's edits taken at once, per second
constexpr double BUILD_BURST = 8000;
constexpr size_t BUILD_QUEUE_LIMIT = 50000;        // waiting beyond this, the builder is kicked
constexpr size_t BEHIND_BYTES = 64 * 1024;         // a receiver's backlog that makes it behind
constexpr size_t CELLS_PER_FLUSH = 1024;           // changed cells sent to one receiver per step
constexpr size_t OUTBOX_CELL_LIMIT = 1u << 18;     // beyond, a receiver gets the whole map again

bool queued_kind(uint8_t id) { return id == PROTO_SET_COLOR || id == PROTO_BLOCK_ACTION || id == PROTO_BLOCK_LINE; }

uint32_t pack(int x, int y, int z) { return (uint32_t)x << 15 | (uint32_t)y << 6 | (uint32_t)z; }

void tokens_now(Player& p, double now) {
    if (p.build.at < 0) p.build.tokens = BUILD_BURST;
    else p.build.tokens = std::min(BUILD_BURST, p.build.tokens + (now - p.build.at) * BUILD_MESSAGES_PER_SECOND);
    p.build.at = now;
}

// The cells a block change touches, in the world.
void note_cells(Player& r, const ProtoBytes& msg, uint8_t sender) {
    auto add = [&](int x, int y, int z) {
        if (x >= 0 && x < MAPGEN_SIZE_X && y >= 0 && y < MAPGEN_SIZE_Y && z >= 0 && z < MAPGEN_DEPTH)
            r.build.outbox[pack(x, y, z)] = sender;
    };
    auto i32 = [&](size_t at) {
        return (int)((uint32_t)msg[at] | (uint32_t)msg[at + 1] << 8 | (uint32_t)msg[at + 2] << 16 | (uint32_t)msg[at + 3] << 24);
    };
    if (msg[0] == PROTO_BLOCK_ACTION && msg.size() >= 15) {
        int x = i32(3), y = i32(7), z = i32(11);
        if (msg[2] == 2)
            for (int k = z - 1; k <= z + 1; k++) add(x, y, k);
        else
            add(x, y, z);
    } else if (msg[0] == PROTO_BLOCK_LINE && msg.size() >= 26) {
        int cells[64][3];
        int n = smap_cube_line(i32(2), i32(6), i32(10), i32(14), i32(18), i32(22), cells);
        for (int i = 0; i < n; i++) add(cells[i][0], cells[i][1], cells[i][2]);
    }
}

Rgb rgb_of(uint32_t stored) { return Rgb{(uint8_t)(stored >> 16), (uint8_t)(stored >> 8), (uint8_t)stored}; }

// Sends a behind receiver the final state of some of the cells changed
// meanwhile; once all are sent, every builder's colour as it is now.
void flush_outbox(Server* s, int r) {
    Player& p = s->players[r];
    std::vector<std::pair<int, int64_t>> painted; // builder id -> colour it was last told, this flush
    auto told = [&](int id) -> int64_t& {
        for (auto& [who, colour] : painted)
            if (who == id) return colour;
        painted.push_back({id, -1});
        return painted.back().second;
    };
    size_t sent = 0;
    for (auto it = p.build.outbox.begin(); it != p.build.outbox.end() && sent < CELLS_PER_FLUSH; sent++) {
        int x = (int)(it->first >> 15), y = (int)(it->first >> 6 & 511), z = (int)(it->first & 63);
        uint8_t who = it->second;
        it = p.build.outbox.erase(it);
        if (smap_solid(s->map, x, y, z)) {
            uint32_t colour = mapgen_color(*s->map.world, x, y, z) & 0xFFFFFF;
            int64_t& last = told(who);
            if (last != colour) {
                server_send(s, r, proto_set_color(who, rgb_of(colour)));
                last = colour;
            }
            server_send(s, r, proto_block_action(who, 0, x, y, z));
        } else {
            server_send(s, r, proto_block_action(who, 1, x, y, z));
        }
    }
    if (!p.build.outbox.empty()) return;
    for (int i = 0; i < (int)s->players.size(); i++) {
        const Player& o = s->players[i];
        if (o.used && o.joined) server_send(s, r, proto_set_color((uint8_t)i, o.color));
    }
    p.build.behind = false;
}

} // namespace

bool build_defer(Server* s, int id, const ClientMessage& m) {
    if (!s->options.build || !queued_kind(m.id)) return false;
    Player& p = s->players[id];
    if (p.build.draining) return false;
    tokens_now(p, server_now(s));
    if (p.build.queue.empty() && p.build.tokens >= 1) {
        if (m.id != PROTO_SET_COLOR) p.build.tokens -= 1;
        return false;
    }
    if (p.build.queue.size() >= BUILD_QUEUE_LIMIT) {
        log_warn("Client %d sent more than %zu edits faster than they are taken: kicked", id, BUILD_QUEUE_LIMIT);
        p.build.queue.clear();
        server_kick(s, id, "Building too fast");
        return true;
    }
    PendingEdit e;
    e.id = m.id;
    e.action = m.action;
    e.color = m.color;
    for (int k = 0; k < 6; k++) e.block[k] = m.block[k];
    p.build.queue.push_back(e);
    return true;
}

void build_tick(Server* s, double now) {
    if (!s->options.build) return;
    // Round robin: one edit of each waiting builder in turn, while it has
    // the rate for it.
    for (bool any = true; any;) {
        any = false;
        for (int i = 0; i < (int)s->players.size(); i++) {
            Player& p = s->players[i];
            if (p.build.queue.empty()) continue;
            if (!p.used || !p.joined || p.kicked) {
                p.build.queue.clear();
                continue;
            }
            tokens_now(p, now);
            // Colours cost nothing; they go with the edit after them.
            while (!p.build.queue.empty() && (p.build.queue.front().id == PROTO_SET_COLOR || p.build.tokens >= 1)) {
                PendingEdit e = p.build.queue.front();
                p.build.queue.pop_front();
                ClientMessage m;
                m.id = e.id;
                m.name = proto_name(e.id, true);
                m.ok = true;
                m.player = (uint8_t)i;
                m.action = e.action;
                m.color = e.color;
                for (int k = 0; k < 6; k++) m.block[k] = e.block[k];
                p.build.draining = true;
                game_handle(s, i, m);
                p.build.draining = false;
                if (e.id != PROTO_SET_COLOR) {
                    p.build.tokens -= 1;
                    any = true;
                    break;
                }
            }
        }
    }
    for (int i = 0; i < (int)s->players.size(); i++) {
        Player& p = s->players[i];
        if (!p.build.behind) continue;
        if (!p.used || !p.peer || p.transferring) {
            p.build.outbox.clear();
            p.build.behind = false;
        } else if (p.backlog && p.backlog->bytes < BEHIND_BYTES / 2) {
            flush_outbox(s, i);
        }
    }
}

bool build_hold(Server* s, int r, const ProtoBytes& msg) {
    if (!s->options.build || msg.size() < 2) return false;
    Player& p = s->players[r];
    if (!p.used || !p.peer || p.transferring || p.kicked) return false;
    if (!p.build.behind && (!p.backlog || p.backlog->bytes < BEHIND_BYTES)) return false;
    p.build.behind = true;
    // Colours are told again once the cells are sent; block changes become
    // the cells they touched.
    if (msg[0] == PROTO_BLOCK_ACTION || msg[0] == PROTO_BLOCK_LINE) note_cells(p, msg, msg[1]);
    if (p.build.outbox.size() > OUTBOX_CELL_LIMIT) {
        log_warn("Client %d fell more than %zu changed cells behind the builders: kicked", r, OUTBOX_CELL_LIMIT);
        p.build.outbox.clear();
        p.build.behind = false;
        server_kick(s, r, "Too far behind the builders");
    }
    return true;
}

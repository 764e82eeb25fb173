// weapon_send: what the local player may send of its block actions and shots, and when.
#include "game/weapon_send.h"

#include <cmath>

#include "world/map.h"
#include "net/network.h"
#include "game/network_local.h"
#include "game/player.h"
#include "game/weapon.h"
#include "base/clock.h"

namespace {

struct Queued {
    bool line;
    uint8_t action;
    int cell[3];  // world
    int end[3];   // world, lines only
    int cells;    // lines only
    int64_t time; // when it was asked for
    bool gives_block; // a spade dig of a block not already on its way
};

Queued queue[SEND_QUEUE];
int queued;

// Destroys that went out (or wait) for cells that still stand.
struct PendingDestroy {
    int x, y, z;
    int64_t time;
    bool used;
};
constexpr int PENDING_DESTROYS = 32;
constexpr int64_t PENDING_FORGET_MS = 3000; // a destroy the server ignored may go again after this
PendingDestroy pending[PENDING_DESTROYS];

// Far in the past, so the first action of each kind goes at once.
constexpr int64_t LONG_AGO = -1000000000;

// A server timer as the client keeps it. Servers measure an action against
// the last one by their own clock, when each arrives; two sent an interval
// apart may arrive closer by the path's jitter, and when a datagram is lost
// ENet sends it again later while every message sent after it waits on the
// server's side and arrives with it. So the next action waits the interval
// and SEND_MARGIN_MS after the last one as the server had it: its
// acknowledgement, less a round trip, tells when that was (a message sent
// again is acknowledged that much later); while the last one (or anything
// before it) is overdue and unacknowledged, the next waits.
struct ActionTimer {
    int64_t sent = LONG_AGO;  // the client's time of the last action
    int64_t base = LONG_AGO;  // when the server is taken to have had it
    uint64_t marker = 0;      // network_send_marker() after it
    bool delivered = true;    // everything up to it acknowledged
};
ActionTimer block_timer; // the one timer of builds, digs, lines and gun destroys
ActionTimer grenade_timer;
int64_t last_hit = LONG_AGO;

// The longest recent frame: an acknowledgement is seen only when the main
// loop services the connection.
int64_t last_flush = LONG_AGO;
double flush_frame_ms = 0;

// How long an acknowledgement may take before the message is taken to be
// lost: the round trip with its spread, and two frames to see it.
int64_t overdue_after_ms() {
    return 3 * (int64_t)network_ping() / 2 + 2 * (int64_t)flush_frame_ms + 30;
}

void timer_sent(ActionTimer& t, int64_t now) {
    network_flush(); // out now, not at the end of the frame: the time is its own
    t.sent = t.base = now;
    t.marker = network_send_marker();
    t.delivered = false;
}

void timer_update(ActionTimer& t) {
    int64_t acknowledged;
    if (t.delivered || !network_delivered(t.marker, &acknowledged))
        return;
    t.delivered = true;
    int64_t had = acknowledged - network_ping();
    if (had > t.base)
        t.base = had;
}

bool timer_ready(ActionTimer& t, int64_t now, int64_t interval) {
    timer_update(t);
    if (!t.delivered && now - t.sent > overdue_after_ms())
        return false; // on its way again: what follows would arrive with it
    return now - t.base >= interval + SEND_MARGIN_MS;
}

// The magazine as servers count it (see weapon_send_trigger).
struct ServerMagazine {
    int rounds;          // while the trigger is up
    bool trigger;
    int64_t since;       // when the trigger went down, or the last refill
    int rounds_at_since;
    int64_t delay;
    int64_t last_frame;  // the previous weapon_send_trigger call
    float frame_length;  // the longest recent frame, milliseconds
};
ServerMagazine magazine_view {0, false, 0, 0, 1000, LONG_AGO, 0.0f};
// The client's clock runs a frame or so apart from the server's receipt of
// the trigger and the destroy: the count errs low by this and a frame.
constexpr int64_t MAGAZINE_MARGIN_MS = 50;
constexpr float FRAME_LENGTH_MAX_MS = 500.0f;

int server_rounds(int64_t now) {
    const ServerMagazine& m = magazine_view;
    if (!m.trigger)
        return m.rounds;
    double held = (double)(now - m.since + MAGAZINE_MARGIN_MS) + m.frame_length;
    int shots = 1 + (held > 0.0 && m.delay > 0 ? (int)std::floor(held / (double)m.delay) : 0);
    return m.rounds_at_since > shots ? m.rounds_at_since - shots : 0;
}

bool in_world(int x, int y, int z) {
    return x >= 0 && x < MAP_SIZE_X && z >= 0 && z < MAP_SIZE_Z && y >= 0 && y < MAP_SIZE_Y;
}

// Within reach of the player's eyes, body centre and reference point alike,
// whichever of them a server measures from. Measured in wire axes, where
// servers measure: the cell's centre against the position (z down) and the
// points 1.1 above and 0.9 below it.
bool within_reach(const int cell[3]) {
    float p[3];
    protocol_position_to_wire(player_local()->position, p);
    const float centre[3] = {cell[0] + 0.5f, cell[2] + 0.5f, map_depth_of(cell[1]) + 0.5f};
    const float offsets[3] = {-1.1f, 0.0f, 0.9f};
    for (float down : offsets) {
        float dx = centre[0] - p[0], dy = centre[1] - p[1], dz = centre[2] - (p[2] + down);
        float d2 = dx * dx + dy * dy + dz * dz;
        if (!(d2 <= SEND_REACH * SEND_REACH))
            return false; // also a position that is not finite
    }
    return true;
}

bool sendable(const int cell[3], bool reach) {
    return in_world(cell[0], cell[1], cell[2]) && map_depth_of(cell[1]) < SEND_DEPTH_LIMIT
        && (!reach || within_reach(cell));
}

// The tool a queued action needs in hand when it goes out: servers refuse a
// build or a line without the block and a dig without the spade.
int tool_of(const Queued& q) {
    return q.line || q.action == 0 ? TOOL_BLOCK : TOOL_SPADE;
}

PendingDestroy* find_pending(int x, int y, int z) {
    for (PendingDestroy& p : pending)
        if (p.used && p.x == x && p.y == y && p.z == z)
            return &p;
    return nullptr;
}

void remember_destroy(int x, int y, int z, int64_t now) {
    PendingDestroy* slot = find_pending(x, y, z);
    if (!slot) {
        slot = &pending[0];
        for (PendingDestroy& p : pending) {
            if (!p.used) {
                slot = &p;
                break;
            }
            if (p.time < slot->time)
                slot = &p;
        }
    }
    *slot = {x, y, z, now, true};
}

void add_blocks(int amount) {
    int blocks = local_status.blocks + amount;
    local_status.blocks = (uint8_t)(blocks < 0 ? 0 : blocks > 255 ? 255 : blocks);
}

// The tool in hand and the trigger as they are now, ahead of an action made
// with them: a switch and the click after it may be read in one frame, and a
// server that still has the old tool in hand ignores the action.
void announce_state() {
    network_send_player_state(clock_ms());
}

// Sends a queued action and settles its blocks: what goes out is paid (a
// build, a line) or given (a dig), as the server will do.
void transmit(const Queued& q) {
    announce_state();
    if (q.line)
        add_blocks(-q.cells);
    else if (q.action == 0)
        add_blocks(-1);
    else if (q.gives_block && local_status.blocks < BLOCKS_MAX)
        add_blocks(1);
    if (q.line) {
        PacketBlockLine m {};
        m.player_id = local_player_id;
        m.start[0] = q.cell[0];
        m.start[1] = q.cell[2];
        m.start[2] = map_depth_of(q.cell[1]);
        m.end[0] = q.end[0];
        m.end[1] = q.end[2];
        m.end[2] = map_depth_of(q.end[1]);
        network_send_packet(PACKET_BLOCK_LINE, m);
    } else {
        PacketBlockAction m {local_player_id, q.action, q.cell[0], q.cell[2], map_depth_of(q.cell[1])};
        network_send_packet(PACKET_BLOCK_ACTION, m);
    }
}

// Whether a queued action still makes sense when its turn comes.
bool still_wanted(const Queued& q, int64_t now) {
    const Player* local = player_local();
    if (now - q.time > SEND_QUEUE_WAIT_MS || !local->alive || local->tool != tool_of(q))
        return false;
    if (!sendable(q.cell, true) || (q.line && !sendable(q.end, true)))
        return false;
    if (q.line)
        return local_status.blocks >= q.cells;
    if (q.action == 0)
        return local_status.blocks > 0 && map_is_air(q.cell[0], q.cell[1], q.cell[2]);
    return !map_is_air(q.cell[0], q.cell[1], q.cell[2]);
}

// A dropped destroy is no longer on its way: a later hit may ask again.
void forget_destroy(const Queued& q) {
    if (q.line || q.action != 1)
        return;
    if (PendingDestroy* p = find_pending(q.cell[0], q.cell[1], q.cell[2]))
        p->used = false;
}

bool enqueue(const Queued& q) {
    if (queued == SEND_QUEUE)
        return false;
    queue[queued++] = q;
    weapon_send_flush();
    return true;
}

} // namespace

int64_t weapon_send_interval_ms(int tool, int weapon) {
    switch (tool) {
    case TOOL_SPADE:
    case TOOL_BLOCK:
        return SEND_BLOCK_INTERVAL_MS;
    case TOOL_GRENADE:
        return SEND_GRENADE_INTERVAL_MS;
    case TOOL_GUN:
        switch (weapon) {
        case WEAPON_RIFLE: return 200;
        case WEAPON_SMG: return 50;
        case WEAPON_SHOTGUN: return 300;
        default: return 0;
        }
    default:
        return 0;
    }
}

bool weapon_send_block_action(int action, int x, int y, int z) {
    Queued q {};
    q.action = (uint8_t)action;
    q.cell[0] = x;
    q.cell[1] = y;
    q.cell[2] = z;
    q.time = clock_ms();
    if (!sendable(q.cell, true))
        return false;
    if (action == 1 && find_pending(x, y, z))
        return true; // already on its way
    if (queued == SEND_QUEUE)
        return false;
    if (action == 1) {
        remember_destroy(x, y, z, q.time);
        q.gives_block = true;
    }
    return enqueue(q);
}

bool weapon_send_gun_destroy(int x, int y, int z, int weapon) {
    const int cell[3] = {x, y, z};
    int64_t now = clock_ms();
    int64_t interval = weapon_send_interval_ms(TOOL_GUN, weapon);
    if (!sendable(cell, false) || find_pending(x, y, z) || interval <= 0)
        return false;
    if (!timer_ready(block_timer, now, interval) || server_rounds(now) < 1)
        return false;
    remember_destroy(x, y, z, now);
    announce_state();
    PacketBlockAction m {local_player_id, 1, x, z, map_depth_of(y)};
    network_send_packet(PACKET_BLOCK_ACTION, m);
    timer_sent(block_timer, now);
    return true;
}

bool weapon_send_block_line(const int start[3], const int end[3], int cells) {
    Queued q {};
    q.line = true;
    for (int i = 0; i < 3; i++) {
        q.cell[i] = start[i];
        q.end[i] = end[i];
    }
    q.cells = cells;
    q.time = clock_ms();
    if (cells < 1 || local_status.blocks < cells || !sendable(q.cell, true) || !sendable(q.end, true))
        return false;
    return enqueue(q);
}

void weapon_send_flush() {
    int64_t now = clock_ms();
    int64_t frame = now - last_flush;
    last_flush = now;
    flush_frame_ms *= 0.98; // the longest recent frame, forgotten slowly
    if (frame > flush_frame_ms && frame < 500)
        flush_frame_ms = (double)frame;
    timer_update(grenade_timer);
    while (queued > 0) {
        const Queued& q = queue[0];
        bool wanted = still_wanted(q, now);
        if (wanted && !timer_ready(block_timer, now, SEND_BLOCK_INTERVAL_MS))
            break; // its turn has not come yet
        if (wanted) {
            transmit(q);
            timer_sent(block_timer, now);
        } else {
            forget_destroy(q);
        }
        for (int i = 1; i < queued; i++)
            queue[i - 1] = queue[i];
        queued--;
    }
    // A destroy is pending until its block is gone or the server ignored it.
    for (PendingDestroy& p : pending)
        if (p.used && (now - p.time > PENDING_FORGET_MS || map_is_air(p.x, p.y, p.z)))
            p.used = false;
}

bool weapon_send_destroy_pending(int x, int y, int z) {
    PendingDestroy* p = find_pending(x, y, z);
    return p && !map_is_air(x, y, z) && clock_ms() - p->time <= PENDING_FORGET_MS;
}

bool weapon_send_hit(int target, int type, int tool, int weapon) {
    int64_t now = clock_ms();
    if (now - last_hit < weapon_send_interval_ms(tool, weapon))
        return false;
    last_hit = now;
    announce_state();
    network_send_packet(PACKET_HIT, PacketHit {(uint8_t)target, (uint8_t)type});
    return true;
}

bool weapon_send_shot_hits(const WeaponShotHit* hits, int count, int tool, int weapon) {
    if (count <= 0 || !weapon_send_hit(hits[0].target, hits[0].type, tool, weapon))
        return false;
    for (int i = 1; i < count && i < WEAPON_PELLETS_MAX; i++)
        network_send_packet(PACKET_HIT, PacketHit {hits[i].target, hits[i].type});
    return true;
}

bool weapon_send_grenade_ready() {
    return timer_ready(grenade_timer, clock_ms(), SEND_GRENADE_INTERVAL_MS);
}

bool weapon_send_grenade(const PacketGrenade& message) {
    if (!weapon_send_grenade_ready())
        return false;
    announce_state();
    network_send_packet(PACKET_GRENADE, message);
    timer_sent(grenade_timer, clock_ms());
    return true;
}

void weapon_send_trigger(bool held, int64_t fire_delay) {
    ServerMagazine& m = magazine_view;
    int64_t now = clock_ms();
    float frame = (float)(now - m.last_frame);
    m.last_frame = now;
    // The longest recent frame, forgotten slowly; a stall beyond the bound
    // is not a frame length to plan by.
    m.frame_length *= 0.98f;
    if (frame > m.frame_length && frame < FRAME_LENGTH_MAX_MS)
        m.frame_length = frame;
    if (held == m.trigger && (!held || fire_delay == m.delay))
        return;
    m.rounds = server_rounds(now);
    m.trigger = held;
    m.since = now;
    m.rounds_at_since = m.rounds;
    m.delay = fire_delay;
}

void weapon_send_magazine_full(int magazine_size, int64_t fire_delay) {
    ServerMagazine& m = magazine_view;
    m.rounds = m.rounds_at_since = magazine_size;
    m.since = clock_ms();
    m.delay = fire_delay;
}

int weapon_send_server_rounds() {
    return server_rounds(clock_ms());
}

void weapon_send_clear() {
    queued = 0;
    for (PendingDestroy& p : pending)
        p.used = false;
}

void weapon_send_reset() {
    weapon_send_clear();
    block_timer = grenade_timer = ActionTimer {};
    last_hit = LONG_AGO;
    last_flush = LONG_AGO;
    flush_frame_ms = 0;
    magazine_view.trigger = false;
    magazine_view.last_frame = LONG_AGO;
    magazine_view.frame_length = 0.0f;
}

int weapon_send_queued() {
    return queued;
}

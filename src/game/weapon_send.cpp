// weapon_send: what the local player may send of its block actions and shots, and when.
#include "game/weapon_send.h"

#include <cmath>

#include "world/map.h"
#include "net/network.h"
#include "game/network_local.h"
#include "game/player.h"
#include "game/weapon.h"
#include "platform/window.h"

namespace {

struct Queued {
    bool line;
    uint8_t action;
    int cell[3];  // world
    int end[3];   // world, lines only
    int cells;    // lines only
    float time;   // when it was asked for
    bool gives_block; // a spade dig of a block not already on its way
};

Queued queue[SEND_QUEUE];
int queued;

// Destroys that went out (or wait) for cells that still stand.
struct PendingDestroy {
    int x, y, z;
    float time;
    bool used;
};
constexpr int PENDING_DESTROYS = 32;
constexpr float PENDING_FORGET = 3.0f; // a destroy the server ignored may go again after this
PendingDestroy pending[PENDING_DESTROYS];

// Far in the past, so the first action of each kind goes at once.
constexpr float LONG_AGO = -1.0e9f;
float last_block = LONG_AGO; // the one timer of builds, digs, lines and gun destroys
float last_hit = LONG_AGO;
float last_grenade = LONG_AGO;

// The magazine as servers count it (see weapon_send_trigger).
struct ServerMagazine {
    int rounds;          // while the trigger is up
    bool trigger;
    float since;         // when the trigger went down, or the last refill
    int rounds_at_since;
    float delay;
    float last_frame;    // the previous weapon_send_trigger call
    float frame_length;  // the longest recent frame
};
ServerMagazine magazine_view {0, false, 0.0f, 0, 1.0f, LONG_AGO, 0.0f};
// The client's clock runs a frame or so apart from the server's receipt of
// the trigger and the destroy: the count errs low by this and a frame.
constexpr float MAGAZINE_MARGIN = 0.05f;
constexpr float FRAME_LENGTH_MAX = 0.5f;

int server_rounds(float now) {
    const ServerMagazine& m = magazine_view;
    if (!m.trigger)
        return m.rounds;
    float held = now - m.since + MAGAZINE_MARGIN + m.frame_length;
    int shots = 1 + (held > 0.0f && m.delay > 0.0f ? (int)std::floor(held / m.delay) : 0);
    return m.rounds_at_since > shots ? m.rounds_at_since - shots : 0;
}

// The wire depth of a world height.
int depth_of(int y) {
    return 63 - y;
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
    const float centre[3] = {cell[0] + 0.5f, cell[2] + 0.5f, depth_of(cell[1]) + 0.5f};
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
    return in_world(cell[0], cell[1], cell[2]) && depth_of(cell[1]) < SEND_DEPTH_LIMIT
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

void remember_destroy(int x, int y, int z, float now) {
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
    network_send_player_state(window_time());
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
        m.start[2] = depth_of(q.cell[1]);
        m.end[0] = q.end[0];
        m.end[1] = q.end[2];
        m.end[2] = depth_of(q.end[1]);
        network_send_packet(PACKET_BLOCK_LINE, m);
    } else {
        PacketBlockAction m {local_player_id, q.action, q.cell[0], q.cell[2], depth_of(q.cell[1])};
        network_send_packet(PACKET_BLOCK_ACTION, m);
    }
}

// Whether a queued action still makes sense when its turn comes.
bool still_wanted(const Queued& q, float now) {
    const Player* local = player_local();
    if (now - q.time > SEND_QUEUE_WAIT || !local->alive || local->tool != tool_of(q))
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

float weapon_send_interval(int tool, int weapon) {
    switch (tool) {
    case TOOL_SPADE:
    case TOOL_BLOCK:
        return SEND_BLOCK_INTERVAL;
    case TOOL_GRENADE:
        return SEND_GRENADE_INTERVAL;
    case TOOL_GUN:
        switch (weapon) {
        case WEAPON_RIFLE: return 0.2f;
        case WEAPON_SMG: return 0.05f;
        case WEAPON_SHOTGUN: return 0.3f;
        default: return 0.0f;
        }
    default:
        return 0.0f;
    }
}

bool weapon_send_block_action(int action, int x, int y, int z) {
    Queued q {};
    q.action = (uint8_t)action;
    q.cell[0] = x;
    q.cell[1] = y;
    q.cell[2] = z;
    q.time = window_time();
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
    float now = window_time();
    float interval = weapon_send_interval(TOOL_GUN, weapon);
    if (!sendable(cell, false) || find_pending(x, y, z) || interval <= 0.0f)
        return false;
    if (now - last_block < interval || server_rounds(now) < 1)
        return false;
    remember_destroy(x, y, z, now);
    last_block = now;
    announce_state();
    PacketBlockAction m {local_player_id, 1, x, z, depth_of(y)};
    network_send_packet(PACKET_BLOCK_ACTION, m);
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
    q.time = window_time();
    if (cells < 1 || local_status.blocks < cells || !sendable(q.cell, true) || !sendable(q.end, true))
        return false;
    return enqueue(q);
}

void weapon_send_flush() {
    float now = window_time();
    while (queued > 0) {
        const Queued& q = queue[0];
        bool wanted = still_wanted(q, now);
        if (wanted && now - last_block < SEND_BLOCK_INTERVAL)
            break; // its turn has not come yet
        if (wanted) {
            transmit(q);
            last_block = now;
        } else {
            forget_destroy(q);
        }
        for (int i = 1; i < queued; i++)
            queue[i - 1] = queue[i];
        queued--;
    }
    // A destroy is pending until its block is gone or the server ignored it.
    for (PendingDestroy& p : pending)
        if (p.used && (now - p.time > PENDING_FORGET || map_is_air(p.x, p.y, p.z)))
            p.used = false;
}

bool weapon_send_destroy_pending(int x, int y, int z) {
    PendingDestroy* p = find_pending(x, y, z);
    return p && !map_is_air(x, y, z) && window_time() - p->time <= PENDING_FORGET;
}

bool weapon_send_hit(int target, int type, int tool, int weapon) {
    float now = window_time();
    if (now - last_hit < weapon_send_interval(tool, weapon))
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
    return window_time() - last_grenade >= SEND_GRENADE_INTERVAL;
}

bool weapon_send_grenade(const PacketGrenade& message) {
    if (!weapon_send_grenade_ready())
        return false;
    last_grenade = window_time();
    announce_state();
    network_send_packet(PACKET_GRENADE, message);
    return true;
}

void weapon_send_trigger(bool held, float fire_delay) {
    ServerMagazine& m = magazine_view;
    float now = window_time();
    float frame = now - m.last_frame;
    m.last_frame = now;
    // The longest recent frame, forgotten slowly; a stall beyond the bound
    // is not a frame length to plan by.
    m.frame_length *= 0.98f;
    if (frame > m.frame_length && frame < FRAME_LENGTH_MAX)
        m.frame_length = frame;
    if (held == m.trigger && (!held || fire_delay == m.delay))
        return;
    m.rounds = server_rounds(now);
    m.trigger = held;
    m.since = now;
    m.rounds_at_since = m.rounds;
    m.delay = fire_delay;
}

void weapon_send_magazine_full(int magazine_size, float fire_delay) {
    ServerMagazine& m = magazine_view;
    m.rounds = m.rounds_at_since = magazine_size;
    m.since = window_time();
    m.delay = fire_delay;
}

int weapon_send_server_rounds() {
    return server_rounds(window_time());
}

void weapon_send_clear() {
    queued = 0;
    for (PendingDestroy& p : pending)
        p.used = false;
}

void weapon_send_reset() {
    weapon_send_clear();
    last_block = last_hit = last_grenade = LONG_AGO;
    magazine_view.trigger = false;
    magazine_view.last_frame = LONG_AGO;
    magazine_view.frame_length = 0.0f;
}

int weapon_send_queued() {
    return queued;
}

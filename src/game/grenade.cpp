// grenade: thrown grenades, their flight, bounces and explosions.
#include "game/grenade.h"


#include <cmath>
#include <cstring>

#include "base/config.h"
#include "world/map.h"
#include "net/network.h"
#include "game/network_handlers.h"
#include "game/game_hooks.h"
#include "game/player.h"
#include "audio/sound.h"
#include "game/weapon.h"
#include "game/weapon_send.h"
#include "base/clock.h"

Grenade grenade_pool[GRENADE_POOL];
GrenadeBlast grenade_last_blast;

namespace {

// The pin of the local grenade was pulled by an accepted press and the
// grenade has not left the hand yet.
bool pinned;
// A press the grenade could not take yet (still being raised after a
// switch, just thrown, the server's interval not yet passed): kept until it
// can, or until the grenade is put away or PRESS_KEPT_MS passes; a release
// meanwhile makes it a tap, thrown as soon as the pin is pulled.
bool press_waiting;
bool release_waiting;
int64_t press_time;
constexpr int64_t PRESS_KEPT_MS = 1500;

constexpr uint32_t SMOKE_COLOR = 80 | 80 << 8 | 80 << 16;
constexpr uint32_t SMOKE_LIGHT = 150 | 150 << 8 | 145 << 16; // the cloud left hanging

float clampf(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

bool finite3(const float v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// floor() as a cell number. Positions are kept finite and near the map, but a
// cell number must never come from an unbounded float.
int cell_of(float v) {
    return (int)std::floor(clampf(v, -1.0e6f, 1.0e6f));
}

// The flight's map test in wire axes: above the map is free, x and y wrap,
// the bottom layer counts as the one above it, below the map is solid.
bool wire_solid(int x, int y, int z) {
    if (z < 0)
        return false;
    if (z > 63)
        return true;
    if (z == 63)
        z = 62;
    x &= MAP_SIZE_X - 1;
    y &= MAP_SIZE_Z - 1;
    const MapCell cell = protocol_cell_to_world({x, y, z});
    return !map_is_air(cell.x, cell.y, cell.z);
}

void explode(const Grenade& g) {
    const float* p = g.position;
    const float* v = g.velocity;
    bool water = p[1] < 1.0f;
    sound_create_moving(false, water ? SOUND_WATEREXPLODE : SOUND_EXPLODE, p[0], p[1], p[2], v[0], v[1], v[2]);
    uint32_t color = SMOKE_COLOR;
    if (water) {
        int x = cell_of(p[0]) & (MAP_SIZE_X - 1), z = cell_of(p[2]) & (MAP_SIZE_Z - 1);
        color = map_get(x, 0, z);
    }
    game_debris(color, p[0], p[1] + 1.5f, p[2], 20.0f, 1.5f, 64, 0.1f, 0.5f);
    grenade_last_blast.time = clock_ms();
    memcpy(grenade_last_blast.position, p, sizeof grenade_last_blast.position);
    if (settings.explosion_effects && !water)
        game_smoke(SMOKE_LIGHT, p[0], p[1] + 0.5f, p[2], 24);
}

// Sends the local player's grenade and starts it through the same handler a
// relayed grenade takes.
void throw_local(float fuse, const float velocity[3]) {
    Player* local = player_local();
    PacketGrenade m {};
    m.player_id = local_player_id;
    m.fuse = fuse;
    protocol_position_to_wire(local->position, m.position);
    protocol_direction_to_wire(velocity, m.velocity);
    if (!weapon_send_grenade(m))
        return;
    if (local_status.grenades > 0)
        local_status.grenades--;
    read_PacketGrenade(m);
}

bool may_hold_grenade(const Player* local, int64_t now) {
    return local->alive && local->tool == TOOL_GRENADE && local_status.grenades > 0
        && now - local->tool_use_time >= TOOL_READY_MS;
}

} // namespace

Grenade* grenade_new() {
    Grenade* slot = &grenade_pool[GRENADE_POOL - 1];
    for (Grenade& g : grenade_pool)
        if (!g.active) {
            slot = &g;
            break;
        }
    *slot = Grenade {};
    slot->active = 1;
    return slot;
}

Grenade* grenade_start(int thrower, float fuse, const float position[3], const float velocity[3]) {
    if (!std::isfinite(fuse) || !finite3(position) || !finite3(velocity))
        return nullptr;
    Grenade* g = grenade_new();
    g->thrower = (uint8_t)thrower;
    g->fuse = clampf(fuse, 0.0f, GRENADE_FUSE_MAX);
    g->created = clock_ms();
    g->position[0] = clampf(position[0], -64.0f, MAP_SIZE_X + 64.0f);
    g->position[1] = clampf(position[1], -64.0f, MAP_SIZE_Y + 64.0f);
    g->position[2] = clampf(position[2], -64.0f, MAP_SIZE_Z + 64.0f);
    for (int i = 0; i < 3; i++)
        g->velocity[i] = clampf(velocity[i], -GRENADE_SPEED_MAX, GRENADE_SPEED_MAX);
    return g;
}

Grenade* grenade_start_wire(const PacketGrenade& m) {
    float position[3], velocity[3];
    if (!finite3(m.position) || !finite3(m.velocity))
        return nullptr;
    protocol_position_to_world(m.position, position);
    protocol_direction_to_world(m.velocity, velocity);
    return grenade_start(m.player_id, m.fuse, position, velocity);
}

int grenade_move(Grenade* grenade, float dt) {
    float f = dt * 32.0f;
    // Wire axes: x, y horizontal, z down.
    float o[3], v[3];
    protocol_position_to_wire(grenade->position, o);
    protocol_direction_to_wire(grenade->velocity, v);
    v[2] += dt; // gravity
    float n[3] = {o[0] + v[0] * f, o[1] + v[1] * f, o[2] + v[2] * f};
    int ox = cell_of(o[0]), oy = cell_of(o[1]), oz = cell_of(o[2]);
    int nx = cell_of(n[0]), ny = cell_of(n[1]), nz = cell_of(n[2]);
    int result = GRENADE_MOVED;
    if (!wire_solid(nx, ny, nz)) {
        memcpy(o, n, sizeof o);
    } else {
        result = (std::fabs(v[0]) > 0.1f || std::fabs(v[1]) > 0.1f || std::fabs(v[2]) > 0.1f)
                     ? GRENADE_BOUNCED_FAST
                     : GRENADE_BOUNCED;
        bool cx = nx != ox, cy = ny != oy, cz = nz != oz;
        auto test_a = [&] {
            if (cx && !wire_solid(ox, ny, nz))
                v[0] = -v[0];
            else if (cy && !wire_solid(nx, oy, nz))
                v[1] = -v[1];
        };
        if (cz && (cx || cy)) {
            if (!wire_solid(nx, ny, oz))
                v[2] = -v[2];
            else
                test_a();
        } else if (cz) {
            v[2] = -v[2];
        } else if (cx && cy) {
            test_a();
        } else if (cx) {
            v[0] = -v[0];
        } else if (cy) {
            v[1] = -v[1];
        }
        for (float& c : v)
            c *= GRENADE_REST;
    }
    protocol_position_to_world(o, grenade->position);
    protocol_direction_to_world(v, grenade->velocity);
    return result;
}

void grenade_update(float dt) {
    int64_t now = clock_ms();
    for (Grenade& g : grenade_pool) {
        if (!g.active)
            continue;
        if (clock_seconds_between(g.created, now) > g.fuse) {
            explode(g);
            g.active = 0;
            continue;
        }
        if (grenade_move(&g, dt) == GRENADE_BOUNCED_FAST)
            sound_create_moving(false, SOUND_GRENADEBOUNCE, g.position[0], g.position[1], g.position[2],
                                g.velocity[0], g.velocity[1], g.velocity[2]);
    }
}

int grenade_active_count() {
    int n = 0;
    for (const Grenade& g : grenade_pool)
        n += g.active;
    return n;
}

void grenade_clear() {
    memset(grenade_pool, 0, sizeof grenade_pool);
    pinned = press_waiting = release_waiting = false;
}

namespace {

bool pull_pin(Player* local, int64_t now) {
    if (!may_hold_grenade(local, now) || !weapon_send_grenade_ready())
        return false;
    sound_create(true, SOUND_PIN, 0.0f, 0.0f, 0.0f);
    local->primary_start = now;
    pinned = true;
    press_waiting = false;
    return true;
}

// The waiting press: taken once the grenade can be held, then thrown at once
// if its release came meanwhile; forgotten when the grenade is put away.
void serve_waiting_press(Player* local, int64_t now) {
    if (!press_waiting)
        return;
    if (!local->alive || local->tool != TOOL_GRENADE || local_status.grenades == 0 || now - press_time > PRESS_KEPT_MS) {
        press_waiting = release_waiting = false;
        return;
    }
    if (!pull_pin(local, now))
        return;
    if (release_waiting) {
        release_waiting = false;
        grenade_release();
    }
}

} // namespace

bool grenade_press() {
    Player* local = player_local();
    int64_t now = clock_ms();
    release_waiting = false;
    if (pull_pin(local, now))
        return true;
    // Not yet: kept, and taken as soon as the grenade is ready.
    press_waiting = local->alive && local->tool == TOOL_GRENADE && local_status.grenades > 0;
    press_time = now;
    return false;
}

void grenade_release() {
    if (press_waiting) {
        release_waiting = true; // a tap before the grenade was ready: thrown when it is
        return;
    }
    if (!pinned)
        return;
    pinned = false;
    Player* local = player_local();
    int64_t now = clock_ms();
    if (!local->alive || local->tool != TOOL_GRENADE || local_status.grenades == 0)
        return;
    float fuse = GRENADE_FUSE - clock_seconds_between(local->primary_start, now);
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    if (fuse > 0.0f) {
        for (int i = 0; i < 3; i++)
            velocity[i] = local->orientation[i] + local->velocity[i];
    } else {
        fuse = 0.0f;
    }
    throw_local(fuse, velocity);
    local->tool_use_time = now;
}

void grenade_hold_check() {
    Player* local = player_local();
    int64_t now = clock_ms();
    serve_waiting_press(local, now);
    if (pinned && (!local->alive || local->tool != TOOL_GRENADE || local_status.grenades == 0))
        pinned = false; // put away or died with the pin pulled: nothing to throw
    if (!pinned || !(local->fire_bits & FIRE_BIT_PRIMARY) || clock_seconds_between(local->primary_start, now) <= GRENADE_FUSE)
        return;
    pinned = false;
    const float still[3] = {0.0f, 0.0f, 0.0f};
    throw_local(0.0f, still);
    local->primary_start = now;
}

bool grenade_pinned() {
    return pinned;
}

// server_physics: every player's movement simulated with the client's own
// body step (player_physics), from the keys and facing the client reports,
// and the position reports checked against it as public servers do: a report
// sooner than 0.7 s after the previous one is ignored and the player snapped
// back, one that strays from the simulation snaps the player back, and one
// that is not a number gets the player kicked.
#include "server_internal.h"

#include "base/log.h"
#include "world/player_physics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint8_t KEY_JUMP = 1 << 4, KEY_CROUCH = 1 << 5;

bool world_solid(const void* context, int x, int y, int z) {
    return smap_solid(*(const ServerMap*)context, x, y, z);
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Vec3 body_position(const PlayerBody& b) { return Vec3{b.position[0], b.position[1], b.position[2]}; }

void set_body_position(PlayerBody* b, Vec3 v) {
    b->position[0] = b->eye[0] = v.x;
    b->position[1] = b->eye[1] = v.y;
    b->position[2] = b->eye[2] = v.z;
}

// A unit facing from the client's, or the last one when it has no length.
void set_facing(PlayerBody* b, Vec3 o) {
    float len = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
    if (!std::isfinite(len) || len < 1e-6f)
        return;
    b->orientation[0] = o.x / len;
    b->orientation[1] = o.y / len;
    b->orientation[2] = o.z / len;
}

// A flood of reports gets a few answers, not one each: the latest snap back
// already tells the client where it is.
void snap_back(Server* s, int id, double now) {
    Player& p = s->players[id];
    p.motion.snaps++;
    if (now - p.motion.last_snap < PHYSICS_SNAP_INTERVAL)
        return;
    p.motion.last_snap = now;
    server_send(s, id, proto_position(body_position(p.motion.body)));
}

} // namespace

void physics_spawn(Server* s, int id) {
    Player& p = s->players[id];
    PlayerMotion& m = p.motion;
    m = PlayerMotion();
    set_body_position(&m.body, p.position);
    set_facing(&m.body, p.orientation);
    m.body.step_time = -10;
}

void physics_tick(Server* s, double now, float dt) {
    PlayerWorld world = {world_solid, &s->map};
    for (int i = 0; i < (int)s->players.size(); i++) {
        Player& p = s->players[i];
        // Builders fly: their reports place them, and nothing pulls them down.
        if (!p.used || !p.joined || !p.alive || p.team < 0 || (p.bot && s->bots_still) || s->options.build)
            continue;
        PlayerBody& b = p.motion.body;
        uint8_t was = b.keys;
        b.keys = p.keys;
        b.fire = p.fire;
        b.tool = p.tool;
        set_facing(&b, p.orientation);
        // The client lowers itself when crouching on the ground and stands up
        // when there is room; the simulation does the same.
        if ((p.keys & KEY_CROUCH) && !(was & KEY_CROUCH) && !b.airborne) {
            b.position[2] += 0.9f;
            b.eye[2] += 0.9f;
        }
        if (!(p.keys & KEY_CROUCH) && (was & KEY_CROUCH)) {
            b.keys |= KEY_CROUCH;
            if (player_body_uncrouch(&b, &world))
                b.keys &= ~KEY_CROUCH;
        }
        if ((p.keys & KEY_JUMP) && !b.airborne)
            b.jump = 1;
        player_body_move(&b, &world, dt, now);
        p.position = body_position(b);
    }
}

bool physics_kick_non_finite(Server* s, int id, const ClientMessage& m) {
    if (!m.non_finite)
        return false;
    const char* what = m.id == PROTO_POSITION_DATA ? "position" : (m.id == PROTO_ORIENTATION_DATA ? "orientation" : "grenade");
    log_warn("Client %d sent a %s that is not a number: kicked", id, what);
    server_kick(s, id, m.id == PROTO_POSITION_DATA ? "Invalid position"
                       : (m.id == PROTO_ORIENTATION_DATA ? "Invalid orientation" : "Invalid grenade"),
                DISCONNECT_KICKED);
    return true;
}

Vec3 physics_unit_facing(Vec3 o, Vec3 previous) {
    // In double: a float's square of 3e38 is infinite, of 1e-45 nothing.
    double x = o.x, y = o.y, z = o.z, len = std::sqrt(x * x + y * y + z * z);
    if (!std::isfinite(len) || len < 1e-6)
        return previous;
    return Vec3{(float)(x / len), (float)(y / len), (float)(z / len)};
}

void physics_report_position(Server* s, int id, const ClientMessage& m) {
    Player& p = s->players[id];
    if (!finite(m.position)) {
        server_kick(s, id, "Invalid position", DISCONNECT_KICKED);
        return;
    }
    if (!p.alive)
        return;
    double now = server_now(s);
    PlayerMotion& motion = p.motion;
    if (!s->options.check_positions) {
        // Taken as reported, within the map and a map's height above it.
        Vec3 at{std::clamp(m.position.x, 0.0f, (float)MAPGEN_SIZE_X), std::clamp(m.position.y, 0.0f, (float)MAPGEN_SIZE_Y),
                std::clamp(m.position.z, -(float)MAPGEN_DEPTH, (float)MAPGEN_DEPTH)};
        set_body_position(&motion.body, at);
        p.position = at;
        return;
    }
    double since = now - motion.last_report;
    motion.last_report = now;
    if (since < PHYSICS_REPORT_INTERVAL) {
        server_log_client(s, id, "Position from client %d ignored: %.2f s after the last", id, since);
        snap_back(s, id, now);
        return;
    }
    Vec3 here = body_position(motion.body);
    float dx = m.position.x - here.x, dy = m.position.y - here.y, dz = m.position.z - here.z;
    float off = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (off > PHYSICS_SNAP_DISTANCE) {
        server_log_client(s, id, "Position from client %d is %.1f blocks from the simulation: snapped back", id, off);
        snap_back(s, id, now);
        return;
    }
    server_log_client(s, id, "Position from client %d taken, %.2f blocks from the simulation, at %.1f %.1f %.1f", id, off,
             m.position.x, m.position.y, m.position.z);
    set_body_position(&motion.body, m.position);
    p.position = m.position;
}

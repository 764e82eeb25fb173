// server_bots: simple players that walk the surface of the map and look
// around, so that someone alone on the server sees others moving.
#include "server_internal.h"

#include "base/log.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int WATER_DEPTH = 62;
constexpr uint8_t KEY_FORWARD = 1, KEY_JUMP = 1 << 4, KEY_CROUCH = 1 << 5, KEY_SPRINT = 1 << 7;

double uniform(Server* s, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(s->rng);
}

int team_for_bot(const Server* s) {
    int count[2] = {0, 0};
    for (const Player& p : s->players)
        if (p.used && p.joined && p.team >= 0) count[p.team]++;
    return count[1] < count[0] ? 1 : 0;
}

void set_keys(Server* s, int id, uint8_t keys) {
    Player& p = s->players[id];
    if (p.keys == keys) return;
    p.keys = keys;
    server_send_all(s, proto_input_data((uint8_t)id, keys), id);
}

// Walks by its keys, like a client: the physics (server_physics.cpp) moves
// it, climbs one-block steps and lands it. Turns away from water and the map
// edge, jumps at higher steps and now and then, crouches for a while now and
// then, and starts over elsewhere when walled in.
void bot_step(Server* s, int id, double now, double dt) {
    Player& p = s->players[id];
    Bot& b = p.ai;
    if (now >= b.next_turn) {
        b.heading += uniform(s, -1.5, 1.5);
        b.next_turn = now + uniform(s, 2, 6);
    }
    b.look_phase += dt;
    int hx = std::clamp((int)p.position.x, 0, 511), hy = std::clamp((int)p.position.y, 0, 511);
    double ax = p.position.x + std::cos(b.heading) * 1.5, ay = p.position.y + std::sin(b.heading) * 1.5;
    int here = smap_top(s->map, hx, hy);
    bool edge = ax < 3 || ax >= 509 || ay < 3 || ay >= 509;
    int there = edge ? here : smap_top(s->map, (int)ax, (int)ay);
    if (edge || there >= WATER_DEPTH) {
        b.heading += M_PI / 2 + uniform(s, 0, M_PI);
        b.next_turn = now + uniform(s, 1, 4);
    }
    // Progress over the last second and a half.
    if (now >= b.check_at) {
        double dx = p.position.x - b.check_x, dy = p.position.y - b.check_y;
        bool stuck = dx * dx + dy * dy < 1.0;
        if (!stuck) {
            b.stuck_since = -1;
        } else {
            if (b.stuck_since < 0) b.stuck_since = now;
            b.heading += M_PI / 2 + uniform(s, 0, M_PI);
            b.next_turn = now + uniform(s, 1, 4);
        }
        b.check_x = p.position.x;
        b.check_y = p.position.y;
        b.check_at = now + 1.5;
    }
    // Walled in on every side (a pit, a tower top): start over elsewhere.
    if (b.stuck_since >= 0 && now - b.stuck_since > 6) {
        b.stuck_since = -1;
        game_spawn(s, id);
        return;
    }
    if (b.next_crouch == 0) b.next_crouch = now + uniform(s, 2, 6);
    if (b.next_jump == 0) b.next_jump = now + uniform(s, 2, 6);
    if (now >= b.next_crouch) {
        b.crouch_until = now + uniform(s, 1, 2.5);
        b.next_crouch = now + uniform(s, 8, 16);
    }
    bool jump = there <= here - 2 || now >= b.next_jump;
    uint8_t keys = KEY_FORWARD;
    // Sprinting on level ground; a sprinter cannot climb, so not before a step.
    if (there == here && now >= b.crouch_until) keys |= KEY_SPRINT;
    if (now < b.crouch_until) {
        keys |= KEY_CROUCH;
    } else if (jump && !p.motion.body.airborne) {
        keys |= KEY_JUMP;
        if (now >= b.next_jump) b.next_jump = now + uniform(s, 4, 10);
    }
    set_keys(s, id, keys);
    // Look along the way, the head swinging a little from side to side and up
    // and down (the walk follows the facing, as a client's does).
    double yaw = b.heading + 0.25 * std::sin(b.look_phase * 0.9);
    double pitch = 0.3 * std::sin(b.look_phase * 0.6);
    p.orientation = Vec3{(float)(std::cos(yaw) * std::cos(pitch)), (float)(std::sin(yaw) * std::cos(pitch)),
                         (float)std::sin(pitch)};
}

} // namespace

int bots_add(Server* s, int count) {
    static const char* NAMES[] = {"Alder", "Birch", "Cedar", "Dogwood", "Elm", "Fir", "Ginkgo", "Hazel",
                                  "Ivy", "Juniper", "Kauri", "Larch", "Maple", "Nutmeg", "Oak", "Pine"};
    int added = 0;
    for (; added < count; added++) {
        int id = game_free_slot(s);
        if (id < 0) break;
        Player& p = s->players[id];
        p = Player();
        p.used = true;
        p.bot = true;
        p.ai.heading = uniform(s, 0, 2 * M_PI);
        p.ai.look_phase = uniform(s, 0, 10);
        Rgb color{(uint8_t)(s->rng() & 255), (uint8_t)(s->rng() & 255), (uint8_t)(s->rng() & 255)};
        std::string name = std::string("Bot ") + NAMES[id % 16];
        game_join(s, id, team_for_bot(s), (int)(s->rng() % 3), name, color);
    }
    return added;
}

void bots_remove_all(Server* s) {
    for (int i = 0; i < (int)s->players.size(); i++) {
        if (!s->players[i].bot) continue;
        game_player_leaves(s, i);
        s->players[i] = Player();
    }
}

void bots_tick(Server* s, double now, double dt) {
    for (int i = 0; i < (int)s->players.size(); i++) {
        const Player& p = s->players[i];
        if (!p.used || !p.bot || !p.joined || !p.alive) continue;
        if (s->bots_still)
            set_keys(s, i, 0);
        else
            bot_step(s, i, now, dt);
    }
}

// server_bots: simple players that walk the surface of the map and look
// around, so that someone alone on the server sees others moving.
#include "server_internal.h"

#include "log.h"

#include <cmath>

namespace {

constexpr double BOT_SPEED = 8.0;    // blocks per second, a walk on flat ground
constexpr int WATER_DEPTH = 62;
constexpr uint8_t KEY_FORWARD = 1;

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

void bot_step(Server* s, int id, double now, double dt) {
    Player& p = s->players[id];
    Bot& b = p.ai;
    if (now >= b.next_turn) {
        b.heading += uniform(s, -1.5, 1.5);
        b.next_turn = now + uniform(s, 2, 6);
    }
    b.look_phase += dt;
    double step = BOT_SPEED * dt;
    double nx = p.position.x + std::cos(b.heading) * step, ny = p.position.y + std::sin(b.heading) * step;
    int here = smap_top(s->map, (int)p.position.x, (int)p.position.y);
    bool moved = false;
    if (nx >= 2 && nx < 510 && ny >= 2 && ny < 510) {
        int there = smap_top(s->map, (int)nx, (int)ny);
        // One block up at most, never into water.
        if (there >= here - 1 && there < WATER_DEPTH) {
            p.position = Vec3{(float)nx, (float)ny, there - 2.25f};
            moved = true;
        }
    }
    if (moved) {
        b.stuck_since = -1;
    } else {
        b.heading += M_PI / 2 + uniform(s, 0, M_PI);
        b.next_turn = now + uniform(s, 1, 4);
        if (b.stuck_since < 0) b.stuck_since = now;
        // Walled in on every side (a pit, a tower top): start over elsewhere.
        if (now - b.stuck_since > 3) {
            b.stuck_since = -1;
            game_spawn(s, id);
            return;
        }
    }
    set_keys(s, id, moved ? KEY_FORWARD : 0);
    // Look along the way, swinging the head from side to side and up and down.
    double yaw = b.heading + 0.7 * std::sin(b.look_phase * 0.9);
    double pitch = 0.35 * std::sin(b.look_phase * 0.6);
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
        if (p.used && p.bot && p.joined && p.alive) bot_step(s, i, now, dt);
    }
}

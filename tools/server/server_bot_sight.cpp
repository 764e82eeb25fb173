// server_bot_sight: what a bot can see and hit. Rays step through the map
// cell by cell as a shot's does (outside the map sideways stops a ray, above
// it is open), and bodies are the boxes a shot meets: head, torso and legs.
#include "server_bots.h"

#include <cmath>

namespace {

constexpr float HEAD_HALF = 0.35f;  // a cube about the eye
constexpr float BODY_HALF = 0.45f;  // torso and legs, sideways
constexpr float ARM_REACH = 0.6f;   // the arms stand out beside the torso

struct Box {
    float lo[3], hi[3];
};

bool cell_blocks(const ServerMap& map, int x, int y, int z) {
    if (x < 0 || x >= 512 || y < 0 || y >= 512 || z >= 64) return true;
    if (z < 0) return false;
    return smap_solid(map, x, y, z);
}

// The distance along dir to where the ray enters the box, or -1 when it
// misses.
float ray_box(Vec3 o, Vec3 d, const Box& b) {
    float from[3] = {o.x, o.y, o.z}, dir[3] = {d.x, d.y, d.z};
    float t0 = 0, t1 = 1e9f;
    for (int a = 0; a < 3; a++) {
        if (std::fabs(dir[a]) < 1e-9f) {
            if (from[a] < b.lo[a] || from[a] > b.hi[a]) return -1;
            continue;
        }
        float u = (b.lo[a] - from[a]) / dir[a], v = (b.hi[a] - from[a]) / dir[a];
        if (u > v) std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        if (t0 > t1) return -1;
    }
    return t0;
}

// The parts of a body standing (or crouching) at p, with their hit types.
int body_boxes(const Player& p, Box out[4], int types[4]) {
    Vec3 e = bot_eye(p);
    bool crouched = p.keys & KEY_BIT_CROUCH;
    float torso_end = crouched ? 1.0f : 1.35f, feet = crouched ? 1.35f : 2.25f;
    out[0] = {{e.x - HEAD_HALF, e.y - HEAD_HALF, e.z - HEAD_HALF}, {e.x + HEAD_HALF, e.y + HEAD_HALF, e.z + HEAD_HALF}};
    types[0] = 1;
    out[1] = {{e.x - BODY_HALF * 0.8f, e.y - BODY_HALF * 0.8f, e.z + HEAD_HALF}, {e.x + BODY_HALF * 0.8f, e.y + BODY_HALF * 0.8f, e.z + torso_end}};
    types[1] = 0;
    out[2] = {{e.x - BODY_HALF * 0.7f, e.y - BODY_HALF * 0.7f, e.z + torso_end}, {e.x + BODY_HALF * 0.7f, e.y + BODY_HALF * 0.7f, e.z + feet}};
    types[2] = 3;
    // Last: the arms' box holds the torso, and counts only where the others miss.
    out[3] = {{e.x - ARM_REACH, e.y - ARM_REACH, e.z + HEAD_HALF}, {e.x + ARM_REACH, e.y + ARM_REACH, e.z + torso_end * 0.8f}};
    types[3] = 2;
    return 4;
}

float length(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

} // namespace

Vec3 bot_eye(const Player& p) { return p.position; }

float bot_ray_map(const ServerMap& map, Vec3 from, Vec3 dir, float range) {
    int cell[3] = {(int)std::floor(from.x), (int)std::floor(from.y), (int)std::floor(from.z)};
    float o[3] = {from.x, from.y, from.z}, d[3] = {dir.x, dir.y, dir.z};
    int step[3];
    float next[3], delta[3];
    for (int a = 0; a < 3; a++) {
        if (d[a] > 0) {
            step[a] = 1;
            delta[a] = 1 / d[a];
            next[a] = (cell[a] + 1 - o[a]) / d[a];
        } else if (d[a] < 0) {
            step[a] = -1;
            delta[a] = -1 / d[a];
            next[a] = (o[a] - cell[a]) / -d[a];
        } else {
            step[a] = 0;
            delta[a] = next[a] = 1e30f;
        }
    }
    if (cell_blocks(map, cell[0], cell[1], cell[2])) return 0;
    for (;;) {
        int a = next[0] < next[1] ? (next[0] < next[2] ? 0 : 2) : (next[1] < next[2] ? 1 : 2);
        float t = next[a];
        if (t > range) return range;
        cell[a] += step[a];
        next[a] += delta[a];
        if (cell_blocks(map, cell[0], cell[1], cell[2])) return t;
    }
}

bool bot_ray_free(const ServerMap& map, Vec3 from, Vec3 to) {
    Vec3 d{to.x - from.x, to.y - from.y, to.z - from.z};
    float len = length(d);
    if (len < 1e-4f) return true;
    Vec3 u{d.x / len, d.y / len, d.z / len};
    return bot_ray_map(map, from, u, len) >= len;
}

bool bot_sees(const Server* s, int viewer, int target) {
    const Player& v = s->players[viewer];
    const Player& t = s->players[target];
    const BotSkill& skill = bot_skill(s);
    Vec3 eye = bot_eye(v);
    Vec3 head = bot_eye(t), body{head.x, head.y, head.z + 1.0f};
    Vec3 d{head.x - eye.x, head.y - eye.y, head.z - eye.z};
    float dist = length(d);
    if (dist > skill.sight_range) return false;
    if (dist > 1e-3f) {
        float facing = std::cos(v.ai.pitch) * (std::cos(v.ai.yaw) * d.x + std::sin(v.ai.yaw) * d.y) +
                       std::sin(v.ai.pitch) * d.z;
        if (facing / dist < std::cos(skill.view_half_angle)) return false;
    }
    return bot_ray_free(s->map, eye, head) || bot_ray_free(s->map, eye, body);
}

int bot_shot(const Server* s, int shooter, Vec3 dir, float range, int* hit_type) {
    Vec3 eye = bot_eye(s->players[shooter]);
    float wall = bot_ray_map(s->map, eye, dir, range);
    int best = -1;
    float best_t = wall;
    for (int i = 0; i < (int)s->players.size(); i++) {
        const Player& p = s->players[i];
        if (i == shooter || !p.used || !p.joined || !p.alive || p.team < 0) continue;
        Box boxes[4];
        int types[4];
        int n = body_boxes(p, boxes, types);
        bool met = false;
        for (int k = 0; k < n; k++) {
            if (k == n - 1 && met) break;
            float t = ray_box(eye, dir, boxes[k]);
            if (t >= 0 && t < best_t) {
                met = true;
                best_t = t;
                best = i;
                *hit_type = types[k];
            }
        }
    }
    return best;
}

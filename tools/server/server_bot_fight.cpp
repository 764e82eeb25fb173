// server_bot_fight: a bot's fighting, with a client's weapon rules. It keeps
// its own magazine and reserve as a client does, holds the trigger only
// while it shoots (the server counts rounds by the trigger), fires once per
// fire delay with the weapon's spread, reloads for as long as a client
// does, and reports what its shots meet as a client's PacketHit, so that
// the server's hit rules judge them. Close up it swings the spade; at a
// group or an opponent gone behind cover it throws a grenade.
#include "server_bots.h"

#include "base/log.h"

#include <cmath>

namespace {

constexpr int MAGAZINE[3] = {10, 30, 6};
constexpr int RESERVE[3] = {50, 120, 48};
constexpr double FIRE_DELAY[3] = {0.5, 0.1, 1.0};
constexpr int PELLETS[3] = {1, 1, 8};
constexpr float SPREAD[3] = {0.006f, 0.012f, 0.024f};
constexpr double RELOAD_SECONDS = 2.5, SHELL_SECONDS = 0.5;
constexpr double TOOL_SWITCH = 0.5;
constexpr double LOOK_INTERVAL = 0.1;
constexpr double FORGET_AFTER = 6;      // seconds out of sight before the target is let go
constexpr double SPADE_RANGE = 3.0, SPADE_REACH = 4.0, SWING_INTERVAL = 0.2;
constexpr double GRENADE_MIN = 7, GRENADE_MAX = 28, GROUP_RADIUS = 4;
constexpr double GRENADE_COOLDOWN = 5;
constexpr float GRENADE_SPEED = 1.0f;   // a thrown grenade leaves at the facing's length

int weapon(const Player& p) { return std::min<int>(p.weapon, 2); }

bool enemy(const Player& a, const Player& b) {
    return b.used && b.joined && b.alive && b.team >= 0 && a.team >= 0 && b.team != a.team;
}

float dist3(Vec3 a, Vec3 b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Vec3 facing_of(float yaw, float pitch) {
    return Vec3{std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), std::sin(pitch)};
}

void angles_to(Vec3 from, Vec3 to, float* yaw, float* pitch) {
    float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    *yaw = std::atan2(dy, dx);
    *pitch = std::atan2(dz, std::sqrt(dx * dx + dy * dy));
}

ClientMessage message(uint8_t id, int player) {
    ClientMessage m;
    m.id = id;
    m.player = (uint8_t)player;
    return m;
}

void set_fire(Server* s, int id, bool held) {
    Player& p = s->players[id];
    if (((p.fire & 1) != 0) == held) return;
    ClientMessage m = message(PROTO_WEAPON_INPUT, id);
    m.fire = held ? 1 : 0;
    bot_send(s, id, m);
}

} // namespace

void bot_set_tool(Server* s, int id, int tool, double now) {
    Player& p = s->players[id];
    if (p.tool == tool) return;
    set_fire(s, id, false);
    ClientMessage m = message(PROTO_SET_TOOL, id);
    m.tool = (uint8_t)tool;
    bot_send(s, id, m);
    p.ai.tool_ready = now + TOOL_SWITCH;
}

namespace {

void start_reload(Server* s, int id, double now) {
    Player& p = s->players[id];
    Bot& b = p.ai;
    int w = weapon(p);
    if (b.reload_done >= 0 || b.reserve <= 0 || b.magazine >= MAGAZINE[w]) return;
    set_fire(s, id, false);
    ClientMessage m = message(PROTO_WEAPON_RELOAD, id);
    m.magazine = (uint8_t)b.magazine;
    m.reserve = (uint8_t)std::min(b.reserve, 255);
    bot_send(s, id, m);
    int missing = std::min(MAGAZINE[w] - b.magazine, b.reserve);
    b.reload_done = now + (w == 2 ? SHELL_SECONDS * missing : RELOAD_SECONDS);
}

void reload_progress(Player& p, double now) {
    Bot& b = p.ai;
    if (b.reload_done < 0 || now < b.reload_done) return;
    int amount = std::min(MAGAZINE[weapon(p)] - b.magazine, b.reserve);
    b.magazine += std::max(0, amount);
    b.reserve -= std::max(0, amount);
    b.reload_done = -1;
}

// A direction with the weapon's spread, as a client adds it: halved when
// crouching with a weapon other than the shotgun.
Vec3 spread(Server* s, const Player& p, Vec3 d) {
    int w = weapon(p);
    float k = SPREAD[w];
    if ((p.keys & KEY_BIT_CROUCH) && w != 2) k *= 0.5f;
    auto r = [&]() { return (float)((int)(s->rng() % 32768) - (int)(s->rng() % 32768)) / 16383.0f; };
    Vec3 o{d.x + k * r(), d.y + k * r(), d.z + k * r()};
    float len = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
    return Vec3{o.x / len, o.y / len, o.z / len};
}

void report_hit(Server* s, int id, int target, int hit_type) {
    ClientMessage m = message(PROTO_HIT, target);
    m.hit_type = (uint8_t)hit_type;
    bot_send(s, id, m);
}

void shoot(Server* s, int id) {
    Player& p = s->players[id];
    int w = weapon(p);
    for (int i = 0; i < PELLETS[w]; i++) {
        int type = 0;
        int target = bot_shot(s, id, spread(s, p, p.orientation), 128, &type);
        if (target >= 0 && enemy(p, s->players[target])) report_hit(s, id, target, type);
    }
}

// The nearest opponent in sight; the current one is kept unless another is
// much nearer.
void look(Server* s, int id, double now) {
    Player& p = s->players[id];
    Bot& b = p.ai;
    if (now < b.next_look) return;
    b.next_look = now + LOOK_INTERVAL;
    int best = -1;
    float best_d = 1e9f;
    bool current_seen = false;
    for (int i = 0; i < (int)s->players.size(); i++) {
        const Player& o = s->players[i];
        if (!enemy(p, o) || !bot_sees(s, id, i)) continue;
        float d = dist3(p.position, o.position);
        if (i == b.target) {
            current_seen = true;
            d *= 0.5f;
        }
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    if (best < 0) return;
    if (best != b.target || now - b.seen_at > 1.5) {
        if (!(best == b.target && current_seen)) b.noticed_at = now;
        b.target = best;
    }
    b.seen_at = now;
    b.last_seen = s->players[best].position;
}

// Enemies within GROUP_RADIUS of a point.
int group_at(const Server* s, const Player& p, Vec3 at) {
    int n = 0;
    for (const Player& o : s->players)
        if (enemy(p, o) && dist3(o.position, at) < GROUP_RADIUS) n++;
    return n;
}

// A throw that lands near `to`: the facing's pitch and the fuse from a
// flight simulated as the grenade flies (gravity per step, the speed in
// blocks per 1/32 s).
bool plan_throw(Vec3 from, Vec3 to, Vec3* velocity, float* fuse) {
    float yaw = std::atan2(to.y - from.y, to.x - from.x);
    float want = std::sqrt((to.x - from.x) * (to.x - from.x) + (to.y - from.y) * (to.y - from.y));
    float best_err = 1e9f;
    for (float pitch = -1.1f; pitch <= 0.5f; pitch += 0.05f) {
        Vec3 v = facing_of(yaw, pitch);
        v = Vec3{v.x * GRENADE_SPEED, v.y * GRENADE_SPEED, v.z * GRENADE_SPEED};
        Vec3 g = from, start = v;
        float t = 0, dt = 1.0f / 60;
        while (t < 2.5f) {
            v.z += dt;
            g = Vec3{g.x + v.x * dt * 32, g.y + v.y * dt * 32, g.z + v.z * dt * 32};
            t += dt;
            if (v.z > 0 && g.z >= to.z) break;
        }
        float reached = std::sqrt((g.x - from.x) * (g.x - from.x) + (g.y - from.y) * (g.y - from.y));
        float err = std::fabs(reached - want);
        if (err < best_err) {
            best_err = err;
            *velocity = start;
            *fuse = std::clamp(t + 0.2f, 0.5f, 2.5f);
        }
    }
    return best_err < 3;
}

void grenade_step(Server* s, int id, double now, BotFight* f) {
    Player& p = s->players[id];
    Bot& b = p.ai;
    f->engaged = true;
    angles_to(bot_eye(p), b.throw_at, &f->yaw, &f->pitch);
    bot_set_tool(s, id, TOOL_GRENADE, now);
    if (now < b.tool_ready) return;
    Vec3 velocity;
    float fuse = 0;
    if (p.grenades > 0 && plan_throw(bot_eye(p), b.throw_at, &velocity, &fuse)) {
        ClientMessage m = message(PROTO_GRENADE, id);
        m.fuse = fuse;
        m.position = p.position;
        m.direction = velocity;
        bot_send(s, id, m);
    }
    b.throwing = false;
    b.next_grenade = now + GRENADE_COOLDOWN;
    bot_set_tool(s, id, TOOL_GUN, now);
}

bool wants_grenade(Server* s, const Player& p, Vec3 at, bool hidden, double now) {
    const Bot& b = p.ai;
    if (p.grenades <= 0 || now < b.next_grenade || b.reload_done >= 0) return false;
    float d = dist3(p.position, at);
    if (d < GRENADE_MIN || d > GRENADE_MAX) return false;
    if (!hidden && group_at(s, p, at) < 2) return false;
    return bot_uniform(s, 0, 1) < bot_skill(s).grenade_rate * SERVER_TICK;
}

// Close up: the spade, a swing every 0.2 s while the facing is on the target.
void swing(Server* s, int id, bool on_target, double now) {
    Player& p = s->players[id];
    Bot& b = p.ai;
    bot_set_tool(s, id, TOOL_SPADE, now);
    if (!on_target || now < b.next_swing || now < b.tool_ready) return;
    b.next_swing = now + SWING_INTERVAL;
    int type = 0;
    int hit = bot_shot(s, id, p.orientation, (float)SPADE_REACH, &type);
    if (hit >= 0 && enemy(p, s->players[hit])) report_hit(s, id, hit, 4);
}

// The gun: the trigger held only while the facing is on the target, a shot
// at the press and one per fire delay after it, as the server counts
// rounds; empty, a reload while backing away.
void fire_gun(Server* s, int id, bool on_target, float d, double now, BotFight* f) {
    Player& p = s->players[id];
    Bot& b = p.ai;
    bot_set_tool(s, id, TOOL_GUN, now);
    int w = weapon(p);
    if (b.reload_done >= 0 || b.magazine <= 0) {
        set_fire(s, id, false);
        if (b.magazine <= 0) start_reload(s, id, now);
        f->retreat = true;
        return;
    }
    // Crouched for a steadier aim at range, as a player would.
    f->crouch = d > 20 && w != 2;
    if (!on_target) {
        set_fire(s, id, false);
        return;
    }
    if (!(p.fire & 1)) {
        if (now < b.next_shot) return;
        b.next_shot = now;
        set_fire(s, id, true);
    }
    if (now >= b.next_shot) {
        shoot(s, id);
        b.magazine--;
        b.next_shot += FIRE_DELAY[w];
        if (b.magazine <= 0) set_fire(s, id, false);
    }
}

} // namespace

void bot_weapon_reset(Server* s, int id) {
    Player& p = s->players[id];
    Bot& b = p.ai;
    b.magazine = MAGAZINE[weapon(p)];
    b.reserve = RESERVE[weapon(p)];
    b.reload_done = -1;
    b.next_shot = 0;
    b.tool_ready = server_now(s) + TOOL_SWITCH;
    b.target = -1;
    b.throwing = false;
}

BotFight bot_fight(Server* s, int id, double now) {
    Player& p = s->players[id];
    Bot& b = p.ai;
    const BotSkill& skill = bot_skill(s);
    BotFight f;
    reload_progress(p, now);
    look(s, id, now);
    if (b.throwing) {
        grenade_step(s, id, now, &f);
        return f;
    }
    if (b.target >= 0 && (!enemy(p, s->players[b.target]) || now - b.seen_at > FORGET_AFTER)) b.target = -1;
    if (b.target < 0) {
        set_fire(s, id, false);
        if (p.tool != TOOL_GUN && now >= b.tool_ready && p.tool != TOOL_BLOCK && p.tool != TOOL_SPADE) bot_set_tool(s, id, TOOL_GUN, now);
        if (b.magazine < MAGAZINE[weapon(p)] / 2) start_reload(s, id, now);
        return f;
    }
    const Player& t = s->players[b.target];
    bool visible = now - b.seen_at < LOOK_INTERVAL * 1.5;
    if (now >= b.next_error) {
        b.error_yaw = (float)bot_normal(s, skill.aim_error);
        b.error_pitch = (float)bot_normal(s, skill.aim_error * 0.6);
        b.aim_head = bot_uniform(s, 0, 1) < skill.head_share;
        b.next_error = now + bot_uniform(s, 0.3, 0.8);
    }
    Vec3 eye = bot_eye(p);
    Vec3 at = visible ? t.position : b.last_seen;
    Vec3 aim{at.x, at.y, at.z + (visible && b.aim_head ? 0.0f : 0.8f)};
    f.engaged = true;
    angles_to(eye, aim, &f.yaw, &f.pitch);
    f.yaw += b.error_yaw;
    f.pitch += b.error_pitch;
    float d = dist3(eye, at);
    if (!visible) {
        set_fire(s, id, false);
        f.chase = true;
        f.chase_to = b.last_seen;
        if (wants_grenade(s, p, b.last_seen, true, now)) {
            b.throwing = true;
            b.throw_at = Vec3{b.last_seen.x, b.last_seen.y, b.last_seen.z + 2.0f};
        }
        return f;
    }
    if (wants_grenade(s, p, t.position, false, now)) {
        b.throwing = true;
        b.throw_at = Vec3{t.position.x, t.position.y, t.position.z + 2.0f};
        return f;
    }
    bool ready = now >= b.noticed_at + skill.reaction && now >= b.tool_ready;
    // Aligned: the facing it has (not the one it wants) points at the target.
    Vec3 o = p.orientation;
    Vec3 to{aim.x - eye.x, aim.y - eye.y, aim.z - eye.z};
    float cosine = (o.x * to.x + o.y * to.y + o.z * to.z) / std::max(d, 0.01f);
    bool aligned = cosine > std::cos(0.06f + 0.6f / std::max(d, 1.0f));
    if (d < SPADE_RANGE)
        swing(s, id, ready && aligned, now);
    else
        fire_gun(s, id, ready && aligned, d, now, &f);
    return f;
}

// server_game: the rules of play. Simple and plausible rather than
// competitive; the actions a client takes are checked as public servers
// check them (tool, reach, rate, with a kick for a client that keeps acting
// faster than its tools allow), so that a client's tests meet the same
// limits here as online.
#include "server_internal.h"

#include "base/log.h"

#include <cmath>

namespace {

constexpr double BUILD_REACH = 6;      // builds and digs, from the player's body
constexpr double GUN_RANGE = 128;      // the client's hit scan
constexpr double SPADE_RANGE = 4;
constexpr double RANGE_SLACK = 4;      // positions lag behind the client a little
constexpr double OBJECT_REACH = 5;     // intel pickup, capture, restock
constexpr double RESTOCK_INTERVAL = 15;
constexpr double GRENADE_RADIUS = 8;
constexpr double TERRITORY_RADIUS = 10;
constexpr int DRY_LIMIT = 62;          // a column whose top is deeper is water

// Actions and the shortest time public servers allow before one of a kind.
// Block actions (builds, digs, lines and a gun's destroys) share one timer
// per player, and each is measured against its own kind's interval since
// the last block action of any kind; grenades have their own timer. One
// that comes sooner is ignored and counts; VIOLATION_LIMIT of them within
// VIOLATION_WINDOW seconds get the player kicked. Hits are not on these
// timers: a gun's hit is held to the weapon's rate of fire (game_hit).
enum ActionKind { ACTION_SPADE, ACTION_BLOCK, ACTION_GRENADE, ACTION_RIFLE, ACTION_SMG, ACTION_SHOTGUN };
constexpr double ACTION_INTERVAL[] = {0.1, 0.1, 1.0, 0.2, 0.05, 0.3};
constexpr const char* ACTION_NAMES[] = {"spade", "block", "grenade", "rifle", "smg", "shotgun"};
constexpr int VIOLATION_LIMIT = 10;
constexpr double VIOLATION_WINDOW = 60;
// Magazine size, fire delay (seconds) and pellets per shot by weapon, for
// the server's count.
constexpr int MAGAZINE_SIZE[3] = {10, 30, 6};
constexpr double FIRE_DELAY[3] = {0.5, 0.1, 1.0};
constexpr int PELLETS[3] = {1, 1, 8};
// A reload's answer comes when the client's reload ends: rifle and SMG after
// RELOAD_SECONDS, the shotgun after SHELL_SECONDS per shell.
constexpr double RELOAD_SECONDS = 2.5, SHELL_SECONDS = 0.5;
// Hits: a shot's hits (the shotgun's pellets) arrive together, within
// PELLET_WINDOW; the budget of shots holds SHOT_BUDGET_MAX, so that a shot
// that a lost datagram held back by up to half a fire delay still counts,
// and two in one moment never do. A hit comes a little after the
// shot that spent the magazine's last round: the magazine is empty to a hit
// MAGAZINE_GRACE fire delays after that.
constexpr double PELLET_WINDOW = 0.05;
constexpr double SHOT_BUDGET_MAX = 1.5;
constexpr double MAGAZINE_GRACE = 0.5;
// Chat: at most CHAT_LINES lines in CHAT_WINDOW seconds.
constexpr int CHAT_LINES = 5;
constexpr double CHAT_WINDOW = 10;

const char* KILL_NAMES[] = {"weapon", "headshot", "spade", "grenade", "fall", "team change", "weapon change"};

// Damage per hit by weapon and hit type (torso, head, arms, legs); the
// spade (hit type 4) is the same for everyone.
constexpr int DAMAGE[3][4] = {{49, 100, 33, 33}, {29, 75, 18, 18}, {27, 37, 16, 16}};
constexpr int SPADE_DAMAGE = 80;

uint32_t store_color(Rgb c) { return (uint32_t)c.b | (uint32_t)c.g << 8 | (uint32_t)c.r << 16; }

const char* team_text(const Server* s, int team) {
    return team == 0 || team == 1 ? s->state.team_name[team].c_str() : "Spectator";
}

bool in_game(const Player& p) { return p.used && p.joined; }
bool playing(const Player& p) { return in_game(p) && p.alive && p.team >= 0; }

double distance(Vec3 a, double x, double y, double z) {
    return std::sqrt((a.x - x) * (a.x - x) + (a.y - y) * (a.y - y) + (a.z - z) * (a.z - z));
}

// Distance from the player's body centre to a cell centre.
double cell_distance(const Player& p, int x, int y, int z) {
    return distance(Vec3{p.position.x, p.position.y, p.position.z + 0.9f}, x + 0.5, y + 0.5, z + 0.5);
}

bool near_object(const Player& p, Vec3 o) {
    double dx = p.position.x - o.x, dy = p.position.y - o.y;
    return dx * dx + dy * dy < OBJECT_REACH * OBJECT_REACH && std::fabs(p.position.z + 1 - o.z) < 4;
}

// Client positions are kept near the map, so that later integer conversions
// stay defined whatever a client reports.
Vec3 keep_near_map(Vec3 v) {
    return Vec3{std::clamp(v.x, -64.0f, 576.0f), std::clamp(v.y, -64.0f, 576.0f), std::clamp(v.z, -64.0f, 128.0f)};
}

Vec3 limit_speed(Vec3 v) {
    return Vec3{std::clamp(v.x, -16.0f, 16.0f), std::clamp(v.y, -16.0f, 16.0f), std::clamp(v.z, -16.0f, 16.0f)};
}

bool in_world(int x, int y, int z) { return x >= 0 && x < 512 && y >= 0 && y < 512 && z >= 0 && z < 64; }

// The nearest dry column to (x, y), searched in growing squares.
void dry_column(const Server* s, int* x, int* y) {
    for (int r = 0; r < 64; r++)
        for (int dy = -r; dy <= r; dy++)
            for (int dx = -r; dx <= r; dx++) {
                if (std::abs(dx) != r && std::abs(dy) != r) continue;
                int cx = *x + dx, cy = *y + dy;
                if (cx < 0 || cx >= 512 || cy < 0 || cy >= 512) continue;
                if (smap_top(s->map, cx, cy) < DRY_LIMIT) {
                    *x = cx;
                    *y = cy;
                    return;
                }
            }
}

// An object resting on the ground: in the air cell above the column's top.
Vec3 ground_point(const Server* s, int x, int y) {
    dry_column(s, &x, &y);
    int top = std::min(smap_top(s->map, x, y), 63);
    return Vec3{x + 0.5f, y + 0.5f, (float)(top - 1)};
}

void side_centre(const Server* s, int team, int* x, int* y) {
    const char* want = team == 0 ? "spawn_blue" : "spawn_green";
    for (const MapgenLandmark& l : s->map.landmarks)
        if (strcmp(l.name, want) == 0) {
            *x = l.x;
            *y = l.y;
            return;
        }
    *x = team == 0 ? 96 : 416;
    *y = 256;
}

Vec3 spawn_point(Server* s, int team) {
    if (team < 0) return Vec3{256, 256, 10};
    int cx, cy;
    side_centre(s, team, &cx, &cy);
    std::uniform_int_distribution<int> offset(-16, 16);
    for (int tries = 0; tries < 40; tries++) {
        int x = std::clamp(cx + offset(s->rng), 1, 510), y = std::clamp(cy + offset(s->rng), 1, 510);
        int top = smap_top(s->map, x, y);
        if (top < DRY_LIMIT && top > 3) return Vec3{x + 0.5f, y + 0.5f, top - 2.4f};
    }
    dry_column(s, &cx, &cy);
    int top = std::min(smap_top(s->map, cx, cy), 63);
    return Vec3{cx + 0.5f, cy + 0.5f, top - 2.4f};
}

void send_set_hp(Server* s, int victim, int damage_type, Vec3 source) {
    server_send(s, victim, proto_set_hp((uint8_t)std::clamp(s->players[victim].health, 0, 255), damage_type, source));
}

void damage(Server* s, int victim, int attacker, int amount, int kill_type, Vec3 source) {
    if (s->options.build) return; // nobody is hurt while a map is made
    Player& v = s->players[victim];
    v.health -= amount;
    if (v.health <= 0) game_kill(s, victim, attacker, kill_type);
    else send_set_hp(s, victim, 1, source);
}

void drop_intel(Server* s, int holder) {
    if (s->state.mode != SERVER_MODE_CTF) return;
    for (int t = 0; t < 2; t++) {
        IntelState& intel = s->state.intel[t];
        if (!intel.held || intel.holder != holder) continue;
        const Player& p = s->players[holder];
        int x = std::clamp((int)p.position.x, 0, 511), y = std::clamp((int)p.position.y, 0, 511);
        int z = std::clamp((int)std::floor(p.position.z + 2.25f), 0, 63);
        while (z < 63 && !smap_solid(s->map, x, y, z)) z++;
        intel.held = false;
        intel.position = Vec3{x + 0.5f, y + 0.5f, (float)(z - 1)};
        server_send_all(s, proto_intel_drop((uint8_t)holder, intel.position));
        log_info("%s dropped the %s intel", p.name.c_str(), team_text(s, t));
    }
}

// Writes the outcome of an action to the record, with the time since the
// last action on the same timer, so that tests can check a client's rates.
// `now` is the moment the rule read: a record written a little later (a
// loaded machine) still shows times whose differences are the "since".
void record_action(Server* s, int id, const ClientMessage& m, int kind, double now, double since, const char* result) {
    char extra[192];
    snprintf(extra, sizeof extra, "\"message\":\"%s\",\"kind\":\"%s\",\"since\":%.3f,\"result\":", m.name,
             kind >= 0 ? ACTION_NAMES[kind] : "none", std::min(since, 999.0));
    record_event_at(s, id, now, "action", extra + proto_json_string(result));
}

// The timer an action is measured on: hits and grenades their own, every
// block action the one they share.
double& action_timer(Player& p, const ClientMessage& m) {
    if (m.id == PROTO_HIT) return p.last_hit;
    if (m.id == PROTO_GRENADE) return p.last_grenade;
    return p.last_block_action;
}

// An action the rules refuse (out of reach, wrong tool, ...): ignored, not
// counted. `quiet`: without a log line, as public servers ignore a gun's
// destroy or hit while the shooting state is clear (the record still shows it).
void refuse_action(Server* s, int id, const ClientMessage& m, int kind, const char* why, bool quiet = false) {
    Player& p = s->players[id];
    double now = server_now(s), since = now - action_timer(p, m);
    record_action(s, id, m, kind, now, since, (std::string("ignored: ") + why).c_str());
    if (!quiet) server_log_refusal(s, id, "%s from client %d refused: %s", m.name, id, why);
    s->stats.messages_dropped++;
}

// The rate rule. True when the action may be taken (and takes its time);
// false, counted and recorded as "early" when it came too soon. Hits are
// always in time here (their rate is the gun's, game_hit).
bool action_in_time(Server* s, int id, const ClientMessage& m, int kind) {
    Player& p = s->players[id];
    double& last = action_timer(p, m);
    double now = server_now(s), since = now - last;
    if (m.id == PROTO_HIT || since >= ACTION_INTERVAL[kind]) {
        last = now;
        record_action(s, id, m, kind, now, since, "applied");
        return true;
    }
    record_action(s, id, m, kind, now, since, "early");
    s->stats.messages_dropped++;
    p.violations.push_back(now);
    while (!p.violations.empty() && now - p.violations.front() > VIOLATION_WINDOW) p.violations.pop_front();
    server_log_refusal(s, id, "%s from client %d ignored: %.3f s after the last block action (a %s action needs %.2f s); %zu in the last minute",
                       m.name, id, since, ACTION_NAMES[kind], ACTION_INTERVAL[kind], p.violations.size());
    if ((int)p.violations.size() >= VIOLATION_LIMIT) server_kick(s, id, "Kicked: acting faster than the tools allow");
    return false;
}

int weapon_index(const Player& p) { return std::min<int>(p.weapon, 2); }

// Rounds left as the server counts them at `now`.
int magazine_now(const Player& p, double now) {
    if (!p.trigger) return p.magazine;
    int shots = 1 + (int)std::floor(std::max(0.0, now - p.trigger_since) / FIRE_DELAY[weapon_index(p)]);
    return std::max(0, p.magazine_at_trigger - shots);
}

// The count follows the trigger: held with the gun in hand it runs, else it
// stands. While the shooting state is clear the trigger counts as up.
void trigger_update(Player& p, double now) {
    bool held = p.alive && p.tool == TOOL_GUN && (p.fire & 1) && !p.shooting_clear;
    if (held == p.trigger) return;
    p.magazine = magazine_now(p, now);
    p.trigger = held;
    p.trigger_since = now;
    p.magazine_at_trigger = p.magazine;
}

void magazine_fill(Player& p, double now) {
    p.magazine = p.magazine_at_trigger = MAGAZINE_SIZE[weapon_index(p)];
    p.trigger_since = now;
}

int gun_kind(const Player& p) { return ACTION_RIFLE + weapon_index(p); }

// Whether the shot a gun's hit comes from had a round: with the trigger
// held, the shots counted so far (a little behind, as the hit of a shot
// arrives after it) are no more than the magazine held when it went down;
// with the trigger up, the count stands and must not be empty.
bool magazine_had_round(const Player& p, double now) {
    if (!p.trigger) return p.magazine > 0;
    double delay = FIRE_DELAY[weapon_index(p)];
    double held = std::max(0.0, now - p.trigger_since - MAGAZINE_GRACE * delay);
    int shots = 1 + (int)std::floor(held / delay);
    return shots <= p.magazine_at_trigger;
}

// The weapon's rate of fire: a hit within PELLET_WINDOW of the last shot's
// first one is another pellet of it (up to the weapon's pellets); any other
// is a new shot and needs one from the budget, which refills at one shot per
// fire delay up to SHOT_BUDGET_MAX. True when the hit is in time (and
// spends what it needs).
bool gun_hit_in_time(Player& p, double now) {
    int w = weapon_index(p);
    if (now - p.last_shot_hit < PELLET_WINDOW && p.last_shot_hits < PELLETS[w]) {
        p.last_shot_hits++;
        return true;
    }
    p.shot_budget = std::min(SHOT_BUDGET_MAX, p.shot_budget + (now - p.shot_budget_at) / FIRE_DELAY[w]);
    p.shot_budget_at = now;
    if (p.shot_budget < 1) return false;
    p.shot_budget -= 1;
    p.last_shot_hit = now;
    p.last_shot_hits = 1;
    return true;
}

// A reload's answer, as public servers send it when the reload is done: the
// player's id, the magazine and the reserve. A shotgun reload cut short by
// the trigger answers with the shells loaded by then.
void reload_answer(Server* s, int id, double now) {
    Player& p = s->players[id];
    int amount = p.reload_amount;
    if (weapon_index(p) == 2) amount = std::min(amount, (int)std::floor((now - p.reload_since) / SHELL_SECONDS + 1e-9));
    p.reload_since = -1;
    server_send(s, id, proto_weapon_reload((uint8_t)id, (uint8_t)(p.reload_magazine + amount),
                                           (uint8_t)(p.reload_reserve - amount)));
}

// A reload: the count stands and is full at once (the server never counts
// fewer rounds than the client has), the shooting state is cleared, and the
// answer goes out when the client's reload ends.
void reload(Server* s, int id, const ClientMessage& m) {
    Player& p = s->players[id];
    if (!playing(p)) return;
    double now = server_now(s);
    p.shooting_clear = true;
    trigger_update(p, now);
    magazine_fill(p, now);
    int w = weapon_index(p);
    p.reload_magazine = m.magazine;
    p.reload_reserve = m.reserve;
    p.reload_amount = (uint8_t)std::clamp(std::min(MAGAZINE_SIZE[w] - (int)m.magazine, (int)m.reserve), 0, 255);
    p.reload_since = now;
}

double reload_duration(const Player& p) {
    return weapon_index(p) == 2 ? SHELL_SECONDS * std::max<int>(1, p.reload_amount) : RELOAD_SECONDS;
}

void hit(Server* s, int shooter, const ClientMessage& m) {
    game_hit(s, shooter, m.player, m.hit_type);
}

void explode(Server* s, const Grenade& g) {
    int cx = (int)std::floor(g.position.x), cy = (int)std::floor(g.position.y), cz = (int)std::floor(g.position.z);
    uint8_t thrower = (uint8_t)std::clamp(g.thrower, 0, 255);
    int removed = 0;
    for (int z = cz - 1; z <= cz + 1; z++)
        for (int y = cy - 1; y <= cy + 1; y++)
            for (int x = cx - 1; x <= cx + 1; x++)
                if (in_world(x, y, z) && z < 62) removed += smap_destroy(&s->map, x, y, z, s->block_seq + 1);
    server_send_block_change(s, proto_block_action(thrower, 3, cx, cy, cz));
    if (removed) log_info("Grenade of player %d removed %d blocks around (%d, %d, %d)", g.thrower, removed, cx, cy, cz);
    // The thrower is the connection that threw it: a newcomer in the same
    // slot neither gets the kills nor decides who is a team mate.
    bool thrower_here = g.thrower >= 0 && g.thrower < (int)s->players.size() && in_game(s->players[g.thrower]) &&
                        s->players[g.thrower].serial == g.serial;
    for (int i = 0; i < (int)s->players.size(); i++) {
        Player& p = s->players[i];
        if (!playing(p)) continue;
        if (p.team == g.team && !(thrower_here && i == g.thrower)) continue;
        double d = distance(g.position, p.position.x, p.position.y, p.position.z + 0.9);
        if (d >= GRENADE_RADIUS) continue;
        int amount = std::min(100, (int)(120 * (1 - d / GRENADE_RADIUS)));
        if (amount > 0) damage(s, i, thrower_here ? g.thrower : i, amount, KILL_GRENADE, g.position);
    }
}

// The grenade's cell test: above the map is free, x and y wrap, the bottom
// layer counts as the one above it.
bool grenade_blocked(const Server* s, float fx, float fy, float fz) {
    if (fz < 0) return false;
    int x = ((int)std::floor(fx) % 512 + 512) % 512, y = ((int)std::floor(fy) % 512 + 512) % 512;
    int z = (int)std::floor(fz);
    if (z > 63) return true;
    if (z == 63) z = 62;
    return smap_solid(s->map, x, y, z);
}

void grenade_move(const Server* s, Grenade& g, float dt) {
    float f = dt * 32;
    g.velocity.z += dt;
    Vec3 o = g.position;
    Vec3 n{o.x + g.velocity.x * f, o.y + g.velocity.y * f, o.z + g.velocity.z * f};
    if (!grenade_blocked(s, n.x, n.y, n.z)) {
        g.position = n;
        return;
    }
    bool cx = std::floor(n.x) != std::floor(o.x), cy = std::floor(n.y) != std::floor(o.y),
         cz = std::floor(n.z) != std::floor(o.z);
    auto test_a = [&]() {
        if (cx && !grenade_blocked(s, o.x, n.y, n.z)) g.velocity.x = -g.velocity.x;
        else if (cy && !grenade_blocked(s, n.x, o.y, n.z)) g.velocity.y = -g.velocity.y;
    };
    if (cz && (cx || cy)) {
        if (!grenade_blocked(s, n.x, n.y, o.z)) g.velocity.z = -g.velocity.z;
        else test_a();
    } else if (cz) {
        g.velocity.z = -g.velocity.z;
    } else if (cx && cy) {
        test_a();
    } else if (cx) {
        g.velocity.x = -g.velocity.x;
    } else if (cy) {
        g.velocity.y = -g.velocity.y;
    }
    g.velocity.x *= 0.36f;
    g.velocity.y *= 0.36f;
    g.velocity.z *= 0.36f;
}

void throw_grenade(Server* s, int id, const ClientMessage& m) {
    Player& p = s->players[id];
    const char* refusal = nullptr;
    if (!playing(p)) refusal = "not alive";
    else if (p.grenades <= 0) refusal = "none left";
    else if (p.tool != TOOL_GRENADE) refusal = "not holding a grenade";
    else if (distance(p.position, m.position.x, m.position.y, m.position.z) > BUILD_REACH) refusal = "thrown from afar";
    if (refusal) {
        refuse_action(s, id, m, ACTION_GRENADE, refusal);
        return;
    }
    if (!action_in_time(s, id, m, ACTION_GRENADE)) return;
    p.grenades--;
    float fuse = std::clamp(m.fuse, 0.0f, 3.0f);
    Vec3 position = keep_near_map(m.position), velocity = limit_speed(m.direction);
    s->grenades.push_back({id, p.serial, p.team, server_now(s) + fuse, position, velocity});
    server_send_all(s, proto_grenade((uint8_t)id, fuse, position, velocity), id);
}

bool adjacent_solid(const Server* s, int x, int y, int z) {
    static const int N[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& d : N)
        if (smap_solid(s->map, x + d[0], y + d[1], z + d[2])) return true;
    return false;
}

// Build rules: any tool, any distance; a build on a taken cell recolours it.
// Only a destroy of nothing is refused.
const char* build_refusal(const Server* s, const ClientMessage& m) {
    if (m.action == 1 && !smap_solid(s->map, m.block[0], m.block[1], m.block[2])) return "no block there";
    return nullptr;
}

// Build mode: blocks never run out. A client that does not know the mode
// (a second player, joined from the list) counts its blocks down as in any
// game and would stop building at none, so the server counts them too and
// restocks it while it still has half: lines of up to that many stay open to
// it, and the restock's sound comes once in many builds.
constexpr int BUILD_RESTOCK_BELOW = START_BLOCKS / 2;
void build_mode_spend(Server* s, int id, int blocks) {
    Player& p = s->players[id];
    p.blocks -= blocks;
    if (p.blocks >= BUILD_RESTOCK_BELOW) return;
    p.blocks = START_BLOCKS;
    server_send(s, id, proto_restock((uint8_t)id));
}

void block_action(Server* s, int id, const ClientMessage& m) {
    Player& p = s->players[id];
    int x = m.block[0], y = m.block[1], z = m.block[2];
    // Which tool does it: builds the block tool, digs the spade, a destroy
    // the spade close up or the gun (a block shot to pieces) from afar.
    int kind = m.action == 0 ? ACTION_BLOCK : (m.action == 1 && p.tool == TOOL_GUN ? gun_kind(p) : ACTION_SPADE);
    double reach = kind == ACTION_BLOCK || kind == ACTION_SPADE ? BUILD_REACH : GUN_RANGE + RANGE_SLACK;
    const char* refusal = nullptr;
    if (!playing(p)) refusal = "not alive";
    else if (m.action > 2) refusal = "action not allowed for clients";
    else if (!in_world(x, y, z) || z >= 62) refusal = "outside the buildable world";
    else if (s->options.build) refusal = build_refusal(s, m);
    else if (m.action == 0 && p.tool != TOOL_BLOCK) refusal = "not holding a block";
    else if (m.action == 1 && p.tool != TOOL_SPADE && p.tool != TOOL_GUN) refusal = "not holding the spade or the gun";
    else if (m.action == 2 && p.tool != TOOL_SPADE) refusal = "not holding the spade";
    else if (cell_distance(p, x, y, z) > reach) refusal = "out of reach";
    else if (m.action == 0 && p.blocks <= 0) refusal = "no blocks left";
    else if (m.action == 0 && smap_solid(s->map, x, y, z)) refusal = "cell is taken";
    else if (m.action == 0 && !adjacent_solid(s, x, y, z)) refusal = "nothing to build on";
    else if (m.action == 1 && !smap_solid(s->map, x, y, z)) refusal = "no block there";
    else if (kind >= ACTION_RIFLE && p.shooting_clear) {
        refuse_action(s, id, m, kind, "shooting state clear", true);
        return;
    } else if (kind >= ACTION_RIFLE && magazine_now(p, server_now(s)) == 0) refusal = "magazine empty";
    if (refusal) {
        refuse_action(s, id, m, kind, refusal);
        return;
    }
    if (!s->options.build && !action_in_time(s, id, m, kind)) return;
    int removed = 0;
    uint64_t seq = s->block_seq + 1;
    if (m.action == 0) {
        smap_build(&s->map, x, y, z, store_color(p.color));
        if (s->options.build) build_mode_spend(s, id, 1);
        else p.blocks--;
    } else if (m.action == 1) {
        removed = smap_destroy(&s->map, x, y, z, seq);
        if (p.tool == TOOL_SPADE && !s->options.build) p.blocks = std::min(p.blocks + 1, START_BLOCKS);
    } else {
        for (int k = z - 1; k <= z + 1; k++)
            if (k >= 0 && k < 62) removed += smap_destroy(&s->map, x, y, k, seq);
    }
    server_send_block_change(s, proto_block_action((uint8_t)id, m.action, x, y, z));
    if (s->options.build) return; // a bulk edit sends thousands: no line each
    static const char* VERBS[] = {"built", "destroyed", "dug"};
    log_info("Block %s by %s (#%d) at (%d, %d, %d)%s", VERBS[m.action], p.name.c_str(), id, x, y, z,
             removed > 1 ? (" with " + std::to_string(removed) + " blocks in all").c_str() : "");
}

void block_line(Server* s, int id, const ClientMessage& m) {
    Player& p = s->players[id];
    const int* b = m.block;
    const char* refusal = nullptr;
    int cells[64][3];
    int count = 0;
    if (!playing(p)) refusal = "not alive";
    else if (!in_world(b[0], b[1], b[2]) || !in_world(b[3], b[4], b[5]) || b[2] >= 62 || b[5] >= 62)
        refusal = "outside the buildable world";
    else if (s->options.build) {
        count = smap_cube_line(b[0], b[1], b[2], b[3], b[4], b[5], cells);
        const int* last = cells[count - 1];
        if (last[0] != b[3] || last[1] != b[4] || last[2] != b[5]) refusal = "longer than 64 cells";
    }
    else if (p.tool != TOOL_BLOCK) refusal = "not holding a block";
    // The line ends where the player let go, next to it; the start may lie
    // behind.
    else if (cell_distance(p, b[3], b[4], b[5]) > BUILD_REACH) refusal = "out of reach";
    else if ((count = smap_cube_line(b[0], b[1], b[2], b[3], b[4], b[5], cells)) > p.blocks) refusal = "longer than the blocks left";
    if (refusal) {
        refuse_action(s, id, m, ACTION_BLOCK, refusal);
        return;
    }
    if (!s->options.build && !action_in_time(s, id, m, ACTION_BLOCK)) return;
    std::vector<int> built;
    for (int i = count - 1; i >= 0; i--)
        if (!smap_solid(s->map, cells[i][0], cells[i][1], cells[i][2])) {
            smap_build(&s->map, cells[i][0], cells[i][1], cells[i][2], store_color(p.color));
            built.push_back(i);
        }
    if (s->options.build) build_mode_spend(s, id, (int)built.size());
    else p.blocks -= (int)built.size();
    // Only what was built goes out: the whole line when every cell was air,
    // else one build per new cell, so that no client recolours a cell the
    // server left alone.
    // In build mode the line goes out as it came, whatever it built: every
    // client fills only its air cells, as the server did, and one message
    // stays one message for every receiver.
    if (s->options.build) {
        if (!built.empty())
            server_send_block_change(s, proto_block_line((uint8_t)id, b[0], b[1], b[2], b[3], b[4], b[5]));
    } else if ((int)built.size() == count) {
        server_send_block_change(s, proto_block_line((uint8_t)id, b[0], b[1], b[2], b[3], b[4], b[5]));
    } else {
        for (auto it = built.rbegin(); it != built.rend(); ++it)
            server_send_block_change(s, proto_block_action((uint8_t)id, 0, cells[*it][0], cells[*it][1], cells[*it][2]));
    }
    if (s->options.build) return;
    log_info("Block line built by %s (#%d) from (%d, %d, %d) to (%d, %d, %d): %zu blocks", p.name.c_str(), id, b[0],
             b[1], b[2], b[3], b[4], b[5], built.size());
}

std::string clean_text(const std::string& in, size_t limit) {
    std::string out;
    for (unsigned char c : in)
        if (c >= 0x20 && c != 0x7F && out.size() < limit) out += (char)c;
    return out;
}

// Chat is between joined players only: a client still loading (or choosing
// its team) neither sends nor receives it.
void chat(Server* s, int id, const ClientMessage& m) {
    Player& p = s->players[id];
    if (m.chat_type > 1 || !p.joined) {
        server_log_refusal(s, id, "Chat type %d from client %d refused%s", m.chat_type, id, p.joined ? "" : ": not in the game");
        s->stats.messages_dropped++;
        return;
    }
    std::string text = clean_text(m.text, 200);
    if (text.empty()) return;
    double now = server_now(s);
    while (!p.chat_times.empty() && now - p.chat_times.front() >= CHAT_WINDOW) p.chat_times.pop_front();
    if ((int)p.chat_times.size() >= CHAT_LINES) {
        // Refused with a line to the sender alone (type 2 from its own id:
        // shown in red; from 255 it would read as a disconnect reason).
        server_log_refusal(s, id, "Chat from client %d refused: more than %d lines in %.0f s", id, CHAT_LINES, CHAT_WINDOW);
        s->stats.messages_dropped++;
        server_send(s, id, proto_chat((uint8_t)id, 2, "Too much chat: wait a few seconds"));
        return;
    }
    p.chat_times.push_back(now);
    log_info("[chat%s] %s (#%d, %s): %s", m.chat_type == 1 ? " team" : "", p.name.c_str(), id, team_text(s, p.team),
             text.c_str());
    ProtoBytes msg = proto_chat((uint8_t)id, m.chat_type, text);
    for (int i = 0; i < (int)s->players.size(); i++) {
        const Player& o = s->players[i];
        if (in_game(o) && (m.chat_type == 0 || o.team == p.team)) server_send(s, i, msg);
    }
}

void change_team(Server* s, int id, int team) {
    Player& p = s->players[id];
    if (team != 0 && team != 1 && team != -1) {
        server_log_refusal(s, id, "Team %d from client %d refused", team, id);
        return;
    }
    if (team == p.team) return;
    if (p.alive && p.team >= 0) {
        game_kill(s, id, id, KILL_TEAM_CHANGE);
        p.team = team;
    } else {
        p.team = team;
        if (p.alive) game_spawn(s, id); // a spectator joins a team at once
    }
    server_log_client(s, id, "%s (#%d) changed to the %s team", p.name.c_str(), id, team_text(s, team));
}

void change_weapon(Server* s, int id, int weapon) {
    Player& p = s->players[id];
    if (weapon > 2) {
        server_log_refusal(s, id, "Weapon %d from client %d refused", weapon, id);
        return;
    }
    if (weapon == p.weapon) return;
    p.weapon = (uint8_t)weapon;
    p.reload_since = -1;
    relay_state(s, id, RELAY_WEAPON, p.weapon);
    if (p.alive && p.team >= 0) game_kill(s, id, id, KILL_WEAPON_CHANGE);
}

void handshake(Server* s, int id, const ClientMessage& m) {
    Player& p = s->players[id];
    p.handshake = m.bytes == p.challenge ? 1 : -1;
    if (p.handshake < 0) server_log_refusal(s, id, "Client %d answered the handshake with other bytes", id);
}

// Messages that carry the sender's id should name it; a different id is
// logged and the sender's own is used.
bool id_mismatch(int id, const ClientMessage& m) {
    switch (m.id) {
    case PROTO_INPUT_DATA: case PROTO_WEAPON_INPUT: case PROTO_GRENADE: case PROTO_SET_TOOL:
    case PROTO_SET_COLOR: case PROTO_EXISTING_PLAYER: case PROTO_BLOCK_ACTION: case PROTO_BLOCK_LINE:
    case PROTO_CHAT_MESSAGE: case PROTO_WEAPON_RELOAD: case PROTO_CHANGE_TEAM: case PROTO_CHANGE_WEAPON:
        return m.player != id;
    default: return false;
    }
}

// A client's report of its own position. Taken as it is (kept near the map);
// checking it against a simulation of the player belongs here.
// Checked against the server's own simulation of the player (server_physics.cpp).
void position_report(Server* s, int id, const ClientMessage& m) {
    physics_report_position(s, id, m);
}

bool needs_join(uint8_t msg) {
    switch (msg) {
    case PROTO_MAP_CACHED: case PROTO_HANDSHAKE_RETURN: case PROTO_VERSION_SEND: case PROTO_EXT_INFO:
    case PROTO_EXISTING_PLAYER: case PROTO_CHAT_MESSAGE:
        return false;
    default: return true;
    }
}

void capture_territory(Server* s, int index, int team) {
    TerritoryState& ts = s->territories[index];
    ts.t.team = (uint8_t)team;
    s->state.territories[index].team = (uint8_t)team;
    ts.progress = 0;
    ts.rate = 0;
    ts.capturing = 255;
    bool winning = true;
    for (int i = 0; i < s->state.territory_count; i++)
        if (s->territories[i].t.team != team) winning = false;
    server_send_all(s, proto_territory_capture((uint8_t)index, winning, (uint8_t)team));
    log_info("The %s team captured territory %d%s", team_text(s, team), index, winning ? " and wins" : "");
    if (!winning) return;
    for (int i = 0; i < s->state.territory_count; i++) {
        TerritoryState& t = s->territories[i];
        t.t.team = t.start_team;
        s->state.territories[i] = t.t;
        server_send_all(s, proto_move_object((uint8_t)i, t.t.team, t.t.position));
    }
}

} // namespace

int game_free_slot(const Server* s) {
    for (int i = 0; i < (int)s->players.size(); i++)
        if (!s->players[i].used) return i;
    return -1;
}

// Names as public servers take them: '%', '#', CR and LF removed, an empty
// name gets the default, a taken one (in any case) a number; the caller
// kicks a result longer than GAME_NAME_LIMIT.
std::string game_unique_name(const Server* s, int player, const std::string& wanted) {
    std::string base;
    for (char c : wanted)
        if (c != '%' && c != '#' && c != '\r' && c != '\n') base += c;
    if (base.empty()) base = GAME_DEFAULT_NAME;
    auto lower = [](std::string t) {
        for (char& c : t) c = (char)tolower((unsigned char)c);
        return t;
    };
    std::string name = base;
    for (int n = 1;; n++) {
        bool taken = false;
        for (int i = 0; i < (int)s->players.size() && !taken; i++) {
            const Player& o = s->players[i];
            taken = i != player && o.used && o.joined && lower(o.name) == lower(name);
        }
        if (!taken) return name;
        name = base + std::to_string(n);
    }
}

void game_setup_objects(Server* s) {
    s->grenades.clear();
    if (s->options.build) {
        // No intel or base to walk around: placed far outside the map, where
        // no one sees or reaches them (a base at 0, 0 is not drawn at all).
        for (int t = 0; t < 2; t++) {
            s->state.base[t] = Vec3{0, 0, 0};
            s->state.intel[t] = IntelState();
            s->state.intel[t].position = Vec3{-100000, -100000, 0};
            s->intel_home[t] = s->state.intel[t].position;
            s->state.score[t] = 0;
        }
        return;
    }
    if (s->state.mode == SERVER_MODE_CTF) {
        for (int t = 0; t < 2; t++) {
            int x, y;
            side_centre(s, t, &x, &y);
            s->state.base[t] = ground_point(s, x, y);
            s->state.intel[t] = IntelState();
            s->state.intel[t].position = ground_point(s, x + (t == 0 ? -24 : 24), y);
            s->intel_home[t] = s->state.intel[t].position;
            s->state.score[t] = 0;
        }
        return;
    }
    int n = s->options.territories;
    s->state.territory_count = (uint8_t)n;
    for (int i = 0; i < n; i++) {
        int x = 64 + i * 384 / (n - 1), y = 256 + ((i % 3) - 1) * 96;
        TerritoryState& t = s->territories[i];
        t = TerritoryState();
        t.t.position = ground_point(s, x, y);
        t.start_team = i < (n >= 5 ? 2 : 1) ? 0 : (i >= n - (n >= 5 ? 2 : 1) ? 1 : 255);
        t.t.team = t.start_team;
        s->state.territories[i] = t.t;
    }
}

bool game_join(Server* s, int id, int team, int weapon, const std::string& name, Rgb color) {
    Player& p = s->players[id];
    if (team != 0 && team != 1 && team != -1) return false;
    if (weapon < 0 || weapon > 2) return false;
    std::string unique = game_unique_name(s, id, name);
    if (unique.size() > GAME_NAME_LIMIT) {
        server_kick(s, id, "Name too long: at most 15 characters", 10);
        return true;
    }
    p.name = unique;
    if (!p.serial) p.serial = s->next_serial++; // a bot
    p.team = team;
    p.weapon = (uint8_t)weapon;
    // The colour in a join request is ignored, as public servers do: a
    // player builds in the default grey until it sends PacketSetColor.
    // Bots choose their own.
    if (p.bot) p.color = color;
    p.kills = 0;
    p.joined = true;
    relay_start(s, id);
    log_info("%s (#%d%s) joined the %s team", p.name.c_str(), id, p.bot ? ", bot" : "", team_text(s, team));
    game_spawn(s, id);
    return true;
}

void game_spawn(Server* s, int id) {
    Player& p = s->players[id];
    p.alive = true;
    p.respawn_at = -1;
    p.health = 100;
    p.blocks = START_BLOCKS;
    p.grenades = START_GRENADES;
    p.keys = p.fire = 0;
    p.tool = TOOL_GUN;
    p.trigger = false;
    p.shooting_clear = false;
    p.reload_since = -1;
    p.shot_budget = SHOT_BUDGET_MAX;
    p.shot_budget_at = server_now(s);
    magazine_fill(p, server_now(s));
    p.position = spawn_point(s, p.team);
    p.orientation = Vec3{p.team == 0 ? 1.0f : -1.0f, 0, 0};
    physics_spawn(s, id);
    bots_spawned(s, id);
    relay_respawn(s, id);
    server_send_all(s, proto_create_player((uint8_t)id, p.weapon, p.team, p.position, p.name));
}

void game_respawn(Server* s, int id) {
    drop_intel(s, id);
    game_spawn(s, id);
}

void game_kill(Server* s, int victim, int killer, int kill_type) {
    Player& v = s->players[victim];
    if (!v.alive) return;
    v.alive = false;
    v.health = 0;
    v.keys = v.fire = 0;
    trigger_update(v, server_now(s));
    v.reload_since = -1;
    v.respawn_at = server_now(s) + s->options.respawn_seconds;
    v.last_killer = (uint8_t)std::clamp(killer, 0, 255);
    v.last_kill_type = (uint8_t)kill_type;
    relay_respawn(s, victim);
    if (killer != victim && killer >= 0 && killer < (int)s->players.size()) s->players[killer].kills++;
    drop_intel(s, victim);
    server_send_all(s, proto_kill_action((uint8_t)victim, (uint8_t)killer, (uint8_t)kill_type,
                                         (uint8_t)std::clamp(s->options.respawn_seconds, 0, 255)));
    const char* killer_name = killer >= 0 && killer < (int)s->players.size() ? s->players[killer].name.c_str() : "?";
    log_info("%s killed %s (%s)", killer_name, v.name.c_str(), KILL_NAMES[kill_type]);
}

bool game_hit(Server* s, int shooter, int target, int hit_type) {
    ClientMessage m;
    m.id = PROTO_HIT;
    m.name = "PacketHit";
    m.player = (uint8_t)std::clamp(target, 0, 255);
    m.hit_type = (uint8_t)hit_type;
    Player& a = s->players[shooter];
    bool melee = hit_type == 4;
    int kind = melee ? ACTION_SPADE : gun_kind(a);
    if (hit_type < 0 || hit_type > 4 || target < 0 || target >= (int)s->players.size() || target == shooter ||
        !playing(a) || !playing(s->players[target])) {
        refuse_action(s, shooter, m, kind, "not a live opponent");
        return false;
    }
    Player& v = s->players[target];
    if (v.team == a.team) {
        refuse_action(s, shooter, m, kind, "team mate"); // no friendly fire
        return false;
    }
    if (a.tool != (melee ? TOOL_SPADE : TOOL_GUN)) {
        refuse_action(s, shooter, m, kind, melee ? "not holding the spade" : "not holding the gun");
        return false;
    }
    double d = distance(a.position, v.position.x, v.position.y, v.position.z);
    if (d > (melee ? SPADE_RANGE : GUN_RANGE) + RANGE_SLACK) {
        refuse_action(s, shooter, m, kind, "out of range");
        return false;
    }
    double now = server_now(s);
    if (!melee) {
        if (a.shooting_clear) {
            refuse_action(s, shooter, m, kind, "shooting state clear", true);
            return false;
        }
        if (!magazine_had_round(a, now)) {
            refuse_action(s, shooter, m, kind, "magazine empty");
            return false;
        }
        if (!gun_hit_in_time(a, now)) {
            refuse_action(s, shooter, m, kind, "faster than the weapon fires");
            return false;
        }
    }
    if (!action_in_time(s, shooter, m, kind)) return false;
    int amount = melee ? SPADE_DAMAGE : DAMAGE[weapon_index(a)][hit_type];
    int kill_type = melee ? KILL_SPADE : (hit_type == 1 ? KILL_HEADSHOT : KILL_WEAPON);
    damage(s, target, shooter, amount, kill_type, a.position);
    return true;
}

void game_player_leaves(Server* s, int id) {
    drop_intel(s, id);
    if (s->players[id].joined) server_send_all(s, proto_player_left((uint8_t)id), id);
}

void game_handle(Server* s, int id, const ClientMessage& m) {
    Player& p = s->players[id];
    if (id_mismatch(id, m)) server_log_refusal(s, id, "Client %d sent %s for player %d; taken as its own", id, m.name, m.player);
    if (needs_join(m.id) && !p.joined) {
        server_log_refusal(s, id, "%s from client %d ignored: not in the game yet", m.name, id);
        s->stats.messages_dropped++;
        return;
    }
    if (build_defer(s, id, m)) return;
    switch (m.id) {
    case PROTO_POSITION_DATA: position_report(s, id, m); break;
    case PROTO_ORIENTATION_DATA:
        p.orientation = physics_unit_facing(m.direction, p.orientation);
        break;
    case PROTO_INPUT_DATA:
        p.keys = m.keys;
        relay_state(s, id, RELAY_INPUT, m.keys);
        break;
    case PROTO_WEAPON_INPUT:
        // A change of the primary bit sets the shooting state again; a press
        // cuts a shotgun reload short, as the client's gun fires at once.
        if ((m.fire ^ p.fire) & 1) {
            p.shooting_clear = false;
            if ((m.fire & 1) && p.reload_since >= 0 && weapon_index(p) == 2) reload_answer(s, id, server_now(s));
        }
        p.fire = m.fire & 3;
        trigger_update(p, server_now(s));
        relay_state(s, id, RELAY_FIRE, p.fire);
        break;
    case PROTO_HIT: hit(s, id, m); break;
    case PROTO_GRENADE: throw_grenade(s, id, m); break;
    case PROTO_SET_TOOL:
        p.tool = m.tool;
        trigger_update(p, server_now(s));
        relay_state(s, id, RELAY_TOOL, m.tool);
        break;
    case PROTO_SET_COLOR:
        // Taken only from a live player; it then lasts across respawns.
        if (!p.alive) {
            server_log_refusal(s, id, "Colour from client %d ignored: not alive", id);
            break;
        }
        p.color = m.color;
        // In build mode the sender hears its own colour changes too, at once:
        // its edits change colour many times, and the blocks coming back must
        // take the colour that was current when each was built.
        if (s->options.build)
            server_send_build(s, proto_set_color((uint8_t)id, m.color));
        else
            relay_state(s, id, RELAY_COLOR, (int64_t)m.color.r << 16 | m.color.g << 8 | m.color.b);
        break;
    case PROTO_EXISTING_PLAYER:
        // A client joins once it has the whole map and has answered the
        // handshake, as the map and the challenge go out before anything else.
        if (p.joined) {
            server_log_refusal(s, id, "Join request from client %d ignored: already in the game", id);
        } else if (p.transferring || p.handshake <= 0) {
            server_log_refusal(s, id, "Join request from client %d ignored: %s", id,
                               p.transferring ? "the map transfer has not ended" : "the handshake is not answered");
            s->stats.messages_dropped++;
        } else if (!game_join(s, id, m.team, m.weapon, m.text, m.color)) {
            server_log_refusal(s, id, "Join request from client %d refused: team %d, weapon %d", id, m.team, m.weapon);
            s->stats.messages_dropped++;
        }
        break;
    case PROTO_BLOCK_ACTION: block_action(s, id, m); break;
    case PROTO_BLOCK_LINE: block_line(s, id, m); break;
    case PROTO_CHAT_MESSAGE: chat(s, id, m); break;
    case PROTO_WEAPON_RELOAD:
        reload(s, id, m);
        relay_state(s, id, RELAY_RELOAD, m.magazine << 8 | m.reserve);
        break;
    case PROTO_CHANGE_TEAM: change_team(s, id, m.team); break;
    case PROTO_CHANGE_WEAPON: change_weapon(s, id, m.weapon); break;
    case PROTO_MAP_CACHED: p.map_cached = m.cached; break;
    case PROTO_HANDSHAKE_RETURN: handshake(s, id, m); break;
    case PROTO_VERSION_SEND:
        memcpy(p.version, m.version, 4);
        p.version_text = clean_text(m.text, 200);
        if (!p.version_logged)
            log_info("Client %d runs client 0x%02X version %d.%d.%d: %s", id, m.version[0], m.version[1], m.version[2],
                     m.version[3], p.version_text.c_str());
        p.version_logged = true;
        break;
    case PROTO_EXT_INFO:
        p.extensions = m.extensions;
        if (!p.extensions_logged) log_info("Client %d supports %zu extensions", id, m.extensions.size());
        p.extensions_logged = true;
        break;
    default: break;
    }
}

void game_tick(Server* s, double now) {
    build_tick(s, now);
    for (int i = 0; i < (int)s->players.size(); i++) {
        Player& p = s->players[i];
        if (in_game(p) && !p.alive && p.respawn_at >= 0 && now >= p.respawn_at) game_spawn(s, i);
        if (playing(p) && p.reload_since >= 0 && now >= p.reload_since + reload_duration(p)) reload_answer(s, i, now);
    }
    for (size_t i = 0; i < s->grenades.size();) {
        Grenade& g = s->grenades[i];
        if (now >= g.explode_at) {
            Grenade done = g;
            s->grenades.erase(s->grenades.begin() + i);
            explode(s, done);
        } else {
            grenade_move(s, g, (float)SERVER_TICK);
            i++;
        }
    }
    // Structures that lost their hold fall, a bounded amount of search per step.
    int fallen = smap_settle(&s->map, SMAP_SETTLE_BUDGET);
    if (fallen) {
        s->stats.floating_removed += fallen;
        log_info("%d blocks no longer reaching the ground were removed", fallen);
    }
    bots_tick(s, now, SERVER_TICK);
    physics_tick(s, now, (float)SERVER_TICK);
    relay_flush(s, now);
    if (s->state.mode != SERVER_MODE_CTF || s->options.build) return;
    for (int i = 0; i < (int)s->players.size(); i++) {
        Player& p = s->players[i];
        if (!playing(p)) continue;
        int own = p.team, enemy = 1 - own;
        IntelState& theirs = s->state.intel[enemy];
        if (!theirs.held && near_object(p, theirs.position)) {
            theirs.held = true;
            theirs.holder = (uint8_t)i;
            server_send_all(s, proto_intel_pickup((uint8_t)i));
            log_info("%s picked up the %s intel", p.name.c_str(), team_text(s, enemy));
        }
        if (theirs.held && theirs.holder == i && near_object(p, s->state.base[own])) {
            s->state.score[own]++;
            bool winning = s->state.score[own] >= s->state.capture_limit;
            p.kills += 10;
            server_send_all(s, proto_intel_capture((uint8_t)i, winning));
            log_info("%s captured the %s intel%s", p.name.c_str(), team_text(s, enemy), winning ? ": the game is won" : "");
            if (winning) s->state.score[0] = s->state.score[1] = 0;
            theirs.held = false;
            theirs.position = s->intel_home[enemy];
            server_send_all(s, proto_move_object((uint8_t)enemy, (uint8_t)enemy, theirs.position));
        }
        if (near_object(p, s->state.base[own]) && now - p.last_restock > RESTOCK_INTERVAL) {
            p.last_restock = now;
            p.health = 100;
            p.blocks = START_BLOCKS;
            p.grenades = START_GRENADES;
            magazine_fill(p, now);
            server_send(s, i, proto_restock((uint8_t)i));
        }
    }
}

void game_capture_step(Server* s, double now, double dt) {
    if (s->state.mode != SERVER_MODE_TC) return;
    for (int i = 0; i < s->state.territory_count; i++) {
        TerritoryState& ts = s->territories[i];
        int count[2] = {0, 0};
        for (const Player& p : s->players) {
            if (!playing(p)) continue;
            double dx = p.position.x - ts.t.position.x, dy = p.position.y - ts.t.position.y;
            if (dx * dx + dy * dy < TERRITORY_RADIUS * TERRITORY_RADIUS) count[p.team]++;
        }
        int net = count[0] - count[1];
        int leader = net > 0 ? 0 : (net < 0 ? 1 : -1);
        int capturing = ts.capturing, rate;
        if (leader >= 0 && leader != ts.t.team) {
            if (capturing != leader) ts.progress = 0;
            capturing = leader;
            rate = std::min(std::abs(net), 3);
        } else {
            rate = ts.progress > 0 ? -1 : 0;
        }
        ts.progress = std::clamp(ts.progress + (float)(rate * 0.05 * dt), 0.0f, 1.0f);
        if (rate != ts.rate || capturing != ts.capturing) {
            ts.rate = rate;
            ts.capturing = (uint8_t)capturing;
            server_send_all(s, proto_progress_bar((uint8_t)i, ts.capturing, (int8_t)rate, ts.progress));
        }
        if (ts.progress >= 1 && capturing >= 0 && capturing < 2) capture_territory(s, i, capturing);
    }
}

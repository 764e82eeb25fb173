// server_bots: each bot's game step. The mode gives a goal, the planner a
// route of standing cells, the fight a facing; the legs follow the route by
// keys through the shared body step (server_physics.cpp), turning no faster
// than the skill allows. Where the route ends short of the goal the bot
// digs through what is in the way or builds a bridge over a gap, with the
// tools and reach of a player; with nothing to do there it wanders a little
// and asks again. A bot that has not moved for 10 s starts over at a spawn.
#include "server_bots.h"

#include "base/log.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr BotSkill SKILLS[3] = {
    // name     reaction turn  error  half-angle range grenades work  head
    {"easy", 0.9, 2.5, 0.07, 0.85, 70, 0.05, 1.2, 0.0},
    {"normal", 0.45, 4.5, 0.035, 1.0, 100, 0.15, 0.6, 0.15},
    {"hard", 0.2, 9.0, 0.01, 1.15, 128, 0.35, 0.3, 0.35},
};

constexpr double GOAL_INTERVAL = 0.5;
constexpr double REPLAN_PARTIAL = BOT_REPLAN_PARTIAL;
constexpr float GOAL_MOVED = 4;          // blocks the goal may move before the route is planned again
constexpr float ARRIVED = 0.4f;          // blocks from a route cell's centre
constexpr float OFF_ROUTE = 3.5f;
constexpr float AT_GOAL = 1.5f;
constexpr double CHECK_INTERVAL = 1.0, STUCK_REPLAN = 3, STUCK_RESPAWN = 10;
constexpr int NO_BUILD_DEPTH = 62;
constexpr float BLOCK_REACH = 5.5f; // a little short of the server's 6 blocks from the body
constexpr float CHASE_NEAR_INTEL = 30, CHASE_OFF_COURSE = 20;
constexpr float CARRIER_FIGHTS_WITHIN = 12;

float wrap_angle(float a) {
    while (a > (float)M_PI) a -= 2 * (float)M_PI;
    while (a < -(float)M_PI) a += 2 * (float)M_PI;
    return a;
}

float approach(float from, float to, float step) {
    float d = wrap_angle(to - from);
    return wrap_angle(from + std::clamp(d, -step, step));
}

Vec3 centre(BotCell c) { return Vec3{c.x + 0.5f, c.y + 0.5f, c.z - 2.25f}; }

float flat(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.y - b.y); }

void set_keys(Server* s, int id, uint8_t keys) {
    Player& p = s->players[id];
    if (p.keys == keys) return;
    ClientMessage m;
    m.id = PROTO_INPUT_DATA;
    m.player = (uint8_t)id;
    m.keys = keys;
    bot_send(s, id, m);
}

// Keys that move a body facing `yaw` along (dx, dy).
uint8_t keys_toward(float yaw, float dx, float dy) {
    if (dx * dx + dy * dy < 0.0025f) return 0;
    float a = wrap_angle(std::atan2(dy, dx) - yaw);
    float c = std::cos(a), s = std::sin(a);
    uint8_t keys = 0;
    if (c > 0.38f) keys |= KEY_BIT_FORWARD;
    if (c < -0.38f) keys |= KEY_BIT_BACKWARD;
    if (s > 0.38f) keys |= KEY_BIT_RIGHT;
    if (s < -0.38f) keys |= KEY_BIT_LEFT;
    return keys;
}

// No block goes where a body stands.
bool cell_holds_body(const Server* s, int x, int y, int z) {
    for (const Player& o : s->players) {
        if (!o.used || !o.joined || !o.alive) continue;
        if (x + 1 < o.position.x - 0.45f || x > o.position.x + 0.45f) continue;
        if (y + 1 < o.position.y - 0.45f || y > o.position.y + 0.45f) continue;
        if (z + 1 < o.position.z - 0.45f || z > o.position.z + 2.25f) continue;
        return true;
    }
    return false;
}

// A build or dig as a client sends it; none beyond a player's reach (the
// server would ignore it), which a bot high in a jump or a fall can be.
void block_action(Server* s, int id, int action, int x, int y, int z) {
    const Player& p = s->players[id];
    float dx = p.position.x - (x + 0.5f), dy = p.position.y - (y + 0.5f), dz = p.position.z + 0.9f - (z + 0.5f);
    if (dx * dx + dy * dy + dz * dz > BLOCK_REACH * BLOCK_REACH) return;
    ClientMessage m;
    m.id = PROTO_BLOCK_ACTION;
    m.player = (uint8_t)id;
    m.action = (uint8_t)action;
    m.block[0] = x;
    m.block[1] = y;
    m.block[2] = z;
    bot_send(s, id, m);
}

// The floor depth under a goal: an object rests in the cell above the
// floor, a body's eye is 2.25 above it.
int goal_floor(const Bot& b) { return (int)std::floor(b.goal.z + 1.5f); }

void replan(Server* s, int id, BotCell here, double now) {
    Bot& b = s->players[id].ai;
    BotCell goal = botpath_floor_near(s->map, (int)b.goal.x, (int)b.goal.y, goal_floor(b));
    if (!goal.valid() || !here.valid()) return;
    botpath_request(s, id, here, goal);
    b.next_plan = now + REPLAN_PARTIAL;
}

// A short walk in a random direction, away from the map's rim.
void wander(Server* s, int id, double now, double seconds) {
    Player& p = s->players[id];
    Bot& b = p.ai;
    b.wander_until = now + seconds;
    b.wander_yaw = (float)bot_uniform(s, -M_PI, M_PI);
    if (p.position.x < 12 || p.position.x > 500 || p.position.y < 12 || p.position.y > 500)
        b.wander_yaw = std::atan2(256 - p.position.y, 256 - p.position.x);
}

// At the end of a route that stops short of the goal: dig into the column
// towards the goal when it is in the way, bridge it when it falls away.
// True while there is work here (the bot stays); false when there is none.
bool work(Server* s, int id, BotCell here, double now, float* yaw, float* pitch) {
    Player& p = s->players[id];
    Bot& b = p.ai;
    const BotSkill& skill = bot_skill(s);
    float dx = b.goal.x - (here.x + 0.5f), dy = b.goal.y - (here.y + 0.5f);
    int sx = 0, sy = 0;
    if (std::fabs(dx) >= std::fabs(dy)) sx = dx > 0 ? 1 : -1;
    else sy = dy > 0 ? 1 : -1;
    int nx = here.x + sx, ny = here.y + sy, z = here.z;
    if (nx < 1 || nx > 510 || ny < 1 || ny > 510) return false;
    *yaw = std::atan2((float)sy, (float)sx);
    BotCell ahead = botpath_floor_near(s->map, nx, ny, z);
    if (botpath_can_step(s->map, here, ahead)) {
        // Open already (dug or built, or a change since the plan): step on.
        b.route.cells = {here, ahead};
        b.route.next = 1;
        return true;
    }
    if (now < b.next_work) return true;
    // A step up dug into the column ahead needs head room over this one.
    bool headroom_dig = ahead.valid() && ahead.z == z - 1 && smap_solid(s->map, here.x, here.y, z - 4);
    bool body_space_free = true;
    for (int k = z - 3; k <= z - 1; k++)
        if (smap_solid(s->map, nx, ny, k)) body_space_free = false;
    int goal_z = goal_floor(b);
    if (flat(b.goal, p.position) < 4 && goal_z < z - 2) {
        // The goal is overhead: jump and put a block under the feet.
        if (z - 1 >= NO_BUILD_DEPTH || p.blocks <= 0) return false;
        bot_set_tool(s, id, TOOL_BLOCK, now);
        *pitch = 1.4f;
        if (now < b.tool_ready) return true;
        if (!p.motion.body.airborne) {
            b.keys = KEY_BIT_JUMP;
            return true;
        }
        if (p.position.z + 2.25f >= z - 1 || cell_holds_body(s, here.x, here.y, z - 1)) return true;
        block_action(s, id, 0, here.x, here.y, z - 1);
    } else if (headroom_dig) {
        if (z - 3 >= NO_BUILD_DEPTH || z - 5 < 0) return false;
        bot_set_tool(s, id, TOOL_SPADE, now);
        *pitch = -0.8f;
        if (now < b.tool_ready) return true;
        block_action(s, id, 2, here.x, here.y, z - 4);
    } else if (!body_space_free) {
        // Dig: level, a step up towards a higher goal, down towards a lower one.
        int middle = z - 2;
        if (goal_z < z - 1 && smap_solid(s->map, nx, ny, z - 1)) middle = z - 3;
        else if (goal_z > z + 2) middle = z - 1;
        if (middle + 1 >= NO_BUILD_DEPTH || middle - 1 < 0) return false;
        bot_set_tool(s, id, TOOL_SPADE, now);
        *pitch = 0.3f;
        if (now < b.tool_ready) return true;
        block_action(s, id, 2, nx, ny, middle);
    } else {
        // A gap: a block beside the floor, level with it.
        if (z >= NO_BUILD_DEPTH || p.blocks <= 0 || cell_holds_body(s, nx, ny, z)) return false;
        bot_set_tool(s, id, TOOL_BLOCK, now);
        *pitch = 0.9f;
        if (now < b.tool_ready) return true;
        block_action(s, id, 0, nx, ny, z);
    }
    b.next_work = now + skill.work_interval;
    b.next_plan = std::max(b.next_plan, now + REPLAN_PARTIAL);
    return true;
}

// Progress over the last second: stuck for a while, the route is planned
// again; for 10 s, the bot starts over at a spawn. True when it respawned.
bool check_progress(Server* s, int id, double now, bool wants_to_move, BotCell here) {
    Player& p = s->players[id];
    Bot& b = p.ai;
    if (now < b.check_at) return false;
    // Sideways: a bot jumping on the spot is stuck too. Climbing counts.
    float dx = p.position.x - b.check_x, dy = p.position.y - b.check_y, dz = p.position.z - b.check_z;
    bool moved = dx * dx + dy * dy > 0.09f || dz < -0.8f;
    b.check_x = p.position.x;
    b.check_y = p.position.y;
    b.check_z = p.position.z;
    b.check_at = now + CHECK_INTERVAL;
    if (moved || !wants_to_move) {
        b.stuck_since = -1;
        return false;
    }
    if (b.stuck_since < 0) b.stuck_since = now;
    double stuck = now - b.stuck_since;
    if (stuck >= STUCK_RESPAWN) {
        log_info("%s was stuck for %.0f s: respawned", p.name.c_str(), stuck);
        botpath_cancel(s, id);
        b.route = BotRoute();
        b.stuck_since = -1;
        game_respawn(s, id);
        return true;
    }
    if (stuck >= STUCK_REPLAN && !b.planning) {
        wander(s, id, now, 1.5);
        b.route = BotRoute();
        replan(s, id, here, now + 1.5);
    }
    return false;
}

// The goal of this step: the mode's, or a lost opponent to chase. The
// carrier heads home whatever happens; defenders chase near their intel,
// attackers only a little way off their course.
void update_goal(Server* s, int id, double now, BotFight* f) {
    Player& p = s->players[id];
    Bot& b = p.ai;
    bool ctf = s->state.mode == SERVER_MODE_CTF;
    const IntelState& theirs = s->state.intel[1 - p.team];
    bool carrier = ctf && theirs.held && theirs.holder == id;
    bool chase = f->chase && !carrier &&
                 (ctf && b.role == BOT_DEFEND ? flat(f->chase_to, s->state.intel[p.team].position) < CHASE_NEAR_INTEL
                                              : flat(f->chase_to, p.position) < CHASE_OFF_COURSE);
    if (carrier) {
        // It runs for home and turns to fight only at close range.
        f->retreat = false;
        if (f->engaged && (b.target < 0 || flat(s->players[b.target].position, p.position) > CARRIER_FIGHTS_WITHIN)) {
            f->engaged = false;
            f->crouch = false;
        }
    }
    if (now >= b.next_goal || (chase && flat(b.goal, f->chase_to) > GOAL_MOVED)) {
        b.next_goal = now + GOAL_INTERVAL;
        b.goal = chase ? f->chase_to : bot_goal(s, id, now);
        b.has_goal = true;
    }
}

// The route: planned again when the goal moved, it broke or it is old;
// cells already reached are skipped, and a bot knocked off its way asks
// again.
void keep_route(Server* s, int id, BotCell here, double now) {
    Player& p = s->players[id];
    Bot& b = p.ai;
    BotRoute& r = b.route;
    bool goal_moved = r.goal.valid() && flat(centre(r.goal), b.goal) > GOAL_MOVED;
    bool broken = r.next < r.cells.size() && !botpath_standable(s->map, r.cells[r.next]);
    if (!b.planning && here.valid() && (r.cells.empty() || goal_moved || broken || now >= b.next_plan))
        replan(s, id, here, now);
    if (broken) r.cells.clear();
    if (here.valid())
        for (size_t i = r.next; i < std::min(r.cells.size(), r.next + 5); i++)
            if (r.cells[i] == here) r.next = i + 1;
    if (r.next < r.cells.size() && flat(centre(r.cells[r.next]), p.position) < ARRIVED) r.next++;
    if (r.next < r.cells.size() && flat(centre(r.cells[r.next]), p.position) > OFF_ROUTE) {
        r.cells.clear();
        if (!b.planning) replan(s, id, here, now);
    }
}

// What the legs and the facing do this step.
struct Motion {
    Vec3 to;              // where the legs go
    bool moving = false;
    bool working = false; // digging or building here
    float yaw = 0, pitch = 0;
};

// Backing away from the target while reloading, wandering, walking the
// route, or working where the route ends short of the goal.
Motion choose_motion(Server* s, int id, BotCell here, const BotFight& f, double now) {
    Player& p = s->players[id];
    Bot& b = p.ai;
    const BotRoute& r = b.route;
    Motion m;
    m.to = p.position;
    m.yaw = b.yaw;
    // At the goal: beside it and about level with it (a cliff's foot is not).
    bool at_goal = flat(b.goal, p.position) < AT_GOAL && (!here.valid() || std::abs(here.z - goal_floor(b)) <= 2);
    if (f.retreat && b.target >= 0) {
        Vec3 t = s->players[b.target].position;
        m.to = Vec3{2 * p.position.x - t.x, 2 * p.position.y - t.y, p.position.z};
        m.moving = true;
    } else if (now < b.wander_until) {
        m.to = Vec3{p.position.x + std::cos(b.wander_yaw) * 3, p.position.y + std::sin(b.wander_yaw) * 3, p.position.z};
        m.moving = true;
    } else if (r.next < r.cells.size()) {
        m.to = centre(r.cells[r.next]);
        m.moving = true;
    } else if (!at_goal && !r.cells.empty() && here.valid() && !b.planning) {
        m.working = work(s, id, here, now, &m.yaw, &m.pitch);
        if (!m.working) {
            wander(s, id, now, bot_uniform(s, 1, 3));
            b.next_plan = std::min(b.next_plan, b.wander_until);
        }
    }
    float dx = m.to.x - p.position.x, dy = m.to.y - p.position.y;
    if (f.engaged) {
        m.yaw = f.yaw;
        m.pitch = f.pitch;
    } else if (m.moving && dx * dx + dy * dy > 0.01f) {
        m.yaw = std::atan2(dy, dx);
    }
    return m;
}

// Turns towards the wanted facing, no faster than the skill allows.
void turn(Player& p, const Motion& m, double rate, double dt) {
    Bot& b = p.ai;
    float step = (float)(rate * dt);
    b.yaw = approach(b.yaw, m.yaw, step);
    b.pitch = std::clamp(approach(b.pitch, m.pitch, step), -1.5f, 1.5f);
    p.orientation = Vec3{std::cos(b.yaw) * std::cos(b.pitch), std::sin(b.yaw) * std::cos(b.pitch), std::sin(b.pitch)};
}

// The key byte for the motion, relative to the facing the bot has.
uint8_t leg_keys(Player& p, BotCell here, const BotFight& f, const Motion& m, double now) {
    Bot& b = p.ai;
    const BotRoute& r = b.route;
    float dx = m.to.x - p.position.x, dy = m.to.y - p.position.y;
    uint8_t keys = m.moving ? keys_toward(b.yaw, dx, dy) : 0;
    if (m.working) keys = b.keys; // a pillar's jump
    b.keys = 0;
    float speed = std::hypot(p.motion.body.velocity[0], p.motion.body.velocity[1]);
    // The last cell of a route that ends at an edge: come to a stop on it
    // rather than run over (a body slides about eight times its speed).
    if (m.moving && !r.complete && r.next + 1 == r.cells.size() && !f.retreat && now >= b.wander_until &&
        speed * 8.5f > std::sqrt(dx * dx + dy * dy))
        keys = keys_toward(b.yaw, -dx, -dy);
    if (m.moving && here.valid() && !p.motion.body.airborne && r.next < r.cells.size() && !f.retreat) {
        const BotCell& next = r.cells[r.next];
        // A step of two blocks needs a jump; so does a one-block step the
        // body has stopped against.
        if ((next.z <= here.z - 2 && flat(centre(next), p.position) < 1.6f) || (next.z < here.z && speed < 0.02f))
            keys |= KEY_BIT_JUMP;
        bool level = true;
        for (size_t i = r.next; i < std::min(r.cells.size(), r.next + 3); i++)
            if (r.cells[i].z != here.z) level = false;
        if (level && keys == KEY_BIT_FORWARD && !f.engaged) keys |= KEY_BIT_SPRINT;
    }
    if (p.motion.body.wading && m.moving) keys |= KEY_BIT_JUMP; // swims up to climb out
    if (f.crouch) keys = (uint8_t)((keys & ~(KEY_BIT_SPRINT | KEY_BIT_JUMP)) | KEY_BIT_CROUCH);
    return keys;
}

void bot_step(Server* s, int id, double now, double dt) {
    Player& p = s->players[id];
    Bot& b = p.ai;
    if (p.last_restock != b.restock_seen) {
        b.restock_seen = p.last_restock;
        double tool_ready = b.tool_ready;
        bot_weapon_reset(s, id);
        b.tool_ready = tool_ready;
    }
    BotFight f = bot_fight(s, id, now);
    update_goal(s, id, now, &f);
    BotCell here = botpath_floor_at(s->map, p.position);
    keep_route(s, id, here, now);
    Motion m = choose_motion(s, id, here, f, now);
    turn(p, m, bot_skill(s).turn_rate, dt);
    set_keys(s, id, leg_keys(p, here, f, m, now));
    // No standing place under it (walled in by blocks, say) counts as
    // trying to move: such a bot starts over once the 10 s are up.
    check_progress(s, id, now, m.moving || m.working || !here.valid(), here);
}

} // namespace

const BotSkill& bot_skill(const Server* s) { return SKILLS[std::clamp(s->options.bot_skill, 0, 2)]; }

int bot_skill_parse(const char* text) {
    for (int i = 0; i < 3; i++)
        if (strcmp(text, SKILLS[i].name) == 0) return i;
    return -1;
}

double bot_uniform(Server* s, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(s->rng); }

double bot_normal(Server* s, double sigma) { return std::normal_distribution<double>(0, sigma)(s->rng); }

void bot_send(Server* s, int id, ClientMessage m) {
    m.ok = true;
    m.name = proto_name(m.id, true);
    game_handle(s, id, m);
}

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
        p.ai.yaw = (float)bot_uniform(s, -M_PI, M_PI);
        Rgb color{(uint8_t)(s->rng() & 255), (uint8_t)(s->rng() & 255), (uint8_t)(s->rng() & 255)};
        std::string name = std::string("Bot ") + NAMES[id % 16];
        int team = bots_team_for_new(s);
        p.ai.role = bots_role_for_new(s, team);
        game_join(s, id, team, (int)(s->rng() % 3), name, color);
    }
    return added;
}

void bots_remove_all(Server* s) {
    for (int i = 0; i < (int)s->players.size(); i++) {
        if (!s->players[i].bot) continue;
        botpath_cancel(s, i);
        game_player_leaves(s, i);
        s->players[i] = Player();
    }
}

void bots_spawned(Server* s, int id) {
    Player& p = s->players[id];
    if (!p.bot) return;
    botpath_cancel(s, id);
    int role = p.ai.role;
    p.ai = Bot();
    p.ai.role = role;
    p.ai.yaw = std::atan2(p.orientation.y, p.orientation.x);
    p.ai.restock_seen = p.last_restock;
    p.ai.check_x = p.position.x;
    p.ai.check_y = p.position.y;
    p.ai.check_z = p.position.z;
    bot_weapon_reset(s, id);
}

void bots_tick(Server* s, double now, double dt) {
    if (now >= s->next_bot_balance) {
        s->next_bot_balance = now + 2;
        bots_balance(s);
    }
    for (int i = 0; i < (int)s->players.size(); i++) {
        const Player& p = s->players[i];
        if (!p.used || !p.bot || !p.joined || !p.alive || p.team < 0) continue;
        if (s->bots_still)
            set_keys(s, i, 0);
        else
            bot_step(s, i, now, dt);
    }
    botpath_step(s, BOTPATH_BUDGET);
}

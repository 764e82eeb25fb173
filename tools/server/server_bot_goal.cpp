// server_bot_goal: where the mode sends a bot, and which team it plays for.
// Capture the intel: attackers go for the enemy intel and carry it home, the
// carrier's team mates escort it, defenders keep near their own intel and
// chase whoever carries it off. Territory control: the nearest territory the
// team does not hold, else the nearest one it holds. Bots join the team with
// fewer players, move over when the teams drift two apart, and leave to make
// room for a person on a full server.
#include "server_bots.h"

#include "base/log.h"

#include <cmath>

namespace {

constexpr double DEFEND_RADIUS = 10;
constexpr double CHASE_RADIUS = 60; // attackers turn on a carrier this near
constexpr float STAGE_RADIUS = 70, STAGE_COMPANY = 25; // attackers gather this far from the intel
constexpr double STAGE_WAIT = 30;                      // for at most this long
constexpr int STAGE_GROUP = 3;                         // attackers that go in together
constexpr double POST_SECONDS = 8; // a defender's time at one post near its intel

float flat_distance(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool counts(const Player& p) { return p.used && p.joined && p.team >= 0; }

void team_counts(const Server* s, int count[2], int bots[2]) {
    count[0] = count[1] = bots[0] = bots[1] = 0;
    for (const Player& p : s->players)
        if (counts(p)) {
            count[p.team]++;
            if (p.bot) bots[p.team]++;
        }
}

Vec3 ctf_goal(Server* s, int id, double now) {
    Player& p = s->players[id];
    Bot& b = p.ai;
    int own = p.team, other = 1 - own;
    const IntelState& theirs = s->state.intel[other];
    const IntelState& mine = s->state.intel[own];
    if (theirs.held && theirs.holder == id) return s->state.base[own];
    // Our intel carried off: defenders always, attackers when near, chase it.
    if (mine.held && mine.holder < s->players.size()) {
        const Player& carrier = s->players[mine.holder];
        if (carrier.alive && (b.role == BOT_DEFEND || flat_distance(carrier.position, p.position) < CHASE_RADIUS))
            return carrier.position;
    }
    if (b.role == BOT_ATTACK) {
        if (theirs.held && theirs.holder < s->players.size() && s->players[theirs.holder].alive)
            return s->players[theirs.holder].position; // escort
        // Near the enemy intel, wait a little for company: one by one they
        // only feed the defence.
        float d = flat_distance(theirs.position, p.position);
        if (d > STAGE_RADIUS || d < STAGE_RADIUS - 20) {
            if (d > STAGE_RADIUS) b.staged_at = -1;
            return theirs.position;
        }
        if (b.staged_at < 0) b.staged_at = now;
        int company = 0;
        for (const Player& o : s->players)
            if (&o != &p && counts(o) && o.alive && o.team == p.team && flat_distance(o.position, p.position) < STAGE_COMPANY)
                company++;
        if (company >= STAGE_GROUP - 1 || now - b.staged_at > STAGE_WAIT) return theirs.position;
        return p.position;
    }
    // Defend: a point near the own intel, changed now and then.
    if (!b.has_goal || now >= b.next_post || flat_distance(b.goal, mine.position) > DEFEND_RADIUS * 1.5) {
        b.next_post = now + POST_SECONDS;
        double a = bot_uniform(s, 0, 2 * M_PI), r = bot_uniform(s, 2, DEFEND_RADIUS);
        Vec3 g = mine.position;
        g.x = std::clamp(g.x + (float)(std::cos(a) * r), 2.0f, 509.0f);
        g.y = std::clamp(g.y + (float)(std::sin(a) * r), 2.0f, 509.0f);
        return g;
    }
    return b.goal;
}

Vec3 tc_goal(Server* s, int id) {
    const Player& p = s->players[id];
    int best = -1, held = -1;
    float best_d = 1e9f, held_d = 1e9f;
    for (int i = 0; i < s->state.territory_count; i++) {
        const Territory& t = s->territories[i].t;
        float d = flat_distance(t.position, p.position);
        if (t.team != p.team && d < best_d) best_d = d, best = i;
        if (t.team == p.team && d < held_d) held_d = d, held = i;
    }
    int pick = best >= 0 ? best : held;
    return pick >= 0 ? s->territories[pick].t.position : p.position;
}

// The bot to take out of a team: not a carrier, the last joined.
int bot_of_team(const Server* s, int team) {
    for (int i = (int)s->players.size() - 1; i >= 0; i--) {
        const Player& p = s->players[i];
        if (!p.used || !p.bot || p.team != team) continue;
        bool carrier = false;
        for (const IntelState& in : s->state.intel)
            if (in.held && in.holder == i) carrier = true;
        if (!carrier) return i;
    }
    return -1;
}

} // namespace

Vec3 bot_goal(Server* s, int id, double now) {
    if (s->state.mode == SERVER_MODE_TC) return tc_goal(s, id);
    return ctf_goal(s, id, now);
}

int bots_team_for_new(const Server* s) {
    int count[2], bots[2];
    team_counts(s, count, bots);
    return count[1] < count[0] ? 1 : 0;
}

int bots_role_for_new(const Server* s, int team) {
    int count[2], bots[2];
    team_counts(s, count, bots);
    return bots[team] % 3 == 2 ? BOT_DEFEND : BOT_ATTACK;
}

void bots_balance(Server* s) {
    if (s->options.build) return;
    int count[2], bots[2];
    team_counts(s, count, bots);
    int big = count[0] > count[1] ? 0 : 1;
    if (count[big] - count[1 - big] >= 2 && bots[big] > 0) {
        int id = bot_of_team(s, big);
        if (id >= 0) {
            ClientMessage m;
            m.id = PROTO_CHANGE_TEAM;
            m.player = (uint8_t)id;
            m.team = 1 - big;
            bot_send(s, id, m);
            log_info("%s moved to the %s team for balance", s->players[id].name.c_str(),
                     s->state.team_name[1 - big].c_str());
        }
        return;
    }
    // Bots that made room come back when there is room again (one slot is
    // kept free for the next person).
    int have = bots[0] + bots[1], free_slots = 0;
    for (const Player& p : s->players)
        if (!p.used) free_slots++;
    if (have < s->options.bots && free_slots > 1) bots_add(s, 1);
}

int bots_make_room(Server* s) {
    if (s->options.build) return -1;
    int count[2], bots[2];
    team_counts(s, count, bots);
    int team = bots[0] == 0 ? 1 : bots[1] == 0 ? 0 : (count[0] >= count[1] ? 0 : 1);
    int id = bot_of_team(s, team);
    if (id < 0) id = bot_of_team(s, 1 - team);
    if (id < 0) return -1;
    log_info("%s leaves to make room", s->players[id].name.c_str());
    botpath_cancel(s, id);
    game_player_leaves(s, id);
    s->players[id] = Player();
    return id;
}

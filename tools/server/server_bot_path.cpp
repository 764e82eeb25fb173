// server_bot_path: the bots' path planner. A standing cell is a solid floor
// cell with three cells of air above it (a standing body's height); from one
// a body walks to the eight around it, climbs a step of one block, jumps one
// of two, wades in water and drops as far as a fall does no harm. Searches
// are A* (the distance weighted a little, for speed over exactness), one at
// a time in the order they were asked for, a budget of expansions per game
// step for all bots together; a search that grows past its limit, or finds
// no way, settles for the reached cell nearest the goal, from where the bot
// digs or builds. Routes are checked as they are walked, so a block change
// that breaks one makes the bot ask again.
#include "server_bots.h"

#include <cmath>
#include <deque>
#include <queue>
#include <unordered_map>

namespace {

constexpr int WATER_FLOOR = 64; // the body stands in layer 63 over water (it reads as layer 62)
constexpr float HEURISTIC_WEIGHT = 1.5f;
constexpr int COST_STRAIGHT = 10, COST_DIAGONAL = 14, COST_CLIMB = 4, COST_JUMP = 12, COST_DROP = 2;
constexpr int WATER_FACTOR = 3;

uint64_t column(const ServerMap& map, int x, int y) {
    if (x < 1 || x > 510 || y < 1 || y > 510) return ~0ull; // the map's rim is never walked
    return map.world->solid[(size_t)x + 512 * (size_t)y];
}

// Solidity as the body meets it: layer 63 reads as layer 62 and below the
// map is solid.
bool body_solid(uint64_t col, int z) {
    if (z >= 64) return true;
    if (z < 0) return false;
    if (z == 63) z = 62;
    return (col >> z) & 1;
}

// Cells a..b (depth, a <= b) of the column are air for the body.
bool air(uint64_t col, int a, int b) {
    for (int z = std::max(a, -8); z <= b; z++)
        if (body_solid(col, z)) return false;
    return true;
}

bool standable_col(uint64_t col, int z) {
    if (z < 3 || z > WATER_FLOOR) return false;
    return body_solid(col, z) && air(col, z - 3, z - 1);
}

uint32_t key_of(int x, int y, int z) { return (uint32_t)x | (uint32_t)y << 9 | (uint32_t)z << 18; }
BotCell cell_of(uint32_t k) {
    BotCell c;
    c.x = (int16_t)(k & 511);
    c.y = (int16_t)(k >> 9 & 511);
    c.z = (int8_t)(k >> 18);
    return c;
}

struct Node {
    uint32_t parent;
    int g;
    bool closed;
};

struct Search {
    int bot = -1;
    uint32_t serial = 0;
    BotCell from, goal;
    std::unordered_map<uint32_t, Node> nodes;
    std::priority_queue<std::pair<int, uint32_t>, std::vector<std::pair<int, uint32_t>>, std::greater<>> open;
    int expanded = 0;
    uint32_t best = 0;
    int best_h = 1 << 30;
    bool active = false;
};

struct Request {
    int bot;
    uint32_t serial;
    BotCell from, goal;
};

} // namespace

struct BotPlanner {
    Search search;
    std::deque<Request> queue;
};

void BotPlannerFree::operator()(BotPlanner* p) const { delete p; }

namespace {

BotPlanner& planner(Server* s) {
    if (!s->bot_planner) s->bot_planner.reset(new BotPlanner());
    return *s->bot_planner;
}

int heuristic(BotCell a, BotCell b) {
    int dx = std::abs(a.x - b.x), dy = std::abs(a.y - b.y), dz = std::abs(a.z - b.z);
    int straight = std::max(dx, dy) - std::min(dx, dy), diagonal = std::min(dx, dy);
    return (int)(HEURISTIC_WEIGHT * (straight * COST_STRAIGHT + diagonal * COST_DIAGONAL + dz * 3));
}

// The standing cells a body at (x, y, z) reaches in the column beside it.
template <typename Visit>
void moves_into(const ServerMap& map, uint64_t here, int x, int y, int z, int nx, int ny, Visit visit) {
    uint64_t there = column(map, nx, ny);
    if (there == ~0ull) return;
    // Up: a climbed step, or a jumped one with head room above the start.
    for (int up = 1; up <= 2; up++) {
        int nz = z - up;
        if (standable_col(there, nz) && air(here, z - 3 - up, z - 1)) visit(nz, up == 1 ? COST_CLIMB : COST_JUMP);
    }
    // Level or down: the body's space at the start height must be free in the
    // column, then the fall to the first floor.
    if (!air(there, z - 3, z - 1)) return;
    for (int nz = z; nz <= std::min(z + BOTPATH_MAX_DROP, WATER_FLOOR); nz++) {
        if (body_solid(there, nz)) {
            if (standable_col(there, nz)) visit(nz, (nz - z) * COST_DROP);
            return;
        }
    }
}

void finish(Server* s, Search& se, uint32_t end, bool complete) {
    if (se.bot >= 0 && se.bot < (int)s->players.size()) {
        Player& p = s->players[se.bot];
        if (p.used && p.bot && p.serial == se.serial) {
            BotRoute r;
            r.goal = se.goal;
            r.complete = complete;
            r.planned_at = server_now(s);
            for (uint32_t k = end;;) {
                r.cells.push_back(cell_of(k));
                auto it = se.nodes.find(k);
                if (it == se.nodes.end() || it->second.parent == k) break;
                k = it->second.parent;
            }
            std::reverse(r.cells.begin(), r.cells.end());
            r.next = r.cells.size() > 1 ? 1 : 0;
            p.ai.route = std::move(r);
            p.ai.planning = false;
        }
    }
    se.active = false;
    se.nodes.clear();
    se.open = {};
}

void start(Search& se, const Request& r) {
    se.bot = r.bot;
    se.serial = r.serial;
    se.from = r.from;
    se.goal = r.goal;
    se.nodes.clear();
    se.nodes.reserve(1 << 14);
    se.open = {};
    se.expanded = 0;
    uint32_t k = key_of(r.from.x, r.from.y, r.from.z);
    se.nodes[k] = Node{k, 0, false};
    se.open.push({heuristic(r.from, r.goal), k});
    se.best = k;
    se.best_h = heuristic(r.from, r.goal);
    se.active = true;
}

// Expands up to `budget` cells; the expansions it used.
int run(Server* s, Search& se, int budget) {
    static const int DIRS[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    const ServerMap& map = s->map;
    uint32_t goal_key = key_of(se.goal.x, se.goal.y, se.goal.z);
    int used = 0;
    while (used < budget) {
        if (se.open.empty() || se.expanded >= BOTPATH_SEARCH_LIMIT) {
            finish(s, se, se.best, se.best == goal_key);
            return used;
        }
        const uint32_t k = se.open.top().second;
        se.open.pop();
        Node& n = se.nodes[k];
        if (n.closed) continue;
        n.closed = true;
        used++;
        se.expanded++;
        BotCell c = cell_of(k);
        if (k == goal_key) {
            finish(s, se, k, true);
            return used;
        }
        int h = heuristic(c, se.goal);
        if (h < se.best_h) {
            se.best_h = h;
            se.best = k;
        }
        int g = n.g;
        uint64_t here = column(map, c.x, c.y);
        for (int d = 0; d < 8; d++) {
            int nx = c.x + DIRS[d][0], ny = c.y + DIRS[d][1];
            bool diagonal = d >= 4;
            if (diagonal) {
                // No cutting corners: both sides must let the body through.
                uint64_t a = column(map, c.x + DIRS[d][0], c.y), b = column(map, c.x, c.y + DIRS[d][1]);
                if (!air(a, c.z - 3, c.z - 1) || !air(b, c.z - 3, c.z - 1)) continue;
            }
            int step = diagonal ? COST_DIAGONAL : COST_STRAIGHT;
            moves_into(map, here, c.x, c.y, c.z, nx, ny, [&](int nz, int extra) {
                int cost = step + extra;
                if (nz == WATER_FLOOR) cost *= WATER_FACTOR;
                uint32_t nk = key_of(nx, ny, nz);
                auto it = se.nodes.find(nk);
                int ng = g + cost;
                if (it != se.nodes.end() && (it->second.closed || it->second.g <= ng)) return;
                se.nodes[nk] = Node{k, ng, false};
                BotCell nc;
                nc.x = (int16_t)nx;
                nc.y = (int16_t)ny;
                nc.z = (int8_t)nz;
                se.open.push({ng + heuristic(nc, se.goal), nk});
            });
        }
    }
    return used;
}

} // namespace

bool botpath_standable(const ServerMap& map, BotCell c) {
    if (!c.valid()) return false;
    return standable_col(column(map, c.x, c.y), c.z);
}

bool botpath_can_step(const ServerMap& map, BotCell from, BotCell to) {
    if (!from.valid() || !to.valid() || std::abs(from.x - to.x) > 1 || std::abs(from.y - to.y) > 1) return false;
    bool found = false;
    moves_into(map, column(map, from.x, from.y), from.x, from.y, from.z, to.x, to.y, [&](int nz, int) {
        if (nz == to.z) found = true;
    });
    return found;
}

BotCell botpath_floor_at(const ServerMap& map, Vec3 pos) {
    int x = (int)std::floor(pos.x), y = (int)std::floor(pos.y);
    int feet = (int)std::floor(pos.z + 2.25f + 0.05f);
    uint64_t col = column(map, x, y);
    BotCell c;
    if (col == ~0ull) return c;
    for (int z = std::max(feet - 1, 3); z <= std::min(feet + BOTPATH_MAX_DROP * 4, WATER_FLOOR); z++)
        if (body_solid(col, z)) {
            if (standable_col(col, z)) {
                c.x = (int16_t)x;
                c.y = (int16_t)y;
                c.z = (int8_t)z;
            }
            return c;
        }
    return c;
}

BotCell botpath_floor_near(const ServerMap& map, int x, int y, int z) {
    BotCell c;
    x = std::clamp(x, 1, 510);
    y = std::clamp(y, 1, 510);
    uint64_t col = column(map, x, y);
    for (int d = 0; d < 66; d++)
        for (int nz : {z + d, z - d})
            if (standable_col(col, nz)) {
                c.x = (int16_t)x;
                c.y = (int16_t)y;
                c.z = (int8_t)nz;
                return c;
            }
    return c;
}

void botpath_request(Server* s, int id, BotCell from, BotCell goal) {
    Player& p = s->players[id];
    botpath_cancel(s, id);
    if (!from.valid() || !goal.valid()) return;
    p.ai.planning = true;
    planner(s).queue.push_back({id, p.serial, from, goal});
}

void botpath_cancel(Server* s, int id) {
    BotPlanner& pl = planner(s);
    for (auto it = pl.queue.begin(); it != pl.queue.end();)
        it = it->bot == id ? pl.queue.erase(it) : it + 1;
    if (pl.search.active && pl.search.bot == id) {
        pl.search.active = false;
        pl.search.nodes.clear();
        pl.search.open = {};
    }
    if (id >= 0 && id < (int)s->players.size()) s->players[id].ai.planning = false;
}

void botpath_step(Server* s, int budget) {
    BotPlanner& pl = planner(s);
    while (budget > 0) {
        if (!pl.search.active) {
            if (pl.queue.empty()) return;
            Request r = pl.queue.front();
            pl.queue.pop_front();
            const Player& p = s->players[r.bot];
            if (!p.used || !p.bot || p.serial != r.serial) continue;
            start(pl.search, r);
        }
        budget -= std::max(1, run(s, pl.search, budget));
    }
}

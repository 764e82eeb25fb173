// server_bot_state: what one bot knows and intends, kept in its player slot.
// The bot's files (server_bot_*.cpp, server_bots.cpp) own it; the rest of
// the server only clears it with the slot.
#pragma once

#include "server_proto.h"

#include <cstdint>
#include <vector>

// A standing place of the path planner: the solid floor cell (wire axes,
// z the depth) with three cells of air above it for the body.
// A route is planned again this long after it was asked for (the map may
// have changed on the way, and a route that ended short may now go on).
constexpr double BOT_REPLAN_PARTIAL = 4;

struct BotCell {
    int16_t x = -1, y = -1;
    int8_t z = -1;
    bool valid() const { return x >= 0; }
    bool operator==(const BotCell& o) const { return x == o.x && y == o.y && z == o.z; }
};

// The bot's planned way to its goal: floor cells from where it stood to the
// goal (or to the reachable cell nearest it, when the goal is out of reach).
struct BotRoute {
    std::vector<BotCell> cells;
    size_t next = 0;          // the cell being walked to
    bool complete = false;    // ends at the goal itself
    BotCell goal;             // what it was planned for
    double planned_at = -100;
};

enum BotRole { BOT_ATTACK, BOT_DEFEND };

struct Bot {
    int role = BOT_ATTACK;
    // Sight and aim.
    int target = -1;           // the opponent it fights, -1 none
    double noticed_at = -100;  // when the target came into sight (reaction runs from here)
    double seen_at = -100;     // when the target was last in sight
    Vec3 last_seen;            // where the target was then
    double next_look = 0;      // next sight check
    float yaw = 0, pitch = 0;  // the facing, radians (wire axes: yaw about z, pitch down positive)
    float error_yaw = 0, error_pitch = 0; // the aim error now
    bool aim_head = false;     // aiming at the head rather than the torso, until next_error
    double next_error = 0;
    // Weapon, as a client keeps it.
    int magazine = 0, reserve = 0;
    double restock_seen = -100; // the restock the magazine was last filled for
    double next_shot = 0;
    double reload_done = -1;   // reloading until then, -1 not
    double tool_ready = 0;     // a tool switch takes half a second
    double next_grenade = 0;
    double next_swing = 0;
    bool throwing = false;     // the grenade is in hand, to be thrown at throw_at
    Vec3 throw_at;
    // Goal and way.
    Vec3 goal;
    bool has_goal = false;
    double next_goal = 0;
    BotRoute route;
    bool planning = false;     // a search for it runs in the planner
    double next_plan = 0;
    double next_work = 0;      // next dig or build
    // Progress: stuck for 10 s means a respawn.
    double check_at = 0;
    float check_x = 0, check_y = 0, check_z = 0;
    double stuck_since = -1;
    double wander_until = 0;   // walking in wander_yaw until then
    double next_post = 0;
    double staged_at = -1;     // an attacker waiting for company near the enemy intel since then      // a defender moves to another post near its intel then
    float wander_yaw = 0;
    uint8_t keys = 0;          // keys a piece of work asks for this step (a pillar's jump)
};

// server_bots: the bots' parts, shared between their files.
//
//   server_bots.cpp       the step of each bot: goal, fight, walk, work, stuck
//   server_bot_sight.cpp  rays through the map, the view cone, shots at bodies
//   server_bot_fight.cpp  aim, trigger, reload, spade, grenades
//   server_bot_path.cpp   the path planner over standing cells, on a budget
//   server_bot_goal.cpp   what the mode asks of a bot, and team balance
//
// A bot acts only through the messages a client sends (game_handle), so
// that every rule a player's actions meet (tool, reach, rate, magazine)
// holds for it too, and moves only by its keys through the shared body step.
#pragma once

#include "server_internal.h"

// Skill figures (see tools/server/README.md).
struct BotSkill {
    const char* name;
    double reaction;        // seconds from first sight to the first shot
    double turn_rate;       // radians per second
    double aim_error;       // radians, standard deviation of the aim's offset
    double view_half_angle; // radians either side of the facing
    double sight_range;     // blocks
    double grenade_rate;    // grenades a second while a group or a hidden opponent is in reach
    double work_interval;   // seconds between digs or builds on the way
    double head_share;      // share of the time it aims at the head
};
const BotSkill& bot_skill(const Server* s);
int bot_skill_parse(const char* text); // -1 when not easy, normal or hard

// Sends a client message from the bot into the server's message handling.
void bot_send(Server* s, int id, ClientMessage m);
double bot_uniform(Server* s, double lo, double hi);
double bot_normal(Server* s, double sigma);

// Sight (server_bot_sight.cpp). Positions in wire axes; a player's position
// is its eye, the body reaching 2.25 below it.
Vec3 bot_eye(const Player& p);
// The distance along a unit direction to the first solid cell, at most range.
float bot_ray_map(const ServerMap& map, Vec3 from, Vec3 dir, float range);
bool bot_ray_free(const ServerMap& map, Vec3 from, Vec3 to);
// The viewer sees the target: within range and the view cone, with a free
// ray to its head or its body.
bool bot_sees(const Server* s, int viewer, int target);
// The first player a shot along dir meets before the map, -1 none;
// *hit_type 0 torso, 1 head, 2 arms, 3 legs.
int bot_shot(const Server* s, int shooter, Vec3 dir, float range, int* hit_type);

// Fight (server_bot_fight.cpp). Decides the facing wanted and what the
// bot's legs should do meanwhile.
struct BotFight {
    bool engaged = false;    // aiming at someone: the facing is the fight's
    float yaw = 0, pitch = 0;
    bool retreat = false;    // reloading in sight of the target: back away
    bool chase = false;      // lost sight: go to where it was seen
    Vec3 chase_to;
    bool crouch = false;
};
void bot_weapon_reset(Server* s, int id);
// Takes a tool in hand (the trigger let go first); usable half a second later.
void bot_set_tool(Server* s, int id, int tool, double now);
BotFight bot_fight(Server* s, int id, double now);

// Paths (server_bot_path.cpp).
bool botpath_standable(const ServerMap& map, BotCell c);
// A body standing on `from` reaches `to` (a column beside it) in one move.
bool botpath_can_step(const ServerMap& map, BotCell from, BotCell to);
// The standing cell of a body at pos, or the nearest one below it.
BotCell botpath_floor_at(const ServerMap& map, Vec3 pos);
// A standing cell in the column nearest to depth z (searching up and down).
BotCell botpath_floor_near(const ServerMap& map, int x, int y, int z);
// Asks for a route; the bot's route is replaced when the search ends.
void botpath_request(Server* s, int id, BotCell from, BotCell goal);
void botpath_cancel(Server* s, int id);
// Runs queued searches for at most `budget` cell expansions.
void botpath_step(Server* s, int budget);
constexpr int BOTPATH_BUDGET = 2500;        // expansions per game step, all bots together
constexpr int BOTPATH_SEARCH_LIMIT = 30000; // expansions of one search before it settles for the nearest
constexpr int BOTPATH_MAX_DROP = 6;         // blocks a bot falls without hurting

// Goals (server_bot_goal.cpp).
Vec3 bot_goal(Server* s, int id, double now);
// Moves a bot to the smaller team when they are two apart, and brings back
// bots that made room once there is room again.
void bots_balance(Server* s);
int bots_team_for_new(const Server* s);
int bots_role_for_new(const Server* s, int team);

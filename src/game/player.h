// player: the 256 player slots and the local player's counters.
//
// The server is authoritative over who is where; the world-state handlers
// (network_handlers) fill these records from its messages, the simulation
// moves them and the HUD reads them. Main thread only.
#pragma once

#include <cstdint>

#include "world/player_physics.h"

constexpr int PLAYERS_MAX = 256;
constexpr uint8_t TEAM_SPECTATOR = 255;

enum { TOOL_SPADE = 0, TOOL_BLOCK = 1, TOOL_GUN = 2, TOOL_GRENADE = 3 };

// The key and fire bits, KEY_BIT_* and FIRE_BIT_*, are player_physics.h's.
static_assert(TOOL_GUN == PLAYER_TOOL_GUN, "the body step knows the gun's tool number");

// Vectors are world axes (x, height, y) unless a field says otherwise; times
// are clock_ms().
struct Player {
    char name[20];                 // terminated, at most 19 characters
    float position[3];             // body reference point
    float orientation[3];          // unit facing direction
    float screen_min[3];           // screen box of the last drawing
    float screen_max[3];
    float orientation_smooth[3];   // eased facing for drawing others
    float casing_origin[3];
    float casing_direction[3];
    int64_t remote_shot_time;
    int32_t magazine;
    int32_t reserve;
    int64_t spade_time;
    uint8_t spade_started;
    uint8_t spade_kind;            // 1 primary swing, 2 secondary swing
    int32_t score;                 // kills, as the server counts them
    int32_t deaths;                // seen since joining
    uint8_t team;                  // 0, 1, or 255 spectator
    uint8_t weapon;                // 0 rifle, 1 SMG, 2 shotgun
    uint8_t tool;                  // TOOL_*
    uint8_t alive;
    uint8_t connected;
    int64_t tool_use_time;
    int64_t switch_time;      // the held item was last lowered (a switch, a reload, a sprint): not used yet
    int64_t switch_anim_time; // the last change of tool: the new item comes up, the row of tools shows
    uint8_t switching;        // the row of tools is shown (a change of tool only)
    uint8_t block_color[3];        // R, G, B
    uint8_t input_keys;            // KEY_BIT_*
    uint8_t fire_bits;             // FIRE_BIT_*
    int64_t primary_start;
    int64_t secondary_start;
    uint8_t jump;
    uint8_t airborne;
    uint8_t wading;
    double step_time;             // seconds, the body's clock
    float velocity[3];             // blocks per 1/32 second
    float eye_position[3];
    int64_t footstep_time;
    int64_t leg_swap_time;
    uint8_t leg_phase;
};

// Menu state of the team and weapon choice.
enum { SELECTION_NONE = 0, SELECTION_TEAM = 1, SELECTION_WEAPON = 2 };

struct LocalStatus {
    uint8_t health;
    uint8_t blocks;
    uint8_t grenades;
    uint8_t magazine;
    uint8_t reserve;
    int64_t death_time;
    uint8_t respawn_seconds;
    uint8_t countdown_shown;       // 255: none announced yet
    int64_t hit_time;
    float damage_source[3];        // world position of the last damage
    uint8_t previous_tool;
    uint8_t team_selection;        // SELECTION_*
    int64_t hit_marker_time;       // our shot hit a player, as this client saw it
    int64_t kill_marker_time;      // the server's kill message named us the killer
};

extern Player players[PLAYERS_MAX];
extern uint8_t local_player_id;
extern LocalStatus local_status;

// One slot before a spawn or roster message fills it: still, gun in hand,
// not alive, not connected, grey blocks, no input.
void player_reset(Player* player);

// Every slot freed (a new map): scores 0 and the reset above.
void players_reset();

// The block colour as the program's colour integer R | G << 8 | B << 16.
uint32_t player_block_color(const Player* player);

// The local player's slot.
Player* player_local();

// ---- Physics (player_physics.cpp), 60 steps per second ----------------------
// Every player is moved in wire axes with the body step of player_physics.h;
// these convert the record's world axes around it.

// For every connected slot: with physics, player_move; without, the facing
// smoothing of the drawing rate (player_smooth).
void player_update_all(float dt, bool physics);
// One step for one player: the body step for the living, the fall of a dead
// body otherwise; jump, landing and footstep sounds; the leg phase.
void player_move(Player* player, float dt);
// Whether the crouched player may stand up; moves it up for it when needed.
bool player_uncrouch(Player* player);
// Puts back the last position and facing that were numbers when the network
// left something else, and makes the facing unit length.
void player_sanitize(Player* player);
// Eases every other player's facing towards its orientation, once per frame.
void player_smooth(float dt);

// ---- The pose (player_pose.cpp) ---------------------------------------------

// Body parts a ray met, with the distance along it (-1 when missed).
enum {
    PLAYER_PART_HEAD = 1,
    PLAYER_PART_TORSO = 2,
    PLAYER_PART_LEG_1 = 4,
    PLAYER_PART_LEG_2 = 8,
    PLAYER_PART_ARMS = 16,
};
struct PlayerHitRecord {
    uint8_t parts; // PLAYER_PART_* bits of the parts hit
    float head, torso, leg_1, leg_2, arms;
};

struct CameraHit;
struct CameraPlayerView;

// What the scene does with a posed player (scene/player_draw.cpp): each
// callback draws at the current model matrix.
struct PlayerPoseDrawer {
    void (*begin)(Player* player);                          // before the first part
    void (*part)(int model, int team, Player* player);      // one posed part (MODEL_*)
    void (*body_begin)();                                   // the third-person body's parts follow
    void (*body_end)();
    void (*name)(const Player* player, const float anchor[3]); // the name tag over the body
};

// Poses the player's parts: with a drawer hands them to it (the
// third-person body, or in the first-person view only the held item); with
// `ray` (origin and direction, six floats) and `hit`, records which posed
// parts the ray meets. Either or both. Leaves the model matrix as it found
// it; a ray test alone works in world coordinates.
void player_pose(Player* player, int id, const float* ray, const PlayerPoseDrawer* drawer, PlayerHitRecord* hit);

// The players along a ray: a player hit nearer than hit->distance replaces
// it (CAMERA_HIT_PLAYER). `excluded` is never hit. Tests put a double here.
extern void (*players_ray_test)(CameraHit* hit, int excluded, const float origin[3], const float direction[3],
                                float range);
// The posed players' hit boxes (what players_ray_test is unless replaced).
void player_pose_ray_test(CameraHit* hit, int excluded, const float origin[3], const float direction[3],
                          float range);
// A shot's ray: the first block within range (camera_block_hit), then the
// players nearer than it.
void player_ray_hit(CameraHit* hit, int excluded, const float origin[3], const float direction[3], float range);

// From the player's eyes (1.05 above its position crouched, 1.1 otherwise)
// along its view, the player himself excluded. Nothing is hit when the player
// is unknown.
void player_ray_hit_from_eyes(CameraHit* hit, int player, float range);

// What the camera needs of player `index` (or CAMERA_LOCAL_PLAYER); false
// when there is no such connected player.
bool player_camera_view(int index, CameraPlayerView* out);

// The arm angles (degrees about x and about y) of the spade animation.
void player_spade_angles(const Player* player, float* angle_x, float* angle_y);

// The first-person offset of the held item (recoil kick, spade lunge,
// grenade wind-up); zeros for anyone but the local player in first person.
void player_item_offset(const Player* player, float out[3]);

// Whether the player is seen through its own eyes (the local player in first
// person, or the player the camera follows in its eyes): then only its held
// item is drawn, by the first-person pass; scene drawing skips it.
bool player_seen_in_first_person(int id);

// Drawing height of the body's anchor above the eye position.
float player_height(const Player* player, int id);


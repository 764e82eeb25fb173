// camera: where the world is seen from, and the geometric queries about the
// voxel world: boxes, the voxel ray cast, the block/player hit test, and the
// frustum planes with box classification.
//
// World coordinates: x and z horizontal (0 to 512), y up (0 to 64). Angles in
// radians; the look direction is (sin yaw sin pitch, cos pitch, cos yaw sin pitch),
// so pitch 0 looks up, pi/2 is horizontal and pi looks down.
//
// Players are not known here. The player modules fill in the hooks below;
// until they do, followed-player views fall back to free flight and ray hits
// find blocks only.
#pragma once

#include <cstdint>

enum {
    CAMERA_OVERVIEW = 0,
    CAMERA_FIRST_PERSON = 1,
    CAMERA_FREE = 2,
    CAMERA_FOLLOW = 3,
    CAMERA_DEATH_FLIGHT = 4,
};

enum { RAY_EMPTY_BEFORE_SOLID = 0, RAY_FIRST_SOLID = 1 };

enum { CAMERA_HIT_NONE = 0, CAMERA_HIT_BLOCK = 1, CAMERA_HIT_PLAYER = 2 };

struct Camera {
    int mode;
    float x, y, z;
    float yaw, pitch;
    float fov;
    float fly_speed;
    float box_width, box_height;
    float velocity_x, velocity_y, velocity_z;
    int followed;
    int following;
    float orbit_distance;
    float death_velocity_x, death_velocity_y, death_velocity_z;
};

struct Box {
    float min_x, min_y, min_z;
    float max_x, max_y, max_z;
};

struct RayCastResult {
    int x, y, z;
    int prev_x, prev_y, prev_z;
};

struct CameraHit {
    int type; // CAMERA_HIT_*
    float x, y, z;
    float distance; // the largest float when nothing was hit
    int prev_x, prev_y, prev_z;
    uint8_t player;
    uint8_t hit_type; // head 1, torso 0, legs 3, arms 2
};

extern Camera camera;
extern float frustum[6][4]; // right, left, bottom, top, far, near; inside when > 0

// ---- Hooks for the player modules (null until they exist).

// What the camera needs to know about one player.
struct CameraPlayerView {
    float x, y, z;           // position (eye position for views)
    float orientation[3];    // smoothed look direction
    bool alive;
    bool aiming;             // holds the gun with the secondary fire bit set
    bool sprinting;
    bool crouching;
    bool is_local;           // the local player (looks along camera_direction)
};
constexpr int CAMERA_LOCAL_PLAYER = -1;
// Fills `out` for player `index` (or CAMERA_LOCAL_PLAYER); false when there is
// no such connected player.
extern bool (*camera_player_lookup)(int index, CameraPlayerView* out);
// Refines `hit` with the players along the ray: a player hit nearer than
// hit->distance replaces it (type 2). Runs after the block test.
extern void (*camera_player_ray_test)(CameraHit* hit, int excluded, const float origin[3],
                                      const float direction[3], float range);

// ---- The camera.

void camera_direction(float out[3]);
// With view_matrix current and identity: multiplies the mode's view into it.
void camera_build_view();
float camera_current_fov();
void camera_clamp_angles(); // pitch into [0.005, 3.14]; yaw wrapped once by 6.283
void camera_look_by_mouse(float dx, float dy);
// Flight away from the killer; a killer at the camera's own position sends
// the camera straight up.
void camera_start_death_flight(int player, float killer_x, float killer_y, float killer_z);
// The camera's own build/dig target: mode 0 along camera_direction.
RayCastResult* camera_block_target();

// ---- Boxes and casts.

void box_set_size(Box* box, float sx, float sy, float sz);
void box_center_on(Box* box, float x, float y, float z);
// Distance along the ray (origin, direction: six floats) to where it enters
// the box, or -1.
float box_ray_distance(const Box* box, const float ray[6]);
bool box_touches_map(const Box* box);
// 128 units from the origin; null when nothing qualifies. The result is one
// shared record, overwritten by the next cast.
RayCastResult* voxel_ray_cast(int mode, float ox, float oy, float oz, float dx, float dy, float dz);
void camera_ray_hit(CameraHit* result, int excluded, const float origin[3], const float direction[3],
                    float range);
// From the player's eyes (1.05 above its position crouched, 1.1 otherwise)
// along its view, the player himself excluded. Nothing is hit when the player
// is unknown.
void camera_ray_hit_from_player(CameraHit* result, int player, float range);

// ---- Frustum.

void frustum_compute();
// The box [x-r, x+r] x [y-r, y+h] x [z-r, z+r]: 0 outside, 1 crossing, 2 inside.
int frustum_box_test(float x, float y, float z, float r, float h);

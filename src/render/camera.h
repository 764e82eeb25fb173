// camera: where the world is seen from, and the geometric queries about the
// voxel world: boxes, the voxel ray cast, the block/player hit test, and the
// frustum planes with box classification.
//
// World coordinates: x and z horizontal (0 to 512), y up (0 to 64). Angles in
// radians; the look direction is (sin yaw sin pitch, cos pitch, cos yaw sin pitch),
// so pitch 0 looks up, pi/2 is horizontal and pi looks down.
//
// Players are not known here: the camera asks of them through
// render_hooks() (render_hooks.h); without them followed-player views fall
// back to free flight and ray hits find blocks only.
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

// What the camera needs to know about one player (RenderHooks.player_view).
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
// The first solid block along the ray within `range` horizontally, or
// nothing (type CAMERA_HIT_NONE, the largest distance).
void camera_block_hit(CameraHit* result, const float origin[3], const float direction[3], float range);
// camera_block_hit, then the players (RenderHooks.player_ray_test).
void camera_ray_hit(CameraHit* result, int excluded, const float origin[3], const float direction[3],
                    float range);

// ---- Frustum.

void frustum_compute();
// The box [x-r, x+r] x [y-r, y+h] x [z-r, z+r]: 0 outside, 1 crossing, 2 inside.
int frustum_box_test(float x, float y, float z, float r, float h);

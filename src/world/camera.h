// camera: where the world is seen from: the camera record, its modes, the
// look direction and the queries made from it. Pure state and math: render
// builds the view and the frustum from it (render/camera.h).
//
// World coordinates: x and z horizontal (0 to 512), y up (0 to 64). Angles in
// radians; the look direction is (sin yaw sin pitch, cos pitch, cos yaw sin pitch),
// so pitch 0 looks up, pi/2 is horizontal and pi looks down.
//
// Players are not known here: the camera asks of them through one record,
// CameraHooks, filled once at start-up by the program's root
// (main_hooks.cpp); without it followed-player views fall back to free
// flight and ray hits find blocks only.
#pragma once

#include "world/ray_cast.h"

enum {
    CAMERA_OVERVIEW = 0,
    CAMERA_FIRST_PERSON = 1,
    CAMERA_FREE = 2,
    CAMERA_FOLLOW = 3,
    CAMERA_DEATH_FLIGHT = 4,
};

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

extern Camera camera;

// What the camera needs to know about one player (CameraHooks.player_view).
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

// What the camera asks of the game; each entry may be null.
struct CameraHooks {
    // What the camera needs to know about player `index` (or
    // CAMERA_LOCAL_PLAYER); false when there is no such connected player.
    bool (*player_view)(int index, CameraPlayerView* out);
    // Refines `hit` with the players along the ray: a player hit nearer than
    // hit->distance replaces it (CAMERA_HIT_PLAYER). Runs after the block test.
    void (*player_ray_test)(CameraHit* hit, int excluded, const float origin[3], const float direction[3],
                            float range);
};

void camera_set_hooks(CameraHooks hooks);
const CameraHooks& camera_hooks();

void camera_direction(float out[3]);
float camera_current_fov();
void camera_clamp_angles(); // pitch into [0.005, 3.14]; yaw wrapped once by 6.283
void camera_look_by_mouse(float dx, float dy);
// Flight away from the killer; a killer at the camera's own position sends
// the camera straight up.
void camera_start_death_flight(int player, float killer_x, float killer_y, float killer_z);
// The camera's own build/dig target: mode 0 along camera_direction.
RayCastResult* camera_block_target();
// camera_block_hit, then the players (CameraHooks.player_ray_test).
void camera_ray_hit(CameraHit* result, int excluded, const float origin[3], const float direction[3],
                    float range);

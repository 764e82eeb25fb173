// ray_cast: boxes and rays through the voxel world: the voxel ray cast and
// the first solid block along a ray.
//
// World coordinates: x and z horizontal (0 to 512), y up (0 to 64). Nothing
// here knows of players (camera.h adds them through CameraHooks).
#pragma once

#include <cstdint>

enum { RAY_EMPTY_BEFORE_SOLID = 0, RAY_FIRST_SOLID = 1 };

enum { CAMERA_HIT_NONE = 0, CAMERA_HIT_BLOCK = 1, CAMERA_HIT_PLAYER = 2 };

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

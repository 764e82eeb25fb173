// build_fly: flight moves one axis at a time, so that a wall stops only the
// part of the motion that runs into it.
#include "game/build_fly.h"

#include <algorithm>
#include <cmath>

#include "game/build_edit.h"
#include "game/build_mode.h"
#include "game/build_save.h"
#include "world/camera.h"
#include "world/map.h"
#include "game/player.h"

namespace {

// The body around its reference point, as the block tool sees it.
constexpr float HALF_WIDTH = 0.45f, BELOW = 1.25f, ABOVE = 1.45f;

} // namespace

// Floors both ends of the body on each axis to get the range of cells it touches, and stops at the
// first that is not air. At x = 10.5 the width covers 10.05 to 10.95, so only cell 10 counts; at x
// = 10.6 it reaches 11.05 and cell 11 counts too.
bool build_fly_blocked(float x, float y, float z) {
    int x0 = (int)std::floor(x - HALF_WIDTH), x1 = (int)std::floor(x + HALF_WIDTH);
    int z0 = (int)std::floor(z - HALF_WIDTH), z1 = (int)std::floor(z + HALF_WIDTH);
    int y0 = (int)std::floor(y - BELOW), y1 = (int)std::floor(y + ABOVE);
    for (int cx = x0; cx <= x1; cx++)
        for (int cz = z0; cz <= z1; cz++)
            for (int cy = y0; cy <= y1; cy++)
                if (!map_is_air(cx, cy, cz))
                    return true;
    return false;
}

bool build_fly_step(Player* p, float dt) {
    if (!build_mode_active() || p != player_local() || !p->alive || camera.mode != CAMERA_FIRST_PERSON)
        return false;
    float w[3] = {0, 0, 0};
    // With the save box open no key moves the player, yet the step runs to its end and returns
    // true, so the ordinary physics do not take over.
    if (!build_save_showing()) {
        uint8_t k = p->input_keys;
        float d[3];
        camera_direction(d);
        if (k & KEY_BIT_FORWARD)
            w[0] += d[0], w[1] += d[1], w[2] += d[2];
        if (k & KEY_BIT_BACKWARD)
            w[0] -= d[0], w[1] -= d[1], w[2] -= d[2];
        if (k & KEY_BIT_LEFT)
            w[0] += sinf(camera.yaw + 1.5708f), w[2] += cosf(camera.yaw + 1.5708f);
        if (k & KEY_BIT_RIGHT)
            w[0] += sinf(camera.yaw - 1.5708f), w[2] += cosf(camera.yaw - 1.5708f);
        if (k & KEY_BIT_JUMP)
            w[1] += 1.0f;
        if (k & KEY_BIT_CROUCH)
            w[1] -= 1.0f;
    }
    // Dividing by the length keeps several keys together no faster than one. Opposite keys can
    // cancel to a zero length, hence the test before the division.
    float length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    float speed = BUILD_FLY_SPEED * ((p->input_keys & KEY_BIT_SPRINT) ? BUILD_FLY_SPRINT : 1.0f);
    float step = length > 0.0f ? speed * dt / length : 0.0f;
    bool through = build_mode_noclip();
    // These limits hold even when passing through blocks.
    const float lo[3] = {0.5f, 1.0f, 0.5f}, hi[3] = {MAP_SIZE_X - 0.5f, BUILD_FLY_TOP, MAP_SIZE_Z - 0.5f};
    for (int a = 0; a < 3; a++) {
        if (w[a] == 0.0f)
            continue;
        // Starts from the position the earlier axes left, so each test includes the motion
        // accepted so far. A blocked axis keeps its old value while the others still move.
        float next[3] = {p->position[0], p->position[1], p->position[2]};
        next[a] = std::clamp(next[a] + w[a] * step, lo[a], hi[a]);
        if (through || !build_fly_blocked(next[0], next[1], next[2]))
            p->position[a] = next[a];
    }
    std::copy(p->position, p->position + 3, p->eye_position);
    p->velocity[0] = p->velocity[1] = p->velocity[2] = 0.0f;
    p->airborne = 1; // no landing sounds, and crouching does not drop the body
    p->jump = 0;
    return true;
}

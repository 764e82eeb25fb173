// Player physics: the body step in wire axes, shared with the practice
// server (the client's per-player step around it is game/player_step.cpp).
#include "world/player_physics.h"

#include "world/map.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace {

// The body is 0.9 wide, less than a block, so it fits a gap of one block and no cell can lie
// unnoticed between its two side points.
constexpr float HALF_WIDTH = 0.45f;
constexpr float MAP_EXTENT = 512.0f;

bool inside_map(float v) { return v >= 0.0f && v < MAP_EXTENT; }

// Both side points of a face at one level.
bool face_free_x(const PlayerWorld* w, float face, float y, float z) {
    return !player_body_clip(w, face, y - HALF_WIDTH, z) && !player_body_clip(w, face, y + HALF_WIDTH, z);
}
bool face_free_y(const PlayerWorld* w, float x, float face, float z) {
    return !player_body_clip(w, x - HALF_WIDTH, face, z) && !player_body_clip(w, x + HALF_WIDTH, face, z);
}

// Levels from the half height down in steps of 0.9 while at least -1.36.
template <typename Test>
bool body_levels_free(float half, float c, Test test) {
    // Standing (half 1.35) tests 1.35, 0.45, -0.45 and -1.35; crouched (0.9) tests 0.9, 0 and
    // -0.9. The bound lies slightly past -1.35 so that rounding in the repeated subtraction cannot
    // drop the head level. Steps shorter than a block leave no layer untested.
    for (float level = half; level >= -1.36f; level -= 0.9f)
        if (!test(c + level))
            return false;
    return true;
}

// The four standing levels moved up by one block (depth grows downwards), so 1.35 becomes 0.35 and
// -1.35 becomes -2.35.
constexpr float CLIMB_LEVELS[4] = {0.35f, -0.55f, -1.45f, -2.35f};

template <typename Test>
bool climb_free(float c, Test test) {
    for (float level : CLIMB_LEVELS)
        if (!test(c + level))
            return false;
    return true;
}

bool corners_free(const PlayerWorld* w, float x, float y, float z) {
    return !player_body_clip(w, x - HALF_WIDTH, y - HALF_WIDTH, z) &&
           !player_body_clip(w, x - HALF_WIDTH, y + HALF_WIDTH, z) &&
           !player_body_clip(w, x + HALF_WIDTH, y - HALF_WIDTH, z) &&
           !player_body_clip(w, x + HALF_WIDTH, y + HALF_WIDTH, z);
}

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Wire axes already match the store's order (x, z, depth), so the arguments pass through without a
// flip.
bool store_solid(const void*, int x, int y, int z) { return store_is_solid(&map_store, x, y, z); }
const PlayerWorld CLIENT_WORLD = {store_solid, nullptr};

} // namespace

const PlayerWorld* player_client_world() { return &CLIENT_WORLD; }

bool player_body_clip(const PlayerWorld* world, float x, float y, float z) {
    // NaN fails both comparisons in `inside_map`, so a bad x or y counts as solid too. The integer
    // casts below therefore only see values in range.
    if (!inside_map(x) || !inside_map(y) || std::isnan(z))
        return true;
    if (z < 0.0f)
        return false; // above the map
    if (z >= 64.0f)
        return true;
    int k = (int)z;
    if (k == 63)
        k = 62; // the bottom layer answers as the one above it
    return world->solid(world->context, (int)x, (int)y, k);
}

bool player_body_clip_move(PlayerBody* b, const PlayerWorld* w, float dt, double now) {
    float* p = b->position;
    float* v = b->velocity;
    const float f = dt * 32.0f;
    const bool crouched = b->keys & KEY_BIT_CROUCH;
    const bool sprinting = b->keys & KEY_BIT_SPRINT;
    const bool looking_down = b->orientation[2] >= 0.5f;
    const float body_offset = crouched ? 0.45f : 0.9f;
    const float half = crouched ? 0.9f : 1.35f;
    // `c` is the body's centre, below the position. In both poses the top is 0.45 above the
    // position; the feet are 2.25 below it standing and 1.35 below it crouched.
    float c = p[2] + body_offset;
    const float start_x = p[0], start_y = p[1];
    bool climbed_x = false, climbed_y = false;

    // X.
    float nx = p[0] + f * v[0];
    float face = v[0] < 0 ? nx - HALF_WIDTH : nx + HALF_WIDTH;
    auto x_test = [&](float z) { return face_free_x(w, face, p[1], z); };
    if (inside_map(face) && body_levels_free(half, c, x_test)) {
        p[0] = nx;
    } else if (!crouched && !looking_down && !sprinting && inside_map(face) && climb_free(c, x_test)) {
        p[0] = nx;
        climbed_x = true;
    } else {
        v[0] = 0;
    }

    // Y, with the new x.
    float ny = p[1] + f * v[1];
    face = v[1] < 0 ? ny - HALF_WIDTH : ny + HALF_WIDTH;
    auto y_test = [&](float z) { return face_free_y(w, p[0], face, z); };
    if (inside_map(face) && body_levels_free(half, c, y_test)) {
        p[1] = ny;
    } else if (crouched || looking_down || sprinting) {
        if (!climbed_x)
            v[1] = 0;
    } else if (!climbed_x) {
        if (inside_map(face) && climb_free(c, y_test)) {
            p[1] = ny;
            climbed_y = true;
        } else {
            v[1] = 0;
        }
    }

    // Z. A climb only stands when the head fits one block higher; otherwise
    // the horizontal move that led into the step is taken back.
    bool climbing = climbed_x || climbed_y;
    if (climbing && !corners_free(w, p[0], p[1], c - 1.0f - 1.35f)) {
        // Both axes return to the start even if only one climbed, but only a climbing axis loses
        // its speed.
        p[0] = start_x;
        p[1] = start_y;
        if (climbed_x)
            v[0] = 0;
        if (climbed_y)
            v[1] = 0;
        climbing = false;
    }
    float level;
    if (climbing) {
        v[0] *= 0.5f;
        v[1] *= 0.5f;
        // Starts the eye smoothing at the end of this function. The step replaces the vertical
        // move for this call, so v[2] is not applied.
        b->step_time = now;
        c -= 1.0f;
        level = -1.35f;
    } else {
        c += f * v[2];
        // Only the leading end is tested: the head when rising, the feet when falling or at rest.
        level = v[2] < 0 ? -half : half;
    }
    b->airborne = 1;
    if (corners_free(w, p[0], p[1], c + level)) {
        p[2] = c - body_offset;
    } else {
        if (v[2] >= 0) {
            // Blocked while moving down means standing. `wading` changes only here, so it keeps
            // its last value through a jump.
            b->airborne = 0;
            b->wading = p[2] > 61.0f;
        }
        v[2] = 0;
    }

    memcpy(b->eye, p, sizeof b->eye);
    float since = (float)(now - b->step_time);
    // The body rises a whole block at once, so the eye starts one block lower and catches up
    // within 0.25: after 0.125 it is still half a block below.
    if (since >= 0.0f && since < 0.25f && !crouched)
        b->eye[2] += (0.25f - since) * 4.0f;
    return climbing;
}

int player_body_move(PlayerBody* b, const PlayerWorld* w, float dt, double now) {
    if (!finite3(b->position) || !finite3(b->velocity) || !std::isfinite(dt))
        return 0;
    int events = 0;
    float* v = b->velocity;
    if (b->jump) {
        events |= PLAYER_EVENT_JUMP;
        b->jump = 0;
        v[2] = -0.36f;
    }
    // The first match wins: in the air no key changes the tenth, and crouching overrides sneaking
    // and sprinting.
    float factor = 1.0f;
    if (b->airborne)
        factor = 0.1f;
    else if (b->keys & KEY_BIT_CROUCH)
        factor = 0.3f;
    else if (((b->fire & FIRE_BIT_SECONDARY) && b->tool == PLAYER_TOOL_GUN) || (b->keys & KEY_BIT_SNEAK))
        factor = 0.5f;
    else if (b->keys & KEY_BIT_SPRINT)
        factor = 1.3f;
    float a = dt * factor;
    bool along = b->keys & (KEY_BIT_FORWARD | KEY_BIT_BACKWARD);
    bool sideways = b->keys & (KEY_BIT_LEFT | KEY_BIT_RIGHT);
    if (along && sideways)
        a *= 0.70710677f;
    float ox = b->orientation[0], oy = b->orientation[1];
    if (!std::isfinite(ox) || !std::isfinite(oy))
        ox = oy = 0;
    // The sideways push is divided by this length, so looking up or down does not weaken it as it
    // does the forward push. A vertical view gives zero and no sideways push.
    float wlen = sqrtf(ox * ox + oy * oy);
    if (b->keys & KEY_BIT_FORWARD) {
        v[0] += ox * a;
        v[1] += oy * a;
    } else if (b->keys & KEY_BIT_BACKWARD) {
        v[0] -= ox * a;
        v[1] -= oy * a;
    }
    if (wlen > 0) {
        if (b->keys & KEY_BIT_LEFT) {
            v[0] += a * oy / wlen;
            v[1] -= a * ox / wlen;
        } else if (b->keys & KEY_BIT_RIGHT) {
            v[0] -= a * oy / wlen;
            v[1] += a * ox / wlen;
        }
    }
    // Gravity with drag: v[2] approaches 1, which is 32 blocks per unit of `dt`. It also gives a
    // standing body a small downward speed, so the move tests its feet again and clears
    // `airborne`.
    v[2] = (v[2] + dt) / (dt + 1.0f);
    // On the ground at factor 1 with a level view, speed settles where (v + dt) / (1 + 4 * dt) =
    // v, at 0.25 or 8 blocks per unit of `dt`.
    float friction = b->wading ? dt * 6.0f + 1.0f : (b->airborne ? dt + 1.0f : dt * 4.0f + 1.0f);
    v[0] /= friction;
    v[1] /= friction;
    // Saved because the move zeroes v[2] on contact, and the landing test below needs the speed
    // before it.
    float fall = v[2];
    if (player_body_clip_move(b, w, dt, now))
        events |= PLAYER_EVENT_CLIMB;
    if (v[2] == 0.0f && fall > 0.24f) {
        v[0] *= 0.5f;
        v[1] *= 0.5f;
        events |= fall > 0.58f ? PLAYER_EVENT_FALL_HURT : PLAYER_EVENT_LAND;
    }
    return events;
}

bool player_body_uncrouch(PlayerBody* b, const PlayerWorld* w) {
    const float* p = b->position;
    if (b->airborne && corners_free(w, p[0], p[1], p[2] + 2.25f))
        return true; // the legs extend downwards
    // On the ground the feet stay put and the head rises: after the shift by 0.9 the feet are at
    // the same depth (1.35 = 2.25 - 0.9) and the new top is 1.35 above the old position. An
    // airborne body without room below also tries this. On false nothing has changed.
    if (corners_free(w, p[0], p[1], p[2] - 1.35f)) {
        b->position[2] -= 0.9f;
        b->eye[2] -= 0.9f;
        return true;
    }
    return false;
}

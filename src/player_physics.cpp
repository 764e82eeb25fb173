// Player physics: the body step in wire axes (shared with the practice
// server), and the client's per-player step around it: axis conversion,
// values from the network that are not numbers, sounds, footsteps, the leg
// phase and the dead-body fall.
#include "player_physics.h"

#include "build_fly.h"

#include "camera.h"
#include "map.h"
#include "player.h"
#include "sound.h"
#include "window.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace {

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
    // A greater z is lower, so this goes from the feet up to the head. Standing (1.35) it tests
    // 1.35, 0.45, -0.45 and -1.35; crouched (0.9) it tests 0.9, 0 and -0.9. The limit is -1.36 so
    // that rounding in the repeated subtraction does not drop the level at -1.35.
    for (float level = half; level >= -1.36f; level -= 0.9f)
        if (!test(c + level))
            return false;
    return true;
}

// The four standing levels raised by one block, from 1.35 - 1 = 0.35 to -1.35 - 1 = -2.35. If they
// are free, the leading side fits on top of a one-block step.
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

bool store_solid(const void*, int x, int y, int z) { return store_is_solid(&map_store, x, y, z); }
const PlayerWorld CLIENT_WORLD = {store_solid, nullptr};

} // namespace

const PlayerWorld* player_client_world() { return &CLIENT_WORLD; }

// True means blocked. Beyond the sides is solid at every height, even above the map, because x and
// y are tested before z. The NaN test also keeps the cast to int defined.
bool player_body_clip(const PlayerWorld* world, float x, float y, float z) {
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

bool player_body_clip_move(PlayerBody* b, const PlayerWorld* w, float dt, float now) {
    float* p = b->position;
    float* v = b->velocity;
    const float f = dt * 32.0f;
    const bool crouched = b->keys & KEY_BIT_CROUCH;
    const bool sprinting = b->keys & KEY_BIT_SPRINT;
    // z points down, so for a unit facing 0.5 is 30 degrees below the horizon. From there on,
    // climbing is off.
    const bool looking_down = b->orientation[2] >= 0.5f;
    const float body_offset = crouched ? 0.45f : 0.9f;
    const float half = crouched ? 0.9f : 1.35f;
    float c = p[2] + body_offset;
    const float start_x = p[0], start_y = p[1];
    bool climbed_x = false, climbed_y = false;

    // X.
    float nx = p[0] + f * v[0];
    // The side that leads the motion. Both tests read this variable by reference, so x_test must
    // not be called once it holds the y side.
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
        // Reached while x has not climbed. After an x climb a blocked y stays where it is but
        // keeps its velocity for the next step.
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
        // The climb costs half the horizontal speed and lifts the centre by one block in place of
        // the vertical move. The head level tested next is the one that passed above, so the new
        // height is accepted.
        v[0] *= 0.5f;
        v[1] *= 0.5f;
        b->step_time = now;
        c -= 1.0f;
        level = -1.35f;
    } else {
        c += f * v[2];
        level = v[2] < 0 ? -half : half;
    }
    // Assumed in the air until the feet are blocked from below; a step that climbs therefore also
    // ends as airborne.
    b->airborne = 1;
    if (corners_free(w, p[0], p[1], c + level)) {
        p[2] = c - body_offset;
    } else {
        if (v[2] >= 0) {
            b->airborne = 0;
            // Wading is decided on ground contact and kept while in the air. Standing feet are
            // 2.25 below position[2], so 61 puts them at 63.25, in the bottom layer.
            b->wading = p[2] > 61.0f;
        }
        v[2] = 0;
    }

    memcpy(b->eye, p, sizeof b->eye);
    float since = now - b->step_time;
    // Right after a climb the eye is set one block lower, where it was, and rises over a quarter
    // of a second: 0.125 s in, the offset is (0.25 - 0.125) * 4 = 0.5.
    if (since >= 0.0f && since < 0.25f && !crouched)
        b->eye[2] += (b->step_time - now + 0.25f) * 4.0f;
    return climbing;
}

// Returns PLAYER_EVENT bits for what happened in the step. With a position, velocity or dt that is
// not finite nothing changes, and a pending jump stays pending.
int player_body_move(PlayerBody* b, const PlayerWorld* w, float dt, float now) {
    if (!finite3(b->position) || !finite3(b->velocity) || !std::isfinite(dt))
        return 0;
    int events = 0;
    float* v = b->velocity;
    if (b->jump) {
        events |= PLAYER_EVENT_JUMP;
        b->jump = 0;
        v[2] = -0.36f;
    }
    float factor = 1.0f;
    if (b->airborne)
        factor = 0.1f;
    else if (b->keys & KEY_BIT_CROUCH)
        factor = 0.3f;
    else if (((b->fire & FIRE_BIT_SECONDARY) && b->tool == TOOL_GUN) || (b->keys & KEY_BIT_SNEAK))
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
    // Forward and backward use the facing as it is, so a steep view weakens them: with a
    // horizontal length of 0.5 they push half as hard. Sideways is divided by that length and
    // keeps its full strength, hence the test against zero.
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
    // Gravity pulls the velocity towards 1, which is 32 blocks per second, and not past it: (1 +
    // dt) / (dt + 1) is 1 again.
    v[2] = (v[2] + dt) / (dt + 1.0f);
    // Walking on the ground at factor 1 with a level view settles where a gain of dt balances a
    // loss of 4 * dt: velocity 0.25, or 8 blocks per second. The airborne and wading flags still
    // describe the previous step here.
    float friction = b->wading ? dt * 6.0f + 1.0f : (b->airborne ? dt + 1.0f : dt * 4.0f + 1.0f);
    v[0] /= friction;
    v[1] /= friction;
    // Kept because a landing clears v[2] during the move; the cleared value together with this one
    // marks the landing. A fall at 0.3 gives PLAYER_EVENT_LAND, one at 0.6 PLAYER_EVENT_FALL_HURT.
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

// In the air the head stays and the feet drop to 2.25 below position[2], so the position needs no
// change. Otherwise the feet stay and the body rises by 0.9, which puts the head 1.35 above the
// old position. On false nothing changes, and the crouch key is left to the caller either way.
bool player_body_uncrouch(PlayerBody* b, const PlayerWorld* w) {
    const float* p = b->position;
    if (b->airborne && corners_free(w, p[0], p[1], p[2] + 2.25f))
        return true; // the legs extend downwards
    if (corners_free(w, p[0], p[1], p[2] - 1.35f)) {
        b->position[2] -= 0.9f;
        b->eye[2] -= 0.9f;
        return true;
    }
    return false;
}

// ---- The client's players ----------------------------------------------------

namespace {

// The last position and facing of each slot that were numbers, so that a
// value from the network that is not one leaves the player where it was.
float last_position[PLAYERS_MAX][3];
float last_orientation[PLAYERS_MAX][3];
bool last_known[PLAYERS_MAX];

constexpr float FAR_LIMIT = 1.0e5f; // beyond any map; keeps float-to-int casts defined

bool sane3(const float v[3]) {
    return finite3(v) && fabsf(v[0]) < FAR_LIMIT && fabsf(v[1]) < FAR_LIMIT && fabsf(v[2]) < FAR_LIMIT;
}

int slot_of(const Player* player) {
    ptrdiff_t i = player - players;
    return i >= 0 && i < PLAYERS_MAX ? (int)i : -1;
}

// The physics' sounds: at the listener for the local player in first person,
// otherwise at the player. Footsteps and wading follow the player.
void play_sound(int sound, const Player* player, bool local) {
    SoundHandle handle = sound_create(local, sound, player->position[0], player->position[1], player->position[2]);
    if (sound >= SOUND_FOOTSTEP1 && sound <= SOUND_WADE4)
        sound_follow(handle, slot_of(player));
}

// World y points up and wire z points down, with 63 as the offset: world (10, 5, 20) becomes wire
// (10, 20, 58).
void to_wire_position(const float world[3], float wire[3]) {
    wire[0] = world[0];
    wire[1] = world[2];
    wire[2] = 63.0f - world[1];
}
void to_wire_direction(const float world[3], float wire[3]) {
    wire[0] = world[0];
    wire[1] = world[2];
    wire[2] = -world[1];
}
void to_world_position(const float wire[3], float world[3]) {
    world[0] = wire[0];
    world[1] = 63.0f - wire[2];
    world[2] = wire[1];
}
void to_world_direction(const float wire[3], float world[3]) {
    world[0] = wire[0];
    world[1] = -wire[2];
    world[2] = wire[1];
}

void body_from_player(const Player* p, PlayerBody* b) {
    to_wire_position(p->position, b->position);
    to_wire_direction(p->velocity, b->velocity);
    to_wire_direction(p->orientation, b->orientation);
    to_wire_position(p->eye_position, b->eye);
    b->keys = p->input_keys;
    b->fire = p->fire_bits;
    b->tool = p->tool;
    b->jump = p->jump;
    b->airborne = p->airborne;
    b->wading = p->wading;
    b->step_time = p->step_time;
}

void player_from_body(const PlayerBody* b, Player* p) {
    to_world_position(b->position, p->position);
    to_world_direction(b->velocity, p->velocity);
    to_world_position(b->eye, p->eye_position);
    p->jump = b->jump;
    p->airborne = b->airborne;
    p->wading = b->wading;
    p->step_time = b->step_time;
}

bool is_local_first_person(const Player* p) {
    return slot_of(p) == local_player_id && camera.mode == CAMERA_FIRST_PERSON;
}

float step_interval(const Player* p) {
    return (p->input_keys & KEY_BIT_SPRINT) ? PLAYER_STEP_INTERVAL_SPRINT : PLAYER_STEP_INTERVAL;
}

// Outside the map counts as solid, so a body that fell off it comes to rest.
bool dead_box_blocked(const Box* box) {
    if (box->min_x < 0 || box->max_x > MAP_EXTENT || box->min_z < 0 || box->max_z > MAP_EXTENT || box->min_y < 0)
        return true;
    return box_touches_map(box);
}

// Works in world axes, where y points up. On contact the body keeps its position and bounces with
// 0.36 of its speed, so a fall at -0.5 becomes a rise at 0.18.
void dead_fall(Player* p, float dt) {
    p->velocity[1] -= dt;
    float f = dt * 32.0f;
    float next[3] = {p->position[0] + p->velocity[0] * f, p->position[1] + p->velocity[1] * f,
                     p->position[2] + p->velocity[2] * f};
    if (!sane3(next))
        return;
    Box box = {0, 0, 0, 0, 0, 0};
    box_set_size(&box, 0.7f, 0.15f, 0.7f);
    box_center_on(&box, next[0], next[1], next[2]);
    if (dead_box_blocked(&box)) {
        p->velocity[0] *= 0.36f;
        p->velocity[1] *= -0.36f;
        p->velocity[2] *= 0.36f;
    } else {
        memcpy(p->position, next, sizeof next);
    }
}

} // namespace

void player_sanitize(Player* player) {
    int i = slot_of(player);
    if (i < 0)
        return;
    if (!sane3(player->position)) {
        if (last_known[i])
            memcpy(player->position, last_position[i], sizeof last_position[i]);
        else
            player->position[0] = player->position[1] = player->position[2] = 0;
        memcpy(player->eye_position, player->position, sizeof player->position);
    }
    if (!sane3(player->velocity))
        player->velocity[0] = player->velocity[1] = player->velocity[2] = 0;
    if (!sane3(player->eye_position))
        memcpy(player->eye_position, player->position, sizeof player->position);
    float* o = player->orientation;
    float len = sqrtf(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    // A facing of (0, 0, 2) is scaled to (0, 0, 1). A zero or non-finite length cannot be scaled,
    // so the slot's last good facing is used, or +x for a new slot. The 1e-4 tolerance leaves
    // nearly unit vectors untouched.
    if (std::isfinite(len) && len > 1e-6f) {
        if (fabsf(len - 1.0f) > 1e-4f)
            for (int k = 0; k < 3; k++)
                o[k] /= len;
        memcpy(last_orientation[i], o, sizeof last_orientation[i]);
    } else if (last_known[i]) {
        memcpy(o, last_orientation[i], sizeof last_orientation[i]);
    } else {
        o[0] = 1;
        o[1] = o[2] = 0;
    }
    memcpy(last_position[i], player->position, sizeof last_position[i]);
    // A new slot whose facing was unusable stores the default here, so last_orientation holds a
    // usable value before last_known turns true.
    if (!last_known[i])
        memcpy(last_orientation[i], o, sizeof last_orientation[i]);
    last_known[i] = true;
}

// Takes wire axes, z downwards, and locks map_lock itself, so the caller must not already hold it.
bool player_clip_point(float x, float y, float z) {
    std::shared_lock lock(map_lock);
    return player_body_clip(&CLIENT_WORLD, x, y, z);
}

void player_clip_move(Player* player, float dt) {
    PlayerBody body;
    body_from_player(player, &body);
    {
        std::shared_lock lock(map_lock);
        player_body_clip_move(&body, &CLIENT_WORLD, dt, window_time());
    }
    player_from_body(&body, player);
}

bool player_uncrouch(Player* player) {
    PlayerBody body;
    body_from_player(player, &body);
    bool ok;
    {
        std::shared_lock lock(map_lock);
        ok = player_body_uncrouch(&body, &CLIENT_WORLD);
    }
    if (ok) {
        to_world_position(body.position, player->position);
        to_world_position(body.eye, player->eye_position);
    }
    return ok;
}

void player_move(Player* player, float dt) {
    player_sanitize(player);
    if (!player->alive) {
        dead_fall(player, dt);
        return;
    }
    if (build_fly_step(player, dt))
        return; // build mode: the local player flies
    float now = window_time();
    PlayerBody body;
    body_from_player(player, &body);
    int events;
    {
        std::shared_lock lock(map_lock);
        events = player_body_move(&body, &CLIENT_WORLD, dt, now);
    }
    // Copied back before the sounds, which need this step's position and wading state: a landing
    // in water then sounds like water.
    player_from_body(&body, player);
    bool local = is_local_first_person(player);
    if (events & PLAYER_EVENT_JUMP)
        play_sound(player->wading ? SOUND_WATERJUMP : SOUND_JUMP, player, local);
    if (events & PLAYER_EVENT_FALL_HURT)
        play_sound(SOUND_FALLHURT, player, local);
    else if (events & PLAYER_EVENT_LAND)
        play_sound(player->wading ? SOUND_WATERLAND : SOUND_LAND, player, local);

    bool moving = player->input_keys & (KEY_BIT_FORWARD | KEY_BIT_BACKWARD | KEY_BIT_LEFT | KEY_BIT_RIGHT);
    float interval = step_interval(player);
    // Horizontal speed squared, in world axes. The limit of 1/64 is a velocity of 0.125, or 4
    // blocks per second; at or below it footsteps are silent.
    float speed2 = player->velocity[0] * player->velocity[0] + player->velocity[2] * player->velocity[2];
    if (moving && now - player->footstep_time > interval && !(player->input_keys & (KEY_BIT_CROUCH | KEY_BIT_SNEAK)) &&
        !player->airborne && speed2 > 1.0f / 64.0f) {
        play_sound((player->wading ? SOUND_WADE1 : SOUND_FOOTSTEP1) + rand() % 4, player, local);
        player->footstep_time = now;
    }
    // The legs have their own timer and also swap while crouching or in the air, when no footstep
    // sounds.
    if (moving && now - player->leg_swap_time > interval) {
        player->leg_swap_time = now;
        player->leg_phase = !player->leg_phase;
    }
}

// With physics off no player is moved, and the facings of the other players are eased instead.
void player_update_all(float dt, bool physics) {
    for (int i = 0; i < PLAYERS_MAX; i++) {
        if (!players[i].connected)
            continue;
        if (physics)
            player_move(&players[i], dt);
    }
    if (!physics)
        player_smooth(dt);
}

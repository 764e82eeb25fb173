// The client's per-player step around the body step of player_physics: axis
// conversion, values from the network that are not numbers, sounds,
// footsteps, the leg phase and the dead-body fall.
#include "game/player.h"

#include "game/build_fly.h"
#include "world/camera.h"
#include "world/map.h"
#include "net/network_protocol.h"
#include "world/player_physics.h"
#include "audio/sound.h"
#include "base/clock.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace {

// Advances every connected player by one time step. player_update_all either runs player_move on
// each of them or, with physics off, lets player_smooth ease the facing of the remote ones. Both
// paths start with player_sanitize, which repairs bad vectors from the per-slot last_* arrays. A
// living player is then copied into a PlayerBody in wire axes, stepped under a shared map_lock and
// copied back before sounds, footsteps and leg phase read the result; a dead one goes through
// dead_fall instead.
constexpr float MAP_EXTENT = 512.0f;

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The last position and facing of each slot that were numbers, so that a
// value from the network that is not one leaves the player where it was.
float last_position[PLAYERS_MAX][3];
float last_orientation[PLAYERS_MAX][3];
// False until the slot's first player_sanitize; until then the fallbacks are the origin and a
// facing along +x.
bool last_known[PLAYERS_MAX];

constexpr float FAR_LIMIT = 1.0e5f; // beyond any map; keeps float-to-int casts defined

bool sane3(const float v[3]) {
    return finite3(v) && fabsf(v[0]) < FAR_LIMIT && fabsf(v[1]) < FAR_LIMIT && fabsf(v[2]) < FAR_LIMIT;
}

// Gives -1 for a player outside the players array; player_sanitize then leaves it untouched.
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

void body_from_player(const Player* p, PlayerBody* b) {
    protocol_position_to_wire(p->position, b->position);
    protocol_direction_to_wire(p->velocity, b->velocity);
    protocol_direction_to_wire(p->orientation, b->orientation);
    protocol_position_to_wire(p->eye_position, b->eye);
    b->keys = p->input_keys;
    b->fire = p->fire_bits;
    b->tool = p->tool;
    b->jump = p->jump;
    b->airborne = p->airborne;
    b->wading = p->wading;
    b->step_time = p->step_time;
}

// Orientation, keys, fire and tool are inputs only: whatever the step does to them in the body is
// dropped here.
void player_from_body(const PlayerBody* b, Player* p) {
    protocol_position_to_world(b->position, p->position);
    protocol_direction_to_world(b->velocity, p->velocity);
    protocol_position_to_world(b->eye, p->eye_position);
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
    // There is no test against the top, so a body may be above the map and still fall back in.
    if (box->min_x < 0 || box->max_x > MAP_EXTENT || box->min_z < 0 || box->max_z > MAP_EXTENT || box->min_y < 0)
        return true;
    return box_touches_map(box);
}

// Gravity first, then a trial move of velocity * dt * 32. From rest with dt = 1/60, velocity[1]
// becomes about -0.0167 and the body drops about 0.009.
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
    // A blocked move is refused on all axes, so the body stays at its last free place. It bounces
    // with 36% of its speed: a fall of -0.5 turns into a rise of 0.18, and the bounces die out.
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
    // Runs after the position repair, so the eye can only be reset to a usable position.
    if (!sane3(player->eye_position))
        memcpy(player->eye_position, player->position, sizeof player->position);
    float* o = player->orientation;
    float len = sqrtf(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    // One test catches NaN, infinity, components so large that their squares overflow, and a
    // vector too short to give a direction.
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
    // When the +x default was used, last_orientation has not been written yet. It must be filled
    // before last_known is set, because the next bad facing is restored from it.
    if (!last_known[i])
        memcpy(last_orientation[i], o, sizeof last_orientation[i]);
    last_known[i] = true;
}

bool player_uncrouch(Player* player) {
    PlayerBody body;
    body_from_player(player, &body);
    bool ok;
    {
        std::shared_lock lock(map_lock);
        ok = player_body_uncrouch(&body, player_client_world());
    }
    // On failure the player keeps its position and eye exactly as they were.
    if (ok) {
        protocol_position_to_world(body.position, player->position);
        protocol_position_to_world(body.eye, player->eye_position);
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
    int64_t now = clock_ms();
    PlayerBody body;
    body_from_player(player, &body);
    int events;
    {
        // The lock covers only the physics step and is released before any sound is made.
        std::shared_lock lock(map_lock);
        events = player_body_move(&body, player_client_world(), dt, (double)now / 1000.0);
    }
    // Must come before the sounds: they read the new position and wading state, and the footstep
    // test reads the new airborne flag and velocity.
    player_from_body(&body, player);
    bool local = is_local_first_person(player);
    if (events & PLAYER_EVENT_JUMP)
        play_sound(player->wading ? SOUND_WATERJUMP : SOUND_JUMP, player, local);
    // A landing that hurts plays only the hurt sound, while a jump in the same step is still
    // heard.
    if (events & PLAYER_EVENT_FALL_HURT)
        play_sound(SOUND_FALLHURT, player, local);
    else if (events & PLAYER_EVENT_LAND)
        play_sound(player->wading ? SOUND_WATERLAND : SOUND_LAND, player, local);

    bool moving = player->input_keys & (KEY_BIT_FORWARD | KEY_BIT_BACKWARD | KEY_BIT_LEFT | KEY_BIT_RIGHT);
    float interval = step_interval(player);
    float speed2 = player->velocity[0] * player->velocity[0] + player->velocity[2] * player->velocity[2];
    // speed2 is the squared horizontal speed, so the threshold of 1/64 means a speed above 1/8; a
    // player pushing against a wall makes no steps.
    if (moving && clock_seconds_between(player->footstep_time, now) > interval && !(player->input_keys & (KEY_BIT_CROUCH | KEY_BIT_SNEAK)) &&
        !player->airborne && speed2 > 1.0f / 64.0f) {
        // Adds 0 to 3 to the first id, so the four variants of each sound must stay consecutive.
        play_sound((player->wading ? SOUND_WADE1 : SOUND_FOOTSTEP1) + rand() % 4, player, local);
        player->footstep_time = now;
    }
    // The legs keep their own timer and also swap while crouching, sneaking or airborne, when no
    // footstep sounds.
    if (moving && clock_seconds_between(player->leg_swap_time, now) > interval) {
        player->leg_swap_time = now;
        player->leg_phase = !player->leg_phase;
    }
}

void player_smooth(float dt) {
    // k + (1 - k) = 1 at every frame rate, so the eased facing keeps its length.
    float k = powf(0.9f, 60.0f * dt);
    for (int i = 0; i < PLAYERS_MAX; i++) {
        Player* p = &players[i];
        if (!p->connected || i == local_player_id)
            continue;
        // Makes the facing a usable unit vector before it is blended in.
        player_sanitize(p);
        for (int a = 0; a < 3; a++) {
            float s = p->orientation_smooth[a] * k + p->orientation[a] * (1.0f - k);
            // Each frame builds on the previous result, so a single NaN would stay forever;
            // snapping to the current facing ends it.
            p->orientation_smooth[a] = std::isfinite(s) ? s : p->orientation[a];
        }
    }
}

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

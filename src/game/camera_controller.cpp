// The camera controller: overview, first person with the local player's
// input, free flight with collision, the probing orbit and the death flight.
#include "game/camera_controller.h"

#include "world/camera.h"
#include "game/controls.h"
#include "game/player.h"
#include "game/replay.h"
#include "base/clock.h"

#include <cmath>
#include <cstring>

// Moves the one shared camera each frame: camera_step picks a single step function by camera.mode.
// First person reads controls_intent, so controls_step has to run earlier in the frame; it writes
// the local player's keys, fire bits and facing as well as the camera. The free and follow steps
// choose a player through camera_cycle_followed and can place the camera in that player's eyes.
// The death flight ends by switching the mode to follow. Free flight, the orbit and the death
// flight share box_blocked as their collision probe.
float first_person_weapon_y;
// Kept between frames, so the flight glides on after the keys are let go; step_free damps it and
// zeroes a blocked axis.
float camera_spectator_velocity[3];

namespace {

constexpr float MAP_EXTENT = 512.0f;

// Crouching on the ground lowers eye_position itself by 0.9 in step_first_person, so the offset
// above it shrinks by only 0.05 here.
float eye_height(const Player* p) {
    return (p->input_keys & KEY_BIT_CROUCH) ? 1.05f : 1.1f;
}

bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A box of edge `size` centred on the point touches the map; off the map
// sideways and below it counts as touching.
bool box_blocked(float x, float y, float z, float size, bool outside_solid) {
    // Must come first: a NaN compares false with everything, so it would pass both range tests
    // below and reach the map scan.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return true;
    Box box = {0, 0, 0, 0, 0, 0};
    box_set_size(&box, size, size, size);
    box_center_on(&box, x, y, z);
    // The faces are tested, not the centre: with an edge of 0.4, a centre at x = 0.1 has min_x =
    // -0.1 and is blocked. The top is left open, so a flight may rise above the map.
    if (outside_solid &&
        (box.min_x < 0 || box.max_x > MAP_EXTENT || box.min_z < 0 || box.max_z > MAP_EXTENT || box.min_y < 0))
        return true;
    if (fabsf(x) > 1e5f || fabsf(y) > 1e5f || fabsf(z) > 1e5f)
        return true; // far beyond the map: nothing to scan
    return box_touches_map(&box);
}

void place_in_eyes(const Player* p) {
    camera.x = p->eye_position[0];
    camera.y = p->eye_position[1] + eye_height(p);
    camera.z = p->eye_position[2];
    camera.velocity_x = p->velocity[0];
    camera.velocity_y = p->velocity[1];
    camera.velocity_z = p->velocity[2];
}

// The order of the tests lets one call fall through several empty tools. With no grenades, bullets
// or blocks, a held grenade becomes the gun, then the block, then the spade, and previous_tool
// ends as TOOL_BLOCK.
void tool_fallback(Player* p) {
    bool changed = false;
    if (p->tool == TOOL_GRENADE && local_status.grenades == 0) {
        p->tool = TOOL_GUN;
        local_status.previous_tool = TOOL_GRENADE;
        changed = true;
    }
    if (p->tool == TOOL_GUN && local_status.magazine == 0 && local_status.reserve == 0) {
        p->tool = TOOL_BLOCK;
        local_status.previous_tool = TOOL_GUN;
        changed = true;
    }
    if (p->tool == TOOL_BLOCK && local_status.blocks == 0) {
        p->tool = TOOL_SPADE;
        local_status.previous_tool = TOOL_BLOCK;
        changed = true;
    }
    if (changed) {
        int64_t now = clock_ms();
        p->switch_time = now;
        p->switch_anim_time = now;
        p->switching = 1;
    }
}

void step_first_person(float dt) {
    const PlayerIntent& in = controls_intent();
    Player* p = player_local();
    p->alive = 1;
    p->connected = 1;
    tool_fallback(p);
    first_person_weapon_y = p->eye_position[1] - 0.4f * p->velocity[1];
    bool chat = in.chat_open;
    if (!chat) {
        // Only the four movement bits are cleared. The crouch bit must survive from the last
        // frame, because the code below compares it with the wanted state to find where a crouch
        // starts or ends.
        uint8_t k = p->input_keys & ~(KEY_BIT_FORWARD | KEY_BIT_BACKWARD | KEY_BIT_LEFT | KEY_BIT_RIGHT);
        if (in.forward)
            k |= KEY_BIT_FORWARD;
        if (in.backward)
            k |= KEY_BIT_BACKWARD;
        if (in.left)
            k |= KEY_BIT_LEFT;
        if (in.right)
            k |= KEY_BIT_RIGHT;
        p->input_keys = k;
        // The bit goes only if player_uncrouch succeeds; otherwise the player stays crouched with
        // the key up, and the next frame tries again.
        if ((p->input_keys & KEY_BIT_CROUCH) && !in.crouch && player_uncrouch(p))
            p->input_keys &= ~KEY_BIT_CROUCH;
        if (in.crouch) {
            // The drop of 0.9 is applied once, on the frame a crouch starts on the ground; in the
            // air only the bit is set. The weapon height was computed from the old eye position
            // above, so it needs the same drop.
            if (!(p->input_keys & KEY_BIT_CROUCH) && !p->airborne) {
                p->position[1] -= 0.9f;
                p->eye_position[1] -= 0.9f;
                first_person_weapon_y -= 0.9f;
            }
            p->input_keys |= KEY_BIT_CROUCH;
        }
        auto set_bit = [&](uint8_t bit, bool on) {
            p->input_keys = on ? (p->input_keys | bit) : (p->input_keys & ~bit);
        };
        set_bit(KEY_BIT_SPRINT, in.sprint);
        set_bit(KEY_BIT_JUMP, in.jump);
        set_bit(KEY_BIT_SNEAK, in.sneak);
        if (in.jump && !p->airborne)
            p->jump = 1;
    }
    // Placed after the keys are settled, since a crouch moves the eyes and eye_height reads the
    // crouch bit.
    camera.x = p->eye_position[0];
    camera.y = p->eye_position[1] + eye_height(p);
    camera.z = p->eye_position[2];

    int64_t now = clock_ms();
    if (in.sprint && !chat)
        p->switch_time = now; // the item lowered, in hand, until the sprint ends

    if (chat) {
        p->input_keys = 0;
        p->fire_bits = 0;
    } else {
        uint8_t fire = p->fire_bits;
        fire = in.fire ? (fire | FIRE_BIT_PRIMARY) : (fire & ~FIRE_BIT_PRIMARY);
        if (p->tool != TOOL_GUN) // the gun's aim flips on each press (tool_step)
            fire = in.aim ? (fire | FIRE_BIT_SECONDARY) : (fire & ~FIRE_BIT_SECONDARY);
        p->fire_bits = fire;
    }

    // Ease the facing towards the view; a smoothed facing of zero length
    // keeps the last orientation rather than sending 0/0 to the server.
    float d[3];
    camera_direction(d);
    // The share of the old facing that is kept, made independent of the frame rate: 0.7 at dt =
    // 1/60 and 0.49 at 1/30, so two short frames ease as far as one long one.
    float k = powf(0.7f, 60.0f * dt);
    float* s = p->orientation_smooth;
    for (int a = 0; a < 3; a++) {
        s[a] = s[a] * k + d[a] * (1.0f - k);
        // The smoothed value feeds the next frame, so a NaN left here would never go away.
        if (!std::isfinite(s[a]))
            s[a] = d[a];
    }
    float len = sqrtf(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    if (len > 1e-6f && std::isfinite(len))
        for (int a = 0; a < 3; a++)
            p->orientation[a] = s[a] / len;

    camera.velocity_x = p->velocity[0];
    camera.velocity_y = p->velocity[1];
    camera.velocity_z = p->velocity[2];
}

// The free camera's wanted direction from the intent; none while chat
// takes the keys.
void free_flight_keys(float w[3]) {
    const PlayerIntent& in = controls_intent();
    // Leaves w as it came, and the side keys below add to it, so the caller must pass it zeroed.
    if (in.chat_open)
        return;
    float d[3];
    camera_direction(d);
    if (in.forward)
        memcpy(w, d, sizeof d);
    else if (in.backward)
        w[0] = -d[0], w[1] = -d[1], w[2] = -d[2];
    if (in.left) {
        // A quarter turn from the yaw, with no vertical part: moving sideways keeps the height
        // wherever the view points.
        w[0] += sinf(camera.yaw + 1.57f);
        w[2] += cosf(camera.yaw + 1.57f);
    } else if (in.right) {
        w[0] += sinf(camera.yaw - 1.57f);
        w[2] += cosf(camera.yaw - 1.57f);
    }
    if (in.jump)
        w[1] += 1;
    else if (in.crouch)
        w[1] -= 1;
}

void step_free(float dt) {
    float w[3] = {0, 0, 0};
    free_flight_keys(w);
    float* v = camera_spectator_velocity;
    float len = sqrtf(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    // Normalised, so that two keys together fly no faster than one. Without a key the old velocity
    // stays and glides.
    if (len > 0)
        for (int a = 0; a < 3; a++)
            v[a] = w[a] / len * camera.fly_speed * dt;
    // 0.0025 is what remains after a whole second; at 60 frames per second each frame keeps about
    // 0.905.
    float damping = powf(0.0025f, dt);
    for (int a = 0; a < 3; a++)
        if ((int)v[a] == 0)
            v[a] *= damping;
    const float size = camera.box_width;
    float x = camera.x, y = camera.y, z = camera.z;
    // Each axis is tried alone, on top of the moves already accepted for the axes before it. A
    // flight into a wall loses only the blocked part and slides along it.
    if (x + v[0] < 0 || x + v[0] > MAP_EXTENT || box_blocked(x + v[0], y, z, size, false))
        v[0] = 0;
    if (y + v[1] < 0 || box_blocked(x + v[0], y + v[1], z, size, false))
        v[1] = 0;
    if (z + v[2] < 0 || z + v[2] > MAP_EXTENT || box_blocked(x + v[0], y + v[1], z + v[2], size, false))
        v[2] = 0;
    // following is tested first because camera_cycle_followed may change camera.followed. If the
    // followed player is dead, the free flight goes on below.
    if (camera.following && camera_cycle_followed()) {
        const Player* f = &players[camera.followed];
        if (f->alive) {
            place_in_eyes(f);
            return;
        }
    }
    camera.x += v[0];
    camera.y += v[1];
    camera.z += v[2];
    camera.velocity_x = v[0];
    camera.velocity_y = v[1];
    camera.velocity_z = v[2];
}

void step_follow(float dt) {
    if (!camera_cycle_followed())
        return; // nobody to follow: the camera stays where it is
    const Player* f = &players[camera.followed];
    if (!finite3(f->position))
        return;
    float P[3] = {f->position[0], f->position[1] + (f->alive ? 0.0f : 1.0f), f->position[2]};
    float u[3];
    camera_direction(u);
    float behind = -1, ahead = -1;
    // Probes backwards from the player in steps of 0.05, up to 4.95, and stops 0.1 short of the
    // first blocked place: blocked at k = 2.0 gives 1.9. No hit leaves -1.
    for (int i = 0; i < 100 && behind < 0; i++) {
        float k = 0.05f * i;
        if (box_blocked(P[0] - k * u[0], P[1] - k * u[1], P[2] - k * u[2], 0.4f, false))
            behind = fmaxf(k - 0.1f, 0.0f);
    }
    // Exactly 0 means that one of the first three probes (0, 0.05, 0.1) was blocked, so there is
    // no room behind. The search then goes forwards for the first free place.
    if (behind == 0.0f) {
        for (int i = 0; i < 100 && ahead < 0; i++) {
            float k = 0.05f * i;
            if (!box_blocked(P[0] + k * u[0], P[1] + k * u[1], P[2] + k * u[2], 0.4f, false))
                ahead = fmaxf(k - 0.1f, 0.0f);
        }
    }
    // A negative distance puts the camera ahead of the player, because d is subtracted along the
    // view below.
    float d = behind < 0 ? 5.0f : (behind > 0 ? behind : (ahead < 0 ? -5.0f : -ahead));
    // Moves in at once, so a wall never stays between camera and player, but out at 8 per second:
    // from 2.0 towards 5.0 a frame of 1/60 s reaches about 2.13.
    if (camera.orbit_distance <= d)
        d = fminf(d, camera.orbit_distance + 8.0f * dt);
    camera.orbit_distance = d;
    camera.x = P[0] - d * u[0];
    camera.y = P[1] - d * u[1];
    camera.z = P[2] - d * u[2];
    camera.velocity_x = f->velocity[0];
    camera.velocity_y = f->velocity[1];
    camera.velocity_z = f->velocity[2];
    // Done last, so orbit_distance is kept up to date even while the view is from the eyes.
    if (camera.following && f->alive)
        place_in_eyes(f);
}

void step_death_flight(float dt) {
    float g = 32.0f * dt;
    camera.death_velocity_y -= g;
    float tx = camera.x + camera.death_velocity_x * dt, ty = camera.y + camera.death_velocity_y * dt;
    float tz = camera.z + camera.death_velocity_z * dt;
    // Off the map counts as solid, so the flight always comes to rest.
    if (!box_blocked(tx, ty, tz, camera.box_width, true)) {
        camera.death_velocity_y -= g;
        camera.x += camera.death_velocity_x * dt;
        camera.y += camera.death_velocity_y * dt;
        camera.z += camera.death_velocity_z * dt;
        return;
    }
    // On a touch the camera stays where it is and only the velocity changes: half of it is kept
    // and the vertical part turns round, so -8 becomes 4.
    camera.death_velocity_x *= 0.5f;
    camera.death_velocity_z *= 0.5f;
    camera.death_velocity_y *= -0.5f;
    float vx = camera.death_velocity_x, vy = camera.death_velocity_y, vz = camera.death_velocity_z;
    // Non-finite velocities arrive here too, since box_blocked reports them as touching; the
    // isfinite test then ends the flight.
    float speed = sqrtf(vx * vx + vy * vy + vz * vz);
    // A camera on the ground bounces back with half of the one step of
    // gravity it gained, which at 60 frames per second (a third of g, about
    // 0.18) never falls below 0.05: it counts as resting once the bounce is
    // below half a step of gravity too.
    if (speed < fmaxf(0.05f, 0.5f * g) || !std::isfinite(speed))
        camera.mode = CAMERA_FOLLOW;
}

} // namespace

// Checks the range itself, as camera_step_followed may offer any number from 0 to 255.
bool camera_can_follow(int index) {
    if (index < 0 || index >= PLAYERS_MAX)
        return false;
    const Player* p = &players[index];
    if (!p->connected)
        return false;
    const Player* local = player_local();
    // A replay's watcher is on no team: anyone playing may be followed.
    if (local->team == TEAM_SPECTATOR || replay_playing())
        return p->team != TEAM_SPECTATOR;
    return p->team == local->team;
}

int camera_step_followed(int followed, int direction, bool (*can_follow)(int)) {
    int f = followed & 255;
    for (int i = 0; i < 512; i++) {
        // Adding 255 under the mask steps back without going negative: 0 becomes 255. A direction
        // of 0 steps forwards.
        f = direction < 0 ? (f + 255) & 255 : (f + 1) & 255;
        if (can_follow(f))
            break;
    }
    return f;
}

bool camera_cycle_followed() {
    // The remainder of a negative number is negative in C++, hence the second one: -1 becomes
    // PLAYERS_MAX - 1. The search starts at the current slot itself, so a player who may still be
    // followed is kept.
    int f = ((camera.followed % PLAYERS_MAX) + PLAYERS_MAX) % PLAYERS_MAX;
    for (int tries = 0; tries <= 512; tries++) {
        if (camera_can_follow(f)) {
            camera.followed = f;
            return true;
        }
        f = (f + 1) % PLAYERS_MAX;
    }
    return false;
}

void camera_select_mode(int mode) {
    if (mode >= CAMERA_OVERVIEW && mode <= CAMERA_DEATH_FLIGHT)
        camera.mode = mode;
}

void camera_toggle_following() {
    camera.following = !camera.following;
}

void camera_step(float dt) {
    switch (camera.mode) {
    case CAMERA_OVERVIEW:
        // Half of MAP_EXTENT on both horizontal axes, the middle of the map.
        camera.x = 256;
        camera.y = 79;
        camera.z = 256;
        camera.velocity_x = camera.velocity_y = camera.velocity_z = 0;
        break;
    case CAMERA_FIRST_PERSON:
        step_first_person(dt);
        break;
    case CAMERA_FREE:
        step_free(dt);
        break;
    case CAMERA_FOLLOW:
        step_follow(dt);
        break;
    case CAMERA_DEATH_FLIGHT:
        step_death_flight(dt);
        break;
    default:
        break;
    }
}

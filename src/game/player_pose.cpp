// The player pose: the eased facing and the posed body parts of a player,
// first person or third, walked once for the scene's drawing (a drawer) and
// as the ray test that finds the body part a shot meets. The pose makes no
// draw call itself.
#include "game/player.h"

#include "base/config.h"
#include "world/camera.h"
#include "game/camera_controller.h"
#include "base/matrix.h"
#include "world/model_shape.h"
#include "game/network_handlers.h"
#include "world/player_physics.h"
#include "game/weapon.h"
#include "base/clock.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The last horizontal facing of each slot that had a length, for a player
// looking straight up or down (or with no facing at all).
float last_facing[PLAYERS_MAX][2];
// Nothing in here clears a flag once it is set; the stored pair is read only after a usable facing
// was written.
bool facing_known[PLAYERS_MAX];

constexpr float ITEM_LOWERED_DEGREES = 25.0f; // the held item's tilt while lowered

// Rounds down rather than towards zero, so fraction(-0.25) is 0.75 and a wave built on it has no
// break at zero.
float fraction(float v) { return v - floorf(v); }

// A NaN fails both comparisons and comes back unchanged.
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The smoothed facing made unit length, or the orientation when it has none.
void facing_of(const Player* p, float f[3]) {
    const float* s = p->orientation_smooth;
    float len = sqrtf(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // A NaN or infinite length fails isfinite, and the lower bound keeps the division away from
    // nearly zero vectors.
    if (std::isfinite(len) && len > 1e-6f) {
        for (int a = 0; a < 3; a++)
            f[a] = s[a] / len;
        return;
    }
    memcpy(f, p->orientation, 3 * sizeof(float));
}

// Drops the height and normalises the rest: (0.3, y, 0.4) has length 0.5 and gives (0.6, 0.8). A
// usable result is remembered for the slot; without one the remembered pair is used, and before
// there is one, the +x axis. An id outside the table still gets an answer but is never remembered.
void horizontal_facing(int id, const float f[3], float out[2]) {
    float len = sqrtf(f[0] * f[0] + f[2] * f[2]);
    if (std::isfinite(len) && len > 1e-4f) {
        out[0] = f[0] / len;
        out[1] = f[2] / len;
        if (id >= 0 && id < PLAYERS_MAX) {
            last_facing[id][0] = out[0];
            last_facing[id][1] = out[1];
            facing_known[id] = true;
        }
    } else if (id >= 0 && id < PLAYERS_MAX && facing_known[id]) {
        out[0] = last_facing[id][0];
        out[1] = last_facing[id][1];
    } else {
        out[0] = 1;
        out[1] = 0;
    }
}

bool crouching(const Player* p) { return p->input_keys & KEY_BIT_CROUCH; }
bool sprinting(const Player* p) { return p->input_keys & KEY_BIT_SPRINT; }

bool seen_in_first_person(const Player* p, int id) {
    return id == local_player_id && camera.mode == CAMERA_FIRST_PERSON;
}

// The model of the held item, or none (-1) for a tool or weapon byte out of
// range.
int item_model(const Player* p) {
    switch (p->tool) {
    case TOOL_SPADE:
        return MODEL_SPADE;
    case TOOL_BLOCK:
        return MODEL_BLOCK;
    case TOOL_GUN:
        // Relies on the gun models following MODEL_SEMI in the order of the weapon numbers: weapon
        // 2 gives MODEL_SEMI + 2. The bound keeps a bad weapon byte from selecting an unrelated
        // model.
        return p->weapon < WEAPON_COUNT ? MODEL_SEMI + p->weapon : -1;
    case TOOL_GRENADE:
        return MODEL_GRENADE;
    default:
        return -1;
    }
}

// One pose: hands parts at the current model matrix to the drawer and
// ray-tests them.
struct Pose {
    Player* player;
    int team;
    // Six floats, origin then direction; null when the pose is only drawn.
    const float* ray;
    const PlayerPoseDrawer* drawer; // null: a ray test alone
    PlayerHitRecord* hit;
    bool draw;

    // Drawing and testing share one matrix, so a shot meets a part exactly where it is drawn. A
    // null distance leaves the part out of the ray test, as the held item, the intel and the dead
    // body do. On a miss the distance keeps the -1 that player_pose put there.
    void part(int model, int part_team, uint8_t bit, float* distance) {
        if (draw)
            drawer->part(model, part_team, player);
        if (ray && hit && distance) {
            float d = model_shape_ray_hit(&model_shapes[model], ray);
            if (d >= 0) {
                *distance = d;
                hit->parts |= bit;
            }
        }
    }
};

// The translation comes first, so the part turns about `at` instead of swinging around the origin.
// The matrix is left changed: callers wrap this in a push and pop.
void face_from(const float at[3], float fx, float fy, float fz) {
    matrix_translate(at[0], at[1], at[2]);
    matrix_face(fx, fy, fz);
    matrix_rotate(90.0f, 0, 1, 0);
}

// The held item at the hand (the current matrix), and the casing points.
void draw_item(Pose& pose, bool first_person) {
    Player* p = pose.player;
    int item = item_model(p);
    bool aiming = p->tool == TOOL_GUN && (p->fire_bits & FIRE_BIT_SECONDARY);
    // The aimed gun is left out in first person, but the casing points below are still computed
    // for it.
    if (item >= 0 && pose.draw && !(first_person && aiming))
        pose.part(item, pose.team, 0, nullptr);
    // Two points one unit apart along the item's x axis go through the matrix as positions (w =
    // 1). Their difference cancels the translation and leaves the direction, which also carries
    // the matrix's scale: an item drawn at half size halves its length. A ray test through
    // draw_body updates these fields too.
    float origin[4] = {0.1f, 0, -0.3f, 1}, end[4] = {1.1f, 0, -0.3f, 1};
    matrix_transform_point(origin);
    matrix_transform_point(end);
    for (int a = 0; a < 3; a++) {
        p->casing_origin[a] = origin[a];
        p->casing_direction[a] = origin[a] - end[a];
    }
}

void draw_dead(Pose& pose, int id, int64_t now) {
    Player* p = pose.player;
    // A dead body takes no part in ray tests, and the local player's own is not drawn while the
    // camera is on its death flight.
    if (!pose.draw || (id == local_player_id && camera.mode == CAMERA_DEATH_FLIGHT))
        return;
    float f[3], hf[2];
    facing_of(p, f);
    horizontal_facing(id, f, hf);
    float at[3] = {p->position[0], p->position[1] + 0.25f, p->position[2]};
    matrix_push();
    face_from(at, hf[0], 0, hf[1]);
    // A body that has come to rest at a low height rocks slowly. With s between -1 and 1 the shift
    // runs from -0.3 to 0, so it only sinks below its resting place, and the tilt stays within 5
    // degrees either way.
    if (fabsf(p->velocity[1]) < 0.05f && p->position[1] < 1.5f) {
        float s = sinf(clock_animation_seconds(now) * 1.5f);
        matrix_translate(0, (s - 1.0f) * 0.15f, 0);
        matrix_rotate(s * 5.0f, 1, 0, 0);
    }
    pose.part(MODEL_PLAYER_DEAD, pose.team, 0, nullptr);
    matrix_pop();
}

void draw_first_person(Pose& pose, const float anchor[3], const float f[3], int64_t now) {
    Player* p = pose.player;
    matrix_push();
    face_from(anchor, f[0], f[1], f[2]);
    matrix_translate(0, -0.2f, -0.2f);
    float offset[3];
    player_item_offset(p, offset);
    float v = fraction(clock_animation_seconds(now));
    float speed = sqrtf(p->velocity[0] * p->velocity[0] + p->velocity[2] * p->velocity[2]);
    // A triangle wave over each second: -1 at v = 0, 1 at 0.5, 0 at 0.75. The speed scales it up
    // to a limit, so a speed of 0.25 bobs by 0.1 and any speed from 1 up by 0.4.
    float bob = (v < 0.5f ? 4 * v - 1 : 3 - 4 * v) * 0.1f * 4.0f * fminf(speed, 1.0f);
    matrix_translate(offset[0], offset[1], offset[2] + bob);
    // Lowered while sprinting, reloading or just brought up, and raised
    // over half a second once used again: tilted, never out of sight.
    float since_use = clock_seconds_between(p->tool_use_time, now);
    float lowered = sprinting(p) && !crouching(p) ? ITEM_LOWERED_DEGREES : 0.0f;
    // At 0.25 s the tilt is 25 * (1 - 0.5) = 12.5 degrees. The larger of the two tilts wins, so a
    // sprint keeps the item fully lowered throughout.
    if (since_use >= 0 && since_use < 0.5f)
        lowered = fmaxf(lowered, ITEM_LOWERED_DEGREES * (1.0f - since_use * 2.0f));
    matrix_translate(-0.34f, 0, 1);
    // A smaller item (a setting) is drawn further into the corner, out of
    // the way of the view.
    float size = std::clamp(settings.held_item_size, 40, 100) / 100.0f;
    if (size < 1.0f) {
        // Shifted before scaling, so that the shift itself is not shrunk. A setting of 50 gives
        // size 0.5 and a shift of (-0.125, -0.175, 0.15).
        matrix_translate(-0.25f * (1.0f - size), -0.35f * (1.0f - size), 0.3f * (1.0f - size));
        matrix_scale_uniform(size);
    }
    if (lowered > 0)
        matrix_rotate(lowered, 1, 0, 0); // about the hand, where the item is held
    // The swing waits until the half second of raising is over, so the two movements are not added
    // together.
    if (p->tool == TOOL_SPADE && since_use >= 0.5f) {
        const ModelShape& spade = model_shapes[MODEL_SPADE];
        float shift = (spade.zpivot - spade.zsiz) * 0.05f;
        float ax, ay;
        player_spade_angles(p, &ax, &ay);
        // The pair of opposite translations makes the spade turn about a point `shift` away from
        // the hand; without the second one it would stay displaced even at zero angles.
        matrix_translate(0, -shift, 0);
        matrix_rotate(ax, 1, 0, 0);
        matrix_rotate(ay, 0, 1, 0);
        matrix_translate(0, shift, 0);
    }
    draw_item(pose, true);
    matrix_pop();
}

void draw_intel(Pose& pose, int id, const float anchor[3], const float hf[2]) {
    if (game_state.mode != MODE_CTF)
        return;
    for (int t = 0; t < 2; t++) {
        // The holder counts only while the bit of that intel is set: with flags of 2, only intel 1
        // is looked at.
        if (!(game_state.ctf.intel_flags & (1 << t)) || game_state.ctf.intel[t].holder != id)
            continue;
        bool c = crouching(pose.player);
        const ModelShape& torso = model_shapes[c ? MODEL_PLAYER_TORSO_CROUCH : MODEL_PLAYER_TORSO];
        const ModelShape& intel = model_shapes[MODEL_INTEL];
        // Both scales must be positive, as the intel's is a divisor below.
        if (intel.scale <= 0 || torso.scale <= 0)
            return;
        float k = c ? 0.125f : 0.25f;
        matrix_push();
        matrix_translate(anchor[0], anchor[1], anchor[2]);
        // The horizontal facing turned by a quarter: a player facing (1, 0) gives (0, 0, 1).
        matrix_face(-hf[1], 0, hf[0]);
        // Sizes and pivots are in model units, and torso.scale turns them into world lengths. The
        // rescaling therefore has to follow this step, or it would change the offset as well.
        matrix_translate((torso.xsiz - intel.xsiz) / 2.0f * torso.scale,
                         -(intel.zsiz * k + torso.zpivot - torso.zsiz / 2.0f) * torso.scale,
                         (torso.ypivot + intel.ypivot) * torso.scale);
        matrix_scale_uniform(torso.scale / intel.scale);
        if (c)
            matrix_rotate(-45.0f, 1, 0, 0);
        if (pose.draw)
            pose.part(MODEL_INTEL, t, 0, nullptr);
        matrix_pop();
    }
}

// Each part starts again from the anchor inside its own push and pop, so one part's turns never
// reach the next. Head and arms follow the full facing, while torso and legs take only its
// horizontal direction and stay upright.
void draw_body(Pose& pose, int id, const float anchor[3], const float f[3], int64_t now) {
    Player* p = pose.player;
    PlayerHitRecord* hit = pose.hit;
    bool c = crouching(p);
    float hf[2];
    horizontal_facing(id, f, hf);

    // Head: a facing longer than one (as a server may send it) scales it up.
    const float* o = p->orientation;
    float length = clampf(sqrtf(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]), 0.0f, 4.0f);
    const ModelShape& head = model_shapes[MODEL_PLAYER_HEAD];
    matrix_push();
    // The lift grows with the enlargement: nothing at length 1, and head.scale * head.zpivot at
    // length 2.
    matrix_translate(anchor[0], anchor[1] + (head.scale * length - head.scale) * head.zpivot, anchor[2]);
    matrix_face(f[0], f[1], f[2]);
    matrix_rotate(90.0f, 0, 1, 0);
    matrix_scale_uniform(length);
    pose.part(MODEL_PLAYER_HEAD, pose.team, PLAYER_PART_HEAD, hit ? &hit->head : nullptr);
    matrix_pop();

    // Torso.
    int torso_model = c ? MODEL_PLAYER_TORSO_CROUCH : MODEL_PLAYER_TORSO;
    const ModelShape& torso = model_shapes[torso_model];
    float torso_at[3] = {anchor[0], anchor[1], anchor[2] - 0.01f};
    matrix_push();
    face_from(torso_at, hf[0], 0, hf[1]);
    pose.part(torso_model, pose.team, PLAYER_PART_TORSO, hit ? &hit->torso : nullptr);
    matrix_pop();

    draw_intel(pose, id, anchor, hf);

    // Legs, swinging with the forward and sideways speed.
    int leg_model = c ? MODEL_PLAYER_LEG_CROUCH : MODEL_PLAYER_LEG;
    const ModelShape& leg = model_shapes[leg_model];
    float interval = sprinting(p) ? PLAYER_STEP_INTERVAL_SPRINT : PLAYER_STEP_INTERVAL;
    float u = clampf(clock_seconds_between(p->leg_swap_time, now) / interval, 0.0f, 1.0f);
    // Phase 0 runs from 1 to -1 and phase 1 from -1 back to 1, so the leg continues from where it
    // was when the phase flips at the end of an interval. The clamp on u holds it at the end of
    // its swing if the flip comes late.
    float swing = p->leg_phase ? 2 * u - 1 : 1 - 2 * u;
    float vx = p->velocity[0], vz = p->velocity[2];
    float forward = vx * hf[0] + vz * hf[1];
    // The sideways speed 4 (vz - fz w) / fx, written without the division
    // (the two agree for a unit facing, and this one has no pole at fx = 0).
    float sideways = 4.0f * (vz * hf[0] - vx * hf[1]);
    // The sideways value already contains the factor 4 that the forward one gets at its rotation,
    // so limits of 1 and 4 cap both at the same angle.
    forward = clampf(forward, -1, 1);
    sideways = clampf(sideways, -4, 4);
    for (int i = 0; i < 2; i++) {
        float side = i == 0 ? 1.0f : -1.0f;
        float sign = i == 0 ? 45.0f : -45.0f;
        matrix_push();
        face_from(anchor, hf[0], 0, hf[1]);
        // Half the difference in width to either side: a torso 8 wide and a leg 3 wide give 0.25.
        float dx = side * (torso.xsiz - leg.xsiz) * 0.1f / 2;
        if (c)
            matrix_translate(dx, -torso.zsiz * 0.1f * 0.6f, -torso.zsiz * 0.1f * 0.75f);
        else
            matrix_translate(dx, -torso.zsiz * 0.1f, 0);
        // With swing 1 and a forward speed of 0.25, one leg turns by 45 * 4 * 0.25 = 45 degrees
        // and the other by -45.
        matrix_rotate(swing * sign * 4.0f * forward, 1, 0, 0);
        matrix_rotate(swing * sign * sideways, 0, 0, 1);
        pose.part(leg_model, pose.team, i == 0 ? PLAYER_PART_LEG_1 : PLAYER_PART_LEG_2,
                  hit ? (i == 0 ? &hit->leg_1 : &hit->leg_2) : nullptr);
        matrix_pop();
    }

    // Arms and the held item.
    float shoulders[3] = {anchor[0], anchor[1] - (c ? 0.1f : 0.2f), anchor[2]};
    matrix_push();
    face_from(shoulders, f[0], f[1], f[2]);
    if (sprinting(p) && !c)
        matrix_rotate(45.0f, 1, 0, 0);
    if (p->tool == TOOL_SPADE) {
        float ax, ay;
        player_spade_angles(p, &ax, &ay);
        matrix_rotate(ax, 1, 0, 0);
        matrix_rotate(ay, 0, 1, 0);
    }
    pose.part(MODEL_PLAYER_ARMS, pose.team, PLAYER_PART_ARMS, hit ? &hit->arms : nullptr);
    // Continues from the arms' matrix without a pop, so the item follows the sprint tilt and the
    // spade swing.
    matrix_translate(-0.34f, 0, 1);
    draw_item(pose, false);
    matrix_pop();
}

void render_posed(Pose& pose, Player* player, int id, int64_t now);

} // namespace

// ---- What the camera asks of the players ----------------------------------------

bool player_camera_view(int index, CameraPlayerView* out) {
    if (index == CAMERA_LOCAL_PLAYER)
        index = local_player_id;
    // The local alias is resolved before this check, so it passes the same tests as a plain index.
    // On false, `out` is not written.
    if (index < 0 || index >= PLAYERS_MAX || !players[index].connected)
        return false;
    const Player* p = &players[index];
    const float* at = p->alive ? p->eye_position : p->position;
    out->x = at[0];
    out->y = at[1];
    out->z = at[2];
    bool local = index == local_player_id;
    // Others are seen through the eased facing; the local player's own orientation is taken
    // directly, without the delay of easing.
    memcpy(out->orientation, local ? p->orientation : p->orientation_smooth, sizeof out->orientation);
    out->alive = p->alive;
    out->aiming = p->tool == TOOL_GUN && (p->fire_bits & FIRE_BIT_SECONDARY);
    out->sprinting = sprinting(p);
    out->crouching = crouching(p);
    out->is_local = local;
    return true;
}

// Keeps the nearest hit, so result->distance must hold a valid limit on entry. The direction must
// have unit length, as the distance and angle tests below take its dot products for lengths.
void player_pose_ray_test(CameraHit* result, int excluded, const float origin[3], const float direction[3],
                          float range) {
    float ray[6] = {origin[0], origin[1], origin[2], direction[0], direction[1], direction[2]};
    for (int i = 0; i < PLAYERS_MAX; i++) {
        Player* p = &players[i];
        if (!p->connected || !p->alive || i == excluded)
            continue;
        float v[3] = {p->position[0] - origin[0], p->position[1] - origin[1], p->position[2] - origin[2]};
        // Only the horizontal distance counts against the range. Written as a negation so that a
        // NaN position is skipped too.
        if (!(v[0] * v[0] + v[2] * v[2] < range * range))
            continue;
        float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (len <= 0)
            continue;
        // No part reaches 4 blocks from the position: a player behind what
        // the ray already hit, or whom the ray passes farther away than that,
        // is not posed at all (most shots hit the map or pass by).
        if (len - 4.0f > result->distance)
            continue;
        float along = direction[0] * v[0] + direction[1] * v[1] + direction[2] * v[2];
        // The squared distance from the ray by Pythagoras, compared with 4 squared. A player 10
        // away and 8 along the ray gives 100 - 64 = 36 and is skipped.
        float aside = len * len - along * along;
        if (along > 0.0f && aside > 16.0f)
            continue;
        // Rounding can push the quotient just past 1, where acosf returns NaN; hence the clamp.
        // The limit below is about 45 degrees, which also drops everyone behind the origin.
        float cosine = clampf((direction[0] * v[0] + direction[1] * v[1] + direction[2] * v[2]) / len, -1, 1);
        if (!(acosf(cosine) < 0.785375f))
            continue;
        PlayerHitRecord hit;
        player_pose(p, i, ray, nullptr, &hit);
        struct {
            uint8_t bit;
            float distance;
            uint8_t type;
        } order[5] = {{PLAYER_PART_HEAD, hit.head, 1},
                      {PLAYER_PART_TORSO, hit.torso, 0},
                      {PLAYER_PART_LEG_1, hit.leg_1, 3},
                      {PLAYER_PART_LEG_2, hit.leg_2, 3},
                      {PLAYER_PART_ARMS, hit.arms, 2}};
        // The first part met in this order decides, not the nearest: with the head at 5.2 and the
        // arms at 5.0, the head is recorded at 5.2. The break comes even when an earlier hit is
        // nearer, so one player is judged by one part only.
        for (const auto& part : order) {
            if (!(hit.parts & part.bit))
                continue;
            if (part.distance < result->distance) {
                result->type = CAMERA_HIT_PLAYER;
                result->distance = part.distance;
                // The player's position is reported here, not the point where the ray met the
                // body.
                result->x = p->position[0];
                result->y = p->position[1];
                result->z = p->position[2];
                result->player = (uint8_t)i;
                result->hit_type = part.type;
            }
            break;
        }
    }
}

void (*players_ray_test)(CameraHit* hit, int excluded, const float origin[3], const float direction[3],
                         float range) = player_pose_ray_test;

void player_ray_hit(CameraHit* hit, int excluded, const float origin[3], const float direction[3], float range) {
    // Blocks go first, because the player test replaces only a hit that lies farther away than the
    // player.
    camera_block_hit(hit, origin, direction, range);
    players_ray_test(hit, excluded, origin, direction, range);
}

void player_ray_hit_from_eyes(CameraHit* hit, int player, float range) {
    CameraPlayerView p;
    if (!player_camera_view(player, &p)) {
        memset(hit, 0, sizeof *hit);
        // A zeroed distance would look like the nearest possible hit, so it is set to the farthest
        // value instead.
        hit->distance = FLT_MAX;
        return;
    }
    float origin[3] = {p.x, p.y + (p.crouching ? 1.05f : 1.1f), p.z};
    float direction[3];
    if (p.is_local)
        camera_direction(direction);
    else
        memcpy(direction, p.orientation, sizeof direction);
    player_ray_hit(hit, player, origin, direction, range);
}

bool player_seen_in_first_person(int id) {
    if (id < 0 || id >= PLAYERS_MAX)
        return false;
    if (seen_in_first_person(&players[id], id))
        return true;
    return camera.following && camera.followed == id && players[id].alive &&
           (camera.mode == CAMERA_FREE || camera.mode == CAMERA_FOLLOW);
}

// The local values match the eye offsets in player_ray_hit_from_eyes; for everyone else the anchor
// is 0.25 lower in both stances.
float player_height(const Player* p, int id) {
    if (id == local_player_id)
        return crouching(p) ? 1.05f : 1.1f;
    return crouching(p) ? 0.8f : 0.85f;
}

void player_pose(Player* player, int id, const float* ray, const PlayerPoseDrawer* drawer, PlayerHitRecord* hit) {
    // Cleared before the early return, so a caller may pass an uninitialised record and still read
    // a clean miss.
    if (hit) {
        hit->parts = 0;
        hit->head = hit->torso = hit->leg_1 = hit->leg_2 = hit->arms = -1;
    }
    bool draw = drawer != nullptr;
    if (!player || (!draw && !(ray && hit)))
        return;
    // Must precede the pose, which builds its matrices from the position and the facing.
    player_sanitize(player);
    int64_t now = clock_ms();
    Pose pose = {player, player->team, ray, drawer, hit, draw};
    matrix_select(model_matrix);
    // Drawing places the parts in the caller's model matrix; a ray test
    // alone works in world coordinates, whatever the matrix holds now.
    matrix_push();
    if (!draw)
        matrix_identity();
    // render_posed returns early in several cases; with the push and pop out here, each of them
    // leaves the matrix balanced.
    render_posed(pose, player, id, now);
    matrix_pop();
}

namespace {

void render_posed(Pose& pose, Player* player, int id, int64_t now) {
    bool draw = pose.draw;
    if (draw)
        pose.drawer->begin(player);
    if (!player->alive) {
        draw_dead(pose, id, now);
        return;
    }
    float f[3];
    facing_of(player, f);
    float h = player_height(player, id);
    float anchor[3] = {player->eye_position[0], player->eye_position[1] + h, player->eye_position[2]};
    // In a ray test this branch records nothing, so a player whose eyes the camera is using cannot
    // be hit by it.
    if (player_seen_in_first_person(id)) {
        if (draw)
            draw_first_person(pose, anchor, f, now);
        return;
    }
    if (draw)
        pose.drawer->body_begin();
    draw_body(pose, id, anchor, f, now);
    if (draw)
        pose.drawer->body_end();
    if (draw && camera.mode == CAMERA_FREE && !camera.following)
        pose.drawer->name(player, anchor);
}

} // namespace

// Both angles are zero unless a swing is running. First person follows the timed strokes; everyone
// else gets a repeating swing for as long as a fire bit is held. The player must be an element of
// `players`, as its id comes from the pointer.
void player_spade_angles(const Player* p, float* ax, float* ay) {
    *ax = *ay = 0;
    float a = clock_seconds_between(p->spade_time, clock_ms());
    int kind = p->spade_kind;
    bool active = kind == 0 || (kind == 1 && a <= 0.2f) || (kind == 2 && a <= 1.0f);
    if (!active)
        return;
    int id = (int)(p - players);
    if (!seen_in_first_person(p, id)) {
        float rate = (p->fire_bits & FIRE_BIT_PRIMARY) ? 2.5f : ((p->fire_bits & FIRE_BIT_SECONDARY) ? 0.5f : 0.0f);
        if (rate == 0)
            return;
        // Rises from 0 to 60 degrees and falls back once per cycle: d = 0.25 gives 30, d = 0.5
        // gives 60. A cycle takes 0.4 s at rate 2.5 and 2 s at rate 0.5.
        float d = fraction(a * rate);
        *ax = ((d < 0.5f ? 4 * d - 1 : 3 - 4 * d) + 1) * 0.5f * 60.0f;
        return;
    }
    if (kind == 1) {
        *ax = (1 - fraction(5 * a)) * 90.0f;
    } else if (kind == 2) {
        // The secondary stroke raises the spade for 0.4 s (30 degrees at 0.2 s), holds it at 60
        // until 0.7 s, then lowers it.
        if (a <= 0.4f) {
            *ax = 60 - (1 - fraction(2.5f * a)) * 60;
            *ay = -a / 0.4f * 22.5f;
        } else if (a <= 0.7f) {
            *ax = 60;
            *ay = -22.5f;
        } else {
            // Runs from 0 to 1 over the last 0.3 s: at 0.85 s it is 0.5 and the spade is back at
            // 30 degrees.
            float c = (a - 0.7f) / 0.3f;
            *ax = (1 - fraction(c)) * 60;
            *ay = (a - 0.7f) / 0.4f * 22.5f - 22.5f;
        }
    }
}

void player_item_offset(const Player* p, float out[3]) {
    out[0] = out[1] = out[2] = 0;
    int id = (int)(p - players);
    int64_t now = clock_ms();
    if (!seen_in_first_person(p, id) || now - p->tool_use_time < TOOL_READY_MS)
        return;
    switch (p->tool) {
    case TOOL_GUN: {
        const WeaponInfo* w = weapon_info(p->weapon);
        // A delay of zero would be divided by below, and an empty magazine gives no kick.
        if (w->delay_ms <= 0 || local_status.magazine == 0)
            return;
        // The kick is strongest at the shot and fades evenly: 250 ms into a delay of 500 ms, half
        // of it is left.
        int64_t elapsed = now - weapon_state.last_shot;
        if (elapsed >= 0 && elapsed < w->delay_ms)
            out[2] = -w->recoil_animation * (1 - (float)elapsed / (float)w->delay_ms);
        return;
    }
    case TOOL_SPADE: {
        float a = clock_seconds_between(p->spade_time, now);
        if (p->spade_kind != 2 || a > 1.0f)
            return;
        // The lunge starts once the spade is raised, grows to 0.8 at 0.7 s and is gone at 1 s; at
        // 0.55 s it is 0.4.
        if (a > 0.4f && a <= 0.7f)
            out[2] = (a - 0.4f) / 0.3f * 0.8f;
        else if (a > 0.7f)
            out[2] = (0.3f - (a - 0.7f)) / 0.3f * 0.8f;
        return;
    }
    case TOOL_GRENADE:
        if (p->fire_bits & FIRE_BIT_PRIMARY) {
            // The wind-up grows with the time held and stops after 3 s: one second gives (-1.3,
            // 1.3), three or more give (-3.9, 3.9).
            float c = clampf(clock_seconds_between(p->primary_start, now), 0.0f, 3.0f) * 1.3f;
            out[0] = -c;
            out[1] = c;
        }
        return;
    default:
        return;
    }
}

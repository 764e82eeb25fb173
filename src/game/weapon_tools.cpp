// The spade, the block tool (single blocks and lines), the crosshair target,
// the reproduced shots of other players, and the local tool actions of the
// frame.
#include "game/weapon.h"

#include <cfloat>
#include <cmath>

#include "game/build_mode.h"
#include "world/camera.h"
#include "base/config.h"
#include "world/map.h"
#include "game/game_hooks.h"
#include "game/player.h"
#include "audio/sound.h"
#include "game/weapon_send.h"
#include "base/clock.h"

// Player under the crosshair, or -1. weapon_target_part is set only together with a hit, so read
// it only while this is not -1.
int weapon_target_player = -1;
int weapon_target_part;

void weapon_hit_effects(const CameraHit& hit, const float origin[3], const float direction[3]);

namespace {

constexpr int64_t SPADE_PRIMARY_MS = 200;
constexpr int64_t SPADE_SECONDARY_MS = 1000;
constexpr int SPADE_DAMAGE = 50;
constexpr int SPADE_PRIMARY = 1, SPADE_SECONDARY = 2;

constexpr int SHOT_SOUNDS[WEAPON_COUNT] = {SOUND_SEMISHOOT, SOUND_SMGSHOOT, SOUND_SHOTGUNSHOOT};

// A left press with the block that came before the block could be used (it
// is raised for a while after a switch, and used at most every 0.5 s): kept
// for BUILD_PRESS_KEPT_MS and served by weapon_build as soon as the block is
// ready, whether or not the button is still down.
bool build_press_waiting;
int64_t build_press_time;
constexpr int64_t BUILD_PRESS_KEPT_MS = 1000;

bool is_local(int id) {
    return id == local_player_id;
}

void spade_primary(int id, Player* p, int64_t now) {
    CameraHit hit;
    player_ray_hit_from_eyes(&hit, id, SPADE_RANGE);
    if (hit.type == CAMERA_HIT_BLOCK && hit.y > 0.0f) {
        int cell[3] = {(int)hit.x, (int)hit.y, (int)hit.z};
        sound_create(false, SOUND_HITGROUND, cell[0] + 0.5f, cell[1] + 0.5f, cell[2] + 0.5f);
        if (is_local(id)) {
            if (map_damage(cell[0], cell[1], cell[2], SPADE_DAMAGE) >= 100 && cell[1] > 1) {
                // The block comes back when the dig goes out, once per
                // block, not per swing at one whose removal is on its way.
                weapon_send_block_action(1, cell[0], cell[1], cell[2]);
            } else {
                float origin[3] = {camera.x, camera.y, camera.z}, direction[3];
                camera_direction(direction);
                weapon_hit_effects(hit, origin, direction);
            }
        }
    } else if (hit.type == CAMERA_HIT_PLAYER) {
        SoundHandle s = sound_create(false, SOUND_WHACK, p->position[0], p->position[1], p->position[2]);
        sound_follow(s, id);
        float none[3] = {0, 0, 0};
        weapon_hit_effects(hit, none, none);
        if (is_local(id))
            weapon_send_hit(hit.player, HIT_SPADE, TOOL_SPADE, p->weapon);
    } else {
        SoundHandle s = sound_create(false, SOUND_WOOSH, p->position[0], p->position[1], p->position[2]);
        sound_follow(s, id);
    }
    p->spade_kind = SPADE_PRIMARY;
    p->spade_time = now;
}

void spade_secondary(int id, Player* p, int64_t now) {
    if (p->spade_started) {
        CameraHit hit;
        player_ray_hit_from_eyes(&hit, id, SPADE_RANGE);
        if (hit.type == CAMERA_HIT_BLOCK && hit.y > 1.0f) {
            sound_create(false, SOUND_HITGROUND, hit.x + 0.5f, hit.y + 0.5f, hit.z + 0.5f);
            if (is_local(id))
                weapon_send_block_action(2, (int)hit.x, (int)hit.y, (int)hit.z);
        } else {
            SoundHandle s = sound_create(false, SOUND_WOOSH, p->position[0], p->position[1], p->position[2]);
            sound_follow(s, id);
        }
    }
    // The first turn only raises the spade; it comes down a second later.
    p->spade_started = 1;
    p->spade_kind = SPADE_SECONDARY;
    p->spade_time = now;
}

void use_spade(int id, Player* p, int64_t now) {
    bool primary = p->fire_bits & FIRE_BIT_PRIMARY, secondary = p->fire_bits & FIRE_BIT_SECONDARY;
    if (!primary && !secondary) {
        if (p->spade_kind == SPADE_PRIMARY)
            p->spade_kind = 0;
        else if (p->spade_kind == SPADE_SECONDARY)
            p->spade_time = 0;
        p->spade_started = 0;
        return;
    }
    if (now - p->tool_use_time < TOOL_READY_MS || (is_local(id) && build_mode_active()))
        return; // build mode digs through build_tools.h
    if (primary) {
        if (now - p->spade_time >= SPADE_PRIMARY_MS)
            spade_primary(id, p, now);
    } else if (!p->spade_started || now - p->spade_time >= SPADE_SECONDARY_MS) {
        spade_secondary(id, p, now);
    }
}

// Another player's shot, for the eye and ear only: one spread direction from
// its eyes; the tracer reuses the shot's own hit.
void remote_shot(int id, Player* p, int64_t now) {
    const WeaponInfo* info = weapon_info(p->weapon);
    if (p->weapon >= WEAPON_COUNT || now - p->remote_shot_time < info->delay_ms || p->magazine < 1)
        return;
    p->magazine--;
    p->remote_shot_time = now;
    SoundHandle s = sound_create(false, SHOT_SOUNDS[p->weapon], p->position[0], p->position[1], p->position[2]);
    sound_follow(s, id);
    float origin[3] = {p->eye_position[0], p->eye_position[1] + ((p->input_keys & KEY_BIT_CROUCH) ? 1.05f : 1.1f),
                       p->eye_position[2]};
    float direction[3] = {p->orientation[0], p->orientation[1], p->orientation[2]};
    weapon_spread(p, direction);
    float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    if (!(length > 0.0f) || !std::isfinite(length))
        return;
    for (float& c : direction)
        c /= length;
    CameraHit hit;
    player_ray_hit(&hit, id, origin, direction, WEAPON_RANGE);
    game_tracer(p->weapon, origin[0], origin[1], origin[2], direction[0] * 8.0f + p->velocity[0],
                direction[1] * 8.0f + p->velocity[1], direction[2] * 8.0f + p->velocity[2], &hit);
    particle_add_casing(id);
    if (hit.type == CAMERA_HIT_PLAYER || (hit.type == CAMERA_HIT_BLOCK && hit.y > 0.0f))
        weapon_hit_effects(hit, origin, direction);
}

void update_crosshair_target() {
    weapon_target_player = -1;
    CameraHit hit {};
    hit.distance = FLT_MAX;
    float origin[3] = {camera.x, camera.y, camera.z}, direction[3];
    camera_direction(direction);
    players_ray_test(&hit, local_player_id, origin, direction, settings.render_distance + 2.0f);
    if (hit.type == CAMERA_HIT_PLAYER) {
        weapon_target_player = hit.player;
        weapon_target_part = hit.hit_type;
    }
}

} // namespace

bool weapon_block_target(int cell[3]) {
    RayCastResult* r = camera_block_target();
    if (!r || r->y <= 1)
        return false;
    // Measured from the camera to the cell's low corner and compared as squares, without a root:
    // offsets 3, 0 and 4 give 25. `cell` is written only on success.
    float dx = r->x - camera.x, dy = r->y - camera.y, dz = r->z - camera.z;
    // Build mode reaches as far as the fog.
    float reach = build_mode_active() ? settings.render_distance * settings.render_distance : BUILD_REACH_SQUARED;
    if (!(dx * dx + dy * dy + dz * dz < reach))
        return false;
    cell[0] = r->x;
    cell[1] = r->y;
    cell[2] = r->z;
    return true;
}

bool weapon_cell_in_player(const Player* player, const int cell[3]) {
    const float* p = player->position;
    // A position's height h lies at h + 1 in the map's cells (wire z = 63 - h
    // falls in wire cell floor(z), map cell 63 - floor(z)). The box is the
    // physics' one: 0.45 over the position to 2.25 (crouched 1.35) under it.
    bool crouched = player->input_keys & KEY_BIT_CROUCH;
    // At height 10 the box runs from 8.75 to 11.45 and meets cells 8 to 11; crouched it starts at
    // 9.65 and meets 9 to 11.
    float top = p[1] + 1.0f + 0.45f;
    float feet = p[1] + 1.0f - (crouched ? 1.35f : 2.25f);
    // Strict comparisons, so a cell that merely touches the box is free. At x = 5.5 the box covers
    // 5.05 to 5.95, column 5 alone; at x = 5.2 it also reaches into column 4.
    return cell[0] + 1.0f > p[0] - 0.45f && cell[0] < p[0] + 0.45f && cell[2] + 1.0f > p[2] - 0.45f
        && cell[2] < p[2] + 0.45f && cell[1] + 1.0f > feet && cell[1] < top;
}

void weapon_block_press() {
    build_press_waiting = true;
    build_press_time = clock_ms();
}

void weapon_build() {
    Player* local = player_local();
    int64_t now = clock_ms();
    if (local->tool != TOOL_BLOCK || local_status.blocks == 0 || now - build_press_time > BUILD_PRESS_KEPT_MS)
        build_press_waiting = false; // put away, nothing left to build with, or kept long enough
    if (local->tool != TOOL_BLOCK || (!(local->fire_bits & FIRE_BIT_PRIMARY) && !build_press_waiting)
        || local_status.blocks == 0 || now - local->tool_use_time < TOOL_READY_MS)
        return;
    // Ready: a kept press is served now, or has nothing to build at.
    build_press_waiting = false;
    int cell[3];
    if (!weapon_block_target(cell) || weapon_cell_in_player(local, cell))
        return;
    // The block is taken when the build goes out (weapon_send).
    if (!weapon_send_block_action(0, cell[0], cell[1], cell[2]))
        return;
    local->tool_use_time = now;
}

int weapon_line_cells(const int start[3], MapCell* cells) {
    int end[3];
    if (!weapon_block_target(end))
        return 0;
    const MapCell a = protocol_cell_to_wire({start[0], start[1], start[2]});
    const MapCell b = protocol_cell_to_wire({end[0], end[1], end[2]});
    return map_cube_line(a.x, a.y, a.z, b.x, b.y, b.z, cells);
}

void weapon_line_finish(const int start[3]) {
    Player* local = player_local();
    int end[3];
    if (local->tool != TOOL_BLOCK || !weapon_block_target(end))
        return;
    const MapCell a = protocol_cell_to_wire({start[0], start[1], start[2]});
    const MapCell b = protocol_cell_to_wire({end[0], end[1], end[2]});
    MapCell cells[MAP_CUBE_LINE_MAX];
    int count = map_cube_line(a.x, a.y, a.z, b.x, b.y, b.z, cells);
    // Paid when it goes out (weapon_send), once.
    if (local_status.blocks < count || !weapon_send_block_line(start, end, count))
        return;
    local->tool_use_time = clock_ms();
}

void player_use_tools() {
    int64_t now = clock_ms();
    weapon_send_flush();
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player* p = &players[id];
        if (!p->connected || !p->alive)
            continue;
        if (p->tool == TOOL_SPADE)
            use_spade(id, p, now);
        else if (p->tool == TOOL_GUN && !is_local(id) && (p->fire_bits & FIRE_BIT_PRIMARY))
            remote_shot(id, p, now);
    }
    update_crosshair_target();
}

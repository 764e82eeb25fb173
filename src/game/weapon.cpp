// The weapon table, the local gun: reloading, shooting, spread and recoil.
#include "game/weapon.h"

#include <cmath>
#include <cstring>

#include "world/camera.h"
#include "game/hud_chat.h"
#include "base/random.h"
#include "world/map.h"
#include "net/network.h"
#include "game/network_local.h"
#include "game/game_hooks.h"
#include "game/player.h"
#include "audio/sound.h"
#include "game/weapon_send.h"
#include "base/clock.h"

// Holds the local player's gun: what it has loaded, when it may fire and what one shot does.
// weapon_update runs once per drawn frame and is the driver: it reports the trigger, moves a
// running reload on, then calls weapon_shoot when the tool, timers and magazine allow.
// weapon_shoot casts one ray per pellet, passes hits and block destroys to weapon_send, and ends
// with recoil, sound and a casing. Round counts live in local_status and timers in weapon_state,
// while weapon_send keeps its own estimate of the server's magazine, so refills here are reported
// there too. weapon_init comes first, and weapon_reset needs the local player's weapon already
// set.
WeaponState weapon_state;

namespace {

constexpr WeaponInfo WEAPONS[WEAPON_COUNT] = {
    {10, 50, 500, 1, 0.006f, 50, 0.05f, 0.0001f, 0.3f, "Rifle",
     "wav/semishoot.wav", "wav/semireload.wav", "kv6/semi.kv6", "kv6/semitracer.kv6",
     "kv6/semicasing.kv6"},
    {30, 120, 100, 1, 0.012f, 34, 0.0125f, 0.00005f, 0.125f, "SMG",
     "wav/smgshoot.wav", "wav/smgreload.wav", "kv6/smg.kv6", "kv6/smgtracer.kv6",
     "kv6/smgcasing.kv6"},
    {6, 48, 1000, 8, 0.024f, 20, 0.1f, 0.0002f, 0.75f, "Shotgun",
     "wav/shotgunshoot.wav", "wav/shotgunreload.wav", "kv6/shotgun.kv6",
     "kv6/shotguntracer.kv6", "kv6/shotguncasing.kv6"},
};

constexpr WeaponInfo NO_WEAPON = {0, 0, 0, 0, 0.0f, 0, 0.0f, 0.0f, 0.0f, "",
                                  nullptr, nullptr, nullptr, nullptr, nullptr};

// Indexed by weapon number in the same order as WEAPONS. The lookups have no range check of their
// own, so is_weapon has to pass first.
constexpr int SHOT_SOUNDS[WEAPON_COUNT] = {SOUND_SEMISHOOT, SOUND_SMGSHOOT, SOUND_SHOTGUNSHOOT};
constexpr int RELOAD_SOUNDS[WEAPON_COUNT] = {SOUND_SEMIRELOAD, SOUND_SMGRELOAD, SOUND_SHOTGUNRELOAD};
constexpr uint32_t BLOOD = 255;

bool is_weapon(int weapon) {
    return weapon >= 0 && weapon < WEAPON_COUNT;
}

// The rifle and the SMG: after RELOAD_MS the reload ends with the
// server's answer, which has set the counts; a server that has not answered
// by RELOAD_ANSWER_WAIT_MS later is taken to have loaded at once.
void finish_magazine_reload(int64_t now) {
    int64_t elapsed = now - weapon_state.reload_start;
    if (elapsed < RELOAD_MS || (!weapon_state.answered && elapsed < RELOAD_MS + RELOAD_ANSWER_WAIT_MS))
        return;
    if (!weapon_state.answered) {
        int amount = weapon_reload_amount();
        local_status.magazine = (uint8_t)(local_status.magazine + amount);
        local_status.reserve = (uint8_t)(local_status.reserve - amount);
        weapon_send_magazine_full(local_status.magazine, weapon_info(player_local()->weapon)->delay_ms);
    }
    weapon_state.reloading = 0;
}

// One shell per SHELL_MS; the reserve is tested before a shell is taken,
// so an empty reserve ends the reload instead of wrapping round.
void shotgun_reload_step(int64_t now) {
    if (now - weapon_state.reload_start < SHELL_MS)
        return;
    if (local_status.reserve > 0) {
        local_status.reserve--;
        local_status.magazine++;
    }
    const WeaponInfo* info = weapon_info(WEAPON_SHOTGUN);
    if (local_status.magazine >= info->magazine_size || local_status.reserve == 0) {
        weapon_state.reloading = 0;
        sound_create(true, SOUND_COCK, 0, 0, 0);
    } else {
        weapon_state.reload_start = now;
        sound_create(true, SOUND_SHOTGUNRELOAD, 0, 0, 0);
    }
}

void normalize(float v[3]) {
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero or non-finite vector is left as it is instead of being divided into NaNs.
    if (length > 0.0f && std::isfinite(length))
        for (int i = 0; i < 3; i++)
            v[i] /= length;
}

} // namespace

// The blood and chips of a hit, shared with the reproduced shots of others.
void weapon_hit_effects(const CameraHit& hit, const float origin[3], const float direction[3]);

void weapon_hit_effects(const CameraHit& hit, const float origin[3], const float direction[3]) {
    if (hit.type == CAMERA_HIT_BLOCK) {
        float p[3];
        for (int i = 0; i < 3; i++)
            p[i] = origin[i] + direction[i] * hit.distance;
        game_debris(map_get((int)hit.x, (int)hit.y, (int)hit.z), p[0], p[1], p[2], 2.5f, 1.0f, 4, 0.1f, 0.25f);
    } else if (hit.type == CAMERA_HIT_PLAYER) {
        const Player* target = &players[hit.player];
        SoundHandle s = sound_create(false, hit.hit_type == HIT_HEAD ? SOUND_WHACK : SOUND_HITPLAYER,
                                     target->position[0], target->position[1], target->position[2]);
        sound_follow(s, hit.player);
        static const float PART_HEIGHT[4] = {0.0f, 1.0f, 0.25f, -1.0f};
        float up = PART_HEIGHT[hit.hit_type & 3];
        game_debris(BLOOD, target->eye_position[0], target->eye_position[1] + up, target->eye_position[2], 3.5f,
                    1.0f, 8, 0.1f, 0.4f);
    }
}

const WeaponInfo* weapon_info(int weapon) {
    if (!is_weapon(weapon))
        return &NO_WEAPON;
    return &WEAPONS[weapon];
}

void weapon_init() {
    weapon_reset();
    weapon_send_reset();
}

void weapon_reset() {
    const WeaponInfo* info = weapon_info(player_local()->weapon);
    local_status.magazine = (uint8_t)info->magazine_size;
    local_status.reserve = (uint8_t)info->reserve;
    weapon_state.reloading = 0;
    weapon_send_magazine_full(info->magazine_size, info->delay_ms);
}

int weapon_reload_amount() {
    int size = weapon_info(player_local()->weapon)->magazine_size;
    int amount = size - local_status.magazine;
    if (local_status.reserve < amount)
        amount = local_status.reserve;
    if (size < amount)
        amount = size;
    return amount > 0 ? amount : 0;
}

bool weapon_is_reloading() {
    return weapon_state.reloading != 0;
}

void weapon_reload() {
    if (local_status.reserve == 0 || weapon_state.reloading || weapon_reload_amount() < 1)
        return;
    Player* local = player_local();
    if (!is_weapon(local->weapon))
        return;
    weapon_state.reloading = 1;
    weapon_state.answered = 0;
    weapon_state.reload_start = clock_ms();
    sound_create(true, RELOAD_SOUNDS[local->weapon], 0, 0, 0);
    // The trigger goes up for the server before the reload: the rounds it
    // counts stop, and the press when firing resumes is a change it sees.
    network_send_player_state(clock_ms());
    weapon_send_trigger(false, weapon_info(local->weapon)->delay_ms);
    network_send_packet(PACKET_WEAPON_RELOAD,
                        PacketWeaponReload {local_player_id, local_status.magazine, local_status.reserve});
}

void weapon_reload_answer(int magazine, int reserve) {
    // The server's count is what it says, from now, whatever the local reload
    // still shows.
    weapon_send_magazine_full(magazine, weapon_info(player_local()->weapon)->delay_ms);
    if (!weapon_state.reloading)
        return; // late, for a reload that ended here: the local counts stand
    local_status.magazine = (uint8_t)magazine;
    local_status.reserve = (uint8_t)reserve;
    weapon_state.answered = 1;
}

uint8_t weapon_fire_bits_to_send() {
    const Player* local = player_local();
    uint8_t bits = local->fire_bits & (FIRE_BIT_PRIMARY | FIRE_BIT_SECONDARY);
    // Servers spend rounds from the moment they see the trigger down: it
    // goes down for them when the gun can fire, not while it is lowered.
    bool lowered = weapon_state.reloading || clock_ms() - local->switch_time < TOOL_READY_MS;
    if (local->tool == TOOL_GUN && lowered)
        bits &= (uint8_t)~FIRE_BIT_PRIMARY;
    return bits;
}

// Shells already loaded stay in the magazine. A zero switch_time makes the TOOL_READY wait in
// weapon_update count as long past, so the gun can fire in the same frame. Rifle and SMG reloads
// run to their end.
void weapon_interrupt_reload() {
    Player* local = player_local();
    if (local->weapon != WEAPON_SHOTGUN)
        return;
    weapon_state.reloading = 0;
    local->switch_time = 0;
    local->switch_anim_time = 0;
    local->switching = 0;
}

void weapon_update() {
    Player* local = player_local();
    int64_t now = clock_ms();
    // Servers count rounds while the trigger is held with the gun in hand,
    // whether or not a shot leaves: the fire bits go out this frame.
    weapon_send_trigger(local->alive && local->tool == TOOL_GUN && (weapon_fire_bits_to_send() & FIRE_BIT_PRIMARY),
                        weapon_info(local->weapon)->delay_ms);
    if (weapon_state.reloading) {
        if (local->weapon == WEAPON_SHOTGUN)
            shotgun_reload_step(now);
        else
            finish_magazine_reload(now);
        if (weapon_state.reloading && local->tool == TOOL_GUN)
            local->switch_time = now; // the gun stays lowered, in hand, while it is loaded
    }
    if (weapon_state.reloading || local_status.team_selection != SELECTION_NONE)
        return;
    const WeaponInfo* info = weapon_info(local->weapon);
    if (local->tool != TOOL_GUN || !(local->fire_bits & FIRE_BIT_PRIMARY) || !is_weapon(local->weapon)
        || now - local->switch_time < TOOL_READY_MS || local_status.magazine == 0)
        return;
    // One shot per frame at most, and the delay counts from the frame that
    // fired, so a hitch never fires a burst.
    if (now - weapon_state.last_shot >= info->delay_ms) {
        weapon_shoot();
        local_status.magazine--;
        weapon_state.last_shot = now;
    }
}

void weapon_spread(const Player* player, float direction[3]) {
    const WeaponInfo* info = weapon_info(player->weapon);
    float s = info->spread;
    // Aiming and crouching stack, except that crouching does nothing for the shotgun: a rifle goes
    // from 0.006 to 0.003 aimed and 0.0015 aimed and crouched, a shotgun from 0.024 to 0.012 at
    // best.
    if (player->fire_bits & FIRE_BIT_SECONDARY)
        s *= 0.5f;
    if ((player->input_keys & KEY_BIT_CROUCH) && player->weapon != WEAPON_SHOTGUN)
        s *= 0.5f;
    for (int i = 0; i < 3; i++) {
        int r1 = random_next();
        int r2 = random_next();
        // The difference of two draws centres on zero and favours small deviations. The result is
        // no longer of unit length, so weapon_shoot normalizes it.
        direction[i] += s * (float)(r1 - r2) / 16383.0f;
    }
}

void weapon_recoil(const Player* player, int64_t now) {
    const WeaponInfo* info = weapon_info(player->weapon);
    int64_t t = now;
    float side = ((float)(t & 511) - 255.5f) * info->recoil_side;
    if (!(t & 512))
        side = -side;
    float up = info->recoil_up;
    bool moving = player->input_keys & (KEY_BIT_FORWARD | KEY_BIT_BACKWARD | KEY_BIT_LEFT | KEY_BIT_RIGHT);
    if (moving && !(player->fire_bits & FIRE_BIT_SECONDARY)) {
        side *= 2.0f;
        up *= 2.0f;
    }
    if (player->airborne) {
        side *= 2.0f;
        up *= 2.0f;
    } else if (player->input_keys & KEY_BIT_CROUCH) {
        side *= 0.5f;
        up *= 0.5f;
    }
    float h = player->orientation[1];
    // An orientation a little over unit length would make this negative.
    float flat = 1.0f - h * h * h * h;
    camera.yaw += std::sqrt(flat > 0.0f ? flat : 0.0f) * side;
    camera.pitch -= up;
    camera_clamp_angles();
}

void weapon_shoot() {
    Player* local = player_local();
    if (!is_weapon(local->weapon))
        return;
    const WeaponInfo* info = weapon_info(local->weapon);
    int64_t now = clock_ms();
    float origin[3] = {local->eye_position[0],
                       local->eye_position[1] + ((local->input_keys & KEY_BIT_CROUCH) ? 1.05f : 1.1f),
                       local->eye_position[2]};
    // The fire bits go out before the shot's results, as the server expects.
    network_send_player_state(now);
    float wire[3];
    protocol_direction_to_wire(local->orientation, wire);
    network_send_packet(PACKET_ORIENTATION_DATA, PacketOrientationData {wire[0], wire[1], wire[2]});

    // The pellets' hits on players go out together, as one shot; of the
    // blocks shot to pieces one at most is destroyed per shot (servers time
    // every destroy), and none in a shot whose hits go out, so that the two
    // never meet on one timer.
    WeaponShotHit hits[WEAPON_PELLETS_MAX];
    int hit_count = 0;
    CameraHit destroy {};
    float destroy_direction[3] = {0, 0, 0};
    bool wants_destroy = false;
    for (int pellet = 0; pellet < info->pellets; pellet++) {
        float direction[3] = {local->orientation[0], local->orientation[1], local->orientation[2]};
        weapon_spread(local, direction);
        normalize(direction);
        CameraHit hit;
        player_ray_hit(&hit, local_player_id, origin, direction, WEAPON_RANGE);
        if (hit.type == CAMERA_HIT_BLOCK && hit.y > 0.0f) {
            int x = (int)hit.x, y = (int)hit.y, z = (int)hit.z;
            if (map_damage(x, y, z, info->block_damage) >= 100 && y > 1 && !wants_destroy
                && !weapon_send_destroy_pending(x, y, z)) {
                wants_destroy = true;
                destroy = hit;
                memcpy(destroy_direction, direction, sizeof direction);
            } else {
                weapon_hit_effects(hit, origin, direction);
            }
        } else if (hit.type == CAMERA_HIT_PLAYER) {
            weapon_hit_effects(hit, origin, direction);
            if (hit_count < WEAPON_PELLETS_MAX)
                hits[hit_count++] = {hit.player, hit.hit_type};
        }
        game_tracer(local->weapon, origin[0], origin[1], origin[2], direction[0] * 8.0f + local->velocity[0],
                    direction[1] * 8.0f + local->velocity[1], direction[2] * 8.0f + local->velocity[2], &hit);
    }
    bool hits_sent = weapon_send_shot_hits(hits, hit_count, TOOL_GUN, local->weapon);
    if (hit_count > 0)
        local_status.hit_marker_time = now; // what this client saw: the server may yet ignore it
    // The server removes a destroyed block itself; one that stays gets its chips.
    if (wants_destroy
        && (hits_sent || !weapon_send_gun_destroy((int)destroy.x, (int)destroy.y, (int)destroy.z, local->weapon)))
        weapon_hit_effects(destroy, origin, destroy_direction);
    weapon_recoil(local, now);
    sound_create(true, SHOT_SOUNDS[local->weapon], 0, 0, 0);
    particle_add_casing(local_player_id);
}

void weapon_primary_press() {
    Player* local = player_local();
    int64_t now = clock_ms();
    local->primary_start = now;
    if (weapon_state.reloading)
        weapon_interrupt_reload();
    if (local_status.magazine == 0 && now - local->tool_use_time >= TOOL_READY_MS) {
        sound_create(true, SOUND_EMPTY, 0, 0, 0);
        chat_big_message("RELOAD", 0.4f, COLOR_RED);
    }
}

void particle_add_casing(int player) {
    if (player < 0 || player >= PLAYERS_MAX)
        return;
    const Player* p = &players[player];
    game_casing(p->weapon, p->casing_origin, p->casing_direction, p->orientation);
}

// A world for the weapon and grenade tests: a settable clock, a recording
// send hook with the time of every message, a local player standing on a
// fixture map, and a player hit test that can be told to hit. Include from
// one file per program.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "test_game_hooks.h"
#include "world/camera.h"
#include "game/grenade.h"
#include "base/log.h"
#include "world/map.h"
#include "net/network.h"
#include "game/network_handlers.h"
#include "game/player.h"
#include "game/weapon.h"
#include "game/weapon_send.h"
#include "base/clock.h"

// The clock in seconds; the program reads it in whole milliseconds.
inline double test_now = 100.0;
int64_t clock_ms() { return std::llround(test_now * 1000.0); }
// The program's clock, as seconds.
inline double seen_now() { return (double)clock_ms() / 1000.0; }

struct SentMessage {
    double time; // seconds, as the program's clock read when it went out
    std::vector<uint8_t> bytes; // id first
    uint8_t tool;               // the local player's tool when it went out
};
inline std::vector<SentMessage> sent;
inline void record_sent(const uint8_t* message, int length) {
    sent.push_back({seen_now(), std::vector<uint8_t>(message, message + length), player_local()->tool});
}

inline std::vector<SentMessage> sent_with_id(int id) {
    std::vector<SentMessage> out;
    for (const SentMessage& m : sent)
        if (m.bytes[0] == id)
            out.push_back(m);
    return out;
}

inline int32_t sent_i32(const SentMessage& m, int offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v |= (uint32_t)m.bytes[offset + i] << (8 * i);
    return (int32_t)v;
}

inline float sent_f32(const SentMessage& m, int offset) {
    float v;
    memcpy(&v, &m.bytes[offset], 4);
    return v;
}

// The player hit test: when `fake_hit_player` is set, every ray that passes
// it hits that player's torso at distance 1.
// `fake_hits_left` above 0 limits how many more rays hit it.
inline int fake_hit_player = -1;
inline int fake_hit_part = 0;
inline int fake_hits_left = -1;
inline void fake_player_ray_test(CameraHit* hit, int excluded, const float*, const float*, float) {
    if (fake_hit_player < 0 || fake_hit_player == excluded || hit->distance < 1.0f || fake_hits_left == 0)
        return;
    if (fake_hits_left > 0)
        fake_hits_left--;
    hit->type = CAMERA_HIT_PLAYER;
    hit->distance = 1.0f;
    hit->player = (uint8_t)fake_hit_player;
    hit->hit_type = (uint8_t)fake_hit_part;
    const Player& p = players[fake_hit_player];
    hit->x = p.position[0];
    hit->y = p.position[1];
    hit->z = p.position[2];
}

// What the camera asks about a player, as the player modules answer it.
inline bool fake_player_lookup(int index, CameraPlayerView* out) {
    if (index == CAMERA_LOCAL_PLAYER)
        index = local_player_id;
    if (index < 0 || index >= PLAYERS_MAX || !players[index].connected)
        return false;
    const Player& p = players[index];
    *out = CameraPlayerView {};
    out->x = p.eye_position[0];
    out->y = p.eye_position[1];
    out->z = p.eye_position[2];
    memcpy(out->orientation, p.orientation, sizeof out->orientation);
    out->alive = p.alive;
    out->crouching = p.input_keys & KEY_BIT_CROUCH;
    out->is_local = index == local_player_id;
    return true;
}

// The local player's eyes sit at this height over its position.
constexpr float EYE_HEIGHT = 1.1f;

// Puts the camera in the local player's eyes, looking along yaw and pitch,
// with the orientation the camera controller would give it.
inline void look(float yaw, float pitch) {
    Player* p = player_local();
    camera.mode = CAMERA_FIRST_PERSON;
    camera.yaw = yaw;
    camera.pitch = pitch;
    camera.x = p->eye_position[0];
    camera.y = p->eye_position[1] + EYE_HEIGHT;
    camera.z = p->eye_position[2];
    camera_direction(p->orientation);
}

inline void place_local(float x, float y, float z) {
    Player* p = player_local();
    p->position[0] = p->eye_position[0] = x;
    p->position[1] = p->eye_position[1] = y;
    p->position[2] = p->eye_position[2] = z;
    look(camera.yaw, camera.pitch);
}

constexpr float EAST = 1.5707964f;  // yaw looking along +x
constexpr float LEVEL = 1.5707964f; // pitch looking level

// The local player (id 0) standing at (256.5, 2.25, 256.5) on the bottom
// layer (its feet at height 1, its eyes in cell 3), facing +x, holding `tool`; player 1 an enemy beside; no messages
// sent yet; every send interval long past.
inline void reset_world(int tool, int weapon) {
    log_set_level(LOG_FATAL);
    test_now += 100.0; // every earlier action is long past
    map_init();
    network_handlers_register();
    game_set_hooks(test_game_effect_hooks()); // the effects are recorded
    test_effects_clear();
    memset(players, 0, sizeof players);
    players_reset();
    memset(&local_status, 0, sizeof local_status);
    local_player_id = 0;
    network_connected = 1;
    network_joined = 1;
    Player* p = player_local();
    p->connected = p->alive = 1;
    p->team = 0;
    p->weapon = (uint8_t)weapon;
    p->tool = (uint8_t)tool;
    p->tool_use_time = p->switch_time = p->spade_time = clock_ms() - 10000;
    local_status.blocks = 50;
    local_status.grenades = 3;
    weapon_reset();
    weapon_state.last_shot = clock_ms() - 10000;
    weapon_send_reset();
    grenade_clear();
    camera = Camera {};
    look(EAST, LEVEL);
    place_local(256.5f, 2.25f, 256.5f);
    Player* enemy = &players[1];
    enemy->connected = enemy->alive = 1;
    enemy->team = 1;
    enemy->position[0] = enemy->eye_position[0] = 258.5f;
    enemy->position[1] = enemy->eye_position[1] = 2.25f;
    enemy->position[2] = enemy->eye_position[2] = 256.5f;
    players_ray_test = fake_player_ray_test;
    camera_set_hooks({fake_player_lookup, fake_player_ray_test});
    fake_hit_player = -1;
    fake_hit_part = 0;
    fake_hits_left = -1;
    sent.clear();
    network_set_send_hook(record_sent);
}

// A wall of solid cells at x = 259, heights 1 to 12, z 250 to 262.
inline void build_wall(int x = 259) {
    for (int y = 1; y <= 12; y++)
        for (int z = 250; z <= 262; z++)
            map_set(x, y, z, 0x336699);
}

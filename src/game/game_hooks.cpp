// game_hooks: the game's one upward record, and its answers to the layers
// below.
#include "game/game_hooks.h"

#include "game/game_reset.h"
#include "game/hud_chat.h"
#include "game/network_handlers.h"
#include "game/network_local.h"
#include "game/player.h"
#include "game/replay.h"
#include "world/camera.h"

// Connects the game to its neighbours through records of function pointers. Effects and clipboard
// requests go up through the stored GameHooks, and a missing entry makes the call do nothing. For
// the network, sound and camera layers it builds records that point at the small adapters here or
// straight at game functions; those layers then call back with session events, or to ask about
// players and the camera.
static_assert(SOUND_PLAYERS == PLAYERS_MAX, "a sound follows a player slot");

namespace {

// Static storage starts zeroed, so before game_set_hooks runs each entry is null and the wrappers
// below do nothing.
GameHooks hooks;

void camera_listener(SoundListener* out) {
    *out = {{camera.x, camera.y, camera.z},
            {camera.velocity_x, camera.velocity_y, camera.velocity_z},
            camera.yaw,
            camera.pitch};
}

// The id indexes players directly, so it must be a valid slot. On false the output arrays are left
// untouched.
bool player_followed(int id, float position[3], float velocity[3]) {
    const Player* p = &players[id];
    if (!p->connected)
        return false;
    for (int i = 0; i < 3; i++) {
        position[i] = p->position[i];
        velocity[i] = p->velocity[i];
    }
    return true;
}

void session_started(const char* host, int port, int version, int64_t now) {
    replay_session_start(host, port, version, now);
}

void message_received(const uint8_t* message, int length, int64_t now) {
    replay_record_message(message, length, now);
}

void connection_notice(const char* text, float seconds) {
    // Reads the first character, so the text must not be null; an empty one is passed on in white.
    chat_big_message(text, seconds, text[0] ? COLOR_RED : COLOR_WHITE);
}

void server_disconnected(const char* reason) {
    chat_big_message(reason, 10.0f, COLOR_RED);
}

} // namespace

void game_set_hooks(GameHooks h) {
    hooks = h;
}

const GameHooks& game_hooks() {
    return hooks;
}

void game_debris(uint32_t color, float x, float y, float z, float speed, float vertical, int count,
                 float min_size, float max_size) {
    if (hooks.debris)
        hooks.debris(color, x, y, z, speed, vertical, count, min_size, max_size);
}

void game_smoke(uint32_t color, float x, float y, float z, int count) {
    if (hooks.smoke)
        hooks.smoke(color, x, y, z, count);
}

void game_casing(int weapon, const float origin[3], const float direction[3], const float orientation[3]) {
    if (hooks.casing)
        hooks.casing(weapon, origin, direction, orientation);
}

void game_tracer(int weapon, float x, float y, float z, float dx, float dy, float dz, const CameraHit* shot_hit) {
    if (hooks.tracer)
        hooks.tracer(weapon, x, y, z, dx, dy, dz, shot_hit);
}

const char* game_clipboard() {
    return hooks.clipboard ? hooks.clipboard() : nullptr;
}

NetworkHooks game_network_hooks() {
    // Zeroed first, so an entry not set below is null rather than garbage.
    NetworkHooks h {};
    h.closed = game_reset_connection;
    h.session_started = session_started;
    h.session_refused = replay_record_discard;
    h.received = message_received;
    h.session_ended = replay_record_stop;
    h.disconnected = server_disconnected;
    h.notice = connection_notice;
    h.joined_service = network_send_player_state;
    h.map_started = game_reset_map;
    return h;
}

SoundHooks game_sound_hooks() {
    // Filled by position: the order must match the fields of SoundHooks.
    return {camera_listener, player_followed};
}

CameraHooks game_camera_hooks() {
    CameraHooks h {};
    h.player_view = player_camera_view;
    // A lambda without captures converts to a plain function pointer, so this one cannot hold
    // state of its own.
    h.player_ray_test = [](CameraHit* hit, int excluded, const float origin[3], const float direction[3],
                           float range) { players_ray_test(hit, excluded, origin, direction, range); };
    return h;
}

void game_tracer_impact(const float position[3]) {
    sound_create(false, SOUND_IMPACT, position[0], position[1], position[2]);
}

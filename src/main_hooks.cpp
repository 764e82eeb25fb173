// game_hooks: the game's registrations with the map, the sound, the models,
// the settings and the connection.
#include "game/game_hooks.h"

#include "render/camera.h"
#include "render/chunk.h"
#include "base/config.h"
#include "game/hud_chat.h"
#include "world/map.h"
#include "render/model.h"
#include "net/network.h"
#include "game/network_handlers.h"
#include "game/network_local.h"
#include "net/network_map.h"
#include "game/player.h"
#include "game/replay.h"
#include "audio/sound.h"

static_assert(SOUND_PLAYERS == PLAYERS_MAX, "a sound follows a player slot");

namespace {

void camera_listener(SoundListener* out) {
    *out = {{camera.x, camera.y, camera.z},
            {camera.velocity_x, camera.velocity_y, camera.velocity_z},
            camera.yaw,
            camera.pitch};
}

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
    chat_big_message(text, seconds, text[0] ? COLOR_RED : COLOR_WHITE);
}

void server_disconnected(const char* reason) {
    chat_big_message(reason, 10.0f, COLOR_RED);
}

// What one game leaves behind ends with its connection or its map.
void connection_closed() {
    network_map_abort();
    network_game_end();
}

void map_started() {
    players_reset();
    network_game_end();
    camera.mode = CAMERA_OVERVIEW;
}

} // namespace

void game_hooks_register() {
    map_set_hooks({chunk_block_update, chunk_rebuild_all});
    sound_set_hooks({camera_listener, player_followed});
    kv6_set_team_color_hook(network_team_color);
    config_set_volume_hook(sound_volume);
}

void game_network_hooks_register() {
    NetworkHooks& hooks = network_hooks();
    hooks.closed = connection_closed;
    hooks.session_started = session_started;
    hooks.session_refused = replay_record_discard;
    hooks.received = message_received;
    hooks.session_ended = replay_record_stop;
    // The screens add the way back to the server list (hud_hooks_register).
    if (!hooks.disconnected)
        hooks.disconnected = server_disconnected;
    hooks.notice = connection_notice;
    hooks.joined_service = network_send_player_state;
    hooks.map_started = map_started;
}

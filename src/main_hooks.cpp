// main_hooks: every layer's hook record, filled in one place.
#include "main_hooks.h"

#include "main.h"
#include "main_modules.h"

#include "audio/sound.h"
#include "base/config.h"
#include "game/build_save.h"
#include "game/game_hooks.h"
#include "game/hud_chat.h"
#include "game/network_handlers.h"
#include "game/replay.h"
#include "net/network.h"
#include "platform/window.h"
#include "render/chunk.h"
#include "render/font.h"
#include "render/particle.h"
#include "render/render_hooks.h"
#include "render/tracer.h"
#include "ui/hud.h"
#include "world/map.h"

static_assert(GAME_DEBRIS_CAPACITY == PARTICLE_CAPACITY, "the game bursts what the particle ring keeps");

namespace {

// The server ended the game: its reason is the centred notice (the game's),
// and the screens go back to the server list.
void server_disconnected(const char* reason) {
    game_network_hooks().disconnected(reason);
    hud_back_to_server_list(reason);
}

// The game's notice, and for a join from the menus a failure kept there.
void connection_notice(const char* text, float seconds) {
    game_network_hooks().notice(text, seconds);
    hud_connection_notice(text);
}

void message_received(const uint8_t* message, int length, int64_t now) {
    main_modules_message(message, length, now);
}

// A replay that seeks backwards starts from a new map, and its chat from
// nothing.
void replay_rewound() {
    main_modules_reset_map();
    chat_clear();
}

NetworkHooks network_side() {
    NetworkHooks h = game_network_hooks();
    h.closed = main_modules_reset_connection;
    h.map_started = main_modules_reset_map;
    h.received = message_received;
    h.disconnected = server_disconnected;
    h.notice = connection_notice;
    return h;
}

WindowHooks window_side() {
    WindowHooks h {};
    h.error = glfw_error;
    h.resized = font_reset;
    h.raw_key = replay_key;
    h.action_key = keys;
    h.screen_key = hud_key;
    h.mouse_button = hud_mouse_button;
    h.cursor = hud_cursor;
    h.scroll = hud_scroll;
    h.character = hud_char;
    return h;
}

// A changed area is remeshed, and counts as an edit a build-mode game
// would lose unsaved; a new map starts with none.
void map_area_edited(int x, int y, int z) {
    chunk_block_update(x, y, z);
    build_save_note_edit();
}

void map_replaced() {
    chunk_rebuild_all();
    build_save_note_new_map();
}

} // namespace

GameHooks main_game_hooks() {
    GameHooks h {};
    h.replay_tick = main_modules_fixed_step;
    h.replay_rewound = replay_rewound;
    h.debris = particle_add_debris;
    h.smoke = particle_add_smoke;
    h.casing = particle_add_casing_at;
    h.tracer = tracer_add;
    h.clipboard = window_clipboard;
    return h;
}

void main_register_hooks() {
    config_set_hooks({sound_volume});
    window_set_hooks(window_side());
    map_set_hooks({map_area_edited, map_replaced});
    network_set_hooks(network_side());
    network_handlers_register(); // the message table: the game's handlers
    sound_set_hooks(game_sound_hooks());
    camera_set_hooks(game_camera_hooks());
    render_set_hooks({network_team_color, game_tracer_impact});
    game_set_hooks(main_game_hooks());
}

// The in-game screen's input: the actions of keys and buttons, the wheel and
// mouse look, routed to what takes them. The buttons' actions and the view
// go to the game's controls (game/controls.h), which the game step acts on.
#include "ui/hud_game.h"

#include <cmath>
#include <vector>

#include "game/build_save.h"
#include "game/build_tools.h"
#include "render/camera.h"
#include "game/camera_controller.h"
#include "game/controls.h"
#include "base/config.h"
#include "ui/hud.h"
#include "game/hud_chat.h"
#include "ui/hud_game_internal.h"
#include "base/log.h"
#include "base/clock.h"
#include "world/map.h"
#include "net/network.h"
#include "game/network_local.h"
#include "game/network_handlers.h"
#include "game/player.h"
#include "game/replay.h"
#include "game/team_menu.h"
#include "game/tool_step.h"
#include "render/texture.h"
#include "platform/window.h"

namespace {

constexpr int GLFW_RELEASE_CODE = 0;
constexpr int GLFW_PRESS_CODE = 1;
constexpr int GLFW_REPEAT_CODE = 2;

// Set when the cursor is captured: the next position is only taken as the
// last one. The first report after a capture is wherever the cursor was
// (or the window's middle), and its distance from a stale last position
// would turn the view at once.
double last_cursor_x, last_cursor_y;
bool cursor_resync = true;

// Chat, the quit prompt and the team and weapon menus take the input: while
// one shows, the game gets none of it.
bool input_taken() {
    return chat_is_open() || build_save_showing() || quit_prompt || local_status.team_selection == SELECTION_TEAM
        || local_status.team_selection == SELECTION_WEAPON;
}

bool first_person() {
    return camera.mode == CAMERA_FIRST_PERSON;
}

bool holding(int tool) {
    return player_local()->tool == tool;
}

void pick_color() {
    tool_start_switch();
    CameraHit hit;
    player_ray_hit_from_eyes(&hit, local_player_id, 128.0f);
    uint32_t color;
    if (hit.type == CAMERA_HIT_BLOCK) {
        int x = (int)hit.x, y = (int)hit.y, z = (int)hit.z;
        color = hud_damaged_color(map_get(x, y, z), map_damage_get(x, y, z));
    } else if (hit.type == CAMERA_HIT_PLAYER) {
        color = player_block_color(&players[hit.player]);
    } else {
        color = hud_fog_color();
    }
    network_set_block_color(color);
}

// Keys while the team (1) or weapon (2) menu is shown.
void selection_key(int id) {
    uint8_t s = local_status.team_selection;
    if (id >= ACTION_TOOL_SPADE && id <= ACTION_TOOL_GUN) {
        team_menu_choose(id - ACTION_TOOL_SPADE);
        return;
    }
    bool closes = (id == ACTION_CHANGE_TEAM && s == SELECTION_TEAM) ||
                  (id == ACTION_CHANGE_WEAPON && s == SELECTION_WEAPON) || id == ACTION_QUIT;
    if (closes) {
        if (!team_menu_close() && id == ACTION_QUIT)
            hud_game_flip_quit_prompt();
        return;
    }
    if (id == ACTION_COLOR_SAMPLE)
        pick_color();
}

void volume_key(int id) {
    int v = settings.volume;
    settings.volume = id == ACTION_VOLUME_UP ? (v < 9 ? v : 9) + 1 : (v > 1 ? v : 1) - 1;
    hud_volume(settings.volume / 10.0f);
    char line[32];
    snprintf(line, sizeof line, "Volume: %i", settings.volume);
    chat_add(CHAT_CHANNEL_CHAT, COLOR_RED, line);
}

void palette_key(int id) {
    if (first_person() && holding(TOOL_BLOCK))
        network_set_block_color(hud_palette_step(player_block_color(player_local()), id));
}

// Stages 5 and 6: menus, tools, team and weapon keys, quit, colour picking.
void key_late_stages(int id) {
    if (local_status.team_selection == SELECTION_TEAM || local_status.team_selection == SELECTION_WEAPON) {
        selection_key(id);
        return;
    }
    if (first_person() && id >= ACTION_TOOL_SPADE && id <= ACTION_TOOL_GRENADE)
        tool_select(id - ACTION_TOOL_SPADE);
    switch (id) {
    case ACTION_CHANGE_TEAM:
    case ACTION_CHANGE_WEAPON:
        if (build_mode_active())
            build_tools_say("Build mode has no teams to change"); // nor a scoreboard: only the map
        else
            team_menu_open(id == ACTION_CHANGE_TEAM ? SELECTION_TEAM : SELECTION_WEAPON);
        break;
    case ACTION_QUIT: hud_game_flip_quit_prompt(); break;
    case ACTION_COLOR_SAMPLE:
        if (holding(TOOL_BLOCK))
            pick_color();
        break;
    default: break;
    }
}

// Stage 4: palette, reload, following in the spectator views.
void key_stage_4(int id) {
    if (id >= ACTION_COLOR_UP && id <= ACTION_COLOR_RIGHT)
        palette_key(id);
    else if (id == ACTION_RELOAD && first_person() && holding(TOOL_GUN))
        hud_weapon_reload();
    else if (id == ACTION_SNEAK && (network_connected || replay_playing()) &&
             (camera.mode == CAMERA_FREE || camera.mode == CAMERA_FOLLOW))
        camera_toggle_following();
    key_late_stages(id);
}

void leave_game() {
    hud_switch(&screen_server_list);
}

// Stage 3b: the quit prompt's answers.
void key_stage_3b(int id) {
    if (id == ACTION_NO && quit_prompt) {
        quit_prompt = false;
        hud_cursor_mode(CURSOR_CAPTURED);
    } else if (id == ACTION_YES) {
        if (quit_prompt) {
            // A build-mode game with unsaved edits asks to save them first.
            quit_prompt = false;
            if (!build_save_ask_first(leave_game))
                leave_game();
            else
                hud_cursor_mode(CURSOR_CAPTURED); // the question takes keys only
            return; // another screen has the input now
        }
    } else {
        key_stage_4(id);
        return;
    }
    key_late_stages(id);
}

// Stage 3: chat opening, then 3b.
void key_stage_3(int id) {
    if (id == ACTION_CHAT_COMMAND) {
        chat_open(CHAT_INPUT_GLOBAL, "/");
        key_late_stages(id);
    } else if (id == ACTION_CHAT_GLOBAL || id == ACTION_CHAT_TEAM) {
        chat_open(id == ACTION_CHAT_TEAM ? CHAT_INPUT_TEAM : CHAT_INPUT_GLOBAL, "");
        key_late_stages(id);
    } else {
        key_stage_3b(id);
    }
}

// Stage 2: last tool and volume.
void key_stage_2(int id) {
    if (id == ACTION_LAST_TOOL) {
        tool_select_last();
        key_stage_4(id);
    } else if (id == ACTION_VOLUME_UP || id == ACTION_VOLUME_DOWN) {
        volume_key(id);
        key_stage_3b(id);
    } else {
        key_stage_3(id);
    }
}

// Stage 1, only for a map viewed offline.
bool key_offline(int id) {
    if (network_connected)
        return false;
    if (id >= ACTION_CAMERA_1 && id <= ACTION_CAMERA_4) {
        camera_select_mode(id - ACTION_CAMERA_1);
    } else if (id == ACTION_SNEAK) {
        log_debug("%f,%f,%f,%f,%f", camera.x, camera.y, camera.z, camera.yaw, camera.pitch);
        Player* local = player_local();
        local->position[0] = 256.0f;
        local->position[1] = 63.0f;
        local->position[2] = 256.0f;
    } else if (id == ACTION_CROUCH) {
        Player* local = player_local();
        local->alive = !local->alive;
    } else {
        return false;
    }
    key_stage_3(id);
    return true;
}

// The buttons' actions go to the game's controls on press and release;
// while something takes the input only a release passes, to let go.
bool is_button_action(int id) {
    return id == ACTION_FIRE || id == ACTION_AIM || id == ACTION_FOLLOW_NEAREST;
}

void button_action(int id, int glfw_action) {
    if (glfw_action == GLFW_REPEAT_CODE || build_save_showing())
        return;
    bool press = glfw_action != GLFW_RELEASE_CODE;
    if (!input_taken())
        controls_action(id, press);
    else if (!press)
        controls_let_go(id);
}

} // namespace

// ---- Pure rules.

uint32_t hud_damaged_color(uint32_t color, int damage) {
    if (damage < 0)
        damage = 0;
    if (damage > 100)
        damage = 100;
    // Even full damage leaves a quarter of the brightness. At damage 50 the factor is 0.5 x 0.75 +
    // 0.25 = 0.625, so a component of 200 becomes 125; at damage 100 it becomes 50.
    float factor = (100 - damage) / 100.0f * 0.75f + 0.25f;
    uint32_t out = 0;
    for (int i = 0; i < 3; i++) {
        int c = (int)((float)(color >> (8 * i) & 0xFF) * factor);
        c = c < 0 ? 0 : c > 255 ? 255 : c;
        out |= (uint32_t)c << (8 * i);
    }
    return out;
}

bool hud_palette_find(uint32_t color, int* a, int* k) {
    for (int row = 0; row < PALETTE_ROWS; row++)
        for (int level = 0; level < PALETTE_LEVELS; level++)
            if (palette_color(level, row) == color) {
                *a = level;
                *k = row;
                return true;
            }
    return false;
}

uint32_t hud_palette_step(uint32_t color, int action) {
    int a, k;
    if (!hud_palette_find(color, &a, &k))
        return palette_color(3, 0);
    switch (action) {
    case ACTION_COLOR_LEFT: a = (a + PALETTE_LEVELS - 1) % PALETTE_LEVELS; break;
    case ACTION_COLOR_RIGHT: a = (a + 1) % PALETTE_LEVELS; break;
    case ACTION_COLOR_DOWN: k = (k + 1) % PALETTE_ROWS; break;
    case ACTION_COLOR_UP: k = (k + PALETTE_ROWS - 1) % PALETTE_ROWS; break;
    default: break;
    }
    return palette_color(a, k);
}

// ---- The screen's callbacks.

namespace {

// The game menu's choices, by key or by a click on a row.
void pause_choose(int row) {
    if (row == HUD_PAUSE_RESUME) {
        quit_prompt = false;
        hud_cursor_mode(CURSOR_CAPTURED);
    } else if (row == HUD_PAUSE_SETTINGS || row == HUD_PAUSE_CONTROLS) {
        quit_prompt = false; // shown again when the menu steps back
        hud_open_over_game(row == HUD_PAUSE_SETTINGS ? &screen_settings : &screen_controls);
    } else if (row == HUD_PAUSE_LEAVE) {
        key_stage_3b(ACTION_YES);
    } else if (row == HUD_PAUSE_QUIT) {
        quit_prompt = false;
        window_request_close(); // a build-mode game with unsaved edits asks first
    }
}

constexpr int KEY_CODE_ENTER = 257, KEY_CODE_KEYPAD_ENTER = 335, KEY_CODE_UP = 265, KEY_CODE_DOWN = 264;

// The menu's letters and arrows, read as the keys themselves (whatever they
// are bound to), once per key event: a key bound to two actions reaches
// the screen twice.
int pause_shortcut(int physical_key) {
    switch (physical_key) {
    case 'S': return HUD_PAUSE_SETTINGS;
    case 'C': return HUD_PAUSE_CONTROLS;
    case 'Q': return HUD_PAUSE_QUIT;
    default: return -1;
    }
}

bool first_route(int id, int physical_key) {
    int count = config_key_translate(physical_key, 0, nullptr);
    if (id == 0 || count == 0)
        return true;
    std::vector<int> actions((size_t)count);
    config_key_translate(physical_key, 0, actions.data());
    return actions[0] == id;
}

void pause_key(int id, int physical_key) {
    int shortcut = pause_shortcut(physical_key);
    bool once = first_route(id, physical_key);
    if (id == ACTION_QUIT || id == ACTION_NO) {
        pause_choose(HUD_PAUSE_RESUME);
    } else if (id == ACTION_YES) {
        pause_choose(HUD_PAUSE_LEAVE);
    } else if (shortcut >= 0 && once) {
        pause_choose(shortcut);
    } else if ((physical_key == KEY_CODE_UP || physical_key == KEY_CODE_DOWN) && once) {
        int step = physical_key == KEY_CODE_UP ? HUD_PAUSE_ROWS - 1 : 1;
        pause_selected = pause_selected < 0 ? (step == 1 ? 0 : HUD_PAUSE_ROWS - 1)
                                            : (pause_selected + step) % HUD_PAUSE_ROWS;
    } else if ((id == ACTION_ENTER || physical_key == KEY_CODE_ENTER || physical_key == KEY_CODE_KEYPAD_ENTER) &&
               once && pause_selected >= 0) {
        pause_choose(pause_selected);
    }
}

// True when the menu took the input: while it shows it has every key but
// the volume and build mode's save (its save entry), and the left button.
bool pause_input(int id, int physical_key, int action) {
    if (!quit_prompt)
        return false;
    if (input_is_mouse(physical_key)) {
        if (physical_key == INPUT_MOUSE_LEFT && action == GLFW_PRESS_CODE && first_route(id, physical_key)) {
            pause_choose(hud_pause_row_at(last_cursor_x, last_cursor_y));
            return true; // (its release lets go of what was held, as any)
        }
        return false;
    }
    if (id == ACTION_SAVE_MAP || id == ACTION_VOLUME_UP || id == ACTION_VOLUME_DOWN)
        return false;
    if (action == GLFW_RELEASE_CODE)
        pause_key(id, physical_key);
    return true;
}

} // namespace

void hud_game_on_key(int id, int action, int control, int physical_key) {
    // A key bound to several actions comes once for each: once the menu has
    // taken it (Y leaving the game), its other actions (Y's team chat) are
    // not acted on, though the menu closed meanwhile.
    static int taken_key = -1, taken_action = -1;
    if (physical_key > 0 && physical_key == taken_key && action == taken_action)
        return;
    taken_key = taken_action = -1;
    if (pause_input(id, physical_key, action)) {
        taken_key = physical_key;
        taken_action = action;
        return;
    }
    if (is_button_action(id)) {
        button_action(id, action);
        return;
    }
    if (build_save_showing()) {
        if (!input_is_mouse(physical_key))
            build_save_key(physical_key, action);
        return;
    }
    if (chat_is_open()) {
        chat_input_key(id, action, control);
        return;
    }
    if (action != GLFW_RELEASE_CODE)
        return;
    if (build_mode_active() && build_tools_key(id)) {
        if (id == ACTION_SAVE_MAP && quit_prompt)
            hud_game_flip_quit_prompt(); // the quit prompt's save entry
        return;
    }
    if (!key_offline(id))
        key_stage_2(id);
}

bool hud_game_takes_buttons() {
    return quit_prompt || build_save_showing() || hud_next() != &screen_game;
}

bool hud_game_takes_keys() {
    return quit_prompt || hud_next() != &screen_game;
}

void hud_game_on_scroll(double offset) {
    if (!first_person() || offset == 0.0 || input_taken())
        return;
    tool_scroll(offset);
}

void hud_game_mouse_resync() {
    cursor_resync = true;
}

void hud_game_on_mouse_move(double x, double y) {
    if (cursor_resync)
        cursor_resync = false;
    else if (!quit_prompt && !build_save_showing())
        controls_look((float)(x - last_cursor_x), (float)(y - last_cursor_y));
    last_cursor_x = x;
    last_cursor_y = y;
    hud_pause_pointer(x, y);
}

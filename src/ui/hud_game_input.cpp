// The in-game screen's input: key releases, mouse buttons, the wheel and
// mouse look turned into game actions.
#include "ui/hud_game.h"

#include <cmath>

#include "game/build_save.h"
#include "game/build_tools.h"
#include "render/camera.h"
#include "game/camera_controller.h"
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
#include "render/texture.h"
#include "platform/window.h"

BlockLine block_line;
bool hud_button_primary;
bool hud_button_secondary;
bool hud_button_middle;

namespace {

// Key action ids.
enum {
    KEY_SNEAK = 5,
    KEY_CROUCH = 6,
    KEY_COLOR_UP = 9,
    KEY_COLOR_DOWN = 10,
    KEY_COLOR_LEFT = 11,
    KEY_COLOR_RIGHT = 12,
    KEY_QUIT = 14,
    KEY_YES = 15,
    KEY_NO = 16,
    KEY_RELOAD = 17,
    KEY_TOOL_SPADE = 18,
    KEY_TOOL_GRENADE = 21,
    KEY_COLOR_SAMPLE = 22,
    KEY_CHAT_GLOBAL = 23,
    KEY_CAMERA_F1 = 24,
    KEY_CAMERA_F4 = 27,
    KEY_CHANGE_TEAM = 28,
    KEY_CHANGE_WEAPON = 29,
    KEY_VOLUME_UP = 33,
    KEY_VOLUME_DOWN = 34,
    KEY_CHAT_COMMAND = 38,
    KEY_LAST_TOOL = 40,
};

constexpr int GLFW_RELEASE_CODE = 0;
constexpr int64_t TOOL_READY_MS = 500; // after a tool's last use

double last_cursor_x, last_cursor_y;
// Set when the cursor is captured: the next position is only taken as the
// last one. The first report after a capture is wherever the cursor was
// (or the window's middle), and its distance from a stale last position
// would turn the view at once.
bool cursor_resync = true;
int remembered_team; // the team chosen in the team menu before joining
// A press not yet seen by a frame's tools, by button (MOUSE_*): a click
// shorter than a frame still acts once.
bool pressed_since_frame[3];

// Chat, the quit prompt and the team and weapon menus take the input: while
// one shows, the game gets none of it.
bool input_taken() {
    return chat_is_open() || quit_prompt || local_status.team_selection == SELECTION_TEAM
        || local_status.team_selection == SELECTION_WEAPON;
}

int64_t frame_now() {
    return clock_ms();
}

void send_block_color(uint32_t color) {
    Player* local = player_local();
    local->block_color[0] = color & 0xFF;
    local->block_color[1] = color >> 8 & 0xFF;
    local->block_color[2] = color >> 16 & 0xFF;
    PacketSetColor m{};
    m.player_id = local_player_id;
    m.bgr[0] = local->block_color[2];
    m.bgr[1] = local->block_color[1];
    m.bgr[2] = local->block_color[0];
    network_send_packet(PACKET_SET_COLOR, m);
}

void start_tool_switch() {
    Player* local = player_local();
    local->switch_time = frame_now();
    local->switch_anim_time = frame_now();
    local->switching = 1;
}

void hold_tool(int tool) {
    Player* local = player_local();
    local->tool = (uint8_t)tool;
    hud_sound_local(HUD_SOUND_SWITCH);
    start_tool_switch();
}

bool first_person() {
    return camera.mode == CAMERA_FIRST_PERSON;
}

bool holding(int tool) {
    return player_local()->tool == tool;
}

bool tool_ready(const Player* player) {
    return frame_now() - player->tool_use_time >= TOOL_READY_MS;
}

int gun_ammunition() {
    return local_status.magazine + local_status.reserve;
}

void pick_color() {
    start_tool_switch();
    CameraHit hit;
    camera_ray_hit_from_player(&hit, local_player_id, 128.0f);
    uint32_t color;
    if (hit.type == CAMERA_HIT_BLOCK) {
        int x = (int)hit.x, y = (int)hit.y, z = (int)hit.z;
        color = hud_damaged_color(map_get(x, y, z), map_damage_get(x, y, z));
    } else if (hit.type == CAMERA_HIT_PLAYER) {
        color = player_block_color(&players[hit.player]);
    } else {
        color = hud_fog_color();
    }
    send_block_color(color);
}

void send_join(int team, int weapon) {
    network_send_join(team, weapon);
}

// Keys while the team (1) or weapon (2) menu is shown.
void selection_key(int id) {
    uint8_t& s = local_status.team_selection;
    bool waiting_to_join = network_connected && !network_joined;
    if (id >= KEY_TOOL_SPADE && id <= KEY_TOOL_SPADE + 2) {
        int choice = id - KEY_TOOL_SPADE;
        if (s == SELECTION_TEAM) {
            int team = choice == 2 ? TEAM_SPECTATOR : choice;
            if (network_joined) {
                PacketChangeTeam m{local_player_id, (int8_t)team};
                network_send_packet(PACKET_CHANGE_TEAM, m);
                s = SELECTION_NONE;
            } else {
                remembered_team = team;
                if (team == TEAM_SPECTATOR) {
                    send_join(team, 0);
                    s = SELECTION_NONE;
                } else {
                    s = SELECTION_WEAPON;
                }
            }
        } else {
            if (network_joined) {
                ChangeWeaponPacket m{local_player_id, (uint8_t)choice};
                network_send_packet(PACKET_CHANGE_WEAPON, m);
            } else {
                send_join(remembered_team, choice);
            }
            s = SELECTION_NONE;
        }
        return;
    }
    bool closes = (id == KEY_CHANGE_TEAM && s == SELECTION_TEAM) ||
                  (id == KEY_CHANGE_WEAPON && s == SELECTION_WEAPON) || id == KEY_QUIT;
    if (closes) {
        if (waiting_to_join) {
            if (id == KEY_QUIT)
                hud_game_flip_quit_prompt();
        } else {
            s = SELECTION_NONE;
        }
        return;
    }
    if (id == KEY_COLOR_SAMPLE)
        pick_color();
}

void volume_key(int id) {
    int v = settings.volume;
    settings.volume = id == KEY_VOLUME_UP ? (v < 9 ? v : 9) + 1 : (v > 1 ? v : 1) - 1;
    hud_volume(settings.volume / 10.0f);
    char line[32];
    snprintf(line, sizeof line, "Volume: %i", settings.volume);
    chat_add(CHAT_CHANNEL_CHAT, COLOR_RED, line);
}

void palette_key(int id) {
    if (first_person() && holding(TOOL_BLOCK))
        send_block_color(hud_palette_step(player_block_color(player_local()), id));
}

// Stages 5 and 6: menus, tools, team and weapon keys, quit, colour picking.
void key_late_stages(int id) {
    if (local_status.team_selection == SELECTION_TEAM || local_status.team_selection == SELECTION_WEAPON) {
        selection_key(id);
        return;
    }
    if (first_person() && id >= KEY_TOOL_SPADE && id <= KEY_TOOL_GRENADE) {
        int tool = id - KEY_TOOL_SPADE;
        Player* local = player_local();
        if (local->tool != tool) {
            local_status.previous_tool = local->tool;
            hold_tool(tool);
        }
    }
    switch (id) {
    case KEY_CHANGE_TEAM: local_status.team_selection = SELECTION_TEAM; break;
    case KEY_CHANGE_WEAPON: local_status.team_selection = SELECTION_WEAPON; break;
    case KEY_QUIT: hud_game_flip_quit_prompt(); break;
    case KEY_COLOR_SAMPLE:
        if (holding(TOOL_BLOCK))
            pick_color();
        break;
    default: break;
    }
}

// Stage 4: palette, reload, following in the spectator views.
void key_stage_4(int id) {
    if (id >= KEY_COLOR_UP && id <= KEY_COLOR_RIGHT)
        palette_key(id);
    else if (id == KEY_RELOAD && first_person() && holding(TOOL_GUN))
        hud_weapon_reload();
    else if (id == KEY_SNEAK && (network_connected || replay_playing()) &&
             (camera.mode == CAMERA_FREE || camera.mode == CAMERA_FOLLOW))
        camera.following = !camera.following;
    key_late_stages(id);
}

// Stage 3b: the quit prompt's answers and team chat.
void key_stage_3b(int id) {
    if (id == KEY_NO && quit_prompt) {
        quit_prompt = false;
        hud_cursor_mode(CURSOR_CAPTURED);
    } else if (id == KEY_YES) {
        if (quit_prompt) {
            hud_switch(&screen_server_list);
            return; // another screen has the input now
        }
        chat_open(CHAT_INPUT_TEAM, "");
    } else {
        key_stage_4(id);
        return;
    }
    key_late_stages(id);
}

// Stage 3: chat opening, then 3b.
void key_stage_3(int id) {
    if (id == KEY_CHAT_COMMAND) {
        chat_open(CHAT_INPUT_GLOBAL, "/");
        key_late_stages(id);
    } else if (id == KEY_CHAT_GLOBAL) {
        chat_open(CHAT_INPUT_GLOBAL, "");
        key_late_stages(id);
    } else {
        key_stage_3b(id);
    }
}

// Stage 2: last tool and volume.
void key_stage_2(int id) {
    if (id == KEY_LAST_TOOL) {
        Player* local = player_local();
        uint8_t held = local->tool;
        local->tool = local_status.previous_tool;
        local_status.previous_tool = held;
        start_tool_switch();
        key_stage_4(id);
    } else if (id == KEY_VOLUME_UP || id == KEY_VOLUME_DOWN) {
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
    if (id >= KEY_CAMERA_F1 && id <= KEY_CAMERA_F4) {
        camera.mode = id - KEY_CAMERA_F1;
    } else if (id == KEY_SNEAK) {
        log_debug("%f,%f,%f,%f,%f", camera.x, camera.y, camera.z, camera.yaw, camera.pitch);
        Player* local = player_local();
        local->position[0] = 256.0f;
        local->position[1] = 63.0f;
        local->position[2] = 256.0f;
    } else if (id == KEY_CROUCH) {
        Player* local = player_local();
        local->alive = !local->alive;
    } else {
        return false;
    }
    key_stage_3(id);
    return true;
}

bool follow_check(int player) {
    return camera_can_follow(player);
}

void switch_followed(int direction) {
    if (camera.mode == CAMERA_FREE)
        camera.following = 1;
    if (camera.mode == CAMERA_FREE || camera.mode == CAMERA_FOLLOW) {
        camera.followed = hud_step_followed(camera.followed, direction, follow_check);
        camera.orbit_distance = 0.0f;
    }
}

void left_button(bool press) {
    hud_button_primary = press;
    Player* local = player_local();
    if (first_person() && holding(TOOL_GRENADE) && local_status.grenades > 0 && tool_ready(local)) {
        if (!press) {
            hud_grenade_release();
            return;
        }
        hud_grenade_press();
    }
    if (!press)
        return;
    local->primary_start = frame_now();
    if (first_person() && holding(TOOL_GUN)) {
        if (hud_weapon_is_reloading())
            hud_weapon_interrupt_reload();
        if (local_status.magazine == 0 && tool_ready(local)) {
            hud_sound_local(HUD_SOUND_EMPTY);
            chat_big_message("RELOAD", 0.4f, COLOR_RED);
        }
    }
    switch_followed(-1);
}

// The empty cell under the crosshair that a block may go into, or false.
bool build_target(int cell[3]) {
    float direction[3];
    camera_direction(direction);
    RayCastResult* r = voxel_ray_cast(RAY_EMPTY_BEFORE_SOLID, camera.x, camera.y, camera.z, direction[0],
                                      direction[1], direction[2]);
    if (!r || r->y <= 1)
        return false;
    float dx = r->x - camera.x, dy = r->y - camera.y, dz = r->z - camera.z;
    if (dx * dx + dy * dy + dz * dz >= 25.0f)
        return false;
    cell[0] = r->x;
    cell[1] = r->y;
    cell[2] = r->z;
    return true;
}

void right_button(bool press) {
    Player* local = player_local();
    if (!press) {
        if (block_line.active && holding(TOOL_BLOCK)) {
            int start[3] = {block_line.x, block_line.y, block_line.z};
            hud_block_line_finish(start);
        }
        block_line.active = false;
        hud_button_secondary = false;
        return;
    }
    if (holding(TOOL_GUN)) {
        local->fire_bits ^= FIRE_BIT_SECONDARY;
        if (local->switching)
            local->fire_bits &= (uint8_t)~FIRE_BIT_SECONDARY;
    }
    block_line.active = false;
    int cell[3];
    if (holding(TOOL_BLOCK) && tool_ready(local) && build_target(cell)) {
        block_line.active = true;
        block_line.x = cell[0];
        block_line.y = cell[1];
        block_line.z = cell[2];
    }
    hud_button_secondary = true;
    local->secondary_start = frame_now();
    switch_followed(+1);
}

void middle_button(bool press) {
    hud_button_middle = press;
    if (!press || camera.mode != CAMERA_FOLLOW)
        return;
    int best = -1;
    float best_distance = INFINITY;
    for (int i = 0; i < PLAYERS_MAX; i++) {
        const Player* p = &players[i];
        if (i == camera.followed || !p->alive || !camera_can_follow(i))
            continue;
        float dx = p->position[0] - camera.x, dy = p->position[1] - camera.y, dz = p->position[2] - camera.z;
        float d = dx * dx + dy * dy + dz * dz;
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    if (best >= 0)
        camera.followed = best;
}

// Build mode takes the buttons of the block and the spade.
bool build_button(int button, bool press) {
    if (button == MOUSE_LEFT && build_tools_primary(press)) {
        hud_button_primary = press;
        return true;
    }
    if (button == MOUSE_RIGHT && build_tools_secondary(press)) {
        hud_button_secondary = press;
        return true;
    }
    return false;
}

} // namespace

// ---- Pure rules.

int hud_step_followed(int followed, int direction, bool (*can_follow)(int)) {
    int f = followed & 255;
    for (int i = 0; i < 512; i++) {
        f = direction < 0 ? (f + 255) & 255 : (f + 1) & 255;
        if (can_follow(f))
            break;
    }
    return f;
}

uint32_t hud_damaged_color(uint32_t color, int damage) {
    if (damage < 0)
        damage = 0;
    if (damage > 100)
        damage = 100;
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
    for (int row = 0; row < 8; row++)
        for (int level = 0; level < 8; level++)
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
    case KEY_COLOR_LEFT: a = (a + 7) & 7; break;
    case KEY_COLOR_RIGHT: a = (a + 1) & 7; break;
    case KEY_COLOR_DOWN: k = (k + 1) & 7; break;
    case KEY_COLOR_UP: k = (k + 7) & 7; break;
    default: break;
    }
    return palette_color(a, k);
}

int hud_scroll_tool(int tool, double offset, int blocks, int ammunition, int grenades) {
    if (offset < 0) {
        switch (tool) {
        case TOOL_SPADE:
            return blocks > 0 ? TOOL_BLOCK : ammunition > 0 ? TOOL_GUN : grenades > 0 ? TOOL_GRENADE : TOOL_SPADE;
        case TOOL_BLOCK: return ammunition > 0 ? TOOL_GUN : grenades > 0 ? TOOL_GRENADE : TOOL_SPADE;
        case TOOL_GUN: return grenades > 0 ? TOOL_GRENADE : TOOL_SPADE;
        default: return TOOL_SPADE;
        }
    }
    switch (tool) {
    case TOOL_SPADE: return grenades > 0 ? TOOL_GRENADE : TOOL_GUN;
    case TOOL_BLOCK: return TOOL_SPADE;
    case TOOL_GUN: return blocks > 0 ? TOOL_BLOCK : TOOL_SPADE;
    default: return ammunition > 0 ? TOOL_GUN : TOOL_BLOCK;
    }
}

// ---- The screen's callbacks.

void hud_game_on_key(int id, int action, int control, int physical_key) {
    if (build_save_showing()) {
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
        if (id == KEY_SAVE_MAP && quit_prompt)
            hud_game_flip_quit_prompt(); // the quit prompt's save entry
        return;
    }
    if (!key_offline(id))
        key_stage_2(id);
}

bool hud_game_button_down(int button) {
    if (input_taken())
        return false;
    bool held = button == MOUSE_LEFT ? hud_button_primary : button == MOUSE_RIGHT ? hud_button_secondary : false;
    return held || ((button == MOUSE_LEFT || button == MOUSE_RIGHT) && pressed_since_frame[button]);
}

void hud_game_frame_done() {
    for (bool& pressed : pressed_since_frame)
        pressed = false;
}

void hud_game_release_buttons() {
    hud_button_primary = hud_button_secondary = hud_button_middle = false;
    hud_game_frame_done();
    block_line.active = false;
    player_local()->fire_bits &= (uint8_t)~(FIRE_BIT_PRIMARY | FIRE_BIT_SECONDARY);
}

void hud_game_on_mouse_button(double x, double y, int button, int action, int control) {
    (void)x;
    (void)y;
    (void)control;
    bool press = action == WINDOW_PRESS;
    if (action != WINDOW_PRESS && action != WINDOW_RELEASE)
        return;
    if (build_save_showing())
        return;
    if (input_taken()) {
        // Nothing acts; a release still lets go, and ends a line unbuilt.
        if (!press) {
            if (button == MOUSE_LEFT)
                hud_button_primary = false;
            if (button == MOUSE_RIGHT) {
                hud_button_secondary = false;
                block_line.active = false;
            }
            if (button == MOUSE_MIDDLE)
                hud_button_middle = false;
        }
        return;
    }
    if (build_mode_active() && build_button(button, press))
        return;
    if (press && button >= 0 && button < 3)
        pressed_since_frame[button] = true;
    switch (button) {
    case MOUSE_LEFT: left_button(press); break;
    case MOUSE_RIGHT: right_button(press); break;
    case MOUSE_MIDDLE: middle_button(press); break;
    default: break;
    }
}

void hud_game_on_scroll(double offset) {
    if (!first_person() || offset == 0.0 || input_taken())
        return;
    Player* local = player_local();
    if (!local->switching)
        local_status.previous_tool = local->tool;
    hold_tool(hud_scroll_tool(local->tool, offset, local_status.blocks, gun_ammunition(),
                              local_status.grenades));
}

void hud_game_mouse_resync() {
    cursor_resync = true;
}

void hud_game_on_mouse_move(double x, double y) {
    if (cursor_resync)
        cursor_resync = false;
    else if (!quit_prompt)
        camera_look_by_mouse((float)(x - last_cursor_x), (float)(y - last_cursor_y));
    last_cursor_x = x;
    last_cursor_y = y;
}

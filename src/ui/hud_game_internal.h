// hud_game_internal: what the in-game screen's two files (drawing and input)
// share, and its few calls into the sound and weapon modules.
#pragma once

#include <cstdint>

#include "ui/microui/microui.h"

// The screen's callbacks.
void hud_game_on_enter();
void hud_game_on_leave();
void hud_game_draw_2d(mu_Context* ui, float scale_x, float scale_y);
void hud_game_draw_3d();
void hud_game_on_key(int id, int action, int control, int physical_key);
void hud_game_on_scroll(double offset);
void hud_game_on_mouse_move(double x, double y);

// Captures or frees the cursor (CURSOR_*), when there is a window. A
// capture makes the next cursor position the starting point of mouse look.
void hud_cursor_mode(int mode);
// The game menu's rows (Resume, Leave the game, Quit): the one at a window
// point (pixels, y down), or -1; and where the pointer is over it.
int hud_pause_row_at(double x, double y);
void hud_pause_pointer(double x, double y);
void hud_game_mouse_resync();
// Flips the quit prompt; the cursor is freed while it shows.
void hud_game_flip_quit_prompt();

// The fog colour as a colour integer (each component x 255, truncated).
uint32_t hud_fog_color();

// The team menu's two players, one of each team (3-D pass).
void hud_draw_menu_players();

// The sounds the screen plays for the local listener.
enum HudSound { HUD_SOUND_SWITCH, HUD_SOUND_PIN, HUD_SOUND_EMPTY, HUD_SOUND_BEEP1, HUD_SOUND_BEEP2 };
void hud_sound_local(HudSound sound);
void hud_volume(float gain);

// The local gun's last shot (clock_ms()), for the scope's kick.
int64_t hud_local_last_shot();
// The player and body part under the crosshair, when there is one.
bool hud_crosshair_target(int* player, int* part);

// The reload key with the gun in hand.
void hud_weapon_reload();

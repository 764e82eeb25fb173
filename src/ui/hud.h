// hud: the screens. Exactly one is active; the main loop and the window's
// input callbacks consult its descriptor instead of knowing the screens.
//
// How a screen plugs in
// ---------------------
// A screen is a `Hud` record of callbacks and flags, defined (as static
// data) in the screen's own file, e.g. src/ui/hud_serverlist.cpp:
//
//   Hud screen_server_list = {
//       .on_enter = serverlist_enter,
//       .draw_2d = hud_serverlist_render,
//       .icon_texture = serverlist_icon,
//   };
//
// (and its placeholder below in hud.cpp deleted). Menu screens get their
// toolkit context from hud_init; they leave `ui` empty. Every frame the
// framework, for the active screen:
//   1. applies a hud_switch asked for since the last frame (the old
//      screen's on_leave, toggle keys up, the screen's context reset with
//      the menu style, then on_enter);
//   2. draws the world when `draws_world` is set, then calls draw_3d;
//   3. in the 2-D pass (window pixels, origin bottom-left, y up) calls
//      draw_2d(ui, W / 800, H / 600). With a context it runs between
//      mu_begin and mu_end, and the commands it declared are drawn after it
//      returns, on top of anything it drew directly with OpenGL.
// A menu screen's draw_2d starts with menu_frame and, when that returns 1,
// declares its rows and ends with mu_end_window:
//
//   void hud_settings_render(mu_Context* ctx, float sx, float sy) {
//       if (!menu_frame(ctx, &screen_settings, ""))
//           return;
//       ... rows ...
//       mu_end_window(ctx);
//   }
//
// Input reaches the active screen's callbacks first, then its context.
// hud_switch may be called from anywhere, also from inside draw_2d or an
// input callback: it takes effect at the start of the next frame, so the
// screen being drawn keeps its context for the rest of the frame.
#pragma once

#include "ui/microui/microui.h"

struct Texture;

struct Hud {
    void (*on_enter)();
    void (*on_leave)(); // before another screen's on_enter
    void (*draw_3d)();
    void (*draw_2d)(mu_Context* ui, float scale_x, float scale_y); // ui is null for a screen without one
    void (*on_key)(int key, int action, int control, int physical_key); // window-system action codes
    void (*on_mouse_move)(double x, double y);
    void (*on_mouse_button)(double x, double y, int button, int action, int control);
    void (*on_scroll)(double y);
    Texture* (*icon_texture)(int icon, bool* square);
    bool draws_world;
    bool draws_local_player;
    mu_Context* ui; // the screen's toolkit context, or none
};

extern Hud screen_game;
extern Hud screen_server_list;
extern Hud screen_create;
extern Hud screen_settings;
extern Hud screen_controls;
extern Hud* active_hud; // never null; changes only at the start of a frame

// Once at start-up after textures and fonts: a context for each menu
// screen, and the server list becomes active at the first frame.
void hud_init();
// A disconnect by the server (or a refusal) returns to the server list at
// the next frame, where its reason stays until the player dismisses it
// (main_hooks.cpp joins this to the game's side).
void hud_back_to_server_list(const char* reason);
// A notice about a join made from the menus ("No response", not a game
// link): it stays on the list as a failure. In a game, nothing more.
void hud_connection_notice(const char* text);
// Bakes the font atlases the screens draw with at the window's size: at
// start-up and after the window changed size, not on a screen's first frame.
void hud_bake_fonts();
// Makes `next` the active screen from the start of the next frame.
void hud_switch(Hud* next);
// The screen the next frame will show (the active one when no switch waits).
Hud* hud_next();
// Start of a frame: applies a waiting switch and returns the screen this
// frame draws (read once; hud_switch during the frame does not change it).
Hud* hud_frame_begin();

// The 2-D pass's drawing for `screen`, under the window-pixel projection.
// Skipped for a window without area (minimised).
void hud_pass_2d(Hud* screen);
// Draws a finished frame's command list (scissor, rectangles, text, icons).
// Rectangles that follow one another go out in one draw call.
void hud_draw_commands(mu_Context* ctx, const Hud* screen);
// Draw calls made by hud_draw_commands since start-up.
long hud_ui_draw_calls();
// The menu style's metrics for a vertical scale (window height / 600).
void hud_style_metrics(mu_Context* ctx, float scale_y);

// Text metrics of every menu context: height round(H / 600 x 16), width the
// ceiling of font_length at that height (len <= 0: the whole text).
int hud_text_height(mu_Font font);
int hud_text_width(mu_Font font, const char* text, int len);

// The frame the menu screens share: drifting background, window "Main" and
// the tab row with `current` highlighted and `info` in the last cell (or,
// where it does not fit even with narrower tabs, `info_short` when given).
// Returns 0 when the window is closed (draw nothing more); otherwise the
// caller adds its rows and calls mu_end_window.
// The tab row ends with "Quit", which asks "QUIT CRAGMOOR? Y/N" over the menu
// (as Escape on the server list does); Y ends the program.
int menu_frame(mu_Context* ctx, const Hud* current, const char* info, const char* info_short = nullptr);

// The settings and controls screens opened from a game's menu: the
// connection stays and the game goes on underneath. Their tab row then
// reads "Back to the game", Settings, Controls and Quit (no server list,
// which would end the game); Escape goes back to the game's menu. A game
// that ends meanwhile (a disconnect) goes to the server list as always.
void hud_open_over_game(Hud* screen);
// Whether the next frame's screen is a menu opened over a game.
bool hud_over_game();
// Back from such a menu: into play, or to the game's menu.
void hud_back_to_game(bool to_game_menu);

// Input routing from the window's callbacks to the active screen.
void hud_key(int id, int glfw_action, int control, int physical_key);
// The global key handler's part: Enter, Backspace, Shift and paste into the
// active screen's context (program action codes).
void hud_ui_key(int id, int action, int control);
void hud_mouse_button(int button, int action, int control);
void hud_cursor(double x, double y);
void hud_scroll(double x, double y);
void hud_char(unsigned int codepoint);

// Whether a close of the window (its close button, or a quit) may go on
// now. A build-mode game with unsaved edits asks "Save your map?" first:
// the close is taken back and happens once the map is saved or given up.
bool hud_window_may_close();

// hud_game: the in-game screen (`screen_game` of hud.h): the heads-up
// display over the world, its few 3-D models, and the screen's input (keys,
// mouse buttons, wheel and mouse look).
//
// The HUD reads the world state (players, game_state, local_status), the
// camera and the network figures; drawing, it writes only
// `draws_local_player` and the countdown shown. The screen's input
// (hud_game_input.cpp) routes the actions and asks the game through
// functions: the controls (buttons and mouse look), the tool step (tool
// selection), the team menu and the local player's messages; only the
// offline viewer's keys move the local player themselves. Every value that
// came from a server is checked before it indexes a table or becomes a pixel.
// Main thread only.
#pragma once

#include <cstdint>

struct Texture;

// ---- State shared with the simulation.

extern bool quit_prompt; // the game menu (Escape) is shown
constexpr int HUD_PAUSE_ROWS = 5;
enum { HUD_PAUSE_RESUME = 0, HUD_PAUSE_SETTINGS = 1, HUD_PAUSE_CONTROLS = 2, HUD_PAUSE_LEAVE = 3, HUD_PAUSE_QUIT = 4 };
// The game menu's row chosen with the arrow keys (Enter takes it), or -1.
extern int pause_selected;

// Back into the game from a menu opened over it (hud_open_over_game): the
// game's time and chat stay; into play, or with the game's menu open.
void hud_game_return(bool with_menu);

// Whether the screen shows something that takes the buttons from the game
// (the quit prompt, the save box of build mode): the frame's controls step
// then counts none as held.
bool hud_game_takes_buttons();
// Whether the game's keys are taken from it: the movement keys move no one
// while the game's menu shows or another screen (a menu over the game) has
// the keyboard.
bool hud_game_takes_keys();

// ---- Layout in units of P (window height / 600), y up from the bottom edge.

// The overview's logo, centred with its top at 599: above the scoreboard's
// first row (427), so that no name goes under it.
constexpr float HUD_LOGO_WIDTH = 200, HUD_LOGO_HEIGHT = 150;
// Chat and event lines: text size and line step. The chat input line has
// its top at HUD_CHAT_INPUT_TOP, above the health and ammunition numbers;
// the history runs upwards from it, the newest line lowest.
// The palette at the lower right, in 800 x 600 units: a cell of 8 a colour.
constexpr float HUD_PALETTE_WIDTH = 64, HUD_PALETTE_HEIGHT = 128;
constexpr float HUD_CHAT_SIZE = 14, HUD_CHAT_STEP = 16, HUD_CHAT_INPUT_TOP = 80;
// The big map: pixels per block (times P) and its top edge, so that the
// grid labels fit above and the health number stays below (its top is 53).
constexpr float HUD_BIG_MAP_SCALE = 31.0f / 32.0f, HUD_BIG_MAP_TOP = 578;

// Bakes the font atlases of every text size the screen draws at the window's
// present size and HUD scale, so that none is baked in the middle of a game
// (an atlas takes long on a slow machine).
void hud_game_bake_fonts();

// The HUD scale in force, percent, held to the settings' range. The HUD's
// parts (the figures, the minimap, chat and the kill feed, the network
// graph, build mode's lines) are drawn at it, each kept at its edge of the
// window; the menus and overlays (team and weapon menus, scoreboard, big
// map, the game's menu, the loading screen) keep their size.
int hud_scale_percent();

// ---- Checked conversions (pure; tests use them directly).

// A team's colour as R | G << 8 | B << 16: team 0 or 1 from the game state,
// any other value (spectators, garbage from a server) `fallback`.
uint32_t hud_team_color(int team, uint32_t fallback);
// A colour with each component multiplied by `factor`, clamped to 0..255.
uint32_t hud_color_scale(uint32_t color, float factor);

// The loading bar's fraction: received / announced in floating point,
// clamped to [0, 1]; 0 while nothing usable was announced (public servers
// announce an estimate, so more may arrive than announced).
float hud_loading_fraction(int received, int announced);

// A world position (x, z) on the big map drawn at (left, top) with scale P:
// false for NaN, infinite or off-map (outside 0..512) positions.
bool hud_big_map_pixel(float x, float z, float left, float top, float scale, float out[2]);
// A world position relative to the minimap's window corner (corner_x,
// corner_z), 128 blocks square. `pin` keeps objects on the window's edge;
// without it a position must lie strictly inside. False for NaN, infinite
// or off-map positions, and for unpinned ones outside the window.
bool hud_minimap_offset(float x, float z, float corner_x, float corner_z, bool pin, float out[2]);

// The scoreboard's row height in units of P for the longest column: 20
// while the rows fit between the headers and the chat's input line, smaller
// beyond, so that a full server (32 players a team) fits the window.
float hud_scoreboard_row_step(int rows);
// The scoreboard panel (600-high units, y up): its top, the first row's top
// and the lowest row's bottom, above the chat's input line.
constexpr float HUD_SCORE_PANEL_TOP = 585, HUD_SCORE_ROWS_TOP = 492, HUD_SCORE_ROWS_BOTTOM = 100;

// The body part's word ("torso", "head", "arms", "legs"), or null.
const char* hud_body_part_name(int part);
// The weapon's scope picture and ammunition icon, or null for no weapon.
const Texture* hud_scope_texture(int weapon);
const Texture* hud_ammo_texture(int weapon);

// The palette cell (level a, row k) holding this colour, rows outer; false
// when no cell does.
bool hud_palette_find(uint32_t color, int* a, int* k);

// ---- Input rules (pure).

// A picked block colour darkened by its damage (clamped to 0..100): each
// component x ((100 - d) / 100 x 0.75 + 0.25), clamped to 0..255.
uint32_t hud_damaged_color(uint32_t color, int damage);

// The colour after an arrow key (ACTION_COLOR_UP, _DOWN, _LEFT, _RIGHT) on
// the palette, wrapping around; a colour not on the palette
// gives palette_color(3, 0).
uint32_t hud_palette_step(uint32_t color, int action);


// ---- Frame figures, for benchmarks and tests.

struct HudStats {
    long frames;     // draw_2d calls
    long draw_calls; // quads and pictures drawn (texts count in font_stats)
};
extern HudStats hud_stats;

// config: the settings, the key bindings and config.ini.
//
// `settings` holds the values in force; `settings_edit` is the copy the
// settings screen edits. config.ini is the player's file: a save writes back
// every line as it was read (comments, blank lines, long lines, unknown keys
// and their values) and changes only the lines of keys whose value changed,
// each in its own section; keys the file lacks are added to their section.
#pragma once

#include "base/actions.h"
#include "base/list.h"

#include <string>
#include <vector>

// The view turns mouse_sensitivity / 5 * 0.002 radians per pixel: 5 is a
// usual desktop mouse. A value read from config.ini beyond the limit (or not
// a number) is ignored.
constexpr float CONFIG_DEFAULT_SENSITIVITY = 5.0f;
constexpr float CONFIG_MAX_SENSITIVITY = 100.0f;
// What the settings screen allows for the values without a maximum of their
// own; every value read from config.ini is held to the same ranges.
constexpr int CONFIG_MIN_XRES = 320;
constexpr int CONFIG_MIN_YRES = 240;
constexpr int CONFIG_MAX_RESOLUTION = 16384;
constexpr int CONFIG_MAX_VSYNC = 1000;
// How far the world may be drawn: servers fog everything beyond 128 blocks,
// so a longer view would show the player nothing more.
constexpr int CONFIG_MIN_VIEW_DISTANCE = 32;
constexpr int CONFIG_MAX_VIEW_DISTANCE = 128;
constexpr int CONFIG_MIN_FOV = 60, CONFIG_MAX_FOV = 110;
// The HUD's size in percent of the usual (which follows the window height).
constexpr int CONFIG_MIN_HUD_SCALE = 70, CONFIG_MAX_HUD_SCALE = 110;
// The crosshair's looks: CROSSHAIR_* styles, and its colours as R | G << 8 | B << 16.
enum { CROSSHAIR_PICTURE = 0, CROSSHAIR_CROSS = 1, CROSSHAIR_DOT = 2, CROSSHAIR_CROSS_AND_DOT = 3, CROSSHAIR_STYLES = 4 };
constexpr unsigned CROSSHAIR_COLORS[] = {0xFFFFFF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0x0000FF, 0xFF00FF};
constexpr int CROSSHAIR_COLOR_COUNT = (int)(sizeof CROSSHAIR_COLORS / sizeof CROSSHAIR_COLORS[0]);
// Lines longer than this (bytes before the line end) are kept in the file
// but not read.
constexpr size_t CONFIG_MAX_LINE = 199;

struct Settings {
    // Player name, at most 15 characters: servers kick a longer one. It is
    // sent in code page 437 without '%', '#' and line breaks, which servers
    // remove (network_name_clean); an empty name gets the server's default.
    char name[16];
    int ambient_occlusion;
    float render_distance;    // blocks: view_distance
    int xres;
    int yres;
    int multisamples;
    int fullscreen;           // stored inverted as "windowed"
    int greedy_meshing;       // chunk meshes join faces of one colour at every corner
    int vsync;                // 0 no wait, 1 wait for refresh, >1 frame cap
    int max_fps;              // menus, and a game whose swaps do not wait: frames a second (0 the display's rate)
    float mouse_sensitivity;  // 5 turns the view 0.002 radians per pixel
    int show_news;            // the news tiles on the server list, and the news page on quitting
    int show_fps;
    int volume;               // 0 to 10, key "vol"
    int voxlap_models;
    int force_displaylist;
    int inverty;
    int smooth_fog;
    int record_demos;         // every session is recorded to demos/
    int held_item_size;       // percent of the full size the first-person item is drawn at, 40 to 100
    int fov;                  // the view's vertical field of view, degrees
    int crosshair_style;      // CROSSHAIR_*
    int crosshair_size;       // percent of its usual size
    int crosshair_color;      // index into CROSSHAIR_COLORS
    int effects_volume;       // 0 to 10: the world's sounds, under the master volume
    int interface_volume;     // 0 to 10: the HUD's beeps and clicks, under the master volume
    int view_distance;        // blocks, CONFIG_MIN_VIEW_DISTANCE to CONFIG_MAX_VIEW_DISTANCE
    int hud_scale;            // percent: the in-game HUD's numbers, minimap and chat
    // The settings screen's two views of `vsync` (never stored): wait for
    // the display, and a frame cap in frames a second (0 none).
    int vsync_on;
    int frame_cap;
    // The feedback effects, each 1 shown or 0 off.
    int hit_markers;          // strokes around the crosshair on a hit and a kill
    int damage_direction;     // the red arc toward whoever hurt the player
    int damage_flash;         // a short red flash over the screen when hurt
    int low_health_vignette;  // red screen edges while health is low
    int explosion_effects;    // a grenade's flash of light and its smoke
    // Where the menus look for servers: "host[:port]" of the master list and
    // of the news and version service (plain http), and the LAN broadcast.
    char master_server[32];   // key "master_server"
    char news_server[32];     // key "news_server"
    char lan_broadcast[32];   // key "lan_broadcast", a dotted IPv4 address
};

// One name = value line of config.ini as read (or added by config_set).
struct ConfigEntry {
    std::string section;
    std::string name;
    std::string value;
    int line; // its index in the file's lines
};

// A binding as the program holds it: a copy of its ACTION_BINDINGS row
// (base/actions.h), its code as config.ini or the controls screen left it.
struct KeyBinding {
    int action;     // Action
    int key;        // input code: a window-system key code or INPUT_MOUSE + button
    int toggle;
    char config_name[24]; // empty: internal, never saved or shown
    char label[24];
    char category[24];
};

enum SettingKind { SETTING_TEXT = 0, SETTING_INT = 1, SETTING_FLOAT = 2 };

enum SettingKind2 { SETTING_CHOICE = 3 }; // an int picked from `choices`
// What a row has beside its widget.
enum SettingExtra { SETTING_EXTRA_NONE = 0, SETTING_EXTRA_TEST_EFFECTS = 1, SETTING_EXTRA_TEST_INTERFACE = 2 };

struct SettingEntry {
    void* value;    // into settings_edit
    int kind;       // SettingKind
    int maximum;    // longest text, or largest value; 2147483647 = no limit
    char label[32];
    char help[48];
    int minimum;        // smallest value of a slider
    char category[24];  // the heading the row is listed under
    char choices[96];   // SETTING_CHOICE: the names of 0, 1, ... separated by '|'
    int extra;          // SettingExtra
};

extern Settings settings;
extern Settings settings_edit;
extern std::vector<ConfigEntry> config_entries; // file order, then config_set additions
// The actions' state by action id (Action): 0 up, 1 down. The window's key
// and button callbacks set it; a toggle binding's reset clears it.
constexpr int KEY_ACTIONS = 64;
static_assert(ACTION_COUNT <= KEY_ACTIONS);
extern int key_state[KEY_ACTIONS];

extern List key_bindings;    // KeyBinding, sorted by category then label
extern List setting_entries; // SettingEntry, the settings screen's rows

// Gives `settings` its default values (start-up step 1).
void config_defaults();

// Builds the bindings and the settings table and reads config.ini; a missing
// file ends the program through file_load.
void config_reload();
// What the settings tell upward; filled once at start-up by the program's
// root (main_hooks.cpp), before the first config_reload.
struct ConfigHooks {
    // The master volume (0 to 1), whenever config.ini sets "vol".
    void (*volume)(float gain);
};
void config_set_hooks(ConfigHooks hooks);

// Reads INI text held in memory into `settings`, the bindings and
// `config_entries` (config_reload's parsing step, also used by tests). Of a
// key given twice the last counts. A value out of the range the settings
// screen allows is clamped to it, one that is no number gets the default,
// each with a WARN naming the key.
void config_parse(const char* text);

// The text config_save writes: the lines read, with the values of
// `settings` and the named bindings that changed since, and the keys the
// file lacks.
std::string config_render();

// Writes config_render() to config.ini, through a temporary file that
// replaces it whole, so a failed write leaves the old one.
void config_save();

// The entry of this name in this section that the reader used (the last)
// gets the value, its line rewritten; without one, a line is added at the end
// of the section (a new section at the end of the file when there is none).
void config_set(const char* section, const char* name, const char* value);

// The value of the first entry with this name in any section, or null.
const char* config_get(const char* name);

// The value the reader took for this name in this section, or null; valid
// until the next config_set or config_parse.
const char* config_get(const char* section, const char* name);

// Direction 0: the actions bound to input code `value`; otherwise: the codes
// bound to action `value`. Fills `results` (when given) in list order; returns the count.
int config_key_translate(int value, int direction, int* results);

// The first binding of this action, or nullptr.
KeyBinding* config_find_binding(int action);

// Every toggle binding's action becomes up.
void config_clear_toggles();

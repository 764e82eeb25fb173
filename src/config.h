// config: the settings, the key bindings and config.ini.
//
// `settings` holds the values in force; `settings_edit` is the copy the
// settings screen edits. config.ini keeps every name = value line it was read
// with, so keys the program does not know survive a save.
#pragma once

#include "list.h"

// The view turns mouse_sensitivity / 5 * 0.002 radians per pixel: 5 is a
// usual desktop mouse. A value read from config.ini beyond the limit (or not
// a number) is ignored.
constexpr float CONFIG_DEFAULT_SENSITIVITY = 5.0f;
constexpr float CONFIG_MAX_SENSITIVITY = 100.0f;

struct Settings {
    // Player name, at most 15 characters: servers kick a longer one. It is
    // sent in code page 437 without '%', '#' and line breaks, which servers
    // remove (network_name_clean); an empty name gets the server's default.
    char name[16];
    int ambient_occlusion;
    float render_distance;    // blocks; never changed
    int xres;
    int yres;
    int multisamples;
    int fullscreen;           // stored inverted as "windowed"
    int greedy_meshing;       // chunk meshes join equal faces (without ambient occlusion)
    int vsync;                // 0 no wait, 1 wait for refresh, >1 frame cap
    float mouse_sensitivity;  // 5 turns the view 0.002 radians per pixel
    int show_news;
    int show_fps;
    int volume;               // 0 to 10, key "vol"
    int voxlap_models;
    int force_displaylist;
    int inverty;
    int smooth_fog;
    int record_demos;         // every session is recorded to demos/
    // Where the menus look for servers: "host[:port]" of the master list and
    // of the news and version service (plain http), and the LAN broadcast.
    char master_server[32];   // key "master_server"
    char news_server[32];     // key "news_server"
    char lan_broadcast[32];   // key "lan_broadcast", a dotted IPv4 address
};

struct ConfigEntry {
    char section[32];
    char name[32];
    char value[32];
};

struct KeyBinding {
    int action;
    int key;        // window-system key code
    int toggle;
    char config_name[24]; // empty: internal, never saved or shown
    char label[24];
    char category[24];
};

enum SettingKind { SETTING_TEXT = 0, SETTING_INT = 1, SETTING_FLOAT = 2 };

struct SettingEntry {
    void* value;    // into settings_edit
    int kind;       // SettingKind
    int maximum;    // longest text, or largest value; 2147483647 = no limit
    char label[32];
    char help[32];
    int suggestions[8];
    int suggestion_count;
};

extern Settings settings;
extern Settings settings_edit;
extern List config_entries;  // ConfigEntry, file order then config_set additions
extern List key_bindings;    // KeyBinding, sorted by category then label
extern List setting_entries; // SettingEntry, the settings screen's rows

// Gives `settings` its default values (start-up step 1).
void config_defaults();

// Builds the bindings and the settings table and reads config.ini; a missing
// file ends the program through file_load.
void config_reload();

// Reads INI text held in memory into `settings`, the bindings and
// `config_entries` (config_reload's parsing step, also used by tests).
void config_parse(const char* text);

// Writes `settings` and the named bindings back to config.ini, through a
// temporary file that replaces it whole, so a failed write leaves the old one.
void config_save();

// The first entry with this name in any section gets the value; otherwise a
// ("client", name, value) entry is appended.
void config_set(const char* name, const char* value);

// Direction 0: the actions bound to key `value`; otherwise: the keys bound to
// action `value`. Fills `results` (when given) in list order; returns the count.
int config_key_translate(int value, int direction, int* results);

// The first binding of this action, or nullptr.
KeyBinding* config_find_binding(int action);

// Every toggle binding's action becomes up.
void config_clear_toggles();

/*
 * Turns the text of config.ini into live settings and key bindings, and writes them back.
 * config_parse empties the entry list, rebuilds the bindings from a built-in table and lets the
 * INI parser call config_line for each pair, which records the pair and then stores it in the
 * settings or a binding. config_save goes the other way: it copies the current values into the
 * recorded entries and writes those out, so pairs with unknown names survive. config_defaults has
 * to run before the first parse, because parsing changes only what the text names. The state is
 * global and has no lock here.
 */
#include "config.h"

#include "file.h"
#include "log.h"
#include "sound.h"
#include "window.h"

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ini.h>
#include <string>
#include <unistd.h>

Settings settings;
Settings settings_edit;
List config_entries;
List key_bindings;
List setting_entries;

namespace {

// The constant form of a KeyBinding; build_bindings copies each row into the list, where the key
// may then be overridden.
struct BindingRow {
    int action;
    int key;
    int toggle;
    // Empty for an internal binding: config.ini cannot change it and config_save leaves it out.
    const char* config_name;
    const char* label;
    const char* category;
};

// Registration order; config_reload sorts them by category and label.
constexpr BindingRow BINDINGS[] = {
    {1, 87, 0, "move_forward", "Forward", "Movement"},
    {2, 83, 0, "move_backward", "Backward", "Movement"},
    {3, 65, 0, "move_left", "Left", "Movement"},
    {4, 68, 0, "move_right", "Right", "Movement"},
    {8, 32, 0, "jump", "Jump", "Movement"},
    {7, 340, 0, "sprint", "Sprint", "Movement"},
    {42, 340, 0, "", "", ""},
    {9, 265, 0, "cube_color_up", "Color up", "Block"},
    {10, 264, 0, "cube_color_down", "Color down", "Block"},
    {11, 263, 0, "cube_color_left", "Color left", "Block"},
    {12, 262, 0, "cube_color_right", "Color right", "Block"},
    {31, 259, 0, "", "", ""},
    {18, 49, 0, "tool_spade", "Select spade", "Tools & Weapons"},
    {19, 50, 0, "tool_block", "Select block", "Tools & Weapons"},
    {20, 51, 0, "tool_gun", "Select gun", "Tools & Weapons"},
    {21, 52, 0, "tool_grenade", "Select grenade", "Tools & Weapons"},
    {13, 258, 0, "view_score", "Score", "Information"},
    {14, 256, 0, "quit_game", "Quit", "Game"},
    {32, 77, 1, "view_map", "Map", "Information"},
    {6, 341, 0, "crouch", "Crouch", "Movement"},
    {5, 86, 0, "sneak", "Sneak", "Movement"},
    {30, 257, 0, "", "", ""},
    {24, 290, 0, "", "", ""},
    {25, 291, 0, "", "", ""},
    {26, 292, 0, "", "", ""},
    {27, 293, 0, "", "", ""},
    {15, 89, 0, "", "", ""},
    {15, 90, 0, "", "", ""},
    {16, 78, 0, "", "", ""},
    {33, 334, 0, "volume_up", "Volume up", "Game"},
    {34, 333, 0, "volume_down", "Volume down", "Game"},
    {35, 86, 0, "", "", ""},
    {17, 82, 0, "reload", "Reload", "Tools & Weapons"},
    {23, 84, 0, "chat_global", "Chat", "Game"},
    {36, 300, 0, "fullscreen", "Fullscreen", "Game"},
    {37, 294, 0, "screenshot", "Screenshot", "Game"},
    {28, 44, 0, "change_team", "Team select", "Game"},
    {29, 46, 0, "change_weapon", "Gun select", "Tools & Weapons"},
    {22, 69, 0, "cube_color_sample", "Pick color", "Block"},
    {38, 47, 0, "chat_command", "Command", "Game"},
    {39, 295, 1, "hide_hud", "Hide HUD", "Game"},
    {40, 81, 0, "last_tool", "Last tool", "Tools & Weapons"},
    {41, 301, 1, "network_stats", "Network stats", "Information"},
    // Build mode's tools (src/build_tools.h); the keys do nothing elsewhere.
    {43, 298, 0, "save_map", "Save map", "Build"},
    {44, 71, 0, "build_noclip", "Through blocks", "Build"},
    {45, 70, 0, "build_mark", "Mark corner", "Build"},
    {46, 66, 0, "build_fill", "Fill box", "Build"},
    {47, 261, 0, "build_clear", "Clear box", "Build"},
    {48, 67, 0, "build_copy", "Copy box", "Build"},
    {49, 80, 0, "build_paste", "Paste", "Build"},
    {50, 76, 0, "build_rotate", "Turn paste", "Build"},
    {51, 85, 0, "build_undo", "Undo", "Build"},
    {52, 79, 0, "build_redo", "Redo", "Build"},
    {53, 88, 0, "build_unmark", "Unmark box", "Build"},
};
// Has to be changed together with the table, so that a row lost or added by accident stops the
// build.
static_assert(sizeof BINDINGS / sizeof BINDINGS[0] == 54);

// The largest int, the value that SettingEntry documents as having no maximum.
constexpr int NO_LIMIT = 2147483647;

struct SettingRow {
    const char* label;
    // Byte offset within Settings; build_setting_entries adds it to the address of settings_edit.
    size_t offset;
    int kind;
    int maximum;
    const char* help;
    int suggestions[8];
    int suggestion_count;
};

// The order here is the order of setting_entries, which is not sorted afterwards.
const SettingRow SETTING_ROWS[] = {
    {"Name", offsetof(Settings, name), SETTING_TEXT, 15, "Ingame player name", {}, 0},
    {"Mouse sensitivity", offsetof(Settings, mouse_sensitivity), SETTING_FLOAT, NO_LIMIT, "", {}, 0},
    {"Volume", offsetof(Settings, volume), SETTING_INT, 10, "", {}, 0},
    {"Game width", offsetof(Settings, xres), SETTING_INT, NO_LIMIT, "Default: 800", {640, 800, 854, 1024, 1280, 1920}, 6},
    {"Game height", offsetof(Settings, yres), SETTING_INT, NO_LIMIT, "Default: 600", {480, 600, 720, 768, 1024, 1080}, 6},
    {"V-Sync", offsetof(Settings, vsync), SETTING_INT, NO_LIMIT, "Limits your game's fps", {0, 1, 60, 120, 240}, 5},
    {"Fullscreen", offsetof(Settings, fullscreen), SETTING_INT, 1, "", {}, 0},
    {"Multisamples", offsetof(Settings, multisamples), SETTING_INT, 16, "Smooth out block edges", {0, 1, 2, 4, 8, 16}, 6},
    {"Voxlap models", offsetof(Settings, voxlap_models), SETTING_INT, 1, "Render models like in voxlap", {}, 0},
    {"Greedy meshing", offsetof(Settings, greedy_meshing), SETTING_INT, 1, "Join similar mesh faces", {}, 0},
    {"Force Displaylist", offsetof(Settings, force_displaylist), SETTING_INT, 1, "Enable this on buggy drivers", {}, 0},
    {"Smooth fog", offsetof(Settings, smooth_fog), SETTING_INT, 1, "Enable this on buggy drivers", {}, 0},
    {"Ambient occlusion", offsetof(Settings, ambient_occlusion), SETTING_INT, 1, "(won't work with greedy mesh)", {}, 0},
    {"Show fps", offsetof(Settings, show_fps), SETTING_INT, 1, "Show current fps and ping ingame", {}, 0},
    {"Invert y", offsetof(Settings, inverty), SETTING_INT, 1, "Invert vertical mouse movement", {}, 0},
    {"Show news", offsetof(Settings, show_news), SETTING_INT, 1, "Open the qel news on exit", {}, 0},
    {"Record replays", offsetof(Settings, record_demos), SETTING_INT, 1, "Save every game to demos/", {}, 0},
};

// The integer keys of section "client" and where they are stored.
struct IntKey {
    const char* name;
    // A pointer to member, so that one loop in store_client_value can fill any of these fields.
    int Settings::*field;
};

// Serves reading only. config_save names each field itself, so a new key needs a row here and a
// set_int call there.
constexpr IntKey INT_KEYS[] = {
    {"xres", &Settings::xres},
    {"yres", &Settings::yres},
    {"multisamples", &Settings::multisamples},
    {"greedy_meshing", &Settings::greedy_meshing},
    {"vsync", &Settings::vsync},
    {"show_news", &Settings::show_news},
    {"show_fps", &Settings::show_fps},
    {"voxlap_models", &Settings::voxlap_models},
    {"force_displaylist", &Settings::force_displaylist},
    {"inverty", &Settings::inverty},
    {"smooth_fog", &Settings::smooth_fog},
    {"ambient_occlusion", &Settings::ambient_occlusion},
    {"record_demos", &Settings::record_demos},
};

// The endpoint texts of section "client".
struct TextKey {
    const char* name;
    char (Settings::*field)[32];
    // The default from config_defaults; config_save also compares with it to decide whether the
    // key must be written.
    const char* fallback;
};

constexpr TextKey TEXT_KEYS[] = {
    {"master_server", &Settings::master_server, "127.0.0.1:32887"},
    {"news_server", &Settings::news_server, "127.0.0.1:32887"},
    {"lan_broadcast", &Settings::lan_broadcast, "255.255.255.255"},
};

// Copies at most size - 1 bytes and always terminates.
void copy_text(char* dst, const char* src, size_t size) {
    // strnlen looks at no more than size - 1 bytes, so a longer text is cut and the 0 still fits:
    // a 20-character name in the 16-byte field keeps 15. The size must be at least 1.
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

// The leading decimal digits after optional blanks and a sign; 0 when there
// are none. Out-of-range values saturate instead of overflowing.
int parse_int(const char* text, int base = 10) {
    long value = strtol(text, nullptr, base);
    if (value > 2147483647L)
        return 2147483647;
    if (value < -2147483647L - 1)
        return -2147483647 - 1;
    return (int)value;
}

// Leaves the list empty and ready either way. The global lists start out zeroed, so the first call
// creates them and a later reload keeps their storage.
void ensure_list(List* list, int element_size) {
    if (list_created(list))
        list_clear(list);
    else
        list_create(list, element_size);
}

ConfigEntry* append_entry(const char* section, const char* name, const char* value) {
    ConfigEntry entry {};
    copy_text(entry.section, section, sizeof entry.section);
    copy_text(entry.name, name, sizeof entry.name);
    copy_text(entry.value, value, sizeof entry.value);
    // The pointer handed back lasts only until the list next grows or is cleared.
    return (ConfigEntry*)list_add(&config_entries, &entry);
}

ConfigEntry* find_entry(const char* name) {
    // Compares names only, not sections, and the first match in list order wins.
    for (int i = 0; i < list_size(&config_entries); i++) {
        ConfigEntry* entry = list_at<ConfigEntry>(&config_entries, i);
        if (strcmp(entry->name, name) == 0)
            return entry;
    }
    return nullptr;
}

// Internal bindings have an empty category and so sort to the front. Their labels are empty too,
// so they compare equal, and qsort promises no order among equals.
int compare_bindings(const void* a, const void* b) {
    const KeyBinding* x = (const KeyBinding*)a;
    const KeyBinding* y = (const KeyBinding*)b;
    int c = strcmp(x->category, y->category);
    return c ? c : strcmp(x->label, y->label);
}

// Handles one pair of section "client". The keys with a conversion of their own come first, the
// plain integers last. An unknown name changes nothing here, but config_line has already recorded
// it for the next save.
void store_client_value(const char* name, const char* value) {
    if (strcmp(name, "name") == 0) {
        copy_text(settings.name, value, sizeof settings.name);
        return;
    }
    if (strcmp(name, "windowed") == 0) {
        // The file stores the opposite sense: "windowed = 0" sets fullscreen to 1, and any other
        // number sets it to 0.
        settings.fullscreen = parse_int(value) == 0 ? 1 : 0;
        return;
    }
    for (const TextKey& key : TEXT_KEYS) {
        if (strcmp(name, key.name) == 0) {
            // The sizeof is that of the member array, 32 bytes, so an endpoint keeps at most 31
            // characters.
            copy_text(settings.*key.field, value, sizeof(settings.*key.field));
            return;
        }
    }
    if (strcmp(name, "mouse_sensitivity") == 0) {
        // "nan", "inf" or a huge number would turn the view into NaN, which
        // goes out in the orientation reports: keep the value we had.
        float sensitivity = strtof(value, nullptr);
        if (std::isfinite(sensitivity) && std::fabs(sensitivity) <= CONFIG_MAX_SENSITIVITY)
            settings.mouse_sensitivity = sensitivity;
        return;
    }
    if (strcmp(name, "vol") == 0) {
        int volume = parse_int(value);
        // Clamps to 0 to 10: 12 becomes 10, -3 becomes 0 and 7 stays 7.
        settings.volume = volume > 9 ? 10 : volume <= 0 ? 0 : volume;
        // The sound takes a gain from 0 to 1, so volume 7 is passed on as 0.7. This happens during
        // parsing, each time the key is met.
        sound_volume((float)settings.volume / 10.0f);
        return;
    }
    for (const IntKey& key : INT_KEYS) {
        if (strcmp(name, key.name) == 0) {
            settings.*key.field = parse_int(value);
            return;
        }
    }
}

void store_control_value(const char* name, const char* value) {
    for (int i = 0; i < list_size(&key_bindings); i++) {
        KeyBinding* binding = list_at<KeyBinding>(&key_bindings, i);
        // The first test keeps a line with an empty name from matching the internal bindings.
        if (binding->config_name[0] && strcmp(binding->config_name, name) == 0) {
            log_debug("found override for %s, from %i to %i", binding->config_name, binding->key, parse_int(value));
            // Base 0 lets the prefix choose the number system: "87" and "0x57" are the same key,
            // while a leading 0 means octal, so "010" is 8.
            binding->key = parse_int(value, 0);
            return;
        }
    }
}

// Called by the INI parser for each name and value. The pair is recorded whatever its section,
// since config_save writes from that list; only "client" and "controls" have an effect beyond it.
int config_line(void* user, const char* section, const char* name, const char* value) {
    append_entry(section, name, value);
    if (strcmp(section, "client") == 0)
        store_client_value(name, value);
    else if (strcmp(section, "controls") == 0)
        store_control_value(name, value);
    // Non-zero tells the parser that the line was accepted; 0 would count as an error on it.
    return 1;
}

void build_bindings() {
    // Starting again from the table puts every key back to its default, so an override that has
    // gone from config.ini does not outlive a reload.
    ensure_list(&key_bindings, sizeof(KeyBinding));
    for (const BindingRow& row : BINDINGS) {
        KeyBinding binding {};
        binding.action = row.action;
        binding.key = row.key;
        binding.toggle = row.toggle;
        copy_text(binding.config_name, row.config_name, sizeof binding.config_name);
        copy_text(binding.label, row.label, sizeof binding.label);
        copy_text(binding.category, row.category, sizeof binding.category);
        list_add(&key_bindings, &binding);
    }
    // Sorted once, before the overrides are read. Those change only the key, which the comparison
    // does not use, so the order holds.
    list_sort(&key_bindings, compare_bindings);
}

void build_setting_entries() {
    ensure_list(&setting_entries, sizeof(SettingEntry));
    for (const SettingRow& row : SETTING_ROWS) {
        SettingEntry entry {};
        // The char pointer makes the offset count bytes. The entry points into the global
        // settings_edit, so the address stays good for the whole run.
        entry.value = (char*)&settings_edit + row.offset;
        entry.kind = row.kind;
        entry.maximum = row.maximum;
        copy_text(entry.label, row.label, sizeof entry.label);
        copy_text(entry.help, row.help, sizeof entry.help);
        memcpy(entry.suggestions, row.suggestions, sizeof entry.suggestions);
        // The count is needed because unused slots are 0, and 0 is also a real suggestion for
        // V-Sync and Multisamples.
        entry.suggestion_count = row.suggestion_count;
        list_add(&setting_entries, &entry);
    }
}

// The parser reads at most 200 bytes a line and would take the rest of a
// longer line as a line of its own; such lines are dropped whole instead.
std::string without_long_lines(const char* text) {
    constexpr size_t MAX_LINE = 199; // bytes before the line end
    std::string out;
    const char* p = text;
    while (*p) {
        const char* end = p + strcspn(p, "\n");
        size_t length = (size_t)(end - p);
        // The CR of a CR LF line end does not count: 199 bytes plus CR are kept, 200 bytes are
        // dropped.
        if (length > 0 && p[length - 1] == '\r')
            length--;
        if (length <= MAX_LINE)
            out.append(p, end);
        // The text ended without a line feed; stepping past the end would read beyond the
        // terminator.
        if (!*end)
            break;
        // Added for a dropped line too, which leaves an empty line in its place and keeps the line
        // count the same.
        out += '\n';
        p = end + 1;
    }
    return out;
}

void set_int(const char* name, int value) {
    // 16 bytes hold any 32-bit int: the longest, -2147483648, takes 11 characters and the 0.
    char text[16];
    snprintf(text, sizeof text, "%i", value);
    config_set(name, text);
}

} // namespace

static_assert(sizeof(ConfigEntry) == 96);
// Three ints and three 24-byte texts: 12 + 72 = 84, with no padding.
static_assert(sizeof(KeyBinding) == 84);


void config_defaults() {
    // Clears every field first, so that one without a line below starts as 0 or an empty text.
    settings = Settings {};
    copy_text(settings.name, "DEV_CLIENT", sizeof settings.name);
    settings.ambient_occlusion = 0;
    settings.render_distance = 128.0f;
    settings.xres = 800;
    settings.yres = 600;
    settings.multisamples = 0;
    settings.fullscreen = 0;
    settings.greedy_meshing = 0;
    settings.vsync = 0;
    settings.mouse_sensitivity = CONFIG_DEFAULT_SENSITIVITY;
    settings.show_news = 1;
    settings.show_fps = 0;
    settings.volume = 10;
    settings.voxlap_models = 0;
    settings.force_displaylist = 0;
    settings.inverty = 0;
    settings.smooth_fog = 0;
    settings.record_demos = 0;
    for (const TextKey& key : TEXT_KEYS)
        copy_text(settings.*key.field, key.fallback, sizeof(settings.*key.field));
}

void config_parse(const char* text) {
    ensure_list(&config_entries, sizeof(ConfigEntry));
    // Must come before the parser runs: store_control_value looks for its binding in this list and
    // would find none.
    build_bindings();
    std::string lines = without_long_lines(text);
    ini_parse_string(lines.c_str(), config_line, nullptr);
    build_setting_entries();
}

void config_reload() {
    unsigned char* text = file_load("config.ini");
    // Relies on the 0 byte that file_load puts after the data. A missing file does not get this
    // far, because file_load ends the program.
    config_parse((const char*)text);
    free(text);
}

void config_set(const char* name, const char* value) {
    // An existing entry keeps its place and section and only its value changes; a new name goes to
    // the end of the list under "client".
    ConfigEntry* entry = find_entry(name);
    if (entry)
        copy_text(entry->value, value, sizeof entry->value);
    else
        append_entry("client", name, value);
}

const char* config_get(const char* name) {
    ConfigEntry* entry = find_entry(name);
    // The pointer leads into the list's own storage, so a later config_set that adds an entry may
    // leave it dangling.
    return entry ? entry->value : nullptr;
}

// Works in two steps: the entries take over the current values, then the whole list is written. It
// reads settings, not settings_edit, so edits must have been copied across before the call.
void config_save() {
    // Voxel models rebuild on their next draw once the model module exists.
    config_set("name", settings.name);
    set_int("xres", settings.xres);
    set_int("yres", settings.yres);
    // Inverted again, to match the way store_client_value reads it.
    set_int("windowed", settings.fullscreen ? 0 : 1);
    set_int("multisamples", settings.multisamples);
    set_int("greedy_meshing", settings.greedy_meshing);
    set_int("vsync", settings.vsync);
    char sensitivity[32];
    // Six decimals: a sensitivity of 5 is written as 5.000000.
    snprintf(sensitivity, sizeof sensitivity, "%0.6f", settings.mouse_sensitivity);
    config_set("mouse_sensitivity", sensitivity);
    set_int("show_news", settings.show_news);
    set_int("vol", settings.volume);
    set_int("show_fps", settings.show_fps);
    set_int("voxlap_models", settings.voxlap_models);
    set_int("force_displaylist", settings.force_displaylist);
    set_int("inverty", settings.inverty);
    set_int("smooth_fog", settings.smooth_fog);
    set_int("ambient_occlusion", settings.ambient_occlusion);
    set_int("record_demos", settings.record_demos);
    // The endpoints are written once the file names them or they differ from
    // the shipped defaults.
    for (const TextKey& key : TEXT_KEYS)
        if (find_entry(key.name) || strcmp(settings.*key.field, key.fallback) != 0)
            config_set(key.name, settings.*key.field);

    for (int i = 0; i < list_size(&key_bindings); i++) {
        KeyBinding* binding = list_at<KeyBinding>(&key_bindings, i);
        if (!binding->config_name[0])
            continue;
        char key[16];
        snprintf(key, sizeof key, "%i", binding->key);
        ConfigEntry* entry = find_entry(binding->config_name);
        // A binding the file did not mention is added under "controls", the one section where
        // store_control_value will see it on the next read.
        if (entry)
            copy_text(entry->value, key, sizeof entry->value);
        else
            append_entry("controls", binding->config_name, key);
    }

    // Binary mode: the line ends are written as CR LF explicitly. The new
    // text goes to a temporary file first and replaces config.ini only once
    // it is complete, so a crash or a full disk never leaves half a file.
    static const char TEMPORARY[] = "config.ini.tmp";
    FILE* f = file_open(TEMPORARY, "wb");
    // Without a temporary file nothing is saved and the old config.ini stays as it was; the
    // entries in memory keep their new values.
    if (!f)
        return;
    // Points at the section text inside the previous entry. That is sound because nothing is added
    // to the list during this loop. Starting from an empty text means leading entries without a
    // section get no header.
    const char* previous = "";
    for (int i = 0; i < list_size(&config_entries); i++) {
        ConfigEntry* entry = list_at<ConfigEntry>(&config_entries, i);
        if (strcmp(entry->section, previous) != 0) {
            file_printf(f, "\r\n[%s]\r\n", entry->section);
            previous = entry->section;
        }
        // The name is padded to 31 columns so that the equals signs line up: "xres" is followed by
        // 27 spaces.
        file_printf(f, "%-31s= %s\r\n", entry->name, entry->value);
    }
    // ferror catches failures of the earlier writes, fflush hands the rest to the system and fsync
    // waits for the disk. All of it comes before the rename, so the new name cannot refer to data
    // that was never stored.
    bool written = !ferror(f) && fflush(f) == 0 && fsync(fileno(f)) == 0;
    // fclose stands first in the condition so that the file is closed even when an earlier step
    // failed.
    written = fclose(f) == 0 && written;
    if (!written || rename(TEMPORARY, "config.ini") != 0)
        remove(TEMPORARY);
}

// One key can serve several actions and one action several keys. With the default bindings key 86
// gives actions 35 and 5, in that order because the internal binding sorts first, and action 15
// gives keys 89 and 90.
int config_key_translate(int value, int direction, int* results) {
    int count = 0;
    for (int i = 0; i < list_size(&key_bindings); i++) {
        KeyBinding* binding = list_at<KeyBinding>(&key_bindings, i);
        int matched = direction == 0 ? binding->key : binding->action;
        if (matched != value)
            continue;
        // The array needs room for every match, as no size is passed; a call with null results
        // returns the count alone.
        if (results)
            results[count] = direction == 0 ? binding->action : binding->key;
        count++;
    }
    return count;
}

KeyBinding* config_find_binding(int action) {
    for (int i = 0; i < list_size(&key_bindings); i++) {
        KeyBinding* binding = list_at<KeyBinding>(&key_bindings, i);
        // For an action with several bindings the sorted order decides which one is returned;
        // config_key_translate lists them all.
        if (binding->action == action)
            return binding;
    }
    return nullptr;
}

void config_clear_toggles() {
    for (int i = 0; i < list_size(&key_bindings); i++) {
        KeyBinding* binding = list_at<KeyBinding>(&key_bindings, i);
        // The range test protects key_state, which has 64 slots indexed by action. Bindings that
        // do not toggle are left alone, so a key held down at this moment stays down.
        if (binding->toggle && binding->action >= 0 && binding->action < KEY_ACTIONS)
            key_state[binding->action] = 0;
    }
}

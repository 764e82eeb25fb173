// config: the settings, the key bindings and config.ini.
#include "base/config.h"

#include "base/system.h"

#include "base/file.h"
#include "base/log.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unistd.h>

Settings settings;
Settings settings_edit;
std::vector<ConfigEntry> config_entries;
int key_state[KEY_ACTIONS];
List key_bindings;
List setting_entries;

namespace {
ConfigHooks hooks;
}

void config_set_hooks(ConfigHooks h) {
    hooks = h;
}

namespace {

static_assert(ACTION_BINDING_COUNT == 58);

constexpr int NO_LIMIT = 2147483647;

struct SettingRow {
    const char* category;
    const char* label;
    size_t offset;
    int kind;
    int minimum, maximum;
    const char* help;
    const char* choices;
    int extra;
};

// The settings screen's rows, by heading: one row each, in the order shown.
// The help says what a setting does for the player (at most 47 characters).
const SettingRow SETTING_ROWS[] = {
    {"Player", "Name", offsetof(Settings, name), SETTING_TEXT, 0, 15, "What other players call you", "", 0},
    {"Player", "Mouse sensitivity", offsetof(Settings, mouse_sensitivity), SETTING_FLOAT, 0, NO_LIMIT, "How fast the view turns", "", 0},
    {"Player", "Invert y", offsetof(Settings, inverty), SETTING_INT, 0, 1, "Invert vertical mouse movement", "", 0},
    {"Player", "Field of view", offsetof(Settings, fov), SETTING_INT, CONFIG_MIN_FOV, CONFIG_MAX_FOV, "How much you see, top to bottom, in degrees", "", 0},
    {"Sound", "Volume", offsetof(Settings, volume), SETTING_INT, 0, 10, "All sound, 0 to 10", "", 0},
    {"Sound", "Effects volume", offsetof(Settings, effects_volume), SETTING_INT, 0, 10, "Shots, steps, blocks and blasts", "", SETTING_EXTRA_TEST_EFFECTS},
    {"Sound", "Interface volume", offsetof(Settings, interface_volume), SETTING_INT, 0, 10, "The HUD's beeps and clicks", "", SETTING_EXTRA_TEST_INTERFACE},
    {"HUD", "Crosshair", offsetof(Settings, crosshair_style), SETTING_CHOICE, 0, CROSSHAIR_STYLES - 1, "The mark in the middle of the view", "Picture|Cross|Dot|Cross and dot", 0},
    {"HUD", "Crosshair size", offsetof(Settings, crosshair_size), SETTING_INT, 50, 300, "In % of its usual size", "", 0},
    {"HUD", "Crosshair colour", offsetof(Settings, crosshair_color), SETTING_CHOICE, 0, CROSSHAIR_COLOR_COUNT - 1, "Pick one that stands out", "White|Green|Yellow|Cyan|Red|Magenta", 0},
    {"HUD", "HUD size", offsetof(Settings, hud_scale), SETTING_INT, CONFIG_MIN_HUD_SCALE, CONFIG_MAX_HUD_SCALE, "Numbers, minimap and chat, in %", "", 0},
    {"HUD", "Held item size", offsetof(Settings, held_item_size), SETTING_INT, 40, 100, "Gun or block in hand, in %", "", 0},
    {"HUD", "Show fps", offsetof(Settings, show_fps), SETTING_INT, 0, 1, "Show fps and ping in the game", "", 0},
    {"Feedback", "Hit markers", offsetof(Settings, hit_markers), SETTING_INT, 0, 1, "Marks at the crosshair when your shot hits", "", 0},
    {"Feedback", "Damage direction", offsetof(Settings, damage_direction), SETTING_INT, 0, 1, "A red arc toward whoever hurt you", "", 0},
    {"Feedback", "Damage flash", offsetof(Settings, damage_flash), SETTING_INT, 0, 1, "The screen flashes red when you are hurt", "", 0},
    {"Feedback", "Low health edges", offsetof(Settings, low_health_vignette), SETTING_INT, 0, 1, "Red screen edges while your health is low", "", 0},
    {"Feedback", "Explosion effects", offsetof(Settings, explosion_effects), SETTING_INT, 0, 1, "A grenade's flash of light and its smoke", "", 0},
    {"Display", "Game width", offsetof(Settings, xres), SETTING_INT, 0, NO_LIMIT, "Window width in pixels", "", 0},
    {"Display", "Game height", offsetof(Settings, yres), SETTING_INT, 0, NO_LIMIT, "Window height in pixels", "", 0},
    {"Display", "Fullscreen", offsetof(Settings, fullscreen), SETTING_INT, 0, 1, "Fill the whole screen", "", 0},
    {"Display", "V-Sync", offsetof(Settings, vsync_on), SETTING_INT, 0, 1, "Wait for the display: no tearing", "", 0},
    {"Display", "Frame rate cap", offsetof(Settings, frame_cap), SETTING_INT, 0, NO_LIMIT, "Most frames a second, 0: no cap", "", 0},
    {"Display", "Menu frame rate", offsetof(Settings, max_fps), SETTING_INT, 0, NO_LIMIT, "Menu fps cap, 0: the display's", "", 0},
    {"Display", "View distance", offsetof(Settings, view_distance), SETTING_INT, CONFIG_MIN_VIEW_DISTANCE, CONFIG_MAX_VIEW_DISTANCE, "Blocks; servers fog all beyond 128", "", 0},
    {"Display", "Multisamples", offsetof(Settings, multisamples), SETTING_INT, 0, 16, "Smooth out block edges", "", 0},
    {"Display", "Smooth fog", offsetof(Settings, smooth_fog), SETTING_INT, 0, 1, "Softer fog in the distance", "", 0},
    {"Display", "Ambient occlusion", offsetof(Settings, ambient_occlusion), SETTING_INT, 0, 1, "Soft shadows in corners", "", 0},
    {"Performance", "Models as points", offsetof(Settings, voxlap_models), SETTING_INT, 0, 1, "Players drawn as dots: faster", "", 0},
    {"Performance", "Merge flat surfaces", offsetof(Settings, greedy_meshing), SETTING_INT, 0, 1, "Faster world, same picture", "", 0},
    {"Performance", "Force Displaylist", offsetof(Settings, force_displaylist), SETTING_INT, 0, 1, "Try if the world looks broken", "", 0},
    {"Other", "Show news", offsetof(Settings, show_news), SETTING_INT, 0, 1, "News tiles on the menu, news page on quitting", "", 0},
    {"Other", "Record replays", offsetof(Settings, record_demos), SETTING_INT, 0, 1, "Save every game to demos/", "", 0},
};

// The integer keys of section "client", where they are stored and the range
// the settings screen allows.
struct IntKey {
    const char* name;
    int Settings::*field;
    int low, high;
};

constexpr IntKey INT_KEYS[] = {
    {"xres", &Settings::xres, CONFIG_MIN_XRES, CONFIG_MAX_RESOLUTION},
    {"yres", &Settings::yres, CONFIG_MIN_YRES, CONFIG_MAX_RESOLUTION},
    {"multisamples", &Settings::multisamples, 0, 16},
    {"greedy_meshing", &Settings::greedy_meshing, 0, 1},
    {"vsync", &Settings::vsync, 0, CONFIG_MAX_VSYNC},
    {"max_fps", &Settings::max_fps, 0, CONFIG_MAX_VSYNC},
    {"show_news", &Settings::show_news, 0, 1},
    {"show_fps", &Settings::show_fps, 0, 1},
    {"voxlap_models", &Settings::voxlap_models, 0, 1},
    {"force_displaylist", &Settings::force_displaylist, 0, 1},
    {"inverty", &Settings::inverty, 0, 1},
    {"smooth_fog", &Settings::smooth_fog, 0, 1},
    {"ambient_occlusion", &Settings::ambient_occlusion, 0, 1},
    {"record_demos", &Settings::record_demos, 0, 1},
    {"held_item_size", &Settings::held_item_size, 40, 100},
    {"fov", &Settings::fov, CONFIG_MIN_FOV, CONFIG_MAX_FOV},
    {"crosshair_style", &Settings::crosshair_style, 0, CROSSHAIR_STYLES - 1},
    {"crosshair_size", &Settings::crosshair_size, 50, 300},
    {"crosshair_color", &Settings::crosshair_color, 0, CROSSHAIR_COLOR_COUNT - 1},
    {"effects_volume", &Settings::effects_volume, 0, 10},
    {"interface_volume", &Settings::interface_volume, 0, 10},
    {"view_distance", &Settings::view_distance, CONFIG_MIN_VIEW_DISTANCE, CONFIG_MAX_VIEW_DISTANCE},
    {"hud_scale", &Settings::hud_scale, CONFIG_MIN_HUD_SCALE, CONFIG_MAX_HUD_SCALE},
    {"hit_markers", &Settings::hit_markers, 0, 1},
    {"damage_direction", &Settings::damage_direction, 0, 1},
    {"damage_flash", &Settings::damage_flash, 0, 1},
    {"low_health_vignette", &Settings::low_health_vignette, 0, 1},
    {"explosion_effects", &Settings::explosion_effects, 0, 1},
};
// Of these, the keys an older file lacks: written only once the file names
// them or they leave their defaults, so that a save changes no other line.
constexpr const char* NEWER_INT_KEYS[] = {"fov", "crosshair_style", "crosshair_size", "crosshair_color",
                                          "effects_volume", "interface_volume", "view_distance", "hud_scale",
                                          "hit_markers", "damage_direction", "damage_flash",
                                          "low_health_vignette", "explosion_effects"};

// The endpoint texts of section "client".
struct TextKey {
    const char* name;
    char (Settings::*field)[32];
    const char* fallback;
};

constexpr TextKey TEXT_KEYS[] = {
    {"master_server", &Settings::master_server, "127.0.0.1:32887"},
    {"news_server", &Settings::news_server, "127.0.0.1:32887"},
    {"lan_broadcast", &Settings::lan_broadcast, "255.255.255.255"},
};

// Copies at most size - 1 bytes and always terminates.
void copy_text(char* dst, const char* src, size_t size) {
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

void ensure_list(List* list, int element_size) {
    if (list_created(list))
        list_clear(list);
    else
        list_create(list, element_size);
}

// The file as read: each line's text and its own line end ("\r\n", "\n",
// or "" for a last line without one), changed only where a key changed.
struct FileLine {
    std::string text;
    std::string end;
};
std::vector<FileLine> file_lines;
// Each section header's line, in file order.
std::vector<std::pair<std::string, int>> section_lines;
// One key config_render writes and the text of its value.
struct KeyValue {
    const char* section;
    const char* name;
    std::string value;
    bool only_if_named; // written only when the file names it
};
// What config_render would have written for each key right after reading,
// in current_values' order: a key whose value is still this keeps its line
// untouched.
std::vector<KeyValue> values_read;

// The last entry of each section and name, by "section\nname" (a line
// never holds a line break).
std::unordered_map<std::string, size_t> last_entry;

// The key of a section and name, in one buffer that is reused: the writer
// looks up every key on each render.
const std::string& entry_key(std::string_view section, std::string_view name) {
    static std::string key;
    key.assign(section);
    key += '\n';
    key += name;
    return key;
}

ConfigEntry* find_entry(const char* section, const char* name) {
    auto found = last_entry.find(entry_key(section, name));
    return found == last_entry.end() ? nullptr : &config_entries[found->second];
}

void add_entry(ConfigEntry entry) {
    last_entry.insert_or_assign(entry_key(entry.section, entry.name), config_entries.size());
    config_entries.push_back(std::move(entry));
}


// "name<padding>= value", without control bytes, so that no value can
// start a line of its own.
std::string format_line(const char* name, const char* value) {
    char text[512];
    snprintf(text, sizeof text, "%-31s= %s", name, value);
    std::string out = text;
    out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return (unsigned char)c < 0x20; }), out.end());
    return out;
}

void insert_line(int at, std::string text) {
    file_lines.insert(file_lines.begin() + at, FileLine {std::move(text), "\r\n"});
    for (ConfigEntry& e : config_entries)
        if (e.line >= at)
            e.line++;
    for (auto& header : section_lines)
        if (header.second >= at)
            header.second++;
}

// A last line without a line break gets one before a line is added after
// it; a lone "\r" at its end (no line break to the reader) gets the "\n".
void end_last_line() {
    if (file_lines.empty())
        return;
    std::string& end = file_lines.back().end;
    if (end.empty())
        end = "\r\n";
    else if (end.back() != '\n')
        end += "\n";
}

// Where a new key of `section` goes: after the section's last key, or after
// its header; -1 when the file has no such section.
int insertion_line(const char* section) {
    int at = -1;
    for (const ConfigEntry& e : config_entries)
        if (e.line + 1 > at && e.section == section)
            at = e.line + 1;
    if (at >= 0)
        return at;
    for (const auto& header : section_lines)
        if (header.first == section)
            at = header.second + 1;
    return at;
}

void warn_value(const char* name, const char* value, const char* why, const std::string& used) {
    std::string shown(value, strnlen(value, 40));
    log_warn("config.ini: %s = \"%s\" %s; using %s", name, shown.c_str(), why, used.c_str());
}

// An integer from the file held to [low, high]: leading digits count
// ("1280px" is 1280), a value without any gets the fallback.
int read_int(const char* name, const char* value, int low, int high, int fallback) {
    char* end = nullptr;
    long v = strtol(value, &end, 10);
    if (end == value) {
        warn_value(name, value, "is no number", std::to_string(fallback));
        return fallback;
    }
    if (v < low || v > high) {
        int clamped = v < low ? low : high;
        char range[64];
        snprintf(range, sizeof range, "is outside %d to %d", low, high);
        warn_value(name, value, range, std::to_string(clamped));
        return clamped;
    }
    return (int)v;
}

void read_text(const char* name, const char* value, char* field, size_t size) {
    if (strlen(value) > size - 1)
        warn_value(name, value, "is too long", std::to_string(size - 1) + " characters of it");
    copy_text(field, value, size);
}

int compare_bindings(const void* a, const void* b) {
    const KeyBinding* x = (const KeyBinding*)a;
    const KeyBinding* y = (const KeyBinding*)b;
    int c = strcmp(x->category, y->category);
    return c ? c : strcmp(x->label, y->label);
}

Settings default_settings() {
    Settings d {};
    copy_text(d.name, "DEV_CLIENT", sizeof d.name);
    d.ambient_occlusion = 0;
    d.render_distance = 128.0f;
    d.xres = 800;
    d.yres = 600;
    d.multisamples = 0;
    d.fullscreen = 0;
    d.greedy_meshing = 1;
    d.vsync = 0;
    d.max_fps = 0;
    d.mouse_sensitivity = CONFIG_DEFAULT_SENSITIVITY;
    d.show_news = 1;
    d.show_fps = 0;
    d.volume = 10;
    d.voxlap_models = 0;
    d.force_displaylist = 0;
    d.inverty = 0;
    d.smooth_fog = 0;
    d.record_demos = 0;
    d.held_item_size = 70; // a smaller gun than the old full size: it hid enemies at the lower right
    d.fov = 70;
    d.crosshair_style = CROSSHAIR_PICTURE;
    d.crosshair_size = 100;
    d.crosshair_color = 0;
    d.effects_volume = 10;
    d.interface_volume = 10;
    d.view_distance = CONFIG_MAX_VIEW_DISTANCE;
    d.hud_scale = 100;
    d.hit_markers = d.damage_direction = d.damage_flash = d.low_health_vignette = d.explosion_effects = 1;
    for (const TextKey& key : TEXT_KEYS)
        copy_text(d.*key.field, key.fallback, sizeof(d.*key.field));
    return d;
}

void store_client_value(const char* name, const char* value) {
    if (strcmp(name, "name") == 0) {
        read_text(name, value, settings.name, sizeof settings.name);
        return;
    }
    if (strcmp(name, "windowed") == 0) {
        settings.fullscreen = read_int(name, value, 0, 1, 1) == 0 ? 1 : 0;
        return;
    }
    for (const TextKey& key : TEXT_KEYS) {
        if (strcmp(name, key.name) == 0) {
            read_text(name, value, settings.*key.field, sizeof(settings.*key.field));
            return;
        }
    }
    if (strcmp(name, "mouse_sensitivity") == 0) {
        // "nan", "inf" or a huge number would turn the view into NaN, which
        // goes out in the orientation reports.
        char* end = nullptr;
        float sensitivity = strtof(value, &end);
        char used[32];
        if (end == value || !std::isfinite(sensitivity)) {
            snprintf(used, sizeof used, "%g", CONFIG_DEFAULT_SENSITIVITY);
            warn_value(name, value, "is no number", used);
            sensitivity = CONFIG_DEFAULT_SENSITIVITY;
        } else if (sensitivity < 0 || sensitivity > CONFIG_MAX_SENSITIVITY) {
            sensitivity = sensitivity < 0 ? 0.0f : CONFIG_MAX_SENSITIVITY;
            snprintf(used, sizeof used, "%g", sensitivity);
            warn_value(name, value, "is outside 0 to 100", used);
        }
        settings.mouse_sensitivity = sensitivity;
        return;
    }
    if (strcmp(name, "vol") == 0) {
        settings.volume = read_int(name, value, 0, 10, 10);
        if (hooks.volume)
            hooks.volume((float)settings.volume / 10.0f);
        return;
    }
    for (const IntKey& key : INT_KEYS) {
        if (strcmp(name, key.name) == 0) {
            settings.*key.field = read_int(name, value, key.low, key.high, default_settings().*key.field);
            settings.render_distance = (float)settings.view_distance;
            return;
        }
    }
}

void store_control_value(const char* name, const char* value) {
    for (int i = 0; i < list_size(&key_bindings); i++) {
        KeyBinding* binding = list_at<KeyBinding>(&key_bindings, i);
        // The first letter sorts out most of the names before a comparison.
        if (binding->config_name[0] == name[0] && name[0] && strcmp(binding->config_name, name) == 0) {
            int code;
            if (!input_code_parse(value, &code)) {
                warn_value(name, value, "names no key or button", "the default");
                return;
            }
            log_debug("found override for %s, from %i to %i", binding->config_name, binding->key, code);
            binding->key = code;
            return;
        }
    }
}

void store_value(const std::string& section, const std::string& name, const std::string& value) {
    if (section == "client")
        store_client_value(name.c_str(), value.c_str());
    else if (section == "controls")
        store_control_value(name.c_str(), value.c_str());
}

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r'))
        t.remove_suffix(1);
    return t;
}

// One line: a section header, a name = value (or name: value) pair with an
// optional " ; comment", or anything else, which is kept but not read.
void read_line(int index, std::string* section) {
    std::string_view t = file_lines[index].text;
    if (index == 0 && t.substr(0, 3) == "\xEF\xBB\xBF")
        t.remove_prefix(3);
    if (t.size() > CONFIG_MAX_LINE)
        return;
    t = trimmed(t);
    if (t.empty() || t.front() == ';' || t.front() == '#')
        return;
    if (t.front() == '[') {
        size_t close = t.find(']');
        if (close == std::string_view::npos)
            return;
        *section = std::string(trimmed(t.substr(1, close - 1)));
        section_lines.emplace_back(*section, index);
        return;
    }
    size_t split = t.find_first_of("=:");
    if (split == std::string_view::npos)
        return;
    std::string_view name = trimmed(t.substr(0, split));
    std::string_view value = t.substr(split + 1);
    for (size_t i = 1; i < value.size(); i++) {
        if (value[i] == ';' && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
            value = value.substr(0, i);
            break;
        }
    }
    value = trimmed(value);
    if (name.empty())
        return;
    add_entry(ConfigEntry {*section, std::string(name), std::string(value), index});
    store_value(*section, config_entries.back().name, config_entries.back().value);
}

// Every key config_render writes, with the text of its value now: the
// client's settings, then the named bindings, always in the same order.
std::vector<KeyValue> current_values() {
    std::vector<KeyValue> out;
    out.reserve(64);
    auto add = [&out](const char* section, const char* name, std::string value, bool only_if_named = false) {
        out.push_back(KeyValue {section, name, std::move(value), only_if_named});
    };
    auto add_int = [&add](const char* name, int value) { add("client", name, std::to_string(value)); };
    add("client", "name", settings.name);
    add_int("xres", settings.xres);
    add_int("yres", settings.yres);
    add_int("windowed", settings.fullscreen ? 0 : 1);
    add_int("multisamples", settings.multisamples);
    add_int("greedy_meshing", settings.greedy_meshing);
    add_int("vsync", settings.vsync);
    add_int("max_fps", settings.max_fps);
    char sensitivity[32];
    snprintf(sensitivity, sizeof sensitivity, "%0.6f", settings.mouse_sensitivity);
    add("client", "mouse_sensitivity", sensitivity);
    add_int("show_news", settings.show_news);
    add_int("vol", settings.volume);
    add_int("show_fps", settings.show_fps);
    add_int("voxlap_models", settings.voxlap_models);
    add_int("force_displaylist", settings.force_displaylist);
    add_int("inverty", settings.inverty);
    add_int("smooth_fog", settings.smooth_fog);
    add_int("ambient_occlusion", settings.ambient_occlusion);
    add_int("record_demos", settings.record_demos);
    add_int("held_item_size", settings.held_item_size);
    const Settings defaults = default_settings();
    for (const char* name : NEWER_INT_KEYS)
        for (const IntKey& key : INT_KEYS)
            if (strcmp(key.name, name) == 0)
                add("client", name, std::to_string(settings.*key.field), settings.*key.field == defaults.*key.field);
    // The endpoints are written once the file names them or they differ from
    // the shipped defaults.
    for (const TextKey& key : TEXT_KEYS)
        add("client", key.name, settings.*key.field, strcmp(settings.*key.field, key.fallback) == 0);
    for (int i = 0; i < list_size(&key_bindings); i++) {
        KeyBinding* binding = list_at<KeyBinding>(&key_bindings, i);
        char code[24];
        if (binding->config_name[0])
            add("controls", binding->config_name, input_code_text(binding->key, code, sizeof code));
    }
    return out;
}


void build_bindings() {
    ensure_list(&key_bindings, sizeof(KeyBinding));
    for (const ActionBinding& row : ACTION_BINDINGS) {
        KeyBinding binding {};
        binding.action = row.action;
        binding.key = row.code;
        binding.toggle = row.toggle;
        copy_text(binding.config_name, row.config_name, sizeof binding.config_name);
        copy_text(binding.label, row.label, sizeof binding.label);
        copy_text(binding.category, row.category, sizeof binding.category);
        list_add(&key_bindings, &binding);
    }
    list_sort(&key_bindings, compare_bindings);
}

void build_setting_entries() {
    ensure_list(&setting_entries, sizeof(SettingEntry));
    for (const SettingRow& row : SETTING_ROWS) {
        SettingEntry entry {};
        entry.value = (char*)&settings_edit + row.offset;
        entry.kind = row.kind;
        entry.minimum = row.minimum;
        entry.maximum = row.maximum;
        copy_text(entry.label, row.label, sizeof entry.label);
        copy_text(entry.help, row.help, sizeof entry.help);
        copy_text(entry.category, row.category, sizeof entry.category);
        copy_text(entry.choices, row.choices, sizeof entry.choices);
        entry.extra = row.extra;
        list_add(&setting_entries, &entry);
    }
}

} // namespace

static_assert(sizeof(KeyBinding) == 84);


void config_defaults() {
    settings = default_settings();
}

void config_parse(const char* text) {
    config_entries.clear();
    last_entry.clear();
    file_lines.clear();
    section_lines.clear();
    build_bindings();
    for (const char* p = text; *p;) {
        const char* end = p + strcspn(p, "\n");
        FileLine line;
        line.text.assign(p, end);
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.end.push_back('\r'); // not = "\r": GCC 12 warns falsely of an overlap there
        }
        if (*end)
            line.end += "\n";
        file_lines.push_back(std::move(line));
        p = *end ? end + 1 : end;
    }
    std::string section;
    for (int i = 0; i < (int)file_lines.size(); i++)
        read_line(i, &section);
    build_setting_entries();
    values_read = current_values();
}

void config_reload() {
    unsigned char* text = file_load("config.ini");
    config_parse((const char*)text);
    free(text);
}

namespace {

// Where the last key was added: the next key of the same section goes on
// the line after it, as insertion_line would find (the writer adds keys a
// section at a time, and a scan per key grows with the file).
struct Insertion {
    const char* section = nullptr;
    int line = -1;
};

void set_value(const char* section, const char* name, const char* value, Insertion* last) {
    ConfigEntry* entry = find_entry(section, name);
    if (entry) {
        if (entry->value == value)
            return;
        entry->value = value;
        file_lines[entry->line].text = format_line(name, value);
        return;
    }
    int at = last && last->section && strcmp(last->section, section) == 0 ? last->line + 1 : insertion_line(section);
    if (at < 0) {
        end_last_line();
        file_lines.push_back(FileLine {"", "\r\n"});
        file_lines.push_back(FileLine {std::string("[") + section + "]", "\r\n"});
        section_lines.emplace_back(section, (int)file_lines.size() - 1);
        at = (int)file_lines.size();
    } else if (at == (int)file_lines.size()) {
        end_last_line();
    }
    insert_line(at, format_line(name, value));
    add_entry(ConfigEntry {section, name, value, at});
    if (last)
        *last = Insertion {section, at};
}

} // namespace

void config_set(const char* section, const char* name, const char* value) {
    set_value(section, name, value, nullptr);
}

const char* config_get(const char* section, const char* name) {
    const ConfigEntry* entry = find_entry(section, name);
    return entry ? entry->value.c_str() : nullptr;
}

std::string config_render() {
    // A key keeps its line while its value is what was read; a key the file
    // lacks is added.
    std::vector<KeyValue> now = current_values();
    Insertion last;
    for (size_t i = 0; i < now.size(); i++) {
        const KeyValue& key = now[i];
        bool in_file = find_entry(key.section, key.name) != nullptr;
        if (!in_file && key.only_if_named)
            continue;
        bool same = i < values_read.size() && values_read[i].value == key.value;
        if (!in_file || !same)
            set_value(key.section, key.name, key.value.c_str(), &last);
    }
    values_read = std::move(now);
    size_t size = 0;
    for (const FileLine& line : file_lines)
        size += line.text.size() + line.end.size();
    std::string text;
    text.reserve(size);
    for (const FileLine& line : file_lines) {
        text += line.text;
        text += line.end;
    }
    return text;
}

void config_save() {
    // Voxel models rebuild on their next draw once the model module exists.
    std::string text = config_render();
    // The new text goes to a temporary file first and replaces config.ini
    // only once it is complete, so a crash or a full disk never leaves half
    // a file.
    static const char TEMPORARY[] = "config.ini.tmp";
    FILE* f = file_create_new_stream(TEMPORARY);
    if (!f)
        return;
    bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
    written = !ferror(f) && system_sync_file(f) && written;
    written = fclose(f) == 0 && written;
    if (!written || !system_replace_file(TEMPORARY, "config.ini"))
        remove(TEMPORARY);
}

int config_key_translate(int value, int direction, int* results) {
    int count = 0;
    for (int i = 0; i < list_size(&key_bindings); i++) {
        KeyBinding* binding = list_at<KeyBinding>(&key_bindings, i);
        int matched = direction == 0 ? binding->key : binding->action;
        if (matched != value)
            continue;
        if (results)
            results[count] = direction == 0 ? binding->action : binding->key;
        count++;
    }
    return count;
}

KeyBinding* config_find_binding(int action) {
    for (int i = 0; i < list_size(&key_bindings); i++) {
        KeyBinding* binding = list_at<KeyBinding>(&key_bindings, i);
        if (binding->action == action)
            return binding;
    }
    return nullptr;
}

void config_clear_toggles() {
    for (int i = 0; i < list_size(&key_bindings); i++) {
        KeyBinding* binding = list_at<KeyBinding>(&key_bindings, i);
        if (binding->toggle && binding->action >= 0 && binding->action < KEY_ACTIONS)
            key_state[binding->action] = 0;
    }
}

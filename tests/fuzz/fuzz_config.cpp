// Fuzzes the config.ini reader and writer: any text gives settings within
// the ranges of the settings screen (a terminated name of at most 15
// characters, a volume of 0 to 10, a window of at least 320 x 240, the field
// of view, crosshair, view distance and group volumes in theirs), the text
// written back holds every line that was read, and reading it again gives
// the same settings and the same text. Nothing touches the disk: the writer
// is fuzzed through config_render, so each input costs no file system sync.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/config.h"
#include "base/log.h"

static void fail(const char* what) {
    fprintf(stderr, "config unsound: %s\n", what);
    abort();
}

// Every binding the program knows, as an empty file gives them.
static int all_bindings() {
    static const int count = [] {
        config_defaults();
        config_parse("");
        return list_size(&key_bindings);
    }();
    return count;
}

static void check_settings() {
    if (strnlen(settings.name, sizeof settings.name) > 15)
        fail("name too long");
    if (settings.volume < 0 || settings.volume > 10)
        fail("volume out of range");
    if (settings.xres < CONFIG_MIN_XRES || settings.xres > CONFIG_MAX_RESOLUTION || settings.yres < CONFIG_MIN_YRES ||
        settings.yres > CONFIG_MAX_RESOLUTION)
        fail("window size out of range");
    if (!(settings.mouse_sensitivity >= 0 && settings.mouse_sensitivity <= CONFIG_MAX_SENSITIVITY))
        fail("sensitivity out of range");
    if (list_size(&key_bindings) != all_bindings())
        fail("bindings lost");
    if (settings.fov < CONFIG_MIN_FOV || settings.fov > CONFIG_MAX_FOV)
        fail("field of view out of range");
    if (settings.crosshair_style < 0 || settings.crosshair_style >= CROSSHAIR_STYLES ||
        settings.crosshair_color < 0 || settings.crosshair_color >= CROSSHAIR_COLOR_COUNT)
        fail("crosshair out of range"); // both index tables
    if (settings.view_distance < CONFIG_MIN_VIEW_DISTANCE || settings.view_distance > CONFIG_MAX_VIEW_DISTANCE ||
        settings.render_distance != (float)settings.view_distance)
        fail("view distance out of range");
    if (settings.effects_volume < 0 || settings.effects_volume > 10 || settings.interface_volume < 0 ||
        settings.interface_volume > 10)
        fail("a group volume out of range");
    if (settings.hud_scale < CONFIG_MIN_HUD_SCALE || settings.hud_scale > CONFIG_MAX_HUD_SCALE)
        fail("HUD scale out of range");
}

static bool same_settings(const Settings& a, const Settings& b) {
    return strcmp(a.name, b.name) == 0 && a.xres == b.xres && a.yres == b.yres && a.multisamples == b.multisamples &&
           a.fullscreen == b.fullscreen && a.vsync == b.vsync && a.volume == b.volume &&
           a.mouse_sensitivity == b.mouse_sensitivity && a.show_fps == b.show_fps && a.record_demos == b.record_demos &&
           a.fov == b.fov && a.crosshair_style == b.crosshair_style && a.crosshair_size == b.crosshair_size &&
           a.crosshair_color == b.crosshair_color && a.view_distance == b.view_distance &&
           a.effects_volume == b.effects_volume && a.interface_volume == b.interface_volume && a.hud_scale == b.hud_scale &&
           strcmp(a.master_server, b.master_server) == 0 && strcmp(a.news_server, b.news_server) == 0 &&
           strcmp(a.lan_broadcast, b.lan_broadcast) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        log_set_level(LOG_FATAL); // the warnings about bad values
        return true;
    }();
    (void)quiet;
    all_bindings();
    std::string text((const char*)data, size);
    text = text.c_str(); // the reader takes a terminated text
    config_defaults();
    config_parse(text.c_str());
    check_settings();
    Settings first = settings;
    std::string written = config_render();
    // Nothing changed since reading: every byte read is written back, and
    // what is added comes after.
    size_t at = 0;
    for (char c : text) {
        at = written.find(c, at);
        if (at == std::string::npos)
            fail("a byte that was read is missing from the written text");
        at++;
    }
    config_defaults();
    config_parse(written.c_str());
    check_settings();
    if (!same_settings(first, settings))
        fail("reading the written text gives other settings");
    if (config_render() != written)
        fail("writing it again gives another text");
    return 0;
}

// The menus' window for the 2-D benchmarks: opened from the run folder (its
// fonts and pictures) at 800 x 600 with no multisampling and no V-Sync, the
// fonts, textures and HUD ready and a frame begun. Run with DISPLAY set.
#pragma once
#include <unistd.h>

#include "base/config.h"
#include "platform/window.h"
#include "render/font.h"
#include "render/texture.h"
#include "ui/hud.h"

inline bool bench_open_menu_window() {
    if (chdir(CRAGMOOR_RUN_DIR) != 0)
        return false;
    config_defaults();
    config_reload();
    settings.xres = 800;
    settings.yres = 600;
    settings.multisamples = 0;
    settings.fullscreen = 0;
    settings.vsync = 0;
    window_init();
    font_init();
    texture_init();
    hud_init();
    hud_frame_begin();
    return true;
}

// The frame: the loop's clock, display (the module list's passes), the
// global key handler with its screenshot, and the window system's error
// callback.
#include "main.h"
#include "main_modules.h"

#include "base/config.h"
#include "base/log.h"
#include "base/system.h"
#include "game/build_save.h"
#include "game/controls.h"
#include "game/hud_chat.h"
#include "game/tool_step.h"
#include "net/network_map.h"
#include "platform/window.h"
#include "render/chunk.h"
#include "render/matrix.h"
#include "ui/hud.h"
#include "ui/hud_game.h"

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <lodepng.h>

namespace {

// Asked for by the key handler, which runs after the buffer swap, when the
// back buffer holds nothing defined; taken from the next frame before its
// swap.
bool screenshot_requested;

void pass_2d(Hud* screen) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_MULTISAMPLE);
    // Through the matrix stack, so that HUD drawing that pushes, moves and
    // sends the modelview works in window pixels, not in the camera's view.
    matrix_select(projection_matrix);
    matrix_identity();
    float width = settings.xres > 0 ? (float)settings.xres : 1.0f;
    float height = settings.yres > 0 ? (float)settings.yres : 1.0f;
    matrix_ortho(0.0f, width, 0.0f, height, -1.0f, 1.0f);
    matrix_select(view_matrix);
    matrix_identity();
    matrix_select(model_matrix);
    matrix_identity();
    matrix_send_modelview();
    matrix_send_projection();
    main_modules_draw_2d(screen);
    if (settings.multisamples > 0)
        glEnable(GL_MULTISAMPLE);
}

} // namespace

void main_clock_steps(MainClock* clock, double dt, void (*fixed)(float), void (*frame)(float)) {
    clock->fixed_accumulator += dt;
    clock->frame_accumulator += dt;
    // After a long stall (a dragged window, a suspended machine) replaying
    // every missed step would stall the next frame too; the time beyond the
    // bound is dropped and the server's next position corrects the player.
    if (clock->fixed_accumulator > MAIN_CATCH_UP_LIMIT)
        clock->fixed_accumulator = MAIN_CATCH_UP_LIMIT;
    if (clock->frame_accumulator > MAIN_CATCH_UP_LIMIT)
        clock->frame_accumulator = MAIN_CATCH_UP_LIMIT;
    while (clock->fixed_accumulator >= FIXED_STEP) {
        clock->fixed_accumulator -= FIXED_STEP;
        if (fixed)
            fixed(FIXED_STEP_FLOAT);
    }
    double step = dt < FIXED_STEP ? dt : FIXED_STEP;
    if (step <= 0.0)
        return; // equal clock readings: nothing to replay
    while (clock->frame_accumulator >= step) {
        clock->frame_accumulator -= step;
        if (frame)
            frame((float)step);
    }
}

int main_frame_rate(double dt, int previous) {
    return dt > 0.0 ? (int)(1.0 / dt) : previous;
}

const PlayerIntent& main_controls_step() {
    return controls_step(hud_game_takes_buttons(), hud_game_takes_keys());
}

void main_tool_step(const PlayerIntent& intent) {
    // The screen this frame shows: display() applies a switch asked for.
    if (hud_next() == &screen_game && !network_map_loading)
        tool_step(intent);
}

void display() {
    if (network_map_loading)
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    else
        glClearColor(fog_color[0], fog_color[1], fog_color[2], fog_color[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    Hud* screen = hud_frame_begin(); // this frame's screen, whatever switches it asks for
    main_modules_draw_3d(screen);
    pass_2d(screen);
    if (screenshot_requested) {
        screenshot_requested = false;
        main_screenshot();
    }
}

void keys(GLFWwindow* window, int id, int scancode, int action, int control) {
    hud_ui_key(id, action, control); // Enter, Backspace, Shift and paste into a menu
    KeyBinding* binding = config_find_binding(id);
    if (!binding)
        return;
    if (action == WINDOW_PRESS) {
        if (!binding->toggle)
            key_state[id] = 1;
        else if (!chat_is_open() && !build_save_showing()) // a letter typed into a text toggles nothing
            key_state[id] = !key_state[id];
        if (id == ACTION_FULLSCREEN)
            window_toggle_fullscreen();
        if (id == ACTION_SCREENSHOT)
            screenshot_requested = true;
    } else if (action == WINDOW_RELEASE) {
        if (!binding->toggle)
            key_state[id] = 0;
    }
}

FILE* main_screenshot_create(const char* folder, long seconds, char* name, size_t size) {
    // Named by the local date and time, which sort as they were taken.
    time_t when = (time_t)seconds;
    struct tm local {};
    localtime_r(&when, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    for (int i = 1; i <= 1000; i++) {
        if (i == 1)
            snprintf(name, size, "%s/%s.png", folder, stamp);
        else
            snprintf(name, size, "%s/%s-%d.png", folder, stamp, i);
        // Created only when no file has the name: nothing is replaced.
        if (FILE* f = system_create_new_file(name))
            return f;
        if (errno != EEXIST)
            break;
    }
    name[0] = 0;
    return nullptr;
}

void main_screenshot() {
    long taken = (long)time(nullptr);

    int w = settings.xres, h = settings.yres;
    size_t row = (size_t)w * 4;
    unsigned char* pixels = (unsigned char*)malloc(row * h * 2);
    CHECK_ALLOC(pixels, "keys");
    unsigned char* upright = pixels + row * h;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK); // the frame just drawn, not yet swapped
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    for (int r = 0; r < h; r++) {
        unsigned char* source = pixels + row * (h - 1 - r);
        for (int x = 0; x < w; x++)
            source[x * 4 + 3] = 255;
        memcpy(upright + row * r, source, row);
    }
    unsigned char* png = nullptr;
    size_t png_size = 0;
    bool encoded = lodepng_encode32(&png, &png_size, upright, w, h) == 0;
    free(pixels);
    // The file appears only once the picture is ready to be written whole.
    char name[96];
    FILE* f = encoded ? main_screenshot_create("screenshots", taken, name, sizeof name) : nullptr;
    if (!f) {
        log_warn("Screenshot not saved: no new file could be made in screenshots/ (%s)", strerror(errno));
        free(png);
        return;
    }
    fwrite(png, 1, png_size, f);
    fclose(f);
    free(png);
    char line[128];
    snprintf(line, sizeof line, "Saved screenshot as %s", name);
    chat_add(0, 255, line); // channel 0 is logged as well
}

void glfw_error(int code, const char* description) {
    log_error("Window system error %i: %s", code, description); // the failed call says what follows
}

// The program entry: start-up in a fixed order, the command line, the main
// loop and the exit handler.
#include "main.h"

#include "camera.h"
#include "camera_controller.h"
#include "chunk.h"
#include "config.h"
#include "file.h"
#include "font.h"
#include "hud.h"
#include "log.h"
#include "map.h"
#include "map_physics.h"
#include "model.h"
#include "network.h"
#include "particle.h"
#include "player.h"
#include "sound.h"
#include "tesselator.h"
#include "texture.h"
#include "tracer.h"
#include "window.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace {

FILE* log_file;

// Where the news page lives; opened at exit when show_news is set.
constexpr const char* NEWS_PAGE = "https://cragmoor.invalid/news/";

void open_log() {
    log_set_level(LOG_INFO);
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char name[32];
    strftime(name, sizeof name, "logs/%m-%d-%Y.log", &local);
    log_file = fopen(name, "a");
    if (log_file)
        log_set_file(log_file);
    srand((unsigned)now);
}

void init_gl_state() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);
}

// The modules, in their start-up order.
void init() {
    init_gl_state();
    map_init();
    gl_check_buffers();
    font_init();
    players_reset();
    particle_init();
    network_init();
    models_load();
    texture_init();
    sound_init();
    tracer_init();
    hud_init();
    chunk_init();
}

void start_up() {
    config_defaults();
    for (const char* folder : {"logs", "cache", "screenshots"})
        if (!file_dir_exists(folder))
            file_dir_create(folder);
    open_log();
    log_info("Game started!");
    config_reload();
    window_init();
    if (glewInit() != GLEW_OK)
        log_error("Could not load extended OpenGL functions!");
    log_info("Vendor: %s", (const char*)glGetString(GL_VENDOR));
    log_info("Renderer: %s", (const char*)glGetString(GL_RENDERER));
    log_info("Version: %s", (const char*)glGetString(GL_VERSION));
    if (settings.multisamples > 0) {
        glEnable(GL_MULTISAMPLE);
        log_info("MSAAx%i on", settings.multisamples);
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    init();
    atexit(on_exit);
    window_swap_interval(settings.vsync == 0 || settings.vsync == 1 ? settings.vsync : 0);
}

void command_line(int argc, char** argv) {
    if (argc < 2)
        return;
    const char* argument = argv[1];
    if (strcmp(argument, "--help") == 0) {
        log_info("Usage: client                     [server browser]");
        log_info("       client -zek://<ip>:<port>  [custom address]");
        exit(0);
    }
    const char* address = argument[0] ? argument + 1 : argument;
    if (!network_connect_address(address)) {
        log_error("Error: Connection failed (use --help for instructions)");
        exit(1);
    }
    log_info("Connection to %s successful", address);
    hud_switch(&screen_game);
}

// The simulation steps: player physics and grenades at the fixed rate;
// smoothing, camera, effects and debris at the frame rate. Each module adds
// its call here as it joins the game.
void fixed_step(float step) {
    player_update_all(step, true);
}

void frame_step(float step) {
    player_update_all(step, false);
    camera_step(step);
    tracers_step(step);
    particles_step(step);
    debris_update(step);
}

void frame_cap(double last_time) {
    if (settings.vsync <= 1)
        return;
    double budget = 1.0 / settings.vsync;
    double spent = window_time() - last_time;
    if (budget <= spent)
        return;
    double wait = budget - (window_time() - last_time);
    if (wait <= 0.0)
        return;
    struct timespec ts;
    ts.tv_sec = (time_t)wait;
    ts.tv_nsec = (long)((wait - (double)ts.tv_sec) * 1e9);
    nanosleep(&ts, nullptr);
}

void main_loop() {
    MainClock clock {};
    while (!window_should_close()) {
        double now = window_time();
        double dt = now - clock.last_time;
        clock.last_time = window_time();
        main_clock_steps(&clock, dt, fixed_step, frame_step);
        display();
        sound_update();
        network_update();
        window_update();
        frame_cap(clock.last_time);
        fps = main_frame_rate(dt, fps);
    }
}

} // namespace

void on_exit() {
    if (settings.show_news)
        file_open_url(NEWS_PAGE);
    if (network_is_connected())
        network_disconnect();
    window_deinit();
    sound_close();
    if (log_file) {
        log_set_file(nullptr);
        fclose(log_file);
        log_file = nullptr;
    }
}

int main(int argc, char** argv) {
    start_up();
    command_line(argc, argv);
    main_loop();
    return 0;
}

// The program entry: start-up in a fixed order, the command line, the main
// loop and the exit handler.
#include "main.h"

#include "camera.h"
#include "camera_controller.h"
#include "chunk.h"
#include "config.h"
#include "favorites.h"
#include "file.h"
#include "font.h"
#include "grenade.h"
#include "hud.h"
#include "hud_chat.h"
#include "log.h"
#include "map.h"
#include "map_physics.h"
#include "model.h"
#include "network.h"
#include "network_handlers.h"
#include "network_protocol.h"
#include "particle.h"
#include "ping.h"
#include "player.h"
#include "replay.h"
#include "run_folder.h"
#include "sound.h"
#include "tesselator.h"
#include "texture.h"
#include "tracer.h"
#include "weapon.h"
#include "window.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

FILE* log_file;

// What the command line asks for. Parsed before anything starts, so that
// --help and --version answer on a machine without a display.
struct CommandLine {
    const char* address = nullptr;   // "zek://..." to join
    const char* play = nullptr;      // a replay to watch
    const char* timedemo = nullptr;  // a replay to draw as fast as possible
    bool record = false;
};

CommandLine options;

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
    // A replay talks to no one: no client host, only the handlers.
    if (options.play || options.timedemo)
        network_handlers_register();
    else
        network_init();
    if (!options.play && !options.timedemo)
        ping_init();
    models_load();
    texture_init();
    sound_init();
    tracer_init();
    hud_init();
    chunk_init();
    weapon_init();
}

void start_up() {
    config_defaults();
    if (!run_folder_enter(run_folder_find()))
        exit(1);
    open_log();
    log_info("Game started!");
    config_reload();
    favorites_load();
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

void print_usage() {
    printf("Usage: client                     [server browser]\n"
           "       client -zek://<ip>:<port>  [custom address]\n"
           "       client zek://<ip>:<port>   [a game link, as the desktop passes it]\n"
           "       client --record [address]  [record every session to demos/; also the setting record_demos]\n"
           "       client --play FILE         [watch a replay: P pause, - and = speed, Left/Right 10 s, Home restart]\n"
           "       client --timedemo FILE     [draw a replay as fast as possible, print the frame rates, exit]\n"
           "       client --version           [the build description sent to servers]\n"
           "       client --help              [this text]\n");
    RunFolder folder = run_folder_find();
    printf("\nRun folder: %s%s\n", folder.path.c_str(),
           folder.installed ? " (the player's own: settings, logs, cache, screenshots, demos, maps)" : "");
    if (!folder.data.empty())
        printf("Game data: %s, after the run folder\n", folder.data.c_str());
}

// Ends the program with status 2 after a usage error.
[[noreturn]] void usage_error(const char* message, const char* argument) {
    fprintf(stderr, "cragmoor: %s%s%s\n", message, argument ? ": " : "", argument ? argument : "");
    fprintf(stderr, "Try 'cragmoor --help'.\n");
    exit(2);
}

void parse_command_line(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            print_usage();
            exit(0);
        } else if (strcmp(a, "--version") == 0) {
            printf("%s\n", protocol_build_description());
            exit(0);
        } else if (strcmp(a, "--record") == 0) {
            options.record = true;
        } else if (strcmp(a, "--play") == 0 || strcmp(a, "--timedemo") == 0) {
            if (i + 1 >= argc)
                usage_error("a replay file must follow", a);
            (a[2] == 'p' ? options.play : options.timedemo) = argv[++i];
        } else if (strncmp(a, "zek://", 6) == 0) {
            options.address = a;
        } else if (a[0] == '-' && strncmp(a + 1, "zek://", 6) == 0) {
            options.address = a + 1;
        } else {
            usage_error("unknown option", a);
        }
    }
}

// The simulation steps: player physics and grenades at the fixed rate;
// smoothing, camera, effects and debris at the frame rate. Each module adds
// its call here as it joins the game.
void fixed_step(float step) {
    player_update_all(step, true);
    grenade_update(step);
}

void frame_step(float step) {
    player_update_all(step, false);
    camera_step(step);
    tracers_step(step);
    particles_step(step);
    debris_update(step);
}

void frame_cap(double last_time) {
    double wait = main_frame_cap_wait(settings.vsync, window_time() - last_time);
    if (wait <= 0.0)
        return;
    struct timespec ts;
    ts.tv_sec = (time_t)wait;
    ts.tv_nsec = (long)((wait - (double)ts.tv_sec) * 1e9);
    nanosleep(&ts, nullptr);
}

// Before a replay starts again from its beginning.
void replay_world_reset() {
    players_reset();
    chat_clear();
}

// The frame rate a frame time stands for, 0 for none.
double rate_of(double seconds) {
    return seconds > 0.0 ? 1.0 / seconds : 0.0;
}

// Draws the replay one tick per frame as fast as the machine can, then
// prints the frame count, seconds, average, 1 % low and worst frame rate.
[[noreturn]] void timedemo_loop() {
    window_swap_interval(0);
    std::vector<double> frames;
    frames.reserve(1 << 16);
    double start = glfwGetTime();
    double last = start;
    while (!window_should_close() && replay_step_tick()) {
        frame_step((float)REPLAY_TICK);
        display();
        window_update();
        double now = glfwGetTime();
        frames.push_back(now - last);
        fps = main_frame_rate(now - last, fps);
        last = now;
    }
    double seconds = last - start;
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    double average = seconds > 0.0 ? (double)frames.size() / seconds : 0.0;
    double low = 0.0, worst = 0.0;
    if (!sorted.empty()) {
        size_t slow = sorted.size() / 100; // the slowest 1 % of frames, at least one
        if (slow == 0)
            slow = 1;
        double sum = 0.0;
        for (size_t i = sorted.size() - slow; i < sorted.size(); i++)
            sum += sorted[i];
        low = rate_of(sum / (double)slow);
        worst = rate_of(sorted.back());
    }
    printf("timedemo: %zu frames in %.3f s: average %.1f fps, 1%% low %.1f fps, worst %.1f fps\n",
           frames.size(), seconds, average, low, worst);
    log_info("timedemo: %zu frames in %.3f s: average %.1f fps, 1%% low %.1f fps, worst %.1f fps",
             frames.size(), seconds, average, low, worst);
    fflush(stdout);
    exit(0);
}

// Once start-up is done: join, or play a replay.
void command_line() {
    // A replay may also be opened from the server browser's address box.
    replay_set_hooks(fixed_step, replay_world_reset);
    const char* replay = options.timedemo ? options.timedemo : options.play;
    if (replay) {
        if (!replay_open(replay))
            exit(1);
        hud_switch(&screen_game);
        return;
    }
    replay_record_enable(options.record || settings.record_demos);
    if (!options.address)
        return;
    if (!network_connect_address(options.address)) {
        log_error("Error: Connection failed (use --help for instructions)");
        exit(1);
    }
    log_info("Connection to %s successful", options.address);
    window_title(options.address); // as a join from the list names the server
    favorites_note_joined(options.address, nullptr);
    hud_switch(&screen_game);
}

void main_loop() {
    if (options.timedemo)
        timedemo_loop();
    MainClock clock {};
    long frames = 0;
    double start = window_time();
    while (!window_should_close()) {
        frames++;
        double now = window_time();
        double dt = now - clock.last_time;
        clock.last_time = window_time();
        // A replay runs the fixed steps itself, in step with its records.
        main_clock_steps(&clock, dt, replay_playing() ? nullptr : fixed_step, frame_step);
        replay_update(dt);
        display();
        sound_update();
        network_update();
        window_update();
        frame_cap(clock.last_time);
        fps = main_frame_rate(dt, fps);
    }
    // The live counterpart of a timedemo's figures.
    double seconds = window_time() - start;
    if (seconds > 0.0)
        log_info("Session: %ld frames in %.1f s, %.1f fps on average", frames, seconds, frames / seconds);
}

} // namespace

void on_exit() {
    // The workers read the map and the shared snapshot, which are destroyed
    // once main has returned: they end first.
    chunk_stop_workers();
    if (settings.show_news)
        file_open_url(NEWS_PAGE);
    ping_deinit(); // the ping thread calls into the server list: it ends first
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
    parse_command_line(argc, argv);
    start_up();
    command_line();
    main_loop();
    return 0;
}

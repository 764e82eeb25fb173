// The program entry: start-up in a fixed order, the command line, the main
// loop and the exit handler.
#include "frame_pace.h"
#include "main.h"
#include "main_hooks.h"
#include "main_modules.h"

#include "render/camera.h"
#include "game/camera_controller.h"
#include "render/chunk.h"
#include "base/config.h"
#include "ui/favorites.h"
#include "base/file.h"
#include "render/font.h"
#include "game/grenade.h"
#include "ui/hud.h"
#include "game/hud_chat.h"
#include "ui/hud_serverlist.h"
#include "ui/hud_create.h"
#include "net/host.h"
#include "base/log.h"
#include "base/system.h"
#include "world/map.h"
#include "game/map_physics.h"
#include "render/model.h"
#include "net/network.h"
#include "game/network_handlers.h"
#include "net/network_map.h"
#include "net/network_keepalive.h"
#include "net/network_protocol.h"
#include "render/particle.h"
#include "net/ping.h"
#include "game/player.h"
#include "game/replay.h"
#include "base/heap.h"
#include "base/run_folder.h"
#include "base/version.h"
#include "audio/sound.h"
#include "render/tesselator.h"
#include "render/texture.h"
#include "render/tracer.h"
#include "game/controls.h"
#include "game/weapon.h"
#include "platform/window.h"

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <initializer_list>
#include <string>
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
    bool host = false;               // start the bundled server and join it
    HostOptions hosted;
};

CommandLine options;

void open_log() {
    log_set_level(LOG_DEBUG);          // the log file keeps the developers' lines
    log_set_console_level(LOG_INFO);   // the terminal the player's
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

// The modules, in the list's order (main_modules.cpp).
void init() {
    main_modules_init(options.play || options.timedemo);
}

void start_up() {
    main_register_hooks();
    config_defaults();
    if (!run_folder_enter(run_folder_find()))
        exit(1);
    open_log();
    log_info("Game started!");
    config_reload();
    favorites_load();
    window_init();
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
    printf("Usage: cragmoor                     [server browser]\n"
           "       cragmoor -zek://<ip>:<port>  [custom address]\n"
           "       cragmoor zek://<ip>:<port>   [a game link, as the desktop passes it]\n"
           "       cragmoor --record [address]  [record every session to demos/; also the setting record_demos]\n"
           "       cragmoor --play FILE         [watch a replay: P pause, - and = speed, Left/Right 10 s, Home restart]\n"
           "       cragmoor --timedemo FILE     [draw a replay as fast as possible, print the frame rates, exit]\n"
           "       cragmoor --host [--lan] [--build] [--seed N | --map FILE] [--mode ctf|tc] [--bots N] [--max-players N]\n"
           "              [--bot-skill easy|normal|hard]\n"
           "              [--port N]            [start the bundled cragmoor-server and play on it; --lan opens it\n"
           "                                   to the local network; --build makes a map: build rules, flying,\n"
           "                                   bulk tools, F9 saves it to maps/; a map FILE is a VXL file,\n"
           "                                   e.g. maps/<name>.vxl;\n"
           "                                   default: the generated map of seed 1, ctf, no bots, 32 players,\n"
           "                                   port 32887. A game that cannot be started says why on the\n"
           "                                   Create tab and on the terminal]\n"
           "       cragmoor --register-links    [Windows: open zek:// links with this program, for this user]\n"
           "       cragmoor --version           [the version, and the build description sent to servers]\n"
           "       cragmoor --help              [this text]\n");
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

// A whole decimal number from lo to hi, or a usage error.
long long number_argument(int argc, char** argv, int* i, long long lo, long long hi) {
    const char* option = argv[*i];
    if (*i + 1 >= argc)
        usage_error("a number must follow", option);
    const char* text = argv[++*i];
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (!*text || *end || errno || v < lo || v > hi) {
        char message[96];
        snprintf(message, sizeof message, "%s takes a number from %lld to %lld", option, lo, hi);
        usage_error(message, text);
    }
    return (long)v;
}

// The options of --host; true when argv[*i] was one of them.
bool parse_host_option(int argc, char** argv, int* i, bool* given) {
    const char* a = argv[*i];
    HostOptions& h = options.hosted;
    if (strcmp(a, "--lan") == 0) {
        h.lan = true;
    } else if (strcmp(a, "--build") == 0) {
        h.build = true;
        h.bots = 0;
    } else if (strcmp(a, "--seed") == 0) {
        h.seed = (uint32_t)number_argument(argc, argv, i, 0, 4294967295LL);
    } else if (strcmp(a, "--map") == 0) {
        if (*i + 1 >= argc || !argv[*i + 1][0])
            usage_error("a map file must follow", a);
        h.map = argv[++*i];
    } else if (strcmp(a, "--mode") == 0) {
        if (*i + 1 >= argc || (strcmp(argv[*i + 1], "ctf") != 0 && strcmp(argv[*i + 1], "tc") != 0))
            usage_error("--mode takes ctf or tc", *i + 1 < argc ? argv[*i + 1] : nullptr);
        h.mode = strcmp(argv[++*i], "tc") == 0 ? HOST_MODE_TC : HOST_MODE_CTF;
    } else if (strcmp(a, "--bots") == 0) {
        h.bots = (int)number_argument(argc, argv, i, 0, 31);
    } else if (strcmp(a, "--bot-skill") == 0) {
        const char* v = *i + 1 < argc ? argv[*i + 1] : "";
        int skill = -1;
        for (int k = HOST_BOT_EASY; k <= HOST_BOT_HARD; k++)
            if (strcmp(v, HOST_BOT_SKILL_NAMES[k]) == 0)
                skill = k;
        if (skill < 0)
            usage_error("--bot-skill takes easy, normal or hard", *i + 1 < argc ? v : nullptr);
        h.bot_skill = skill;
        ++*i;
    } else if (strcmp(a, "--max-players") == 0) {
        h.max_players = (int)number_argument(argc, argv, i, 1, 32);
    } else if (strcmp(a, "--port") == 0) {
        h.port = (int)number_argument(argc, argv, i, 1, 65535);
    } else {
        return false;
    }
    *given = true;
    return true;
}

void parse_command_line(int argc, char** argv) {
    bool host_option = false, seed = false;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (strcmp(a, "--seed") == 0)
            seed = true;
        if (parse_host_option(argc, argv, &i, &host_option))
            continue;
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            print_usage();
            exit(0);
        } else if (strcmp(a, "--version") == 0) {
            // The version the window's title shows, then the build servers are told of.
            printf("Cragmoor %s\n%s\n", CRAGMOOR_VERSION_TEXT, protocol_build_description());
            exit(0);
        } else if (strcmp(a, "--register-links") == 0) {
            std::string message;
            bool registered = system_register_links(&message);
            fprintf(registered ? stdout : stderr, "cragmoor: %s\n", message.c_str());
            exit(registered ? 0 : 1);
        } else if (strcmp(a, "--record") == 0) {
            options.record = true;
        } else if (strcmp(a, "--play") == 0 || strcmp(a, "--timedemo") == 0) {
            if (i + 1 >= argc)
                usage_error("a replay file must follow", a);
            (a[2] == 'p' ? options.play : options.timedemo) = argv[++i];
        } else if (strcmp(a, "--host") == 0) {
            options.host = true;
        } else if (strncmp(a, "zek://", 6) == 0) {
            options.address = a;
        } else if (a[0] == '-' && strncmp(a + 1, "zek://", 6) == 0) {
            options.address = a + 1;
        } else {
            usage_error("unknown option", a);
        }
    }
    if (host_option && !options.host)
        usage_error("--lan, --build, --seed, --map, --mode, --bots, --bot-skill, --max-players and --port go with --host", nullptr);
    if (options.hosted.build)
        options.hosted.bots = 0; // a build-mode game has no bots, wherever --bots stood
    if (options.hosted.bots > options.hosted.max_players - 1)
        usage_error("--bots takes at most --max-players less one (the place for you)", nullptr);
    if (seed && !options.hosted.map.empty())
        usage_error("--seed and --map exclude each other", nullptr);
    if (options.host && (options.address || options.play || options.timedemo))
        usage_error("--host joins its own game: no address or replay with it", nullptr);
}

// The loop's clock in seconds, read from the microsecond clock: the frame
// steps, the frame cap and the loop's measurements.
double loop_seconds() {
    return (double)clock_us() * 1e-6;
}

// Sleeps out the rest of the frame's budget (frame_pace.h). Menus are
// paced; a game only when asked for or when its swaps do not wait.
void frame_cap(FramePace* pace, double last_time) {
    double spent = loop_seconds() - last_time;
    frame_pace_sample(pace, spent);
    bool in_menu = !network_is_connected() && !replay_playing();
    double budget = frame_pace_budget(pace, settings.vsync, settings.max_fps, window_refresh_rate(), in_menu);
    double wait = frame_pace_wait(budget, spent);
    if (wait <= 0.0)
        return;
    struct timespec ts;
    ts.tv_sec = (time_t)wait;
    ts.tv_nsec = (long)((wait - (double)ts.tv_sec) * 1e9);
    nanosleep(&ts, nullptr);
}

// The frame rate a frame time stands for, 0 for none.
double rate_of(double seconds) {
    return seconds > 0.0 ? 1.0 / seconds : 0.0;
}

// Draws the replay one tick per frame as fast as the machine can (a stretch
// without messages only for its first second), then prints the frame
// count, seconds, average, 1 % low and worst frame rate.
[[noreturn]] void timedemo_loop() {
    window_swap_interval(0);
    std::vector<double> frames;
    frames.reserve(1 << 16);
    double start = loop_seconds();
    double cpu_start = system_thread_cpu_seconds();
    double last = start;
    for (;;) {
        // A stretch without messages draws at most a second, then is skipped.
        replay_skip_idle(1.0);
        if (window_should_close() || !replay_step_tick())
            break;
        const PlayerIntent& intent = main_controls_step();
        main_modules_frame_step((float)REPLAY_TICK);
        main_tool_step(intent);
        display();
        window_update();
        double now = loop_seconds();
        frames.push_back(now - last);
        fps = main_frame_rate(now - last, fps);
        last = now;
    }
    double seconds = last - start;
    // The main thread's processor time a frame: what a busy machine
    // stretches least, and what the driver's setup of the frame costs here.
    double cpu_ms = frames.empty() ? 0.0 : 1e3 * (system_thread_cpu_seconds() - cpu_start) / (double)frames.size();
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
    printf("timedemo: %zu frames in %.3f s: average %.1f fps, 1%% low %.1f fps, worst %.1f fps, "
           "main thread %.2f ms a frame\n",
           frames.size(), seconds, average, low, worst, cpu_ms);
    log_info("timedemo: %zu frames in %.3f s: average %.1f fps, 1%% low %.1f fps, worst %.1f fps, "
             "main thread %.2f ms a frame",
             frames.size(), seconds, average, low, worst, cpu_ms);
    fflush(stdout);
    exit(0);
}

// Once start-up is done: join, or play a replay.
void command_line() {
    const char* replay = options.timedemo ? options.timedemo : options.play;
    if (replay) {
        if (!replay_open(replay))
            exit(1);
        hud_switch(&screen_game);
        return;
    }
    replay_record_enable(options.record || settings.record_demos);
    if (options.host) {
        create_start_from_command_line(options.hosted);
        return;
    }
    if (!options.address)
        return;
    // Before the first frame, so the wait is whole: the server list would
    // otherwise be entered meanwhile, and it ends any connection.
    if (!network_connect_address(options.address)) {
        // The server list, with why (the connection's notice said it).
        log_error("Could not join %s", options.address);
        const char* why = serverlist_failure_showing() ? serverlist_failure_reason() : "no answer";
        std::string title = std::string("Could not join ") + options.address;
        serverlist_show_failure(title.substr(0, 60).c_str(), why);
        return;
    }
    log_info("Connection to %s successful", options.address);
    window_title(options.address); // as a join from the list names the server
    favorites_note_joined(options.address, nullptr);
    hud_switch(&screen_game);
}

// Tests only: CRAGMOOR_TEST_STALL_AFTER_JOIN=S holds the main thread for S
// seconds once, when the first game state (the end of the join) has been
// handled, as a slow machine does while it uploads a new world; the
// connection must outlive it.
void test_stall_after_join() {
    static double seconds = [] {
        const char* text = getenv("CRAGMOOR_TEST_STALL_AFTER_JOIN");
        double value = text ? atof(text) : 0.0;
        return value > 0.0 && value < 600.0 ? value : 0.0;
    }();
    if (seconds <= 0.0 || network_maps_finished == 0)
        return;
    log_info("Test stall: the main thread sleeps for %.1f s", seconds);
    struct timespec ts;
    ts.tv_sec = (time_t)seconds;
    ts.tv_nsec = (long)((seconds - (double)ts.tv_sec) * 1e9);
    while (nanosleep(&ts, &ts) != 0) {
    }
    seconds = 0.0;
    log_info("Test stall over");
}

// How a new map came in, frame by frame: from the game state that ended
// the transfer to the last chunk uploaded, the frame count and the longest
// frame. The longest frame is what the server sees as our silence.
struct MapArrival {
    int maps;
    bool measuring;
    double start;
    double longest;
    long frames;
};

void map_arrival_frame(MapArrival* a, double frame_seconds) {
    if (network_maps_finished != a->maps) {
        a->maps = network_maps_finished;
        a->measuring = true;
        a->start = loop_seconds();
        a->longest = 0.0;
        a->frames = 0;
        return;
    }
    if (!a->measuring)
        return;
    a->frames++;
    a->longest = std::max(a->longest, frame_seconds);
    if (chunk_pending() > 0)
        return;
    a->measuring = false;
    log_info("World ready %.0f ms after the game state: %ld frames, the longest %.0f ms",
             (loop_seconds() - a->start) * 1000.0, a->frames, a->longest * 1000.0);
    // The old map and the meshing left freed memory behind: back to the system.
    heap_release_free();
}

// The frames of a join from the menus, from the frame that asked for it to
// the one that ended it: the longest is how long the window stood still.
struct JoinFrames {
    bool measuring;
    double previous; // when the last frame ended
    double start;
    double longest;
    long frames;
};

void join_frame(JoinFrames* j) {
    double now = loop_seconds();
    double frame = now - j->previous;
    j->previous = now;
    bool under_way = network_connecting();
    if (!under_way && !j->measuring)
        return;
    if (!j->measuring)
        *j = JoinFrames{true, now, now - frame, 0.0, 0};
    j->frames++;
    j->longest = std::max(j->longest, frame);
    if (under_way)
        return;
    j->measuring = false;
    log_info("Join over %.0f ms after its first frame: %ld frames, the longest %.0f ms", (now - j->start) * 1000.0,
             j->frames, j->longest * 1000.0);
}

void main_loop() {
    if (options.timedemo)
        timedemo_loop();
    MainClock clock {};
    FramePace pace {};
    MapArrival arrival {};
    JoinFrames join {};
    join.previous = loop_seconds();
    int baked_width = settings.xres, baked_height = settings.yres;
    long frames = 0;
    double start = loop_seconds();
    while (!(window_should_close() && hud_window_may_close())) {
        frames++;
        double now = loop_seconds();
        double dt = now - clock.last_time;
        clock.last_time = loop_seconds();
        const PlayerIntent& intent = main_controls_step();
        // A replay runs the fixed steps itself, in step with its records.
        main_clock_steps(&clock, dt, replay_playing() ? nullptr : main_modules_fixed_step, main_modules_frame_step);
        network_handlers_frame_begin();
        replay_update(dt);
        network_handlers_frame_end();
        main_tool_step(intent);
        display();
        sound_update();
        network_handlers_frame_begin();
        network_update();
        network_handlers_frame_end();
        test_stall_after_join();
        window_update();
        if (settings.xres != baked_width || settings.yres != baked_height) {
            baked_width = settings.xres;
            baked_height = settings.yres;
            hud_bake_fonts();
        }
        frame_cap(&pace, clock.last_time);
        fps = main_frame_rate(dt, fps);
        map_arrival_frame(&arrival, dt);
        join_frame(&join);
    }
    // The live counterpart of a timedemo's figures.
    double seconds = loop_seconds() - start;
    if (seconds > 0.0)
        log_info("Session: %ld frames in %.1f s, %.1f fps on average", frames, seconds, frames / seconds);
}

} // namespace

void on_exit() {
    // The workers read the map and the shared snapshot, which are destroyed
    // once main has returned: they end first.
    chunk_stop_workers();
    std::string news = serverlist_news_page(settings.news_server);
    if (settings.show_news && !news.empty())
        file_open_url(news.c_str());
    ping_deinit(); // the ping thread calls into the server list: it ends first
    if (network_is_connected() || network_connecting())
        network_disconnect(); // a join under way is called off
    network_keepalive_stop();
    host_stop(); // after the goodbye, so that the server sees the player leave
    host_wait_stopped(15.0); // reaped before the program ends; it would quit with it anyway
    window_deinit();
    sound_close();
    if (log_file) {
        log_set_file(nullptr);
        fclose(log_file);
        log_file = nullptr;
    }
}

int main(int argc, char** argv) {
    heap_init();
    system_attach_console();
    parse_command_line(argc, argv);
    start_up();
    command_line();
    main_loop();
    return 0;
}

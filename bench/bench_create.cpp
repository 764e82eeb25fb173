// The Create tab with a crowded maps/ folder, under an X server (run with
// DISPLAY set, e.g. a private Xvfb): a whole 2-D frame of the tab (layout
// and its draw calls) and the time to enter it, with 20,000 files.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "base/config.h"
#include "bench_short.h"
#include "bench_window.h"
#include "platform/window.h"
#include "render/font.h"
#include "render/texture.h"
#include "ui/create_map_list.h"
#include "ui/hud.h"

namespace {

constexpr int FILES = 20000;

// The window opened from the run folder, then a scratch folder of its own
// as the working directory: maps/ filled, the data folders linked.
void open_window_in_crowded_folder() {
    static bool opened = [] {
        if (!bench_open_menu_window())
            return false;
        static char scratch[] = "/tmp/cragmoor-bench-create-XXXXXX";
        if (!mkdtemp(scratch) || chdir(scratch) != 0 || mkdir("maps", 0755) != 0)
            return false;
        for (const char* data : {"fonts", "png", "kv6", "wav"}) // what the screens load later
            if (symlink((std::string(CRAGMOOR_RUN_DIR) + "/" + data).c_str(), data) != 0)
                return false;
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch, ignored);
        });
        for (int i = 0; i < FILES; i++) {
            char name[64];
            snprintf(name, sizeof name, "maps/island_%05d.vxl", i);
            if (FILE* f = fopen(name, "wb"))
                fclose(f);
        }
        return true;
    }();
    if (!opened)
        abort();
}

// Frames until the list read on entering is shown.
void enter_create_tab() {
    hud_switch(&screen_create);
    hud_frame_begin();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!create_map_list_ready() && std::chrono::steady_clock::now() < deadline) {
        hud_pass_2d(&screen_create);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void BM_CreateTabFrame(benchmark::State& state) {
    open_window_in_crowded_folder();
    enter_create_tab();
    for (auto _ : state) {
        hud_pass_2d(&screen_create);
        glFinish();
        window_update();
    }
    state.counters["files"] = FILES;
}
BENCHMARK(BM_CreateTabFrame)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time(2.0));

// Entering the tab: the frame that switches to it (the folder is read then
// or on a worker).
void BM_CreateTabEnter(benchmark::State& state) {
    open_window_in_crowded_folder();
    for (auto _ : state) {
        hud_switch(&screen_server_list);
        hud_frame_begin();
        hud_switch(&screen_create);
        hud_frame_begin();
        hud_pass_2d(&screen_create);
        glFinish();
        state.PauseTiming();
        enter_create_tab(); // the worker done before the next round
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateTabEnter)->Unit(benchmark::kMillisecond)->Iterations(bench_reps(10, 1));

} // namespace

BENCHMARK_MAIN();

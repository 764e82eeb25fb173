// Build mode's bulk edits on the generated map: a 64 x 64 x 32 box filled
// (block lines into air), recoloured (a build per cell), cleared (digs, each
// with its floating check) and the clear undone, through the real messages
// with the server's echo stood in for, a frame's share at a time, the chunk
// meshes built by the default worker pool; and a copy of the whole map. For each: the longest frame, the
// longest time a frame spent applying the answers, and the time until every
// chunk mesh is ready. Prints its figures; no window needed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "game/build_edit.h"
#include "game/build_mode.h"
#include "game/build_tools.h"
#include "render/chunk.h"
#include "base/config.h"
#include "base/log.h"
#include "world/map.h"
#include "game/map_physics.h"
#include "mapgen.h"
#include "net/network.h"
#include "game/network_handlers.h"
#include "render/particle.h"
#include "game/player.h"
#include "platform/window.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::vector<std::vector<uint8_t>> sent;
void record(const uint8_t* m, int n) { sent.emplace_back(m, m + n); }

// The server's answer: the same block messages back, as the build rules send
// them, handled the way the client's network step handles a frame's messages.
void echo() {
    std::vector<std::vector<uint8_t>> out;
    out.swap(sent);
    network_handlers_frame_begin(); // as the client's network step does
    for (std::vector<uint8_t>& m : out)
        network_dispatch(m.data(), (int)m.size());
    network_handlers_frame_end();
}

void drain_results() {
    ChunkResult r;
    while (queue_try_pop(&chunk_results, &r))
        chunk_result_release(&r);
}

struct Figures {
    int frames = 0;
    double longest_frame = 0, longest_apply = 0, sent_ms = 0, ready_ms = 0;
};

// Runs the started edit to its end, then waits for the meshes.
Figures run_edit() {
    Figures f;
    auto start = Clock::now();
    while (build_edit_busy()) {
        auto frame = Clock::now();
        build_edit_step();
        auto answers = Clock::now();
        echo(); // what arrives for this frame's messages
        f.longest_apply = std::max(f.longest_apply, ms_since(answers));
        drain_results(); // the frame's uploads
        f.longest_frame = std::max(f.longest_frame, ms_since(frame));
        f.frames++;
    }
    f.sent_ms = ms_since(start);
    while (chunk_pending() > 0) {
        drain_results();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    f.ready_ms = ms_since(start);
    return f;
}

void print(const char* what, const Figures& f) {
    printf("%-26s %4d frames, longest frame %6.2f ms (applying answers %6.2f ms), sent and applied after %6.1f ms, "
           "every chunk mesh ready after %6.1f ms\n",
           what, f.frames, f.longest_frame, f.longest_apply, f.sent_ms, f.ready_ms);
}

} // namespace

int main() {
    log_set_level(LOG_INFO); // not a line per message
    config_defaults();
    map_init();
    particle_init();
    chunk_init_tables();
    map_set_hooks({chunk_block_update, chunk_rebuild_all});
    auto world = std::make_unique<MapgenWorld>();
    mapgen_generate(7, world.get());
    std::vector<uint8_t> bytes = mapgen_write_vxl(*world);
    world.reset();
    map_load_vxl(bytes.data(), bytes.size());
    network_handlers_register();
    network_set_send_hook(record);
    network_connected = 1;
    local_player_id = 0;
    players[0].connected = 1;
    players[0].alive = 1;
    int pool = chunk_worker_count(chunk_processor_count());
    chunk_start_workers(pool);
    map_all_changed();
    while (chunk_pending() > 0) {
        drain_results();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    printf("64 x 64 x 32 box (131072 cells) on the generated map, %d chunk workers\n", pool);
    for (int run = 0; run < 2; run++) {
        build_edit_reset();
        BuildBox box {{200, 20, 200}, {263, 51, 263}};
        build_tools_fill(box, 0xC04020);
        print("fill", run_edit());
        build_tools_fill(box, 0x2040C0);
        print("recolour", run_edit());
        build_tools_clear(box);
        print("clear", run_edit());
        build_edit_undo();
        print("undo the clear", run_edit());
        build_edit_undo();
        build_edit_undo();
        run_edit();
        run_edit();
        debris_reset();
    }
    // The largest copy: the whole map, a frame's share at a time.
    BuildBox all {{0, 0, 0}, {MAP_SIZE_X - 1, MAP_SIZE_Y - 1, MAP_SIZE_Z - 1}};
    build_tools_copy(all);
    print("copy 512 x 64 x 512", run_edit());
    chunk_stop_workers();
    return 0;
}

// Build mode's bulk fill on the generated map: a 64 x 64 x 32 box filled
// through the real messages (the server's echo stood in for) a frame's share
// at a time, and the time until every chunk mesh of it is ready, with the
// default worker pool. Prints its figures; no window needed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "build_edit.h"
#include "build_mode.h"
#include "build_tools.h"
#include "chunk.h"
#include "config.h"
#include "log.h"
#include "map.h"
#include "mapgen.h"
#include "network.h"
#include "network_handlers.h"
#include "player.h"
#include "window.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::vector<std::vector<uint8_t>> sent;
void record(const uint8_t* m, int n) { sent.emplace_back(m, m + n); }

// The server's answer: the same block messages back, as the build rules send them.
void echo() {
    std::vector<std::vector<uint8_t>> out;
    out.swap(sent);
    for (std::vector<uint8_t>& m : out)
        network_dispatch(m.data(), (int)m.size());
}

void drain_results() {
    ChunkResult r;
    while (queue_try_pop(&chunk_results, &r))
        tesselator_release(&r.tesselator);
}

} // namespace

int main() {
    log_set_level(LOG_INFO); // not a line per message
    config_defaults();
    map_init();
    chunk_init_tables();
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
    for (int run = 0; run < 3; run++) {
        build_edit_reset();
        uint32_t color = run & 1 ? 0x2040C0 : 0xC04020;
        BuildBox box {{200, 20, 200}, {263, 51, 263}};
        auto start = Clock::now();
        build_tools_fill(box, color);
        int frames = 0;
        double longest = 0;
        while (build_edit_busy()) {
            auto frame = Clock::now();
            build_edit_step();
            echo();          // what arrives for this frame's messages
            drain_results(); // the frame's uploads
            longest = std::max(longest, ms_since(frame));
            frames++;
        }
        double sent_ms = ms_since(start);
        while (chunk_pending() > 0) {
            drain_results();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        printf("fill 64 x 64 x 32 (131072 cells): messages out and back in %d frames (%.1f ms, longest frame %.2f ms), "
               "every chunk mesh ready after %.1f ms, %d workers\n",
               frames, sent_ms, longest, ms_since(start), pool);
    }
    chunk_stop_workers();
    return 0;
}

// Joining the practice server on its generated map, in one process: the
// server on a thread, the client's network, map store and chunk workers on
// this one. The join runs over frames as in the client; prints its longest
// frame, the time from the connect call to the map fully meshed (and, with
// a window, uploaded and drawn), split into its steps, and the bytes on the
// wire.
//
// Run inside a network namespace, with an X server for the drawn figure:
//   netsandbox xvfb-run -a build/bench/bench_join [seed]
// Without DISPLAY it stops at meshing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "main_hooks.h"
#include "render/chunk.h"
#include "render_harness.h"
#include "base/log.h"
#include "world/map.h"
#include "net/network.h"
#include "game/network_handlers.h"
#include "net/network_map.h"
#include "game/player.h"
#include "server.h"
#include "platform/window.h"

namespace {

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes every mesh the workers produce, as the frame would, but without
// the upload (no window here). A chunk asked for twice while queued is
// meshed once, so the count of results is not known beforehand.
double drain_meshes(double since) {
    static ChunkResult result;
    while (chunk_pending() > 0) {
        if (queue_try_pop(&chunk_results, &result))
            tesselator_release(&result.tesselator);
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return now_seconds() - since;
}

// The join as the client's frames drive it: one network_update a frame
// (with a window also the frame's uploads and drawing) from the connect
// call to the end of the settling second.
struct JoinFrames {
    bool over;
    bool connected;
    long frames;
    double longest_update; // the join's own share of a frame
    double longest_frame;
};
JoinFrames join_frames;

void join_finished(bool connected) {
    join_frames.over = true;
    join_frames.connected = connected;
}

bool join_over_frames(int port, bool window) {
    if (!network_connect_begin("127.0.0.1", port, join_finished))
        return false;
    while (!join_frames.over) {
        double frame_start = now_seconds();
        network_update();
        double update = now_seconds() - frame_start;
        if (window) {
            chunk_apply_results();
            render_harness::frame();
        }
        join_frames.frames++;
        join_frames.longest_update = std::max(join_frames.longest_update, update);
        join_frames.longest_frame = std::max(join_frames.longest_frame, now_seconds() - frame_start);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return join_frames.connected;
}

// The same with a window: every mesh uploaded and one frame drawn with all
// of them, as the client's frame does it.
double draw_meshes(double since) {
    render_harness::place_camera(CAMERA_OVERVIEW, 256, 79, 256, 0, 3.14f);
    while (chunk_pending() > 0) {
        chunk_apply_results();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    render_harness::frame();
    return now_seconds() - since;
}

} // namespace

int main(int argc, char** argv) {
    log_set_level(LOG_WARN);
    ServerOptions options;
    options.port = 0;
    options.seed = argc > 1 ? (uint32_t)strtoul(argv[1], nullptr, 10) : 1;
    Server* server = server_create(options);
    if (!server) {
        fprintf(stderr, "bench_join: no server (run it inside a network namespace)\n");
        return 1;
    }
    std::atomic<bool> stop{false};
    std::thread serving([&] {
        while (!stop)
            server_service(server, 2);
    });

    bool window = getenv("DISPLAY") != nullptr;
    int workers = chunk_worker_count((int)std::thread::hardware_concurrency());
    if (window) {
        render_harness::open(800, 600);
    } else {
        map_init();
        chunk_init_tables();
        chunk_start_workers(workers);
    }
    players_reset();
    main_register_hooks(); // the game side of the connection, as the program has it
    network_init();
    // The cache folder of the working directory is left alone: every run downloads.
    double start = now_seconds();
    if (!join_over_frames(server_port(server), window)) {
        fprintf(stderr, "bench_join: could not connect\n");
        return 1;
    }
    double join_seconds = now_seconds() - start;
    const MapTransferStats& stats = network_map_stats;
    double to_announce = stats.announced_at - start;
    double until_loaded = to_announce + stats.download + stats.decompress + stats.load;
    // The join's settling second overlaps the meshing of the first
    // map, so meshing is timed once more on its own, from a full rebuild.
    double meshing;
    if (window) {
        draw_meshes(0);
        double mesh_start = now_seconds();
        chunk_rebuild_all();
        meshing = draw_meshes(mesh_start);
    } else {
        drain_meshes(0);
        double mesh_start = now_seconds();
        chunk_rebuild_all();
        meshing = drain_meshes(mesh_start);
    }
    uint64_t sent = 0, received = 0;
    network_wire_totals(&sent, &received);

    printf("join of the practice server, seed %u, %d chunk workers\n", options.seed, workers);
    printf("  the join over frames      %8.1f ms   %ld frames\n", join_seconds * 1000, join_frames.frames);
    printf("  its longest update        %8.1f ms   (network_update, the map's handlers included)\n",
           join_frames.longest_update * 1000);
    printf("  its longest frame         %8.1f ms\n", join_frames.longest_frame * 1000);
    printf("  connect to map announced  %8.1f ms\n", to_announce * 1000);
    printf("  download (announce..end)  %8.1f ms   %zu bytes compressed\n", stats.download * 1000,
           stats.compressed_bytes);
    printf("  decompression             %8.1f ms   %zu bytes of map\n", stats.decompress * 1000, stats.map_bytes);
    printf("  VXL load                  %8.1f ms\n", stats.load * 1000);
    if (window) {
        printf("  meshing, upload, a frame  %8.1f ms\n", meshing * 1000);
        printf("  connect to drawn          %8.1f ms\n", (until_loaded + meshing) * 1000);
    } else {
        printf("  meshing (1024 chunks)     %8.1f ms\n", meshing * 1000);
        printf("  connect to fully meshed   %8.1f ms\n", (until_loaded + meshing) * 1000);
    }
    printf("  bytes on the wire         %8llu received, %llu sent (during the join)\n",
           (unsigned long long)received, (unsigned long long)sent);

    network_disconnect();
    if (!window)
        chunk_stop_workers();
    stop = true;
    serving.join();
    server_destroy(server);
    return 0;
}

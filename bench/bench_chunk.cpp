// Chunk meshing figures on the generated full map: all 1024 chunks with the
// default worker pool and with one worker, ambient occlusion off and on, the
// median time of one chunk, and the latency from a block change to its
// chunk's result. Prints its figures; no window needed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "chunk.h"
#include "config.h"
#include "map.h"
#include "mapgen.h"
#include "window.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void take_results(int n, long* quads) {
    for (int i = 0; i < n; i++) {
        ChunkResult r;
        queue_pop(&chunk_results, &r);
        if (quads)
            *quads += r.tesselator.quad_count;
        tesselator_release(&r.tesselator);
    }
}

// Wall time of one full rebuild until the last result is in.
double full_map_ms(long* quads) {
    auto t = Clock::now();
    chunk_rebuild_all();
    take_results(1024, quads);
    return ms_since(t);
}

double full_map_median(int workers, int reps, long* quads) {
    chunk_start_workers(workers);
    full_map_ms(nullptr); // warm up
    std::vector<double> times;
    for (int i = 0; i < reps; i++)
        times.push_back(full_map_ms(i == 0 ? quads : nullptr));
    chunk_stop_workers();
    return median(times);
}

// One chunk at a time on this thread, from copies taken beforehand.
double chunk_median_us(bool ao) {
    uint32_t* solids = map_copy_solids();
    std::vector<double> times;
    Tesselator t;
    tesselator_create(&t, VERTEX_SHORT, false);
    for (int cz = 0; cz < 32; cz++)
        for (int cx = 0; cx < 32; cx++) {
            int count = 0;
            MapBlock* blocks = map_copy_blocks(cx, cz, &count);
            tesselator_reset(&t);
            auto s = Clock::now();
            chunk_generate(blocks, count, solids, ao, &t);
            times.push_back(ms_since(s) * 1000.0);
            free(blocks);
        }
    tesselator_release(&t);
    free(solids);
    return median(times);
}

// map_set to the arrival of its chunk's result, pool idle.
double latency_median_ms(int workers, std::vector<double>* all) {
    chunk_start_workers(workers);
    srand(5);
    for (int i = 0; i < 200; i++) {
        // Inside a chunk, away from its borders: exactly one job.
        int x = (rand() % 32) * 16 + 1 + rand() % 14, z = (rand() % 32) * 16 + 1 + rand() % 14;
        int y = 40 + rand() % 20;
        bool was_air = map_is_air(x, y, z);
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // idle pool
        auto t = Clock::now();
        map_set(x, y, z, was_air ? 0x3060C0 : -1);
        take_results(1, nullptr);
        all->push_back(ms_since(t));
    }
    chunk_stop_workers();
    return median(*all);
}

} // namespace

int main() {
    config_defaults();
    map_init();
    chunk_init_tables();
    auto world = std::make_unique<MapgenWorld>();
    mapgen_generate(7, world.get());
    std::vector<uint8_t> bytes = mapgen_write_vxl(*world);
    world.reset();
    map_load_vxl(bytes.data(), bytes.size());

    int cores = window_cpu_cores();
    int pool = chunk_worker_count(cores);
    printf("processors %d, default pool %d workers\n", cores, pool);
    for (int ao = 0; ao <= 1; ao++) {
        settings.ambient_occlusion = ao;
        long quads = 0;
        double one = full_map_median(1, 5, &quads);
        double many = full_map_median(pool, 9, nullptr);
        chunk_shared_solids = false;
        double many_copying = full_map_median(pool, 9, nullptr);
        chunk_shared_solids = true;
        printf("ambient occlusion %s: full map (1024 chunks, %ld quads): %d workers %.1f ms, "
               "1 worker %.1f ms (ideal %.1f ms, ratio %.2f); copying solids per job %.1f ms; "
               "one chunk median %.1f us\n",
               ao ? "on " : "off", quads, pool, many, one, one / pool, many / (one / pool), many_copying,
               chunk_median_us(ao));
    }
    settings.ambient_occlusion = 0;
    std::vector<double> latencies;
    double latency = latency_median_ms(pool, &latencies);
    std::sort(latencies.begin(), latencies.end());
    printf("map_set -> result ready, idle pool: median %.3f ms, 90th %.3f ms, max %.3f ms (200 changes)\n", latency,
           latencies[latencies.size() * 9 / 10], latencies.back());
    return 0;
}

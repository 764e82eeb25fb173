// Chunk meshing figures on the generated full map: all 1024 chunks with the
// default worker pool and with one worker, ambient occlusion off and on, the
// median time of one chunk, and the latency from a block change to its
// chunk's result. Prints its figures; no window needed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_short.h"
#include "render/chunk.h"
#include "base/config.h"
#include "world/map.h"
#include "mapgen.h"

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
        chunk_result_release(&r);
    }
}

// Wall time of one full rebuild until the last result is in.
double full_map_ms(long* quads) {
    auto t = Clock::now();
    chunk_rebuild_all();
    take_results(1024, quads);
    return ms_since(t);
}

struct Timing {
    double median, best;
};

// Median and best of the repetitions: the machine is shared, and the best
// run is the one least disturbed by other work.
Timing full_map_timing(int workers, int reps, long* quads) {
    chunk_start_workers(workers);
    full_map_ms(nullptr); // warm up
    std::vector<double> times;
    for (int i = 0; i < reps; i++)
        times.push_back(full_map_ms(i == 0 ? quads : nullptr));
    chunk_stop_workers();
    return {median(times), *std::min_element(times.begin(), times.end())};
}

uint64_t mesh_checksum; // FNV-1a over every chunk's quads, to compare mesher versions

void checksum(const Tesselator& t) {
    auto mix = [](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; i++)
            mesh_checksum = (mesh_checksum ^ p[i]) * 1099511628211ull;
    };
    mix((const uint8_t*)t.vertices, 24 * t.quad_count);
    mix(t.colors, 16 * t.quad_count);
}

// One chunk at a time on this thread, from copies taken beforehand.
double chunk_median_us(bool ao) {
    mesh_checksum = 14695981039346656037ull;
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
            checksum(t);
            free(blocks);
        }
    tesselator_release(&t);
    free(solids);
    return median(times);
}

// The full map's quads with ambient occlusion: every face, joined where
// shaded alike, and joined with the occlusion in the shade texture; of the
// last, the faces left alone (their occlusion not linear across them).
struct MeshCounts {
    long plain = 0, alike = 0, shaded = 0, lone = 0;
};

MeshCounts full_map_quads() {
    MeshCounts n;
    uint32_t* solids = map_copy_solids();
    Tesselator t;
    tesselator_create(&t, VERTEX_SHORT, false);
    ChunkTexels texels;
    for (int cz = 0; cz < 32; cz++)
        for (int cx = 0; cx < 32; cx++) {
            int count = 0;
            MapBlock* blocks = map_copy_blocks(cx, cz, &count);
            for (int mode = 0; mode < 3; mode++) {
                tesselator_release(&t);
                tesselator_create(&t, VERTEX_SHORT, false);
                texels.shaded = mode == 2;
                chunk_generate(blocks, count, solids, true, &t, nullptr, mode > 0, mode > 0 ? &texels : nullptr);
                (mode == 0 ? n.plain : mode == 1 ? n.alike : n.shaded) += t.quad_count;
                if (mode == 2)
                    for (uint32_t q = 0; q < t.quad_count; q++)
                        n.lone += ((const uint32_t*)t.colors)[4 * q] != 0xFFFFFFFFu;
            }
            free(blocks);
        }
    tesselator_release(&t);
    free(solids);
    return n;
}

// map_set to the arrival of its chunk's result, pool idle.
double latency_median_ms(int workers, std::vector<double>* all) {
    chunk_start_workers(workers);
    srand(5);
    for (int i = 0, n = bench_reps(200, 10); i < n; i++) {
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

// Block changes right after a full rebuild was queued, one worker busy with
// it: a change to a chunk whose job still waits joins that job, so no call
// waits for the workers. Returns the median and the slowest call.
Timing changes_during_rebuild_us(int changes, int* most_queued) {
    chunk_start_workers(1);
    chunk_rebuild_all();
    std::vector<double> times;
    *most_queued = 0;
    srand(11);
    for (int i = 0; i < changes; i++) {
        int x = rand() % 512, z = rand() % 512, y = 1 + rand() % 60;
        bool was_air = map_is_air(x, y, z);
        auto t = Clock::now();
        map_set(x, y, z, was_air ? 0x3060C0 : -1);
        times.push_back(ms_since(t) * 1000.0);
        *most_queued = std::max(*most_queued, queue_size(&chunk_jobs));
    }
    chunk_stop_workers();
    return {median(times), *std::max_element(times.begin(), times.end())};
}

} // namespace

int main(int argc, char** argv) {
    // --pool-only: only the default pool's shared-copy runs (for profiling).
    bool pool_only = argc > 1 && std::string(argv[1]) == "--pool-only";
    config_defaults();
    map_init();
    // As start-up does: a block change queues its chunk's mesh job.
    map_set_hooks({chunk_block_update, chunk_rebuild_all});
    chunk_init_tables();
    auto world = std::make_unique<MapgenWorld>();
    mapgen_generate(7, world.get());
    std::vector<uint8_t> bytes = mapgen_write_vxl(*world);
    world.reset();
    map_load_vxl(bytes.data(), bytes.size());

    int cores = chunk_processor_count();
    int pool = chunk_worker_count(cores);
    printf("processors %d, default pool %d workers\n", cores, pool);
    for (int ao = 0; ao <= 1; ao++) {
        settings.ambient_occlusion = ao;
        long quads = 0;
        if (pool_only) {
            Timing many = full_map_timing(pool, 200, &quads);
            printf("ambient occlusion %s: %d workers median %.1f ms, best %.1f ms\n", ao ? "on" : "off", pool,
                   many.median, many.best);
            continue;
        }
        Timing one = full_map_timing(1, bench_reps(9), &quads);
        Timing many = full_map_timing(pool, bench_reps(21), nullptr);
        chunk_shared_solids = false;
        Timing copying = full_map_timing(pool, bench_reps(21), nullptr);
        chunk_shared_solids = true;
        double one_chunk = chunk_median_us(ao);
        printf("ambient occlusion %s, full map (1024 chunks, %ld quads):\n"
               "  %d workers: median %.1f ms, best %.1f ms\n"
               "  1 worker:   median %.1f ms, best %.1f ms\n"
               "  pool / (one worker / %d): median %.2f, best %.2f\n"
               "  %d workers copying the solid bits per job: median %.1f ms, best %.1f ms\n"
               "  one chunk on one thread: median %.1f us (mesh checksum %016llx)\n",
               ao ? "on" : "off", quads, pool, many.median, many.best, one.median, one.best, pool,
               many.median / (one.median / pool), many.best / (one.best / pool), pool, copying.median, copying.best,
               one_chunk, (unsigned long long)mesh_checksum);
    }
    settings.ambient_occlusion = 0;
    MeshCounts counts = full_map_quads();
    printf("ambient occlusion on, full map quads: every face %ld, joined where shaded alike %ld (%.2f), "
           "joined with the shade texture %ld (%.2f; %ld faces left alone, their shading not linear)\n",
           counts.plain, counts.alike, (double)counts.alike / counts.plain, counts.shaded,
           (double)counts.shaded / counts.plain, counts.lone);
    std::vector<double> latencies;
    double latency = latency_median_ms(pool, &latencies);
    std::sort(latencies.begin(), latencies.end());
    printf("map_set -> result ready, idle pool: median %.3f ms, 90th %.3f ms, max %.3f ms (%zu changes)\n", latency,
           latencies[latencies.size() * 9 / 10], latencies.back(), latencies.size());
    int most_queued = 0;
    Timing during = changes_during_rebuild_us(bench_reps(5000, 100), &most_queued);
    printf("map_set during a full rebuild, 1 worker: median %.2f us, slowest %.1f us, at most %d jobs queued "
           "(%d changes)\n",
           during.median, during.best, most_queued, bench_reps(5000, 100));
    return 0;
}

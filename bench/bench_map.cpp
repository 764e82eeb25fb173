// Map store and VXL reader figures: vxl_read throughput (MB/s of input, and
// as a ratio to a plain memcpy of the same bytes timed in the same run),
// point queries and changes per second, and the store's memory.
//
//   bench_map [benchmark flags] [FILE.vxl ...]
// Each named file gets its own vxl_read benchmark beside the generated map.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "render/chunk.h"
#include "base/file.h"
#include "world/map.h"
#include "mapgen.h"
#include "world/vxl.h"
#include "platform/window.h"

// The store calls this; a benchmark has no chunk workers.
__attribute__((weak)) void chunk_block_update(int, int, int) {}

namespace {

// Thread CPU time, so that other busy processes on the machine (which take
// the core away now and then) do not count against the reader.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

const std::vector<uint8_t>& generated_map() {
    static std::vector<uint8_t> bytes = [] {
        static MapgenWorld world;
        mapgen_generate(1, &world);
        return mapgen_write_vxl(world);
    }();
    return bytes;
}

void load_generated_map() {
    static bool loaded = false;
    if (!loaded) {
        map_init();
        map_load_vxl(generated_map().data(), generated_map().size());
        loaded = true;
    }
}

// vxl_read and a memcpy of the same bytes alternate, each timed on its own
// in thread CPU time; the benchmark's time is vxl_read's.
void read_vxl(benchmark::State& state, const std::vector<uint8_t>* bytes) {
    static Map map;
    std::vector<uint8_t> copy(bytes->size());
    double read_seconds = 0, copy_seconds = 0, best_read = 1e9, best_copy = 1e9;
    for (auto _ : state) {
        double t0 = cpu_seconds();
        bool ok = vxl_read(&map, 512, 512, 64, bytes->data(), bytes->size());
        double t1 = cpu_seconds();
        memcpy(copy.data(), bytes->data(), bytes->size());
        benchmark::ClobberMemory();
        double t2 = cpu_seconds();
        benchmark::DoNotOptimize(ok);
        double r = t1 - t0;
        read_seconds += r;
        copy_seconds += t2 - t1;
        best_read = std::min(best_read, r);
        best_copy = std::min(best_copy, t2 - t1);
        state.SetIterationTime(r);
    }
    double mb = (double)bytes->size() * state.iterations() / 1e6;
    state.counters["input_MB"] = (double)bytes->size() / 1e6;
    state.counters["read_MB/s"] = mb / read_seconds;
    state.counters["memcpy_MB/s"] = mb / copy_seconds;
    state.counters["read/memcpy"] = copy_seconds / read_seconds;
    // The fastest pass of each, less disturbed by other work on a shared machine.
    state.counters["best_read_MB/s"] = (double)bytes->size() / 1e6 / best_read;
    state.counters["best_read/memcpy"] = best_copy / best_read;
    state.counters["store_MB"] = (double)map_store_bytes(&map) / 1e6;
    size_t entries = 0;
    for (const MapBlockList& list : map.lists)
        entries += (size_t)list.count;
    state.counters["colours"] = (double)entries;
}

struct Cells {
    std::vector<int> x, y, z;
};

const Cells& random_cells() {
    static Cells cells = [] {
        Cells c;
        std::mt19937 rng(5);
        for (int i = 0; i < 1 << 16; i++) {
            c.x.push_back((int)(rng() % 512));
            c.y.push_back((int)(rng() % 64));
            c.z.push_back((int)(rng() % 512));
        }
        return c;
    }();
    return cells;
}

// Random cells on or next to the ground: the queries physics and drawing make.
const Cells& ground_cells() {
    static Cells cells = [] {
        load_generated_map();
        Cells c;
        std::mt19937 rng(6);
        while (c.x.size() < (1u << 16)) {
            int x = (int)(rng() % 512), z = (int)(rng() % 512);
            int y = 63;
            while (y > 0 && map_is_air(x, y, z))
                y--;
            c.x.push_back(x);
            c.y.push_back(y + (int)(rng() % 3) - 1);
            c.z.push_back(z);
        }
        return c;
    }();
    return cells;
}

template <typename Query>
void run_queries(benchmark::State& state, const Cells& cells, Query query) {
    load_generated_map();
    size_t i = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        sum += query(cells.x[i], cells.y[i], cells.z[i]);
        i = (i + 1) & 0xFFFF;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_map_is_air_random(benchmark::State& state) {
    run_queries(state, random_cells(), [](int x, int y, int z) { return (uint32_t)map_is_air(x, y, z); });
}
void BM_map_get_random(benchmark::State& state) {
    run_queries(state, random_cells(), map_get);
}
void BM_map_get_ground(benchmark::State& state) {
    run_queries(state, ground_cells(), map_get);
}

// Building and digging at random ground cells: each change is undone by
// the next, so the map stays the same over a run.
void BM_map_set(benchmark::State& state) {
    load_generated_map();
    const Cells& cells = ground_cells();
    size_t i = 0;
    for (auto _ : state) {
        int x = cells.x[i], y = cells.y[i], z = cells.z[i];
        uint32_t before = map_get(x, y, z);
        map_set(x, y, z, before ? -1 : 0x4080C0);
        map_set(x, y, z, before ? (int)before : -1);
        i = (i + 1) & 0xFFFF;
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

BENCHMARK(BM_map_is_air_random);
BENCHMARK(BM_map_get_random);
BENCHMARK(BM_map_get_ground);
BENCHMARK(BM_map_set);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<std::vector<uint8_t>> files;
    files.reserve(argc);
    std::vector<std::string> names;
    for (int i = 1; i < argc; i++) {
        if (!file_exists(argv[i])) {
            fprintf(stderr, "bench_map: no such file %s\n", argv[i]);
            return 1;
        }
        int size = 0;
        unsigned char* data = file_load(argv[i], &size);
        files.emplace_back(data, data + size);
        free(data);
        names.push_back(std::string("BM_vxl_read/") + argv[i]);
    }
    benchmark::RegisterBenchmark("BM_vxl_read/generated", read_vxl, &generated_map())->UseManualTime()->Unit(benchmark::kMillisecond);
    for (size_t i = 0; i < files.size(); i++)
        benchmark::RegisterBenchmark(names[i].c_str(), read_vxl, &files[i])->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

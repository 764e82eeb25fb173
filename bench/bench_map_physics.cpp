// Block physics figures: the floating check and break-off on the worst cases,
// a floating island of 100 000 blocks cut loose by one dig, and a lattice
// over the whole map that stays attached to the ground at its far corner
// only (so the search floods all of it before it finds the ground); and the
// debris' per-frame step with that island in the air. Counters: cells, the
// search's reused memory and the debris' own.
#include <benchmark/benchmark.h>

#include <cstring>

#include "world/map.h"
#include "game/map_physics.h"
#include "render/particle.h"
#include "main_hooks.h"

namespace {

constexpr int COLOR = 0x806040;

void fill(int x0, int y0, int z0, int x1, int y1, int z1) {
    for (int y = y0; y <= y1; y++)
        for (int z = z0; z <= z1; z++)
            for (int x = x0; x <= x1; x++)
                map_set(x, y, z, COLOR);
}

void setup_once() {
    static bool done = false;
    if (!done) {
        map_init();
        particle_init();
        game_set_hooks(main_game_hooks()); // the bursts reach the particle ring
        done = true;
    }
}

// 100 x 100 x 10 = 100 000 blocks at heights 30 to 39, held by one pillar
// (200, 1..29, 200); the dig takes the pillar's cell at height 20.
void build_island() {
    map_load_vxl(nullptr, 0);
    fill(150, 30, 150, 249, 39, 249);
    fill(200, 1, 200, 200, 29, 200);
}

size_t debris_bytes() {
    size_t bytes = 0;
    for (const Debris& d : debris)
        if (d.alive)
            bytes += (size_t)d.blocks.room * 8 + (size_t)d.blocks.index_size * 4;
    return bytes;
}

void BM_FloatingIslandBreakOff(benchmark::State& state) {
    setup_once();
    size_t cells = 0, bytes = 0, debris_memory = 0;
    for (auto _ : state) {
        state.PauseTiming();
        debris_reset();
        build_island();
        map_set(200, 20, 200, -1);
        state.ResumeTiming();
        map_check_floating(200, 20, 200);
        state.PauseTiming();
        cells = 0;
        for (const Debris& d : debris)
            if (d.alive)
                cells += (size_t)d.block_count;
        bytes = floating_search_bytes();
        debris_memory = debris_bytes();
        state.ResumeTiming();
    }
    state.counters["cells"] = (double)cells;
    state.counters["search_bytes"] = (double)bytes;
    state.counters["debris_bytes"] = (double)debris_memory;
    debris_reset();
}
BENCHMARK(BM_FloatingIslandBreakOff)->Unit(benchmark::kMillisecond)->Iterations(10);

// Beams along x and z every 8 cells over the whole map at heights 20 and 28,
// posts at every crossing between them, and one pillar to the ground at
// (504, 1..19, 504). The dig is at the opposite corner.
int build_lattice() {
    map_load_vxl(nullptr, 0);
    int cells = 0;
    for (int level : {20, 28})
        for (int i = 0; i < 512; i += 8)
            for (int j = 0; j < 512; j++) {
                map_set(j, level, i, COLOR);
                map_set(i, level, j, COLOR);
            }
    for (int z = 0; z < 512; z += 8)
        for (int x = 0; x < 512; x += 8)
            fill(x, 21, z, x, 27, z);
    fill(504, 1, 504, 504, 19, 504);
    for (int y = 1; y < 64; y++)
        for (int z = 0; z < 512; z++)
            for (int x = 0; x < 512; x++)
                cells += !map_is_air(x, y, z);
    return cells;
}

void BM_LatticeStaysAttached(benchmark::State& state) {
    setup_once();
    debris_reset();
    int cells = build_lattice();
    for (auto _ : state) {
        // Cut a beam between two crossings and put it back: both halves
        // search; the first floods the lattice to the far pillar.
        map_set(3, 20, 0, -1);
        map_check_floating(3, 20, 0);
        state.PauseTiming();
        if (debris_alive_count() != 0)
            state.SkipWithError("the lattice fell");
        map_set(3, 20, 0, COLOR);
        state.ResumeTiming();
    }
    state.counters["cells"] = cells;
    state.counters["search_bytes"] = (double)floating_search_bytes();
}
BENCHMARK(BM_LatticeStaysAttached)->Unit(benchmark::kMillisecond)->Iterations(10);

// One frame's debris step with the 100 000-block island falling through the air.
void BM_DebrisStepIsland(benchmark::State& state) {
    setup_once();
    debris_reset();
    build_island();
    map_set(200, 20, 200, -1);
    map_check_floating(200, 20, 200);
    Debris* d = nullptr;
    for (Debris& slot : debris)
        if (slot.alive)
            d = &slot;
    if (!d) {
        state.SkipWithError("nothing broke off");
        return;
    }
    for (auto _ : state) {
        // Hold it in the air, level: every cell is tested every frame.
        d->velocity[1] = 0;
        d->position[1] = d->origin[1];
        d->rotation[0] = d->rotation[1] = 0;
        debris_update(1.0f / 60);
    }
    if (!d->alive)
        state.SkipWithError("the island landed");
    state.counters["cells"] = d->block_count;
    debris_reset();
}
BENCHMARK(BM_DebrisStepIsland)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

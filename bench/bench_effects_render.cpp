// Effects figures under an X server (run with DISPLAY set, e.g. a private
// Xvfb; from the build's run folder, which holds kv6/): a full ring of 8192
// live particles (256 of them casings) and 1280 tracers, stepped and drawn
// per frame, with and without the draw, and the debris' first draw of a
// 100 000-block structure (its one-time mesh build).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "scene/debris_draw.h"
#include "game/map_physics.h"
#include "render/model.h"
#include "render/particle.h"
#include "game/weapon.h"
#include "game/player.h"
#include "render_harness.h"
#include "render/tracer.h"

namespace rh = render_harness;

namespace {

int64_t frozen = 0;
int64_t frozen_clock() { return frozen; } // nothing expires while measured

// Empties both rings and refills them to the same population, so each benchmark that calls it
// starts from equal work however many iterations ran before. Slot 0's gun fields have to be set
// before the casing loop, which passes that slot to particle_add_casing.
void fill_effects() {
    particle_clear();
    tracer_clear();
    Player* pl = &players[0];
    pl->weapon = 0;
    pl->casing_origin[0] = 256, pl->casing_origin[1] = 10, pl->casing_origin[2] = 262;
    pl->casing_direction[0] = 1, pl->casing_direction[2] = 0.2f;
    pl->orientation[2] = 1;
    for (int i = 0; i < 256; i++)
        particle_add_casing(0);
    // The live count ends this loop, not i, so debris tops up whatever room the casings left. i
    // just spreads the bursts over a 32 x 8 x 16 grid: i = 300 lands at x 252, y 13, z 271.
    for (int i = 0; particle_count() < PARTICLE_CAPACITY - 1; i++)
        particle_add_debris(0x30A0F0, 240 + (i % 32), 12 + (i / 32) % 8, 270 + (i / 256) % 16, 2.5f, 1, 1, 0.1f, 0.25f);
    for (int i = 0; i < TRACER_CAPACITY; i++)
        tracer_add(i % 3, 250 + (i % 16), 8 + (i / 16) % 8, 260, 0.2f, 1, 6);
}

void BM_ParticlesAndTracersStep(benchmark::State& state) {
    fill_effects();
    for (auto _ : state) {
        tracers_step(1.0f / 60);
        particles_step(1.0f / 60);
    }
    // Read after the loop, so the counters show how many effects were still live once the stepping
    // was done.
    state.counters["particles"] = particle_count();
    state.counters["tracers"] = tracer_count();
}
BENCHMARK(BM_ParticlesAndTracersStep)->Unit(benchmark::kMillisecond);

void BM_ParticlesAndTracersStepAndDraw(benchmark::State& state) {
    fill_effects();
    rh::place_camera(CAMERA_FREE, 256.5f, 10, 240, 0, 1.5f);
    // One whole frame goes by untimed; the loop then repeats just the steps and the two draws.
    rh::frame();
    for (auto _ : state) {
        tracers_step(1.0f / 60);
        particles_step(1.0f / 60);
        particles_draw();
        tracers_draw();
        // Waits until OpenGL has finished the drawing, so the time covers the rendering and not
        // merely the queueing of calls.
        glFinish();
    }
    state.counters["particles"] = particle_count();
    state.counters["tracers"] = tracer_count();
}
BENCHMARK(BM_ParticlesAndTracersStepAndDraw)->Unit(benchmark::kMillisecond);

// The two draws apart, with everything live.
void BM_ParticlesDraw(benchmark::State& state) {
    fill_effects();
    rh::place_camera(CAMERA_FREE, 256.5f, 10, 240, 0, 1.5f);
    rh::frame();
    for (auto _ : state) {
        particles_draw();
        glFinish();
    }
}
BENCHMARK(BM_ParticlesDraw)->Unit(benchmark::kMillisecond);

void BM_TracersDraw(benchmark::State& state) {
    fill_effects();
    rh::place_camera(CAMERA_FREE, 256.5f, 10, 240, 0, 1.5f);
    rh::frame();
    for (auto _ : state) {
        tracers_draw();
        glFinish();
    }
}
BENCHMARK(BM_TracersDraw)->Unit(benchmark::kMillisecond);

// The mesh is built once per structure, so every iteration needs a new one; setting it up stays
// outside the timing.
void BM_DebrisFirstDrawOfAnIsland(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        debris_reset();
        map_load_vxl(nullptr, 0);
        // 10 layers of 100 x 100 cells make the 100,000 blocks.
        for (int y = 30; y < 40; y++)
            for (int z = 150; z < 250; z++)
                for (int x = 150; x < 250; x++)
                    map_set(x, y, z, 0x806040);
        // A block is put under the slab's lowest layer (y = 30) and taken away again, then the
        // floating check runs from that emptied cell.
        map_set(200, 29, 200, 0x806040);
        map_set(200, 29, 200, -1);
        map_check_floating(200, 29, 200);
        rh::place_camera(CAMERA_FREE, 200, 45, 120, 0, 2.0f);
        state.ResumeTiming();
        debris_draw(); // builds the mesh, then draws it twice
        glFinish();
    }
    state.counters["pieces"] = debris_alive_count();
    debris_reset();
}
// The count is fixed because the library would otherwise choose it from the timed part alone,
// repeating the long untimed set-up many times.
BENCHMARK(BM_DebrisFirstDrawOfAnIsland)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "needs an X server in DISPLAY\n");
        return 1;
    }
    rh::open(800, 600);
    particle_init();
    tracer_init();
    models_load();
    // Both clocks must be replaced before the benchmarks run, since the effects are added inside
    // them.
    particle_clock = frozen_clock;
    tracer_clock = frozen_clock;
    printf("renderer: %s\n", (const char*)glGetString(GL_RENDERER));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The practice server's bots: 31 of them on the generated map, stepped
// through the server's game steps with its own driven clock, so that the
// figure is the server's work for bots (sight rays, paths, fights, the body
// step) and nothing else. Reports the game steps a second the server could
// run and the share of one core that 60 steps a second cost (the goal: at
// most 10 %). Loopback only (the server binds its port): run it inside the
// network namespace, from a build without sanitizers.
#include "server.h"

#include "base/log.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace {

double thread_cpu() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

void bots_on_the_generated_map(benchmark::State& state) {
    log_set_level(LOG_WARN);
    ServerOptions o;
    o.port = 0;
    o.bots = (int)state.range(0);
    o.bot_skill = (int)state.range(1);
    Server* s = server_create(o);
    if (!s) {
        state.SkipWithError("no server");
        return;
    }
    server_advance(s, 20); // the bots spread out from their spawns first
    double cpu = 0, simulated = 0, longest = 0;
    for (auto _ : state) {
        for (int tick = 0; tick < 60; tick++) {
            double t0 = thread_cpu();
            server_advance(s, 1.0 / 60);
            double took = thread_cpu() - t0;
            cpu += took;
            longest = std::max(longest, took);
        }
        simulated += 1.0;
    }
    ServerStats st = server_stats(s);
    state.counters["ticks_per_s"] = simulated * 60 / cpu;
    state.counters["core_share_at_60"] = cpu / simulated;
    state.counters["longest_step_ms"] = longest * 1000;
    state.counters["bots"] = st.bots;
    server_destroy(s);
}

} // namespace

BENCHMARK(bots_on_the_generated_map)->Args({31, 1})->Args({31, 2})->Unit(benchmark::kMillisecond)->Iterations(60);

BENCHMARK_MAIN();

// Weapon and grenade figures per fixed step: 768 live grenades flying and
// bouncing over rough ground (grenade_update), and 32 players firing SMGs at
// each other at once (player_use_tools: every shot's spread, hit test,
// tracer, casing and particles), with the clock set so that every one of
// them fires in every step (the worst case; at 60 steps a second an SMG
// fires every sixth step).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "render/camera.h"
#include "game/grenade.h"
#include "world/map.h"
#include "render/particle.h"
#include "game/player.h"
#include "render/tracer.h"
#include "game/weapon.h"
#include "main_hooks.h"

int64_t bench_now = 100000; // milliseconds
int64_t clock_ms() { return bench_now; }

namespace {

constexpr float STEP = 1.0f / 60.0f;

// Ground between heights 1 and 8 in waves, with pillars to bounce off.
void build_ground() {
    static bool done = false;
    if (done)
        return;
    done = true;
    map_init();
    particle_init();
    tracer_init();
    game_set_hooks(main_game_hooks()); // the shots' effects reach the rings
    for (int x = 128; x < 384; x++)
        for (int z = 128; z < 384; z++) {
            int top = 1 + (int)(3.5f + 3.5f * std::sin(x * 0.11f) * std::cos(z * 0.07f));
            if ((x % 16 == 0) && (z % 16 == 0))
                top = 14;
            for (int y = 1; y <= top; y++)
                map_set(x, y, z, 0x406080);
        }
}

void start_grenades() {
    grenade_clear();
    for (int i = 0; i < GRENADE_POOL; i++) {
        float at[3] = {140.0f + (i % 32) * 7.3f, 20.0f + (i % 5), 140.0f + (i / 32) * 9.1f};
        float v[3] = {0.4f * std::sin(i * 1.7f), 0.1f, 0.4f * std::cos(i * 1.3f)};
        grenade_start(i % 32, GRENADE_FUSE_MAX, at, v);
    }
}

void BM_GrenadeUpdate768(benchmark::State& state) {
    build_ground();
    start_grenades();
    int steps = 0;
    for (auto _ : state) {
        grenade_update(STEP); // the clock stands: none explodes
        if (++steps == 600) { // ten seconds of flight: throw them again
            state.PauseTiming();
            start_grenades();
            steps = 0;
            state.ResumeTiming();
        }
    }
    state.counters["live"] = grenade_active_count();
}
BENCHMARK(BM_GrenadeUpdate768)->Unit(benchmark::kMicrosecond);

// 32 players in two lines facing each other across the ground, all firing.
void place_shooters() {
    memset(players, 0, sizeof players);
    players_reset();
    local_player_id = 0;
    for (int i = 0; i < 32; i++) {
        Player* p = &players[i];
        p->connected = p->alive = 1;
        p->team = (uint8_t)(i % 2);
        p->weapon = WEAPON_SMG;
        p->tool = TOOL_GUN;
        p->magazine = 1 << 30;
        p->fire_bits = FIRE_BIT_PRIMARY;
        float x = 200.0f + (i / 2) * 3.0f, z = i % 2 ? 300.0f : 220.0f;
        p->position[0] = p->eye_position[0] = x;
        p->position[1] = p->eye_position[1] = 20.0f;
        p->position[2] = p->eye_position[2] = z;
        float toward = i % 2 ? -1.0f : 1.0f;
        p->orientation[0] = 0.05f * std::sin((float)i);
        p->orientation[1] = -0.05f;
        p->orientation[2] = toward;
    }
    players[0].fire_bits = 0; // the local player only watches
    camera.x = 250.0f;
    camera.y = 30.0f;
    camera.z = 260.0f;
    camera.mode = CAMERA_FREE;
}

void BM_PlayerUseTools32Smg(benchmark::State& state) {
    build_ground();
    place_shooters();
    for (auto _ : state) {
        bench_now += 100; // every SMG may fire again
        player_use_tools();
    }
    state.counters["shooters"] = 31;
    state.counters["player_ray_test"] = players_ray_test != nullptr;
}
BENCHMARK(BM_PlayerUseTools32Smg)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

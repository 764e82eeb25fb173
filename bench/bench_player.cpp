// Player physics figures: one fixed step of player_update_all for 256
// connected players walking on the generated map, beside 256 separate steps
// of one player.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "world/map.h"
#include "mapgen.h"
#include "game/player.h"

namespace {

constexpr float DT = 0.016666668f;

void load_map() {
    static bool loaded;
    if (loaded)
        return;
    loaded = true;
    map_init();
    auto world = std::make_unique<MapgenWorld>();
    mapgen_generate(7, world.get(), nullptr);
    std::vector<uint8_t> bytes = mapgen_write_vxl(*world);
    map_load_vxl(bytes.data(), bytes.size());
}

// Everyone walking (some sprinting, some crouching) in their own direction,
// spread over the map, settled on the ground.
void place_players(int count) {
    players_reset();
    local_player_id = 255;
    for (int i = 0; i < count; i++) {
        Player* p = &players[i];
        p->connected = p->alive = 1;
        p->team = (uint8_t)(i & 1);
        float a = i * 2.39996f;
        float at[3] = {40.5f + (i % 16) * 27.0f, 62.0f, 40.5f + (i / 16) * 27.0f};
        memcpy(p->position, at, sizeof at);
        memcpy(p->eye_position, at, sizeof at);
        float o[3] = {cosf(a), 0, sinf(a)};
        memcpy(p->orientation, o, sizeof o);
        p->input_keys = KEY_BIT_FORWARD | (i % 3 == 1 ? KEY_BIT_SPRINT : 0) | (i % 5 == 2 ? KEY_BIT_LEFT : 0);
    }
    for (int s = 0; s < 240; s++)
        player_update_all(DT, true);
}

void BM_PlayerMoveAll256(benchmark::State& state) {
    load_map();
    place_players(256);
    for (auto _ : state)
        player_update_all(DT, true);
    state.counters["players"] = 256;
}
BENCHMARK(BM_PlayerMoveAll256)->Unit(benchmark::kMicrosecond);

void BM_PlayerMoveOne(benchmark::State& state) {
    load_map();
    place_players(256);
    int i = 0;
    for (auto _ : state) {
        player_move(&players[i], DT);
        i = (i + 1) & 255;
    }
}
BENCHMARK(BM_PlayerMoveOne)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();

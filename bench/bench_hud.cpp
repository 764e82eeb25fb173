// The in-game HUD's cost under an X server (run with DISPLAY set, from the
// run folder so the pictures and fonts are found): a frame with two full
// teams (32 + 32) on the scoreboard, the minimap or the big map, and ten
// lines in each message list, beside the world-only frame in the same run.
// Counters: draw calls the HUD makes per frame, and the heap allocations the
// client's own code makes during a steady frame (expected 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "bench_short.h"
#include "render/font.h"
#include "game/hud_chat.h"
#include "ui/hud_game.h"
#include "game/network_handlers.h"
#include "net/network_map.h"
#include "game/player.h"
#include "render_harness.h"

namespace rh = render_harness;

// Allocations on this thread while a frame is drawn, by callers inside this
// program (the client's code) and in all (the GL driver too).
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
static __thread bool counting;
static std::atomic<long> allocations, own_allocations;
// Under the address sanitizer its own allocator must stand: nothing is
// counted there (the test run's smoke pass), the figure is the plain build's.
#if !defined(__SANITIZE_ADDRESS__)
extern char __executable_start, etext;
static void count(void* caller) {
    allocations++;
    if (caller >= (void*)&__executable_start && caller < (void*)&etext)
        own_allocations++;
}
extern "C" void* malloc(size_t n) {
    if (counting)
        count(__builtin_return_address(0));
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t s) {
    if (counting)
        count(__builtin_return_address(0));
    return __libc_calloc(n, s);
}
extern "C" void* realloc(void* p, size_t n) {
    if (counting)
        count(__builtin_return_address(0));
    return __libc_realloc(p, n);
}
void* operator new(size_t n) {
    if (counting)
        count(__builtin_return_address(0));
    void* p = __libc_malloc(n ? n : 1);
    if (!p)
        abort();
    return p;
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
#endif

namespace {


// Two full teams, a game of capture the intel, full message lists.
void fill_game() {
    players_reset();
    for (int i = 0; i < 64; i++) {
        Player* p = &players[i];
        p->connected = p->alive = 1;
        p->team = i < 32 ? 0 : 1;
        p->score = (i * 37) % 50;
        p->position[0] = 64.0f + (float)(i * 7 % 384);
        p->position[1] = 40;
        p->position[2] = 64.0f + (float)(i * 13 % 384);
        p->orientation[0] = 1;
        snprintf(p->name, sizeof p->name, "Player%02d", i);
    }
    local_player_id = 3;
    players[3].tool = TOOL_BLOCK;
    local_status.blocks = 50;
    local_status.health = 100;
    strcpy(game_state.teams[0].name, "Blue");
    strcpy(game_state.teams[1].name, "Green");
    const uint8_t blue[3] = {44, 117, 255}, green[3] = {0, 200, 60};
    memcpy(game_state.teams[0].color, blue, 3);
    memcpy(game_state.teams[1].color, green, 3);
    game_state.mode = MODE_CTF;
    game_state.ctf.capture_limit = 10;
    for (int t = 0; t < 2; t++) {
        game_state.ctf.intel[t].position[0] = 100.0f + 300 * t;
        game_state.ctf.intel[t].position[1] = 250;
        game_state.ctf.base[t][0] = 80.0f + 340 * t;
        game_state.ctf.base[t][1] = 260;
    }
    chat_clear();
    char line[80];
    for (int i = 0; i < 10; i++) {
        snprintf(line, sizeof line, "Player%02d: a chat line of ordinary length, number %d", i, i);
        chat_add(CHAT_CHANNEL_CHAT, COLOR_WHITE, line);
        snprintf(line, sizeof line, "Player%02d killed Player%02d (Rifle)", i, 40 + i);
        chat_add(CHAT_CHANNEL_EVENTS, COLOR_WHITE, line);
    }
    network_map_loading = 0;
    rh::place_camera(CAMERA_FIRST_PERSON, 120.5f, 40, 120.5f, 0.785f, 1.62f);
}

void frames(benchmark::State& state, Hud* screen, bool big_map) {
    active_hud = screen;
    key_state[ACTION_VIEW_SCORE] = 1;
    key_state[ACTION_VIEW_MAP] = big_map;
    for (int i = 0; i < 30; i++) // settle: font atlases, chunk uploads
        rh::frame();
    long calls_before = hud_stats.draw_calls + font_stats.draw_calls;
    allocations = 0;
    own_allocations = 0;
    long n = 0;
    for (auto _ : state) {
        counting = true;
        display();
        counting = false;
        glFinish();
        n++;
    }
    long calls = hud_stats.draw_calls + font_stats.draw_calls - calls_before;
    state.counters["hud_draw_calls"] = (double)calls / (double)n;
    state.counters["own_allocations"] = (double)own_allocations.load() / (double)n;
    state.counters["all_allocations"] = (double)allocations.load() / (double)n;
}

void BM_WorldOnlyFrame(benchmark::State& state) {
    frames(state, &rh::world_screen, false);
}
void BM_HudFrameMinimap(benchmark::State& state) {
    frames(state, &screen_game, false);
}
void BM_HudFrameBigMap(benchmark::State& state) {
    frames(state, &screen_game, true);
}
BENCHMARK(BM_WorldOnlyFrame)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time(2.0));
BENCHMARK(BM_HudFrameMinimap)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time(2.0));
BENCHMARK(BM_HudFrameBigMap)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time(2.0));

} // namespace

int main(int argc, char** argv) {
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "needs an X server in DISPLAY\n");
        return 1;
    }
    rh::open(800, 600);
    texture_init();
    rh::load_generated(7);
    if (!rh::wait_chunks())
        return 1;
    fill_game();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

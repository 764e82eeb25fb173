// The frame's cost under an X server (run with DISPLAY set, e.g. a private
// Xvfb): in one process, interleaved round by round from one fixed camera on
// the generated map, the world-only frame, the fight frame (the game HUD with
// its minimap, 32 players in view 5 to 60 blocks away, 1024 particles, 128
// tracers) and the full-ring frame (8192 particles, 1280 tracers), plus the
// world-only frame from above and the fight frame with the scoreboard held.
// Counters per frame: the median milliseconds and the main thread's median
// processor milliseconds (what a busy machine stretches least), the two
// ratios to the world-only frame, the scoreboard's cost over the fight frame, every draw call the client makes, the
// vertices it submits (all of them, counted at the OpenGL entry points; an
// indexed draw counts the vertices of its range, each transformed once) and
// the triangles and points they make (what the driver's cost goes with), and
// the heap allocations of the client's own code (expected 0), and the particles
// drawn as cubes and as points. FRAME_AO=1
// meshes the world with ambient occlusion (the shipped config.ini's).
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <vector>

#include "bench_short.h"
#include "game/hud_chat.h"
#include "ui/hud_game.h"
#include "render/model.h"
#include "game/network_handlers.h"
#include "net/network_map.h"
#include "render/particle.h"
#include "game/player.h"
#include "render_harness.h"
#include "render/texture.h"
#include "render/tracer.h"
#include "game/weapon.h"

namespace rh = render_harness;

// ---- Allocations of the drawing thread while a frame is drawn.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
static __thread bool counting;
static std::atomic<long> own_allocations;
// Under the address sanitizer its own allocator must stand: nothing is
// counted there (the test run's smoke pass), the figure is the plain build's.
#if !defined(__SANITIZE_ADDRESS__)
extern char __executable_start, etext;
static void count(void* caller) {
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

// ---- Draw calls and vertices, counted where the client hands them over.
// The counting functions take the place of the loader's entry points (main)
// and pass every call on.
static long gl_calls, gl_vertices, gl_primitives;
// What the driver sets up: the triangles (a quad is two) or points. Its cost
// goes with these more than with the vertices.
static long primitives(GLenum mode, long n) {
    switch (mode) {
    case GL_POINTS:
        return n;
    case GL_LINES:
        return n / 2;
    case GL_TRIANGLES:
        return n / 3;
    case GL_QUADS:
        return n / 2;
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN:
    case GL_QUAD_STRIP:
        return n > 2 ? n - 2 : 0;
    default:
        return n;
    }
}
static PFNGLDRAWARRAYSPROC real_draw_arrays;
static void APIENTRY counted_draw_arrays(GLenum mode, GLint first, GLsizei n) {
    gl_calls++;
    gl_vertices += n;
    gl_primitives += primitives(mode, n);
    real_draw_arrays(mode, first, n);
}
static PFNGLCALLLISTPROC real_call_list;
static void APIENTRY counted_call_list(GLuint list) {
    gl_calls++; // its vertices are the driver's, not counted
    real_call_list(list);
}
static PFNGLDRAWRANGEELEMENTSPROC real_draw_range;
static void APIENTRY counted_draw_range(GLenum mode, GLuint start, GLuint end, GLsizei n, GLenum type,
                                        const void* indices) {
    gl_calls++;
    gl_vertices += end - start + 1; // the vertices it transforms, each once
    gl_primitives += primitives(mode, n);
    real_draw_range(mode, start, end, n, type, indices);
}
static PFNGLMULTIDRAWARRAYSPROC real_multi_draw;
static void APIENTRY counted_multi_draw(GLenum mode, const GLint* first, const GLsizei* n, GLsizei count) {
    gl_calls++;
    for (GLsizei i = 0; i < count; i++) {
        gl_vertices += n[i];
        gl_primitives += primitives(mode, n[i]);
    }
    real_multi_draw(mode, first, n, count);
}

namespace {

constexpr int SHOWN = 32;       // players in view
constexpr int LOCAL = 40;       // the local player's slot
constexpr int CASING_SLOT = 41; // whose gun the cases come from
float CAMERA_X, CAMERA_Z; // chosen on the map: open ground ahead

int64_t frozen = 100000;
int64_t frozen_clock() { return frozen; } // nothing expires while measured

int ground(int x, int z) {
    for (int y = 63; y >= 0; y--)
        if (!map_is_air(x, y, z))
            return y + 1;
    return 1;
}

float camera_y;

// The first spot (scanning the map in a fixed order) from which the ground
// ahead (+z) stays level for 64 blocks across the view, so every player is
// seen: nothing ahead rises above the camera's ground, nothing sinks deep.
void choose_camera() {
    int best = -1;
    for (int z = 32; z < 420; z += 8)
        for (int x = 32; x < 480; x += 8) {
            int g = ground(x, z), score = 0;
            for (int d = 2; d <= 64; d += 2)
                for (int k = -2; k <= 2; k++) {
                    int h = ground(x + (int)(0.15f * (float)k * (float)d), z + d);
                    score += h <= g && h >= g - 4;
                }
            if (score > best) {
                best = score;
                CAMERA_X = (float)x + 0.5f;
                CAMERA_Z = (float)z + 0.5f;
            }
        }
}

// A game of capture the intel on the generated map, the local player at the
// camera, 32 players ahead of it 5 to 60 blocks away along the view.
void fill_game() {
    choose_camera();
    players_reset();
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
    for (int i = 0; i < 6; i++) {
        snprintf(line, sizeof line, "Player%02d killed Player%02d (Rifle)", i, 20 + i);
        chat_add(CHAT_CHANNEL_EVENTS, COLOR_WHITE, line);
    }
    network_map_loading = 0;
    for (int i = 0; i < SHOWN; i++) {
        Player* p = &players[i];
        p->team = (uint8_t)(i & 1);
        p->tool = (uint8_t)(i % 4 == 3 ? TOOL_GUN : i % 4);
        p->weapon = (uint8_t)(i % 3);
        p->input_keys = (uint8_t)(i % 3 == 0 ? KEY_BIT_FORWARD : 0);
        snprintf(p->name, sizeof p->name, "Player%02d", i);
        float distance = 5.0f + 55.0f * (float)i / (SHOWN - 1);
        float side = ((float)(i % 5) - 2.0f) * 0.12f * distance;
        float x = CAMERA_X + side, z = CAMERA_Z + distance;
        float standing = (float)ground((int)x, (int)z) + 1.2f;
        float at[3] = {x, standing, z};
        memcpy(p->position, at, sizeof at);
        memcpy(p->eye_position, at, sizeof at);
        float o[3] = {i % 2 ? 1.0f : -1.0f, 0, -1};
        memcpy(p->orientation, o, sizeof o);
        memcpy(p->orientation_smooth, o, sizeof o);
    }
    camera_y = (float)ground((int)CAMERA_X, (int)CAMERA_Z) + 2.0f;
    Player* local = &players[LOCAL];
    local->team = 0;
    local->tool = TOOL_GUN;
    local->weapon = 0;
    snprintf(local->name, sizeof local->name, "Local");
    float at[3] = {CAMERA_X, camera_y - 1.1f, CAMERA_Z};
    memcpy(local->position, at, sizeof at);
    memcpy(local->eye_position, at, sizeof at);
    const float forward[3] = {0, 0, 1};
    memcpy(local->orientation, forward, sizeof forward);
    local_player_id = LOCAL;
    local_status.blocks = 50;
    local_status.health = 100;
    local_status.team_selection = SELECTION_NONE;
    Player* gun = &players[CASING_SLOT];
    gun->weapon = 0;
    const float origin[3] = {CAMERA_X, camera_y - 0.5f, CAMERA_Z + 6}, direction[3] = {1, 0, 0.2f};
    memcpy(gun->casing_origin, origin, sizeof origin);
    memcpy(gun->casing_direction, direction, sizeof direction);
    gun->orientation[2] = 1;
}

void show_players(bool shown) {
    for (int i = 0; i < SHOWN; i++)
        players[i].connected = players[i].alive = shown;
    players[LOCAL].connected = players[LOCAL].alive = shown;
}

// Bursts around the players and tracers crossing the view, all in the
// frustum; a quarter of the cases of bench_effects_render's full ring.
void fill_effects(int particles, int casings, int tracers) {
    particle_clear();
    tracer_clear();
    for (int i = 0; i < casings; i++)
        particle_add_casing(CASING_SLOT);
    for (int i = 0; particle_count() < particles; i++) {
        const Player* p = &players[i % SHOWN];
        particle_add_debris(0x30A0F0 + (uint32_t)(i % 7) * 0x10, p->position[0], p->position[1] + 0.5f,
                            p->position[2], 2.5f, 1, 1, 0.1f, 0.25f);
    }
    // Spread out, as a burst is a moment after it starts; the clock stands,
    // so none expires.
    for (int i = 0; i < 12; i++)
        particles_step(1.0f / 60);
    CameraHit none = {};
    none.type = CAMERA_HIT_NONE;
    for (int i = 0; i < tracers; i++) {
        float distance = 4.0f + (float)(i % 40);
        float x = CAMERA_X - 0.4f * distance + (float)(i % 7) * 0.1f * distance;
        tracer_add(i % 3, x, camera_y - 1.5f + (float)(i % 5) * 0.3f, CAMERA_Z + distance, 0.2f * ((i & 1) ? 1 : -1),
                   0.01f, 1, &none);
    }
}

// With FRAME_PARTS set, the fight frame's parts apart as well: the HUD
// alone, the players alone, the effects alone, the full rings alone (each
// over the world); with FRAME_ONLY=name that one frame alone, for a profiler;
// with RINGS=particles,casings,tracers the rings-alone frame holds those.
// The scores frame is the fight frame with the scoreboard held.
enum Scene { WORLD, FIGHT, FULL, ABOVE, SCORES, HUD_ONLY, PLAYERS_ONLY, EFFECTS_ONLY, RINGS_ONLY, SCENES };
const char* const SCENE_NAMES[SCENES] = {"world", "fight", "full",    "above", "scores",
                                         "hud",   "players", "effects", "rings"};
int scenes = SCORES + 1;
int profiled = -1; // FRAME_ONLY: this scene alone, round after round (for a profiler)

void set_scene(Scene s) {
    bool game = s == FIGHT || s == FULL || s == HUD_ONLY || s == SCORES;
    show_players(s == FIGHT || s == FULL || s == PLAYERS_ONLY || s == SCORES);
    active_hud = game ? &screen_game : &rh::world_screen;
    key_state[ACTION_VIEW_SCORE] = s == SCORES;
    if (s == FIGHT || s == EFFECTS_ONLY || s == SCORES)
        fill_effects(1024, 32, 128);
    else if (s == RINGS_ONLY && getenv("RINGS")) {
        int a = 0, b = 0, c = 0;
        sscanf(getenv("RINGS"), "%d,%d,%d", &a, &b, &c);
        fill_effects(std::clamp(a, 0, PARTICLE_CAPACITY - 1), std::clamp(b, 0, 256), std::clamp(c, 0, TRACER_CAPACITY));
    } else if (s == FULL || s == RINGS_ONLY)
        fill_effects(PARTICLE_CAPACITY - 1, 256, TRACER_CAPACITY);
    else
        fill_effects(0, 0, 0);
    if (s == ABOVE)
        rh::place_camera(CAMERA_FREE, 120, 110, 120, 0.785f, 2.3f);
    else
        rh::place_camera(s == WORLD ? CAMERA_FREE : CAMERA_FIRST_PERSON, CAMERA_X, camera_y, CAMERA_Z, 0.0f, 1.62f);
}

struct Totals {
    std::vector<double> ms;  // each frame's
    std::vector<double> cpu; // the main thread's processor time in each frame, ms
    long calls = 0, vertices = 0, primitives = 0, chunk_vertices = 0, allocations = 0, frames = 0;
    long cubes = 0, points = 0; // particles drawn as cubes and as points
    // The median frame: other programs on a shared machine make single
    // frames slow, which the median does not follow.
    static double median_of(std::vector<double>& v) {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    double median() { return median_of(ms); }
    double cpu_median() { return median_of(cpu); }
};

// This thread's processor time: the part of a frame the main thread spends,
// which a busy machine does not stretch the way it stretches wall time.
double thread_cpu_ms() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

void draw(Scene s, Totals* t) {
    set_scene(s);
    gl_calls = gl_vertices = gl_primitives = 0;
    own_allocations = 0;
    counting = true;
    auto start = std::chrono::steady_clock::now();
    double cpu_start = thread_cpu_ms();
    display();
    glFinish();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    double cpu = thread_cpu_ms() - cpu_start;
    counting = false;
    t->ms.push_back(ms);
    t->cpu.push_back(cpu);
    t->calls += gl_calls;
    t->vertices += gl_vertices;
    t->primitives += gl_primitives;
    t->chunk_vertices += chunk_stats.vertices;
    t->cubes += particle_stats.cubes;
    t->points += particle_stats.points;
    t->allocations += own_allocations.load();
    t->frames++;
    window_update(); // swap and events, as the client does, untimed
}

void BM_Frames(benchmark::State& state) {
    Totals totals[SCENES];
    for (Totals& t : totals)
        t.ms.reserve(100000);
    for (int round = 0; round < 5; round++) // settle: meshes, atlases, uploads
        for (int s = 0; s < scenes; s++) {
            Totals unused;
            draw((Scene)s, &unused);
        }
    for (auto _ : state)
        for (int s = 0; s < scenes; s++)
            if (profiled < 0 || s == profiled)
                draw((Scene)s, &totals[s]);
    for (int s = 0; s < scenes; s++) {
        Totals& t = totals[s];
        if (t.frames == 0)
            continue;
        double n = t.frames ? (double)t.frames : 1.0;
        std::string name = SCENE_NAMES[s];
        state.counters[name + "_ms"] = totals[s].median();
        state.counters[name + "_cpu_ms"] = totals[s].cpu_median();
        state.counters[name + "_calls"] = (double)t.calls / n;
        state.counters[name + "_vertices"] = (double)t.vertices / n;
        state.counters[name + "_primitives"] = (double)t.primitives / n;
        state.counters[name + "_chunk_vertices"] = (double)t.chunk_vertices / n;
        state.counters[name + "_own_allocs"] = (double)t.allocations / n;
        if (t.cubes + t.points > 0) {
            state.counters[name + "_cubes"] = (double)t.cubes / n;
            state.counters[name + "_points"] = (double)t.points / n;
        }
    }
    if (profiled < 0) {
        state.counters["fight_ratio"] = totals[FIGHT].median() / totals[WORLD].median();
        state.counters["full_ratio"] = totals[FULL].median() / totals[WORLD].median();
        state.counters["scores_over_fight_ms"] = totals[SCORES].median() - totals[FIGHT].median();
    }
}
BENCHMARK(BM_Frames)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time(15.0));

} // namespace

int main(int argc, char** argv) {
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "needs an X server in DISPLAY\n");
        return 1;
    }
    rh::open(800, 600);
    // The loader's entry points are pointers that resolve on their first
    // call and then point at the driver: call each once (drawing nothing),
    // then put the counting ones in their place.
    const GLint none_first = 0;
    const GLsizei none = 0;
    glDrawArrays(GL_POINTS, 0, 0);
    glMultiDrawArrays(GL_POINTS, &none_first, &none, 1);
    glDrawRangeElements(GL_POINTS, 0, 0, 0, GL_UNSIGNED_INT, nullptr);
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glEndList();
    glCallList(list);
    glDeleteLists(list, 1);
    real_draw_arrays = glDrawArrays;
    glDrawArrays = counted_draw_arrays;
    real_call_list = glCallList;
    glCallList = counted_call_list;
    real_multi_draw = glMultiDrawArrays;
    glMultiDrawArrays = counted_multi_draw;
    real_draw_range = glDrawRangeElements;
    glDrawRangeElements = counted_draw_range;
    if (chdir(CRAGMOOR_RUN_DIR) != 0)
        return 1;
    texture_init();
    particle_init();
    tracer_init();
    models_load();
    particle_clock = frozen_clock;
    tracer_clock = frozen_clock;
    // FRAME_AO=1: the world with ambient occlusion, as the shipped config.ini has it.
    // FRAME_SHADE=0: its occlusion in the vertex colours only (faces shaded alike join).
    settings.ambient_occlusion = getenv("FRAME_AO") && atoi(getenv("FRAME_AO")) != 0;
    chunk_shade_occlusion = !(getenv("FRAME_SHADE") && atoi(getenv("FRAME_SHADE")) == 0);
    rh::load_generated(7);
    if (!rh::wait_chunks())
        return 1;
    fill_game();
    printf("renderer: %s; camera at %.1f %.1f %.1f\n", (const char*)glGetString(GL_RENDERER), CAMERA_X, camera_y,
           CAMERA_Z);
    if (getenv("FRAME_PARTS") || getenv("FRAME_ONLY"))
        scenes = SCENES;
    for (int s = 0; getenv("FRAME_ONLY") && s < SCENES; s++)
        if (strcmp(getenv("FRAME_ONLY"), SCENE_NAMES[s]) == 0)
            profiled = s;
    if (getenv("FRAME_SHOTS")) { // pictures of the frames, to look at
        for (int s = 0; s < scenes; s++) {
            Totals unused;
            for (int i = 0; i < 3; i++)
                draw((Scene)s, &unused);
            set_scene((Scene)s);
            rh::frame();
            rh::save_png(rh::read(), std::string(getenv("FRAME_SHOTS")) + "/" + SCENE_NAMES[s] + ".png");
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// main_modules: the one ordered list of the client's modules.
#include "main_modules.h"

#include "game/camera_controller.h"
#include "game/game_reset.h"
#include "game/grenade.h"
#include "game/map_physics.h"
#include "game/player.h"
#include "game/replay.h"
#include "game/weapon.h"
#include "net/network.h"
#include "net/ping.h"
#include "audio/sound.h"
#include "render/font.h"
#include "render/model.h"
#include "render/particle.h"
#include "render/chunk.h"
#include "render/tesselator.h"
#include "render/texture.h"
#include "render/tracer.h"
#include "scene/replay_draw.h"
#include "scene/scene.h"
#include "ui/hud.h"
#include "world/map.h"

#include <epoxy/gl.h>

namespace {

// Runs as the first init in the list, so the later inits find this state already set. Front faces
// wind counter-clockwise and back faces are culled, so a mesh built with clockwise triangles
// disappears.
void gl_state_init() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearDepth(1.0);
    // With LEQUAL a fragment at exactly the stored depth still passes, so a second pass over the
    // same geometry shows, as does anything drawn at the cleared depth of 1.0. GL's default, LESS,
    // would reject both.
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);
}

// Both adapters sit in the "players" row and share one update; the flag tells it which of the two
// clocks is calling.
void players_fixed(float step) { player_update_all(step, true); }
void players_frame(float step) { player_update_all(step, false); }

// The "scene" row stands before "screens", so the world is down before the screen's own 3-D
// drawing starts.
void world_draw(Hud* screen) {
    if (screen->draws_world)
        scene_draw_world(screen->draws_local_player);
}

void screen_draw_3d(Hud* screen) {
    // A screen may leave this pointer null when it has no 3-D part.
    if (screen->draw_3d)
        screen->draw_3d();
}

// Drops the screen argument to fit the draw_2d signature. Its row follows "screens", so the bar is
// painted over the HUD.
void replay_bar_draw(Hud*) { replay_draw_2d(); }

// name, init, live only, reset connection, reset map, message, fixed step, frame step, draw 3-D, draw 2-D
constexpr ClientModule MODULES[] = {
    {"gl state", gl_state_init, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"map", map_init, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"buffers", gl_check_buffers, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"fonts", font_init, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"players", players_reset, false, nullptr, nullptr, nullptr, players_fixed, players_frame, nullptr, nullptr},
    {"game", nullptr, false, game_reset_connection, game_reset_map, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"recorder", nullptr, false, nullptr, nullptr, replay_record_message, nullptr, nullptr, nullptr, nullptr},
    {"grenades", nullptr, false, nullptr, nullptr, nullptr, grenade_update, nullptr, nullptr, nullptr},
    {"camera", nullptr, false, nullptr, nullptr, nullptr, nullptr, camera_step, nullptr, nullptr},
    {"network", network_init, true, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"ping", ping_init, true, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"models", models_load, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"textures", texture_init, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"sound", sound_init, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"tracers", tracer_init, false, nullptr, nullptr, nullptr, nullptr, tracers_step, nullptr, nullptr},
    {"particles", particle_init, false, nullptr, nullptr, nullptr, nullptr, particles_step, nullptr, nullptr},
    {"debris", nullptr, false, nullptr, nullptr, nullptr, nullptr, debris_update, nullptr, nullptr},
    {"scene", nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr, world_draw, nullptr},
    {"screens", hud_init, false, nullptr, nullptr, nullptr, nullptr, nullptr, screen_draw_3d, hud_pass_2d},
    {"replay bar", nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, replay_bar_draw},
    {"chunks", chunk_init, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"weapon", weapon_init, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"screen fonts", hud_bake_fonts, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

} // namespace

// The count comes from the array's size, so a new row needs no other change here. The array is
// static: the pointer stays valid for the whole run and is not the caller's to free.
const ClientModule* main_modules(int* count) {
    *count = (int)(sizeof MODULES / sizeof MODULES[0]);
    return MODULES;
}

void main_modules_init(bool replaying) {
    // live_only matters only here: in a replay the "network" and "ping" inits are skipped, while
    // the other walks never look at the flag.
    for (const ClientModule& m : MODULES)
        if (m.init && !(replaying && m.live_only))
            m.init();
}

void main_modules_reset_connection() {
    for (const ClientModule& m : MODULES)
        if (m.reset_connection)
            m.reset_connection();
}

// Reached from two hooks, the start of a map transfer and a replay seeking backwards, so a reset
// put in this column must suit both.
void main_modules_reset_map() {
    for (const ClientModule& m : MODULES)
        if (m.reset_map)
            m.reset_map();
}

// Only the recorder fills this column.
void main_modules_message(const uint8_t* message, int length, int64_t now) {
    for (const ClientModule& m : MODULES)
        if (m.message)
            m.message(message, length, now);
}

// Also serves as the game's replay_tick hook, so replays advance through the same steps. Within a
// step the players move before the grenades.
void main_modules_fixed_step(float step) {
    for (const ClientModule& m : MODULES)
        if (m.fixed_step)
            m.fixed_step(step);
}

// May run several times in one frame: main_clock_steps passes a frame of 0.01 s as a step of 0.01,
// but cuts one longer than 1/60 s into steps of 1/60 s and carries the rest over. The camera steps
// after the players, so it follows their updated state.
void main_modules_frame_step(float step) {
    for (const ClientModule& m : MODULES)
        if (m.frame_step)
            m.frame_step(step);
}

void main_modules_draw_3d(Hud* screen) {
    for (const ClientModule& m : MODULES)
        if (m.draw_3d)
            m.draw_3d(screen);
}

// Expects the state pass_2d sets up first: depth test off and a projection in window pixels. With
// no depth test, list order alone decides what covers what.
void main_modules_draw_2d(Hud* screen) {
    for (const ClientModule& m : MODULES)
        if (m.draw_2d)
            m.draw_2d(screen);
}

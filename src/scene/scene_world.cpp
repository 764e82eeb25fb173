// The world pass: the projection and view from the camera, the chunks in
// their fog, the world's objects (effects, grenades, block damage, intels,
// bases and territories), then what depends on the local player and the
// camera: the block outline, build mode's box, the first-person item, every
// player and the debris. Nothing here acts: the tools ran in the game step
// (game/tool_step.h).
#include "scene/scene.h"

#include <epoxy/gl.h>

#include <cmath>

#include "base/config.h"
#include "game/build_tools.h"
#include "game/camera_controller.h"
#include "game/grenade.h"
#include "game/map_physics.h"
#include "game/network_handlers.h"
#include "game/player.h"
#include "game/tool_step.h"
#include "game/weapon.h"
#include "net/network_map.h"
#include "platform/window.h"
#include "render/camera.h"
#include "render/chunk.h"
#include "render/map_draw.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/particle.h"
#include "render/tracer.h"
#include "scene/build_draw.h"
#include "scene/debris_draw.h"
#include "scene/grenade_draw.h"
#include "scene/player_draw.h"
#include "world/map.h"

namespace {

constexpr int FOLLOWED_BLOCKS = 50;    // what a followed player's outline assumes

// One game-mode object at a wire position, drawn at world (x, 64 - z, y).
void draw_object(Kv6Model* model, const float wire[3], int team) {
    float x = wire[0], y = 64.0f - wire[2], z = wire[1];
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return;
    matrix_push();
    matrix_translate(x, y, z);
    kv6_light_at(std::trunc(x), std::trunc(y), std::trunc(z));
    matrix_send_modelview();
    kv6_draw(model, team);
    matrix_pop();
}

void draw_mode_objects() {
    matrix_select(model_matrix);
    kv6_batch_begin(); // the intel and the bases in one draw call
    if (game_state.mode == MODE_CTF) {
        const CtfState& ctf = game_state.ctf;
        for (int team = 0; team < 2; team++)
            if (!(ctf.intel_flags & (1 << team)))
                draw_object(&models[MODEL_INTEL], ctf.intel[team].position, team);
        for (int team = 0; team < 2; team++)
            if (ctf.base[team][0] > 0.0f || ctf.base[team][1] > 0.0f)
                draw_object(&models[MODEL_COMMAND_POST], ctf.base[team], team);
    } else if (game_state.mode == MODE_TC) {
        const TcState& tc = game_state.tc;
        for (int i = 0; i < tc.territory_count && i < TERRITORY_COUNT_MAX; i++)
            draw_object(&models[MODEL_COMMAND_POST], tc.territories[i].position,
                        tc.territories[i].team < 2 ? tc.territories[i].team : 2);
    }
    kv6_batch_end();
}

// The 12 edges of a unit cube at a cell, as 24 line vertices.
void cube_edges(int x, int y, int z, GLshort* out) {
    static const int EDGES[12][2][3] = {
        {{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}, {{0, 0, 1}, {1, 0, 1}}, {{0, 1, 1}, {1, 1, 1}},
        {{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}}, {{0, 0, 1}, {0, 1, 1}}, {{1, 0, 1}, {1, 1, 1}},
        {{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {1, 0, 1}}, {{0, 1, 0}, {0, 1, 1}}, {{1, 1, 0}, {1, 1, 1}},
    };
    for (int e = 0; e < 12; e++)
        for (int v = 0; v < 2; v++) {
            *out++ = (GLshort)(x + EDGES[e][v][0]);
            *out++ = (GLshort)(y + EDGES[e][v][1]);
            *out++ = (GLshort)(z + EDGES[e][v][2]);
        }
}

// The target of a followed player: along its facing from the camera, with
// the build limits. The facing is made unit length first: the cast is 128
// times its length.
bool followed_target(const Player* p, int cell[3]) {
    const float* o = p->orientation_smooth;
    float length = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    RayCastResult* r = voxel_ray_cast(RAY_EMPTY_BEFORE_SOLID, camera.x, camera.y, camera.z, o[0] / length,
                                      o[1] / length, o[2] / length);
    if (!r || r->y <= 1)
        return false;
    float dx = r->x - camera.x, dy = r->y - camera.y, dz = r->z - camera.z;
    if (!(dx * dx + dy * dy + dz * dz < BUILD_REACH_SQUARED))
        return false;
    cell[0] = r->x;
    cell[1] = r->y;
    cell[2] = r->z;
    return true;
}

void draw_block_outline() {
    bool first_person = camera.mode == CAMERA_FIRST_PERSON;
    bool following = (camera.mode == CAMERA_FREE || camera.mode == CAMERA_FOLLOW) && camera.following;
    if (!first_person && !following)
        return;
    int id = first_person ? local_player_id : camera.followed & (PLAYERS_MAX - 1);
    const Player* p = &players[id];
    bool local = id == local_player_id;
    if (p->tool != TOOL_BLOCK || (p->input_keys & KEY_BIT_SPRINT))
        return;
    int target[3];
    if (!(local ? weapon_block_target(target) : followed_target(p, target)))
        return;

    MapCell cells[MAP_CUBE_LINE_MAX];
    int count = 1;
    if (local && block_line.active && (p->fire_bits & FIRE_BIT_SECONDARY)) {
        const int start[3] = {block_line.x, block_line.y, block_line.z};
        count = weapon_line_cells(start, cells);
        if (count == 0)
            return;
        for (int i = 0; i < count; i++)
            cells[i] = protocol_cell_to_world(cells[i]);
    } else {
        cells[0] = {target[0], target[1], target[2]};
    }
    int limit = local ? local_status.blocks : FOLLOWED_BLOCKS;

    matrix_send_modelview();
    glLineWidth(1.0f);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnableClientState(GL_VERTEX_ARRAY);
    GLshort vertices[24 * 3];
    glColor3f(1.0f, 0.0f, 0.0f);
    bool white = false;
    // From the last cell to the first: the first `limit` cells of the line
    // are what the blocks can fill, drawn white; the rest stay red.
    for (int i = count; i >= 1; i--) {
        if (!white && i <= limit) {
            glColor3f(1.0f, 1.0f, 1.0f);
            white = true;
        }
        const MapCell& c = cells[i - 1];
        cube_edges(c.x, c.y, c.z, vertices);
        glVertexPointer(3, GL_SHORT, 0, vertices);
        glDrawArrays(GL_LINES, 0, 24);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glColor3f(1.0f, 1.0f, 1.0f);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

void draw_first_person_item() {
    Player* local = player_local();
    float eye = local->eye_position[1];
    local->eye_position[1] = first_person_weapon_y;
    if (camera.mode == CAMERA_FIRST_PERSON)
        glDepthRange(0.0, 0.05);
    matrix_select(projection_matrix);
    matrix_push();
    matrix_translate(0.0f, -0.25f, 0.0f);
    matrix_send_projection();
    matrix_select(model_matrix);
    player_render(local, local_player_id, nullptr, true, nullptr);
    matrix_select(projection_matrix);
    matrix_pop();
    matrix_send_projection();
    matrix_select(model_matrix);
    glDepthRange(0.0, 1.0);
    local->eye_position[1] = eye;
}

} // namespace

void draw_world_objects() {
    glShadeModel(GL_FLAT);
    kv6_light_at(-1.0f, -1.0f, -1.0f);
    matrix_send_modelview();
    particles_draw();
    tracers_draw();
    grenade_draw();
    map_damage_draw();
    matrix_send_modelview();
    draw_mode_objects();
}

void draw_player_view(bool draws_local_player) {
    bool item_shown = tool_item_shown();
    draw_block_outline();
    build_draw_world();
    if (item_shown && draws_local_player)
        draw_first_person_item();
    matrix_select(model_matrix);
    matrix_send_modelview();
    scene_draw_players();
    matrix_send_modelview();
    debris_draw();
    matrix_send_modelview();
    int cx = (int)std::floor(camera.x), cy = (int)std::floor(camera.y), cz = (int)std::floor(camera.z);
    if (!map_is_air(cx, cy, cz) && cx >= 0 && cx < MAP_SIZE_X && cz >= 0 && cz < MAP_SIZE_Z)
        glClear(GL_COLOR_BUFFER_BIT); // inside a block: the plain fog colour
}

void draw_scene() {
    glShadeModel(settings.ambient_occlusion ? GL_SMOOTH : GL_FLAT);
    matrix_send_modelview();
    chunk_draw_all();
    if (settings.smooth_fog) {
        glFogi(GL_FOG_MODE, GL_EXP2);
        glFogf(GL_FOG_DENSITY, 0.015f);
        glFogfv(GL_FOG_COLOR, fog_color);
        glEnable(GL_FOG);
    }
    // Particles, tracers, grenades, block damage and the game's objects;
    // draw_player_view then adds the players and the translucent debris.
    draw_world_objects();
}

void scene_draw_world(bool draws_local_player) {
    glEnable(GL_DEPTH_TEST);
    glDepthRange(0.0, 1.0);
    chunk_apply_results();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // A minimised window has no area; keep the projection finite anyway.
    float aspect = settings.yres > 0 ? (float)settings.xres / (float)settings.yres : 1.0f;
    matrix_select(projection_matrix);
    matrix_identity();
    matrix_perspective(camera_current_fov(), aspect, 0.1f, settings.render_distance + 64.0f);
    matrix_send_projection();
    matrix_select(view_matrix);
    matrix_identity();
    camera_build_view();
    matrix_select(model_matrix);
    matrix_identity();
    matrix_send_modelview();
    const float light_direction[4] = {0.0f, -1.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light_direction);
    frustum_compute();
    if (network_map_loading)
        return; // no world to draw while a map arrives

    fog_begin();
    draw_scene();
    draw_player_view(draws_local_player);
    fog_end();
    if (settings.smooth_fog)
        glDisable(GL_FOG);
}

// Player drawing figures under an X server (run with DISPLAY set, e.g. a
// private Xvfb): frame time and draw calls at 800 x 600 with 32 players in
// view, beside the same view without them in the same run, and how many
// model meshes were built while drawing (they are built once, not per frame).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "scene/player_draw.h"
#include "scene/scene.h"
#include "render/model.h"
#include "game/player.h"
#include "render_harness.h"

namespace rh = render_harness;

namespace {

// How many of the leading players entries frame() draws. main() sets it to 0 and then to 32 with
// the same players standing in place, so the two measurements differ by the player drawing alone.
int shown_players;

// The world pass as display() draws it, then every player.
void frame() {
    glClearColor(fog_color[0], fog_color[1], fog_color[2], 1);
    chunk_apply_results();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    matrix_select(projection_matrix);
    matrix_identity();
    matrix_perspective(camera_current_fov(), 800.0f / 600.0f, 0.1f, settings.render_distance + 64.0f);
    matrix_send_projection();
    matrix_select(view_matrix);
    matrix_identity();
    camera_build_view();
    matrix_select(model_matrix);
    matrix_identity();
    matrix_send_modelview();
    const float light[4] = {0, -1, 1, 0};
    // Fixed-function GL transforms a light position by the modelview matrix in force at the call,
    // so this has to follow matrix_send_modelview(). The last component, 0, makes it a direction
    // rather than a point.
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    frustum_compute();
    fog_begin();
    draw_scene();
    for (int i = 0; i < shown_players; i++) {
        // Selected again for every player, so player_render() starts on the model matrix whatever
        // the scene or the previous player left selected.
        matrix_select(model_matrix);
        player_render(&players[i], i, nullptr, true, nullptr);
    }
    fog_end();
}

// Time and draw calls are means per frame, while meshes_built is a total over the timed frames.
struct Figures {
    double ms;
    long chunk_calls, model_calls;
    int meshes_built; // during the timed frames
};

// The 30 untimed frames take the first draws, and with them the mesh builds, out of the timing.
Figures measure(int frames) {
    for (int i = 0; i < 30; i++) {
        frame();
        window_update();
    }
    long chunk_calls = 0, model_calls = 0;
    int built = models_build_count();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) {
        int before = models_draw_calls();
        frame();
        // The chunk figure is added whole, as one frame's count. The model figure is a running
        // total, so the difference around frame() is taken.
        chunk_calls += chunk_stats.draw_calls;
        model_calls += models_draw_calls() - before;
        window_update();
    }
    // GL may still have queued work when the loop ends; glFinish() waits for it, so the time
    // covers the drawing and not just the issuing of commands.
    glFinish();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The call counts use integer division and round down: 1000 calls over 300 frames give 3.
    return {seconds * 1000.0 / frames, chunk_calls / frames, model_calls / frames, models_build_count() - built};
}

} // namespace

int main() {
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "needs an X server in DISPLAY\n");
        return 1;
    }
    rh::open(800, 600);
    if (chdir(CRAGMOOR_RUN_DIR) != 0)
        return 1;
    models_load();
    rh::load_generated(7);
    if (!rh::wait_chunks())
        return 1;
    players_reset();
    // Outside slots 0 to 31, so none of the drawn players is the local one.
    local_player_id = 255;
    // 32 players in rows in front of the camera, standing on the ground.
    for (int i = 0; i < 32; i++) {
        Player* p = &players[i];
        p->connected = p->alive = 1;
        p->team = (uint8_t)(i & 1);
        // Tools repeat every 4 players and weapons every 3, so a pair comes back after 12: players
        // 0 and 12 both have tool 0 and weapon 0.
        p->tool = (uint8_t)(i % 4);
        p->weapon = (uint8_t)(i % 3);
        p->input_keys = (uint8_t)(i % 3 == 0 ? KEY_BIT_FORWARD : 0);
        p->velocity[2] = 0.2f;
        // Eight columns 2 apart and four rows 3 apart. Player 13 is in column 5, row 1: x = 120.5
        // + 10 - 7 = 123.5, z = 130.5 + 3 = 133.5.
        float at[3] = {120.5f + (i % 8) * 2.0f - 7.0f, 62.0f, 130.5f + (i / 8) * 3.0f};
        memcpy(p->position, at, sizeof at);
        float o[3] = {0, 0, -1};
        memcpy(p->orientation, o, sizeof o);
        memcpy(p->orientation_smooth, o, sizeof o);
    }
    // Four simulated seconds for the players to drop from height 62 and settle. The measuring loop
    // runs no further physics steps.
    for (int s = 0; s < 240; s++)
        player_update_all(0.016666668f, true);
    for (int i = 0; i < 32; i++)
        players[i].position[1] = players[i].eye_position[1];
    float y = players[0].eye_position[1] + 2;
    printf("renderer: %s, vertex buffers %s\n", (const char*)glGetString(GL_RENDERER), gl_has_buffers ? "yes" : "no");
    for (int points = 0; points <= 1; points++) {
        settings.voxlap_models = points;
        // Follows the change of model style, so meshes built for the previous style are not drawn
        // again and the new style's builds are counted.
        models_invalidate();
        rh::place_camera(CAMERA_FREE, 120.5f, y, 122.0f, 0.0f, 1.75f);
        camera.following = 0;
        shown_players = 0;
        Figures none = measure(300);
        shown_players = 32;
        // Taken before the 30 warm-up frames. With 10 builds here, 16 afterwards and 0 in the
        // timed frames, the line below reports 16 - 10 - 0 = 6 at the first draws.
        int built = models_build_count();
        Figures some = measure(300);
        printf("%s: without players %.2f ms per frame, %ld chunk draw calls; with 32 players %.2f ms per frame, "
               "%ld chunk draw calls + %ld model draw calls; model meshes built at the first draws: %d, "
               "during the 300 timed frames: %d\n",
               points ? "points" : "cubes", none.ms, none.chunk_calls, some.ms, some.chunk_calls, some.model_calls,
               models_build_count() - built - some.meshes_built, some.meshes_built);
    }
    return 0;
}

// Models and players under the real driver: team colours on the black
// voxels, the two draw paths (and the fixed-function points) agreeing on
// where a model is, meshes built once, and the body-part ray test that
// completes the camera's hit test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "scene/player_draw.h"
#include "scene/scene.h"
#include "harness.h"
#include "kv6_fixture.h"
#include "render/model.h"
#include "game/network_handlers.h"
#include "game/player.h"
#include "render_harness.h"

namespace rh = render_harness;

namespace {

harness::XServer* x_server;

void open_once() {
    if (x_server)
        return;
    x_server = new harness::XServer();
    ASSERT_TRUE(x_server->ok());
    setenv("DISPLAY", x_server->display().c_str(), 1);
    rh::open(800, 600);
    ASSERT_EQ(chdir(harness::run_dir().c_str()), 0);
    models_load(); // the game's own files
}

// The world pass's matrices around `draw`, on a plain grey background.
rh::Image frame_with(const std::function<void()>& draw, bool sky = false) {
    if (sky)
        glClearColor(fog_color[0], fog_color[1], fog_color[2], 1);
    else
        glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    matrix_select(projection_matrix);
    matrix_identity();
    matrix_perspective(camera_current_fov(), 800.0f / 600.0f, 0.1f, 192.0f);
    matrix_send_projection();
    matrix_select(view_matrix);
    matrix_identity();
    camera_build_view();
    matrix_select(model_matrix);
    matrix_identity();
    matrix_send_modelview();
    const float light[4] = {0, -1, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    frustum_compute();
    draw();
    glFinish();
    return rh::read();
}

struct Bounds {
    int min_x = 1 << 30, min_y = 1 << 30, max_x = -1, max_y = -1, count = 0;
    float cx() const { return (min_x + max_x) / 2.0f; }
    float cy() const { return (min_y + max_y) / 2.0f; }
};

bool background(const uint8_t* p) { return abs(p[0] - 127) <= 2 && abs(p[1] - 127) <= 2 && abs(p[2] - 127) <= 2; }

Bounds drawn(const rh::Image& image) {
    Bounds b;
    for (int y = 0; y < image.h; y++)
        for (int x = 0; x < image.w; x++)
            if (!background(image.at(x, y))) {
                b.min_x = std::min(b.min_x, x);
                b.max_x = std::max(b.max_x, x);
                b.min_y = std::min(b.min_y, y);
                b.max_y = std::max(b.max_y, y);
                b.count++;
            }
    return b;
}

// An 8 x 8 x 8 cube of one colour, every face open, its normals up.
Kv6Model cube(uint32_t color) {
    std::vector<kv6_fixture::Voxel> voxels;
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 8; y++)
            for (int z = 0; z < 8; z++)
                voxels.push_back({x, y, z, color, 0x3F, 255});
    std::vector<uint8_t> bytes = kv6_fixture::build(8, 8, 8, 4, 4, 8, voxels);
    Kv6Model m = {};
    m.scale = 0.1f;
    EXPECT_TRUE(kv6_load(&m, bytes.data(), bytes.size()));
    return m;
}

class PlayerDraw : public ::testing::Test {
protected:
    void SetUp() override {
        open_once();
        settings.voxlap_models = 0;
        settings.multisamples = 0;
        map_init();
        players_reset();
        local_player_id = 0;
        game_state.teams[0].color[0] = 200; // red team
        game_state.teams[0].color[1] = game_state.teams[0].color[2] = 0;
        game_state.teams[1].color[0] = game_state.teams[1].color[1] = 0;
        game_state.teams[1].color[2] = 200; // blue team
        // Looking along +z at (256, 32, 260).
        rh::place_camera(CAMERA_FREE, 256, 32, 256, 0, 1.5707964f);
        camera.following = 0;
    }
    // Draws the model at (256, 32, 260) with one of the two paths.
    rh::Image draw_model(Kv6Model* m, int team, bool points) {
        settings.voxlap_models = points;
        auto draw = [&] {
            matrix_push();
            matrix_translate(256, 32, 260);
            matrix_send_modelview();
            kv6_light_at(256, 32, 260);
            kv6_draw(m, team);
            matrix_pop();
        };
        frame_with(draw); // the cube path builds in its first draw and shows nothing
        return frame_with(draw);
    }
};

TEST_F(PlayerDraw, BlackVoxelsTakeTheTeamColourAtThreeQuarters) {
    struct Case {
        int team;
        int channel; // the only channel lit, -1 for black
    };
    const Case cases[] = {{0, 0}, {1, 2}, {255, -1}};
    for (bool points : {false, true}) {
        Kv6Model m = cube(0x000000);
        for (const Case& c : cases) {
            rh::Image image = draw_model(&m, c.team, points);
            const uint8_t* p = image.at(400, 300);
            for (int ch = 0; ch < 3; ch++) {
                if (ch == c.channel) {
                    EXPECT_GT(p[ch], 40) << "team " << c.team << " points " << points;
                    EXPECT_LE(p[ch], 150 + 2) << "team " << c.team << " points " << points; // 0.75 x 200
                } else {
                    EXPECT_LE(p[ch], 2) << "team " << c.team << " channel " << ch << " points " << points;
                }
            }
        }
        kv6_clear(&m);
    }
}

TEST_F(PlayerDraw, ColouredVoxelsKeepTheirColourAndTheBlockTakesTheModelColour) {
    Kv6Model green = cube(0x00FF00); // B | G << 8 | R << 16
    rh::Image image = draw_model(&green, 0, false);
    const uint8_t* p = image.at(400, 300);
    EXPECT_LE(p[0], 2);
    EXPECT_GT(p[1], 60);
    EXPECT_LE(p[2], 2);
    kv6_clear(&green);

    Kv6Model white = cube(0xFFFFFF);
    white.colorless = 1;
    white.red = 0;
    white.green = 0;
    white.blue = 1;
    for (bool points : {false, true}) {
        image = draw_model(&white, 0, points);
        p = image.at(400, 300);
        EXPECT_LE(p[0], 2) << points;
        EXPECT_LE(p[1], 2) << points;
        EXPECT_GT(p[2], 60) << points;
        models_invalidate();
        kv6_clear(&white);
        white = cube(0xFFFFFF);
        white.colorless = 1;
        white.red = white.green = 0;
        white.blue = 1;
    }
    kv6_clear(&white);
}

TEST_F(PlayerDraw, CubesPointsAndFixedFunctionPointsAgreeOnWhereTheModelIs) {
    Kv6Model m = cube(0x3050A0);
    Bounds cubes = drawn(draw_model(&m, 0, false));
    kv6_clear(&m);
    m = cube(0x3050A0);
    Bounds points = drawn(draw_model(&m, 0, true));
    kv6_clear(&m);
    gl_has_buffers = false; // the fixed-function point path, in display lists
    m = cube(0x3050A0);
    Bounds fixed = drawn(draw_model(&m, 0, true));
    kv6_clear(&m);
    gl_has_buffers = true;
    ASSERT_GT(cubes.count, 100);
    for (const Bounds* other : {&points, &fixed}) {
        ASSERT_GT(other->count, 100);
        EXPECT_NEAR(other->cx(), cubes.cx(), 4);
        EXPECT_NEAR(other->cy(), cubes.cy(), 4);
        EXPECT_NEAR(other->max_x - other->min_x, cubes.max_x - cubes.min_x, 0.25f * (cubes.max_x - cubes.min_x));
    }
}

TEST_F(PlayerDraw, MeshesAreBuiltOnceAndRebuiltOnlyAfterInvalidation) {
    Kv6Model m = cube(0x3050A0);
    int before = models_build_count();
    for (int i = 0; i < 10; i++)
        draw_model(&m, 0, true);
    EXPECT_EQ(models_build_count(), before + 1);
    kv6_clear(&m);
    m = cube(0x3050A0);
    for (int i = 0; i < 10; i++)
        draw_model(&m, 0, false);
    EXPECT_EQ(models_build_count(), before + 2);
    kv6_clear(&m);
}

// A player of team 0 standing at (256, 30, 260), facing -x (towards the ray).
Player* place_player(int id) {
    Player* p = &players[id];
    p->connected = p->alive = 1;
    p->team = 0;
    p->tool = TOOL_GUN;
    p->weapon = 0;
    float at[3] = {256.5f, 30, 260.5f};
    memcpy(p->position, at, sizeof at);
    memcpy(p->eye_position, at, sizeof at);
    float facing[3] = {-1, 0, 0};
    memcpy(p->orientation, facing, sizeof facing);
    memcpy(p->orientation_smooth, facing, sizeof facing);
    return p;
}

TEST_F(PlayerDraw, ARayFindsTheBodyPartItCrosses) {
    place_player(3);
    float anchor = 30 + 0.85f; // others are drawn 0.85 above the eye
    struct Case {
        const char* what;
        float height, side;
        int type;
        int hit_type;
    } cases[] = {
        {"head", anchor + 0.3f, 0, CAMERA_HIT_PLAYER, 1},
        {"torso", anchor - 0.45f, 0, CAMERA_HIT_PLAYER, 0},
        {"a leg", anchor - 1.5f, 0.25f, CAMERA_HIT_PLAYER, 3},
        {"between the legs", anchor - 1.5f, 0, CAMERA_HIT_NONE, 0},
        {"over the head", anchor + 1.5f, 0, CAMERA_HIT_NONE, 0},
    };
    for (const Case& c : cases) {
        float origin[3] = {250.5f, c.height, 260.5f + c.side}, direction[3] = {1, 0, 0};
        CameraHit hit;
        camera_ray_hit(&hit, -1, origin, direction, 128);
        EXPECT_EQ(hit.type, c.type) << c.what;
        if (c.type == CAMERA_HIT_PLAYER) {
            EXPECT_EQ(hit.player, 3) << c.what;
            EXPECT_EQ(hit.hit_type, c.hit_type) << c.what;
            EXPECT_NEAR(hit.distance, 5.6f, 0.5f) << c.what;
        }
    }
    // The shooter himself is excluded, and a block in front wins.
    float origin[3] = {250.5f, anchor + 0.3f, 260.5f}, direction[3] = {1, 0, 0};
    CameraHit hit;
    camera_ray_hit(&hit, 3, origin, direction, 128);
    EXPECT_EQ(hit.type, CAMERA_HIT_NONE);
    map_set(253, (int)(anchor + 0.3f), 260, 0x808080);
    camera_ray_hit(&hit, -1, origin, direction, 128);
    EXPECT_EQ(hit.type, CAMERA_HIT_BLOCK);
}

TEST_F(PlayerDraw, APlayerIsDrawnInItsTeamColourWithItsScreenBox) {
    Player* p = place_player(3);
    p->orientation[0] = p->orientation_smooth[0] = 0;
    p->orientation[2] = p->orientation_smooth[2] = -1; // facing the camera
    rh::place_camera(CAMERA_FREE, 256.5f, 31.5f, 256.5f, 0, 1.5707964f);
    auto draw = [&] { player_render(p, 3, nullptr, true, nullptr); };
    frame_with(draw);
    rh::Image image = frame_with(draw);
    Bounds b = drawn(image);
    ASSERT_GT(b.count, 500);
    // The screen box (normalised device coordinates) covers what was drawn.
    EXPECT_LE((p->screen_min[0] * 0.5f + 0.5f) * 800, b.min_x + 2);
    EXPECT_GE((p->screen_max[0] * 0.5f + 0.5f) * 800, b.max_x - 2);
    EXPECT_LE((p->screen_min[1] * 0.5f + 0.5f) * 600, b.min_y + 2);
    EXPECT_GE((p->screen_max[1] * 0.5f + 0.5f) * 600, b.max_y - 2);
    int red = 0;
    for (int y = b.min_y; y <= b.max_y; y++)
        for (int x = b.min_x; x <= b.max_x; x++) {
            const uint8_t* q = image.at(x, y);
            if (q[0] > 40 && q[1] < 8 && q[2] < 8)
                red++;
        }
    EXPECT_GT(red, 100); // the team's colour on the cap and the shirt
}

TEST_F(PlayerDraw, AFacingStraightUpOrZeroDrawsWithoutNaN) {
    Player* p = place_player(4);
    const float facings[][3] = {{0, 1, 0}, {0, -1, 0}, {0, 0, 0}};
    for (const auto& f : facings) {
        memcpy(p->orientation_smooth, f, sizeof f);
        memcpy(p->orientation, f, sizeof f);
        p->velocity[0] = 0.3f;
        p->velocity[2] = 0.2f;
        p->leg_swap_time = -1000000; // a swing value from long ago stays bounded
        float ray[6] = {250.5f, 30.5f, 260.5f, 1, 0, 0};
        PlayerHitRecord hit;
        matrix_select(model_matrix);
        matrix_identity(); // as the world pass leaves it
        player_render(p, 4, ray, true, &hit);
        EXPECT_TRUE(hit.parts & PLAYER_PART_TORSO);
        for (float v : {p->screen_min[0], p->screen_min[1], p->screen_max[0], p->screen_max[1]})
            EXPECT_TRUE(std::isfinite(v));
        EXPECT_TRUE(std::isfinite(p->casing_origin[0]));
    }
}

TEST_F(PlayerDraw, FacingSmoothingKeepsUnitLengthAtAnyFrameRate) {
    Player* p = place_player(5);
    float target[3] = {0, 0, 1};
    memcpy(p->orientation, target, sizeof target);
    for (float fps : {30.0f, 60.0f, 240.0f}) {
        float start[3] = {1, 0, 0};
        memcpy(p->orientation_smooth, start, sizeof start);
        for (int i = 0; i < (int)fps * 2; i++)
            player_smooth(1.0f / fps);
        const float* s = p->orientation_smooth;
        EXPECT_NEAR(s[2], 1.0f, 0.01f) << fps;
        EXPECT_LE(sqrtf(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]), 1.0001f) << fps;
    }
}

} // namespace

namespace {

// The upright, enlarged pixels of a window rectangle (for a look at a far
// player), nearest neighbour.
rh::Image enlarged(const rh::Image& image, int x0, int y0, int w, int h, int k) {
    rh::Image out;
    out.w = w * k;
    out.h = h * k;
    out.rgba.resize((size_t)out.w * out.h * 4);
    for (int y = 0; y < out.h; y++)
        for (int x = 0; x < out.w; x++) {
            int sx = std::clamp(x0 + x / k, 0, image.w - 1), sy = std::clamp(y0 + y / k, 0, image.h - 1);
            memcpy(&out.rgba[4 * ((size_t)y * out.w + x)], image.at(sx, sy), 4);
        }
    return out;
}

// The two pictures side by side around (x0, y0)-(x1, y1), the first on the
// left, enlarged to about 300 pixels high.
rh::Image side_by_side(const rh::Image images[2], int x0, int y0, int x1, int y1) {
    int w = x1 - x0 + 9, h = y1 - y0 + 9, k = std::max(1, 300 / h);
    rh::Image pair;
    pair.w = 2 * w * k;
    pair.h = h * k;
    pair.rgba.resize((size_t)pair.w * pair.h * 4);
    for (int side = 0; side < 2; side++) {
        rh::Image part = enlarged(images[side], x0 - 4, y0 - 4, w, h, k);
        for (int y = 0; y < part.h; y++)
            memcpy(&pair.rgba[4 * ((size_t)y * pair.w + side * part.w)], &part.rgba[4 * (size_t)y * part.w],
                   4 * (size_t)part.w);
    }
    return pair;
}

// A player 3, 15, 35 and 60 blocks away drawn as before (every voxel face
// its own quad, every model at full detail) and as now (joined faces,
// coarser levels far away): the same pixels up close, nearly the same far
// away.
// The pictures, both side by side, go to render_shots/ for a look.
TEST_F(PlayerDraw, JoinedFacesAndCoarserLevelsLookLikeEveryVoxelFace) {
    auto world = std::make_unique<MapgenWorld>();
    mapgen_fixture_flat(world.get());
    rh::load_world(*world);
    ASSERT_TRUE(rh::wait_chunks());
    std::string dir = std::string(CRAGMOOR_BINARY_DIR) + "/render_shots";
    mkdir(dir.c_str(), 0755);
    Player* p = place_player(3);
    float at[3] = {256.5f, 5.25f, 256.5f};
    memcpy(p->position, at, sizeof at);
    memcpy(p->eye_position, at, sizeof at);
    float facing[3] = {-0.6f, 0, -0.8f};
    memcpy(p->orientation, facing, sizeof facing);
    memcpy(p->orientation_smooth, facing, sizeof facing);
    auto scene = [&] {
        fog_begin();
        draw_scene();
        matrix_select(model_matrix);
        player_render(p, 3, nullptr, true, nullptr);
        fog_end();
    };
    auto empty = [&] {
        fog_begin();
        draw_scene();
        fog_end();
    };
    struct Case {
        float distance;
        double most_changed; // share of the player's pixels that may change visibly
    };
    // Near, every voxel; from 3 pixels a voxel (about 12 blocks here) cells of
    // two voxels, from 1.5 (about 25) of four: the cells' edges and the
    // small features they average (eyes, the gun's sight) change.
    for (const Case c : {Case{3, 0.01}, Case{15, 0.2}, Case{35, 0.3}, Case{60, 0.25}, Case{90, 0.3}}) {
        rh::place_camera(CAMERA_FREE, 256.5f, 5.9f, 256.5f - c.distance, 0, 1.5707964f);
        camera.following = 0;
        rh::Image images[2], ground = frame_with(empty, true);
        for (int now = 0; now < 2; now++) {
            kv6_join_faces = now;
            kv6_levels_enabled = now;
            models_invalidate();
            frame_with(scene, true); // builds the meshes
            images[now] = frame_with(scene, true);
        }
        kv6_join_faces = kv6_levels_enabled = true;
        models_invalidate();
        int player = 0, changed = 0;
        int x0 = ground.w, y0 = ground.h, x1 = 0, y1 = 0;
        for (int y = 0; y < ground.h; y++)
            for (int x = 0; x < ground.w; x++) {
                const uint8_t *g = ground.at(x, y), *a = images[0].at(x, y), *b = images[1].at(x, y);
                bool on_player = memcmp(g, a, 3) != 0 || memcmp(g, b, 3) != 0;
                if (!on_player)
                    continue;
                player++;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                int worst = 0;
                for (int ch = 0; ch < 3; ch++)
                    worst = std::max(worst, abs(a[ch] - b[ch]));
                changed += worst > 48;
            }
        ASSERT_GT(player, 40) << c.distance;
        double share = (double)changed / player;
        printf("%.0f blocks: %d player pixels, %.1f %% changed visibly\n", c.distance, player, 100 * share);
        EXPECT_LE(share, c.most_changed) << c.distance;
        char name[64];
        snprintf(name, sizeof name, "/player_levels_%.0f_blocks.png", c.distance);
        EXPECT_TRUE(rh::save_png(side_by_side(images, x0, y0, x1, y1), dir + name));
    }
}

// Players under half a pixel a voxel drawn as one box a part, in the mean
// of the part's colours and its team's, against their cells of four
// voxels: two players of each team 80 and 110 blocks away, each about its
// pixels in about its colours, the teams still told apart.
TEST_F(PlayerDraw, FarPlayersAsBoxesKeepTheirSizeAndTeamColour) {
    auto world = std::make_unique<MapgenWorld>();
    mapgen_fixture_flat(world.get());
    rh::load_world(*world);
    ASSERT_TRUE(rh::wait_chunks());
    std::string dir = std::string(CRAGMOOR_BINARY_DIR) + "/render_shots";
    mkdir(dir.c_str(), 0755);
    struct Cast {
        int id, team;
        float x, distance;
    };
    const Cast cast[] = {{3, 0, 250.5f, 80}, {4, 1, 262.5f, 80}, {5, 0, 240.5f, 110}, {6, 1, 272.5f, 110}};
    for (const Cast& c : cast) {
        Player* p = place_player(c.id);
        p->team = c.team;
        p->name[0] = 0; // no tag over it
        float at[3] = {c.x, 5.25f, 256.5f + c.distance};
        memcpy(p->position, at, sizeof at);
        memcpy(p->eye_position, at, sizeof at);
        float facing[3] = {-0.6f, 0, -0.8f};
        memcpy(p->orientation, facing, sizeof facing);
        memcpy(p->orientation_smooth, facing, sizeof facing);
    }
    auto scene = [&](bool players) {
        fog_begin();
        draw_scene();
        matrix_select(model_matrix);
        if (players)
            scene_draw_players();
        fog_end();
    };
    rh::place_camera(CAMERA_FREE, 256.5f, 5.9f, 256.5f, 0, 1.5707964f);
    camera.following = 0;
    rh::Image ground = frame_with([&] { scene(false); }, true), images[2];
    for (int boxes = 0; boxes < 2; boxes++) {
        kv6_far_boxes = boxes;
        frame_with([&] { scene(true); }, true); // builds the meshes
        images[boxes] = frame_with([&] { scene(true); }, true);
    }
    kv6_far_boxes = true;
    int differ = 0;
    for (size_t i = 0; i < images[0].rgba.size(); i += 4)
        differ += memcmp(&images[0].rgba[i], &images[1].rgba[i], 3) != 0;
    EXPECT_GT(differ, 20) << "the far players are boxes";
    int x0 = ground.w, y0 = ground.h, x1 = 0, y1 = 0;
    for (const Cast& c : cast) {
        // The player's pixels: those either picture changed, in its column.
        int sx = 0, sy = 0;
        ASSERT_TRUE(rh::project(c.x, 6.0f, 256.5f + c.distance, &sx, &sy));
        int pixels[2] = {0, 0};
        double sum[2][3] = {};
        for (int y = std::max(0, sy - 40); y < std::min(ground.h, sy + 40); y++)
            for (int x = std::max(0, sx - 12); x < std::min(ground.w, sx + 12); x++)
                for (int k = 0; k < 2; k++) {
                    const uint8_t *g = ground.at(x, y), *a = images[k].at(x, y);
                    if (memcmp(g, a, 3) == 0)
                        continue;
                    pixels[k]++;
                    for (int ch = 0; ch < 3; ch++)
                        sum[k][ch] += a[ch];
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
        ASSERT_GT(pixels[0], 10) << c.distance;
        double ratio = (double)pixels[1] / pixels[0];
        printf("team %d at %.0f blocks: %d pixels as cells, %d as boxes (%.2f); mean %.0f %.0f %.0f against %.0f "
               "%.0f %.0f\n",
               c.team, c.distance, pixels[0], pixels[1], ratio, sum[0][0] / pixels[0], sum[0][1] / pixels[0],
               sum[0][2] / pixels[0], sum[1][0] / pixels[1], sum[1][1] / pixels[1], sum[1][2] / pixels[1]);
        EXPECT_GT(ratio, 0.8) << c.distance;
        EXPECT_LT(ratio, 1.25) << c.distance;
        for (int ch = 0; ch < 3; ch++)
            EXPECT_NEAR(sum[1][ch] / pixels[1], sum[0][ch] / pixels[0], 10) << c.distance << " channel " << ch;
    }
    EXPECT_TRUE(rh::save_png(side_by_side(images, x0, y0, x1, y1), dir + "/player_boxes_80_110_blocks.png"));
    for (const Cast& c : cast)
        players[c.id].connected = players[c.id].alive = 0;
}

// The players lit on the CPU and drawn in one call, and as the driver lit
// them one batch each: two teams, a block in its colour, a player in the
// shade of a roof (another light level), crouching and standing, near and
// far, with plain and with smooth fog (which the driver keeps lighting).
TEST_F(PlayerDraw, PlayersLitOnTheCpuInOneCallLookAsTheDriverLitThem) {
    auto world = std::make_unique<MapgenWorld>();
    mapgen_fixture_flat(world.get());
    rh::load_world(*world);
    ASSERT_TRUE(rh::wait_chunks());
    for (int x = 258; x <= 262; x++) // a roof over the last player
        for (int z = 240; z <= 262; z++)
            map_set(x, 12, z, 0x808080);
    std::string dir = std::string(CRAGMOOR_BINARY_DIR) + "/render_shots";
    mkdir(dir.c_str(), 0755);
    const struct {
        int team, tool;
        bool crouch;
        float x;
    } cast[] = {{0, TOOL_GUN, false, 255.0f}, {1, TOOL_SPADE, true, 256.5f}, {0, TOOL_BLOCK, false, 258.0f},
                {1, TOOL_GRENADE, false, 259.5f}};
    Player* shown[4];
    for (int i = 0; i < 4; i++) {
        Player* p = shown[i] = place_player(3 + i);
        p->team = (uint8_t)cast[i].team;
        p->tool = (uint8_t)cast[i].tool;
        p->input_keys = cast[i].crouch ? KEY_BIT_CROUCH : 0;
        p->block_color[0] = 200, p->block_color[1] = 120, p->block_color[2] = 40;
        float at[3] = {cast[i].x, cast[i].crouch ? 4.35f : 5.25f, 256.5f};
        memcpy(p->position, at, sizeof at);
        memcpy(p->eye_position, at, sizeof at);
        float facing[3] = {i % 2 ? 0.6f : -0.6f, 0, -0.8f};
        memcpy(p->orientation, facing, sizeof facing);
        memcpy(p->orientation_smooth, facing, sizeof facing);
    }
    // The same geometry both ways: the far boxes are the CPU-lit batch's only.
    kv6_far_boxes = false;
    auto scene = [&](bool baked) {
        kv6_bake_light = baked;
        fog_begin();
        draw_scene();
        matrix_select(model_matrix);
        if (baked)
            kv6_batch_begin(); // as the game draws every player
        for (int i = 0; i < 4; i++)
            player_render(shown[i], 3 + i, nullptr, true, nullptr);
        if (baked)
            kv6_batch_end();
        fog_end();
        if (settings.smooth_fog)
            glDisable(GL_FOG);
        kv6_bake_light = true;
    };
    for (int smooth : {0, 1})
        for (float distance : {3.0f, 15.0f, 60.0f}) {
            settings.smooth_fog = smooth;
            rh::place_camera(CAMERA_FREE, 257.5f, 5.9f, 256.5f - distance, 0, 1.5707964f);
            camera.following = 0;
            rh::Image images[2];
            for (int baked = 0; baked < 2; baked++) {
                frame_with([&] { scene(baked); }, true); // builds the meshes
                images[baked] = frame_with([&] { scene(baked); }, true);
            }
            int worst = 0, off = 0;
            int x0 = images[0].w, y0 = images[0].h, x1 = 0, y1 = 0;
            for (int y = 0; y < images[0].h; y++)
                for (int x = 0; x < images[0].w; x++) {
                    const uint8_t *a = images[0].at(x, y), *b = images[1].at(x, y);
                    int d = 0;
                    for (int ch = 0; ch < 3; ch++)
                        d = std::max(d, abs(a[ch] - b[ch]));
                    worst = std::max(worst, d);
                    off += d > 2;
                    if (d > 0)
                        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
            printf("smooth fog %d, %.0f blocks: largest difference %d, %d pixels beyond 2\n", smooth, distance, worst,
                   off);
            EXPECT_EQ(off, 0) << "smooth fog " << smooth << ", " << distance << " blocks";
            if (smooth == 0 && x1 >= x0) {
                char name[64];
                snprintf(name, sizeof name, "/players_lit_on_cpu_%.0f_blocks.png", distance);
                EXPECT_TRUE(rh::save_png(side_by_side(images, x0, y0, x1, y1), dir + name));
            }
        }
    settings.smooth_fog = 0;
    kv6_far_boxes = true;
}

// Pictures of players on the flat fixture for a look (written to the build
// folder's render_shots/): from the front, the side and the back, crouched,
// and the local player's first-person view.
TEST_F(PlayerDraw, Screenshots) {
    auto world = std::make_unique<MapgenWorld>();
    mapgen_fixture_flat(world.get());
    rh::load_world(*world);
    ASSERT_TRUE(rh::wait_chunks());
    std::string dir = std::string(CRAGMOOR_BINARY_DIR) + "/render_shots";
    mkdir(dir.c_str(), 0755);
    Player* p = place_player(3);
    float at[3] = {256.5f, 5.25f, 256.5f}; // standing on the ground at y = 4
    memcpy(p->position, at, sizeof at);
    memcpy(p->eye_position, at, sizeof at);
    float facing[3] = {0, 0, -1};
    memcpy(p->orientation, facing, sizeof facing);
    memcpy(p->orientation_smooth, facing, sizeof facing);
    auto scene = [&] {
        fog_begin();
        draw_scene();
        matrix_select(model_matrix);
        player_render(p, 3, nullptr, true, nullptr);
        fog_end();
    };
    const struct {
        const char* name;
        float x, z, yaw;
        bool crouch;
    } views[] = {
        {"player_front.png", 256.5f, 252.0f, 0.0f, false},
        {"player_side.png", 252.0f, 256.5f, 1.5707964f, false},
        {"player_back.png", 256.5f, 261.0f, 3.1415927f, false},
        {"player_crouch_side.png", 252.0f, 256.5f, 1.5707964f, true},
    };
    for (const auto& v : views) {
        p->input_keys = v.crouch ? KEY_BIT_CROUCH : 0;
        float y = v.crouch ? 4.35f : 5.25f;
        p->position[1] = p->eye_position[1] = y;
        rh::place_camera(CAMERA_FREE, v.x, 5.5f, v.z, v.yaw, 1.65f);
        camera.following = 0;
        frame_with(scene, true);
        rh::Image image = frame_with(scene, true);
        EXPECT_TRUE(rh::save_png(image, dir + "/" + v.name));
    }
    // First person: the local player holding each item.
    Player* me = place_player(0);
    memcpy(me->position, at, sizeof at);
    memcpy(me->eye_position, at, sizeof at);
    rh::place_camera(CAMERA_FIRST_PERSON, at[0], at[1] + 1.1f, at[2], 0, 1.5707964f);
    camera_direction(me->orientation);
    memcpy(me->orientation_smooth, me->orientation, sizeof me->orientation);
    p->position[2] = p->eye_position[2] = 262.5f;
    p->input_keys = 0;
    p->position[1] = p->eye_position[1] = 5.25f;
    auto first_person = [&] {
        scene();
        glDepthRange(0, 0.05);
        matrix_select(projection_matrix);
        matrix_push();
        matrix_translate(0, -0.25f, 0);
        matrix_send_projection();
        matrix_select(model_matrix);
        player_render(me, 0, nullptr, true, nullptr);
        matrix_select(projection_matrix);
        matrix_pop();
        matrix_send_projection();
        matrix_select(model_matrix);
        glDepthRange(0, 1);
    };
    const int tools[] = {TOOL_GUN, TOOL_SPADE, TOOL_BLOCK, TOOL_GRENADE};
    const char* names[] = {"first_person_gun.png", "first_person_spade.png", "first_person_block.png",
                           "first_person_grenade.png"};
    for (int i = 0; i < 4; i++) {
        me->tool = (uint8_t)tools[i];
        me->tool_use_time = -10000; // ms: long ago
        frame_with(first_person, true);
        EXPECT_TRUE(rh::save_png(frame_with(first_person, true), dir + "/" + names[i]));
    }
}

} // namespace

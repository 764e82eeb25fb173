// Effects drawn by the real driver under a private X server: translucent
// falling debris, chips of a destroyed block and tracers in flight over the
// generated map. Writes the screenshots it judges into render_shots/.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "game/map_physics.h"
#include "render/model.h"
#include "render/particle.h"
#include "render_harness.h"
#include "render/tracer.h"

namespace rh = render_harness;

namespace {

harness::XServer* x_server;
int64_t clock_now = 0;
int64_t frozen_clock() { return clock_now; }

void open_once() {
    if (x_server)
        return;
    x_server = new harness::XServer();
    ASSERT_TRUE(x_server->ok());
    setenv("DISPLAY", x_server->display().c_str(), 1);
    ASSERT_EQ(chdir(harness::run_dir().c_str()), 0); // the models are read from kv6/
    rh::open(800, 600);
    particle_init();
    tracer_init();
    models_load();
    particle_clock = frozen_clock;
    tracer_clock = frozen_clock;
}

std::string shot_path(const std::string& name) {
    std::string dir = std::string(CRAGMOOR_BINARY_DIR) + "/render_shots";
    mkdir(dir.c_str(), 0755);
    return dir + "/" + name;
}

int difference(const uint8_t* a, const uint8_t* b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// The pixels of a frame that differ by more than a little from the empty
// one and that `keep` takes: how many, and their mean colour.
struct Coverage {
    int pixels = 0;
    double mean[3] = {0, 0, 0};
};
template <typename Keep>
Coverage coverage(const rh::Image& image, const rh::Image& empty, Keep keep) {
    Coverage c;
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < empty.h; y++)
        for (int x = 0; x < empty.w; x++) {
            const uint8_t* p = image.at(x, y);
            if (difference(p, empty.at(x, y)) <= 30 || !keep(p))
                continue;
            c.pixels++;
            for (int ch = 0; ch < 3; ch++)
                sum[ch] += p[ch];
        }
    for (int ch = 0; ch < 3; ch++)
        c.mean[ch] = c.pixels ? sum[ch] / c.pixels : 0;
    return c;
}

// R, G, B of a colour as the particles take it (R | G << 8 | B << 16).
std::array<uint8_t, 3> color_bytes(uint32_t color) {
    return {(uint8_t)(color & 0xFF), (uint8_t)(color >> 8 & 0xFF), (uint8_t)(color >> 16 & 0xFF)};
}

// Pixels that changed by more than a little between two frames.
int changed_pixels(const rh::Image& a, const rh::Image& b) {
    int n = 0;
    for (int y = 0; y < a.h; y++)
        for (int x = 0; x < a.w; x++)
            n += difference(a.at(x, y), b.at(x, y)) > 30;
    return n;
}

class EffectsRender : public ::testing::Test {
protected:
    void SetUp() override {
        open_once();
        settings.ambient_occlusion = 0;
        settings.smooth_fog = 0;
        auto world = std::make_unique<MapgenWorld>();
        mapgen_fixture_flat(world.get());
        rh::load_world(*world);
        ASSERT_TRUE(rh::wait_chunks());
        debris_reset();
        particle_clear();
        tracer_clear();
        clock_now = 0;
    }
};

TEST_F(EffectsRender, FallingDebrisIsTranslucentInItsColour) {
    // A red slab on one pillar, in front of the camera against the sky.
    const int red = 220 | 30 << 8 | 30 << 16;
    for (int y = 4; y < 14; y++)
        map_set(256, y, 270, red);
    for (int z = 266; z <= 274; z++)
        for (int x = 252; x <= 260; x++)
            map_set(x, 14, z, red);
    ASSERT_TRUE(rh::wait_chunks());
    rh::place_camera(CAMERA_FREE, 256.5f, 12, 250, 0, 1.35f);
    map_set(256, 8, 270, -1);
    map_check_floating(256, 8, 270);
    ASSERT_EQ(debris_alive_count(), 1);
    ASSERT_TRUE(rh::wait_chunks()); // the map no longer holds it
    for (int i = 0; i < 12; i++)
        debris_update(1.0f / 60); // falling and turning a little
    rh::frame();
    rh::Image image = rh::read();
    rh::save_png(image, shot_path("debris.png"));
    const Debris* d = &debris[0];
    int px, py;
    ASSERT_TRUE(rh::project(d->position[0], d->position[1], d->position[2], &px, &py));
    const uint8_t* p = image.at(px, py);
    // Its shaded red shows, blended with the sky behind (alpha 0.8): the
    // slab's colour has almost no blue of its own.
    EXPECT_GT(p[0], 80) << (int)p[0] << "," << (int)p[1] << "," << (int)p[2];
    EXPECT_GT(p[0], p[1] + 25);
    EXPECT_GT(p[2], 40) << "the sky shows through";
    EXPECT_LT(p[0], 200);
}

TEST_F(EffectsRender, ChipsAndTracersShowInTheWorld) {
    rh::place_camera(CAMERA_FREE, 256.5f, 8, 240, 0, 1.45f);
    rh::frame();
    rh::Image before = rh::read();
    // A burst of yellow chips 8 blocks ahead and a fan of tracers from the
    // right, flying across the view.
    particle_add_debris(240 | 220 << 8 | 20 << 16, 256.5f, 8.5f, 248, 2.5f, 1, 64, 0.1f, 0.25f);
    for (int i = 0; i < 10; i++)
        particles_step(1.0f / 60); // the clock stands: they fly but do not shrink
    for (int i = 0; i < 8; i++)
        tracer_add(i % 3, 262, 7.5f + 0.3f * i, 250 + 0.5f * i, -8, 0, 0.6f);
    for (int i = 0; i < 3; i++)
        tracers_step(1.0f / 60); // a little flight: still ahead
    rh::frame();
    rh::Image after = rh::read();
    rh::save_png(after, shot_path("chips_and_tracers.png"));
    int yellow = 0;
    for (int y = 0; y < after.h; y++)
        for (int x = 0; x < after.w; x++) {
            const uint8_t* p = after.at(x, y);
            yellow += p[0] > 150 && p[1] > 130 && p[2] < 90;
        }
    EXPECT_GT(yellow, 50) << "yellow chips around the burst";
    EXPECT_GT(changed_pixels(before, after), 400) << "chips and tracers drew";
    EXPECT_EQ(tracer_count(), 8);
}

// A grenade's smoke: a grey cloud hanging over where it went off, risen a
// little after a second.
TEST_F(EffectsRender, SmokeHangsInTheWorldInItsGrey) {
    rh::place_camera(CAMERA_FREE, 256.5f, 8, 236, 0, 1.45f);
    rh::frame();
    rh::Image before = rh::read();
    particle_add_smoke(150 | 150 << 8 | 145 << 16, 256.5f, 4.5f, 250, 24);
    for (int i = 0; i < 60; i++)
        particles_step(1.0f / 60);
    rh::frame();
    rh::Image after = rh::read();
    rh::save_png(after, shot_path("grenade_smoke.png"));
    int grey = 0;
    for (int y = 0; y < after.h; y++)
        for (int x = 0; x < after.w; x++) {
            const uint8_t* p = after.at(x, y);
            grey += std::abs(p[0] - p[1]) < 20 && std::abs(p[1] - p[2]) < 25 && p[0] > 60 && p[0] < 200;
        }
    EXPECT_GT(grey, 2000) << "a grey cloud";
    EXPECT_GT(changed_pixels(before, after), 2000);
}

// The cubes as triangles over shared corners (or as their outline) draw the
// same pixels as every face its own quad with the driver culling: chips near
// and far, above and below the eye, among tracers crossing the view, flying
// at it and away from it (drawn alike in both). Only where one cube passes
// through another may a few pixels differ: an outline lies a little deeper
// than the corner nearest the eye.
TEST_F(EffectsRender, CubesOnSharedCornersAndCulledTracersDrawAsPlainQuads) {
    rh::place_camera(CAMERA_FREE, 256.5f, 8, 240, 0, 1.45f);
    particle_add_debris(240 | 220 << 8 | 20 << 16, 256.5f, 8.5f, 246, 8.0f, 1, 200, 0.1f, 0.4f);
    particle_add_debris(40 | 90 << 8 | 230 << 16, 252.5f, 6.0f, 262, 10.0f, 1, 200, 0.1f, 0.3f);
    particle_add_debris(230 | 40 << 8 | 200 << 16, 274.5f, 9.0f, 300, 12.0f, 1, 300, 0.3f, 0.5f); // in the fog
    for (int i = 0; i < 10; i++)
        particles_step(1.0f / 60);
    for (int i = 0; i < 16; i++) {
        float a = 0.5f * (float)i;
        tracer_add(i % 3, 256.5f + 3 * cosf(a), 7 + 0.2f * (float)i, (i < 12 ? 250 : 290) + 3 * sinf(a), -cosf(a),
                   0.1f * (float)(i % 3) - 0.1f, i % 4 == 0 ? -1.0f : 0.3f);
    }
    tracers_step(1.0f / 60);
    rh::Image images[2];
    particle_small_as_points = false; // every cube its faces: compared below
    for (int now = 0; now < 2; now++) {
        particle_plain_quads = !now;
        rh::frame();
        images[now] = rh::read();
    }
    particle_plain_quads = false;
    particle_small_as_points = true;
    rh::save_png(images[1], shot_path("cubes_and_tracers.png"));
    int differing = 0; // by more than 3, a pixel's channels summed
    for (int y = 0; y < images[0].h; y++)
        for (int x = 0; x < images[0].w; x++)
            differing += difference(images[0].at(x, y), images[1].at(x, y)) > 3;
    particle_clear();
    tracer_clear();
    rh::frame();
    rh::Image empty = rh::read();
    int drawn = changed_pixels(empty, images[1]);
    printf("%d of %d drawn pixels differ\n", differing, drawn);
    EXPECT_GT(drawn, 2000) << "chips and tracers in view";
    EXPECT_LE(differing, drawn / 500) << "where cubes cross, at most";
}

// A tracer is one quad turned to the eye: it covers about the pixels its
// box covered, in about its colours, crossing the view near and far; one
// flying straight at the eye is still its box (a quad would be a sliver).
TEST_F(EffectsRender, TracersAsOneQuadCoverAboutTheirBoxes) {
    rh::place_camera(CAMERA_FREE, 256.5f, 8, 240, 0, 1.45f);
    rh::frame();
    rh::Image empty = rh::read();
    CameraHit none = {};
    none.type = CAMERA_HIT_NONE;
    for (int i = 0; i < 24; i++) {
        float distance = 3.0f + 1.5f * (float)i;
        tracer_add(i % 3, 252.5f + 0.4f * (float)(i % 5), 7.5f + 0.15f * (float)(i % 4), 240 + distance,
                   1, 0.05f * (float)(i % 3), 0.2f * (float)((i % 3) - 1), &none);
    }
    tracer_add(0, 256.5f, 8.2f, 250, 0, 0, -1, &none); // at the eye
    tracers_step(1.0f / 60);
    rh::Image images[2];
    for (int quad = 0; quad < 2; quad++) {
        tracer_plain_quads = !quad;
        rh::frame();
        images[quad] = rh::read();
    }
    tracer_plain_quads = false;
    tracer_clear();
    rh::save_png(images[0], shot_path("tracers_as_boxes.png"));
    rh::save_png(images[1], shot_path("tracers_as_quads.png"));
    auto all = [](const uint8_t*) { return true; };
    Coverage boxes = coverage(images[0], empty, all), quads = coverage(images[1], empty, all);
    ASSERT_GT(boxes.pixels, 200);
    double ratio = (double)quads.pixels / boxes.pixels;
    printf("tracers: %d pixels as boxes, %d as quads (%.2f); mean colour %.0f %.0f %.0f against %.0f %.0f %.0f\n",
           boxes.pixels, quads.pixels, ratio, boxes.mean[0], boxes.mean[1], boxes.mean[2], quads.mean[0],
           quads.mean[1], quads.mean[2]);
    EXPECT_GT(ratio, 0.7);
    EXPECT_LT(ratio, 1.4);
    for (int ch = 0; ch < 3; ch++)
        EXPECT_NEAR(quads.mean[ch], boxes.mean[ch], 24) << ch;
    // Where they are: the quads' pixels lie where the boxes' did, give or take one.
    int stray = 0;
    for (int y = 1; y + 1 < empty.h; y++)
        for (int x = 1; x + 1 < empty.w; x++) {
            if (difference(images[1].at(x, y), empty.at(x, y)) <= 30)
                continue;
            bool near_box = false;
            for (int dy = -1; dy <= 1 && !near_box; dy++)
                for (int dx = -1; dx <= 1 && !near_box; dx++)
                    near_box = difference(images[0].at(x + dx, y + dy), empty.at(x + dx, y + dy)) > 30;
            stray += !near_box;
        }
    EXPECT_LE(stray, quads.pixels / 20);
}

// Cubes a few pixels wide drawn as points cover about the pixels their
// faces covered, in the same colours; the near ones stay cubes. Bursts at
// 12, 30 and 60 blocks (the last in the fog), and one beside the eye.
TEST_F(EffectsRender, SmallCubesDrawAsPointsOfAboutTheirArea) {
    rh::place_camera(CAMERA_FREE, 256.5f, 8, 240, 0, 1.45f);
    rh::frame();
    rh::Image empty = rh::read();
    const struct {
        uint32_t color;
        float x, z, speed;
    } bursts[] = {{240 | 220 << 8 | 20 << 16, 257.5f, 252, 5}, {40 | 90 << 8 | 230 << 16, 262, 270, 8},
                  {230 | 40 << 8 | 200 << 16, 270, 300, 12}, {30 | 200 << 8 | 40 << 16, 254.5f, 244, 1}};
    for (const auto& b : bursts)
        particle_add_debris(b.color, b.x, 8.5f, b.z, b.speed, 1, 150, 0.1f, 0.25f);
    for (int i = 0; i < 12; i++)
        particles_step(1.0f / 60); // spread out; the clock stands
    rh::Image images[2];
    ParticleStats stats[2];
    for (int points = 0; points < 2; points++) {
        particle_small_as_points = points;
        rh::frame();
        images[points] = rh::read();
        stats[points] = particle_stats;
    }
    particle_small_as_points = true;
    rh::save_png(images[0], shot_path("small_cubes_as_faces.png"));
    rh::save_png(images[1], shot_path("small_cubes_as_points.png"));
    EXPECT_EQ(stats[0].points, 0);
    EXPECT_GT(stats[1].points, 300) << "the far bursts are points";
    EXPECT_GT(stats[1].cubes, 100) << "the burst beside the eye stays cubes";
    EXPECT_EQ(stats[0].cubes, stats[1].cubes + stats[1].points);
    // Per burst: the pixels it covers (nearer its colour than any other
    // burst's) and their mean colour.
    for (const auto& b : bursts) {
        auto own = [&](const uint8_t* p) {
            int best = 1 << 30;
            const void* nearest = nullptr;
            for (const auto& o : bursts) {
                int d = difference(p, color_bytes(o.color).data());
                if (d < best)
                    best = d, nearest = &o;
            }
            return nearest == &b;
        };
        Coverage cubes = coverage(images[0], empty, own), points = coverage(images[1], empty, own);
        ASSERT_GT(cubes.pixels, 20) << std::hex << b.color;
        double ratio = (double)points.pixels / cubes.pixels;
        printf("burst %.0f blocks ahead: %d pixels as cubes, %d with points (%.2f)\n", b.z - 240, cubes.pixels,
               points.pixels, ratio);
        EXPECT_GT(ratio, 0.75) << b.z;
        EXPECT_LT(ratio, 1.33) << b.z;
        for (int ch = 0; ch < 3; ch++)
            EXPECT_NEAR(points.mean[ch], cubes.mean[ch], 12)
                << b.z << " channel " << ch << " of " << (int)color_bytes(b.color)[ch];
    }
}

// Past the frame's budget of wide cubes the nearest stay cubes and the
// farther become points of their size: four bursts 4 to 12 blocks ahead,
// 600 cubes, hundreds of them 8 to 16 pixels wide, each burst about its
// pixels in its colours, the nearest burst untouched. Cubes wider than the
// widest point stay cubes past the budget.
TEST_F(EffectsRender, CubesPastTheBudgetDrawAsPointsTheNearestStayCubes) {
    rh::place_camera(CAMERA_FREE, 256.5f, 8, 240, 0, 1.45f);
    rh::frame();
    rh::Image empty = rh::read();
    const struct {
        uint32_t color;
        float x, y, z;
    } bursts[] = {{30 | 200 << 8 | 40 << 16, 255, 8.5f, 244}, {240 | 220 << 8 | 20 << 16, 258.5f, 8.5f, 246.5f},
                  {40 | 90 << 8 | 230 << 16, 254, 11.5f, 249}, {230 | 40 << 8 | 200 << 16, 259.5f, 12, 251.5f}};
    for (const auto& b : bursts)
        particle_add_debris(b.color, b.x, b.y, b.z, 4, 1, 150, 0.1f, 0.25f);
    for (int i = 0; i < 12; i++)
        particles_step(1.0f / 60); // spread out; the clock stands
    rh::Image images[2];
    ParticleStats stats[2];
    for (int budget = 0; budget < 2; budget++) {
        particle_cube_budget = budget ? PARTICLE_CUBE_BUDGET : PARTICLE_CAPACITY;
        rh::frame();
        images[budget] = rh::read();
        stats[budget] = particle_stats;
    }
    particle_cube_budget = PARTICLE_CUBE_BUDGET;
    rh::save_png(rh::side_by_side(images[0], images[1], 100, 150, 600, 400), shot_path("cube_budget.png"));
    printf("without the budget %d cubes and %d points; with it %d cubes and %d points (%d past the budget)\n",
           stats[0].cubes, stats[0].points, stats[1].cubes, stats[1].points, stats[1].budget_points);
    EXPECT_EQ(stats[0].budget_points, 0);
    ASSERT_GT(stats[0].cubes, PARTICLE_CUBE_BUDGET + 100) << "the bursts are wide enough to pass the budget";
    EXPECT_GE(stats[1].cubes, PARTICLE_CUBE_BUDGET);
    EXPECT_LE(stats[1].cubes, PARTICLE_CUBE_BUDGET + 20);
    EXPECT_EQ(stats[1].cubes + stats[1].budget_points, stats[0].cubes);
    EXPECT_EQ(stats[1].points, stats[0].points + stats[1].budget_points);
    for (const auto& b : bursts) {
        auto own = [&](const uint8_t* p) {
            int best = 1 << 30;
            const void* nearest = nullptr;
            for (const auto& o : bursts) {
                int d = difference(p, color_bytes(o.color).data());
                if (d < best)
                    best = d, nearest = &o;
            }
            return nearest == &b;
        };
        Coverage cubes = coverage(images[0], empty, own), points = coverage(images[1], empty, own);
        ASSERT_GT(cubes.pixels, 200) << std::hex << b.color;
        double ratio = (double)points.pixels / cubes.pixels;
        printf("burst %.0f blocks ahead: %d pixels all cubes, %d within the budget (%.2f)\n", b.z - 240,
               cubes.pixels, points.pixels, ratio);
        if (&b == &bursts[0]) {
            EXPECT_EQ(points.pixels, cubes.pixels) << "the nearest burst stays cubes";
        }
        EXPECT_GT(ratio, 0.75) << b.z;
        EXPECT_LT(ratio, 1.33) << b.z;
        for (int ch = 0; ch < 3; ch++)
            EXPECT_NEAR(points.mean[ch], cubes.mean[ch], 12)
                << b.z << " channel " << ch << " of " << (int)color_bytes(b.color)[ch];
    }
}

// Cases under 16 pixels long drawn as their model's box cover about the
// pixels the model covered, in about its colours: a row of each weapon's
// cases 5 to 9 blocks ahead, lying across the view and along it.
TEST_F(EffectsRender, SmallCasesDrawAsBoxesThatLookLikeTheirModels) {
    rh::place_camera(CAMERA_FREE, 256.5f, 6, 240, 0, 1.65f);
    rh::frame();
    rh::Image empty = rh::read();
    const float still[3] = {0, 0, 0};
    for (int i = 0; i < 12; i++) {
        const float at[3] = {255.0f + 0.5f * (float)(i % 6), 5.6f, 245.0f + 2.0f * (float)(i / 6)};
        const float across[3] = {1, 0, 0}, along[3] = {0, 0, 1};
        particle_add_casing_at(i % 3, at, still, i % 2 ? across : along);
    }
    rh::Image images[2];
    for (int boxes = 0; boxes < 2; boxes++) {
        particle_casing_boxes = boxes;
        for (int i = 0; i < 2; i++) // the first draw builds the models
            rh::frame();
        images[boxes] = rh::read();
    }
    particle_casing_boxes = true;
    rh::save_png(images[0], shot_path("cases_as_models.png"));
    rh::save_png(images[1], shot_path("cases_as_boxes.png"));
    auto every = [](const uint8_t*) { return true; };
    Coverage models = coverage(images[0], empty, every), boxes = coverage(images[1], empty, every);
    ASSERT_GT(models.pixels, 100) << "the cases in view";
    double ratio = (double)boxes.pixels / models.pixels;
    printf("cases: %d pixels as models, %d as boxes (%.2f)\n", models.pixels, boxes.pixels, ratio);
    EXPECT_GT(ratio, 0.7);
    EXPECT_LT(ratio, 1.4);
    for (int ch = 0; ch < 3; ch++)
        EXPECT_NEAR(boxes.mean[ch], models.mean[ch], 20) << "channel " << ch;
}

TEST_F(EffectsRender, ParticlesBeyondTheRenderDistanceAreNotDrawn) {
    float saved = settings.render_distance;
    settings.render_distance = 5; // the burst at 8 blocks lies beyond
    rh::place_camera(CAMERA_FREE, 256.5f, 8, 240, 0, 1.45f);
    rh::frame();
    rh::Image before = rh::read();
    particle_add_debris(240 | 220 << 8 | 20 << 16, 256.5f, 8.5f, 248, 0, 1, 64, 0.25f, 0.4f);
    rh::frame();
    rh::Image after = rh::read();
    settings.render_distance = saved;
    EXPECT_LT(changed_pixels(before, after), 20);
}

} // namespace

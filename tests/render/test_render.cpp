// Pixels from the real driver under a private X server: the world pass with
// chunk meshes from the workers, fog, culling, wrap-around and both mesh
// buffer paths. Also writes screenshots of the generated map for a look.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "game/hud_chat.h"
#include "render_harness.h"
#include "render/tesselator.h"

namespace rh = render_harness;

namespace {

harness::XServer* x_server;

// One window per process: the X server and the client's modules start once.
void open_once() {
    if (x_server)
        return;
    x_server = new harness::XServer();
    ASSERT_TRUE(x_server->ok());
    setenv("DISPLAY", x_server->display().c_str(), 1);
    rh::open(800, 600);
}

std::string shot_path(const std::string& name) {
    std::string dir = std::string(CRAGMOOR_BINARY_DIR) + "/render_shots";
    mkdir(dir.c_str(), 0755);
    return dir + "/" + name;
}

uint32_t program_color(int r, int g, int b) { return (uint32_t)(r | g << 8 | b << 16); }

bool near_color(const uint8_t* p, int r, int g, int b, int tolerance = 2) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

::testing::AssertionResult pixel_is(const rh::Image& image, int x, int y, int r, int g, int b) {
    const uint8_t* p = image.at(x, y);
    if (near_color(p, r, g, b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << (int)p[0] << "," << (int)p[1]
                                         << "," << (int)p[2] << ", expected " << r << "," << g << "," << b;
}

class Render : public ::testing::Test {
protected:
    void SetUp() override {
        open_once();
        settings.ambient_occlusion = 0;
        settings.smooth_fog = 0;
        settings.force_displaylist = 0;
    }
    // The flat fixture: four layers, a grass-green top at y = 3.
    void load_flat() {
        auto world = std::make_unique<MapgenWorld>();
        mapgen_fixture_flat(world.get());
        rh::load_world(*world);
        ASSERT_TRUE(rh::wait_chunks());
    }
    // Overview straight down onto (x, z) from y = 79.
    rh::Image overview(float x, float z) {
        rh::place_camera(CAMERA_OVERVIEW, x, 79, z, 0, 0);
        rh::frame();
        return rh::read();
    }
};

TEST_F(Render, SkyIsTheFogColour) {
    load_flat();
    rh::place_camera(CAMERA_FREE, 256, 40, 256, 0, 0.4f); // looking up
    rh::frame();
    rh::Image image = rh::read();
    int r = (int)std::lround(fog_color[0] * 255), g = (int)std::lround(fog_color[1] * 255),
        b = (int)std::lround(fog_color[2] * 255);
    EXPECT_TRUE(pixel_is(image, 400, 300, r, g, b));
    EXPECT_TRUE(pixel_is(image, 10, 590, r, g, b));
}

TEST_F(Render, BlockFaceShowsItsShadedColour) {
    load_flat();
    map_set(256, 20, 256, (int)program_color(200, 40, 40));
    ASSERT_TRUE(rh::wait_chunks());
    rh::Image image = overview(256.5f, 256.5f);
    int px, py;
    ASSERT_TRUE(rh::project(256.5f, 21.0f, 256.5f, &px, &py));
    EXPECT_TRUE(pixel_is(image, px, py, 200, 40, 40)); // top face, full sun: the colour itself
    rh::save_png(image, shot_path("block_from_above.png"));

    // Its -z face seen from 1.5 blocks in front: 0.875 of the colour (the
    // fog has barely begun there).
    rh::place_camera(CAMERA_FREE, 256.5f, 20.5f, 254.5f, 0, 1.5707964f);
    rh::frame();
    rh::Image side = rh::read();
    ASSERT_TRUE(rh::project(256.5f, 20.5f, 256.0f, &px, &py));
    const uint8_t* face = side.at(px, py);
    EXPECT_NEAR(face[0], 175, 4);
    EXPECT_NEAR(face[1], 35, 4);
    EXPECT_NEAR(face[2], 35, 4);
    image = overview(256.5f, 256.5f);
    ASSERT_TRUE(rh::project(256.5f, 21.0f, 256.5f, &px, &py));

    // Removed: the ground shows through once the job is applied.
    map_set(256, 20, 256, -1);
    ASSERT_TRUE(rh::wait_chunks());
    image = overview(256.5f, 256.5f);
    const uint8_t* p = image.at(px, py);
    EXPECT_FALSE(near_color(p, 200, 40, 40, 20));
    EXPECT_GT(p[1], p[0]); // the grass
}

TEST_F(Render, DisplayListsAndBuffersDrawTheSame) {
    ASSERT_TRUE(gl_has_buffers); // Mesa reports a version above 1
    std::vector<MapgenLandmark> landmarks;
    rh::load_generated(7, &landmarks);
    ASSERT_TRUE(rh::wait_chunks());
    rh::place_camera(CAMERA_FREE, 200, 50, 200, 0.8f, 1.9f);
    rh::frame();
    rh::Image buffers = rh::read();
    EXPECT_FALSE(mesh_buffer_is_list(&chunks[12][12].mesh));

    settings.force_displaylist = 1;
    rh::drop_meshes();
    chunk_rebuild_all();
    ASSERT_TRUE(rh::wait_chunks());
    rh::frame();
    rh::Image lists = rh::read();
    EXPECT_TRUE(mesh_buffer_is_list(&chunks[12][12].mesh));
    int different = 0;
    for (size_t i = 0; i < buffers.rgba.size(); i += 4)
        if (!near_color(&buffers.rgba[i], lists.rgba[i], lists.rgba[i + 1], lists.rgba[i + 2], 1))
            different++;
    EXPECT_EQ(different, 0);
}

// Leaving out the face groups that point away from the eye hides no face:
// from the ground, from above, with the copies past the map's edge in view,
// looking straight down and up, with ambient occlusion on and off, the
// picture stays the same (exactly without ambient occlusion; with it the
// driver blends the corner colours of a few quads a few levels apart when
// they come in several ranges, while a hidden face would show something
// else altogether); and from the ground it leaves out vertices.
TEST_F(Render, FaceGroupsPointingAwayAreLeftOutWithoutHidingAFace) {
    rh::load_generated(7);
    ASSERT_TRUE(rh::wait_chunks());
    const struct {
        float x, y, z, yaw, pitch;
    } views[] = {
        {160.5f, 7.0f, 104.5f, 0.0f, 1.62f},  // the ground, along +z
        {120.5f, 40.0f, 120.5f, 0.785f, 1.62f}, // across the map
        {120.0f, 110.0f, 120.0f, 0.785f, 2.3f}, // from above
        {3.5f, 30.0f, 3.5f, 3.9f, 1.7f},      // at a corner, the copies beyond the edge in view
        {256.2f, 62.0f, 256.7f, 1.0f, 3.1f},  // straight down
        {300.5f, 2.5f, 200.5f, 2.0f, 0.3f},   // low, looking up
    };
    for (int ao = 0; ao <= 1; ao++) {
        settings.ambient_occlusion = ao;
        rh::drop_meshes();
        chunk_rebuild_all();
        ASSERT_TRUE(rh::wait_chunks());
        for (const auto& v : views) {
            rh::place_camera(CAMERA_FREE, v.x, v.y, v.z, v.yaw, v.pitch);
            chunk_face_culling = false;
            rh::frame();
            rh::Image all = rh::read();
            long all_vertices = chunk_stats.vertices;
            chunk_face_culling = true;
            rh::frame();
            rh::Image culled = rh::read();
            long culled_vertices = chunk_stats.vertices;
            EXPECT_LE(culled_vertices, all_vertices);
            int different = 0, shaded = 0;
            for (size_t i = 0; i < all.rgba.size(); i += 4) {
                different += !near_color(&all.rgba[i], culled.rgba[i], culled.rgba[i + 1], culled.rgba[i + 2], 12);
                shaded += memcmp(&all.rgba[i], &culled.rgba[i], 3) != 0;
            }
            EXPECT_EQ(different, 0) << "view at " << v.x << " " << v.y << " " << v.z << ", ao " << ao;
            if (!ao) {
                EXPECT_EQ(shaded, 0) << "view at " << v.x << " " << v.y << " " << v.z;
            }
            if (v.y == 7.0f) {
                EXPECT_LT(culled_vertices, all_vertices * 3 / 4) << "from the ground";
            }
        }
    }
    settings.ambient_occlusion = 0;
}

// Greedy meshing joins faces (taking their colours from the chunk's
// texture and, with ambient occlusion, their shading from its shade
// texture), with ambient occlusion on or off: fewer vertices, the same
// picture but for the odd pixel along a joined edge. Both pictures, side by
// side, go to render_shots/.
TEST_F(Render, GreedyMeshingDrawsTheSameWorldWithFewerVertices) {
    rh::load_generated(7);
    ASSERT_TRUE(rh::wait_chunks());
    rh::place_camera(CAMERA_FREE, 120.5f, 40.0f, 120.5f, 0.785f, 1.62f);
    for (int ao = 0; ao <= 1; ao++) {
        settings.ambient_occlusion = ao;
        rh::Image images[2];
        long vertices[2];
        for (int greedy = 0; greedy <= 1; greedy++) {
            settings.greedy_meshing = greedy;
            rh::drop_meshes();
            chunk_rebuild_all();
            ASSERT_TRUE(rh::wait_chunks());
            rh::frame();
            images[greedy] = rh::read();
            vertices[greedy] = chunk_stats.vertices;
        }
        int different = 0;
        for (size_t i = 0; i < images[0].rgba.size(); i += 4)
            different += !near_color(&images[0].rgba[i], images[1].rgba[i], images[1].rgba[i + 1],
                                     images[1].rgba[i + 2], 1);
        printf("ambient occlusion %d: %ld vertices, greedy %ld; %d pixels differ\n", ao, vertices[0], vertices[1],
               different);
        rh::save_png(rh::side_by_side(images[0], images[1], 0, 0, 800, 600),
                     shot_path(ao ? "world_joined_shaded.png" : "world_joined.png"));
        // Without ambient occlusion every face joins by shape alone (the
        // colours in the chunk's texture); with it, every face whose shading
        // is linear across it (the shade texture), under half the vertices.
        EXPECT_LT(vertices[1], ao ? vertices[0] / 2 : vertices[0] * 4 / 10) << "ambient occlusion " << ao;
        EXPECT_LT(different, 800 * 600 / 1000) << "more than a pixel in a thousand, ambient occlusion " << ao;
    }
    settings.greedy_meshing = 0;
    settings.ambient_occlusion = 0;
    rh::drop_meshes();
    chunk_rebuild_all();
    ASSERT_TRUE(rh::wait_chunks());
}

TEST_F(Render, ChunksBehindTheCameraAreNotDrawn) {
    load_flat();
    rh::place_camera(CAMERA_FREE, 256.5f, 40, 256.5f, 0, 1.5707964f); // along +z
    rh::frame();
    int n = 0;
    const ChunkDrawEntry* list = chunk_draw_list(&n);
    bool behind = false, ahead = false;
    for (int i = 0; i < n; i++) {
        if (list[i].wx || list[i].wz)
            continue;
        if (list[i].chunk->x == 16 && list[i].chunk->z == 12)
            behind = true;
        if (list[i].chunk->x == 16 && list[i].chunk->z == 20)
            ahead = true;
    }
    EXPECT_FALSE(behind);
    EXPECT_TRUE(ahead);
    EXPECT_EQ(chunk_stats.draw_calls, n);
    // Nearest first.
    for (int i = 1; i < n; i++)
        EXPECT_LE(list[i - 1].distance, list[i].distance);
}

TEST_F(Render, TheWorldRepeatsPastTheEdge) {
    load_flat();
    // Near the corner, looking towards -x and a little down.
    rh::place_camera(CAMERA_FREE, 5, 10, 5, 4.712389f, 1.8f);
    rh::frame();
    rh::Image image = rh::read();
    int n = 0;
    const ChunkDrawEntry* list = chunk_draw_list(&n);
    int copies = 0;
    for (int i = 0; i < n; i++)
        copies += list[i].wx == -1;
    EXPECT_GT(copies, 0);
    // The ground beyond x = 0 is drawn (grass, not sky) at the centre.
    const uint8_t* p = image.at(400, 300);
    EXPECT_GT(p[1], p[2]) << (int)p[0] << "," << (int)p[1] << "," << (int)p[2];
}

TEST_F(Render, DamagedFacesDarkenUntilTheRecordExpires) {
    load_flat();
    map_set(256, 20, 256, (int)program_color(200, 40, 40));
    ASSERT_TRUE(rh::wait_chunks());
    rh::Image image = overview(256.5f, 256.5f);
    int px, py;
    ASSERT_TRUE(rh::project(256.5f, 21.0f, 256.5f, &px, &py));
    ASSERT_TRUE(pixel_is(image, px, py, 200, 40, 40));

    EXPECT_EQ(map_damage(256, 20, 256, 100), 100);
    image = overview(256.5f, 256.5f);
    // Black at alpha 191 over the face: a quarter of the colour is left.
    EXPECT_TRUE(pixel_is(image, px, py, 200 * 64 / 255, 40 * 64 / 255, 40 * 64 / 255));
    // An unlimited first hit must not wrap the alpha to a faint shade.
    for (BlockDamage& d : map_damage_records)
        d.active = 0;
    map_damage(256, 20, 256, 250);
    image = overview(256.5f, 256.5f);
    EXPECT_LT(image.at(px, py)[0], 20);

    for (BlockDamage& d : map_damage_records)
        d.time -= 10500; // older than ten seconds
    image = overview(256.5f, 256.5f);
    EXPECT_TRUE(pixel_is(image, px, py, 200, 40, 40));
    EXPECT_EQ(map_damage_get(256, 20, 256), 0);
}

// Both fog methods: the texture fog and the smooth (lighting and GL_EXP2) fog.
TEST_F(Render, FogGrowsWithDistance) {
    load_flat();
    for (int smooth : {0, 1}) {
        SCOPED_TRACE(smooth ? "smooth fog" : "texture fog");
        settings.smooth_fog = smooth;
        rh::place_camera(CAMERA_FREE, 256.5f, 12, 256.5f, 0, 1.5707964f + 0.02f); // level, a little down
        rh::frame();
        rh::Image image = rh::read();
        int r = (int)std::lround(fog_color[0] * 255), g = (int)std::lround(fog_color[1] * 255),
            b = (int)std::lround(fog_color[2] * 255);
        // Ground beyond the fog distance just under the horizon: the fog colour.
        int px, py;
        ASSERT_TRUE(rh::project(256.5f, 4.0f, 256.5f + 180.0f, &px, &py));
        EXPECT_TRUE(pixel_is(image, px, py, r, g, b));
        // Ground nearby: grass, nothing of the fog.
        ASSERT_TRUE(rh::project(256.5f, 4.0f, 256.5f + 20.0f, &px, &py));
        const uint8_t* near_ground = image.at(px, py);
        EXPECT_LT(near_ground[2], 100);
        EXPECT_GT(near_ground[1], near_ground[2]);
        // The fog is switched off again after the world.
        EXPECT_FALSE(glIsEnabled(GL_FOG));
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    }
    settings.smooth_fog = 0;
}

TEST_F(Render, MeshBufferKeepsItsStorage) {
    ASSERT_TRUE(gl_has_buffers);
    MeshBuffer buffer;
    mesh_buffer_create(&buffer, true, false);
    ASSERT_FALSE(mesh_buffer_is_list(&buffer));
    Tesselator t;
    tesselator_create(&t, VERTEX_SHORT, false);
    tesselator_face_s(&t, 3, 0, 0, 0);
    tesselator_face_s(&t, 3, 1, 0, 0);
    tesselator_to_buffer(&t, &buffer);
    EXPECT_EQ(buffer.capacity, 8u);
    tesselator_reset(&t);
    tesselator_face_s(&t, 3, 5, 0, 0);
    tesselator_to_buffer(&t, &buffer);
    EXPECT_EQ(buffer.capacity, 8u); // smaller upload: in place
    EXPECT_EQ(buffer.vertex_count, 4u);
    GLint bytes = 0;
    glBindBuffer(GL_ARRAY_BUFFER, buffer.vertex_buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(bytes, 8 * 6);
    // Data that needs less than half of it gets storage of its own size: a
    // buffer does not keep the largest mesh it ever held (map after map).
    auto upload_faces = [&](int faces) {
        tesselator_reset(&t);
        for (int i = 0; i < faces; i++)
            tesselator_face_s(&t, 3, i, 0, 0);
        tesselator_to_buffer(&t, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer.vertex_buffer);
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    };
    const struct {
        int faces;
        uint32_t capacity;
    } uploads[] = {{16, 64}, {9, 64}, {7, 28}, {0, 0}, {1, 4}};
    for (const auto& u : uploads) {
        upload_faces(u.faces);
        EXPECT_EQ(buffer.capacity, u.capacity) << u.faces << " faces";
        EXPECT_EQ(bytes, (GLint)u.capacity * 6) << u.faces << " faces";
        EXPECT_EQ(buffer.vertex_count, (uint32_t)u.faces * 4);
    }
    mesh_buffer_destroy(&buffer);

    // With force_displaylist a buffer is a list even on this driver; an
    // empty upload compiles a list that draws nothing.
    settings.force_displaylist = 1;
    mesh_buffer_create(&buffer, true, false);
    EXPECT_TRUE(mesh_buffer_is_list(&buffer));
    tesselator_reset(&t);
    tesselator_to_buffer(&t, &buffer);
    EXPECT_EQ(buffer.vertex_count, 0u);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    mesh_buffer_draw(&buffer, VERTEX_SHORT);
    glFinish();
    rh::Image image = rh::read();
    long lit = 0;
    for (size_t i = 0; i < image.rgba.size(); i += 4)
        lit += image.rgba[i] | image.rgba[i + 1] | image.rgba[i + 2];
    EXPECT_EQ(lit, 0);
    mesh_buffer_destroy(&buffer);
    tesselator_release(&t);
}

// The game's images from the run folder, and the 2-D drawing shows them upright.
TEST_F(Render, TexturesLoadAndDrawUpright) {
    ASSERT_EQ(chdir(harness::run_dir().c_str()), 0);
    texture_init();
    for (const Texture* t : {&texture_splash, &texture_block, &texture_tracer, &texture_ui_wait, &texture_ui_alert})
        EXPECT_NE(t->texture, 0u);
    EXPECT_EQ(palette_texture.width, 64);
    EXPECT_EQ(overview_texture.width, 512);
    EXPECT_EQ(fog_texture.pixels[4 * (256 * 512 + 256)], 0);
    EXPECT_EQ(blank_texture.width, 1);

    // The palette over a 640 x 640 square from the top-left corner: row 0 at
    // the top, level 0 at the left.
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 800, 0, 600, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    texture_quad(&palette_texture, 0, 600, 640, 1280); // ten pixels to one
    glFinish();
    rh::Image image = rh::read();
    glEnable(GL_DEPTH_TEST);
    uint32_t top_left = palette_color(0, 0), next_row = palette_color(0, 1), next_level = palette_color(1, 0);
    EXPECT_TRUE(pixel_is(image, 20, 580, top_left & 0xFF, top_left >> 8 & 0xFF, top_left >> 16 & 0xFF));
    EXPECT_TRUE(pixel_is(image, 20, 500, next_row & 0xFF, next_row >> 8 & 0xFF, next_row >> 16 & 0xFF));
    EXPECT_TRUE(pixel_is(image, 100, 580, next_level & 0xFF, next_level >> 8 & 0xFF, next_level >> 16 & 0xFF));
}

TEST_F(Render, GeneratedMapScreenshots) {
    std::vector<MapgenLandmark> landmarks;
    rh::load_generated(7, &landmarks);
    ASSERT_TRUE(rh::wait_chunks());

    // The map overview the workers painted, as the HUD will show it.
    rh::Image overview_map;
    overview_map.w = overview_map.h = 512;
    overview_map.rgba.resize(512 * 512 * 4);
    glBindTexture(GL_TEXTURE_2D, overview_texture.texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, overview_map.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_TRUE(rh::save_png(overview_map, shot_path("overview_texture.png")));
    const uint8_t* grid = overview_map.at(64, 100);
    EXPECT_TRUE(grid[0] == 255 && grid[1] == 255 && grid[2] == 255);
    int painted = 0;
    for (size_t i = 3; i < overview_map.rgba.size(); i += 4)
        painted += overview_map.rgba[i] == 255;
    EXPECT_EQ(painted, 512 * 512); // every column has at least its bottom block

    // From above, looking down across the map towards the far edge.
    rh::place_camera(CAMERA_FREE, 120, 110, 120, 0.785f, 2.3f);
    rh::frame();
    rh::Image above = rh::read();
    EXPECT_TRUE(rh::save_png(above, shot_path("map_from_above.png")));

    // From the ground beside a cliff, looking past a lake and trees into the fog.
    int ground_y = 63;
    while (ground_y > 0 && map_is_air(300, ground_y, 150))
        ground_y--;
    auto stand = [&] { rh::place_camera(CAMERA_FREE, 300.5f, ground_y + 2.6f, 150.5f, 1.57f, 1.62f); };
    stand();
    rh::frame();
    rh::Image ground = rh::read();
    EXPECT_TRUE(rh::save_png(ground, shot_path("map_from_the_ground.png")));

    // Over the edge of the map: the world continues.
    rh::place_camera(CAMERA_FREE, 20, 70, 20, 3.9f, 2.0f);
    rh::frame();
    EXPECT_TRUE(rh::save_png(rh::read(), shot_path("map_edge.png")));

    settings.ambient_occlusion = 1;
    rh::drop_meshes();
    chunk_rebuild_all();
    ASSERT_TRUE(rh::wait_chunks());
    stand();
    rh::frame();
    EXPECT_TRUE(rh::save_png(rh::read(), shot_path("map_from_the_ground_ao.png")));

    settings.smooth_fog = 1;
    rh::frame();
    EXPECT_TRUE(rh::save_png(rh::read(), shot_path("map_from_the_ground_smooth_fog.png")));

    // Something other than sky fills the lower half of the ground view.
    int sky = 0;
    for (int xx = 0; xx < 800; xx += 10)
        sky += near_color(ground.at(xx, 100), 128, 232, 255, 3);
    EXPECT_LT(sky, 40);
}

// Two jobs for one chunk may finish out of order: the older result must not
// replace the newer mesh. Results handed in by hand count as pending until
// applied, and no longer afterwards.
TEST_F(Render, AnOlderResultNeverReplacesANewerMesh) {
    load_flat();
    Chunk* c = &chunks[3][3];
    ASSERT_TRUE(c->has_mesh);
    uint32_t shown = c->generation;
    auto result = [&](uint32_t generation, int height) {
        ChunkResult r {};
        r.chunk = c;
        r.generation = generation;
        r.height = height;
        tesselator_create(&r.tesselator, VERTEX_SHORT, false);
        return r;
    };
    ChunkResult newer = result(shown + 10, 40), older = result(shown + 5, 20);
    ASSERT_EQ(chunk_pending(), 0);
    queue_push(&chunk_results, &newer);
    queue_push(&chunk_results, &older);
    EXPECT_EQ(chunk_pending(), 2);
    chunk_apply_results();
    EXPECT_EQ(c->height, 40);
    EXPECT_EQ(c->generation, shown + 10);
    EXPECT_EQ(chunk_pending(), 0);
}

// A frame uploads for a few milliseconds, nearest the camera first, and at
// least one mesh: with no time to spare, one chunk a frame, the nearest
// (across the map's wrapped edge too) before the far ones.
TEST_F(Render, UploadsKeepToTheirTimeNearestChunksFirst) {
    load_flat();
    ASSERT_EQ(chunk_pending(), 0);
    camera.x = 3.0f; // chunk (0, 0); (31, 0) is as near across the edge
    camera.z = 8.0f;
    Chunk* order[] = {&chunks[0][0], &chunks[0][31], &chunks[0][2], &chunks[20][16]};
    for (Chunk* c : {order[3], order[2], order[1], order[0]}) {
        ChunkResult r {};
        r.chunk = c;
        r.generation = c->generation + 1;
        r.height = 33;
        tesselator_create(&r.tesselator, VERTEX_SHORT, false);
        queue_push(&chunk_results, &r);
    }
    double budget = chunk_upload_budget;
    chunk_upload_budget = 0.0;
    for (int frame = 0; frame < 4; frame++) {
        chunk_apply_results();
        EXPECT_EQ(chunk_stats.uploads, 1) << frame;
        EXPECT_EQ(chunk_pending(), 3 - frame) << frame;
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(order[i]->height == 33, i <= frame) << frame << " " << i;
    }
    chunk_upload_budget = budget;
    // A generous budget takes everything in one frame.
    for (Chunk* c : order) {
        ChunkResult r {};
        r.chunk = c;
        r.generation = c->generation + 1;
        r.height = 34;
        tesselator_create(&r.tesselator, VERTEX_SHORT, false);
        queue_push(&chunk_results, &r);
    }
    chunk_upload_budget = 60.0;
    chunk_apply_results();
    chunk_upload_budget = budget;
    EXPECT_EQ(chunk_stats.uploads, 4);
    EXPECT_EQ(chunk_pending(), 0);
    load_flat();
}

// The screenshot is upright: a scene red above and blue below comes out red
// in its first rows and blue in its last (a uniform sky would pass with the
// flip left out). It is read from the frame just drawn, before any swap.
TEST_F(Render, ScreenshotIsUprightAndOpaque) {
    harness::RunFolder run {"", false};
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(run.path().c_str()), 0);
    mkdir("screenshots", 0755);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, rh::width, rh::height / 2);
    glClearColor(0.0f, 0.0f, 1.0f, 0.0f); // bottom half blue, alpha 0
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, rh::height / 2, rh::width, rh::height - rh::height / 2);
    glClearColor(1.0f, 0.0f, 0.0f, 0.0f); // top half red
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    main_screenshot();
    std::vector<std::string> shots = harness::list_dir("screenshots");
    harness::Image image;
    bool read = shots.size() == 1 && harness::png_read("screenshots/" + shots[0], &image);
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_TRUE(read);
    ASSERT_EQ(image.width, (unsigned)rh::width);
    ASSERT_EQ(image.height, (unsigned)rh::height);
    for (unsigned x = 0; x < image.width; x += 50) {
        const unsigned char* top = image.at(x, 0);
        const unsigned char* bottom = image.at(x, image.height - 1);
        EXPECT_TRUE(top[0] == 255 && top[2] == 0 && top[3] == 255) << x;
        EXPECT_TRUE(bottom[0] == 0 && bottom[2] == 255 && bottom[3] == 255) << x;
    }
    EXPECT_STREQ(message_lists[CHAT_CHANNEL_CHAT][0].text, ("Saved screenshot as screenshots/" + shots[0]).c_str());
}

// The 2-D pass leaves window pixels in the matrix stack itself, so HUD code
// that pushes, moves and sends the modelview lands where it aims.
TEST_F(Render, HudDrawingThroughTheMatrixStackUsesWindowPixels) {
    load_flat();
    rh::place_camera(CAMERA_FREE, 256, 40, 256, 1.0f, 2.0f); // any view will do
    auto draw = [](mu_Context*, float, float) {
        glDisable(GL_CULL_FACE);
        glColor4f(1, 0, 0, 1);
        matrix_push();
        matrix_translate(100, 100, 0);
        matrix_send_modelview();
        quad_plain(0, 50, 50, 50); // window pixels 100..150 on both axes
        matrix_pop();
        matrix_send_modelview();
        glEnable(GL_CULL_FACE);
        glColor4f(1, 1, 1, 1);
    };
    rh::world_screen.draw_2d = draw;
    rh::frame();
    rh::world_screen.draw_2d = nullptr;
    rh::Image image = rh::read();
    EXPECT_TRUE(pixel_is(image, 125, 125, 255, 0, 0));
    EXPECT_FALSE(near_color(image.at(90, 90), 255, 0, 0, 20));
}

} // namespace

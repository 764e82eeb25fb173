// Camera angles, boxes, voxel ray casts, hit tests and frustum classes,
// against a small world in the real map store.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "render/render_hooks.h"
#include "render/camera.h"
#include "base/config.h"
#include "world/map.h"
#include "render/matrix.h"

namespace {

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        config_defaults();
        map_init(); // bottom layer solid, air above
    }
};

TEST_F(CameraTest, ClampAngles) {
    struct Case {
        float yaw, pitch, yaw_out, pitch_out;
    } cases[] = {
        {13.0f, 1.0f, 6.717f, 1.0f},   // one wrap only
        {-1.0f, -0.5f, 5.283f, 0.005f},
        {3.0f, 4.0f, 3.0f, 3.14f},
    };
    for (const Case& c : cases) {
        camera.yaw = c.yaw;
        camera.pitch = c.pitch;
        camera_clamp_angles();
        EXPECT_NEAR(camera.yaw, c.yaw_out, 1e-4f);
        EXPECT_NEAR(camera.pitch, c.pitch_out, 1e-6f);
    }
}

TEST_F(CameraTest, DeathFlightAwayFromKiller) {
    camera.x = 10, camera.y = 20, camera.z = 30;
    camera_start_death_flight(7, 10, 20, 26);
    EXPECT_EQ(camera.mode, CAMERA_DEATH_FLIGHT);
    EXPECT_EQ(camera.followed, 7);
    EXPECT_NEAR(camera.death_velocity_z, 3.0f, 1e-6f);
    // Killer at the camera itself: a finite flight, not NaN.
    camera_start_death_flight(7, 10, 20, 30);
    float v = std::sqrt(camera.death_velocity_x * camera.death_velocity_x +
                        camera.death_velocity_y * camera.death_velocity_y +
                        camera.death_velocity_z * camera.death_velocity_z);
    EXPECT_NEAR(v, 3.0f, 1e-6f);
}

TEST_F(CameraTest, BoxRayDistanceSlabs) {
    Box box = {0, 0, 0, 1, 1, 1};
    struct Case {
        float ray[6];
        float expected;
    } cases[] = {
        {{-2, 0.5f, 0.5f, 1, 0, 0}, 2.0f},     // straight in through -x
        {{0.5f, 0.5f, 0.5f, 0, 1, 0}, 0.0f},   // starts inside: about 0
        {{-2, 2, 0.5f, 1, 0, 0}, -1.0f},       // parallel to y faces, outside the slab
        {{-1, 0, 0.5f, 1, 1, 0}, -1.0f},       // touches the edge at (0, 1): lo == tfar
        {{2, 0.5f, 0.5f, 1, 0, 0}, -1.0f},     // box behind the ray
        {{-2, 0.5f, 0.5f, 2, 0, 0}, 2.0f},     // distance scales with |direction|
        {{-2, 0.5f, 0.0f, 1, 0, 0}, 2.0f},     // along a face plane: touching counts, no NaN
        {{-2, 0.5f, 1.0f, 1, 0, 0}, 2.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(box_ray_distance(&box, c.ray), c.expected, 1e-5f)
            << c.ray[0] << "," << c.ray[1] << "," << c.ray[3] << "," << c.ray[4];
}

TEST_F(CameraTest, BoxTouchesMap) {
    Box box = {10.2f, 1.0f, 10.2f, 11, 2, 11}; // resting on the bottom layer: touches
    EXPECT_TRUE(box_touches_map(&box));
    box = {10.2f, 1.5f, 10.2f, 11, 2, 11};
    EXPECT_FALSE(box_touches_map(&box));
    map_set(12, 1, 10, 0x00FF00);
    box = {11.0f, 1.5f, 10.2f, 12.0f, 2, 10.8f}; // touching the side face counts
    EXPECT_TRUE(box_touches_map(&box));
    box_center_on(&box, 100, 30, 100);
    EXPECT_FLOAT_EQ(box.max_x - box.min_x, 1.0f);
    EXPECT_FLOAT_EQ(box.min_y, 29.75f);
}

TEST_F(CameraTest, CastStraightDownFromAboveTheMap) {
    map_set(40, 20, 40, 0xFF0000);
    RayCastResult* r = voxel_ray_cast(RAY_FIRST_SOLID, 40.5f, 100.0f, 40.5f, 0, -1, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->x, 40);
    EXPECT_EQ(r->y, 20);
    EXPECT_EQ(r->z, 40);
    EXPECT_EQ(r->prev_y, 21);
    EXPECT_EQ(r->prev_x, 40);
    r = voxel_ray_cast(RAY_EMPTY_BEFORE_SOLID, 40.5f, 100.0f, 40.5f, 0, -1, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->y, 21); // the empty cell before the block
    EXPECT_EQ(r->prev_x, 0);
    // Beside the block the cast reaches the bottom layer.
    r = voxel_ray_cast(RAY_FIRST_SOLID, 41.5f, 100.0f, 40.5f, 0, -1, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->y, 0);
}

TEST_F(CameraTest, CastsThatFindNothing) {
    // Leaving the map sideways.
    EXPECT_EQ(voxel_ray_cast(RAY_FIRST_SOLID, 500.5f, 30.5f, 100.5f, 1, 0, 0), nullptr);
    EXPECT_EQ(voxel_ray_cast(RAY_FIRST_SOLID, 100.5f, 30.5f, 3.5f, 0, 0, -1), nullptr);
    // Horizontal in open air: 128 cells, end cell tested, nothing.
    EXPECT_EQ(voxel_ray_cast(RAY_FIRST_SOLID, 100.5f, 30.5f, 100.5f, 1, 0, 0), nullptr);
    // A block exactly at the end cell is still found.
    map_set(228, 30, 100, 0xFF);
    RayCastResult* r = voxel_ray_cast(RAY_FIRST_SOLID, 100.5f, 30.5f, 100.5f, 1, 0, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->x, 228);
    map_set(228, 30, 100, -1);
    map_set(229, 30, 100, 0xFF); // one past the end: not reached
    EXPECT_EQ(voxel_ray_cast(RAY_FIRST_SOLID, 100.5f, 30.5f, 100.5f, 1, 0, 0), nullptr);
}

TEST_F(CameraTest, ZeroComponentsNeverStep) {
    map_set(60, 30, 90, 0xFF);
    // Along z only: x and y must stay exactly on their cells.
    RayCastResult* r = voxel_ray_cast(RAY_FIRST_SOLID, 60.5f, 30.5f, 50.5f, 0, 0, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->x, 60);
    EXPECT_EQ(r->y, 30);
    EXPECT_EQ(r->z, 90);
    EXPECT_EQ(r->prev_z, 89);
    // A diagonal in the x-z plane passes beside the block at the same height.
    map_set(70, 30, 70, 0xFF);
    r = voxel_ray_cast(RAY_FIRST_SOLID, 60.5f, 30.5f, 60.5f, std::sqrt(0.5f), 0, std::sqrt(0.5f));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->y, 30);
    EXPECT_EQ(r->x, 70);
    EXPECT_EQ(r->z, 70);
}

TEST_F(CameraTest, RayHitRespectsRange) {
    map_set(110, 10, 100, 0xFF);
    float origin[3] = {100.5f, 10.5f, 100.5f}, dir[3] = {1, 0, 0};
    CameraHit hit;
    camera_ray_hit(&hit, -1, origin, dir, 128);
    EXPECT_EQ(hit.type, CAMERA_HIT_BLOCK);
    EXPECT_NEAR(hit.distance, 9.5f, 1e-4f);
    EXPECT_EQ(hit.x, 110);
    EXPECT_EQ(hit.prev_x, 109);
    camera_ray_hit(&hit, -1, origin, dir, 4); // the spade's reach
    EXPECT_EQ(hit.type, CAMERA_HIT_NONE);
    EXPECT_EQ(hit.distance, FLT_MAX);
}

TEST_F(CameraTest, FrustumClasses) {
    camera.mode = CAMERA_FREE;
    camera.x = 256, camera.y = 40, camera.z = 256;
    camera.yaw = 0, camera.pitch = 1.5707964f; // looking along +z, level
    matrix_select(projection_matrix);
    matrix_identity();
    matrix_perspective(70, 800.0f / 600.0f, 0.1f, 192);
    matrix_select(view_matrix);
    matrix_identity();
    camera_build_view();
    matrix_select(model_matrix);
    matrix_identity();
    frustum_compute();
    EXPECT_EQ(frustum_box_test(256, 40, 300, 1, 2), 2);   // small, straight ahead
    EXPECT_EQ(frustum_box_test(256, 0, 200, 8, 64), 0);   // a chunk behind the camera
    EXPECT_EQ(frustum_box_test(256, 0, 264, 8, 64), 1);   // a chunk reaching across the view's edge
    EXPECT_EQ(frustum_box_test(256, 40, 500, 1, 2), 0);   // beyond the far plane
}

TEST_F(CameraTest, OverviewLooksStraightDown) {
    camera.mode = CAMERA_OVERVIEW;
    camera.x = 256, camera.y = 79, camera.z = 256;
    matrix_select(view_matrix);
    matrix_identity();
    camera_build_view();
    float below[4] = {256, 0, 256, 1};
    matrix_transform_point(below);
    EXPECT_NEAR(below[0], 0, 1e-4f);
    EXPECT_NEAR(below[1], 0, 1e-4f);
    EXPECT_NEAR(below[2], -79, 1e-4f); // straight ahead in eye space
}

TEST_F(CameraTest, LookByMouse) {
    camera.mode = CAMERA_FREE;
    camera.yaw = 3, camera.pitch = 1.5f;
    settings.mouse_sensitivity = 5;
    settings.inverty = 0;
    camera_look_by_mouse(100, 50);
    EXPECT_NEAR(camera.yaw, 3 - 0.2f, 1e-5f);
    EXPECT_NEAR(camera.pitch, 1.6f, 1e-5f);
    settings.inverty = 1;
    camera_look_by_mouse(0, 50);
    EXPECT_NEAR(camera.pitch, 1.5f, 1e-5f);
}

// The player modules answer through the hooks: zoom, mouse factor and a
// followed player's view.
TEST_F(CameraTest, PlayerHooks) {
    static CameraPlayerView local, other;
    local = {100, 20, 100, {0, 0, 1}, true, true, false, false, true};
    other = {50, 10, 50, {1, 0, 0}, true, false, false, true, false};
    CameraHooks hooks {};
    hooks.player_view = [](int index, CameraPlayerView* out) {
        if (index == CAMERA_LOCAL_PLAYER)
            *out = local;
        else if (index == 3)
            *out = other;
        else
            return false;
        return true;
    };
    camera_set_hooks(hooks);
    camera.fov = 70;
    camera.mode = CAMERA_FIRST_PERSON;
    EXPECT_NEAR(camera_current_fov(), 47.1f, 0.05f);
    local.sprinting = true;
    EXPECT_FLOAT_EQ(camera_current_fov(), 70);
    local.sprinting = false;
    settings.mouse_sensitivity = 5;
    camera.yaw = 3;
    camera_look_by_mouse(100, 0);
    EXPECT_NEAR(camera.yaw, 3 - 0.1f, 1e-5f); // half speed while aiming

    // Following player 3 in free mode: the view looks along its orientation.
    camera.mode = CAMERA_FREE;
    camera.following = 1;
    camera.followed = 3;
    camera.x = 50, camera.y = 10, camera.z = 50;
    EXPECT_FLOAT_EQ(camera_current_fov(), 70); // player 3 is not aiming
    matrix_select(view_matrix);
    matrix_identity();
    camera_build_view();
    float ahead[4] = {60, 10, 50, 1};
    matrix_transform_point(ahead);
    EXPECT_NEAR(ahead[0], 0, 1e-4f);
    EXPECT_NEAR(ahead[2], -10, 1e-4f);
    camera_set_hooks({});
}

} // namespace

// The scene's own drawing by the real driver under a private X server: the
// block outline that shows where the block tool would build, white while
// the blocks last and red without them, for the local player and for a
// followed player whose facing came from a server with any length; the
// plain fog colour inside a block; the intel where the game state puts it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "harness.h"
#include "base/clock.h"
#include "game/camera_controller.h"
#include "game/weapon.h"
#include "render/model.h"
#include "ui/hud_game.h"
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
    ASSERT_EQ(chdir(harness::run_dir().c_str()), 0); // the models are read from kv6/
    rh::open(800, 600);
    models_load();
}

struct Counts {
    int white = 0, red = 0;
};

// Line pixels near the middle of the window, where the outline of the cell
// under the crosshair lies.
Counts line_pixels(const rh::Image& image) {
    Counts c;
    for (int y = image.h / 4; y < image.h * 3 / 4; y++)
        for (int x = image.w / 4; x < image.w * 3 / 4; x++) {
            const uint8_t* p = image.at(x, y);
            c.white += p[0] > 235 && p[1] > 235 && p[2] > 235;
            c.red += p[0] > 200 && p[1] < 60 && p[2] < 60;
        }
    return c;
}

class SceneRender : public ::testing::Test {
protected:
    void SetUp() override {
        open_once();
        settings.ambient_occlusion = 0;
        settings.smooth_fog = 0;
        auto world = std::make_unique<MapgenWorld>();
        mapgen_fixture_flat(world.get()); // the ground's top cells at height 3
        rh::load_world(*world);
        ASSERT_TRUE(rh::wait_chunks());
        memset(players, 0, sizeof players);
        memset(&local_status, 0, sizeof local_status);
        local_player_id = 0;
        camera.following = 0;
        // Two blocks above the ground, looking 45 degrees down at the cell
        // in front: well within reach.
        rh::place_camera(CAMERA_FIRST_PERSON, 256.5f, 6.2f, 256.5f, 0.3f, 2.356f);
        Player* me = &players[0];
        me->connected = me->alive = 1;
        me->tool = TOOL_BLOCK;
        me->position[0] = 256.5f;
        me->position[1] = 5.0f;
        me->position[2] = 256.5f;
        memcpy(me->eye_position, me->position, sizeof me->position);
    }
};

TEST_F(SceneRender, TheOutlineIsWhileTheBlocksLastAndRedWithoutThem) {
    local_status.blocks = 50;
    rh::frame();
    Counts with = line_pixels(rh::read());
    EXPECT_GT(with.white, 40);
    EXPECT_LT(with.red, 5);

    local_status.blocks = 0;
    rh::frame();
    Counts without = line_pixels(rh::read());
    EXPECT_GT(without.red, 40);
    EXPECT_LT(without.white, 5);

    players[0].tool = TOOL_GUN; // no outline for another tool
    local_status.blocks = 50;
    rh::frame();
    Counts gun = line_pixels(rh::read());
    EXPECT_LT(gun.white + gun.red, 5);
}

// A followed player's outline is cast along its facing made unit length: a
// facing a million times too long from a server shows the same cell as a
// unit one (an unnormalised cast of 128 x its length would run for ever).
TEST_F(SceneRender, AFollowedPlayersOutlineIgnoresTheFacingsLength) {
    players[0].connected = 0; // a spectator, not standing in the view
    Player* f = &players[5];
    f->connected = f->alive = 1;
    f->team = 0;
    f->tool = TOOL_BLOCK;
    camera.mode = CAMERA_FREE;
    camera.following = 1;
    camera.followed = 5;
    const float unit[3] = {0.0f, -0.7071f, 0.7071f}; // 45 degrees down
    for (float length : {1.0f, 1e6f}) {
        for (int a = 0; a < 3; a++)
            f->orientation[a] = f->orientation_smooth[a] = unit[a] * length;
        // The camera stays where the test put it: no step moves it.
        rh::frame();
        Counts c = line_pixels(rh::read());
        EXPECT_GT(c.white, 40) << "facing length " << length;
    }
    f->orientation[0] = f->orientation_smooth[0] = NAN; // nothing to cast along: no outline
    rh::frame();
    Counts none = line_pixels(rh::read());
    EXPECT_LT(none.white + none.red, 5);
}

// Inside a block the view is the plain fog colour, whatever faces the
// camera would otherwise catch: here the walls of a cave around the pillar
// the camera stands in, which face it.
TEST_F(SceneRender, InsideABlockTheViewIsThePlainFogColour) {
    for (int x = 250; x <= 262; x++)
        for (int z = 250; z <= 262; z++)
            if (std::abs(x - 256) > 1 || std::abs(z - 256) > 1)
                for (int y = 1; y <= 2; y++)
                    map_set(x, y, z, -1);
    ASSERT_TRUE(rh::wait_chunks());
    rh::place_camera(CAMERA_FREE, 256.5f, 2.5f, 256.5f, 0.3f, 1.57f);
    players[0].connected = 0;
    rh::frame();
    rh::Image image = rh::read();
    const uint8_t* first = image.at(0, 0);
    int other = 0;
    for (int y = 0; y < image.h; y += 3)
        for (int x = 0; x < image.w; x += 3) {
            const uint8_t* p = image.at(x, y);
            other += p[0] != first[0] || p[1] != first[1] || p[2] != first[2];
        }
    EXPECT_EQ(other, 0);
    rh::place_camera(CAMERA_FREE, 256.5f, 6.5f, 256.5f, 0.3f, 2.356f); // above it: the ground shows
    rh::frame();
    EXPECT_NE(std::memcmp(rh::read().at(image.w / 2, image.h / 4), first, 3), 0);
}

// The intel of capture the intel stands where the state says, unless it is
// carried; a position that is not a number draws nothing.
TEST_F(SceneRender, TheIntelStandsWhereTheStateSaysUnlessCarried) {
    players[0].connected = 0;
    const float world[3] = {256.5f, 4.0f, 262.5f}; // on the ground, six blocks along z
    int px = -1, py = -1;
    for (float yaw : {0.0f, 1.5708f, 3.1416f, 4.7124f}) {
        rh::place_camera(CAMERA_FREE, 256.5f, 6.0f, 256.5f, yaw, 1.8f);
        rh::frame(); // the projection of a drawn frame
        if (rh::project(world[0], world[1] + 0.5f, world[2], &px, &py) && std::abs(px - rh::width / 2) < 50)
            break;
    }
    ASSERT_LT(std::abs(px - rh::width / 2), 50) << "no yaw faces the spot";
    memset(&game_state, 0, sizeof game_state);
    game_state.mode = 2; // neither mode: no objects
    rh::frame();
    rh::Image empty = rh::read();
    game_state.mode = MODE_CTF;
    WireIntel& intel = game_state.ctf.intel[0];
    intel.position[0] = world[0];
    intel.position[1] = world[2];
    intel.position[2] = 64.0f - world[1];
    auto changed_near = [&](const rh::Image& image) {
        int n = 0;
        for (int y = std::max(0, py - 40); y < std::min(rh::height, py + 40); y++)
            for (int x = std::max(0, px - 40); x < std::min(rh::width, px + 40); x++) {
                const uint8_t *a = image.at(x, y), *b = empty.at(x, y);
                n += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30;
            }
        return n;
    };
    rh::frame();
    EXPECT_GT(changed_near(rh::read()), 50) << "the intel on the ground";
    game_state.ctf.intel_flags = 1; // carried: drawn on its carrier, not here
    rh::frame();
    EXPECT_EQ(changed_near(rh::read()), 0);
    game_state.ctf.intel_flags = 0;
    intel.position[1] = NAN;
    rh::frame();
    EXPECT_EQ(changed_near(rh::read()), 0);
    memset(&game_state, 0, sizeof game_state);
}

// Pixels that differ between two pictures of the same view, inside and
// outside the lower right quarter (where the held item is).
struct Changed {
    int item = 0, elsewhere = 0;
};
Changed changed_between(const rh::Image& a, const rh::Image& b) {
    Changed c;
    for (int y = 0; y < a.h; y++)
        for (int x = 0; x < a.w; x++) {
            const uint8_t *p = a.at(x, y), *q = b.at(x, y);
            bool changed = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30;
            // Rows from the bottom: the lower right quarter is x > w/2, y < h/2.
            (x > a.w / 2 && y < a.h / 2 ? c.item : c.elsewhere) += changed;
        }
    return c;
}

// The block in hand is in the colour the palette chose, whichever it is.
TEST_F(SceneRender, TheHeldBlockIsInTheChosenColour) {
    static Hud items_screen = {.draw_3d = screen_game.draw_3d, .draws_world = true, .draws_local_player = true};
    active_hud = &items_screen;
    rh::place_camera(CAMERA_FIRST_PERSON, 256.5f, 6.2f, 256.5f, 0.3f, 1.57f);
    Player* me = &players[0];
    me->team = 0;
    me->eye_position[1] = me->position[1] = 6.2f - 1.1f;
    first_person_weapon_y = me->eye_position[1];
    camera_direction(me->orientation);
    memcpy(me->orientation_smooth, me->orientation, sizeof me->orientation);
    local_status.blocks = 50;
    me->tool = 99;
    rh::frame();
    rh::Image empty = rh::read();
    me->tool = TOOL_BLOCK;
    me->switch_time = me->switch_anim_time = me->tool_use_time = clock_ms() - 10000;
    struct Case {
        const char* name;
        uint8_t rgb[3];
        int channel; // the one that stands out
    } cases[] = {{"red", {230, 20, 20}, 0}, {"green", {20, 230, 20}, 1}, {"blue", {20, 20, 230}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memcpy(me->block_color, c.rgb, 3);
        for (int i = 0; i < 3; i++)
            rh::frame();
        rh::Image shot = rh::read();
        if (c.channel == 1)
            rh::save_png(shot, harness::shot_dir() + "/first_person_block_green.png");
        int tinted = 0, changed = 0;
        for (int y = 0; y < shot.h / 2; y++)
            for (int x = shot.w / 2; x < shot.w; x++) {
                const uint8_t *p = shot.at(x, y), *q = empty.at(x, y);
                if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) <= 30)
                    continue;
                changed++;
                int other = std::max(p[(c.channel + 1) % 3], p[(c.channel + 2) % 3]);
                tinted += p[c.channel] > other + 40;
            }
        EXPECT_GT(changed, 500) << "the block in hand";
        EXPECT_GT(tinted, changed / 2) << "in its colour";
    }
    active_hud = &rh::world_screen;
}

// The held gun stays in the hand, lowered, while it is reloaded and while
// its holder sprints, and the row of tools that a switch shows does not
// come up for either: only a switch of tools shows it.
TEST_F(SceneRender, TheHeldGunStaysInHandWhileReloadingOrSprinting) {
    // The world and the in-game screen's models (the tool row), no 2-D HUD.
    static Hud items_screen = {.draw_3d = screen_game.draw_3d, .draws_world = true, .draws_local_player = true};
    active_hud = &items_screen;
    rh::place_camera(CAMERA_FIRST_PERSON, 256.5f, 6.2f, 256.5f, 0.3f, 1.57f);
    Player* me = &players[0];
    me->tool = 99; // nothing in hand: the picture without an item
    me->weapon = 0; // the rifle
    me->team = 0;
    me->eye_position[1] = me->position[1] = 6.2f - 1.1f; // the camera at the eyes
    first_person_weapon_y = me->eye_position[1];
    camera_direction(me->orientation); // facing where the camera looks
    memcpy(me->orientation_smooth, me->orientation, sizeof me->orientation);
    memset(&weapon_state, 0, sizeof weapon_state);
    local_status.magazine = 3;
    local_status.reserve = 30;
    rh::frame();
    rh::Image empty = rh::read();
    me->tool = TOOL_GUN;
    me->switch_time = me->switch_anim_time = me->tool_use_time = clock_ms() - 10000; // long in hand
    for (int i = 0; i < 3; i++)
        rh::frame();
    Changed held = changed_between(rh::read(), empty);
    EXPECT_GT(held.item, 2000) << "the gun in hand";
    // Its size is the player's: half the size covers far less of the view.
    int size = settings.held_item_size;
    settings.held_item_size = 100;
    rh::frame();
    Changed full = changed_between(rh::read(), empty);
    settings.held_item_size = 50;
    rh::frame();
    Changed half = changed_between(rh::read(), empty);
    settings.held_item_size = size;
    EXPECT_LT(half.item + half.elsewhere, (full.item + full.elsewhere) / 2) << "a smaller item in hand";
    EXPECT_GT(half.item, 500);
    rh::frame();
    rh::save_png(rh::read(), harness::shot_dir() + "/first_person_gun_held.png");

    weapon_reload();
    ASSERT_TRUE(weapon_state.reloading);
    for (int i = 0; i < 5; i++)
        rh::frame();
    Changed reloading = changed_between(rh::read(), empty);
    rh::save_png(rh::read(), harness::shot_dir() + "/first_person_gun_reloading.png");
    EXPECT_GT(reloading.item, 1000) << "the gun in hand while it is reloaded";
    EXPECT_LT(reloading.elsewhere, held.elsewhere + 30) << "no row of tools over the view";
    memset(&weapon_state, 0, sizeof weapon_state);

    me->input_keys |= KEY_BIT_SPRINT; // what the sprint key sets
    me->switch_time = clock_ms();     // and what the camera controller does while it is held
    rh::frame();
    Changed sprinting = changed_between(rh::read(), empty);
    EXPECT_GT(sprinting.item, 1000) << "the gun in hand while sprinting";
    EXPECT_LT(sprinting.elsewhere, held.elsewhere + 30) << "no row of tools over the view";
    me->input_keys = 0;

    // A switch of tools shows the row.
    me->switch_time = me->switch_anim_time = clock_ms();
    me->switching = 1;
    rh::frame(); // (a model's first draw builds its mesh)
    rh::frame();
    Changed switched = changed_between(rh::read(), empty);
    rh::save_png(rh::read(), harness::shot_dir() + "/first_person_tool_row.png");
    EXPECT_GT(switched.elsewhere, held.elsewhere + 60) << "the row of tools after a switch";
    active_hud = &rh::world_screen;
}

} // namespace

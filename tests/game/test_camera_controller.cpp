// The camera controller: free flight at 60 frames per second, the orbit that
// backs off slowly and snaps in at once, the death flight that rests into
// follow, following rules and the first-person input bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "world/camera.h"
#include "game/camera_controller.h"
#include "game/controls.h"
#include "game/hud_chat.h"
#include "base/config.h"
#include "world/map.h"
#include "game/player.h"
#include "base/clock.h"

namespace {

constexpr float DT = 1.0f / 60.0f;

// One frame as the main loop runs it: the intent from the action states,
// then the camera.
void step(float dt) {
    controls_step(false);
    camera_step(dt);
}

class CameraController : public ::testing::Test {
protected:
    void SetUp() override {
        map_init();
        players_reset();
        memset(key_state, 0, sizeof key_state);
        memset(camera_spectator_velocity, 0, sizeof camera_spectator_velocity);
        local_player_id = 0;
        camera.following = 0;
        camera.followed = 0;
        camera.orbit_distance = 0;
        camera.fly_speed = 32;
        camera.box_width = camera.box_height = 0.8f;
        chat_close();
    }
    void place(int mode, float x, float y, float z, float yaw, float pitch) {
        camera.mode = mode;
        camera.x = x;
        camera.y = y;
        camera.z = z;
        camera.yaw = yaw;
        camera.pitch = pitch;
    }
    Player* join(int id, int team, float x, float y, float z) {
        Player* p = &players[id];
        p->connected = p->alive = 1;
        p->team = (uint8_t)team;
        float at[3] = {x, y, z};
        memcpy(p->position, at, sizeof at);
        memcpy(p->eye_position, at, sizeof at);
        p->orientation[0] = p->orientation_smooth[0] = 1;
        return p;
    }
};

TEST_F(CameraController, FreeFlightAtSixtyFramesIsAbout29BlocksASecondAndSlowsAfterRelease) {
    place(CAMERA_FREE, 100, 40, 100, 0, 1.5707964f); // level, along +z
    key_state[ACTION_MOVE_FORWARD] = 1;
    for (int i = 0; i < 60; i++)
        step(DT);
    float start = camera.z;
    for (int i = 0; i < 60; i++)
        step(DT);
    EXPECT_NEAR(camera.z - start, 32 * powf(0.0025f, DT), 0.3f); // about 29
    key_state[ACTION_MOVE_FORWARD] = 0;
    float v0 = camera_spectator_velocity[2];
    for (int i = 0; i < 60; i++)
        step(DT);
    EXPECT_NEAR(camera_spectator_velocity[2], v0 * 0.0025f, v0 * 0.0005f);
}

// Letters typed into chat are the chat's: the free camera stays put.
TEST_F(CameraController, FreeFlightTakesNoKeysWhileChatIsOpen) {
    place(CAMERA_FREE, 100, 40, 100, 0, 1.5707964f);
    key_state[ACTION_MOVE_FORWARD] = 1;
    chat_open(CHAT_INPUT_GLOBAL, "");
    for (int i = 0; i < 6; i++) // "w" held for 0.1 s
        step(DT);
    EXPECT_FLOAT_EQ(camera.z, 100.0f);
    EXPECT_FLOAT_EQ(camera.x, 100.0f);
    chat_close();
    step(DT);
    EXPECT_GT(camera.z, 100.0f); // closed again: the key flies
}

TEST_F(CameraController, FreeFlightStopsAtWallsAndTheMapSidesButNotAboveTheTop) {
    for (int y = 0; y < 64; y++)
        map_set(100, y, 103, 0x808080); // a wall across the way
    place(CAMERA_FREE, 100.5f, 40, 100.5f, 0, 1.5707964f);
    key_state[ACTION_MOVE_FORWARD] = 1;
    for (int i = 0; i < 120; i++)
        step(DT);
    EXPECT_LT(camera.z, 103 - 0.4f + 0.01f);
    place(CAMERA_FREE, 0.5f, 40, 100, 4.712389f, 1.5707964f); // towards -x
    for (int i = 0; i < 120; i++)
        step(DT);
    EXPECT_GE(camera.x, 0.0f);
    key_state[ACTION_MOVE_FORWARD] = 0;
    key_state[ACTION_JUMP] = 1;
    place(CAMERA_FREE, 200, 60, 200, 0, 1.5707964f);
    for (int i = 0; i < 120; i++)
        step(DT);
    EXPECT_GT(camera.y, 80);
}

TEST_F(CameraController, TheOrbitBacksOffAtEightBlocksASecondAndSnapsInAtOnce) {
    join(0, 0, 200.5f, 20, 200.5f);
    place(CAMERA_FOLLOW, 0, 0, 0, 0, 1.5707964f); // looking along +z: the camera sits at -z
    camera.orbit_distance = 0;
    step(0.25f);
    EXPECT_NEAR(camera.orbit_distance, 2.0f, 1e-4f);
    for (int i = 0; i < 60; i++)
        step(DT);
    EXPECT_NEAR(camera.orbit_distance, 5.0f, 1e-4f);
    EXPECT_NEAR(camera.z, 195.5f, 1e-3f);
    for (int y = 15; y < 26; y++)
        map_set(200, y, 198, 0x808080); // a wall two blocks behind
    step(DT);
    EXPECT_LT(camera.orbit_distance, 2.0f);
    EXPECT_GT(camera.orbit_distance, 0.5f);
}

TEST_F(CameraController, AnOrbitFromInsideAWallMovesInFrontOfThePlayer) {
    join(0, 0, 200.5f, 20.5f, 200.5f);
    map_set(200, 20, 200, 0x808080);
    place(CAMERA_FOLLOW, 0, 0, 0, 0, 1.5707964f);
    camera.orbit_distance = -10;
    step(DT);
    EXPECT_LT(camera.orbit_distance, 0.0f);
    EXPECT_GT(camera.z, 200.5f);
}

TEST_F(CameraController, ADeathFlightInsideAWallTurnsIntoFollow) {
    join(0, 0, 100, 20, 100);
    for (int x = 98; x <= 102; x++)
        for (int z = 98; z <= 102; z++)
            for (int y = 18; y <= 22; y++)
                map_set(x, y, z, 0x808080);
    place(CAMERA_FREE, 100.5f, 20.5f, 100.5f, 0, 1.57f);
    camera_start_death_flight(0, 100.5f, 20.5f, 90);
    int steps = 0;
    while (camera.mode == CAMERA_DEATH_FLIGHT && steps < 60) {
        step(DT);
        steps++;
    }
    EXPECT_EQ(camera.mode, CAMERA_FOLLOW);
    EXPECT_LT(steps, 10);
}

TEST_F(CameraController, ADeathFlightComesToRestOnTheGroundAtSixtyFrames) {
    join(0, 0, 100, 20, 100);
    place(CAMERA_FREE, 100, 10, 100, 0, 1.57f);
    camera_start_death_flight(0, 100, 10, 95);
    int steps = 0;
    for (; steps < 600 && camera.mode == CAMERA_DEATH_FLIGHT; steps++)
        step(DT);
    EXPECT_EQ(camera.mode, CAMERA_FOLLOW);
    EXPECT_LT(camera.y, 2.0f); // on the bottom layer
}

TEST_F(CameraController, ADeathFlightOffTheMapComesToRest) {
    join(0, 0, 100, 20, 100);
    place(CAMERA_FREE, 2, 30, 2, 0, 1.57f);
    camera_start_death_flight(0, 10, 30, 10); // thrown towards the corner, out of the map
    for (int i = 0; i < 600 && camera.mode == CAMERA_DEATH_FLIGHT; i++)
        step(DT);
    EXPECT_EQ(camera.mode, CAMERA_FOLLOW);
    EXPECT_TRUE(std::isfinite(camera.y));
    EXPECT_GT(camera.y, -1);
}

TEST_F(CameraController, NobodyWhoFailsTheFollowRuleIsEverFollowed) {
    join(0, 0, 100, 20, 100);
    join(5, 1, 150, 20, 150); // an enemy
    join(9, 0, 120, 20, 120); // a team mate
    EXPECT_TRUE(camera_can_follow(9));
    EXPECT_FALSE(camera_can_follow(5));
    EXPECT_FALSE(camera_can_follow(77)); // empty
    camera.followed = 5;
    EXPECT_TRUE(camera_cycle_followed());
    EXPECT_EQ(camera.followed, 9);
    // A spectator follows anyone on a team, never another spectator.
    players[0].team = TEAM_SPECTATOR;
    join(12, TEAM_SPECTATOR, 0, 0, 0);
    EXPECT_TRUE(camera_can_follow(5));
    EXPECT_FALSE(camera_can_follow(12));
    // Nobody to follow: the free camera flies on instead of taking a bad slot.
    for (int id : {5, 9})
        players[id].connected = 0;
    place(CAMERA_FREE, 50, 40, 50, 0, 1.57f);
    camera.following = 1;
    camera.followed = 12;
    step(DT);
    EXPECT_EQ(camera.followed, 12);
    EXPECT_FLOAT_EQ(camera.x, 50);
}

TEST_F(CameraController, FirstPersonTurnsKeysIntoInputBits) {
    Player* p = join(0, 0, 100.5f, 1.25f, 100.5f);
    place(CAMERA_FIRST_PERSON, 0, 0, 0, 0, 1.5707964f);
    key_state[ACTION_MOVE_FORWARD] = 1;
    key_state[ACTION_SPRINT] = 1;
    step(DT);
    EXPECT_EQ(p->input_keys, KEY_BIT_FORWARD | KEY_BIT_SPRINT);
    EXPECT_FLOAT_EQ(camera.y, 1.25f + 1.1f);
    // Crouch on the ground lowers the player; releasing it in the open stands up.
    key_state[ACTION_SPRINT] = 0;
    key_state[ACTION_CROUCH] = 1;
    step(DT);
    EXPECT_TRUE(p->input_keys & KEY_BIT_CROUCH);
    EXPECT_NEAR(p->position[1], 1.25f - 0.9f, 1e-5f);
    EXPECT_FLOAT_EQ(camera.y, p->eye_position[1] + 1.05f);
    key_state[ACTION_CROUCH] = 0;
    step(DT);
    EXPECT_FALSE(p->input_keys & KEY_BIT_CROUCH);
    // Crouching in the air sets the bit without lowering the player.
    p->airborne = 1;
    float y = p->position[1];
    key_state[ACTION_CROUCH] = 1;
    step(DT);
    EXPECT_TRUE(p->input_keys & KEY_BIT_CROUCH);
    EXPECT_FLOAT_EQ(p->position[1], y);
    // Chat input clears every bit.
    chat_open(CHAT_INPUT_GLOBAL, "");
    step(DT);
    EXPECT_EQ(p->input_keys, 0);
}

TEST_F(CameraController, TheFacingFollowsTheViewAndNeverBecomesNaN) {
    Player* p = join(0, 0, 100.5f, 1.25f, 100.5f);
    place(CAMERA_FIRST_PERSON, 0, 0, 0, 0, 1.5707964f); // along +z
    p->orientation_smooth[0] = p->orientation_smooth[1] = p->orientation_smooth[2] = 0;
    p->orientation[0] = 1;
    p->orientation[1] = p->orientation[2] = 0;
    step(0); // k = 1: the smoothed facing stays zero
    EXPECT_FLOAT_EQ(p->orientation[0], 1.0f);
    for (int i = 0; i < 120; i++)
        step(DT);
    EXPECT_NEAR(p->orientation[2], 1.0f, 1e-3f);
    for (float v : p->orientation)
        EXPECT_TRUE(std::isfinite(v));
}

TEST_F(CameraController, ToolsFallBackWhenSuppliesRunOut) {
    Player* p = join(0, 0, 100.5f, 1.25f, 100.5f);
    place(CAMERA_FIRST_PERSON, 0, 0, 0, 0, 1.5707964f);
    p->tool = TOOL_GRENADE;
    local_status.grenades = 0;
    local_status.magazine = local_status.reserve = 0;
    local_status.blocks = 0;
    step(DT);
    EXPECT_EQ(p->tool, TOOL_SPADE); // grenade, gun and block all ran out
    EXPECT_EQ(local_status.previous_tool, TOOL_BLOCK);
    EXPECT_TRUE(p->switching);
}

} // namespace

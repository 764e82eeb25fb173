// The frame's game step (main.h) fires by the game's rules without a frame
// drawn.
#include <gtest/gtest.h>

#include "main.h"
#include "game/camera_controller.h"
#include "game/controls.h"
#include "game/network_local.h"
#include "net/network_map.h"
#include "ui/hud.h"
#include "test_weapon_doubles.h"

namespace {

// The frame's game step shoots: no frame is drawn at all (the world pass
// skipped), and a fire press the screen passed on still fires the gun by
// the game's rules, and stops with the release.
TEST(GameStep, FireShootsWithTheWorldPassSkipped) {
    reset_world(TOOL_GUN, WEAPON_SMG);
    active_hud = &screen_game;
    network_map_loading = 0;
    controls_release_all();
    int magazine = local_status.magazine;
    auto frames = [](int count) {
        for (int i = 0; i < count; i++) {
            test_now += 1.0f / 60.0f;
            const PlayerIntent& intent = main_controls_step();
            camera_step(1.0f / 60.0f); // the frame step: the intent becomes fire bits
            main_tool_step(intent);
            network_send_player_state(clock_ms());
        }
    };
    controls_action(ACTION_FIRE, true);
    frames(30);
    EXPECT_LT(local_status.magazine, magazine - 2) << "held for half a second";
    auto triggers = sent_with_id(PACKET_WEAPON_INPUT);
    ASSERT_FALSE(triggers.empty());
    EXPECT_EQ(triggers[0].bytes[2] & FIRE_BIT_PRIMARY, FIRE_BIT_PRIMARY);
    controls_action(ACTION_FIRE, false);
    frames(1);
    int after_release = local_status.magazine;
    frames(30);
    EXPECT_EQ(local_status.magazine, after_release);
    EXPECT_EQ(sent_with_id(PACKET_WEAPON_INPUT).back().bytes[2] & FIRE_BIT_PRIMARY, 0);
}

} // namespace

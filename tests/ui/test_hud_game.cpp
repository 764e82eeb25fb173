// The in-game screen's rules: checked conversions of server values, the
// maps' pixel positions, and what keys, buttons and the wheel do.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "game/weapon.h"
#include "base/config.h"
#include "ui/hud.h"
#include "ui/hud_game.h"
#include "ui/hud_game_internal.h"
#include "game/camera_controller.h"
#include "game/controls.h"
#include "game/tool_step.h"
#include "audio/sound.h"
#include "test_network_doubles.h"
#include "render/texture.h"
#include "platform/window.h"

namespace {

constexpr float NaN = NAN;
constexpr float INF = INFINITY;

// Window-system key actions as the screen receives them.
constexpr int RELEASE = 0, PRESS = 1;

// Each colour component sits in its own byte of the result, the first in the low byte: {10, 20,
// 30} gives 0x1E140A. The second argument is the colour returned for a team other than 0 or 1.
TEST(HudConversions, TeamColourHasADefaultForEveryOtherValue) {
    // These globals outlive a single test, so the state is zeroed before the two team colours go
    // in.
    memset(&game_state, 0, sizeof game_state);
    const uint8_t c0[3] = {10, 20, 30}, c1[3] = {200, 100, 50};
    memcpy(game_state.teams[0].color, c0, 3);
    memcpy(game_state.teams[1].color, c1, 3);
    EXPECT_EQ(hud_team_color(0, 1), 10u | 20u << 8 | 30u << 16);
    EXPECT_EQ(hud_team_color(1, 1), 200u | 100u << 8 | 50u << 16);
    // 256 and -1 matter because narrowing to a byte would change them: 256 would become 0 and pass
    // for the first team. The check has to see the full int.
    for (int team : {2, 255, -1, 256, INT_MIN})
        EXPECT_EQ(hud_team_color(team, 0xABCDEF), 0xABCDEFu) << team;
}

TEST(HudConversions, LoadingFractionIsClampedFloatingPoint) {
    // With nothing or a negative size announced the fraction is 0, so there is no division by
    // zero. Otherwise it is received / announced held within 0 to 1: 150 of 100 gives 1, and -10
    // of 100 gives 0.
    struct Case {
        int received, announced;
        float fraction;
    } cases[] = {
        {0, 0, 0},         {5000, 0, 0},     {5000, -3, 0}, {-10, 100, 0},
        {50, 100, 0.5f},   {100, 100, 1},    {150, 100, 1}, // an estimate below what came
        {INT_MAX, 1, 1},   {1, INT_MAX, 1.0f / (float)INT_MAX},
        {3000000, 4000000, 0.75f},                           // no integer overflow
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(hud_loading_fraction(c.received, c.announced), c.fraction)
            << c.received << "/" << c.announced;
}

TEST(HudConversions, BigMapRejectsPositionsOffTheMap) {
    float out[2];
    // x grows to the right from the left edge and z grows downwards from the top edge: 100 + 1.28
    // * 256 = 427.68 and 700 - 1.28 * 128 = 536.16.
    ASSERT_TRUE(hud_big_map_pixel(256, 128, 100, 700, 1.28f, out));
    EXPECT_FLOAT_EQ(out[0], 100 + 1.28f * 256);
    EXPECT_FLOAT_EQ(out[1], 700 - 1.28f * 128);
    // The values just outside the map catch a check made after conversion to int: -0.5 would
    // truncate to 0 and 512.5 to 512. NaN, the infinities and 1e30 have no int value at all, so
    // they must be refused while still floats.
    for (auto [x, z] : {std::pair{NaN, 1.0f}, {1.0f, NaN}, {INF, 1.0f}, {1.0f, -INF}, {-0.5f, 10.0f},
                        {10.0f, 512.5f}, {1e30f, 1.0f}})
        EXPECT_FALSE(hud_big_map_pixel(x, z, 0, 0, 1, out)) << x << "," << z;
}

TEST(HudConversions, MinimapPinsObjectsAndDropsPlayersOutsideItsWindow) {
    float d[2];
    // The window's corner is (36, 56) and the result is the distance from it: 100 - 36 = 64 and
    // 120 - 56 = 64, the middle of a window 128 wide.
    ASSERT_TRUE(hud_minimap_offset(100, 120, 36, 56, false, d));
    EXPECT_FLOAT_EQ(d[0], 64);
    EXPECT_FLOAT_EQ(d[1], 64);
    // Pinned objects stay on the edge.
    ASSERT_TRUE(hud_minimap_offset(400, 10, 36, 56, true, d));
    // The raw offsets are 400 - 36 = 364 and 10 - 56 = -46; pinning clamps them to 128 and 0.
    EXPECT_FLOAT_EQ(d[0], 128);
    EXPECT_FLOAT_EQ(d[1], 0);
    // Players must be strictly inside.
    EXPECT_FALSE(hud_minimap_offset(400, 120, 36, 56, false, d));
    // x equals the window's corner, so the offset is exactly 0. A pinned object may stand there, a
    // player may not.
    EXPECT_FALSE(hud_minimap_offset(36, 120, 36, 56, false, d));
    // Garbage never becomes a pixel, pinned or not.
    for (bool pin : {false, true}) {
        EXPECT_FALSE(hud_minimap_offset(NaN, 100, 36, 56, pin, d));
        EXPECT_FALSE(hud_minimap_offset(100, INF, 36, 56, pin, d));
        // -40 is off the map itself, not merely outside the window, so pinning does not pull it to
        // the edge the way it does x = 400 above.
        EXPECT_FALSE(hud_minimap_offset(-40, 100, 36, 56, pin, d));
        // The window's corner is checked as well as the object: a NaN there would spoil the offset
        // of a perfectly good position.
        EXPECT_FALSE(hud_minimap_offset(100, 100, NaN, 56, pin, d));
    }
}

TEST(HudConversions, ServerValuesThatIndexTablesAreChecked) {
    EXPECT_STREQ(hud_body_part_name(0), "torso");
    EXPECT_STREQ(hud_body_part_name(3), "legs");
    // 4 is the first index past the last name. A null result means there is no such body part, so
    // a caller has to test it before printing.
    for (int part : {-1, 4, 255})
        EXPECT_EQ(hud_body_part_name(part), nullptr);
    EXPECT_EQ(hud_scope_texture(2), &texture_gun_shotgun);
    EXPECT_EQ(hud_ammo_texture(1), &texture_ammo_smg);
    // 3 is the first value past the three weapons, and 255 is what -1 becomes in an unsigned byte.
    for (int weapon : {3, 255, -1}) {
        EXPECT_EQ(hud_scope_texture(weapon), nullptr);
        EXPECT_EQ(hud_ammo_texture(weapon), nullptr);
    }
}

TEST(HudRules, FollowedPlayerWrapsBothWays) {
    static int wanted;
    auto only_wanted = [](int p) { return p == wanted; };
    wanted = 255;
    EXPECT_EQ(camera_step_followed(0, -1, only_wanted), 255) << "down from 0 is 255, not -1";
    wanted = 0;
    EXPECT_EQ(camera_step_followed(255, +1, only_wanted), 0);
    wanted = 10;
    EXPECT_EQ(camera_step_followed(12, -1, only_wanted), 10);
    EXPECT_EQ(camera_step_followed(12, +1, only_wanted), 10);
    auto nobody = [](int) { return false; };
    int last = camera_step_followed(5, -1, nobody);
    EXPECT_GE(last, 0);
    EXPECT_LE(last, 255);
    EXPECT_EQ(last, 5) << "512 steps go twice round the slots";
}

TEST(HudRules, PickedColourDarkensWithClampedDamage) {
    uint32_t c = 200 | 100 << 8 | 255 << 16;
    EXPECT_EQ(hud_damaged_color(c, 0), c);
    EXPECT_EQ(hud_damaged_color(c, -50), c);
    // Damage is clamped to 0 to 100, and 100 leaves a quarter of each component, rounded down: 200
    // gives 50, 100 gives 25, and 255 gives 63 from 63.75.
    uint32_t quarter = 50 | 25 << 8 | 63 << 16;
    EXPECT_EQ(hud_damaged_color(c, 100), quarter);
    EXPECT_EQ(hud_damaged_color(c, 1000), quarter);
    EXPECT_EQ(hud_damaged_color(0xFFFFFFFF, 0), 0xFFFFFFu) << "components stay bytes";
}

TEST(HudRules, PaletteStepsWrapAround) {
    EXPECT_EQ(hud_palette_step(palette_color(0, 2), ACTION_COLOR_LEFT), palette_color(7, 2)); // left
    EXPECT_EQ(hud_palette_step(palette_color(7, 2), ACTION_COLOR_RIGHT), palette_color(0, 2)); // right
    EXPECT_EQ(hud_palette_step(palette_color(4, 0), ACTION_COLOR_UP), palette_color(4, PALETTE_ROWS - 1));  // up
    EXPECT_EQ(hud_palette_step(palette_color(4, PALETTE_ROWS - 1), ACTION_COLOR_DOWN), palette_color(4, 0)); // down
    EXPECT_EQ(hud_palette_step(palette_color(4, 7), ACTION_COLOR_DOWN), palette_color(4, 8)); // into the new hues
    EXPECT_EQ(hud_palette_step(0x123457, ACTION_COLOR_RIGHT), palette_color(3, 0));
}

TEST(HudRules, WheelOrder) {
    struct Case {
        int tool;
        double offset;
        int blocks, ammunition, grenades;
        int result;
    } cases[] = {
        {TOOL_SPADE, -1, 0, 0, 0, TOOL_SPADE}, {TOOL_SPADE, -1, 5, 0, 0, TOOL_BLOCK},
        {TOOL_SPADE, -1, 0, 9, 0, TOOL_GUN},   {TOOL_SPADE, -1, 0, 0, 2, TOOL_GRENADE},
        {TOOL_BLOCK, -1, 5, 0, 2, TOOL_GRENADE}, {TOOL_GUN, -1, 5, 9, 0, TOOL_SPADE},
        {TOOL_GRENADE, -1, 5, 9, 2, TOOL_SPADE}, {TOOL_SPADE, 1, 5, 0, 0, TOOL_GUN},
        {TOOL_SPADE, 1, 5, 0, 1, TOOL_GRENADE}, {TOOL_BLOCK, 1, 5, 9, 2, TOOL_SPADE},
        {TOOL_GUN, 1, 0, 9, 2, TOOL_SPADE},    {TOOL_GUN, 1, 3, 9, 2, TOOL_BLOCK},
        {TOOL_GRENADE, 1, 0, 0, 2, TOOL_BLOCK}, {TOOL_GRENADE, 1, 0, 1, 2, TOOL_GUN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tool_scroll_choice(c.tool, c.offset, c.blocks, c.ammunition, c.grenades), c.result)
            << "tool " << c.tool << " offset " << c.offset;
}

// The screen's input against a joined or joining client, with every sent
// message recorded.
class GameInput : public ::testing::Test {
protected:
    void SetUp() override {
        reset_client_state();
        config_defaults();
        sent_messages.clear();
        network_set_send_hook(record_send);
        local_player_id = 4;
        strcpy(settings.name, "Tester");
        memset(&camera, 0, sizeof camera);
        camera.mode = CAMERA_FIRST_PERSON;
        Player* me = player_local();
        me->connected = 1;
        me->alive = 1;
        me->team = 0;
        me->tool = TOOL_GUN;
        local_status.blocks = 50;
        local_status.grenades = 3;
        local_status.magazine = 10;
        local_status.reserve = 50;
        active_hud = &screen_game;
        hud_game_on_enter();
        frame(); // the entry's letting go
    }
    void TearDown() override {
        network_set_send_hook(nullptr);
        chat_close();
        quit_prompt = false;
    }
    static void release(int id) { hud_game_on_key(id, RELEASE, 0, 0); }
    // A button's action as the window passes it on, with the default button.
    static void button(int action, bool press) {
        int code = action == ACTION_AIM ? INPUT_MOUSE_RIGHT : INPUT_MOUSE_LEFT;
        hud_game_on_key(action, press ? PRESS : RELEASE, 0, code);
    }
    // The frame's game step: the intent, then the tools acting on it.
    static void frame() { tool_step(controls_step(hud_game_takes_buttons())); }
    static void tap(int id) {
        hud_game_on_key(id, PRESS, 0, 0);
        hud_game_on_key(id, RELEASE, 0, 0);
    }
    static std::vector<std::vector<uint8_t>> sent(int id) {
        std::vector<std::vector<uint8_t>> out;
        for (auto& m : sent_messages)
            if (m[0] == id)
                out.push_back(m);
        return out;
    }
};

TEST_F(GameInput, TeamThenWeaponMenuSendsTheJoinRequest) {
    network_joined = 0;
    local_status.team_selection = SELECTION_TEAM;
    tap(ACTION_TOOL_BLOCK); // "2": the second team
    EXPECT_EQ(local_status.team_selection, SELECTION_WEAPON);
    EXPECT_TRUE(sent_messages.empty());
    tap(ACTION_TOOL_GUN); // "3": the shotgun
    EXPECT_EQ(local_status.team_selection, SELECTION_NONE);
    auto joins = sent(PACKET_EXISTING_PLAYER);
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0][1], 4);    // player id
    EXPECT_EQ(joins[0][2], 1);    // team
    EXPECT_EQ(joins[0][3], 2);    // weapon
    EXPECT_EQ(joins[0][4], 2);    // held tool: the gun
    EXPECT_EQ(std::string((const char*)&joins[0][12]), "Tester");
}

TEST_F(GameInput, SpectatingJoinsAtOnce) {
    network_joined = 0;
    local_status.team_selection = SELECTION_TEAM;
    tap(ACTION_TOOL_GUN);
    auto joins = sent(PACKET_EXISTING_PLAYER);
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ((int8_t)joins[0][2], -1);
    EXPECT_EQ(joins[0][3], 0);
    EXPECT_EQ(local_status.team_selection, SELECTION_NONE);
}

TEST_F(GameInput, MenusAfterJoiningChangeTeamOrWeapon) {
    network_joined = 1;
    tap(ACTION_CHANGE_TEAM); // ","
    EXPECT_EQ(local_status.team_selection, SELECTION_TEAM);
    tap(ACTION_TOOL_BLOCK);
    tap(ACTION_CHANGE_WEAPON); // "."
    tap(ACTION_TOOL_SPADE);
    std::vector<uint8_t> team = {PACKET_CHANGE_TEAM, 4, 1}, weapon = {PACKET_CHANGE_WEAPON, 4, 0};
    ASSERT_EQ(sent(PACKET_CHANGE_TEAM).size(), 1u);
    EXPECT_EQ(sent(PACKET_CHANGE_TEAM)[0], team);
    ASSERT_EQ(sent(PACKET_CHANGE_WEAPON).size(), 1u);
    EXPECT_EQ(sent(PACKET_CHANGE_WEAPON)[0], weapon);
    EXPECT_TRUE(sent(PACKET_EXISTING_PLAYER).empty());
}

TEST_F(GameInput, EscapeInAMenuBeforeJoiningOpensTheQuitPromptAndKeepsTheMenu) {
    network_joined = 0;
    local_status.team_selection = SELECTION_TEAM;
    tap(ACTION_QUIT);
    EXPECT_TRUE(quit_prompt);
    EXPECT_EQ(local_status.team_selection, SELECTION_TEAM);
    network_joined = 1;
    quit_prompt = false;
    tap(ACTION_QUIT);
    EXPECT_FALSE(quit_prompt);
    EXPECT_EQ(local_status.team_selection, SELECTION_NONE);
}

TEST_F(GameInput, QuitPromptAnswersAndTeamChat) {
    tap(ACTION_YES); // the prompt's yes alone opens nothing
    EXPECT_FALSE(chat_is_open());
    tap(ACTION_CHAT_TEAM); // team chat is an action of its own (Y by default)
    EXPECT_EQ(chat_input_mode, CHAT_INPUT_TEAM);
    chat_input_key(ACTION_QUIT, RELEASE, 0);
    tap(ACTION_QUIT);
    ASSERT_TRUE(quit_prompt);
    tap(ACTION_NO); // N
    EXPECT_FALSE(quit_prompt);
    EXPECT_EQ(hud_next(), &screen_game);
    tap(ACTION_QUIT);
    tap(ACTION_YES); // Y: back to the server list, from the next frame on
    EXPECT_EQ(hud_next(), &screen_server_list);
    EXPECT_EQ(hud_frame_begin(), &screen_server_list);
    EXPECT_FALSE(chat_is_open());
}

// The game's menu by keys: its letters and the arrows with Enter; Settings
// and Controls open over the game and step back into it, the game's time
// kept; while the menu shows, no key reaches the game.
TEST_F(GameInput, TheGameMenuOpensSettingsAndControlsOverTheGame) {
    constexpr int KEY_S = 'S', KEY_C = 'C', KEY_DOWN = 264, KEY_ENTER = 257;
    auto key = [](int id, int physical) {
        hud_game_on_key(id, PRESS, 0, physical);
        hud_game_on_key(id, RELEASE, 0, physical);
    };
    tap(ACTION_QUIT);
    ASSERT_TRUE(quit_prompt);
    key(ACTION_MOVE_BACKWARD, KEY_S);
    EXPECT_FALSE(chat_is_open());
    EXPECT_FALSE(quit_prompt);
    EXPECT_EQ(hud_frame_begin(), &screen_settings);
    EXPECT_TRUE(hud_over_game());
    EXPECT_TRUE(hud_game_takes_keys()) << "no walking while the settings have the keys";
    hud_key(ACTION_QUIT, PRESS, 0, 256); // Escape: back to the game's menu
    hud_key(ACTION_QUIT, RELEASE, 0, 256);
    EXPECT_EQ(hud_frame_begin(), &screen_game);
    EXPECT_TRUE(quit_prompt);
    key(ACTION_BUILD_COPY, KEY_C);
    EXPECT_EQ(hud_frame_begin(), &screen_controls);
    hud_back_to_game(false); // the "Back to the game" tab: into play
    EXPECT_EQ(hud_frame_begin(), &screen_game);
    EXPECT_FALSE(quit_prompt);
    EXPECT_FALSE(hud_game_takes_keys());
    player_local()->tool = TOOL_BLOCK;
    uint32_t color = player_block_color(player_local());
    tap(ACTION_QUIT);
    key(ACTION_COLOR_DOWN, KEY_DOWN); // the first row
    key(ACTION_COLOR_DOWN, KEY_DOWN); // Settings
    EXPECT_EQ(pause_selected, HUD_PAUSE_SETTINGS);
    EXPECT_EQ(player_block_color(player_local()), color) << "the arrows choose a row, no colour";
    key(ACTION_ENTER, KEY_ENTER);
    EXPECT_EQ(hud_frame_begin(), &screen_settings);
    hud_back_to_game(false);
    EXPECT_EQ(hud_frame_begin(), &screen_game);
    // Y is the prompt's yes and team chat: as the window passes it on, once
    // for each action, it leaves the game and opens no chat line.
    tap(ACTION_QUIT);
    for (int event : {PRESS, RELEASE}) {
        hud_game_on_key(ACTION_YES, event, 0, 'Y');
        hud_game_on_key(ACTION_CHAT_TEAM, event, 0, 'Y');
    }
    EXPECT_FALSE(chat_is_open());
    EXPECT_EQ(hud_frame_begin(), &screen_server_list);
}

// The first cursor position after the game takes the cursor (entering the
// screen, leaving the quit prompt) starts the mouse look; only moves after
// it turn the view.
TEST_F(GameInput, MouseLookStartsWhereTheCursorIsWhenCaptured) {
    camera.yaw = 1.0f;
    camera.pitch = 1.5f; // about level
    hud_game_on_mouse_move(400, 300); // where the menu left the cursor
    controls_step(false);
    EXPECT_EQ(camera.yaw, 1.0f);
    EXPECT_EQ(camera.pitch, 1.5f);
    hud_game_on_mouse_move(410, 300); // 10 pixels right at the default sensitivity
    EXPECT_EQ(camera.yaw, 1.0f) << "the view turns in the frame's controls step";
    const PlayerIntent& in = controls_step(false);
    EXPECT_NEAR(camera.yaw, 1.0f - 10 * 0.002f, 1e-5f);
    EXPECT_EQ(in.yaw, camera.yaw);
    tap(ACTION_QUIT); // the quit prompt frees the cursor; moves there turn nothing
    hud_game_on_mouse_move(700, 500);
    controls_step(false);
    EXPECT_NEAR(camera.yaw, 1.0f - 10 * 0.002f, 1e-5f);
    tap(ACTION_NO); // N: captured again, from wherever the cursor is
    hud_game_on_mouse_move(100, 100);
    hud_game_on_mouse_move(100, 110);
    controls_step(false);
    EXPECT_NEAR(camera.yaw, 1.0f - 10 * 0.002f, 1e-5f);
    EXPECT_NEAR(camera.pitch, 1.5f + 10 * 0.002f, 1e-5f);
}

TEST_F(GameInput, ChatOpensOnReleaseWithAnEmptyLine) {
    hud_game_on_key(ACTION_CHAT_GLOBAL, PRESS, 0, 0);
    EXPECT_FALSE(chat_is_open());
    hud_char('t'); // the character of the opening key comes before the release
    hud_game_on_key(ACTION_CHAT_GLOBAL, RELEASE, 0, 0);
    EXPECT_TRUE(chat_is_open());
    EXPECT_STREQ(chat_input, "");
    hud_char('o');
    hud_char('k');
    tap(ACTION_TOOL_GUN); // keys go to the line while it is open: no tool change
    EXPECT_EQ(player_local()->tool, TOOL_GUN);
    hud_game_on_key(ACTION_ENTER, RELEASE, 0, 0);
    auto chats = sent(PACKET_CHAT_MESSAGE);
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0], (std::vector<uint8_t>{PACKET_CHAT_MESSAGE, 4, 0, 'o', 'k', 0}));
    tap(ACTION_CHAT_COMMAND); // "/" prefills the line
    EXPECT_STREQ(chat_input, "/");
}

TEST_F(GameInput, VolumeKeysStopAtTheEndsAndAlwaysSayIt) {
    settings.volume = 9;
    for (int i = 0; i < 3; i++)
        tap(ACTION_VOLUME_UP);
    EXPECT_EQ(settings.volume, 10);
    EXPECT_FLOAT_EQ(sound_get_volume(), 1.0f);
    EXPECT_STREQ(message_lists[0][0].text, "Volume: 10");
    EXPECT_STREQ(message_lists[0][2].text, "Volume: 10");
    for (int i = 0; i < 12; i++)
        tap(ACTION_VOLUME_DOWN);
    EXPECT_EQ(settings.volume, 0);
    EXPECT_FLOAT_EQ(sound_get_volume(), 0.0f);
    EXPECT_STREQ(message_lists[0][0].text, "Volume: 0");
    EXPECT_EQ(message_lists[0][0].color, COLOR_RED);
}

TEST_F(GameInput, ToolKeysAndTheWheelSwitchTools) {
    tap(ACTION_TOOL_SPADE);
    Player* me = player_local();
    EXPECT_EQ(me->tool, TOOL_SPADE);
    EXPECT_EQ(local_status.previous_tool, TOOL_GUN);
    EXPECT_TRUE(me->switching);
    tap(ACTION_LAST_TOOL); // Q: back to the last tool
    EXPECT_EQ(me->tool, TOOL_GUN);
    EXPECT_EQ(local_status.previous_tool, TOOL_SPADE);
    // Scrolling down with nothing left from the spade keeps the spade.
    me->tool = TOOL_SPADE;
    local_status.blocks = local_status.grenades = local_status.magazine = local_status.reserve = 0;
    me->switching = 0;
    hud_game_on_scroll(-1);
    EXPECT_EQ(me->tool, TOOL_SPADE);
    EXPECT_TRUE(me->switching);
    // Tool keys do nothing outside first person.
    camera.mode = CAMERA_FREE;
    tap(ACTION_TOOL_GUN);
    EXPECT_EQ(me->tool, TOOL_SPADE);
}

TEST_F(GameInput, PaletteKeysSendTheNewColour) {
    Player* me = player_local();
    me->tool = TOOL_BLOCK;
    uint32_t start = palette_color(0, 0);
    me->block_color[0] = start & 0xFF;
    me->block_color[1] = start >> 8 & 0xFF;
    me->block_color[2] = start >> 16 & 0xFF;
    tap(ACTION_COLOR_LEFT);
    EXPECT_EQ(player_block_color(me), palette_color(7, 0));
    auto colours = sent(PACKET_SET_COLOR);
    ASSERT_EQ(colours.size(), 1u);
    uint32_t c = palette_color(7, 0);
    EXPECT_EQ(colours[0], (std::vector<uint8_t>{PACKET_SET_COLOR, 4, (uint8_t)(c >> 16), (uint8_t)(c >> 8),
                                                (uint8_t)c}));
}

TEST_F(GameInput, SpectatorClicksStepThroughFollowablePlayers) {
    Player* me = player_local();
    me->team = TEAM_SPECTATOR;
    camera.mode = CAMERA_FOLLOW;
    camera.followed = 0;
    for (int id : {2, 250}) {
        players[id].connected = 1;
        players[id].team = 1;
    }
    button(ACTION_FIRE, true);
    frame();
    EXPECT_EQ(camera.followed, 250);
    button(ACTION_AIM, true);
    frame();
    EXPECT_EQ(camera.followed, 2);
    button(ACTION_AIM, false);
    button(ACTION_AIM, true);
    frame();
    EXPECT_EQ(camera.followed, 250);
}

// A press and release between two frames still holds the button for the
// next frame's tools, once; a long press holds it as long as it lasts.
TEST_F(GameInput, AClickShorterThanAFrameActsInTheNextFrameOnce) {
    for (int action : {ACTION_FIRE, ACTION_AIM}) {
        auto held = [action](const PlayerIntent& in) { return action == ACTION_FIRE ? in.fire : in.aim; };
        button(action, true);
        button(action, false);
        const PlayerIntent& in = controls_step(false);
        EXPECT_TRUE(held(in)) << action;
        EXPECT_EQ(in.edge_count, 2) << "the press and the release, in order";
        EXPECT_TRUE(in.edges[0].press);
        EXPECT_FALSE(in.edges[1].press);
        EXPECT_FALSE(held(controls_step(false))) << action;
        button(action, true);
        EXPECT_TRUE(held(controls_step(false)));
        EXPECT_TRUE(held(controls_step(false))) << "held on";
        button(action, false);
        EXPECT_FALSE(held(controls_step(false))) << action;
    }
}

// A button held when the screen is left (the server kicked, the quit prompt
// answered) is released elsewhere: the game forgets it on leaving and on
// entering again, and a half-drawn block line with it.
TEST_F(GameInput, LeavingAndEnteringTheScreenLetsGoOfEveryButton) {
    for (void (*change)() : {hud_game_on_leave, hud_game_on_enter}) {
        player_local()->tool = TOOL_BLOCK;
        button(ACTION_FIRE, true);
        button(ACTION_AIM, true);
        block_line.active = true;
        player_local()->fire_bits = FIRE_BIT_PRIMARY | FIRE_BIT_SECONDARY;
        change();
        EXPECT_EQ(player_local()->fire_bits & 3, 0);
        EXPECT_FALSE(controls_held(ACTION_FIRE));
        const PlayerIntent& in = controls_step(false);
        EXPECT_FALSE(in.fire);
        EXPECT_FALSE(in.aim);
        ASSERT_EQ(in.edge_count, 1) << "only the letting go";
        EXPECT_FALSE(in.edges[0].acts);
        tool_step(in);
        EXPECT_FALSE(block_line.active);
        EXPECT_EQ(local_status.blocks, 50) << "nothing built";
    }
}

// Chat, the quit prompt and the team and weapon menus take the input: the
// buttons neither act nor count as held, a right release ends a line
// without building it, and the wheel switches nothing.
TEST_F(GameInput, ChatThePromptAndTheMenusTakeTheButtonsAndTheWheel) {
    struct Overlay {
        const char* name;
        void (*show)();
    } overlays[] = {
        {"chat", [] { chat_open(CHAT_INPUT_GLOBAL, ""); }},
        {"quit prompt", [] { quit_prompt = true; }},
        {"team menu", [] { local_status.team_selection = SELECTION_TEAM; }},
        {"weapon menu", [] { local_status.team_selection = SELECTION_WEAPON; }},
    };
    for (const Overlay& o : overlays) {
        SetUp();
        Player* me = player_local();
        me->tool = TOOL_BLOCK;
        me->tool_use_time = -10000; // ms: long ago
        button(ACTION_FIRE, true); // held before
        o.show();
        EXPECT_FALSE(controls_step(hud_game_takes_buttons()).fire) << o.name;
        block_line.active = true;
        button(ACTION_AIM, true);
        button(ACTION_AIM, false);
        button(ACTION_FIRE, false);
        frame();
        EXPECT_FALSE(block_line.active) << o.name;
        hud_game_on_scroll(-1.0);
        EXPECT_EQ(me->tool, TOOL_BLOCK) << o.name;
        // Spectator clicks step through nobody either.
        camera.mode = CAMERA_FOLLOW;
        camera.followed = 7;
        button(ACTION_FIRE, true);
        frame();
        EXPECT_EQ(camera.followed, 7) << o.name;
        button(ACTION_FIRE, false);
        EXPECT_TRUE(sent_messages.empty()) << o.name;
        chat_close();
        quit_prompt = false;
        local_status.team_selection = SELECTION_NONE;
        EXPECT_FALSE(controls_step(false).fire) << o.name << ": released while it showed";
    }
}

// The game's rule answers an empty magazine: the click and "RELOAD".
TEST_F(GameInput, EmptyMagazineClickSaysReload) {
    local_status.magazine = 0;
    player_local()->tool_use_time = -10000; // ms: long ago
    button(ACTION_FIRE, true);
    EXPECT_TRUE(controls_held(ACTION_FIRE));
    EXPECT_EQ(big_message.text[0], 0) << "nothing acts before the game step";
    frame();
    EXPECT_STREQ(big_message.text, "RELOAD");
    EXPECT_EQ(big_message.color, COLOR_RED);
    button(ACTION_FIRE, false);
    EXPECT_FALSE(controls_held(ACTION_FIRE));
}

// Any key or button may carry fire and aim: a key bound to fire presses
// and releases it like the button.
TEST_F(GameInput, FireBoundToAKeyActsOnPressAndRelease) {
    hud_game_on_key(ACTION_FIRE, PRESS, 0, 70);
    EXPECT_TRUE(controls_held(ACTION_FIRE));
    hud_game_on_key(ACTION_FIRE, 2, 0, 70); // a repeat changes nothing
    EXPECT_EQ(controls_step(false).edge_count, 1);
    hud_game_on_key(ACTION_FIRE, RELEASE, 0, 70);
    EXPECT_FALSE(controls_held(ACTION_FIRE));
}

} // namespace

// The in-game screen's rules: checked conversions of server values, the
// maps' pixel positions, and what keys, buttons and the wheel do.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "base/config.h"
#include "ui/hud.h"
#include "ui/hud_game.h"
#include "ui/hud_game_internal.h"
#include "audio/sound.h"
#include "test_network_doubles.h"
#include "render/texture.h"
#include "platform/window.h"

namespace {

constexpr float NaN = NAN;
constexpr float INF = INFINITY;

// Window-system key actions as the screen receives them.
constexpr int RELEASE = 0, PRESS = 1;

TEST(HudConversions, TeamColourHasADefaultForEveryOtherValue) {
    memset(&game_state, 0, sizeof game_state);
    const uint8_t c0[3] = {10, 20, 30}, c1[3] = {200, 100, 50};
    memcpy(game_state.teams[0].color, c0, 3);
    memcpy(game_state.teams[1].color, c1, 3);
    EXPECT_EQ(hud_team_color(0, 1), 10u | 20u << 8 | 30u << 16);
    EXPECT_EQ(hud_team_color(1, 1), 200u | 100u << 8 | 50u << 16);
    for (int team : {2, 255, -1, 256, INT_MIN})
        EXPECT_EQ(hud_team_color(team, 0xABCDEF), 0xABCDEFu) << team;
}

TEST(HudConversions, LoadingFractionIsClampedFloatingPoint) {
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
    ASSERT_TRUE(hud_big_map_pixel(256, 128, 100, 700, 1.28f, out));
    EXPECT_FLOAT_EQ(out[0], 100 + 1.28f * 256);
    EXPECT_FLOAT_EQ(out[1], 700 - 1.28f * 128);
    for (auto [x, z] : {std::pair{NaN, 1.0f}, {1.0f, NaN}, {INF, 1.0f}, {1.0f, -INF}, {-0.5f, 10.0f},
                        {10.0f, 512.5f}, {1e30f, 1.0f}})
        EXPECT_FALSE(hud_big_map_pixel(x, z, 0, 0, 1, out)) << x << "," << z;
}

TEST(HudConversions, MinimapPinsObjectsAndDropsPlayersOutsideItsWindow) {
    float d[2];
    ASSERT_TRUE(hud_minimap_offset(100, 120, 36, 56, false, d));
    EXPECT_FLOAT_EQ(d[0], 64);
    EXPECT_FLOAT_EQ(d[1], 64);
    // Pinned objects stay on the edge.
    ASSERT_TRUE(hud_minimap_offset(400, 10, 36, 56, true, d));
    EXPECT_FLOAT_EQ(d[0], 128);
    EXPECT_FLOAT_EQ(d[1], 0);
    // Players must be strictly inside.
    EXPECT_FALSE(hud_minimap_offset(400, 120, 36, 56, false, d));
    EXPECT_FALSE(hud_minimap_offset(36, 120, 36, 56, false, d));
    // Garbage never becomes a pixel, pinned or not.
    for (bool pin : {false, true}) {
        EXPECT_FALSE(hud_minimap_offset(NaN, 100, 36, 56, pin, d));
        EXPECT_FALSE(hud_minimap_offset(100, INF, 36, 56, pin, d));
        EXPECT_FALSE(hud_minimap_offset(-40, 100, 36, 56, pin, d));
        EXPECT_FALSE(hud_minimap_offset(100, 100, NaN, 56, pin, d));
    }
}

TEST(HudConversions, ServerValuesThatIndexTablesAreChecked) {
    EXPECT_STREQ(hud_body_part_name(0), "torso");
    EXPECT_STREQ(hud_body_part_name(3), "legs");
    for (int part : {-1, 4, 255})
        EXPECT_EQ(hud_body_part_name(part), nullptr);
    EXPECT_EQ(hud_scope_texture(2), &texture_gun_shotgun);
    EXPECT_EQ(hud_ammo_texture(1), &texture_ammo_smg);
    for (int weapon : {3, 255, -1}) {
        EXPECT_EQ(hud_scope_texture(weapon), nullptr);
        EXPECT_EQ(hud_ammo_texture(weapon), nullptr);
    }
}

TEST(HudRules, FollowedPlayerWrapsBothWays) {
    static int wanted;
    auto only_wanted = [](int p) { return p == wanted; };
    wanted = 255;
    EXPECT_EQ(hud_step_followed(0, -1, only_wanted), 255) << "down from 0 is 255, not -1";
    wanted = 0;
    EXPECT_EQ(hud_step_followed(255, +1, only_wanted), 0);
    wanted = 10;
    EXPECT_EQ(hud_step_followed(12, -1, only_wanted), 10);
    EXPECT_EQ(hud_step_followed(12, +1, only_wanted), 10);
    auto nobody = [](int) { return false; };
    int last = hud_step_followed(5, -1, nobody);
    EXPECT_GE(last, 0);
    EXPECT_LE(last, 255);
    EXPECT_EQ(last, 5) << "512 steps go twice round the slots";
}

TEST(HudRules, PickedColourDarkensWithClampedDamage) {
    uint32_t c = 200 | 100 << 8 | 255 << 16;
    EXPECT_EQ(hud_damaged_color(c, 0), c);
    EXPECT_EQ(hud_damaged_color(c, -50), c);
    uint32_t quarter = 50 | 25 << 8 | 63 << 16;
    EXPECT_EQ(hud_damaged_color(c, 100), quarter);
    EXPECT_EQ(hud_damaged_color(c, 1000), quarter);
    EXPECT_EQ(hud_damaged_color(0xFFFFFFFF, 0), 0xFFFFFFu) << "components stay bytes";
}

TEST(HudRules, PaletteStepsWrapAround) {
    EXPECT_EQ(hud_palette_step(palette_color(0, 2), 11), palette_color(7, 2)); // left
    EXPECT_EQ(hud_palette_step(palette_color(7, 2), 12), palette_color(0, 2)); // right
    EXPECT_EQ(hud_palette_step(palette_color(4, 0), 9), palette_color(4, 7));  // up
    EXPECT_EQ(hud_palette_step(palette_color(4, 7), 10), palette_color(4, 0)); // down
    EXPECT_EQ(hud_palette_step(0x123457, 12), palette_color(3, 0));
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
        EXPECT_EQ(hud_scroll_tool(c.tool, c.offset, c.blocks, c.ammunition, c.grenades), c.result)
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
    }
    void TearDown() override {
        network_set_send_hook(nullptr);
        chat_close();
        quit_prompt = false;
    }
    static void release(int id) { hud_game_on_key(id, RELEASE, 0, 0); }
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
    tap(19); // "2": the second team
    EXPECT_EQ(local_status.team_selection, SELECTION_WEAPON);
    EXPECT_TRUE(sent_messages.empty());
    tap(20); // "3": the shotgun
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
    tap(20);
    auto joins = sent(PACKET_EXISTING_PLAYER);
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ((int8_t)joins[0][2], -1);
    EXPECT_EQ(joins[0][3], 0);
    EXPECT_EQ(local_status.team_selection, SELECTION_NONE);
}

TEST_F(GameInput, MenusAfterJoiningChangeTeamOrWeapon) {
    network_joined = 1;
    tap(28); // ","
    EXPECT_EQ(local_status.team_selection, SELECTION_TEAM);
    tap(19);
    tap(29); // "."
    tap(18);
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
    tap(14);
    EXPECT_TRUE(quit_prompt);
    EXPECT_EQ(local_status.team_selection, SELECTION_TEAM);
    network_joined = 1;
    quit_prompt = false;
    tap(14);
    EXPECT_FALSE(quit_prompt);
    EXPECT_EQ(local_status.team_selection, SELECTION_NONE);
}

TEST_F(GameInput, QuitPromptAnswersAndTeamChat) {
    tap(15); // Y without the prompt: team chat
    EXPECT_EQ(chat_input_mode, CHAT_INPUT_TEAM);
    chat_input_key(14, RELEASE, 0);
    tap(14);
    ASSERT_TRUE(quit_prompt);
    tap(16); // N
    EXPECT_FALSE(quit_prompt);
    EXPECT_EQ(hud_next(), &screen_game);
    tap(14);
    tap(15); // Y: back to the server list, from the next frame on
    EXPECT_EQ(hud_next(), &screen_server_list);
    EXPECT_EQ(hud_frame_begin(), &screen_server_list);
    EXPECT_FALSE(chat_is_open());
}

// The first cursor position after the game takes the cursor (entering the
// screen, leaving the quit prompt) starts the mouse look; only moves after
// it turn the view.
TEST_F(GameInput, MouseLookStartsWhereTheCursorIsWhenCaptured) {
    camera.yaw = 1.0f;
    camera.pitch = 1.5f; // about level
    hud_game_on_mouse_move(400, 300); // where the menu left the cursor
    EXPECT_EQ(camera.yaw, 1.0f);
    EXPECT_EQ(camera.pitch, 1.5f);
    hud_game_on_mouse_move(410, 300); // 10 pixels right at the default sensitivity
    EXPECT_NEAR(camera.yaw, 1.0f - 10 * 0.002f, 1e-5f);
    tap(14); // the quit prompt frees the cursor; moves there turn nothing
    hud_game_on_mouse_move(700, 500);
    EXPECT_NEAR(camera.yaw, 1.0f - 10 * 0.002f, 1e-5f);
    tap(16); // N: captured again, from wherever the cursor is
    hud_game_on_mouse_move(100, 100);
    hud_game_on_mouse_move(100, 110);
    EXPECT_NEAR(camera.yaw, 1.0f - 10 * 0.002f, 1e-5f);
    EXPECT_NEAR(camera.pitch, 1.5f + 10 * 0.002f, 1e-5f);
}

TEST_F(GameInput, ChatOpensOnReleaseWithAnEmptyLine) {
    hud_game_on_key(23, PRESS, 0, 0);
    EXPECT_FALSE(chat_is_open());
    hud_char('t'); // the character of the opening key comes before the release
    hud_game_on_key(23, RELEASE, 0, 0);
    EXPECT_TRUE(chat_is_open());
    EXPECT_STREQ(chat_input, "");
    hud_char('o');
    hud_char('k');
    tap(20); // keys go to the line while it is open: no tool change
    EXPECT_EQ(player_local()->tool, TOOL_GUN);
    hud_game_on_key(30, RELEASE, 0, 0);
    auto chats = sent(PACKET_CHAT_MESSAGE);
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0], (std::vector<uint8_t>{PACKET_CHAT_MESSAGE, 4, 0, 'o', 'k', 0}));
    tap(38); // "/" prefills the line
    EXPECT_STREQ(chat_input, "/");
}

TEST_F(GameInput, VolumeKeysStopAtTheEndsAndAlwaysSayIt) {
    settings.volume = 9;
    for (int i = 0; i < 3; i++)
        tap(33);
    EXPECT_EQ(settings.volume, 10);
    EXPECT_FLOAT_EQ(sound_get_volume(), 1.0f);
    EXPECT_STREQ(message_lists[0][0].text, "Volume: 10");
    EXPECT_STREQ(message_lists[0][2].text, "Volume: 10");
    for (int i = 0; i < 12; i++)
        tap(34);
    EXPECT_EQ(settings.volume, 0);
    EXPECT_FLOAT_EQ(sound_get_volume(), 0.0f);
    EXPECT_STREQ(message_lists[0][0].text, "Volume: 0");
    EXPECT_EQ(message_lists[0][0].color, COLOR_RED);
}

TEST_F(GameInput, ToolKeysAndTheWheelSwitchTools) {
    tap(18);
    Player* me = player_local();
    EXPECT_EQ(me->tool, TOOL_SPADE);
    EXPECT_EQ(local_status.previous_tool, TOOL_GUN);
    EXPECT_TRUE(me->switching);
    tap(40); // Q: back to the last tool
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
    tap(20);
    EXPECT_EQ(me->tool, TOOL_SPADE);
}

TEST_F(GameInput, PaletteKeysSendTheNewColour) {
    Player* me = player_local();
    me->tool = TOOL_BLOCK;
    uint32_t start = palette_color(0, 0);
    me->block_color[0] = start & 0xFF;
    me->block_color[1] = start >> 8 & 0xFF;
    me->block_color[2] = start >> 16 & 0xFF;
    tap(11);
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
    hud_game_on_mouse_button(0, 0, MOUSE_LEFT, WINDOW_PRESS, 0);
    EXPECT_EQ(camera.followed, 250);
    hud_game_on_mouse_button(0, 0, MOUSE_RIGHT, WINDOW_PRESS, 0);
    EXPECT_EQ(camera.followed, 2);
    hud_game_on_mouse_button(0, 0, MOUSE_RIGHT, WINDOW_RELEASE, 0);
    hud_game_on_mouse_button(0, 0, MOUSE_RIGHT, WINDOW_PRESS, 0);
    EXPECT_EQ(camera.followed, 250);
}

// A press and release between two frames still holds the button for the
// next frame's tools, once; a long press holds it as long as it lasts.
TEST_F(GameInput, AClickShorterThanAFrameActsInTheNextFrameOnce) {
    for (int button : {MOUSE_LEFT, MOUSE_RIGHT}) {
        hud_game_on_mouse_button(0, 0, button, WINDOW_PRESS, 0);
        hud_game_on_mouse_button(0, 0, button, WINDOW_RELEASE, 0);
        EXPECT_TRUE(hud_game_button_down(button)) << button;
        EXPECT_TRUE(hud_game_button_down(button)) << "every step of the frame sees it";
        hud_game_frame_done();
        EXPECT_FALSE(hud_game_button_down(button)) << button;
        hud_game_on_mouse_button(0, 0, button, WINDOW_PRESS, 0);
        hud_game_frame_done();
        EXPECT_TRUE(hud_game_button_down(button)) << "held on";
        hud_game_on_mouse_button(0, 0, button, WINDOW_RELEASE, 0);
        EXPECT_FALSE(hud_game_button_down(button)) << button;
    }
}

// A button held when the screen is left (the server kicked, the quit prompt
// answered) is released elsewhere: the game forgets it on leaving and on
// entering again, and a half-drawn block line with it.
TEST_F(GameInput, LeavingAndEnteringTheScreenLetsGoOfEveryButton) {
    for (void (*change)() : {hud_game_on_leave, hud_game_on_enter}) {
        player_local()->tool = TOOL_BLOCK;
        hud_game_on_mouse_button(0, 0, MOUSE_LEFT, WINDOW_PRESS, 0);
        hud_game_on_mouse_button(0, 0, MOUSE_RIGHT, WINDOW_PRESS, 0);
        block_line.active = true;
        player_local()->fire_bits = FIRE_BIT_PRIMARY | FIRE_BIT_SECONDARY;
        change();
        EXPECT_FALSE(hud_game_button_down(MOUSE_LEFT));
        EXPECT_FALSE(hud_game_button_down(MOUSE_RIGHT));
        EXPECT_FALSE(hud_button_primary);
        EXPECT_FALSE(block_line.active);
        EXPECT_EQ(player_local()->fire_bits & 3, 0);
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
        hud_game_on_mouse_button(0, 0, MOUSE_LEFT, WINDOW_PRESS, 0); // held before
        o.show();
        EXPECT_FALSE(hud_game_button_down(MOUSE_LEFT)) << o.name;
        block_line.active = true;
        hud_game_on_mouse_button(0, 0, MOUSE_RIGHT, WINDOW_PRESS, 0);
        hud_game_on_mouse_button(0, 0, MOUSE_RIGHT, WINDOW_RELEASE, 0);
        EXPECT_FALSE(block_line.active) << o.name;
        hud_game_on_mouse_button(0, 0, MOUSE_LEFT, WINDOW_RELEASE, 0);
        hud_game_on_scroll(-1.0);
        EXPECT_EQ(me->tool, TOOL_BLOCK) << o.name;
        // Spectator clicks step through nobody either.
        camera.mode = CAMERA_FOLLOW;
        camera.followed = 7;
        hud_game_on_mouse_button(0, 0, MOUSE_LEFT, WINDOW_PRESS, 0);
        EXPECT_EQ(camera.followed, 7) << o.name;
        EXPECT_TRUE(sent_messages.empty()) << o.name;
        chat_close();
        quit_prompt = false;
        local_status.team_selection = SELECTION_NONE;
        hud_game_frame_done();
        EXPECT_FALSE(hud_game_button_down(MOUSE_LEFT)) << o.name << ": released while it showed";
    }
}

TEST_F(GameInput, EmptyMagazineClickSaysReload) {
    local_status.magazine = 0;
    player_local()->tool_use_time = -10000; // ms: long ago
    hud_game_on_mouse_button(0, 0, MOUSE_LEFT, WINDOW_PRESS, 0);
    EXPECT_TRUE(hud_button_primary);
    EXPECT_STREQ(big_message.text, "RELOAD");
    EXPECT_EQ(big_message.color, COLOR_RED);
    hud_game_on_mouse_button(0, 0, MOUSE_LEFT, WINDOW_RELEASE, 0);
    EXPECT_FALSE(hud_button_primary);
}

} // namespace

// The in-game HUD's texts never lie over each other: every state the HUD
// has (alive with each tool, dead with the respawn timer, followed, team
// and weapon menus, scoreboard, chat open with history, the kill feed, the
// overlays, build mode and its game menu, the game menu with its five
// rows) drawn at the HUD's usual size and at both ends of its scale, at
// 800 x 600, 1280 x 720 and 1920 x 1080, each text's box taken as it is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/actions.h"
#include "base/clock.h"
#include "game/build_mode.h"
#include "game/hud_chat.h"
#include "game/network_handlers.h"
#include "game/player.h"
#include "harness.h"
#include "net/host.h"
#include "net/network.h"
#include "net/network_map.h"
#include "render/font.h"
#include "render_harness.h"
#include "render/texture.h"
#include "ui/hud.h"
#include "ui/hud_game.h"

namespace rh = render_harness;

namespace {

harness::XServer* x_server;


struct State {
    const char* name;
    std::function<void()> set;
};

void base_state() {
    memset(key_state, 0, sizeof key_state);
    memset(players, 0, sizeof players);
    players_reset();
    memset(&game_state, 0, sizeof game_state);
    game_state.mode = MODE_CTF;
    snprintf(game_state.teams[0].name, sizeof game_state.teams[0].name, "Blue");
    snprintf(game_state.teams[1].name, sizeof game_state.teams[1].name, "Green");
    memset(&local_status, 0, sizeof local_status);
    chat_clear();
    chat_close();
    quit_prompt = false;
    pause_selected = -1;
    network_map_loading = 0;
    network_connected = network_joined = 0;
    settings.show_fps = 0;
    local_player_id = 0;
    // Two full teams, with long names.
    for (int i = 0; i < 32; i++) {
        Player* p = &players[i];
        p->connected = p->alive = 1;
        p->team = (uint8_t)(i % 2);
        p->score = (uint32_t)(i * 7);
        snprintf(p->name, sizeof p->name, "Player%02d_longname", i);
    }
    Player* me = player_local();
    me->tool = TOOL_GUN;
    local_status.health = 100;
    local_status.magazine = 10;
    local_status.reserve = 50;
    local_status.blocks = 50;
    local_status.grenades = 3;
    rh::place_camera(CAMERA_FIRST_PERSON, 256, 70, 256, 0, 1.57f);
    // Chat history and a kill feed, six lines each, as long as they come.
    for (int i = 0; i < 6; i++) {
        chat_add(CHAT_CHANNEL_CHAT, 0xFFFFFF, "Player07_longname: we should hold the bridge");
        chat_add(CHAT_CHANNEL_EVENTS, 0xFFFFFF, "Player03_longname killed Player04_longname (Rifle)");
    }
}

const State STATES[] = {
    {"alive, gun", [] {}},
    {"alive, block and palette", [] { player_local()->tool = TOOL_BLOCK; }},
    {"alive, overlays", [] {
         settings.show_fps = 1;
         key_state[ACTION_NETWORK_STATS] = 1;
     }},
    {"chat open", [] { chat_open(CHAT_INPUT_GLOBAL, "hello"); }},
    {"scoreboard", [] { key_state[ACTION_VIEW_SCORE] = 1; }},
    {"scoreboard with the ping",
     [] {
         key_state[ACTION_VIEW_SCORE] = 1;
         network_connected = network_joined = 1;
     }},
    {"big map", [] { key_state[ACTION_VIEW_MAP] = 1; }},
    {"dead, respawn timer", [] {
         Player* me = player_local();
         me->alive = 0;
         local_status.death_time = clock_ms();
         local_status.respawn_seconds = 8;
         camera.mode = CAMERA_FOLLOW;
         camera.followed = 2;
         camera.following = 1;
     }},
    {"team menu", [] {
         local_status.team_selection = SELECTION_TEAM;
         camera.mode = CAMERA_OVERVIEW;
     }},
    {"weapon menu", [] {
         local_status.team_selection = SELECTION_WEAPON;
         camera.mode = CAMERA_OVERVIEW;
     }},
    {"game menu", [] { quit_prompt = true; }},
    {"game menu, a row chosen by the arrows", [] {
         quit_prompt = true;
         pause_selected = HUD_PAUSE_CONTROLS;
     }},
    {"hit and damage", [] {
         local_status.kill_marker_time = clock_ms();
         local_status.hit_time = clock_ms();
         local_status.damage_source[0] = 200;
         local_status.damage_source[2] = 256;
         local_status.health = 20;
     }},
    {"big message", [] { chat_big_message("Blue team captured the intel", 5.0f, 0xFFFFFF); }},
};

bool overlap(const FontTextBox& a, const FontTextBox& b) {
    // A pixel of slack: glyph boxes that touch do not cover each other.
    return a.x0 < b.x1 - 1 && b.x0 < a.x1 - 1 && a.y0 < b.y1 - 1 && b.y0 < a.y1 - 1;
}

std::string file_name(const char* mode, const char* state) {
    std::string name = std::string(mode) + "_" + state;
    for (char& c : name)
        if (!isalnum((unsigned char)c))
            c = '_';
    return name;
}

std::string box_text(const FontTextBox& b) {
    char text[96];
    snprintf(text, sizeof text, "(%.0f, %.0f to %.0f, %.0f)", b.x0, b.y0, b.x1, b.y1);
    return text;
}

class HudTextLayout : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        x_server = new harness::XServer(1920, 1080);
        ASSERT_TRUE(x_server->ok());
        setenv("DISPLAY", x_server->display().c_str(), 1);
        ASSERT_EQ(chdir(harness::run_dir().c_str()), 0); // the pictures, fonts and server
        rh::open(1920, 1080);
        config_parse(""); // the default bindings, whose keys the HUD names
        texture_init();
    }
    void SetUp() override { active_hud = &screen_game; }
    void TearDown() override {
        font_record_boxes(nullptr);
        base_state();
        active_hud = &rh::world_screen;
    }
    // Every state at each size; each pair of texts that overlaps is a failure.
    void check_all_states(const char* mode) {
        for (auto [w, h] : {std::pair{800, 600}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
            settings.xres = w;
            settings.yres = h;
            for (const State& state : STATES) {
                SCOPED_TRACE(std::string(mode) + ", " + state.name + ", " + std::to_string(w) + " x " +
                             std::to_string(h));
                base_state();
                state.set();
                std::vector<FontTextBox> boxes;
                rh::frame(); // once, so that what a frame sets up is in place
                font_record_boxes(&boxes);
                rh::frame();
                font_record_boxes(nullptr);
                if (w == rh::width && h == rh::height) // the window's own size: a picture to look at
                    rh::save_png(rh::read(), harness::shot_dir() + "/hud_" + file_name(mode, state.name) + ".png");
                for (size_t i = 0; i < boxes.size(); i++) {
                    const FontTextBox& a = boxes[i];
                    EXPECT_TRUE(a.x0 >= -1 && a.x1 <= w + 1 && a.y0 >= -1 && a.y1 <= h + 1)
                        << "\"" << a.text << "\" leaves the window";
                    for (size_t j = i + 1; j < boxes.size(); j++)
                        EXPECT_FALSE(overlap(a, boxes[j]))
                            << "\"" << a.text << "\" " << box_text(a) << " over \"" << boxes[j].text << "\" "
                            << box_text(boxes[j]);
                }
            }
        }
        settings.xres = 1920;
        settings.yres = 1080;
    }
};

TEST_F(HudTextLayout, NoTwoTextsOverlapInAnyState) {
    check_all_states("playing");
}

// At the HUD scale's ends the parts keep to their edges and still leave
// each other room, the menus over them included.
TEST_F(HudTextLayout, NoTwoTextsOverlapAtEitherEndOfTheHudScale) {
    for (int scale : {CONFIG_MIN_HUD_SCALE, CONFIG_MAX_HUD_SCALE}) {
        settings.hud_scale = scale;
        check_all_states(scale == CONFIG_MIN_HUD_SCALE ? "smallest HUD" : "largest HUD");
    }
    settings.hud_scale = 100;
}

// Build mode's help lines and quit prompt join the HUD in a game of its
// own server.
TEST_F(HudTextLayout, NoTwoTextsOverlapInBuildMode) {
    HostOptions options;
    options.build = true;
    options.port = harness::free_port();
    ASSERT_NE(options.port, 0);
    ASSERT_TRUE(host_start(options));
    ASSERT_EQ(host_wait(60), HOST_READY) << host_error();
    build_mode_set(true);
    network_connected = 1;
    ASSERT_TRUE(build_mode_active());
    check_all_states("build mode");
    network_connected = 0;
    build_mode_set(false);
    host_stop();
}

// The controls sheet of the team menu shows the keys bound now: Jump on J
// and Reload on K after rebinding, not Space and R.
TEST_F(HudTextLayout, TheControlsSheetShowsTheBindingsInForce) {
    settings.xres = 1920;
    settings.yres = 1080;
    base_state();
    local_status.team_selection = SELECTION_TEAM;
    camera.mode = CAMERA_OVERVIEW;
    KeyBinding* jump = config_find_binding(ACTION_JUMP);
    KeyBinding* reload = config_find_binding(ACTION_RELOAD);
    ASSERT_TRUE(jump && reload);
    int jump_key = jump->key, reload_key = reload->key;
    auto sheet = [] {
        std::vector<FontTextBox> boxes;
        font_record_boxes(&boxes);
        rh::frame();
        font_record_boxes(nullptr);
        std::vector<std::string> texts;
        for (const FontTextBox& b : boxes)
            texts.push_back(b.text);
        return texts;
    };
    auto has = [](const std::vector<std::string>& texts, const char* text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    std::vector<std::string> before = sheet();
    EXPECT_TRUE(has(before, "Space")) << "Jump's default key";
    EXPECT_TRUE(has(before, "R"));
    jump->key = 'J';
    reload->key = 'K';
    std::vector<std::string> after = sheet();
    jump->key = jump_key;
    reload->key = reload_key;
    EXPECT_TRUE(has(after, "J"));
    EXPECT_TRUE(has(after, "K"));
    EXPECT_FALSE(has(after, "Space"));
    EXPECT_FALSE(has(after, "R"));
}

} // namespace

// The HUD as drawn: the real window and driver in this process, at
// 1024 x 768 (P = 1.28), with pixels read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "harness.h"
#include "base/clock.h"
#include "base/config.h"
#include "game/grenade.h"
#include "render/font.h"
#include "ui/hud.h"
#include "game/hud_chat.h"
#include "ui/hud_game.h"
#include "net/network.h"
#include "game/network_handlers.h"
#include "net/network_map.h"
#include "game/player.h"
#include "render_harness.h"
#include "render/texture.h"

namespace rh = render_harness;

namespace {

constexpr int W = 1024, H = 768;
constexpr float P = H / 600.0f;

harness::XServer* x_server;

bool is(const uint8_t* p, int r, int g, int b, int tolerance = 24) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

// Pixels of a colour in a rectangle (GL rows, bottom first).
int count(const rh::Image& image, int x0, int y0, int x1, int y1, int r, int g, int b, int tolerance = 24) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, image.h); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, image.w); x++)
            n += is(image.at(x, y), r, g, b, tolerance);
    return n;
}

class HudPixels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        x_server = new harness::XServer(1280, 1024);
        ASSERT_TRUE(x_server->ok());
        setenv("DISPLAY", x_server->display().c_str(), 1);
        ASSERT_EQ(chdir(harness::run_dir().c_str()), 0); // the pictures and fonts
        rh::open(W, H);
        texture_init();
    }
    void SetUp() override {
        active_hud = &screen_game;
        memset(key_state, 0, sizeof key_state);
        memset(players, 0, sizeof players);
        players_reset();
        memset(&game_state, 0, sizeof game_state);
        game_state.mode = 2; // neither game mode: no objects on the maps
        memset(&local_status, 0, sizeof local_status);
        chat_clear();
        network_map_loading = 0;
        local_player_id = 0;
        Player* me = player_local();
        me->connected = me->alive = 1;
        me->team = 0;
        me->tool = TOOL_SPADE;
        local_status.health = 100;
        rh::place_camera(CAMERA_FIRST_PERSON, 256, 70, 256, 0, 1.57f);
    }
    static rh::Image frame() {
        rh::frame();
        return rh::read();
    }
    static void save(const rh::Image& image, const char* name) {
        rh::save_png(image, std::string(CRAGMOOR_BINARY_DIR) + "/" + name);
    }
};

TEST_F(HudPixels, MinimapSquareHasItsSizeAndPlace) {
    uint8_t* magenta = (uint8_t*)malloc(512 * 512 * 4);
    for (int i = 0; i < 512 * 512; i++)
        memcpy(magenta + 4 * i, "\xff\x00\xff\xff", 4);
    texture_from_pixels(&overview_texture, 512, 512, magenta, false);
    camera.x = 300;
    camera.z = 200;
    rh::Image image = frame();
    save(image, "hud_minimap.png");
    // Along a row near its top, clear of the markers: a 1P black frame round
    // 128P = 163.84 pixels of map.
    int row = (int)(580 * P);
    int first = -1, last = -1;
    for (int x = W / 2; x < W; x++)
        if (is(image.at(x, row), 255, 0, 255, 8)) {
            if (first < 0)
                first = x;
            last = x;
        }
    ASSERT_GE(first, 0);
    EXPECT_NEAR(last - first + 1, 128 * P, 1.0);
    EXPECT_NEAR(first, W - 143 * P, 1.0);
    EXPECT_TRUE(is(image.at(first - 1, row), 0, 0, 0, 8));
    EXPECT_TRUE(is(image.at(last + 1, row), 0, 0, 0, 8));
    // Its vertical extent, along a column clear of the markers.
    int column = first + 10, top = -1, bottom = -1;
    for (int y = 0; y < H; y++)
        if (is(image.at(column, y), 255, 0, 255, 8)) {
            if (bottom < 0)
                bottom = y;
            top = y;
        }
    EXPECT_NEAR(top - bottom + 1, 128 * P, 1.0);
    EXPECT_NEAR(top + 1, 585 * P, 1.0);
    texture_init_generated();
}

// The crosshair as the settings have it: its style, size and colour, the
// lines in black outline, and nothing of it in the gap at the middle.
TEST_F(HudPixels, TheCrosshairFollowsItsSettings) {
    const Settings before = settings;
    struct Case {
        int style, size, color;
        int r, g, b;
        bool middle; // the centre pixel has the colour
    } cases[] = {
        {CROSSHAIR_CROSS, 100, 1, 0, 255, 0, false},         // green lines, a gap at the middle
        {CROSSHAIR_DOT, 200, 4, 255, 0, 0, true},            // a red dot
        {CROSSHAIR_CROSS_AND_DOT, 300, 5, 255, 0, 255, true}, // both, magenta, three times the size
    };
    int previous_pixels = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        settings.crosshair_style = c.style;
        settings.crosshair_size = c.size;
        settings.crosshair_color = c.color;
        rh::Image image = frame();
        save(image, ("hud_crosshair_" + std::to_string(c.style) + ".png").c_str());
        int cx = W / 2, cy = H / 2;
        int pixels = count(image, cx - 40, cy - 40, cx + 40, cy + 40, c.r, c.g, c.b, 8);
        EXPECT_GT(pixels, 3);
        EXPECT_EQ(is(image.at(cx, cy), c.r, c.g, c.b, 8), c.middle);
        EXPECT_GT(count(image, cx - 40, cy - 40, cx + 40, cy + 40, 0, 0, 0, 8), 4) << "its outline";
        if (c.style == CROSSHAIR_CROSS_AND_DOT) {
            EXPECT_GT(pixels, previous_pixels) << "larger";
        }
        previous_pixels = pixels;
    }
    settings = before;
}

TEST_F(HudPixels, PaletteMarkerBlinksEveryQuarterSecond) {
    Player* me = player_local();
    me->tool = TOOL_BLOCK;
    local_status.blocks = 10;
    int a = 2, k = 3;
    uint32_t c = palette_color(a, k);
    me->block_color[0] = c & 0xFF;
    me->block_color[1] = c >> 8 & 0xFF;
    me->block_color[2] = c >> 16 & 0xFF;
    // In the gap right of the chosen cell, where only the marker shows.
    int x = (int)(W - 64 * P + 8 * a * P + 6.5f * P);
    int y = (int)(HUD_PALETTE_HEIGHT * P - 8 * k * P - 3 * P);
    clock_hold(10300); // 4 t = 41.2: odd, white
    rh::Image white_frame = frame();
    save(white_frame, "hud_palette.png");
    clock_hold(10550); // 42.2: even, black
    rh::Image black_frame = frame();
    clock_run();
    EXPECT_TRUE(is(white_frame.at(x, y), 255, 255, 255, 8));
    EXPECT_TRUE(is(black_frame.at(x, y), 0, 0, 0, 8));
    // Another cell's gap shows no marker.
    int other = (int)(W - 64 * P + 8 * 5 * P + 6.5f * P);
    EXPECT_FALSE(is(white_frame.at(other, y), 255, 255, 255, 8));
}

// The block icon beside the count is in the colour a build would use.
TEST_F(HudPixels, TheBlockIconIsInTheChosenColour) {
    Player* me = player_local();
    me->tool = TOOL_BLOCK;
    local_status.blocks = 30;
    struct Case {
        int a, k, channel; // palette cell, the channel that stands out
    } cases[] = {{4, 1, 0}, {4, 4, 1}, {4, 6, 2}};
    for (const Case& c : cases) {
        uint32_t color = palette_color(c.a, c.k);
        SCOPED_TRACE(color);
        for (int i = 0; i < 3; i++)
            me->block_color[i] = color >> (8 * i) & 0xFF;
        rh::Image image = frame();
        int x0 = (int)(W - (44 + HUD_PALETTE_WIDTH) * P), y0 = (int)(12 * P);
        int tinted = 0;
        for (int y = y0; y < y0 + (int)(32 * P); y++)
            for (int x = x0; x < x0 + (int)(32 * P); x++) {
                const uint8_t* p = image.at(x, y);
                tinted += p[c.channel] > 100 && p[c.channel] > std::max(p[(c.channel + 1) % 3], p[(c.channel + 2) % 3]) + 60;
            }
        EXPECT_GT(tinted, 200);
    }
}

TEST_F(HudPixels, HealthAndAmmunitionTurnRed) {
    struct Case {
        int health, magazine;
        bool health_red, ammo_red;
    } cases[] = {{31, 5, false, false}, {30, 5, true, false}, {1, 0, true, true}};
    player_local()->tool = TOOL_GUN;
    for (const Case& c : cases) {
        local_status.health = (uint8_t)c.health;
        local_status.magazine = (uint8_t)c.magazine;
        local_status.reserve = 20;
        rh::Image image = frame();
        int top = (int)(53 * P) + 1;
        int health_red = count(image, W / 2 - 200, 0, W / 2, top, 255, 0, 0);
        int health_white = count(image, W / 2 - 200, 0, W / 2, top, 255, 255, 255);
        int ammo_left = (int)(W - 44 * P) - 250, ammo_right = (int)(W - 44 * P);
        int ammo_red = count(image, ammo_left, 0, ammo_right, top, 255, 0, 0);
        int ammo_yellow = count(image, ammo_left, 0, ammo_right, top, 255, 255, 0);
        EXPECT_EQ(health_red > 50, c.health_red) << c.health;
        EXPECT_EQ(health_white > 50, !c.health_red) << c.health;
        EXPECT_EQ(ammo_red > 50, c.ammo_red) << c.magazine;
        EXPECT_EQ(ammo_yellow > 50, !c.ammo_red) << c.magazine;
    }
}

// Pixels that differ between two frames in a rectangle (GL rows).
int differing(const rh::Image& a, const rh::Image& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, a.h); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, a.w); x++)
            n += !is(a.at(x, y), b.at(x, y)[0], b.at(x, y)[1], b.at(x, y)[2], 6);
    return n;
}

// Each feedback effect shows where it should, and its setting alone turns
// it off: with the setting off the frame is the one without the event.
TEST_F(HudPixels, FeedbackEffectsShowAndEachTurnsOff) {
    constexpr int64_t NOW = 20000;
    struct Case {
        const char* name;
        int Settings::*setting;
        std::function<void()> event;
        int x0, y0, x1, y1; // where it shows
    } cases[] = {
        {"hit marker", &Settings::hit_markers, [] { local_status.hit_marker_time = NOW - 50; },
         W / 2 - 40, H / 2 - 40, W / 2 + 40, H / 2 + 40},
        {"kill marker", &Settings::hit_markers, [] { local_status.kill_marker_time = NOW - 50; },
         W / 2 - 40, H / 2 - 40, W / 2 + 40, H / 2 + 40},
        {"damage direction", &Settings::damage_direction,
         [] {
             local_status.hit_time = NOW - 100;
             local_status.damage_source[0] = camera.x + 20; // off to one side
             local_status.damage_source[1] = camera.y;
             local_status.damage_source[2] = camera.z;
         },
         W / 2 - 100, H / 2 - 100, W / 2 + 100, H / 2 + 100},
        {"damage flash", &Settings::damage_flash, [] { local_status.hit_time = NOW - 50; }, 0, H / 4, W, H / 2},
        {"low health edges", &Settings::low_health_vignette, [] { local_status.health = 12; }, 0, H / 3, 40, H / 2},
        {"explosion flash", &Settings::explosion_effects,
         [] {
             grenade_last_blast.time = NOW - 40;
             grenade_last_blast.position[0] = camera.x + 4;
             grenade_last_blast.position[1] = camera.y;
             grenade_last_blast.position[2] = camera.z;
         },
         0, H / 4, W, H / 2},
    };
    Settings kept = settings;
    constexpr int Settings::*ALL[] = {&Settings::hit_markers, &Settings::damage_direction, &Settings::damage_flash,
                                      &Settings::low_health_vignette, &Settings::explosion_effects};
    clock_hold(NOW);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        grenade_last_blast = {};
        local_status.health = 100;
        for (int Settings::*s : ALL)
            settings.*s = 0; // the others off: only this one may change the frame
        rh::Image without = frame();
        c.event();
        rh::Image off = frame();
        settings.*c.setting = 1;
        rh::Image on = frame();
        if (c.setting == &Settings::low_health_vignette)
            save(on, "hud_low_health.png");
        if (c.setting == &Settings::damage_flash)
            save(on, "hud_damage_flash.png");
        if (c.setting == &Settings::explosion_effects)
            save(on, "hud_explosion_flash.png");
        EXPECT_GT(differing(on, without, c.x0, c.y0, c.x1, c.y1), 40) << "not shown";
        EXPECT_EQ(differing(off, without, c.x0, c.y0, c.x1, c.y1), 0) << "shown with its setting off";
    }
    clock_run();
    settings = kept;
    grenade_last_blast = {};
}

// A grenade going off behind a wall lights nothing on this side of it.
TEST_F(HudPixels, AnExplosionBehindAWallDoesNotFlash) {
    constexpr int64_t NOW = 20000;
    Settings kept = settings;
    settings.explosion_effects = 1;
    rh::place_camera(CAMERA_FIRST_PERSON, 256.5f, 30.5f, 256.5f, 0, 1.57f); // within the map's height
    const int wall = (int)camera.x + 2;
    for (int y = (int)camera.y - 3; y <= (int)camera.y + 3; y++)
        for (int z = (int)camera.z - 3; z <= (int)camera.z + 3; z++)
            map_set(wall, y, z, 0x808080);
    ASSERT_TRUE(rh::wait_chunks());
    clock_hold(NOW);
    grenade_last_blast = {};
    rh::Image without = frame();
    grenade_last_blast.time = NOW - 40;
    grenade_last_blast.position[0] = camera.x + 5; // past the wall
    grenade_last_blast.position[1] = camera.y;
    grenade_last_blast.position[2] = camera.z;
    rh::Image behind = frame();
    grenade_last_blast.position[0] = camera.x - 4; // on this side
    rh::Image open = frame();
    clock_run();
    for (int y = (int)camera.y - 3; y <= (int)camera.y + 3; y++)
        for (int z = (int)camera.z - 3; z <= (int)camera.z + 3; z++)
            map_set(wall, y, z, -1);
    EXPECT_TRUE(rh::wait_chunks());
    settings = kept;
    grenade_last_blast = {};
    EXPECT_EQ(differing(behind, without, 0, H / 4, W, H / 2), 0) << "a flash through the wall";
    EXPECT_GT(differing(open, without, 0, H / 4, W, H / 2), 1000) << "no flash in the open";
}

TEST_F(HudPixels, ScoreboardOfTwoFullTeamsFits) {
    for (int i = 0; i < 64; i++) {
        Player* p = &players[i];
        p->connected = p->alive = 1;
        p->team = i < 32 ? 0 : 1;
        p->score = 100 - i;
        snprintf(p->name, sizeof p->name, "Player%02d", i);
    }
    key_state[ACTION_VIEW_SCORE] = 1; // the score key held
    rh::Image image = frame();
    save(image, "hud_scoreboard.png");
    float step = hud_scoreboard_row_step(32);
    float last_top = P * (HUD_SCORE_ROWS_TOP - step * 31), last_bottom = last_top - step * P;
    ASSERT_GT(last_bottom, HUD_CHAT_INPUT_TOP * P);
    // Each column's names start at its left edge; the last row has text,
    // nothing is drawn below it (the chat's history makes way).
    float half = std::min(W / 2 - 8 * P, 390 * P);
    int left = (int)(W / 2 - half + 8 * P), right = left + 140;
    EXPECT_GT(count(image, left, (int)last_bottom, right, (int)last_top, 255, 255, 255, 60), 20);
    EXPECT_EQ(count(image, left, 0, right, (int)last_bottom - 2, 255, 255, 255, 60), 0);
    int other = (int)(W / 2 + 10 * P);
    EXPECT_GT(count(image, other, (int)last_bottom, other + 140, (int)last_top, 255, 255, 255, 60), 20);
}

// The kill feed over the sky, from the server's kill messages: a blue
// team's kill in a blue light enough to read, and the player's own in red.
TEST_F(HudPixels, TheKillFeedReadsOnTheSky) {
    const uint8_t blue[3] = {0, 0, 255}, green[3] = {0, 160, 0};
    memcpy(game_state.teams[0].color, blue, 3);
    memcpy(game_state.teams[1].color, green, 3);
    const char* names[3] = {"Me", "Ally", "Foe"};
    for (int i = 0; i < 3; i++) {
        players[i].connected = players[i].alive = 1;
        players[i].team = i == 2 ? 1 : 0;
        snprintf(players[i].name, sizeof players[i].name, "%s", names[i]);
    }
    read_PacketKillAction({2, 1, KILL_WEAPON, 5});   // Ally killed Foe: the blue team's
    read_PacketKillAction({1, 2, KILL_HEADSHOT, 5}); // Foe killed Ally: the green team's
    read_PacketKillAction({2, 0, KILL_GRENADE, 5});  // Me killed Foe: ours, in red
    players[0].alive = 1;
    rh::Image image = frame();
    save(image, "hud_kill_feed.png");
    // The blue line's letters are halfway to white, never the plain dark blue.
    int light_blue = count(image, 0, H / 2, W / 2, H, 127, 127, 255, 30);
    int dark_blue = count(image, 0, H / 2, W / 2, H, 0, 0, 255, 30);
    EXPECT_GT(light_blue, 30);
    EXPECT_LT(dark_blue, 5);
}

// One colour over a whole picture, so that a test can find where it lands.
// The texture keeps the pixels (and may replace them when it resizes).
void fill_magenta(Texture* t, int w, int h, bool new_name = false) {
    uint8_t* pixels = (uint8_t*)malloc((size_t)w * h * 4);
    for (size_t i = 0; i < (size_t)w * h * 4; i += 4)
        memcpy(&pixels[i], "\xff\x00\xff\xff", 4);
    texture_from_pixels(t, w, h, pixels, new_name);
}

// Rows (GL, bottom first) holding a colour in a column range: lowest and highest.
bool row_extent(const rh::Image& image, int x0, int x1, int r, int g, int b, int* low, int* high, int tol = 24) {
    *low = -1;
    *high = -1;
    for (int y = 0; y < image.h; y++)
        if (count(image, x0, y, x1, y + 1, r, g, b, tol) > 0) {
            if (*low < 0)
                *low = y;
            *high = y;
        }
    return *low >= 0;
}

// The overview behind the menus: the logo ends above the controls sheet,
// each team's score and head count stand beside it; the weapon menu shows
// the weapons' names and no controls sheet where the models turn.
TEST_F(HudPixels, MenusKeepTheLogoOffTheNamesAndTheControlsOffTheWeapons) {
    Texture splash = texture_splash;
    texture_splash = {};
    fill_magenta(&texture_splash, 64, 48, true);
    const uint8_t green[3] = {0, 255, 0};
    memcpy(game_state.teams[1].color, green, 3);
    Player* p = &players[1];
    p->connected = p->alive = 1;
    p->team = 1;
    snprintf(p->name, sizeof p->name, "WWWWWWWWWWWWWWW");
    camera.mode = CAMERA_OVERVIEW;
    local_status.team_selection = SELECTION_TEAM;
    rh::Image team = frame();
    save(team, "hud_team_menu.png");
    int first_row_top = (int)(427 * P);
    EXPECT_GT(count(team, 0, first_row_top, W, H, 255, 0, 255, 8), 1000); // the logo is there
    EXPECT_EQ(count(team, 0, 0, W, first_row_top + 1, 255, 0, 255, 8), 0);
    // "1 player" under the Green score, right of the logo.
    EXPECT_GT(count(team, W / 2 + (int)(110 * P), (int)(440 * P), W, (int)(456 * P), 255, 255, 255, 10), 30);

    local_status.team_selection = SELECTION_WEAPON;
    rh::Image weapons = frame();
    save(weapons, "hud_weapon_menu.png");
    // Where the models turn (around 135 P) no yellow list is drawn over them.
    EXPECT_EQ(count(weapons, W / 2 - 100, (int)(90 * P), W / 2 + 100, (int)(180 * P), 255, 255, 0, 40), 0);
    for (int i = 1; i <= 3; i++) // a yellow name over each
        EXPECT_GT(count(weapons, i * W / 4 - 60, (int)(200 * P), i * W / 4 + 60, (int)(232 * P), 255, 255, 0, 40),
                  30)
            << i;
    glDeleteTextures(1, &texture_splash.texture);
    free(texture_splash.pixels);
    texture_splash = splash;
}

// Chat over sand reads like a chat: the older line above the newer, the
// input line under both and above the health number; the text is large
// enough and has a dark outline.
TEST_F(HudPixels, ChatIsOutlinedAndReadsDownToTheInputLine) {
    float saved_fog[4];
    memcpy(saved_fog, fog_color, sizeof saved_fog);
    const float sand[4] = {0.86f, 0.78f, 0.55f, 1.0f};
    memcpy(fog_color, sand, sizeof sand);
    chat_add(CHAT_CHANNEL_CHAT, COLOR_RED, "the older line");
    chat_add(CHAT_CHANNEL_CHAT, 0x00FF00, "the newer line");
    chat_open(CHAT_INPUT_GLOBAL, "");
    rh::Image image = frame();
    save(image, "hud_chat_sand.png");
    chat_close();
    memcpy(fog_color, saved_fog, sizeof saved_fog);
    int red_low, red_high, green_low, green_high, white_low, white_high;
    ASSERT_TRUE(row_extent(image, 0, W / 2, 255, 0, 0, &red_low, &red_high, 30));
    ASSERT_TRUE(row_extent(image, 0, W / 2, 0, 255, 0, &green_low, &green_high, 30));
    ASSERT_TRUE(row_extent(image, 0, W / 3, 255, 255, 255, &white_low, &white_high, 10));
    EXPECT_GT(red_low, green_high);     // older above newer
    EXPECT_GT(green_low, white_high);   // the newest just above the input
    EXPECT_GT(white_low, (int)(53 * P)); // the input above the health number
    EXPECT_GE(green_high - green_low + 1, 12); // not 9-pixel text
    // The outline: dark pixels among the letters, none on plain sand.
    EXPECT_GT(count(image, 0, green_low - 3, W / 2, green_high + 3, 0, 0, 0, 60), 40);
}

// The quit prompt's time played stays inside the window and off the minimap.
TEST_F(HudPixels, QuitPromptTimeStaysOffTheMinimap) {
    fill_magenta(&overview_texture, 512, 512);
    quit_prompt = true;
    rh::Image image = frame();
    quit_prompt = false;
    save(image, "hud_quit_prompt.png");
    int left = (int)(W - 143 * P), right = (int)(W - 15 * P), bottom = (int)(457 * P), top = (int)(585 * P);
    EXPECT_EQ(count(image, left, bottom, right, top, 255, 0, 0, 40), 0);
    EXPECT_EQ(count(image, left, bottom, right, top, 255, 255, 255, 10), 0);
    // The line itself, under the question.
    EXPECT_GT(count(image, W / 4, H / 2 - (int)(90 * P), 3 * W / 4, H / 2 - (int)(60 * P), 255, 255, 255, 10), 100);
    texture_init_generated();
}

// The big map leaves the health number whole, and its grid labels are
// large, white and outlined.
TEST_F(HudPixels, BigMapLeavesTheHealthNumberWholeWithLegibleLabels) {
    fill_magenta(&overview_texture, 512, 512);
    int health_x0 = W / 2 - 200, health_x1 = W / 2, health_top = (int)(60 * P);
    rh::Image plain = frame();
    int health_alone = count(plain, health_x0, 0, health_x1, health_top, 255, 255, 255, 10);
    ASSERT_GT(health_alone, 100);
    key_state[ACTION_VIEW_MAP] = 1; // the map key
    rh::Image image = frame();
    key_state[ACTION_VIEW_MAP] = 0;
    save(image, "hud_big_map.png");
    EXPECT_EQ(count(image, health_x0, 0, health_x1, health_top, 255, 255, 255, 10), health_alone);
    int map_low, map_high;
    ASSERT_TRUE(row_extent(image, W / 2 + 100, W / 2 + 110, 255, 0, 255, &map_low, &map_high, 8));
    EXPECT_LT(map_high, H - (int)(18 * P)); // room for the letters above
    int band0 = map_high + 1, band1 = std::min(H, map_high + (int)(22 * P));
    EXPECT_GT(count(image, 0, band0, W, band1, 255, 255, 255, 10), 250);
    EXPECT_GT(count(image, 0, band0, W, band1, 0, 0, 0, 60), 150);
    texture_init_generated();
}

// The screens a new player meets (the map arriving, the team and weapon
// menus over the overview, the game with chat, the quit prompt, the big map,
// the network figures) draw only with atlases baked at start-up: baking one
// on a screen's first frame held a slow machine's main thread for seconds.
TEST_F(HudPixels, TheScreensDrawWithTheAtlasesBakedAtStartUp) {
    font_reset();
    hud_bake_fonts();
    long baked = font_stats.bakes;
    EXPECT_GT(baked, 0);
    for (int i = 0; i < 4; i++) {
        Player* p = &players[i];
        p->connected = p->alive = 1;
        p->team = i % 2;
        snprintf(p->name, sizeof p->name, "Player%d", i);
    }
    chat_add(CHAT_CHANNEL_CHAT, COLOR_WHITE, "a chat line");
    chat_add(CHAT_CHANNEL_EVENTS, COLOR_WHITE, "Player1 joined the Green team");
    chat_big_message("a big message", 10.0f, COLOR_RED);
    struct Step {
        const char* screen;
        std::function<void(bool)> set; // true: show it, false: back to plain play
    } steps[] = {
        {"map arriving", [](bool on) { network_map_loading = on; }},
        {"team menu",
         [](bool on) {
             local_status.team_selection = on ? SELECTION_TEAM : SELECTION_NONE;
             camera.mode = on ? CAMERA_OVERVIEW : CAMERA_FIRST_PERSON;
         }},
        {"weapon menu",
         [](bool on) {
             local_status.team_selection = on ? SELECTION_WEAPON : SELECTION_NONE;
             camera.mode = on ? CAMERA_OVERVIEW : CAMERA_FIRST_PERSON;
         }},
        {"playing", [](bool) {}},
        {"quit prompt", [](bool on) { quit_prompt = on; }},
        {"big map", [](bool on) { key_state[ACTION_VIEW_MAP] = on; }},
        {"scores", [](bool on) { key_state[ACTION_VIEW_SCORE] = on; }},
        {"network figures", [](bool on) { key_state[ACTION_NETWORK_STATS] = on; }},
    };
    for (const Step& step : steps) {
        step.set(true);
        frame();
        step.set(false);
        EXPECT_EQ(font_stats.bakes, baked) << step.screen;
        baked = font_stats.bakes;
    }
}

TEST(HudLayout, ScoreboardRowsShrinkOnlyWhenNeeded) {
    EXPECT_FLOAT_EQ(hud_scoreboard_row_step(0), 20);
    EXPECT_FLOAT_EQ(hud_scoreboard_row_step(16), 20);
    for (int rows : {24, 32, 64, 256}) {
        float step = hud_scoreboard_row_step(rows);
        EXPECT_LT(step, 20);
        // The last row ends above the chat's input line.
        EXPECT_GE(HUD_SCORE_ROWS_TOP - step * rows, HUD_SCORE_ROWS_BOTTOM - 0.01f) << rows;
    }
}

} // namespace

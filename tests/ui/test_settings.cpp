// The settings screen's value rules, rebinding, and config.ini replaced whole.
#include "base/config.h"
#include "base/system.h"
#include "ui/hud_settings.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = system_current_dir();
        ASSERT_TRUE(system_change_dir(run.path().c_str()));
        config_defaults();
        config_parse("[client]\nxres = 800\n");
    }
    void TearDown() override { ASSERT_TRUE(system_change_dir(previous.c_str())); }
    SettingEntry* row(const char* label) {
        for (int i = 0; i < list_size(&setting_entries); i++) {
            SettingEntry* e = list_at<SettingEntry>(&setting_entries, i);
            if (strcmp(e->label, label) == 0)
                return e;
        }
        return nullptr;
    }
    harness::RunFolder run {"", false};
    std::string previous;
};

TEST_F(SettingsTest, EditedValuesAreMadeSafeForTheirRow) {
    struct Case {
        const char* label;
        float edited, previous, stored;
    } cases[] = {
        {"Frame rate cap", -3, 60, 0},         // a negative number stores 0
        {"Frame rate cap", 59.5f, 0, 60},      // halves away from zero
        {"Frame rate cap", NAN, 60, 60},       // "nan" keeps the value
        {"Frame rate cap", 1e20f, 60, 1000},
        {"V-Sync", 7, 0, 1},                   // a switch
        {"Field of view", 20, 70, 60},         // a slider's own lower end
        {"Field of view", 200, 70, 110},
        {"View distance", 1000, 128, 128},     // no farther than servers show
        {"View distance", 1, 128, 32},
        {"Game width", 1e20f, 800, 16384},     // the window size is bounded
        {"Game width", INFINITY, 800, 800},
        {"Game width", -20, 800, 320},
        {"Game height", 767.6f, 600, 768},
        {"Volume", 7.6f, 10, 8},               // a typed slider value is clamped
        {"Volume", 25, 10, 10},
        {"Multisamples", -1, 4, 0},
        {"Mouse sensitivity", -0.5f, 5.0f, 0},
        {"Mouse sensitivity", 0.0125f, 5.0f, 0.0125f},
        {"Mouse sensitivity", NAN, 5.0f, 5.0f},
    };
    for (const Case& c : cases) {
        SettingEntry* r = row(c.label);
        ASSERT_NE(r, nullptr) << c.label;
        EXPECT_FLOAT_EQ(settings_clamp_value(r, c.edited, c.previous), c.stored) << c.label << " " << c.edited;
    }
}

// The V-Sync switch and the frame cap are one stored value: on is 1, a cap
// above 1 is the cap with no wait, neither is 0.
TEST_F(SettingsTest, VSyncAndTheFrameCapMakeOneValue) {
    struct Case {
        int vsync_on, frame_cap, stored;
    } cases[] = {{1, 0, 1}, {1, 144, 1}, {0, 144, 144}, {0, 1, 0}, {0, 0, 0}, {0, 5000, CONFIG_MAX_VSYNC}};
    for (const Case& c : cases)
        EXPECT_EQ(settings_vsync_value(c.vsync_on, c.frame_cap), c.stored) << c.vsync_on << " " << c.frame_cap;
}

// The menus' tab row ends with Quit: a window too narrow for it is refused.
TEST_F(SettingsTest, TheNarrowestWidthFollowsTheHeight) {
    EXPECT_EQ(settings_min_width(480), 640);
    EXPECT_EQ(settings_min_width(600), 640);
    EXPECT_EQ(settings_min_width(1080), 1080);
}

TEST_F(SettingsTest, RebindingTakesTheNextKnownKeyPressAndSavesAtOnce) {
    KeyBinding* jump = config_find_binding(ACTION_JUMP);
    ASSERT_NE(jump, nullptr);
    settings_toggle_rebinding(jump);
    settings_toggle_rebinding(jump); // a second click cancels
    EXPECT_EQ(settings_rebinding(), nullptr);
    settings_toggle_rebinding(jump);
    settings_controls_key(0, 1, 0, -1); // an unknown key is ignored
    settings_controls_key(0, 0, 0, 70); // and so is a release
    EXPECT_EQ(settings_rebinding(), jump);
    EXPECT_EQ(jump->key, 32);
    settings_controls_key(0, 1, 0, 74); // J, which nothing has
    EXPECT_EQ(settings_rebinding(), nullptr);
    EXPECT_EQ(jump->key, 74);
    std::string file = harness::read_file("config.ini");
    std::string line = "jump" + std::string(27, ' ') + "= 74\r\n";
    EXPECT_NE(file.find("\r\n[controls]\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find(line), std::string::npos) << file;
}

// Escape cancels a rebinding (it is not bound); a key another action has
// is asked about and swapped on the answer; the defaults come back at once.
TEST_F(SettingsTest, EscapeCancelsATakenKeyIsSwappedAndDefaultsReturn) {
    KeyBinding* jump = config_find_binding(ACTION_JUMP);
    KeyBinding* reload = config_find_binding(ACTION_RELOAD);
    ASSERT_TRUE(jump && reload);
    settings_toggle_rebinding(jump);
    settings_controls_key(0, 1, 0, 256); // Escape
    EXPECT_EQ(settings_rebinding(), nullptr);
    EXPECT_EQ(jump->key, 32);
    settings_toggle_rebinding(jump);
    settings_controls_key(0, 1, 0, 82); // R: Reload's
    EXPECT_EQ(jump->key, 32) << "not taken before the player says so";
    EXPECT_EQ(settings_conflict(), reload);
    settings_swap_conflict();
    EXPECT_EQ(settings_conflict(), nullptr);
    EXPECT_EQ(jump->key, 82);
    EXPECT_EQ(reload->key, 32);
    settings_reset_bindings();
    EXPECT_EQ(jump->key, 32);
    EXPECT_EQ(reload->key, 82);
    EXPECT_NE(harness::read_file("config.ini").find("jump" + std::string(27, ' ') + "= 32"), std::string::npos);
}

// Team chat is an action of its own on the controls screen: listed under
// Game, with help, rebound and kept in config.ini, and Y stays the quit
// prompt's yes.
TEST_F(SettingsTest, TeamChatIsItsOwnBindableAction) {
    KeyBinding* team = config_find_binding(ACTION_CHAT_TEAM);
    ASSERT_NE(team, nullptr);
    EXPECT_STREQ(team->label, "Team chat");
    EXPECT_STREQ(team->category, "Game");
    EXPECT_EQ(team->key, 'Y');
    settings_toggle_rebinding(team);
    settings_controls_key(0, 1, 0, 'K');
    EXPECT_EQ(team->key, 'K');
    EXPECT_NE(harness::read_file("config.ini").find("chat_team" + std::string(22, ' ') + "= 75"), std::string::npos);
    int yes[4];
    ASSERT_EQ(config_key_translate(ACTION_YES, 1, yes), 2);
    EXPECT_EQ(yes[0], 'Y');
    settings_reset_bindings();
    EXPECT_EQ(team->key, 'Y');
}

TEST_F(SettingsTest, ASaveThatCannotBeWrittenLeavesTheOldFile) {
    settings.xres = 1024;
    config_save();
    std::string before = harness::read_file("config.ini");
    ASSERT_NE(before.find("1024"), std::string::npos);
    // The temporary file cannot be made: config.ini stays as it was.
    ASSERT_TRUE(system_make_dir("config.ini.tmp"));
    settings.xres = 1280;
    config_save();
    EXPECT_EQ(harness::read_file("config.ini"), before);
    harness::remove_tree("config.ini.tmp");
    config_save();
    EXPECT_NE(harness::read_file("config.ini").find("1280"), std::string::npos);
    EXPECT_NE(access("config.ini.tmp", F_OK), 0);
}

} // namespace

#include "base/config.h"
#include "base/log.h"
#include "base/system.h"

#include "harness.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

namespace {

// Runs each test in its own folder, since config_save writes ./config.ini.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = system_current_dir();
        ASSERT_FALSE(previous.empty());
        ASSERT_TRUE(system_change_dir(run.path().c_str()));
        config_defaults();
    }
    void TearDown() override { ASSERT_TRUE(system_change_dir(previous.c_str())); }
    std::string saved() {
        config_save();
        return harness::read_file("config.ini");
    }
    harness::RunFolder run {"", false};
    std::string previous;
};

// Builds a line as the writer formats it: the key padded with spaces to 31 columns, then "= ", the
// value and CR LF. "xres" gets 27 spaces. The size check matters because resize would cut a longer
// key.
std::string line(const std::string& name, const std::string& value) {
    std::string padded = name;
    if (padded.size() < 31)
        padded.resize(31, ' ');
    return padded + "= " + value + "\r\n";
}

// Returns the first match, or null, which the callers here do not expect: they use it for names
// known to be bound. Each config_name passed on the way must be non-null, since it is made into a
// std::string.
KeyBinding* binding_named(const char* name) {
    for (int i = 0; i < list_size(&key_bindings); i++) {
        KeyBinding* b = list_at<KeyBinding>(&key_bindings, i);
        if (std::string(b->config_name) == name)
            return b;
    }
    return nullptr;
}

struct ValueCase {
    const char* text;
    // A pointer to member, so that one table can name different int fields; it is applied to the
    // global settings when the row is checked.
    int Settings::*field;
    int expected;
};

TEST_F(ConfigTest, ReadsClientValuesByTheirRules) {
    const ValueCase cases[] = {
        {"[client]\nvol = 9\n", &Settings::volume, 9},
        {"[client]\nwindowed = 0\n", &Settings::fullscreen, 1},
        {"[client]\nwindowed = 1\n", &Settings::fullscreen, 0},
        {"[client]\nxres = 1280px\n", &Settings::xres, 1280},
        {"[client]\nvsync: 60\n", &Settings::vsync, 60},
        {"[other]\nxres = 1024\n", &Settings::xres, 800},
        {"[client]\r\nmultisamples = 4 ; inline comment\r\n", &Settings::multisamples, 4},
        {"\xEF\xBB\xBF[client]\nshow_fps = 1\n", &Settings::show_fps, 1},
        {"[client]\nxres = 640\nxres = 1024\n", &Settings::xres, 1024}, // the last counts
        // The feedback effects, each turned off on its own.
        {"[client]\nhit_markers = 0\n", &Settings::hit_markers, 0},
        {"[client]\ndamage_direction = 0\n", &Settings::damage_direction, 0},
        {"[client]\ndamage_flash = 0\n", &Settings::damage_flash, 0},
        {"[client]\nlow_health_vignette = 0\n", &Settings::low_health_vignette, 0},
        {"[client]\nexplosion_effects = 0\n", &Settings::explosion_effects, 0},
        {"[client]\nexplosion_effects = 2\n", &Settings::explosion_effects, 1}, // held to 0 or 1
        {"[client]\n", &Settings::damage_flash, 1},                              // on unless turned off
    };
    for (const ValueCase& c : cases) {
        config_defaults();
        config_parse(c.text);
        EXPECT_EQ(settings.*c.field, c.expected) << c.text;
    }
}

// The log lines written while reading a text.
std::string parse_logging(const std::string& text) {
    FILE* log = tmpfile();
    log_set_file(log);
    config_parse(text.c_str());
    // The log is detached before fclose, so that no later message goes to a closed stream; the
    // text is read first because closing a tmpfile deletes it.
    log_set_file(nullptr);
    std::string lines = harness::read_stream(log);
    fclose(log);
    return lines;
}

TEST_F(ConfigTest, ValuesOutsideTheSettingsScreensRangesAreHeldToThemWithAWarning) {
    struct Case {
        const char* key;
        const char* value;
        int Settings::*field;
        int expected;
    } cases[] = {
        {"xres", "0", &Settings::xres, CONFIG_MIN_XRES}, // no longer "Could not open window"
        {"xres", "-5", &Settings::xres, CONFIG_MIN_XRES},
        {"xres", "99999999999", &Settings::xres, CONFIG_MAX_RESOLUTION},
        {"yres", "tall", &Settings::yres, 600}, // no number: the default
        {"yres", "100", &Settings::yres, CONFIG_MIN_YRES},
        {"vsync", "-1", &Settings::vsync, 0},
        {"vsync", "5000", &Settings::vsync, CONFIG_MAX_VSYNC},
        {"multisamples", "64", &Settings::multisamples, 16},
        {"show_fps", "5", &Settings::show_fps, 1},
        {"record_demos", "-1", &Settings::record_demos, 0},
        {"vol", "25", &Settings::volume, 10},
        {"vol", "-3", &Settings::volume, 0},
        {"windowed", "7", &Settings::fullscreen, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        config_defaults();
        std::string log = parse_logging("[client]\n" + std::string(c.key) + " = " + c.value + "\n");
        EXPECT_EQ(settings.*c.field, c.expected);
        EXPECT_NE(log.find("WARN"), std::string::npos) << log;
        // The warning quotes the text as it stood in the file, not the value used: vol = 25 is
        // reported as "25" while the setting becomes 10.
        EXPECT_NE(log.find(std::string("config.ini: ") + c.key + " = \"" + c.value + "\""), std::string::npos) << log;
    }
    // Values in range give no warning.
    std::string log = parse_logging("[client]\nxres = 1024\nvol = 3\nmouse_sensitivity = 2.5\nname = Player\n");
    EXPECT_EQ(log.find("WARN"), std::string::npos) << log;
}

TEST_F(ConfigTest, NameIsCutAndControlKeysTakeTheirBase) {
    // The name has 20 letters and keeps 15, A to O. The prefix picks the base: 0x20 is 2 * 16 =
    // 32, 0101 is 64 + 1 = 65, and plain 65 is decimal.
    config_parse("[client]\nname = ABCDEFGHIJKLMNOPQRST\n[controls]\njump = 0x20\nsprint = 0101\ncrouch = 65\n");
    EXPECT_STREQ(settings.name, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(binding_named("jump")->key, 32);
    EXPECT_EQ(binding_named("sprint")->key, 65); // octal
    EXPECT_EQ(binding_named("crouch")->key, 65);
}

TEST_F(ConfigTest, GarbageAndLongLinesAreIgnored) {
    std::string text = "[client]\n";
    text += "xres = " + std::string(250, '9') + "\n";              // too long: dropped whole
    text += "; " + std::string(196, 'c') + "yres = 1\n";           // a long comment must not leak a key
    // The length is given because the bytes are not text: four odd bytes, " = ", two more and the
    // line end make 10.
    text += std::string("\x01\x02\xff\xfe = \x80\x81\n", 10);
    // Neither an empty key nor a header without its bracket ends the [client] section, so the
    // sensitivity after them still counts.
    text += "=novalue\n[unterminated\nmouse_sensitivity = 0.5\n";
    text += "name = " + std::string(100, 'N') + "\n";
    config_parse(text.c_str());
    EXPECT_EQ(settings.xres, 800);
    EXPECT_EQ(settings.yres, 600);
    EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 0.5f);
    EXPECT_EQ(std::string(settings.name), std::string(15, 'N'));
    // A sensitivity that would make the view NaN gets the default; one out of
    // the screen's range is held to it.
    struct {
        const char* text;
        float expected;
    } sensitivities[] = {
        {"nan", CONFIG_DEFAULT_SENSITIVITY}, {"-inf", CONFIG_DEFAULT_SENSITIVITY}, {"fast", CONFIG_DEFAULT_SENSITIVITY},
        {"1e30", CONFIG_MAX_SENSITIVITY},    {"-2", 0.0f},                         {"7.5", 7.5f},
    };
    for (const auto& c : sensitivities) {
        // There is no reset between rows: "nan" follows the 0.5 read above, so merely keeping the
        // old value would fail.
        config_parse(("[client]\nmouse_sensitivity = " + std::string(c.text) + "\n").c_str());
        EXPECT_FLOAT_EQ(settings.mouse_sensitivity, c.expected) << c.text;
    }
}

// Every key with its default value, as a save of an empty file writes it.
std::string full_file() {
    // Leaves the global settings at their defaults and the parser holding an empty text, so a
    // caller with its own text must parse it afterwards.
    config_defaults();
    config_parse("");
    return config_render();
}

TEST_F(ConfigTest, ANewFileHasEveryKeyInTheExactFormat) {
    std::string expected = "\r\n[client]\r\n";
    const char* values[][2] = {{"name", "DEV_CLIENT"}, {"xres", "800"}, {"yres", "600"}, {"windowed", "1"},
                               {"multisamples", "0"}, {"greedy_meshing", "1"}, {"vsync", "0"}, {"max_fps", "0"},
                               {"mouse_sensitivity", "5.000000"}, {"show_news", "1"}, {"vol", "10"},
                               {"show_fps", "0"}, {"voxlap_models", "0"}, {"force_displaylist", "0"},
                               {"inverty", "0"}, {"smooth_fog", "0"}, {"ambient_occlusion", "0"},
                               {"record_demos", "0"}, {"held_item_size", "70"}};
    for (auto& kv : values)
        expected += line(kv[0], kv[1]);
    // Every named binding, in sorted order: category, then label.
    const char* controls[][2] = {
        {"cube_color_down", "264"}, {"cube_color_left", "263"}, {"cube_color_right", "262"},
        {"cube_color_up", "265"},   {"cube_color_sample", "69"},
        // Build: by label (Clear box, Copy box, Fill box, Mark corner, Paste,
        // Redo, Save map, Through blocks, Turn paste, Undo, Unmark box).
        {"build_clear", "261"},     {"build_copy", "67"},        {"build_fill", "66"},
        {"build_mark", "70"},       {"build_paste", "80"},       {"build_redo", "79"},
        {"save_map", "298"},        {"build_noclip", "71"},      {"build_rotate", "76"},
        {"build_undo", "85"},       {"build_unmark", "88"},      {"chat_global", "84"},
        {"chat_command", "47"},     {"follow_nearest", "mouse_middle"}, {"fullscreen", "300"},
        {"hide_hud", "295"},
        {"quit_game", "256"},       {"screenshot", "294"},       {"chat_team", "89"},         {"change_team", "44"},
        {"volume_down", "333"},     {"volume_up", "334"},        {"view_map", "77"},
        {"network_stats", "301"},   {"view_score", "258"},       {"move_backward", "83"},
        {"crouch", "341"},          {"move_forward", "87"},      {"jump", "32"},
        {"move_left", "65"},        {"move_right", "68"},        {"sneak", "86"},
        {"sprint", "340"},          {"aim", "mouse_right"},      {"fire", "mouse_left"},
        {"change_weapon", "46"},    {"last_tool", "81"},
        {"reload", "82"},           {"tool_block", "50"},        {"tool_grenade", "52"},
        {"tool_gun", "51"},         {"tool_spade", "49"},
    };
    expected += "\r\n[controls]\r\n";
    for (auto& kv : controls)
        expected += line(kv[0], kv[1]);
    EXPECT_EQ(full_file(), expected);
}

TEST_F(ConfigTest, SavingWritesBackExactlyWhatWasRead) {
    // The player's own file: comments, blank lines, odd spacing, LF and
    // CR LF, a long line, unknown keys with long values, no final line end.
    std::string mine = "; my settings\n\n# tuned by hand\r\n" + full_file();
    const std::string xres_line = "xres=800 ; the old monitor\n";
    mine.replace(mine.find(line("xres", "800")), line("xres", "800").size(), xres_line);
    // The reader ignores a line this long, but a save must still carry it through.
    mine += "[mods]\n" + std::string(250, 'x') + " = long line\n";
    mine += "texture_pack = " + std::string(120, 'p') + "\n";
    mine += "  indented   =   value with spaces  \t\r\n";
    mine += "[client]\nunknown_key = " + std::string(60, 'u');
    config_defaults();
    config_parse(mine.c_str());
    EXPECT_EQ(saved(), mine); // nothing changed: not a byte

    // A change rewrites that key's line alone, keeping its line end.
    settings.xres = 1024;
    std::string expected = mine;
    std::string changed = line("xres", "1024");
    // line() ends in CR LF, while the player's line ended in LF alone, so the last two bytes are
    // swapped for "\n". The inline comment on the old line is not kept.
    expected.replace(expected.find(xres_line), xres_line.size(), changed.substr(0, changed.size() - 2) + "\n");
    EXPECT_EQ(saved(), expected);
    config_defaults();
    config_parse(harness::read_file("config.ini").c_str());
    EXPECT_EQ(settings.xres, 1024);
}

TEST_F(ConfigTest, ADuplicateKeyChangesTheLineTheReaderUsedInItsOwnSection) {
    const std::string file = "[client]\nname = First\nxres = 640\nxres = 1024\n"
                             "[server]\nname = Practice\n"
                             "[client]\nyres = 700\n";
    config_defaults();
    config_parse(file.c_str());
    EXPECT_EQ(settings.xres, 1024);
    settings.xres = 1280;
    strcpy(settings.name, "Player");
    std::string text = saved();
    std::string xres = line("xres", "1280");
    // The first xres stays at 640; only the second, whose value was in effect, is rewritten.
    EXPECT_NE(text.find("xres = 640\n" + xres.substr(0, xres.size() - 2) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[server]\nname = Practice\n"), std::string::npos) << text; // another section's key
    config_defaults();
    config_parse(text.c_str());
    EXPECT_EQ(settings.xres, 1280); // the change survives the restart
    EXPECT_STREQ(settings.name, "Player");
    // config_set changes only the key of the section it names, and adds a
    // section that is missing at the end.
    config_set("server", "name", "Other");
    config_set("mods", "pack", "x");
    text = config_render();
    std::string other = line("name", "Other");
    EXPECT_NE(text.find("[server]\n" + other.substr(0, other.size() - 2) + "\n"), std::string::npos) << text;
    std::string player = line("name", "Player");
    EXPECT_NE(text.find(player.substr(0, player.size() - 2)), std::string::npos) << text;
    std::string tail = "\r\n[mods]\r\n" + line("pack", "x");
    // The added section uses CR LF even though the rest of this file was read with LF.
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(ConfigTest, ClientOnlyFileGainsControlsSection) {
    config_parse("[client]\nxres = 1024\n");
    std::string text = saved();
    // rfind with position 0 is a starts-with test: missing keys go straight after the section's
    // last line, beginning with name.
    EXPECT_EQ(text.rfind("[client]\nxres = 1024\n" + line("name", "DEV_CLIENT"), 0), 0u) << text;
    size_t controls = text.find("\r\n[controls]\r\n");
    ASSERT_NE(controls, std::string::npos);
    EXPECT_NE(text.find(line("jump", "32"), controls), std::string::npos);
    EXPECT_EQ(text.find("[client]", controls), std::string::npos); // one client section
    // Reading the saved file back gives the same values and the same file.
    config_defaults();
    config_parse(text.c_str());
    EXPECT_EQ(settings.xres, 1024);
    // A second save adds nothing, because the first one already filled in every missing key.
    EXPECT_EQ(saved(), text);
}

// A file ending in a lone carriage return: the keys added after it start on
// a line of their own, so the saved file reads back as it was saved.
TEST_F(ConfigTest, AFileEndingInACarriageReturnSavesToItself) {
    config_parse("[client]\r");
    std::string text = config_render();
    EXPECT_EQ(text.rfind("[client]\r\n", 0), 0u) << text;
    config_defaults();
    config_parse(text.c_str());
    EXPECT_EQ(config_render(), text);
}

TEST_F(ConfigTest, BindingsSortInternalFirstAndShareKeys) {
    config_parse("");
    ASSERT_EQ(list_size(&key_bindings), (int)ACTION_BINDING_COUNT);
    int actions[4] = {};
    ASSERT_EQ(config_key_translate(340, 0, nullptr), 2);
    ASSERT_EQ(config_key_translate(340, 0, actions), 2);
    EXPECT_EQ(actions[0], ACTION_SHIFT); // the internal menu shift sorts first
    EXPECT_EQ(actions[1], ACTION_SPRINT);
    int keys_of_quit_yes[2] = {};
    ASSERT_EQ(config_key_translate(ACTION_YES, 1, keys_of_quit_yes), 2);
    EXPECT_EQ(keys_of_quit_yes[0] + keys_of_quit_yes[1], 89 + 90);
    EXPECT_EQ(config_find_binding(ACTION_FULLSCREEN)->key, 300);
    // The buttons bind like keys.
    EXPECT_EQ(config_find_binding(ACTION_FIRE)->key, INPUT_MOUSE_LEFT);
    EXPECT_EQ(config_find_binding(ACTION_AIM)->key, INPUT_MOUSE_RIGHT);
    ASSERT_EQ(config_key_translate(INPUT_MOUSE_MIDDLE, 0, actions), 1);
    EXPECT_EQ(actions[0], ACTION_FOLLOW_NEAREST);
    EXPECT_EQ(config_key_translate(999, 0, nullptr), 0);
}

// A file written before the buttons were bindings: every binding a number
// (some hexadecimal, one octal), no fire or aim. It loads with the same keys,
// the buttons keep their defaults, and a save changes none of its lines: it
// only adds the keys it lacks.
TEST_F(ConfigTest, AnOldFileWithNumericBindingsLoadsWithTheSameKeysAndKeepsItsLines) {
    const std::string old = "; controls only\r\n[controls]\r\n"
                            "move_forward                   = 90\r\n"
                            "jump = 0x20\r\n"
                            "crouch = 0526\r\n" // octal 342: right shift
                            "reload: 70 ; F, by hand\r\n"
                            "tool_gun                       = 51\r\n";
    config_parse(old.c_str());
    EXPECT_EQ(config_find_binding(ACTION_MOVE_FORWARD)->key, 90);
    EXPECT_EQ(config_find_binding(ACTION_JUMP)->key, 32);
    EXPECT_EQ(config_find_binding(ACTION_CROUCH)->key, 342);
    EXPECT_EQ(config_find_binding(ACTION_RELOAD)->key, 70);
    EXPECT_EQ(config_find_binding(ACTION_TOOL_GUN)->key, 51);
    EXPECT_EQ(config_find_binding(ACTION_MOVE_LEFT)->key, 65) << "a key the file lacks keeps its default";
    EXPECT_EQ(config_find_binding(ACTION_FIRE)->key, INPUT_MOUSE_LEFT);
    EXPECT_EQ(config_find_binding(ACTION_AIM)->key, INPUT_MOUSE_RIGHT);
    std::string text = saved();
    ASSERT_EQ(text.compare(0, old.size(), old), 0) << "the lines read stay as they were:\n" << text;
    EXPECT_NE(text.find(line("fire", "mouse_left")), std::string::npos);
    EXPECT_NE(text.find(line("aim", "mouse_right")), std::string::npos);
    EXPECT_EQ(text.find("[controls]", text.find("[controls]") + 1), std::string::npos) << "one controls section";
    EXPECT_LT(text.find(line("fire", "mouse_left")), text.find("[client]")) << "added in its own section";
    // Read again, the file gives the same keys and saves to itself.
    config_defaults();
    config_parse(text.c_str());
    EXPECT_EQ(config_find_binding(ACTION_JUMP)->key, 32);
    EXPECT_EQ(saved(), text);
}

// Buttons are named in the file and may take any action; a number in the
// buttons' range reads as the button too. A name of no known button is
// refused with a warning and the default stays.
TEST_F(ConfigTest, MouseButtonsBindByNameForAnyAction) {
    std::string log =
        parse_logging("[controls]\nfire = mouse_right\naim = 400\nreload = mouse_4\nfollow_nearest = mouse_9\n");
    EXPECT_EQ(config_find_binding(ACTION_FIRE)->key, INPUT_MOUSE_RIGHT);
    EXPECT_EQ(config_find_binding(ACTION_AIM)->key, INPUT_MOUSE_LEFT);
    EXPECT_EQ(config_find_binding(ACTION_RELOAD)->key, INPUT_MOUSE + 3);
    EXPECT_EQ(config_find_binding(ACTION_FOLLOW_NEAREST)->key, INPUT_MOUSE_MIDDLE);
    EXPECT_NE(log.find("config.ini: follow_nearest = \"mouse_9\""), std::string::npos) << log;
    int actions[2];
    ASSERT_EQ(config_key_translate(INPUT_MOUSE_RIGHT, 0, actions), 1);
    EXPECT_EQ(actions[0], ACTION_FIRE) << "a left-handed player fires with the right button";
    // The changed lines are written with names, the others keep their text.
    config_find_binding(ACTION_JUMP)->key = INPUT_MOUSE + 4;
    std::string text = saved();
    EXPECT_NE(text.find("fire = mouse_right\n"), std::string::npos);
    EXPECT_NE(text.find("aim = 400\n"), std::string::npos);
    EXPECT_NE(text.find(line("jump", "mouse_5")), std::string::npos);
    config_parse(text.c_str());
    EXPECT_EQ(config_find_binding(ACTION_JUMP)->key, INPUT_MOUSE + 4);
}

TEST_F(ConfigTest, ClearTogglesReleasesOnlyToggles) {
    config_parse("");
    key_state[ACTION_VIEW_MAP] = 1; // a toggle
    key_state[ACTION_MOVE_FORWARD] = 1; // held
    config_clear_toggles();
    EXPECT_EQ(key_state[ACTION_VIEW_MAP], 0);
    EXPECT_EQ(key_state[ACTION_MOVE_FORWARD], 1);
    key_state[ACTION_MOVE_FORWARD] = 0;
}

// The settings screen's table: each row's value inside settings_edit, a
// heading's rows together, help for the player on every row, a name for
// every value of a choice, and a range that holds the default.
TEST_F(ConfigTest, SettingsTableRows) {
    config_defaults();
    config_parse("");
    settings_edit = settings;
    ASSERT_GE(list_size(&setting_entries), 27);
    std::vector<std::string> headings;
    for (int i = 0; i < list_size(&setting_entries); i++) {
        SettingEntry* row = list_at<SettingEntry>(&setting_entries, i);
        SCOPED_TRACE(row->label);
        char* at = (char*)row->value;
        ASSERT_TRUE(at >= (char*)&settings_edit && at < (char*)(&settings_edit + 1));
        EXPECT_NE(row->help[0], 0);
        if (headings.empty() || headings.back() != row->category) {
            EXPECT_EQ(std::find(headings.begin(), headings.end(), row->category), headings.end())
                << "the rows of a heading stand together";
            headings.push_back(row->category);
        }
        if (row->kind == SETTING_CHOICE) {
            int names = 1 + (int)std::count(row->choices, row->choices + strlen(row->choices), '|');
            EXPECT_EQ(names, row->maximum + 1);
        }
        if (row->kind == SETTING_INT && row->maximum != 2147483647) {
            int value = *(int*)row->value;
            EXPECT_TRUE(value >= row->minimum && value <= row->maximum) << value;
        }
    }
    SettingEntry* name = list_at<SettingEntry>(&setting_entries, 0);
    EXPECT_EQ(name->kind, SETTING_TEXT);
    EXPECT_EQ(name->maximum, 15);
}

// The newer settings are read and written as any, and a file that lacks
// them gains no line for them while they keep their defaults.
TEST_F(ConfigTest, NewerSettingsAreKeptAndAddNoLinesAtTheirDefaults) {
    config_defaults();
    const std::string file = "[client]\r\nxres = 1024\r\n";
    config_parse(file.c_str());
    settings.xres = 1280;
    std::string text = config_render();
    EXPECT_EQ(text.rfind("[client]\r\n" + line("xres", "1280"), 0), 0u) << text;
    EXPECT_EQ(text.find("fov"), std::string::npos) << text;
    EXPECT_EQ(text.find("crosshair"), std::string::npos) << text;
    settings.fov = 90;
    settings.crosshair_color = 2;
    settings.view_distance = 64;
    text = config_render();
    EXPECT_NE(text.find(line("fov", "90")), std::string::npos) << text;
    EXPECT_NE(text.find(line("crosshair_color", "2")), std::string::npos) << text;
    EXPECT_EQ(text.find("damage_flash"), std::string::npos) << text;
    settings.damage_flash = 0; // a feedback effect turned off is kept
    text = config_render();
    EXPECT_NE(text.find(line("damage_flash", "0")), std::string::npos) << text;
    config_defaults();
    config_parse(text.c_str());
    EXPECT_EQ(settings.fov, 90);
    EXPECT_EQ(settings.crosshair_color, 2);
    EXPECT_EQ(settings.view_distance, 64);
    EXPECT_EQ(settings.damage_flash, 0);
    EXPECT_FLOAT_EQ(settings.render_distance, 64.0f) << "the world is drawn as far as the setting says";
    config_parse("[client]\nfov = 170\nview_distance = 4096\n");
    EXPECT_EQ(settings.fov, CONFIG_MAX_FOV);
    EXPECT_EQ(settings.view_distance, CONFIG_MAX_VIEW_DISTANCE) << "no farther than servers show";
}

} // namespace

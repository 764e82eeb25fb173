// The Create tab's parts without a window: its choices in config.ini, the
// map list and previews, and the bundled server as a child process (start,
// ready line, the server's own error, a second start, stop).
#include "base/config.h"
#include "harness.h"
#include "net/host.h"
#include "ui/create_map_list.h"
#include "ui/hud_create.h"
#include "ui/map_preview.h"
#include "mapgen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Follows a game set up in the Create tab from its settings to a running server: config text
// becomes CreateChoices, these become HostOptions, and those the server's argument list. The map
// list and preview tests work on files and bytes they make themselves. The Host tests start the
// real server as a child process and follow it through host_wait, host_pid and process_gone. Their
// fixture changes the working directory of the whole test process, so its set-up and tear-down
// belong together.
bool process_gone(pid_t pid) {
    // Signal 0 delivers nothing and only asks whether the process can be signalled.
    if (kill(pid, 0) != 0)
        return true;
    // A child of ours that ended but was not reaped is gone too.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // The line starts with the id, the name in brackets and the state, so the third word is the
    // state as long as the name has no space. It stays empty if the process vanished before the
    // file was opened.
    std::string id, name, state;
    stat >> id >> name >> state;
    return state == "Z" || state.empty();
}

TEST(CreateChoices, KeptInConfigAndBadValuesIgnored) {
    config_defaults();
    config_parse("[client]\ncreate_map = hills.vxl\ncreate_seed = 4000000000\ncreate_mode = tc\n"
                 "create_bots = 7\ncreate_bot_skill = hard\ncreate_max_players = 12\ncreate_lan = 1\ncreate_port = 32881\n");
    CreateChoices c = create_choices_from_config();
    EXPECT_EQ(c.map, "hills.vxl");
    EXPECT_EQ(c.seed, 4000000000u);
    EXPECT_EQ(c.mode, HOST_MODE_TC);
    EXPECT_EQ(c.bots, 7);
    EXPECT_EQ(c.bot_skill, HOST_BOT_HARD);
    EXPECT_EQ(c.max_players, 12);
    EXPECT_EQ(c.lan, 1);
    EXPECT_EQ(c.port, 32881);

    // Out of range, not numbers, a path: the defaults stand.
    config_parse("[client]\ncreate_map = ../etc/x.vxl\ncreate_seed = -5\ncreate_mode = dm\n"
                 "create_bots = 99\ncreate_bot_skill = Hard\ncreate_max_players = 0\ncreate_lan = yes\ncreate_port = 70000\n");
    CreateChoices d = create_choices_from_config();
    CreateChoices fresh;
    EXPECT_EQ(d.map, "");
    EXPECT_EQ(d.seed, fresh.seed);
    EXPECT_EQ(d.mode, HOST_MODE_CTF);
    EXPECT_EQ(d.bots, fresh.bots);
    EXPECT_EQ(d.bot_skill, HOST_BOT_NORMAL);
    EXPECT_EQ(d.max_players, fresh.max_players);
    EXPECT_EQ(d.lan, 0);
    EXPECT_EQ(d.port, HOST_DEFAULT_PORT);

    // Written back and read again: the same choices.
    config_parse("");
    create_choices_to_config(c);
    CreateChoices e = create_choices_from_config();
    EXPECT_EQ(e.map, c.map);
    EXPECT_EQ(e.seed, c.seed);
    EXPECT_EQ(e.mode, c.mode);
    EXPECT_EQ(e.bots, c.bots);
    EXPECT_EQ(e.bot_skill, c.bot_skill);
    EXPECT_EQ(e.max_players, c.max_players);
    EXPECT_EQ(e.lan, c.lan);
    EXPECT_EQ(e.port, c.port);
}

TEST(CreateChoices, BecomeTheServersCommandLine) {
    CreateChoices c;
    c.map = "hills.vxl";
    c.mode = HOST_MODE_TC;
    c.bots = 3;
    c.bot_skill = HOST_BOT_EASY;
    c.max_players = 8;
    c.lan = 1;
    HostOptions o = create_host_options(c, "Ann");
    EXPECT_EQ(o.map, "maps/hills.vxl");
    EXPECT_EQ(o.name, "Ann's game");
    std::vector<std::string> args = host_arguments(o);
    std::string line;
    for (const std::string& a : args)
        line += a + " ";
    EXPECT_EQ(line, "--port 32887 --mode tc --bots 3 --bot-skill easy --max-players 8 --no-http --map maps/hills.vxl --lan "
                    "--name Ann's game ");
    c.map.clear();
    c.seed = 42;
    c.lan = 0;
    line.clear();
    for (const std::string& a : host_arguments(create_host_options(c, "")))
        line += a + " ";
    EXPECT_NE(line.find("--seed 42 "), std::string::npos) << line;
    EXPECT_EQ(line.find("--lan"), std::string::npos) << line;
    EXPECT_NE(line.find("--name Player's game"), std::string::npos) << line;
    // Bots leave the player a place: at most the limit less one.
    const int bot_cases[][3] = {{31, 16, 15}, {31, 32, 31}, {5, 1, 0}, {3, 8, 3}, {-4, 8, 0}};
    for (const auto& bc : bot_cases) {
        c.bots = bc[0];
        c.max_players = bc[1];
        EXPECT_EQ(create_host_options(c, "").bots, bc[2]) << bc[0] << " bots, limit " << bc[1];
    }
}

std::vector<std::string> names_of(const CreateMapScan& scan) {
    std::vector<std::string> names;
    for (const CreateMapEntry& e : scan.maps)
        names.push_back(e.name);
    return names;
}

TEST(CreateMaps, OnlyVxlFilesAreListedInOrder) {
    harness::RunFolder run;
    std::string maps = run.file("maps");
    mkdir(maps.c_str(), 0755);
    for (const char* name : {"b.vxl", "A.VXL", "notes.txt", ".vxl", "c.vxl.tmp"})
        harness::write_file(maps + "/" + name, "x");
    mkdir((maps + "/dir.vxl").c_str(), 0755);
    ASSERT_EQ(symlink((maps + "/b.vxl").c_str(), (maps + "/link.vxl").c_str()), 0);
    ASSERT_EQ(symlink((maps + "/dir.vxl").c_str(), (maps + "/dirlink.vxl").c_str()), 0);
    CreateMapScan scan = create_map_scan(maps.c_str());
    EXPECT_EQ(names_of(scan), (std::vector<std::string> {"A.VXL", "b.vxl", "link.vxl"}));
    EXPECT_EQ(scan.found, 3u);
    EXPECT_TRUE(create_map_scan(run.file("none").c_str()).maps.empty());
}

// A crowded folder: the first names in order are kept, all are counted.
TEST(CreateMaps, TheListStopsAtItsCapAndCountsTheRest) {
    harness::RunFolder run;
    std::string maps = run.file("maps");
    mkdir(maps.c_str(), 0755);
    for (int i = 99; i >= 0; i--) {
        char name[32];
        snprintf(name, sizeof name, "/m%02d.vxl", i);
        harness::write_file(maps + name, "");
    }
    CreateMapScan scan = create_map_scan(maps.c_str(), 7);
    EXPECT_EQ(names_of(scan), (std::vector<std::string> {"m00.vxl", "m01.vxl", "m02.vxl", "m03.vxl", "m04.vxl",
                                                          "m05.vxl", "m06.vxl"}));
    EXPECT_EQ(scan.found, 100u);
    EXPECT_EQ(create_map_scan(maps.c_str()).maps.size(), 100u); // under the tab's own cap
}

// A file name is drawn as one line of what the font has, and the row still
// chooses the file by its own name.
TEST(CreateMaps, ControlCharactersInNamesAreShownAsOneSafeLine) {
    struct Case {
        const char* name;
        const char* shown;
    } cases[] = {
        {"two\nlines.vxl", "two?lines.vxl"},
        {"tab\there\r.vxl", "tab?here?.vxl"},
        {"bell\x07\x1b[2J\x7f.vxl", "bell??[2J?.vxl"},
        {"caf\xc3\xa9.vxl", "cafe.vxl"},
        {"bad\xe9\xff.vxl", "bad??.vxl"},
        {"plain name.vxl", "plain name.vxl"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(create_map_shown_name(c.name), c.shown) << c.shown;

    harness::RunFolder run;
    std::string maps = run.file("maps");
    mkdir(maps.c_str(), 0755);
    harness::write_file(maps + "/two\nlines.vxl", "x");
    CreateMapScan scan = create_map_scan(maps.c_str());
    ASSERT_EQ(scan.maps.size(), 1u);
    EXPECT_EQ(scan.maps[0].name, "two\nlines.vxl");
    EXPECT_EQ(scan.maps[0].shown, "two?lines.vxl");
}

// The tab's list is read on a worker: ready once read, and a refresh while
// a read runs is read again after it.
TEST(CreateMaps, TheTabsListIsReadOffTheMainThread) {
    harness::RunFolder run;
    std::string maps = run.file("maps");
    mkdir(maps.c_str(), 0755);
    harness::write_file(maps + "/one.vxl", "x");
    auto wait_ready = [] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!create_map_list_ready() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return create_map_list_ready();
    };
    create_map_list_refresh(maps.c_str());
    ASSERT_TRUE(wait_ready());
    EXPECT_EQ(names_of(create_map_list()), (std::vector<std::string> {"one.vxl"}));
    create_map_list_refresh(maps.c_str());
    harness::write_file(maps + "/two.vxl", "x");
    create_map_list_refresh(maps.c_str());
    ASSERT_TRUE(wait_ready());
    EXPECT_EQ(names_of(create_map_list()), (std::vector<std::string> {"one.vxl", "two.vxl"}));
}

TEST(MapPreview, TopColoursShadedByDepthAndCutDataSaysSo) {
    MapgenWorld world;
    mapgen_fixture_flat(&world);
    mapgen_set(world, 10, 20, 5, 0xFF0000); // a red cell high above the ground at x 10, y 20
    std::vector<uint8_t> vxl = mapgen_write_vxl(world);
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(map_preview_top(vxl.data(), vxl.size(), &rgba));
    ASSERT_EQ(rgba.size(), (size_t)512 * 512 * 4);
    // Rows follow y and each pixel takes four bytes: (20 * 512 + 10) * 4 = 41000.
    const uint8_t* red = &rgba[(20 * 512 + 10) * 4];
    EXPECT_GT(red[0], 200);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[2], 0);
    uint32_t ground = mapgen_color(world, 11, 20, 60);
    const uint8_t* green = &rgba[(20 * 512 + 11) * 4];
    // The colour is 0xRRGGBB, so the shift picks green. Depth 60 takes 120 of 255 off: a channel
    // of 200 would become 200 * 135 / 255 = 105 in whole numbers.
    EXPECT_EQ(green[1], ((ground >> 8) & 255) * (255 - 120) / 255); // depth 60: darker
    EXPECT_EQ(green[3], 255);

    // Cut in the middle: false, the missing half black.
    ASSERT_FALSE(map_preview_top(vxl.data(), vxl.size() / 2, &rgba));
    // The bottom-right pixel lies in the half that was cut off. The bytes are unsigned, so a sum
    // of zero means that all three are zero.
    const uint8_t* last = &rgba[(511 * 512 + 511) * 4];
    EXPECT_EQ(last[0] + last[1] + last[2], 0);
    EXPECT_FALSE(map_preview_top(nullptr, 0, &rgba));
}

// The cases fix the rules: time, level and source position are dropped, the last error wins even
// when other lines follow, a carriage return or trailing space goes, and a complaint behind the
// program's own name counts as an error as well.
TEST(HostErrorLine, TakesTheServersLastError) {
    struct Case {
        const char* console;
        const char* error;
    } cases[] = {
        {"12:00:00 INFO  server.cpp:1: Serving\n", ""},
        {"12:00:00 ERROR server_map.cpp:273: Cannot open map file 'x': No such file or directory\n",
         "Cannot open map file 'x': No such file or directory"},
        {"12:00:00 ERROR a.cpp:1: first\r\n12:00:01 ERROR b.cpp:2: second \n12:00:02 INFO  c.cpp:3: after\n", "second"},
        {"cragmoor-server: bad value 'q' for --port (try --help)\n", "bad value 'q' for --port (try --help)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host_error_line(c.console), c.error) << c.console;
}

// The host module runs ./cragmoor-server from the working directory: a run
// folder of the test's own with the built server in it.
class Host : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(getcwd(previous, sizeof previous), previous);
        symlink((harness::run_dir() + "/cragmoor-server").c_str(), run.file("cragmoor-server").c_str());
        mkdir(run.file("logs").c_str(), 0755);
        ASSERT_EQ(chdir(run.path().c_str()), 0);
    }
    void TearDown() override {
        host_stop();
        EXPECT_TRUE(host_wait_stopped(60));
        ASSERT_EQ(chdir(previous), 0);
    }
    harness::RunFolder run;
    char previous[4096];
};

TEST_F(Host, ReadyThenASecondStartReplacesTheFirst) {
    HostOptions o;
    o.port = 0; // any free port
    o.bots = 2;
    ASSERT_TRUE(host_start(o));
    ASSERT_EQ(host_wait(120), HOST_READY) << host_error();
    EXPECT_GT(host_port(), 0);
    pid_t first = host_pid();
    ASSERT_GT(first, 0);

    ASSERT_TRUE(host_start(o));
    ASSERT_EQ(host_wait(120), HOST_READY) << host_error();
    EXPECT_TRUE(process_gone(first)) << "the first server still runs"; // the second waited for it
    pid_t second = host_pid();
    EXPECT_NE(second, first);
    host_stop();
    ASSERT_TRUE(host_wait_stopped(60));
    EXPECT_TRUE(process_gone(second));
    EXPECT_EQ(host_pid(), -1);
    EXPECT_EQ(host_state(), HOST_IDLE);
}

// A server that takes its time to quit (one making its map reads its input
// only when done; this one ignores the end of input and SIGTERM alike) is
// ended by the module's own thread: the stop returns at once, and the server
// is reaped later.
TEST_F(Host, AStopDoesNotWaitForALingeringServer) {
    unlink(run.file("cragmoor-server").c_str());
    harness::write_file(run.file("cragmoor-server"), "#!/bin/sh\ntrap '' TERM\nexec sleep 60\n");
    ASSERT_EQ(chmod(run.file("cragmoor-server").c_str(), 0755), 0);
    HostOptions o;
    o.port = 0;
    ASSERT_TRUE(host_start(o));
    pid_t pid = host_pid();
    ASSERT_GT(pid, 0);
    host_stop();
    EXPECT_FALSE(process_gone(pid)) << "the stop waited for the server";
    EXPECT_EQ(host_pid(), -1);
    EXPECT_EQ(host_state(), HOST_IDLE);
    ASSERT_TRUE(host_wait_stopped(60)); // signalled, then killed
    EXPECT_TRUE(process_gone(pid));
}

TEST_F(Host, TheServersOwnErrorIsKeptAndNothingRuns) {
    // The cases name their maps without a folder; the child finds this one because it runs in the
    // run folder.
    harness::write_file(run.file("junk.vxl"), "not a map");
    struct Case {
        const char* map;
        const char* error;
    } cases[] = {
        {"junk.vxl", "Map file 'junk.vxl' is not a VXL map"},
        {"missing.vxl", "Cannot open map file 'missing.vxl': No such file or directory"},
    };
    for (const Case& c : cases) {
        HostOptions o;
        o.port = 0;
        o.map = c.map;
        // The start succeeds even with a bad map, because the process does run; the failure shows
        // only in host_wait.
        ASSERT_TRUE(host_start(o));
        EXPECT_EQ(host_wait(120), HOST_FAILED);
        EXPECT_NE(std::string(host_error()).find(c.error), std::string::npos) << host_error();
        EXPECT_EQ(host_pid(), -1);
    }
}

} // namespace

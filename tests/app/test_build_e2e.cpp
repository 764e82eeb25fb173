// Build mode end to end: `cragmoor --host --build` flies up, marks a box in
// the air by keys, fills it, saves the map with the save key and a typed
// name; the file is a VXL map holding the box; the Create tab lists it; and
// `cragmoor-server --map` on it sends a joining client exactly those bytes.
// A second player joined to the same game receives the host's edit and
// builds too, and the host's saved map holds both.
// Writes its screenshots into render_shots/.
#include "harness.h"

#include "world/map.h"
#include "net/network_protocol.h"
#include "game/replay.h"
#include "world/vxl.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The map module calls this; nothing here draws.
__attribute__((weak)) void chunk_block_update(int, int, int) {}

namespace {

// A corner from the client's "Build mode: corner N at (x, y, z)" line.
bool corner(const std::string& output, int n, int cell[3]) {
    std::string mark = "Build mode: corner " + std::to_string(n) + " at (";
    size_t at = output.rfind(mark);
    return at != std::string::npos &&
           sscanf(output.c_str() + at + mark.size(), "%d, %d, %d", &cell[0], &cell[1], &cell[2]) == 3;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Cells solid in `after` that are air in `before`, outside the box lo..hi.
int new_cells_outside(const Map& before, const Map& after, const int lo[3], const int hi[3]) {
    int n = 0;
    for (int z = 0; z < 512; z++)
        for (int x = 0; x < 512; x++)
            for (int y = 0; y < 64; y++) {
                bool inside = x >= lo[0] && x <= hi[0] && y >= lo[1] && y <= hi[1] && z >= lo[2] && z <= hi[2];
                n += !inside && store_is_solid(&after, x, z, 63 - y) && !store_is_solid(&before, x, z, 63 - y);
            }
    return n;
}

// The block messages of player `id` in a recording.
int block_messages_of(const std::string& demo, int id) {
    const auto* data = (const uint8_t*)demo.data();
    int protocol = 0;
    char error[128];
    if (!replay_read_header(data, demo.size(), &protocol, error, sizeof error))
        return -1;
    size_t offset = REPLAY_HEADER_SIZE;
    ReplayRecord r;
    int n = 0;
    while (replay_next_record(data, demo.size(), &offset, &r) == REPLAY_RECORD)
        n += r.length > 1 && (r.data[0] == PACKET_BLOCK_LINE || r.data[0] == PACKET_BLOCK_ACTION) && r.data[1] == id;
    return n;
}

class BuildGame : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        port = harness::free_port();
        ASSERT_NE(port, 0);
        symlink((harness::run_dir() + "/cragmoor-server").c_str(), run.file("cragmoor-server").c_str());
        harness::write_file(run.file("config.ini"),
                            "[client]\nxres = 800\nyres = 600\nshow_news = 0\nvsync = 60\n"
                            "master_server = 127.0.0.1:1\nnews_server = 127.0.0.1:1\nlan_broadcast = 127.0.0.2\n");
    }
    void TearDown() override {
        client.stop();
        server.stop();
    }
    void start(const std::vector<std::string>& args) {
        unlink(run.file("client.out").c_str());
        client = harness::start_client(x, run, args);
        ASSERT_TRUE(client.wait_for_output("Game started!", 60)) << client.output();
    }
    // Holds a key down for a while.
    void hold(const std::string& key, int ms) { hold_on(client, key, ms); }
    void hold_on(const harness::Process& who, const std::string& key, int ms) {
        harness::x_focus(x, who);
        harness::x_run(x, {"xdotool", "keydown", key});
        usleep((useconds_t)ms * 1000);
        harness::x_run(x, {"xdotool", "keyup", key});
        usleep(200000);
    }
    void tap(const std::string& key) { tap_on(client, key); }
    void tap_on(const harness::Process& who, const std::string& key) {
        ASSERT_TRUE(harness::x_key(x, who, key));
        usleep(300000);
    }
    // Flies up above the ground and marks two corners in the air; their box
    // into lo and hi, its cell count returned.
    int mark_a_box_in_the_air(int lo[3], int hi[3]) {
        hold("space", 7000);
        tap("f");
        hold("d", 700);
        hold("w", 700);
        tap("f");
        int a[3] = {}, b[3] = {};
        EXPECT_TRUE(client.wait_for_output("Build mode: corner 2", 20)) << client.output();
        EXPECT_TRUE(corner(client.output(), 1, a));
        EXPECT_TRUE(corner(client.output(), 2, b));
        for (int i = 0; i < 3; i++)
            lo[i] = std::min(a[i], b[i]), hi[i] = std::max(a[i], b[i]);
        return (hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1);
    }
    // The same, then the box filled.
    void fill_a_box_in_the_air(int lo[3], int hi[3]) {
        int cells = mark_a_box_in_the_air(lo, hi);
        ASSERT_FALSE(HasFailure());
        ASSERT_GE(lo[1], 2);
        ASSERT_GT(cells, 4) << "the two corners should lie apart";
        tap("b");
        ASSERT_TRUE(client.wait_for_output("Build mode: Filling done, " + std::to_string(cells) + " cells changed", 60))
            << client.output();
    }
    // Saves the host's map under a typed name; the file's bytes.
    std::string save_as(const std::string& name) {
        tap("F9");
        harness::x_run(x, {"xdotool", "type", "--delay", "60", name});
        tap("Return");
        EXPECT_TRUE(client.wait_for_output("Saved the map as maps/" + name + ".vxl", 30)) << client.output();
        return harness::read_file(run.file("maps/" + name + ".vxl"));
    }
    // A build game is joined without the team menu, the block in hand.
    void in_game_with_the_block() {
        ASSERT_TRUE(client.wait_for_output("Build mode: the block in hand", 60)) << client.output();
        usleep(1500000); // spawned and settled
    }
    bool click(int wx, int wy) { return harness::x_click_window(x, client, wx, wy); }
    void screenshot(const std::string& name) { harness::x_screenshot(x, client, run, name); }
    harness::XServer x;
    harness::RunFolder run;
    harness::Process client, server;
    int port = 0;
};

TEST_F(BuildGame, ABoxFilledByKeysIsSavedAndServedByteForByte) {
    start({"--host", "--build", "--port", std::to_string(port)});
    ASSERT_TRUE(client.wait_for_output("map data was", 120)) << client.output();
    std::string console = harness::read_file(run.file("logs/server.log"));
    EXPECT_NE(console.find("(build mode, 0 bots"), std::string::npos) << console;
    in_game_with_the_block(); // no team menu: the block in hand
    // Up above the highest ground, looking level: the marks land in the air.
    int lo[3], hi[3];
    int cells = mark_a_box_in_the_air(lo, hi);
    ASSERT_FALSE(HasFailure());
    ASSERT_GE(lo[1], 2);
    ASSERT_GT(cells, 4) << "the two corners should lie apart";
    // Down and back a little, to see the box.
    hold("Control_L", 2000);
    hold("s", 1500);
    screenshot("build_marked_box.png");
    tap("b");
    ASSERT_TRUE(client.wait_for_output("Build mode: Filling done, " + std::to_string(cells) + " cells changed", 60))
        << client.output();
    usleep(1500000);
    screenshot("build_structure.png");
    // Saved with the key and a typed name.
    tap("F9");
    harness::x_run(x, {"xdotool", "type", "--delay", "60", "sky slab"});
    tap("Return");
    ASSERT_TRUE(client.wait_for_output("Saved the map as maps/sky slab.vxl", 30)) << client.output();
    std::string saved = harness::read_file(run.file("maps/sky slab.vxl"));
    ASSERT_FALSE(saved.empty());
    EXPECT_FALSE(access(run.file("maps/sky slab.vxl.part").c_str(), F_OK) == 0);
    // A valid VXL map with every cell of the box solid in one colour.
    Map map {};
    ASSERT_TRUE(vxl_read(&map, 512, 512, 64, (const uint8_t*)saved.data(), saved.size()));
    uint32_t first = 0;
    ASSERT_TRUE(store_find_color(&map, lo[0], lo[2], 63 - hi[1], &first));
    for (int y = lo[1]; y <= hi[1]; y++)
        for (int z = lo[2]; z <= hi[2]; z++)
            for (int xx = lo[0]; xx <= hi[0]; xx++) {
                ASSERT_TRUE(store_is_solid(&map, xx, z, 63 - y)) << xx << "," << y << "," << z;
                uint32_t c = 0;
                if (store_is_surface(&map, xx, z, 63 - y)) {
                    ASSERT_TRUE(store_find_color(&map, xx, z, 63 - y, &c));
                    EXPECT_EQ(c & 0xFFFFFF, first & 0xFFFFFF);
                }
            }
    EXPECT_FALSE(store_is_solid(&map, lo[0], lo[2], 63 - hi[1] - 1) && hi[1] < 63) << "air above the box";
    map_store_free(&map);

    // The saved map in the Create tab's list: leave, open the tab.
    tap("Escape");
    tap("y");
    ASSERT_TRUE(client.wait_for_output("Stopped the game server", 30)) << client.output();
    usleep(1000000);
    ASSERT_TRUE(click(237, 14)); // the Create tab
    usleep(1000000);
    ASSERT_TRUE(click(284, 96)); // the list's first file, below "Generated map"
    usleep(2500000);
    screenshot("build_saved_in_list.png");

    // The practice server serves the file itself to a joining client.
    int served = harness::free_port();
    server.with_stdin = true;
    ASSERT_TRUE(server.start({harness::run_dir() + "/cragmoor-server", "--map", "maps/sky slab.vxl", "--port",
                              std::to_string(served), "--no-http"},
                             run.path(), {}, run.file("served.out")));
    ASSERT_TRUE(server.wait_for_output("ready port", 60)) << server.output();
    client.stop();
    start({"-zek://127.0.0.1:" + std::to_string(served)});
    ASSERT_TRUE(client.wait_for_output("map data was", 120)) << client.output();
    bool found = false;
    for (int i = 0; i < 100 && !found; i++) {
        for (const std::string& name : harness::list_dir(run.file("cache")))
            found = found || harness::read_file(run.file("cache/" + name)) == saved;
        if (!found)
            usleep(100000);
    }
    EXPECT_TRUE(found) << "no map in cache/ holds exactly the saved bytes";
}

// Pixels of the paste preview's box edges (a cyan far from the sky's) in a
// screenshot of the client.
// Only the middle of the view, clear of the minimap, the palette and the
// help lines, whose cyans are their own.
int preview_edge_pixels(const harness::Image& shot) {
    int n = 0;
    for (unsigned y = 215; y < 470 && y < shot.height; y++)
        for (unsigned xx = 0; xx < 640 && xx < shot.width; xx++) {
            const unsigned char* p = shot.at(xx, y);
            n += p[0] < 90 && p[1] > 200 && p[2] > 230;
        }
    return n;
}

// A build game starts in the game, the block in hand, with no team menu and
// no block count (blocks never run out there), and the scores key shows no
// scoreboard; once a box is copied the paste key's target shows where the
// paste would land before it does.
TEST_F(BuildGame, StartsWithTheBlockAndShowsWhereAPasteLands) {
    start({"--host", "--build", "--port", std::to_string(port)});
    ASSERT_TRUE(client.wait_for_output("map data was", 120)) << client.output();
    ASSERT_TRUE(client.wait_for_output("Build mode: joining without the team menu", 30)) << client.output();
    in_game_with_the_block();
    std::string console = harness::read_file(run.file("logs/server.log"));
    EXPECT_NE(console.find("joined"), std::string::npos) << console;
    screenshot("build_start_block_in_hand.png");
    harness::x_focus(x, client);
    harness::x_run(x, {"xdotool", "keydown", "Tab"});
    usleep(800000);
    screenshot("build_no_scoreboard.png");
    harness::x_run(x, {"xdotool", "keyup", "Tab"});

    int lo[3], hi[3];
    fill_a_box_in_the_air(lo, hi);
    if (HasFatalFailure())
        return;
    // Down near the ground, looking at it ahead, where a paste would go.
    hold("Control_L", 2500);
    harness::x_focus(x, client);
    usleep(300000);
    for (int i = 0; i < 10; i++) { // in steps, as a hand moves: steeply down
        harness::x_run(x, {"xdotool", "mousemove_relative", "--", "0", "60"});
        usleep(100000);
    }
    usleep(1000000);
    harness::Image before;
    harness::png_read(harness::x_screenshot(x, client, run, "build_before_copy.png"), &before);
    tap("c");
    ASSERT_TRUE(client.wait_for_output("Build mode: Copying done", 30)) << client.output();
    usleep(800000);
    harness::Image after;
    harness::png_read(harness::x_screenshot(x, client, run, "build_paste_preview.png"), &after);
    EXPECT_LT(preview_edge_pixels(before), 20) << "no preview before anything is copied";
    EXPECT_GT(preview_edge_pixels(after), 60) << "the paste's box where it would land";
}

// Closing the window with unsaved edits asks "Save your map?": Escape keeps
// playing, a second close asks again, S asks for a name and the saved map
// ends the program.
TEST_F(BuildGame, ClosingWithUnsavedEditsAsksToSaveTheMap) {
    start({"--host", "--build", "--port", std::to_string(port)});
    ASSERT_TRUE(client.wait_for_output("map data was", 120)) << client.output();
    in_game_with_the_block();
    int lo[3], hi[3];
    fill_a_box_in_the_air(lo, hi);
    if (HasFatalFailure())
        return;
    const std::string asked = "Save your map?";
    ASSERT_TRUE(harness::x_close_window(x, client));
    ASSERT_TRUE(client.wait_for_output(asked, 20)) << client.output();
    usleep(1000000);
    screenshot("build_save_your_map.png");
    EXPECT_TRUE(client.running()) << "closed with unsaved edits";
    tap("Escape"); // cancel: still playing
    usleep(1500000);
    EXPECT_TRUE(client.running());
    ASSERT_TRUE(harness::x_close_window(x, client));
    for (int i = 0; i < 100 && client.output().find(asked) == client.output().rfind(asked); i++)
        usleep(100000);
    EXPECT_NE(client.output().find(asked), client.output().rfind(asked)) << "asked again";
    tap("s");
    harness::x_run(x, {"xdotool", "type", "--delay", "60", "myfort"});
    usleep(300000);
    screenshot("build_save_name.png");
    tap("Return");
    EXPECT_TRUE(client.wait_for_output("Saved the map as maps/myfort.vxl", 30)) << client.output();
    EXPECT_EQ(client.wait_exit(30), 0) << client.output();
}

// The save box takes the keys typed into it (none reaches the game); a
// second save offers the last name, which the first character typed
// replaces; leaving with unsaved edits asks, and D gives them up.
TEST_F(BuildGame, ASecondSaveReplacesTheOfferedNameAndLeavingCanDiscard) {
    start({"--host", "--build", "--port", std::to_string(port)});
    ASSERT_TRUE(client.wait_for_output("map data was", 120)) << client.output();
    in_game_with_the_block();
    int lo[3], hi[3];
    fill_a_box_in_the_air(lo, hi);
    if (HasFatalFailure())
        return;
    save_as("fort");
    tap("Delete"); // the box cleared: an edit since the save
    ASSERT_TRUE(client.wait_for_output("Build mode: Clearing done", 60)) << client.output();
    std::string kept = save_as("keep");
    EXPECT_FALSE(kept.empty());
    EXPECT_NE(access(run.file("maps/fortkeep.vxl").c_str(), F_OK), 0);
    tap("b"); // filled again: unsaved
    for (int i = 0; i < 600 && count_of(client.output(), "Build mode: Filling done") < 2; i++)
        usleep(100000);
    ASSERT_EQ(count_of(client.output(), "Build mode: Filling done"), 2u) << client.output();
    usleep(500000);
    tap("Escape");
    tap("y");
    ASSERT_TRUE(client.wait_for_output("Save your map?", 20)) << client.output();
    usleep(1000000);
    EXPECT_EQ(client.output().find("Stopped the game server"), std::string::npos) << "left without asking";
    tap("d");
    EXPECT_TRUE(client.wait_for_output("Stopped the game server", 30)) << client.output();
    EXPECT_TRUE(client.running());
    EXPECT_EQ(harness::list_dir(run.file("maps")), (std::vector<std::string>{"fort.vxl", "keep.vxl"}));
}

// A second player joins the host's build-mode game (another client on
// loopback, in a run folder of its own, recording its session): the host's
// fill reaches it by the ordinary block messages, every column of it; it
// builds a block with the ordinary block tool; and the map the host saves
// afterwards holds the box and that block, so the host's world has the
// second player's edit too.
TEST_F(BuildGame, ASecondPlayerReceivesTheHostsEditAndBuildsToo) {
    start({"--host", "--build", "--port", std::to_string(port)});
    ASSERT_TRUE(client.wait_for_output("map data was", 120)) << client.output();
    in_game_with_the_block();

    harness::RunFolder other;
    harness::write_file(other.file("config.ini"),
                        "[client]\nxres = 800\nyres = 600\nshow_news = 0\nvsync = 60\n"
                        "master_server = 127.0.0.1:1\nnews_server = 127.0.0.1:1\nlan_broadcast = 127.0.0.2\n");
    harness::Process guest = harness::start_client(x, other, {"--record", "-zek://127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(guest.wait_for_output("map data was", 120)) << guest.output();
    usleep(1000000);
    tap_on(guest, "1");
    tap_on(guest, "1");
    usleep(3000000); // spawned

    int lo[3], hi[3];
    fill_a_box_in_the_air(lo, hi);
    if (HasFatalFailure())
        return;
    int columns = (hi[0] - lo[0] + 1) * (hi[2] - lo[2] + 1);

    // The second player builds at the ground ahead with the block tool.
    tap_on(guest, "2");
    harness::x_focus(x, guest);
    usleep(300000);
    for (int i = 0; i < 10; i++) { // down at the ground ahead, in steps as a hand moves
        harness::x_run(x, {"xdotool", "mousemove_relative", "--", "0", "40"});
        usleep(100000);
    }
    usleep(1000000);
    harness::x_run(x, {"xdotool", "click", "1"});
    usleep(3000000);
    harness::x_screenshot(x, guest, other, "build_second_player.png");

    std::string saved = save_as("two builders");
    ASSERT_FALSE(saved.empty());
    guest.stop();
    std::vector<std::string> demos = harness::list_dir(other.file("demos"));
    ASSERT_EQ(demos.size(), 1u);
    EXPECT_GE(block_messages_of(harness::read_file(other.file("demos/" + demos[0])), 0), columns)
        << "every column of the host's fill reached the second player";

    // The host's map as it came (its cache) and as saved.
    std::vector<std::string> cached = harness::list_dir(run.file("cache"));
    ASSERT_EQ(cached.size(), 1u);
    std::string original = harness::read_file(run.file("cache/" + cached[0]));
    Map before {}, after {};
    ASSERT_TRUE(vxl_read(&before, 512, 512, 64, (const uint8_t*)original.data(), original.size()));
    ASSERT_TRUE(vxl_read(&after, 512, 512, 64, (const uint8_t*)saved.data(), saved.size()));
    for (int y = lo[1]; y <= hi[1]; y++)
        for (int z = lo[2]; z <= hi[2]; z++)
            for (int xx = lo[0]; xx <= hi[0]; xx++)
                ASSERT_TRUE(store_is_solid(&after, xx, z, 63 - y)) << xx << "," << y << "," << z;
    EXPECT_EQ(new_cells_outside(before, after, lo, hi), 1) << "the second player's block";
    map_store_free(&before);
    map_store_free(&after);
}

} // namespace

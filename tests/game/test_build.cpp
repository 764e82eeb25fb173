// Build mode's edits on fixture maps, through the real messages and the
// client's own handlers (the server's echo stood in for): box fill, clear,
// copy and paste in the four turns, undo and redo; the save that reads back
// identical, one cut short before its rename, and the names and folders a
// save refuses.
#include "test_network_doubles.h"

#include "game/build_edit.h"
#include "game/build_mode.h"
#include "game/build_save.h"
#include "game/build_tools.h"
#include "base/file.h"
#include "harness.h"
#include "mapgen.h"
#include "world/vxl.h"
#include "world/vxl_write.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint32_t RED = 0x2020E0;   // R | G << 8 | B << 16

// What the server's build rules do with our messages, for one client: every
// block message and colour change comes back as it went.
int echo_sent() {
    std::vector<std::vector<uint8_t>> out;
    out.swap(sent_messages);
    for (std::vector<uint8_t>& m : out)
        if (m[0] == PACKET_BLOCK_ACTION || m[0] == PACKET_BLOCK_LINE || m[0] == PACKET_SET_COLOR)
            deliver(m);
    return (int)out.size();
}

// Runs the edit to its end; the most messages a frame sent.
int run_edit(int* frames = nullptr) {
    int most = 0, n = 0;
    while (build_edit_busy()) {
        build_edit_step(1.0);
        most = std::max(most, echo_sent());
        n++;
    }
    most = std::max(most, echo_sent());
    if (frames)
        *frames = n;
    return most;
}

void set_player_color(uint32_t c) {
    players[0].block_color[0] = c & 0xFF;
    players[0].block_color[1] = c >> 8 & 0xFF;
    players[0].block_color[2] = c >> 16 & 0xFF;
}

void load_fixture(void (*make)(MapgenWorld*)) {
    static MapgenWorld world;
    make(&world);
    std::vector<uint8_t> bytes = mapgen_write_vxl(world);
    map_load_vxl(bytes.data(), bytes.size());
}

// -1 for air, else the program's colour.
int32_t cell(int x, int y, int z) {
    return map_is_air(x, y, z) ? -1 : (int32_t)map_get(x, y, z);
}

// Every cell of the region, for comparing before and after.
std::vector<int32_t> region(int x0, int y0, int z0, int x1, int y1, int z1) {
    std::vector<int32_t> cells;
    for (int y = y0; y <= y1; y++)
        for (int z = z0; z <= z1; z++)
            for (int x = x0; x <= x1; x++)
                cells.push_back(cell(x, y, z));
    return cells;
}

BuildBox box_of(int x0, int y0, int z0, int x1, int y1, int z1) {
    return BuildBox {{x0, y0, z0}, {x1, y1, z1}};
}

class Build : public ::testing::Test {
protected:
    void SetUp() override {
        reset_client_state();
        players[0].connected = 1;
        players[0].alive = 1;
        set_player_color(RED);
        build_edit_reset();
        build_mode_reset();
        load_fixture(mapgen_fixture_flat);
    }
    void TearDown() override {
        build_edit_reset();
        network_set_send_hook(nullptr);
    }
};

TEST_F(Build, FillRecoloursAndBuildsClearDigsAndUndoRedoWalkBack) {
    // The flat fixture is solid up to height 3; the box reaches from height
    // 1 (never edited) into the air.
    std::vector<int32_t> original = region(99, 0, 199, 104, 8, 203);
    uint32_t ground = map_get(100, 3, 200);
    ASSERT_NE(ground, RED);
    ASSERT_TRUE(build_tools_fill(box_of(100, 1, 200, 103, 6, 202), RED));
    run_edit();
    for (int x = 99; x <= 104; x++)
        for (int z = 199; z <= 203; z++)
            for (int y = 0; y <= 8; y++) {
                bool inside = x >= 100 && x <= 103 && z >= 200 && z <= 202 && y >= 2 && y <= 6;
                int32_t want = inside ? (int32_t)RED : original[(size_t)(x - 99) + 6 * ((z - 199) + 5 * y)];
                // A buried cell keeps no colour in the store (none is ever seen).
                if (inside && !store_is_surface(&map_store, x, z, 63 - y)) {
                    ASSERT_NE(cell(x, y, z), -1);
                    continue;
                }
                ASSERT_EQ(cell(x, y, z), want) << x << "," << y << "," << z;
            }
    std::vector<int32_t> filled = region(99, 0, 199, 104, 8, 203);
    // Clearing digs three cells a message where three follow each other.
    ASSERT_TRUE(build_tools_clear(box_of(100, 2, 200, 103, 6, 202)));
    build_edit_step(1.0);
    int digs_of_three = 0;
    for (const auto& m : sent_messages)
        digs_of_three += m[0] == PACKET_BLOCK_ACTION && m[2] == 2;
    EXPECT_GT(digs_of_three, 0);
    run_edit();
    for (int x = 100; x <= 103; x++)
        for (int z = 200; z <= 202; z++) {
            for (int y = 2; y <= 6; y++)
                ASSERT_EQ(cell(x, y, z), -1) << x << "," << y << "," << z;
            ASSERT_EQ(cell(x, 1, z), (int32_t)map_get(x, 1, z)) << "height 1 stays";
            ASSERT_NE(cell(x, 1, z), -1);
        }
    EXPECT_EQ(build_edit_undo_steps(), 2);
    ASSERT_TRUE(build_edit_undo());
    run_edit();
    EXPECT_EQ(region(99, 0, 199, 104, 8, 203), filled);
    ASSERT_TRUE(build_edit_undo());
    run_edit();
    EXPECT_EQ(region(99, 0, 199, 104, 8, 203), original);
    EXPECT_EQ(map_get(100, 3, 200), ground);
    EXPECT_EQ(build_edit_undo_steps(), 0);
    EXPECT_FALSE(build_edit_undo());
    ASSERT_TRUE(build_edit_redo());
    run_edit();
    EXPECT_EQ(region(99, 0, 199, 104, 8, 203), filled);
    // The player's own colour is put back after every edit.
    EXPECT_EQ(players[0].block_color[0], RED & 0xFF);
    EXPECT_EQ(players[0].block_color[2], RED >> 16 & 0xFF);
    // A new edit drops what could be redone.
    ASSERT_TRUE(build_edit_undo());
    run_edit();
    EXPECT_EQ(build_edit_redo_steps(), 2);
    ASSERT_TRUE(build_tools_fill(box_of(300, 4, 300, 300, 4, 300), RED));
    run_edit();
    EXPECT_EQ(build_edit_redo_steps(), 0);
}

TEST_F(Build, CopyAndPasteInEveryTurn) {
    // A lopsided piece of three colours: a 3 x 2 x 2 box, one corner air.
    const int sx = 3, sy = 2, sz = 2;
    uint32_t colours[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    auto source = [&](int dx, int dy, int dz) -> int32_t {
        if (dx == 2 && dz == 1 && dy == 1)
            return -1;
        return (int32_t)colours[(dx + dz + dy) % 3];
    };
    for (int dy = 0; dy < sy; dy++)
        for (int dz = 0; dz < sz; dz++)
            for (int dx = 0; dx < sx; dx++) {
                int32_t c = source(dx, dy, dz);
                map_set(50 + dx, 4 + dy, 60 + dz, c < 0 ? -1 : c);
            }
    ASSERT_TRUE(build_tools_copy(box_of(50, 4, 60, 52, 5, 61)));
    run_edit();
    ASSERT_EQ(build_clipboard().size[0], 3);
    // For each turn, where source cell (dx, dz) lands in the pasted box.
    struct Turn {
        int turns;
        int px(int dx, int dz) const {
            return turns == 0 ? dx : turns == 1 ? sz - 1 - dz : turns == 2 ? sx - 1 - dx : dz;
        }
        int pz(int dx, int dz) const {
            return turns == 0 ? dz : turns == 1 ? dx : turns == 2 ? sz - 1 - dz : sx - 1 - dx;
        }
    };
    for (int turns = 0; turns < 4; turns++) {
        SCOPED_TRACE(turns);
        int origin[3] = {200 + 10 * turns, 4, 200};
        BuildBox box = build_tools_paste_box(origin);
        int size[3];
        build_box_size(box, size);
        EXPECT_EQ(size[0], turns & 1 ? sz : sx);
        EXPECT_EQ(size[2], turns & 1 ? sx : sz);
        ASSERT_TRUE(build_tools_paste(origin));
        run_edit();
        Turn t {turns};
        for (int dy = 0; dy < sy; dy++)
            for (int dz = 0; dz < sz; dz++)
                for (int dx = 0; dx < sx; dx++) {
                    int32_t got = cell(origin[0] + t.px(dx, dz), origin[1] + dy, origin[2] + t.pz(dx, dz));
                    ASSERT_EQ(got, source(dx, dy, dz)) << dx << "," << dy << "," << dz;
                }
        build_rotate();
    }
    // A paste is one undo step.
    int before = build_edit_undo_steps();
    ASSERT_TRUE(build_edit_undo());
    run_edit();
    EXPECT_EQ(build_edit_undo_steps(), before - 1);
    EXPECT_EQ(cell(230, 4, 200), -1);
}

// A copy goes over the frames like an edit, a column at least each frame,
// with its progress line; the clipboard is the old one until the copy is
// whole, nothing is sent, and nothing else starts meanwhile. A copy stopped
// (the connection ended) leaves the old clipboard.
TEST_F(Build, ACopyRunsOverFramesAndReplacesTheClipboardWhole) {
    map_set(70, 5, 80, (int)RED);
    ASSERT_TRUE(build_tools_copy(box_of(70, 4, 80, 71, 5, 81)));
    run_edit();
    ASSERT_EQ(build_clipboard().cells.size(), 8u);
    build_rotate();
    sent_messages.clear();
    ASSERT_TRUE(build_tools_copy(box_of(60, 3, 60, 63, 9, 64))); // 4 x 7 x 5: 20 columns
    int frames = 0;
    while (build_edit_busy()) {
        EXPECT_EQ(build_clipboard().size[0], 2) << "the old clipboard until the copy is whole";
        EXPECT_NE(std::string(build_edit_progress()).find("Copying"), std::string::npos);
        int origin[3] = {100, 4, 100};
        EXPECT_FALSE(build_tools_paste(origin));
        EXPECT_FALSE(build_tools_fill(box_of(0, 2, 0, 3, 3, 3), RED));
        build_edit_step(0.0);
        frames++;
    }
    EXPECT_EQ(frames, 20);
    EXPECT_TRUE(sent_messages.empty());
    EXPECT_EQ(build_clipboard().size[0], 4);
    EXPECT_EQ(build_clipboard().size[1], 7);
    EXPECT_EQ(build_clipboard().size[2], 5);
    EXPECT_EQ(build_rotation(), 0);
    EXPECT_EQ(build_edit_undo_steps(), 0) << "a copy is no edit";
    int64_t said = 0;
    EXPECT_STREQ(build_tools_message(&said), "Copied 4 x 7 x 5");

    ASSERT_TRUE(build_tools_copy(box_of(0, 0, 0, 511, 63, 511))); // the whole map
    build_edit_step(0.0);
    build_edit_cancel();
    EXPECT_FALSE(build_edit_busy());
    EXPECT_EQ(build_clipboard().size[0], 4);
}

TEST_F(Build, HistoryKeepsTheLast32AndOneEditRunsAtATime) {
    for (int i = 0; i < BUILD_HISTORY + 3; i++) {
        ASSERT_TRUE(build_edit_cells({{build_cell(10 + i, 4, 10), (int32_t)RED}}, "Building"));
        run_edit();
    }
    EXPECT_EQ(build_edit_undo_steps(), BUILD_HISTORY);
    // An edit that changes nothing is no step.
    ASSERT_TRUE(build_edit_cells({{build_cell(10, 4, 10), (int32_t)RED}}, "Building"));
    run_edit();
    EXPECT_EQ(build_edit_undo_steps(), BUILD_HISTORY);
    ASSERT_TRUE(build_tools_fill(box_of(0, 2, 0, 63, 8, 63), RED));
    EXPECT_FALSE(build_tools_clear(box_of(0, 2, 0, 3, 3, 3)));
    EXPECT_FALSE(build_edit_undo());
    EXPECT_NE(std::string(build_edit_progress()).find("Filling"), std::string::npos);
    run_edit();
    EXPECT_STREQ(build_edit_progress(), "");
}

TEST_F(Build, AWholeLayerGoesOutOverManyFramesWithinTheirShare) {
    ASSERT_TRUE(build_tools_fill(box_of(0, 10, 0, 511, 12, 511), RED));
    int frames = 0;
    int most = run_edit(&frames);
    EXPECT_LE(most, BUILD_FRAME_MESSAGES + 64); // a column may finish past the share
    EXPECT_GT(frames, 1);
    EXPECT_EQ(cell(0, 10, 0), (int32_t)RED);
    EXPECT_EQ(cell(511, 12, 511), (int32_t)RED);
    EXPECT_EQ(cell(256, 13, 256), -1);
}

std::string temp_folder() {
    char pattern[] = "/tmp/cragmoor-build-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "/tmp";
}

TEST_F(Build, ASavedMapReadsBackCellForCellAndAskedBeforeReplacing) {
    load_fixture(mapgen_fixture_pockets);
    map_set(100, 20, 100, 0x123456);
    map_set(101, 20, 100, 0x654321);
    map_set(300, 3, 300, -1);
    std::string folder = temp_folder();
    bool exists = false;
    std::string message;
    ASSERT_TRUE(build_save_write(folder.c_str(), "tower.vxl", false, &exists, &message)) << message;
    EXPECT_EQ(message, "Saved " + folder + "/tower.vxl");
    std::string bytes = harness::read_file(folder + "/tower.vxl");
    Map back {};
    ASSERT_TRUE(vxl_read(&back, 512, 512, 64, (const uint8_t*)bytes.data(), bytes.size()));
    for (int z = 0; z < 512; z++)
        for (int x = 0; x < 512; x++)
            for (int d = 0; d < 64; d++) {
                bool a = store_is_solid(&map_store, x, z, d), b = store_is_solid(&back, x, z, d);
                ASSERT_EQ(a, b) << x << "," << z << "," << d;
                uint32_t ca = MAP_DEFAULT_COLOR, cb = MAP_DEFAULT_COLOR;
                store_find_color(&map_store, x, z, d, &ca);
                store_find_color(&back, x, z, d, &cb);
                if (a) {
                    ASSERT_EQ(ca & 0xFFFFFF, cb & 0xFFFFFF) << x << "," << z << "," << d;
                }
            }
    map_store_free(&back);
    // The same name again: asked first, the file untouched until replaced.
    map_set(102, 20, 100, 0x111111);
    EXPECT_FALSE(build_save_write(folder.c_str(), "tower", false, &exists, &message));
    EXPECT_TRUE(exists);
    EXPECT_EQ(harness::read_file(folder + "/tower.vxl"), bytes);
    ASSERT_TRUE(build_save_write(folder.c_str(), "tower", true, &exists, &message)) << message;
    EXPECT_NE(harness::read_file(folder + "/tower.vxl"), bytes);
    EXPECT_FALSE(file_exists((folder + "/tower.vxl.part").c_str()));
}

TEST_F(Build, ASaveCutShortBeforeItsRenameLeavesTheOldFileWhole) {
    std::string folder = temp_folder(), path = folder + "/old.vxl";
    const std::string old_bytes = "the old map";
    ASSERT_TRUE(harness::write_file(path, old_bytes));
    std::vector<uint8_t> fresh(100000, 7);
    pid_t child = fork();
    if (child == 0) {
        vxl_save_before_rename = [](const char*) { _exit(3); }; // the process dies here
        vxl_save_file(path.c_str(), fresh.data(), fresh.size(), nullptr);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 3) << "the save did not reach its rename";
    EXPECT_EQ(harness::read_file(path), old_bytes);
    // The next save takes over the left-over temporary file.
    std::string error;
    ASSERT_EQ(vxl_save_file(path.c_str(), fresh.data(), fresh.size(), &error), VXL_SAVE_OK) << error;
    EXPECT_EQ(harness::read_file(path).size(), fresh.size());
    EXPECT_FALSE(file_exists((path + ".part").c_str()));
}

TEST_F(Build, ASaveNeverWritesThroughALinkAtItsTemporaryName) {
    std::string folder = temp_folder(), outside = temp_folder() + "/victim";
    const std::string victim = "not a map";
    ASSERT_TRUE(harness::write_file(outside, victim));
    std::string path = folder + "/tower.vxl";
    ASSERT_EQ(symlink(outside.c_str(), (path + ".part").c_str()), 0);
    std::vector<uint8_t> fresh(100000, 7);
    std::string error;
    ASSERT_EQ(vxl_save_file(path.c_str(), fresh.data(), fresh.size(), &error), VXL_SAVE_OK) << error;
    EXPECT_EQ(harness::read_file(outside), victim);
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the saved map is the link";
    EXPECT_EQ(harness::read_file(path).size(), fresh.size());
    // The same for any file written through a new name.
    ASSERT_EQ(symlink(outside.c_str(), (folder + "/config.ini.tmp").c_str()), 0);
    FILE* f = file_create_new_stream((folder + "/config.ini.tmp").c_str());
    ASSERT_NE(f, nullptr);
    fputs("new", f);
    fclose(f);
    EXPECT_EQ(harness::read_file(outside), victim);
    EXPECT_EQ(harness::read_file(folder + "/config.ini.tmp"), "new");
}

TEST_F(Build, NamesWithSeparatorsMissingOrLockedFoldersAndFullDisksSayWhy) {
    struct Case {
        const char* name;
        bool ok;
    } names[] = {{"castle", true}, {"my map 2", true}, {"", false},        {"a/b", false},
                 {"..", false},    {".hidden", false}, {"back\\slash", false}, {"tab\there", false}};
    for (const Case& c : names) {
        std::string why;
        EXPECT_EQ(vxl_save_name_check(c.name, &why), c.ok) << c.name;
        EXPECT_EQ(why.empty(), c.ok) << c.name;
    }
    std::string folder = temp_folder();
    bool exists;
    std::string message;
    EXPECT_FALSE(build_save_write(folder.c_str(), "../escape", false, &exists, &message));
    EXPECT_NE(message.find("/"), std::string::npos) << message;
    EXPECT_FALSE(file_exists((folder + "/../escape.vxl").c_str()));

    std::string error;
    uint8_t byte = 1;
    EXPECT_EQ(vxl_save_file((folder + "/missing/x.vxl").c_str(), &byte, 1, &error), VXL_SAVE_NO_FOLDER);
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    EXPECT_NE(vxl_save_error_text(ENOSPC, "maps/a.vxl").find("the disk is full"), std::string::npos);
    EXPECT_NE(vxl_save_error_text(EROFS, "maps/a.vxl").find("cannot be written"), std::string::npos);
    if (geteuid() != 0) { // root writes anywhere
        std::string locked = folder + "/locked";
        mkdir(locked.c_str(), 0500);
        EXPECT_EQ(vxl_save_file((locked + "/x.vxl").c_str(), &byte, 1, &error), VXL_SAVE_NO_FOLDER);
        EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
    }
}

} // namespace

// The map store: empty world, bounds, chunk updates, surface bookkeeping,
// copies, sunlight, block lines and damage records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>

#include "world/map.h"
#include "test_map_doubles.h"

namespace {

constexpr uint32_t DEFAULT_PROGRAM_COLOR = 103 | 64 << 8 | 40 << 16;

bool listed(int x, int y, int z, uint32_t* color = nullptr) {
    uint32_t c = 0;
    bool found = store_find_color(&map_store, x, z, 63 - y, &c);
    if (color)
        *color = c;
    return found;
}

void expect_store_sound(bool surfaces_listed = true) {
    char fault[128] = "";
    EXPECT_TRUE(map_store_check(&map_store, surfaces_listed, fault)) << fault;
}

class MapTest : public ::testing::Test {
protected:
    void SetUp() override {
        map_init();
        chunk_updates_seen.clear();
        test_now = 0;
    }
};

TEST_F(MapTest, EmptyWorldHasOnlyTheDefaultFloor) {
    EXPECT_EQ(map_get(0, 0, 0), DEFAULT_PROGRAM_COLOR);
    EXPECT_EQ(map_get(0, 1, 0), 0u);
    EXPECT_EQ(map_get(511, 0, 511), DEFAULT_PROGRAM_COLOR);
    EXPECT_EQ(map_get(300, 63, 20), 0u);
    uint32_t stored = 0;
    EXPECT_TRUE(listed(7, 0, 9, &stored));
    EXPECT_EQ(stored, MAP_DEFAULT_COLOR);
    for (const MapBlockList& list : map_store.lists)
        ASSERT_EQ(list.count, 16 * 16);
    expect_store_sound();
}

TEST_F(MapTest, BoundaryAnswers) {
    struct Case {
        int x, y, z;
        bool air;
    };
    const Case cases[] = {
        {-1, 10, 5, false}, {512, 10, 5, false}, {5, 10, -1, false}, {5, 10, 512, false}, // beside: solid
        {5, 64, 5, true},   {5, 1000, 5, true},                                          // above: air
        {5, -1, 5, false},  {5, -50, 5, false},                                          // below: solid
        {5, 0, 5, false},   {5, 1, 5, true},    {5, 63, 5, true},                        // inside
        {-1, 64, 5, false},                                                              // beside wins
    };
    for (const Case& c : cases)
        EXPECT_EQ(map_is_air(c.x, c.y, c.z), c.air) << c.x << " " << c.y << " " << c.z;
    const int outside[][3] = {{-1, 0, 0}, {512, 0, 0}, {0, -1, 0}, {0, 64, 0}, {0, 0, -1}, {0, 0, 512}};
    for (const auto& o : outside)
        EXPECT_EQ(map_get(o[0], o[1], o[2]), 0u);
}

TEST_F(MapTest, ColoursConvertBetweenForms) {
    map_set(40, 5, 41, 0x112233);
    EXPECT_EQ(map_get(40, 5, 41), 0x112233u);
    uint32_t stored = 0;
    ASSERT_TRUE(listed(40, 5, 41, &stored));
    EXPECT_EQ(stored, 0x332211u);
    map_set(40, 6, 41, (int)0xAB445566); // bits 24-31 are not kept
    ASSERT_TRUE(listed(40, 6, 41, &stored));
    EXPECT_EQ(stored, 0x665544u);
    EXPECT_EQ(map_get(40, 6, 41), 0x445566u);
    map_set(40, 6, 41, -1);
    EXPECT_EQ(map_get(40, 6, 41), 0u);
    EXPECT_TRUE(map_is_air(40, 6, 41));
}

TEST_F(MapTest, ChunkUpdatesCoverBordersAndWrapOutsideTheLock) {
    using Areas = std::set<std::pair<int, int>>;
    struct Case {
        int x, y, z;
        Areas areas; // (area x, area z)
    };
    const Case cases[] = {
        {16, 10, 16, {{1, 1}, {0, 1}, {1, 0}, {0, 0}}},    // area corner: both sides and the diagonal
        {15, 10, 15, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {0, 10, 100, {{0, 6}, {31, 6}}},                   // map edge wraps
        {511, 3, 511, {{31, 31}, {0, 31}, {31, 0}}},       // both edges, no diagonal through a wrap
        {0, 3, 0, {{0, 0}, {31, 0}, {0, 31}}},
        {37, 3, 200, {{2, 12}}},                           // inside an area
        {32, 3, 47, {{2, 2}, {1, 2}, {2, 3}, {1, 3}}},
    };
    for (const Case& c : cases) {
        chunk_updates_seen.clear();
        map_set(c.x, c.y, c.z, 0x808080);
        Areas seen;
        for (const ChunkUpdate& u : chunk_updates_seen) {
            EXPECT_TRUE(u.lock_free) << "queued while map_lock was held";
            EXPECT_EQ(u.y, c.y);
            seen.insert({u.x / 16, u.z / 16});
            // The named cell is the changed one or its neighbour across the border.
            EXPECT_TRUE(std::abs(u.x - c.x) <= 1 || std::abs(u.x - c.x) == 511);
            EXPECT_TRUE(std::abs(u.z - c.z) <= 1 || std::abs(u.z - c.z) == 511);
        }
        EXPECT_EQ(seen, c.areas) << c.x << " " << c.z;
        EXPECT_EQ(chunk_updates_seen.size(), c.areas.size());
    }
    chunk_updates_seen.clear();
    map_set_bounded(512, 3, 5, 0x808080);
    map_set_bounded(5, 64, 5, 0x808080);
    map_set_bounded(5, 3, -1, -1);
    map_set(-1, 3, 5, 0x808080);
    EXPECT_TRUE(chunk_updates_seen.empty());
    expect_store_sound();
}

// Inside a batch the changes name each area once, at the end, in the order
// of their first change, outside the lock; batches nest; a new map drops what
// was gathered before it; another thread's changes are not held back.
TEST_F(MapTest, ABatchTellsEachChangedAreaOnceAtItsEnd) {
    map_batch_begin();
    map_set(37, 3, 200, 0x808080);  // area (2, 12)
    map_set(38, 4, 201, -1);        // the same area again
    map_batch_begin();
    map_set(16, 10, 16, 0x808080);  // an area corner: (1, 1), (0, 1), (1, 0), (0, 0)
    map_batch_end();
    map_set(511, 5, 100, 0x808080); // the edge: (31, 6) and across the wrap (0, 6)
    std::thread other([] { map_set(300, 5, 300, 0x808080); });
    other.join();
    ASSERT_EQ(chunk_updates_seen.size(), 1u) << "only the other thread's change is told at once";
    EXPECT_EQ(chunk_updates_seen[0].x / 16, 300 / 16);
    chunk_updates_seen.clear();
    map_batch_end();
    const std::pair<int, int> expected[] = {{2, 12}, {1, 1}, {0, 1}, {1, 0}, {0, 0}, {31, 6}, {0, 6}};
    ASSERT_EQ(chunk_updates_seen.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); i++) {
        const ChunkUpdate& u = chunk_updates_seen[i];
        EXPECT_TRUE(u.lock_free);
        EXPECT_EQ(std::make_pair(u.x / 16, u.z / 16), expected[i]) << i;
    }

    chunk_updates_seen.clear();
    chunk_rebuilds_seen = 0;
    map_batch_begin();
    map_set(37, 3, 200, -1);
    map_all_changed();        // a new map: every area goes at once
    map_set(100, 3, 100, 0x808080);
    EXPECT_EQ(chunk_rebuilds_seen, 1);
    EXPECT_TRUE(chunk_updates_seen.empty());
    map_batch_end();
    ASSERT_EQ(chunk_updates_seen.size(), 1u);
    EXPECT_EQ(chunk_updates_seen[0].x / 16, 100 / 16);

    chunk_updates_seen.clear();
    map_batch_end(); // one end too many changes nothing
    map_set(37, 3, 200, 0x808080);
    EXPECT_EQ(chunk_updates_seen.size(), 1u) << "after the batch, at once again";
    expect_store_sound();
}

TEST_F(MapTest, RemovalExposesBuriedCellsWithTheDefaultColour) {
    // A 3 x 3 x 3 cube on the floor: its centre and the floor under it are buried.
    for (int y = 1; y <= 3; y++)
        for (int z = 100; z <= 102; z++)
            for (int x = 100; x <= 102; x++)
                map_set(x, y, z, 0x3060A0);
    EXPECT_FALSE(listed(101, 2, 101));
    EXPECT_FALSE(listed(101, 0, 101)) << "the floor under the cube is hidden now";
    EXPECT_EQ(map_get(101, 2, 101), DEFAULT_PROGRAM_COLOR) << "solid without a colour";
    expect_store_sound();

    map_set(101, 3, 101, -1); // the top centre goes: the centre shows
    uint32_t stored = 0;
    ASSERT_TRUE(listed(101, 2, 101, &stored));
    EXPECT_EQ(stored, MAP_DEFAULT_COLOR);
    map_set(100, 2, 101, -1); // a side cell goes: the centre stays, the floor under it shows
    EXPECT_TRUE(listed(101, 2, 101));
    ASSERT_TRUE(listed(100, 1, 101, &stored));
    EXPECT_EQ(stored, map_color_swap(0x3060A0)); // a side cell, never buried: keeps its colour
    expect_store_sound();
}

TEST_F(MapTest, BuildingOverACellDropsItsEntry) {
    map_set(200, 1, 200, 0x00FF00);
    ASSERT_TRUE(listed(200, 1, 200));
    // Close it in on every side: it stops being visible and loses its entry.
    const int around[][3] = {{201, 1, 200}, {199, 1, 200}, {200, 1, 201}, {200, 1, 199}};
    for (const auto& a : around)
        map_set(a[0], a[1], a[2], 0x0000FF);
    EXPECT_TRUE(listed(200, 1, 200)) << "still open above";
    map_set(200, 2, 200, 0xFF0000);
    EXPECT_FALSE(listed(200, 1, 200));
    EXPECT_EQ(map_get(200, 1, 200), DEFAULT_PROGRAM_COLOR);
    EXPECT_TRUE(listed(200, 2, 200));
    expect_store_sound();
    // Recolouring a buried cell writes nothing; making it air and solid again lists it.
    map_set(200, 1, 200, 0x123456);
    EXPECT_FALSE(listed(200, 1, 200));
    expect_store_sound();
}

TEST_F(MapTest, ListsGrowAndShrinkInSteps) {
    // Isolated cells on a checkerboard: all surface cells, all in area (3, 3).
    int added = 0;
    for (int y = 2; y < 64; y += 2)
        for (int z = 48; z < 64; z++)
            for (int x = 48; x < 64; x++)
                if ((x + z) % 2 == 0) {
                    map_set(x, y, z, 0x204060 + y);
                    added++;
                }
    const MapBlockList& list = map_store.lists[3 + 32 * 3];
    EXPECT_EQ(list.count, 256 + added);
    EXPECT_EQ(list.capacity % MAP_LIST_STEP, 0);
    EXPECT_GE(list.capacity, list.count);
    EXPECT_LT(list.capacity - list.count, MAP_LIST_STEP);
    expect_store_sound();
    for (int y = 2; y < 64; y += 2)
        for (int z = 48; z < 64; z++)
            for (int x = 48; x < 64; x++)
                if ((x + z) % 2 == 0)
                    map_set(x, y, z, -1);
    EXPECT_EQ(list.count, 256);
    EXPECT_EQ(list.capacity, 1024) << "shrinks while more than 1023 entries are free";
    expect_store_sound();
}

TEST_F(MapTest, CopiesForTheChunkWorkers) {
    map_set(20, 5, 20, 0x010203);
    int count = -1;
    MapBlock* blocks = map_copy_blocks(1, 1, &count);
    ASSERT_NE(blocks, nullptr);
    EXPECT_EQ(count, 256 + 1);
    EXPECT_TRUE(std::is_sorted(blocks, blocks + count, [](const MapBlock& a, const MapBlock& b) { return a.key < b.key; }));
    bool found = false;
    for (int i = 0; i < count; i++)
        if (blocks[i].key == map_block_key(20, 20, 58))
            found = blocks[i].color == 0x030201;
    EXPECT_TRUE(found);
    free(blocks);
    blocks = map_copy_blocks(32, 0, &count); // no such area
    ASSERT_NE(blocks, nullptr);
    EXPECT_EQ(count, 0);
    free(blocks);

    uint32_t* solids = map_copy_solids();
    auto bit = [&](int x, int z, int depth) {
        size_t b = depth + 64 * (x + 512 * (size_t)z);
        return (solids[b / 32] >> (b % 32)) & 1;
    };
    EXPECT_EQ(bit(20, 20, 58), 1u);
    EXPECT_EQ(bit(20, 20, 63), 1u);
    EXPECT_EQ(bit(20, 20, 57), 0u);
    EXPECT_EQ(bit(511, 511, 63), 1u);
    free(solids);
}

TEST_F(MapTest, SunlightFromTheUpperDiagonal) {
    EXPECT_FLOAT_EQ(map_sunlight(100, 5, 100), 1.0f);
    map_set(100, 6, 99, 0x808080); // k = 0: weight 18
    EXPECT_FLOAT_EQ(map_sunlight(100, 5, 100), 109 / 127.0f);
    map_set(100, 8, 97, 0x808080); // k = 2: weight 14
    EXPECT_FLOAT_EQ(map_sunlight(100, 5, 100), 95 / 127.0f);
    // Near z = 0 the diagonal leaves the map sideways, which counts as solid.
    EXPECT_FLOAT_EQ(map_sunlight(100, 5, 0), 37 / 127.0f);
    // At the top there is nothing above.
    EXPECT_FLOAT_EQ(map_sunlight(100, 63, 100), 1.0f);
    EXPECT_FLOAT_EQ(map_sunlight(100, 60, 0), (127 - 18 - 16 - 14 - 12) / 127.0f);
}

TEST(MapCubeLine, CountsAndCells) {
    MapCell cells[MAP_CUBE_LINE_MAX];
    ASSERT_EQ(map_cube_line(0, 0, 0, 3, 1, 0, cells), 5);
    const MapCell expected[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}};
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(cells[i].x == expected[i].x && cells[i].y == expected[i].y && cells[i].z == expected[i].z) << i;

    struct Case {
        int x1, y1, z1, x2, y2, z2, count;
    };
    const Case cases[] = {
        {7, 8, 9, 7, 8, 9, 1},         // to itself
        {0, 0, 0, 0, 0, 0, 1},
        {0, 0, 0, 200, 0, 0, 64},      // longer than 64: cut
        {10, 10, 0, 10, 400, 63, 64},
        {0, 0, 0, 5, 0, 0, 6},
        {1, 5, 5, -20, 5, 5, 2},       // leaves the map at x = -1
        {5, 5, 62, 5, 5, 70, 2},       // leaves the depth range
        {3, 3, 3, 6, 7, 1, 10},        // |dx| + |dy| + |dz| + 1 cells
    };
    for (const Case& c : cases)
        EXPECT_EQ(map_cube_line(c.x1, c.y1, c.z1, c.x2, c.y2, c.z2, cells), c.count)
            << c.x1 << "," << c.y1 << "," << c.z1 << " -> " << c.x2 << "," << c.y2 << "," << c.z2;

    // Any line: starts at the start, moves one axis by one each step, ends at the end when short.
    srand(7);
    for (int i = 0; i < 2000; i++) {
        int a[3] = {rand() % 512, rand() % 512, rand() % 64};
        int b[3] = {a[0] + rand() % 41 - 20, a[1] + rand() % 41 - 20, a[2] + rand() % 41 - 20};
        b[0] = std::clamp(b[0], 0, 511), b[1] = std::clamp(b[1], 0, 511), b[2] = std::clamp(b[2], 0, 63);
        int n = map_cube_line(a[0], a[1], a[2], b[0], b[1], b[2], cells);
        ASSERT_GE(n, 1);
        ASSERT_LE(n, 64);
        EXPECT_TRUE(cells[0].x == a[0] && cells[0].y == a[1] && cells[0].z == a[2]);
        for (int k = 1; k < n; k++) {
            int step = std::abs(cells[k].x - cells[k - 1].x) + std::abs(cells[k].y - cells[k - 1].y) +
                       std::abs(cells[k].z - cells[k - 1].z);
            ASSERT_EQ(step, 1);
        }
        int manhattan = std::abs(b[0] - a[0]) + std::abs(b[1] - a[1]) + std::abs(b[2] - a[2]);
        if (manhattan < 64) {
            ASSERT_EQ(n, manhattan + 1);
            EXPECT_TRUE(cells[n - 1].x == b[0] && cells[n - 1].y == b[1] && cells[n - 1].z == b[2]);
        }
    }
}

TEST_F(MapTest, DamageAccumulatesAndReusesTheOldestRecord) {
    test_now = 1;
    EXPECT_EQ(map_damage(5, 6, 7, 60), 60);
    test_now = 2;
    EXPECT_EQ(map_damage(5, 6, 7, 60), 100);
    EXPECT_EQ(map_damage_get(5, 6, 7), 100);
    EXPECT_EQ(map_damage_get(5, 6, 8), 0);
    EXPECT_EQ(map_damage(9, 9, 9, 150), 150) << "a new record takes the amount as given";
    // Fill the other records, then a new cell replaces the oldest hit.
    for (int i = 0; i < 6; i++) {
        test_now = 3 + i;
        map_damage(20 + i, 1, 1, 10);
    }
    test_now = 20;
    map_damage(5, 6, 7, 1); // refreshes: now the record of (9, 9, 9) is the oldest
    map_damage(30, 1, 1, 25);
    EXPECT_EQ(map_damage_get(9, 9, 9), 0);
    EXPECT_EQ(map_damage_get(5, 6, 7), 100);
    EXPECT_EQ(map_damage_get(30, 1, 1), 25);
    EXPECT_EQ(map_damage_get(20, 1, 1), 10);
    // With a record retired by the overlay, a new cell still gets a record.
    map_damage_records[4].active = 0;
    EXPECT_EQ(map_damage(40, 1, 1, 5), 5);
    EXPECT_EQ(map_damage_get(40, 1, 1), 5);
    EXPECT_EQ(map_damage_get(30, 1, 1), 25);
}

TEST(MapObjects, PlacedWhenEitherHorizontalCoordinateIsSet) {
    EXPECT_FALSE(map_object_placed(0, 30, 0));
    EXPECT_TRUE(map_object_placed(1, 0, 0));
    EXPECT_TRUE(map_object_placed(0, 0, 1));
}

} // namespace

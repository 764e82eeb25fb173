// The map generator against the reader: every world it makes reads back
// exactly, and the store stays sound under random changes to such a map.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <memory>
#include <queue>
#include <random>

#include "world/map.h"
#include "mapgen.h"
#include "test_map_doubles.h"
#include "world/vxl.h"

namespace {

// Writes generated worlds as VXL bytes, reads them back and compares the result with the world
// cell by cell. The round trip goes through a Store, which frees its map on leaving scope, also
// when a failed ASSERT returns early. The tests with random changes use the shared map_store
// instead: map_init, map_load_vxl, then map_set, with map_lock held while the store is read
// directly. The landmark test floods from a cell through solid neighbours to tell floating
// structures from standing ones. World depth grows downward, from 0 at the top to 63 at the
// bottom.
struct Store {
    Map map{};
    ~Store() { map_store_free(&map); }
};

// Every cell's solidity, every surface cell's colour, and every listed
// colour are the world's.
void expect_round_trip(const MapgenWorld& world) {
    std::vector<uint8_t> bytes = mapgen_write_vxl(world);
    Store s;
    ASSERT_TRUE(vxl_read(&s.map, 512, 512, 64, bytes.data(), bytes.size()));
    char fault[128] = "";
    ASSERT_TRUE(map_store_check(&s.map, true, fault)) << fault;
    int faults = 0;
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++)
            for (int z = 0; z < 64; z++) {
                bool solid = mapgen_is_solid(world, x, y, z);
                uint32_t color = 0;
                bool listed = store_find_color(&s.map, x, y, z, &color);
                // The colour is compared just for listed cells, as it stays 0 when nothing is
                // found. A buried solid cell may go unlisted without failing.
                bool ok = store_is_solid(&s.map, x, y, z) == solid &&
                          (!listed || color == mapgen_color(world, x, y, z)) &&
                          (!mapgen_is_surface(world, x, y, z) || listed);
                // All faults are counted but five are printed: a broken reader could otherwise
                // report up to 512 * 512 * 64 = 16,777,216 cells.
                if (!ok && faults++ < 5)
                    ADD_FAILURE() << "cell " << x << " " << y << " " << z << " solid " << solid << " listed "
                                  << listed << " colour " << std::hex << color << " want "
                                  << mapgen_color(world, x, y, z);
            }
    EXPECT_EQ(faults, 0);
}

// Whether the structure holding (x, y, z) reaches the two bottom layers,
// the way the floating-block search decides it.
bool grounded(const MapgenWorld& world, int x, int y, int z) {
    // One byte per cell, indexed with depth running fastest. The starting cell is not tested for
    // being solid, so callers must pass one that is.
    std::vector<uint8_t> seen(512 * 512 * 64);
    std::queue<std::array<int, 3>> open;
    open.push({x, y, z});
    seen[z + 64 * (x + 512 * y)] = 1;
    while (!open.empty()) {
        auto [cx, cy, cz] = open.front();
        open.pop();
        // Layers 62 and 63 count as the ground, so reaching either ends the search early.
        if (cz >= 62)
            return true;
        const int n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (const auto& d : n) {
            int nx = cx + d[0], ny = cy + d[1], nz = cz + d[2];
            // The solidity test runs before seen is indexed, because a neighbour of an edge cell
            // can have a coordinate such as -1.
            if (!mapgen_is_solid(world, nx, ny, nz) || seen[nz + 64 * (nx + 512 * ny)])
                continue;
            // Marked when queued rather than when taken out, so a cell with several open
            // neighbours enters the queue once.
            seen[nz + 64 * (nx + 512 * ny)] = 1;
            open.push({nx, ny, nz});
        }
    }
    return false;
}

TEST(Mapgen, FixturesReadBackExactly) {
    auto world = std::make_unique<MapgenWorld>();
    expect_round_trip(*world); // all air
    mapgen_fixture_flat(world.get());
    expect_round_trip(*world);
    mapgen_fixture_floating(world.get());
    expect_round_trip(*world);
    // Both cells hang well above the ground; the second differs in that a path of solid cells
    // leads from it down to layer 62.
    EXPECT_FALSE(grounded(*world, 101, 101, 40));
    EXPECT_TRUE(grounded(*world, 205, 200, 30));
    mapgen_fixture_pockets(world.get());
    expect_round_trip(*world);
}

TEST(Mapgen, GeneratedMapReadsBackExactly) {
    auto world = std::make_unique<MapgenWorld>();
    std::vector<MapgenLandmark> landmarks;
    mapgen_generate(1, world.get(), &landmarks);
    expect_round_trip(*world);
    mapgen_generate(0xC0FFEE, world.get());
    expect_round_trip(*world);
}

TEST(Mapgen, SameSeedSameMap) {
    auto a = std::make_unique<MapgenWorld>(), b = std::make_unique<MapgenWorld>();
    mapgen_generate(42, a.get());
    mapgen_generate(42, b.get());
    // Comparing the written bytes covers the solid cells and the stored colours in one step.
    EXPECT_EQ(mapgen_write_vxl(*a), mapgen_write_vxl(*b));
    // Generates over the world left by seed 42, then expects a different file, so a generator that
    // ignored its seed would fail here.
    mapgen_generate(43, b.get());
    EXPECT_NE(mapgen_write_vxl(*a), mapgen_write_vxl(*b));
}

TEST(Mapgen, GeneratedMapHasItsFeatures) {
    auto world = std::make_unique<MapgenWorld>();
    std::vector<MapgenLandmark> landmarks;
    mapgen_generate(1, world.get(), &landmarks);
    int floating = 0, buildings = 0, spawns = 0, caves = 0, bridges = 0;
    for (const MapgenLandmark& m : landmarks) {
        std::string name = m.name;
        SCOPED_TRACE(name);
        if (name == "floating") {
            floating++;
            // Must hold before the search: from an air cell with no solid neighbour grounded would
            // also return false, and the next check would pass for the wrong reason.
            ASSERT_TRUE(mapgen_is_solid(*world, m.x, m.y, m.z));
            EXPECT_FALSE(grounded(*world, m.x, m.y, m.z));
        } else if (name == "building") {
            buildings++;
            EXPECT_TRUE(mapgen_is_solid(*world, m.x, m.y, m.z));
            // Depth grows downward, so z - 1 is the cell above the floor and z - 6 lies six cells
            // higher.
            EXPECT_FALSE(mapgen_is_solid(*world, m.x, m.y, m.z - 1)) << "a room above the floor";
            EXPECT_TRUE(mapgen_is_solid(*world, m.x, m.y, m.z - 6)) << "a ceiling";
        } else if (name.rfind("spawn", 0) == 0) {
            spawns++;
            EXPECT_TRUE(mapgen_is_solid(*world, m.x, m.y, m.z));
            // Two free cells above the solid one leave headroom at the spawn point.
            EXPECT_FALSE(mapgen_is_solid(*world, m.x, m.y, m.z - 1));
            EXPECT_FALSE(mapgen_is_solid(*world, m.x, m.y, m.z - 2));
            EXPECT_LT(m.z, 62) << "not in the water";
        } else if (name == "cave") {
            caves++;
            EXPECT_TRUE(mapgen_is_solid(*world, m.x, m.y, m.z));
            EXPECT_FALSE(mapgen_is_solid(*world, m.x, m.y, m.z - 1));
            // With the cave floor at 40 the column's top must be 36 or less, so the roof starts at
            // least four cells above the floor.
            EXPECT_LT(mapgen_top(*world, m.x, m.y), m.z - 3) << "under a roof";
        } else if (name == "bridge") {
            bridges++;
            EXPECT_TRUE(mapgen_is_solid(*world, m.x, m.y, m.z));
            EXPECT_FALSE(mapgen_is_solid(*world, m.x, m.y, m.z + 1)) << "air under the deck";
            // With air straight below the deck, the path to the ground has to run sideways through
            // the bridge first.
            EXPECT_TRUE(grounded(*world, m.x, m.y, m.z));
        }
    }
    EXPECT_GE(floating, 3);
    EXPECT_GE(buildings, 4);
    EXPECT_EQ(spawns, 2);
    EXPECT_EQ(caves, 1);
    EXPECT_EQ(bridges, 1);
    // Water on the floor, overhangs (columns with air under solid ground).
    int water = 0, overhung = 0;
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) {
            // A column's solid cells are bits of one 64-bit word. Solid from a top at 40 down
            // means 64 - 40 = 24 set bits; fewer means a gap below the top.
            int top = mapgen_top(*world, x, y);
            water += top >= 62;
            // Not solid all the way from the top cell down: air under something.
            overhung += top < 64 && __builtin_popcountll(world->solid[x + 512 * y]) != 64 - top;
        }
    EXPECT_GT(water, 512 * 10);
    EXPECT_GT(overhung, 100);
}

// A map read from valid VXL keeps its invariants under any sequence of
// changes, and agrees cell for cell with the same changes made to the world.
TEST(Mapgen, StoreStaysSoundUnderRandomChanges) {
    auto world = std::make_unique<MapgenWorld>();
    mapgen_generate(7, world.get());
    std::vector<uint8_t> bytes = mapgen_write_vxl(*world);
    map_init();
    map_load_vxl(bytes.data(), bytes.size());
    std::mt19937 rng(99);
    for (int i = 0; i < 60000; i++) {
        // Mostly a small busy region across an area corner and the map edge, some anywhere.
        bool local = i % 4 != 0;
        // Two of three local changes fall in 8 to 31 and the third in 500 to 523, which the wrap
        // below folds round the edge: 515 becomes 3.
        int x = local ? (int)(rng() % 24) + (i % 3 == 0 ? 500 : 8) : (int)(rng() % 512);
        int z = local ? (int)(rng() % 24) + 8 : (int)(rng() % 512);
        if (x >= 512)
            x -= 512;
        int y = local ? (int)(rng() % 40) : (int)(rng() % 64);
        // map_set takes a height and the world a depth, so height 0 is depth 63. Both must get the
        // same cell or the final comparison fails.
        int depth = 63 - y;
        if (rng() % 2) {
            map_set(x, y, z, -1);
            mapgen_clear(*world, x, z, depth);
        } else {
            uint32_t color = rng() & 0xFFFFFF;
            map_set(x, y, z, (int)color);
            mapgen_set(*world, x, z, depth, map_color_swap(color));
        }
    }
    // Taken after the last map_set and kept to the end of the test, since the checks below read
    // map_store itself.
    std::shared_lock lock(map_lock);
    char fault[128] = "";
    ASSERT_TRUE(map_store_check(&map_store, true, fault)) << fault;
    int faults = 0;
    for (int z = 0; z < 512; z++)
        for (int x = 0; x < 512; x++)
            for (int d = 0; d < 64; d++)
                if (store_is_solid(&map_store, x, z, d) != mapgen_is_solid(*world, x, z, d) && faults++ < 5)
                    ADD_FAILURE() << "cell " << x << " " << z << " " << d;
    EXPECT_EQ(faults, 0);
}

} // namespace

namespace {

// Chunk workers copy while the main thread changes and reloads the map: every
// copy they get is a consistent, sorted list.
TEST(Mapgen, CopiesTakenDuringChangesAreConsistent) {
    auto world = std::make_unique<MapgenWorld>();
    mapgen_generate(3, world.get());
    std::vector<uint8_t> bytes = mapgen_write_vxl(*world);
    map_init();
    map_load_vxl(bytes.data(), bytes.size());
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, copies{0};
    std::vector<std::thread> workers;
    // The lambda takes t by value because the loop changes it while the threads start; the
    // counters and the stop flag are shared by reference.
    for (int t = 0; t < 3; t++)
        workers.emplace_back([&, t] {
            for (int i = 0; !stop; i++) {
                int count = 0;
                // The first argument alternates between 0 and 1, with neighbouring workers out of
                // step. The copy belongs to the worker, which frees it.
                MapBlock* blocks = map_copy_blocks((t + i) % 2, 0, &count);
                // Keys must rise strictly, so a duplicate counts as bad too. A list of one or none
                // has no pair to compare.
                for (int k = 1; k < count; k++)
                    if (blocks[k - 1].key >= blocks[k].key)
                        bad++;
                free(blocks);
                if (i % 16 == 0)
                    free(map_copy_solids());
                copies++;
                std::this_thread::sleep_for(std::chrono::microseconds(20)); // workers copy per job, not nonstop
            }
        });
    std::mt19937 rng(4);
    for (int i = 0; i < 8000; i++) {
        int x = (int)(rng() % 32), z = (int)(rng() % 16), y = (int)(rng() % 64);
        map_set(x, y, z, rng() % 2 ? -1 : 0x336699);
        // Reloads after changes 2000, 4000, 6000 and 8000, so whole-map replacement also happens
        // under the workers' copies.
        if (i % 2000 == 1999)
            map_load_vxl(bytes.data(), bytes.size());
    }
    // The changes may finish before the workers have done much, so wait for 100 copies before
    // stopping them.
    while (copies < 100)
        std::this_thread::yield();
    stop = true;
    // Joined before any check: destroying a thread that is still joinable would end the whole
    // program.
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(bad, 0);
    std::shared_lock lock(map_lock);
    char fault[128] = "";
    EXPECT_TRUE(map_store_check(&map_store, true, fault)) << fault;
}

} // namespace

// Block physics: what breaks off when a block goes, and how debris falls,
// bounces and bursts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "world/map.h"
#include "game/map_physics.h"
#include "test_game_hooks.h"

namespace {

constexpr int COLOR = 0x3366CC;

void fill(int x0, int y0, int z0, int x1, int y1, int z1, int color = COLOR) {
    for (int y = y0; y <= y1; y++)
        for (int z = z0; z <= z1; z++)
            for (int x = x0; x <= x1; x++)
                map_set(x, y, z, color);
}

int solid_count(int x0, int y0, int z0, int x1, int y1, int z1) {
    int n = 0;
    for (int y = y0; y <= y1; y++)
        for (int z = z0; z <= z1; z++)
            for (int x = x0; x <= x1; x++)
                n += !map_is_air(x, y, z);
    return n;
}

// Removes one block the way the network handlers do.
void dig(int x, int y, int z) {
    map_set(x, y, z, -1);
    map_check_floating(x, y, z);
}

void expect_store_sound() {
    char fault[128] = "";
    EXPECT_TRUE(map_store_check(&map_store, true, fault)) << fault;
}

class Physics : public ::testing::Test {
protected:
    void SetUp() override {
        static bool created = false;
        if (!created) {
            map_init();
            game_set_hooks(test_game_effect_hooks()); // the bursts are recorded
            created = true;
        }
        map_load_vxl(nullptr, 0); // the empty world: the bottom layer only
        debris_reset();
        test_effects_clear();
    }
};

// A tower on one pillar: pillar (100, 1..10, 100), a 5 x 5 deck at height 11.
void build_tower() {
    fill(100, 1, 100, 100, 10, 100);
    fill(98, 11, 98, 102, 11, 102);
}

TEST_F(Physics, CuttingTheOnlySupportDropsOnePiece) {
    build_tower();
    dig(100, 5, 100);
    EXPECT_EQ(debris_alive_count(), 1);
    EXPECT_EQ(solid_count(98, 5, 98, 102, 11, 102), 0) << "the structure left the map at once";
    EXPECT_EQ(solid_count(100, 1, 100, 100, 4, 100), 4) << "the stump stands";
    const Debris* d = nullptr;
    for (const Debris& slot : debris)
        if (slot.alive)
            d = &slot;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->block_count, 5 + 25);
    uint32_t color = 0;
    EXPECT_TRUE(block_set_get(&d->blocks, physics_key(98, 11, 98), &color));
    EXPECT_EQ(color, (uint32_t)COLOR);
    EXPECT_FALSE(block_set_contains(&d->blocks, physics_key(100, 4, 100)));
    // Centre: mean of the cells plus half a block.
    EXPECT_NEAR(d->position[0], 100.5f, 1e-4f);
    EXPECT_NEAR(d->position[1], (6 + 7 + 8 + 9 + 10 + 25 * 11) / 30.0f + 0.5f, 1e-4f);
    expect_store_sound();
}

TEST_F(Physics, AnotherPathToTheGroundHoldsTheStructure) {
    // An arch: two pillars and a bridge; cutting one pillar leaves the rest.
    fill(200, 1, 200, 200, 8, 200);
    fill(206, 1, 200, 206, 8, 200);
    fill(200, 9, 200, 206, 9, 200);
    int before = solid_count(199, 1, 199, 207, 9, 201);
    dig(200, 4, 200);
    EXPECT_EQ(debris_alive_count(), 0);
    EXPECT_EQ(solid_count(199, 1, 199, 207, 9, 201), before - 1);
    expect_store_sound();
}

TEST_F(Physics, LowestCellsDecideWhatStands) {
    struct Case {
        int bottom;      // lowest height of a column at (300, bottom..6, 300)
        bool falls;
    };
    // A column down to height 2 rests on the solid cell at height 1 below it
    // (placed for that case); one whose lowest cell is at 3 over air falls.
    // Without that cell, the column down to 2 falls as well.
    struct Supported {
        Case c;
        bool support;
    };
    for (Supported s : {Supported {{2, false}, true}, Supported {{3, true}, false}, Supported {{2, true}, false}}) {
        Case c = s.c;
        SCOPED_TRACE(c.bottom);
        SCOPED_TRACE(s.support);
        map_load_vxl(nullptr, 0);
        debris_reset();
        if (s.support)
            map_set(300, 1, 300, COLOR);
        fill(300, c.bottom, 300, 300, 6, 300);
        map_set(301, 6, 300, COLOR); // the block to remove
        dig(301, 6, 300);
        EXPECT_EQ(debris_alive_count(), c.falls ? 1 : 0);
        EXPECT_EQ(map_is_air(300, 4, 300), c.falls);
    }
}

TEST_F(Physics, OneRemovalCanDropTwoStructures) {
    // Two columns hang from the removed cell on either side: both fall apart.
    fill(50, 20, 50, 50, 20, 50);
    fill(51, 15, 50, 51, 20, 50);
    fill(49, 18, 50, 49, 25, 50);
    dig(50, 20, 50);
    EXPECT_EQ(debris_alive_count(), 2);
    EXPECT_EQ(solid_count(48, 14, 49, 52, 26, 51), 0);
}

TEST_F(Physics, TheMapBorderHoldsNothing) {
    // A wall against the x = 0 border and the z = 511 border, hanging from a
    // single block over a pillar.
    fill(0, 20, 505, 3, 24, 511);
    fill(4, 1, 508, 4, 20, 508);
    dig(4, 19, 508);
    EXPECT_EQ(debris_alive_count(), 1);
    EXPECT_EQ(solid_count(0, 20, 505, 4, 24, 511), 0);
    EXPECT_FALSE(map_is_air(4, 18, 508));
}

TEST_F(Physics, TheThirtyThirdStructureVanishesWithoutDebris) {
    for (int i = 0; i < DEBRIS_SLOTS + 1; i++) {
        int x = 10 + 4 * (i % 16), z = 10 + 4 * (i / 16);
        fill(x, 10, z, x, 12, z);
        map_set(x, 9, z, COLOR);
        dig(x, 9, z);
        EXPECT_EQ(debris_alive_count(), i < DEBRIS_SLOTS ? i + 1 : DEBRIS_SLOTS);
        EXPECT_TRUE(map_is_air(x, 11, z)) << i;
    }
    expect_store_sound();
}

TEST_F(Physics, DebrisFallsBouncesAndBurstsTwoParticlesPerBlock) {
    build_tower();
    dig(100, 5, 100);
    ASSERT_EQ(debris_alive_count(), 1);
    const Debris* d = nullptr;
    for (const Debris& slot : debris)
        if (slot.alive)
            d = &slot;
    int blocks = d->block_count;
    float start_y = d->position[1];
    int steps = 0, bounces = 0;
    float last_vy = 0;
    while (debris_alive_count() > 0 && steps < 60 * 60) {
        debris_update(1.0f / 60);
        if (d->alive && d->velocity[1] > 0 && last_vy <= 0)
            bounces++;
        if (d->alive)
            last_vy = d->velocity[1];
        steps++;
    }
    EXPECT_EQ(debris_alive_count(), 0) << "came to rest within a minute";
    EXPECT_GE(bounces, 1);
    EXPECT_EQ(test_effects_seen.debris_cubes(), 2 * blocks);
    // It fell: the burst lies below where it broke off.
    float lowest = 1e9f;
    for (const TestDebris& burst : test_effects_seen.debris)
        lowest = std::min(lowest, burst.y);
    EXPECT_LT(lowest, start_y - 3);
    EXPECT_EQ(d->blocks.count, 0u) << "its cells were freed";
}

TEST_F(Physics, GrenadeCubeRemovalSharesOneCheck) {
    // A 3 x 3 x 3 hole cut under a floating slab supported by one pillar:
    // the slab breaks off once, however many cells border the hole.
    fill(400, 1, 400, 400, 14, 400);
    fill(390, 15, 390, 410, 16, 410);
    std::vector<std::array<int, 3>> removed;
    for (int y = 13; y <= 15; y++)
        for (int z = 399; z <= 401; z++)
            for (int x = 399; x <= 401; x++)
                if (!map_is_air(x, y, z)) {
                    map_set(x, y, z, -1);
                    removed.push_back({x, y, z});
                }
    map_check_floating_cells(reinterpret_cast<const int(*)[3]>(removed.data()), (int)removed.size());
    EXPECT_EQ(debris_alive_count(), 1);
    EXPECT_EQ(solid_count(390, 15, 390, 410, 16, 410), 0);
    EXPECT_EQ(solid_count(400, 1, 400, 400, 12, 400), 12);
    expect_store_sound();
}

// Checks put off over several digs leave the same cells standing as a
// check after each dig, on structures where the order matters: a dig into a
// piece an earlier dig cut loose, a second cut that drops what the first
// left, a slab held over air by the neighbours of dug columns, and a floor
// dug away row by row as a bulk clear does.
TEST_F(Physics, ChecksPutOffLeaveTheSameCellsStanding) {
    struct Case {
        const char* name;
        void (*build)();
        std::vector<std::array<int, 3>> digs;
    };
    const Case cases[] = {
        {"into the fallen deck", build_tower, {{100, 5, 100}, {99, 11, 99}, {100, 3, 100}}},
        {"both pillars of an arch",
         [] {
             fill(200, 1, 200, 200, 8, 200);
             fill(206, 1, 200, 206, 8, 200);
             fill(200, 9, 200, 206, 9, 200);
         },
         {{200, 4, 200}, {206, 9, 200}, {203, 9, 200}}},
        {"a slab over air",
         [] {
             fill(300, 10, 300, 309, 12, 309); // resting on two pillars
             fill(300, 1, 300, 300, 9, 300);
             fill(309, 1, 309, 309, 9, 309);
         },
         {{300, 12, 300}, {300, 11, 300}, {300, 10, 300}, {300, 5, 300}, {305, 11, 305}, {309, 9, 309}}},
        {"a floor row by row",
         [] {
             fill(40, 1, 40, 47, 6, 47);
             fill(40, 7, 40, 47, 7, 47);
         },
         [] {
             std::vector<std::array<int, 3>> d;
             for (int z = 40; z <= 47; z++)
                 for (int x = 40; x <= 47; x++)
                     for (int y = 6; y >= 2; y--)
                         if ((x + z) % 3 != 0)
                             d.push_back({x, y, z});
             return d;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> standing[2];
        for (int later = 0; later < 2; later++) {
            map_load_vxl(nullptr, 0);
            debris_reset();
            c.build();
            for (const std::array<int, 3>& d : c.digs) {
                const int cell[1][3] = {{d[0], d[1], d[2]}};
                if (map_is_air(d[0], d[1], d[2]))
                    continue; // fallen already: the handlers remove nothing
                map_set(d[0], d[1], d[2], -1);
                if (later)
                    map_check_floating_later(cell, 1);
                else
                    map_check_floating_cells(cell, 1);
            }
            if (later) {
                EXPECT_GT(map_check_floating_waiting(), 0);
                map_check_floating_flush();
                EXPECT_EQ(map_check_floating_waiting(), 0);
            }
            for (int y = 1; y < 16; y++)
                for (int z = 30; z < 320; z++)
                    for (int x = 30; x < 320; x++)
                        standing[later].push_back(!map_is_air(x, y, z));
            expect_store_sound();
        }
        EXPECT_TRUE(standing[0] == standing[1]);
    }
    map_check_floating_flush(); // nothing waits: nothing happens
    EXPECT_EQ(map_check_floating_waiting(), 0);
}

TEST(HeightQueue, GivesTheLowestFirst) {
    HeightQueue q {};
    for (int y : {30, 5, 63, 0, 5, 17})
        ASSERT_TRUE(height_queue_push(&q, physics_key(7, y, 9)));
    std::vector<int> order;
    while (q.total > 0)
        order.push_back(physics_key_y(height_queue_pop(&q)));
    EXPECT_EQ(order, (std::vector<int> {0, 5, 5, 17, 30, 63}));
    // Lower pushes after pops come out next.
    height_queue_push(&q, physics_key(1, 40, 1));
    height_queue_push(&q, physics_key(1, 2, 1));
    EXPECT_EQ(physics_key_y(height_queue_pop(&q)), 2);
    height_queue_free(&q);
}

TEST(BlockSet, ManyKeysReplaceAndClear) {
    BlockSet set {};
    for (int i = 0; i < 5000; i++)
        ASSERT_TRUE(block_set_put(&set, physics_key(i % 512, i % 64, i / 64), (uint32_t)i));
    EXPECT_EQ(set.count, 5000u);
    ASSERT_TRUE(block_set_put(&set, physics_key(3, 3, 0), 77)); // an existing key
    EXPECT_EQ(set.count, 5000u);
    uint32_t color = 0;
    EXPECT_TRUE(block_set_get(&set, physics_key(3, 3, 0), &color));
    EXPECT_EQ(color, 77u);
    EXPECT_FALSE(block_set_contains(&set, physics_key(511, 63, 511)));
    block_set_clear(&set);
    EXPECT_FALSE(block_set_contains(&set, physics_key(3, 3, 0)));
    EXPECT_TRUE(block_set_put(&set, physics_key(3, 3, 0), 1));
    block_set_free(&set);
}

} // namespace

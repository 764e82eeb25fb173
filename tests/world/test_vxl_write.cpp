// The shared VXL writer: the map generator's worlds and the client's store
// written through it read back cell for cell and colour for colour, and a
// store read from the generator's data writes the same bytes again.
#include "world/map.h"
#include "mapgen.h"
#include "world/vxl.h"
#include "world/vxl_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// The map module calls these; nothing here draws.
__attribute__((weak)) void chunk_block_update(int, int, int) {}

namespace {

// Every cell's solidity and colour of two stores (an unlisted solid cell has
// the default colour, as map_get reports it), the first difference described.
// The last run of a column has no bottom colours in the format: buried cells
// above a listed bottom cell come back listed, with the default colour.
testing::AssertionResult same_store(const Map& a, const Map& b) {
    for (int z = 0; z < 512; z++)
        for (int x = 0; x < 512; x++)
            for (int d = 0; d < 64; d++) {
                bool sa = store_is_solid(&a, x, z, d), sb = store_is_solid(&b, x, z, d);
                uint32_t ca = MAP_DEFAULT_COLOR, cb = MAP_DEFAULT_COLOR;
                store_find_color(&a, x, z, d, &ca);
                store_find_color(&b, x, z, d, &cb);
                if (sa != sb || (sa && ca != cb))
                    return testing::AssertionFailure() << "cell " << x << "," << z << " depth " << d << ": solid " << sa
                                                       << "/" << sb << " colour " << std::hex << ca << "/" << cb;
            }
    return testing::AssertionSuccess();
}

TEST(VxlWrite, GeneratedAndFixtureMapsWriteTheSameBytesAgain) {
    MapgenWorld world;
    struct Case {
        const char* name;
        void (*make)(MapgenWorld*);
    } cases[] = {
        {"generated seed 1", [](MapgenWorld* w) { mapgen_generate(1, w); }},
        {"pockets", mapgen_fixture_pockets},
        {"floating", mapgen_fixture_floating},
        {"empty", [](MapgenWorld* w) { mapgen_reset(*w); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(&world);
        std::vector<uint8_t> bytes = mapgen_write_vxl(world);
        Map map {};
        ASSERT_TRUE(vxl_read(&map, 512, 512, 64, bytes.data(), bytes.size()));
        std::vector<uint8_t> again = vxl_write_map(&map);
        EXPECT_EQ(again.size(), bytes.size());
        EXPECT_TRUE(again == bytes);
        map_store_free(&map);
    }
}

TEST(VxlWrite, AnEditedStoreReloadsCellForCellAndColourForColour) {
    MapgenWorld world;
    mapgen_fixture_flat(&world);
    std::vector<uint8_t> bytes = mapgen_write_vxl(world);
    Map map {};
    ASSERT_TRUE(vxl_read(&map, 512, 512, 64, bytes.data(), bytes.size()));
    // A tower with a hollow, a floating slab, a hole to the bottom, a cell
    // with a shade byte, and edits at the world's corners.
    for (int d = 30; d < 60; d++)
        for (int x = 100; x < 104; x++)
            store_set(&map, x, 200, d, 0x00102030u + (uint32_t)d);
    store_set_air(&map, 101, 200, 45);
    for (int x = 300; x < 310; x++)
        store_set(&map, x, 300, 10, 0x00C08040);
    for (int d = 0; d < 64; d++)
        store_set_air(&map, 50, 60, d);
    store_set(&map, 7, 7, 20, 0x7F112233);
    store_set(&map, 0, 0, 0, 0x00FFFFFF);
    store_set(&map, 511, 511, 63, 0x00010203);
    store_set_air(&map, 511, 0, 63);
    std::vector<uint8_t> written = vxl_write_map(&map);
    Map again {};
    ASSERT_TRUE(vxl_read(&again, 512, 512, 64, written.data(), written.size()));
    EXPECT_TRUE(same_store(map, again));
    // And once more: a written map is a fixed point.
    EXPECT_TRUE(vxl_write_map(&again) == written);
    map_store_free(&map);
    map_store_free(&again);
}

TEST(VxlWrite, ColumnsAsTheFormatDescribesThem) {
    struct Case {
        const char* name;
        uint64_t solid, colored;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"all air", 0, 0, {0, 64, 63, 0}},
        // Depths 10 to 63 solid, colours at 10, 11 and 12: one last span.
        {"one run", ~0ull << 10, 7ull << 10, {0, 10, 12, 0, 10, 0, 0, 0, 11, 0, 0, 0, 12, 0, 0, 0}},
        // Solid 5 and 6 coloured, 7 to 18 buried, 19 coloured, air from 20, then the ground at 40.
        {"two runs",
         (((1ull << 20) - 1) & ~((1ull << 5) - 1)) | (~0ull << 40),
         (3ull << 5) | (1ull << 19) | (1ull << 40),
         {4, 5, 6, 0, 5, 0, 0, 0, 6, 0, 0, 0, 19, 0, 0, 0, 0, 40, 40, 20, 40, 0, 0, 0}},
    };
    uint32_t colors[64];
    for (int d = 0; d < 64; d++)
        colors[d] = (uint32_t)d;
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        vxl_write_column(c.solid, c.colored, colors, &out);
        EXPECT_EQ(out, c.bytes) << c.name;
    }
}

} // namespace

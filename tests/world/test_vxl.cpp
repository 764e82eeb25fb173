// The VXL reader: the format's example columns, the empty world, cut data and
// damaged spans.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "world/map.h"
#include "test_map_doubles.h"
#include "world/vxl.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put(Bytes& out, std::initializer_list<int> bytes) {
    for (int b : bytes)
        out.push_back((uint8_t)b);
}

void put_color(Bytes& out, uint32_t color) {
    put(out, {(int)(color & 0xFF), (int)(color >> 8 & 0xFF), (int)(color >> 16 & 0xFF), (int)(color >> 24)});
}

// A plain column: air to depth 39, solid below, one top colour.
void plain_column(Bytes& out) {
    put(out, {0, 40, 40, 0});
    put_color(out, 0x7F405060);
}

// A whole map of plain columns with `first` as the column (0, 0).
Bytes map_with_first_column(const Bytes& first) {
    Bytes out = first;
    for (int i = 1; i < 512 * 512; i++)
        plain_column(out);
    return out;
}

struct Store {
    Map map{};
    ~Store() { map_store_free(&map); }
    bool solid(int x, int y, int d) const { return store_is_solid(&map, x, y, d); }
    bool color(int x, int y, int d, uint32_t* c) const { return store_find_color(&map, x, y, d, c); }
    void expect_sound(bool surfaces_listed) const {
        char fault[128] = "";
        EXPECT_TRUE(map_store_check(&map, surfaces_listed, fault)) << fault;
    }
};

// Depths with colours in column (x, y).
std::vector<int> colored_depths(const Store& s, int x, int y) {
    std::vector<int> depths;
    for (int d = 0; d < 64; d++) {
        uint32_t c;
        if (s.color(x, y, d, &c))
            depths.push_back(d);
    }
    return depths;
}

TEST(VxlRead, LoneLastSpan) {
    Bytes column;
    put(column, {0, 10, 12, 0});
    put_color(column, 0x01010101);
    put_color(column, 0x02020202);
    put_color(column, 0x03030303);
    Bytes data = map_with_first_column(column);
    Store s;
    ASSERT_TRUE(vxl_read(&s.map, 512, 512, 64, data.data(), data.size()));
    for (int d = 0; d < 64; d++)
        EXPECT_EQ(s.solid(0, 0, d), d >= 10) << d;
    EXPECT_EQ(colored_depths(s, 0, 0), (std::vector<int>{10, 11, 12}));
    uint32_t c = 0;
    ASSERT_TRUE(s.color(0, 0, 11, &c));
    EXPECT_EQ(c, 0x02020202u) << "the fourth byte is kept";
    // The neighbour column is the plain one.
    EXPECT_FALSE(s.solid(1, 0, 39));
    EXPECT_TRUE(s.solid(1, 0, 40));
    EXPECT_EQ(colored_depths(s, 1, 0), (std::vector<int>{40}));
    s.expect_sound(false);
}

TEST(VxlRead, SpanWithABottomColour) {
    Bytes column;
    put(column, {4, 5, 6, 0});
    put_color(column, 0x000A0A0A); // depth 5
    put_color(column, 0x000B0B0B); // depth 6
    put_color(column, 0x000C0C0C); // bottom colour: depth 19
    put(column, {0, 25, 25, 20});
    put_color(column, 0x000D0D0D);
    Bytes data = map_with_first_column(column);
    Store s;
    ASSERT_TRUE(vxl_read(&s.map, 512, 512, 64, data.data(), data.size()));
    for (int d = 0; d < 64; d++)
        EXPECT_EQ(s.solid(0, 0, d), (d >= 5 && d < 20) || d >= 25) << d;
    EXPECT_EQ(colored_depths(s, 0, 0), (std::vector<int>{5, 6, 19, 25}));
    uint32_t c = 0;
    ASSERT_TRUE(s.color(0, 0, 19, &c));
    EXPECT_EQ(c, 0x000C0C0Cu);
    ASSERT_TRUE(s.color(0, 0, 25, &c));
    EXPECT_EQ(c, 0x000D0D0Du);
    s.expect_sound(false);
}

TEST(VxlRead, NoDataGivesTheEmptyWorld) {
    Store s;
    ASSERT_TRUE(vxl_read(&s.map, 512, 512, 64, nullptr, 0));
    for (int y = 0; y < 512; y += 73)
        for (int x = 0; x < 512; x += 31) {
            for (int d = 0; d < 63; d++)
                ASSERT_FALSE(s.solid(x, y, d));
            uint32_t c = 0;
            ASSERT_TRUE(s.color(x, y, 63, &c));
            EXPECT_EQ(c, MAP_DEFAULT_COLOR);
        }
    s.expect_sound(true);
}

TEST(VxlRead, DataCutMidMapLeavesTheRestSolid) {
    Bytes data = map_with_first_column({});
    plain_column(data); // 512 * 512 plain columns in all
    size_t column_bytes = 8;
    size_t cut = column_bytes * (512 * 200 + 17) + 5; // inside column (17, 200)
    Store s;
    EXPECT_FALSE(vxl_read(&s.map, 512, 512, 64, data.data(), cut));
    EXPECT_FALSE(s.solid(16, 200, 0));
    EXPECT_EQ(colored_depths(s, 16, 200), (std::vector<int>{40}));
    for (int x : {17, 18, 511})
        for (int d = 0; d < 64; d++) {
            ASSERT_TRUE(s.solid(x, 200, d));
            ASSERT_TRUE(s.solid(x, 511, d));
        }
    EXPECT_TRUE(colored_depths(s, 18, 200).empty());
    EXPECT_TRUE(colored_depths(s, 100, 400).empty());
    s.expect_sound(false);

    // Data that stops exactly at a column boundary, or has no bytes at all.
    Store t;
    EXPECT_FALSE(vxl_read(&t.map, 512, 512, 64, data.data(), column_bytes * 1000));
    EXPECT_FALSE(t.solid(999 % 512, 1, 0));
    EXPECT_TRUE(t.solid(1000 % 512, 1, 0));
    EXPECT_FALSE(vxl_read(&t.map, 512, 512, 64, data.data(), 0));
    EXPECT_TRUE(t.solid(0, 0, 0));
    t.expect_sound(false);

    // Extra bytes after the last column are ignored.
    data.resize(data.size() + 100, 0xEE);
    EXPECT_TRUE(vxl_read(&t.map, 512, 512, 64, data.data(), data.size()));
}

TEST(VxlRead, NonsenseSpansStayInsideTheDataAndTheStore) {
    struct Cell {
        int depth;
        uint32_t color; // as stored, fourth byte included
    };
    struct Case {
        const char* what;
        std::vector<int> column;   // the first column's bytes; the rest of the map is plain
        bool cut;                  // whether the column runs past the end of the data
        std::vector<std::pair<int, int>> air; // depth ranges left air in column (0, 0)
        std::vector<Cell> colors;  // every coloured cell of column (0, 0)
    };
    const Case cases[] = {
        {"S beyond 63", {0, 70, 72, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}, false, {{0, 63}}, {}},
        {"A > S", {0, 10, 10, 30, 1, 1, 1, 1}, false, {}, {{10, 0x01010101}}},
        {"E < S - 1 in a last span", {0, 20, 10, 0}, false, {{0, 19}}, {}},
        {"E < S - 1 before a span", {3, 20, 10, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 30, 30, 25, 3, 3, 3, 3}, false,
         {{0, 19}, {25, 29}}, {{23, 0x01010101}, {24, 0x02020202}, {30, 0x03030303}}},
        {"top colours beyond N", {1, 0, 40, 0}, true, {}, {}},
        {"N past the end", {255, 0, 0, 0, 1, 1, 1, 1}, true, {}, {}},
        // The second span's air reaches up over the first span's colours.
        {"next air above this span", {3, 30, 31, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 35, 35, 5, 4, 4, 4, 4}, false,
         {{0, 34}}, {{35, 0x04040404}}},
        {"bottom colours above the map", {6, 10, 10, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4,
                                          5, 5, 5, 5, 0, 40, 40, 2, 6, 6, 6, 6}, false,
         {{0, 39}}, {{40, 0x06060606}}},
        {"air of 255", {0, 255, 254, 255}, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes column(c.column.begin(), c.column.end());
        Bytes data = c.cut ? column : map_with_first_column(column);
        // An exact-size copy, so that reading past the end is caught by the sanitizer build.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[data.size()]);
        memcpy(exact.get(), data.data(), data.size());
        Store s;
        EXPECT_EQ(vxl_read(&s.map, 512, 512, 64, exact.get(), data.size()), !c.cut);
        s.expect_sound(false);
        for (int d = 0; d < 64; d++) {
            bool air = false;
            for (auto [from, to] : c.air)
                air = air || (d >= from && d <= to);
            EXPECT_EQ(s.solid(0, 0, d), !air) << "depth " << d;
        }
        std::vector<int> depths;
        for (const Cell& cell : c.colors) {
            depths.push_back(cell.depth);
            uint32_t color = 0;
            EXPECT_TRUE(s.color(0, 0, cell.depth, &color)) << cell.depth;
            EXPECT_EQ(color, cell.color) << cell.depth;
        }
        EXPECT_EQ(colored_depths(s, 0, 0), depths);
        // The next column is read from where this one ended (or, cut, never).
        if (c.cut) {
            EXPECT_TRUE(s.solid(1, 0, 0));
            EXPECT_TRUE(colored_depths(s, 1, 0).empty());
        } else {
            EXPECT_FALSE(s.solid(1, 0, 39));
            EXPECT_EQ(colored_depths(s, 1, 0), std::vector<int>{40});
        }
    }
}

TEST(VxlRead, OnlyTheMapSizeIsAccepted) {
    Store s;
    EXPECT_FALSE(vxl_read(&s.map, 256, 256, 64, nullptr, 0));
    s.expect_sound(false);
}

// Reading into a store that holds another map gives what a fresh store
// gets: nothing of the earlier map stays in lists or bits.
TEST(VxlRead, ReadingAgainIntoAUsedStoreEqualsAFreshRead) {
    Bytes plain;
    plain_column(plain);
    Bytes full = map_with_first_column(plain);
    Bytes deep;
    put(deep, {0, 2, 63, 0});
    for (int d = 2; d <= 63; d++)
        put_color(deep, 0x01000000u | (uint32_t)d);
    Bytes first = map_with_first_column(deep);
    for (size_t cut : {full.size(), first.size() / 2, (size_t)77, (size_t)0}) {
        SCOPED_TRACE(cut);
        Store used, fresh;
        ASSERT_TRUE(vxl_read(&used.map, 512, 512, 64, first.data(), first.size()));
        Bytes& data = cut == full.size() ? full : first;
        EXPECT_EQ(vxl_read(&used.map, 512, 512, 64, data.data(), cut), cut == full.size());
        vxl_read(&fresh.map, 512, 512, 64, data.data(), cut);
        ASSERT_EQ(memcmp(used.map.solid, fresh.map.solid, (size_t)MAP_SOLID_WORDS * 4), 0);
        for (int area = 0; area < MAP_AREAS_X * MAP_AREAS_Z; area++) {
            const MapBlockList& a = used.map.lists[area];
            const MapBlockList& b = fresh.map.lists[area];
            ASSERT_EQ(a.count, b.count) << area;
            ASSERT_EQ(memcmp(a.entries, b.entries, (size_t)a.count * sizeof(MapBlock)), 0) << area;
        }
        used.expect_sound(false);
    }
}

} // namespace

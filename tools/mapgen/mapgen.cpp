// mapgen: world cells, the hand-made fixtures, the VXL writer and the corpus.
#include "mapgen.h"

#include "world/vxl_write.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Stores a world as one 64-bit solid mask per column plus a colour per cell, and writes it out as
// VXL bytes. mapgen_set and mapgen_clear keep mask and colours in step, and the fixtures build
// their scenes through them after a reset. For output, mapgen_write_vxl derives the visible cells
// of each column from its mask and its four neighbours and hands both masks with the colours to
// the shared column writer. The corpus adds cut and damaged byte strings to those results. Bit 0
// is the top layer, so a larger z lies deeper.
constexpr int COLUMNS = MAPGEN_SIZE_X * MAPGEN_SIZE_Y;

bool inside(int x, int y, int z) {
    return x >= 0 && x < MAPGEN_SIZE_X && y >= 0 && y < MAPGEN_SIZE_Y && z >= 0 && z < MAPGEN_DEPTH;
}

int column_index(int x, int y) { return x + MAPGEN_SIZE_X * y; }

// Solid mask of a neighbouring column; outside the world counts as solid.
uint64_t neighbour_mask(const MapgenWorld& world, int x, int y) {
    if (x < 0 || x >= MAPGEN_SIZE_X || y < 0 || y >= MAPGEN_SIZE_Y)
        return ~0ull;
    return world.solid[column_index(x, y)];
}

// Surface cells of one column as a bit mask (bit z).
uint64_t surface_mask(const MapgenWorld& world, int x, int y) {
    uint64_t solid = world.solid[column_index(x, y)];
    uint64_t air = ~solid;
    // Shifting up moves the state of cell z - 1, the one above, into bit z. For a flat world solid
    // at 60..63, air covers bits 0..59, so this covers 0..60 and just bit 60 is left as surface.
    uint64_t air_above = (air << 1) | 1; // above the top layer is air
    // The shift brings a 0 into bit 63, which works because the depth equals the width of the
    // mask.
    uint64_t air_below = air >> 1;       // below the bottom layer is not
    // The AND keeps bits that are solid in all four neighbours; its inverse marks cells with air
    // on at least one side.
    uint64_t air_side = ~(neighbour_mask(world, x - 1, y) & neighbour_mask(world, x + 1, y) &
                          neighbour_mask(world, x, y - 1) & neighbour_mask(world, x, y + 1));
    return solid & (air_above | air_below | air_side);
}

// z must be 0..63, as a larger or negative shift is undefined; callers test inside first.
bool bit(uint64_t mask, int z) { return (mask >> z) & 1; }

// One column as spans, by the shared writer: every surface cell coloured.
void write_column(const MapgenWorld& world, int x, int y, std::vector<uint8_t>& out) {
    // The 64 colours of a column lie side by side, so one pointer covers them, indexed by z.
    const uint32_t* colors = &world.colors[(size_t)column_index(x, y) * MAPGEN_DEPTH];
    vxl_write_column(world.solid[column_index(x, y)], surface_mask(world, x, y), colors, &out);
}

// Bounds are inclusive and must be in ascending order; a reversed pair fills nothing.
void fill_box(MapgenWorld& world, int x0, int y0, int z0, int x1, int y1, int z1, uint32_t color) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            for (int z = z0; z <= z1; z++)
                mapgen_set(world, x, y, z, color);
}

// Through a temporary file, so that a cut-short write leaves the old file.
bool write_bytes(const char* path, const std::vector<uint8_t>& bytes) {
    return vxl_save_file(path, bytes.data(), bytes.size(), nullptr) == VXL_SAVE_OK;
}

} // namespace

bool mapgen_is_solid(const MapgenWorld& world, int x, int y, int z) {
    return inside(x, y, z) && bit(world.solid[column_index(x, y)], z);
}

uint32_t mapgen_color(const MapgenWorld& world, int x, int y, int z) {
    // Also rejects positions outside the world before the index below is computed.
    if (!mapgen_is_solid(world, x, y, z))
        return 0;
    return world.colors[(size_t)column_index(x, y) * MAPGEN_DEPTH + z];
}

void mapgen_set(MapgenWorld& world, int x, int y, int z, uint32_t color) {
    if (!inside(x, y, z))
        return;
    world.solid[column_index(x, y)] |= 1ull << z;
    // Solidity lives in the mask alone, so a cell of colour 0 is still solid.
    world.colors[(size_t)column_index(x, y) * MAPGEN_DEPTH + z] = color & 0xFFFFFF;
}

void mapgen_clear(MapgenWorld& world, int x, int y, int z) {
    if (!inside(x, y, z))
        return;
    world.solid[column_index(x, y)] &= ~(1ull << z);
    world.colors[(size_t)column_index(x, y) * MAPGEN_DEPTH + z] = 0;
}

void mapgen_reset(MapgenWorld& world) {
    world.solid.assign(COLUMNS, 0);
    world.colors.assign((size_t)COLUMNS * MAPGEN_DEPTH, 0);
}

int mapgen_top(const MapgenWorld& world, int x, int y) {
    if (x < 0 || x >= MAPGEN_SIZE_X || y < 0 || y >= MAPGEN_SIZE_Y)
        return MAPGEN_DEPTH;
    uint64_t solid = world.solid[column_index(x, y)];
    // The lowest set bit is the topmost cell: a mask with bits 60..63 gives 60. The builtin is
    // undefined for 0, hence the test.
    return solid ? __builtin_ctzll(solid) : MAPGEN_DEPTH;
}

bool mapgen_is_surface(const MapgenWorld& world, int x, int y, int z) {
    return inside(x, y, z) && bit(surface_mask(world, x, y), z);
}

std::vector<uint8_t> mapgen_write_vxl(const MapgenWorld& world) {
    std::vector<uint8_t> out;
    out.reserve(8 << 20);
    // The columns follow one another with no index, so this order, x fastest, is what tells a
    // reader which column it is on.
    for (int y = 0; y < MAPGEN_SIZE_Y; y++)
        for (int x = 0; x < MAPGEN_SIZE_X; x++)
            write_column(world, x, y, out);
    return out;
}

bool mapgen_write_file(const MapgenWorld& world, const char* path) {
    return write_bytes(path, mapgen_write_vxl(world));
}

void mapgen_fixture_flat(MapgenWorld* world) {
    mapgen_reset(*world);
    for (int y = 0; y < MAPGEN_SIZE_Y; y++)
        for (int x = 0; x < MAPGEN_SIZE_X; x++) {
            uint32_t variation = (uint32_t)((x * 7 + y * 13) % 9);
            // The variation of 0..8 goes into the green byte, at most 0x8A + 8 = 0x92, so it never
            // carries into red.
            mapgen_set(*world, x, y, 60, 0x2E8A3A + (variation << 8));
            for (int z = 61; z < MAPGEN_DEPTH; z++)
                mapgen_set(*world, x, y, z, 0x3A5A7A);
        }
}

void mapgen_fixture_floating(MapgenWorld* world) {
    mapgen_fixture_flat(world);
    // Depths 42..59 below the block stay air, so it touches nothing.
    fill_box(*world, 100, 100, 40, 102, 102, 41, 0x3050C0);
    // Ends at 59, right on the ground's top layer at 60, so the pillar and its arm are supported.
    fill_box(*world, 200, 200, 30, 200, 200, 59, 0x808080);
    fill_box(*world, 201, 200, 30, 205, 200, 30, 0xA0A0A0);
}

void mapgen_fixture_pockets(MapgenWorld* world) {
    mapgen_fixture_flat(world);
    // Layers 60 and 63 stay solid and close the pocket from above and below.
    for (int y = 50; y <= 52; y++)
        for (int x = 50; x <= 52; x++)
            for (int z = 61; z <= 62; z++)
                mapgen_clear(*world, x, y, z);
    // Clears all four ground layers, which leaves a column with an empty mask.
    for (int z = 60; z < MAPGEN_DEPTH; z++)
        mapgen_clear(*world, 300, 300, z);
    // A column of alternating runs and colours.
    for (int z = 5; z < 60; z++)
        if (z % 7 != 0)
            mapgen_set(*world, 10, 10, z, 0x010203 * (uint32_t)z);
    // One index serves both axes because the world is square.
    for (int i = 0; i < MAPGEN_SIZE_X; i++) {
        fill_box(*world, i, 0, 50, i, 0, 59, 0xC0C0C0);
        fill_box(*world, i, MAPGEN_SIZE_Y - 1, 50, i, MAPGEN_SIZE_Y - 1, 59, 0xC0C0C0);
        fill_box(*world, 0, i, 55, 0, i, 59, 0xB0B0B0);
        fill_box(*world, MAPGEN_SIZE_X - 1, i, 55, MAPGEN_SIZE_X - 1, i, 59, 0xB0B0B0);
    }
}

int mapgen_write_corpus(const char* folder) {
    std::vector<std::vector<uint8_t>> inputs;
    // One world serves both fixtures, since each resets it first.
    MapgenWorld world;
    mapgen_fixture_flat(&world);
    inputs.push_back(mapgen_write_vxl(world));
    mapgen_fixture_pockets(&world);
    std::vector<uint8_t> pockets = mapgen_write_vxl(world);
    inputs.push_back(pockets);
    inputs.emplace_back(pockets.begin(), pockets.begin() + pockets.size() / 3); // cut mid-map
    inputs.emplace_back(pockets.begin(), pockets.begin() + 4096);
    // The two small columns of the format's description.
    inputs.push_back({0, 10, 12, 0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0});
    // N = 4 puts the next header 16 bytes on. Depths 5 and 6 take two of the three colours, and
    // the third colours depth 19, just above the next header's A = 20.
    inputs.push_back({4, 5, 6, 0, 1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0, 0, 20, 19, 20});
    // Damaged headers: S beyond the depth, A > S, E < S - 1, N past the end.
    inputs.push_back({0, 70, 80, 0, 1, 2, 3, 0});
    inputs.push_back({2, 10, 10, 30, 1, 2, 3, 0, 0, 5, 4, 40});
    inputs.push_back({0, 20, 10, 0, 0, 5, 1, 0});
    // N = 255 points 1020 bytes ahead in an input of 8 bytes.
    inputs.push_back({255, 0, 0, 0, 1, 2, 3, 4});
    // Depths 0..40 call for 41 colours, but N = 1 leaves room for none.
    inputs.push_back({1, 0, 40, 0, 0, 63, 63, 63});
    int written = 0;
    for (size_t i = 0; i < inputs.size(); i++) {
        std::string path = std::string(folder) + "/seed_" + std::to_string(i) + ".vxl";
        // A failed write is skipped, and the later files keep the numbers of their inputs.
        if (write_bytes(path.c_str(), inputs[i]))
            written++;
    }
    return written;
}

// map_save: walks the store column by column in file order and hands each
// column's masks and colours to the shared writer.
#include "map_save.h"

#include <mutex>

#include "map.h"
#include "vxl_write.h"

namespace {

uint64_t column_solid(const Map* map, int x, int z) {
    if (x < 0 || x >= MAP_SIZE_X || z < 0 || z >= MAP_SIZE_Z)
        return ~0ull; // outside counts as solid
    size_t word = (size_t)2 * ((size_t)x + (size_t)MAP_SIZE_X * z);
    return (uint64_t)map->solid[word] | (uint64_t)map->solid[word + 1] << 32;
}

} // namespace

std::vector<uint8_t> map_store_write_vxl(const Map* map) {
    std::vector<uint8_t> out;
    if (!map->solid)
        return out;
    out.reserve(8 << 20);
    // One cursor per area of the current row of areas: the lists are sorted
    // by z, then x, then depth, so each cursor only moves forward.
    int cursor[MAP_AREAS_X];
    uint32_t colors[VXL_DEPTH];
    for (int z = 0; z < MAP_SIZE_Z; z++) {
        if (z % MAP_AREA_SIZE == 0)
            for (int& c : cursor)
                c = 0;
        for (int x = 0; x < MAP_SIZE_X; x++) {
            const MapBlockList& list = map->lists[(x >> 4) + MAP_AREAS_X * (z >> 4)];
            int& at = cursor[x >> 4];
            uint32_t base = map_block_key(x, z, 0);
            while (at < list.count && list.entries[at].key < base)
                at++;
            uint64_t listed = 0;
            for (uint32_t& c : colors)
                c = MAP_DEFAULT_COLOR;
            for (; at < list.count && (list.entries[at].key & ~0xFFu) == base; at++) {
                int depth = (int)(list.entries[at].key & 0xFF);
                if (depth < VXL_DEPTH) {
                    listed |= 1ull << depth;
                    colors[depth] = list.entries[at].color;
                }
            }
            uint64_t solid = column_solid(map, x, z);
            uint64_t surface = vxl_surface_mask(solid, column_solid(map, x - 1, z), column_solid(map, x + 1, z),
                                                column_solid(map, x, z - 1), column_solid(map, x, z + 1));
            vxl_write_column(solid, surface | listed, colors, &out);
        }
    }
    return out;
}

std::vector<uint8_t> map_save_vxl() {
    std::shared_lock lock(map_lock);
    return map_store_write_vxl(&map_store);
}

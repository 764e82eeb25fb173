// vxl: the VXL reader, one pass straight into the store.
//
// Columns arrive in key order (y, then x, then depth), so appending each
// entry at the end of its area's list keeps every list sorted without a
// sorting step. A column never yields more than 64 entries, so room for 64 is
// made once per column and the inner loops write without checks.
#include "world/vxl.h"

#include "world/vxl_write.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "world/map.h"

namespace {

constexpr int SIZE_X = MAP_SIZE_X;
constexpr int SIZE_Y = MAP_SIZE_Z; // VXL's y is the world's z
constexpr int DEPTH = MAP_SIZE_Y;

// The lists and the solid bits; the bits are cleared (air) only when asked,
// since the reader writes every column it reaches itself. A store that
// exists is emptied and kept with the room its lists have (the game frees
// its store before each map; a caller reading into the same store again,
// as fuzzing does, pays for what the data holds, not for the whole store).
void create_store(Map* map, bool clear_bits) {
    if (map->solid && map->size_x == SIZE_X && map->size_z == SIZE_Y && map->size_depth == DEPTH) {
        for (MapBlockList& list : map->lists)
            list.count = 0;
    } else {
        map_store_free(map);
        map->size_x = SIZE_X;
        map->size_z = SIZE_Y;
        map->size_depth = DEPTH;
        for (MapBlockList& list : map->lists) {
            list.entries = (MapBlock*)malloc(MAP_LIST_STEP * sizeof(MapBlock));
            CHECK_ALLOC(list.entries, "vxl_read");
            list.capacity = MAP_LIST_STEP;
            list.count = 0;
        }
        map->solid = (uint32_t*)malloc((size_t)MAP_SOLID_WORDS * sizeof(uint32_t));
        CHECK_ALLOC(map->solid, "vxl_read");
    }
    if (clear_bits)
        memset(map->solid, 0, (size_t)MAP_SOLID_WORDS * sizeof(uint32_t));
}

uint32_t load_le32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v; // the build targets are little-endian
}

// Bits from..to inclusive; 0 <= from <= to <= 63.
inline uint64_t depth_bits(int from, int to) {
    return (~0ull >> (63 - to)) & (~0ull << from);
}

void store_column(Map* map, int x, int y, uint64_t solid) {
    size_t word = (size_t)2 * ((size_t)x + (size_t)SIZE_X * y);
    map->solid[word] = (uint32_t)solid;
    map->solid[word + 1] = (uint32_t)(solid >> 32);
}

// One column's state while its spans are read. Colours are appended with
// strictly rising depths and only for cells still solid: well-formed data
// always does so; damaged spans that would repeat a depth, go back up, or
// colour a cell an earlier span made air are cut off, so lists stay sorted
// and name only solid cells.
struct Column {
    MapBlock* first;   // the column's first entry in its list
    MapBlock* out;     // where the next entry goes
    uint32_t key_base; // x << 8 | y << 20
    uint64_t solid = ~0ull;
    int last_depth = -1;
};

// Colours for depths from..to (inclusive), colour i for depth from + i.
inline void column_append(Column& col, int from, int to, const uint8_t* colors) {
    int start = std::max(std::max(from, col.last_depth + 1), 0);
    int stop = std::min(to, DEPTH - 1);
    if (start > stop)
        return;
    const uint8_t* color = colors + 4 * (start - from);
    MapBlock* out = col.out;
    uint64_t range = depth_bits(start, stop);
    if ((col.solid & range) == range) {
        for (int k = start; k <= stop; k++, color += 4)
            *out++ = {col.key_base | (uint32_t)k, load_le32(color)};
    } else {
        for (int k = start; k <= stop; k++, color += 4)
            if ((col.solid >> k) & 1)
                *out++ = {col.key_base | (uint32_t)k, load_le32(color)};
    }
    col.out = out;
    col.last_depth = stop;
}

// Depths a..s-1 become air: entries from a down no longer name solid cells,
// and later ones must lie below the air run.
inline void column_clear_air(Column& col, int a, int s) {
    col.solid &= ~depth_bits(a, std::min(s - 1, DEPTH - 1)); // 0 <= a < s, a < 64
    while (col.out > col.first && (int)(col.out[-1].key & 0xFF) >= a)
        col.out--;
    int remaining = col.out > col.first ? (int)(col.out[-1].key & 0xFF) : -1;
    col.last_depth = std::max(remaining, std::min(s - 1, DEPTH - 1));
}

// One column starting at byte *offset; false when the data ends inside it.
// Without room in the list (it could not grow) the colours go to `scratch`
// (64 entries) and are dropped.
inline bool read_column(Map* map, int x, int y, const uint8_t* bytes, size_t length, size_t* offset,
                        MapBlock* scratch) {
    MapBlockList* list = &map->lists[(x >> 4) + MAP_AREAS_X * (y >> 4)];
    // Room for one more column; without it the column's colours are left out.
    bool room = store_list_reserve(list, DEPTH);
    uint32_t key_base = (uint32_t)x << 8 | (uint32_t)y << 20;
    size_t c = *offset;
    // Most columns are a single last span with air from the top: the
    // general loop below would do the same, with more bookkeeping.
    if (c + 3 < length && bytes[c] == 0 && bytes[c + 3] == 0) {
        int s = bytes[c + 1], e = bytes[c + 2];
        size_t end = c + 8 + 4 * (size_t)(e - s);
        if (s <= e && e < DEPTH && end <= length) {
            MapBlock* out = room ? list->entries + list->count : scratch;
            const uint8_t* color = bytes + c + 4;
            for (int k = s; k <= e; k++, color += 4)
                *out++ = {key_base | (uint32_t)k, load_le32(color)};
            if (room)
                list->count += e - s + 1;
            store_column(map, x, y, ~0ull << s);
            *offset = end;
            return true;
        }
    }
    Column col;
    col.first = col.out = room ? list->entries + list->count : scratch;
    col.key_base = key_base;
    bool ok = false;
    while (c + 3 < length) {
        int n = bytes[c], s = bytes[c + 1], e = bytes[c + 2], a = bytes[c + 3];
        int top_count = std::max(0, e - s + 1);
        size_t colors_end = c + 4 + 4 * (size_t)top_count;
        size_t span_end = n != 0 ? c + 4 * (size_t)n : colors_end;
        // The top colours must lie in the data even when N claims less.
        if (length < span_end || length < colors_end)
            break;
        if (a < s && a < DEPTH)
            column_clear_air(col, a, s);
        column_append(col, s, e, bytes + c + 4);
        if (n == 0) {
            c = span_end;
            ok = true;
            break;
        }
        if (span_end + 3 >= length)
            break;
        int next_air = bytes[span_end + 3];
        int bottom_count = n - 1 - top_count;
        if (bottom_count > 0)
            column_append(col, next_air - bottom_count, next_air - 1, bytes + c + 4 + 4 * (size_t)top_count);
        c = span_end;
    }
    if (room)
        list->count = (int)(col.out - list->entries);
    store_column(map, x, y, col.solid);
    *offset = c;
    return ok;
}

void build_empty(Map* map) {
    for (int y = 0; y < SIZE_Y; y++)
        for (int x = 0; x < SIZE_X; x++)
            store_set(map, x, y, DEPTH - 1, MAP_DEFAULT_COLOR);
}

} // namespace

bool vxl_read(Map* map, int size_x, int size_y, int depth, const uint8_t* bytes, size_t length) {
    if (size_x != SIZE_X || size_y != SIZE_Y || depth != DEPTH) {
        log_error("vxl_read: unsupported map size %d x %d x %d", size_x, size_y, depth);
        create_store(map, true);
        return false;
    }
    create_store(map, bytes == nullptr);
    if (!bytes) {
        build_empty(map);
        return true;
    }
    size_t c = 0;
    MapBlock scratch[DEPTH];
    for (int y = 0; y < SIZE_Y; y++)
        for (int x = 0; x < SIZE_X; x++)
            if (!read_column(map, x, y, bytes, length, &c, scratch)) {
                // Columns not reached stay solid, without colours.
                size_t next = (size_t)2 * ((size_t)x + (size_t)SIZE_X * y + 1);
                memset(map->solid + next, 0xFF, ((size_t)MAP_SOLID_WORDS - next) * sizeof(uint32_t));
                return false;
            }
    return true;
}

std::vector<uint8_t> vxl_write_map(const Map* map) {
    std::vector<uint8_t> out;
    if (!map->solid || map->size_x != MAP_SIZE_X || map->size_z != MAP_SIZE_Z || map->size_depth != VXL_WRITE_DEPTH)
        return out;
    out.reserve(8 << 20);
    // Each area's list is sorted by z, then x, then depth: walking the
    // columns row by row takes every list in order, one cursor per area.
    std::vector<int> cursor(MAP_AREAS_X * MAP_AREAS_Z, 0);
    uint32_t colors[VXL_WRITE_DEPTH];
    for (int z = 0; z < MAP_SIZE_Z; z++) {
        for (int x = 0; x < MAP_SIZE_X; x++) {
            size_t bit = (size_t)VXL_WRITE_DEPTH * (size_t)(x + MAP_SIZE_X * z);
            uint64_t solid = (uint64_t)map->solid[bit / 32] | (uint64_t)map->solid[bit / 32 + 1] << 32;
            uint64_t colored = 0;
            std::fill(colors, colors + VXL_WRITE_DEPTH, MAP_DEFAULT_COLOR); // what unlisted cells read as
            int area = x / MAP_AREA_SIZE + MAP_AREAS_X * (z / MAP_AREA_SIZE);
            const MapBlockList& list = map->lists[area];
            int& at = cursor[area];
            uint32_t first = map_block_key(x, z, 0), last = map_block_key(x, z, VXL_WRITE_DEPTH - 1);
            while (at < list.count && list.entries[at].key < first)
                at++; // entries of cells outside a column (none in a sound store)
            for (; at < list.count && list.entries[at].key <= last; at++) {
                int depth = (int)(list.entries[at].key & 0xFF);
                colors[depth] = list.entries[at].color;
                colored |= 1ull << depth;
            }
            vxl_write_column(solid, colored & solid, colors, &out);
        }
    }
    return out;
}

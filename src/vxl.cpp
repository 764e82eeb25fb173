// vxl: the VXL reader, one pass straight into the store.
//
// Columns arrive in key order (y, then x, then depth), so appending each
// entry at the end of its area's list keeps every list sorted without a
// sorting step. A column never yields more than 64 entries, so room for 64 is
// made once per column and the inner loops write without checks.
#include "vxl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "map.h"

namespace {

constexpr int SIZE_X = MAP_SIZE_X;
constexpr int SIZE_Y = MAP_SIZE_Z; // VXL's y is the world's z
constexpr int DEPTH = MAP_SIZE_Y;

void create_store(Map* map, bool solid) {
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
    memset(map->solid, solid ? 0xFF : 0, (size_t)MAP_SOLID_WORDS * sizeof(uint32_t));
}

// Room for one more column in the list; false when it cannot grow (the
// column's colours are then left out).
bool make_room(MapBlockList* list) {
    if (list->capacity - list->count >= DEPTH)
        return true;
    int capacity = list->capacity + MAP_LIST_STEP;
    auto* entries = (MapBlock*)realloc(list->entries, (size_t)capacity * sizeof(MapBlock));
    if (!entries)
        return false;
    list->entries = entries;
    list->capacity = capacity;
    return true;
}

uint32_t load_le32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v; // the build targets are little-endian
}

// The colours of one column, appended to its area list with strictly rising
// depths. Well-formed data always rises; damaged spans that would repeat or
// go back are cut off, so the list stays sorted.
struct ColumnWriter {
    MapBlock* base;    // the list's entries
    int* count;        // the list's count
    int first;         // this column's first entry
    bool room;
    uint32_t key_base; // x << 8 | y << 20
    const uint64_t* solid; // the column's solid cells so far
    int last_depth = -1;

    // Colours for depths from..to (inclusive) taken from `colors` (colour i
    // for depth from + i); only depths inside the map, after the last one.
    void append(int from, int to, const uint8_t* colors) {
        int start = std::max({from, last_depth + 1, 0});
        int stop = std::min(to, DEPTH - 1);
        if (start > stop)
            return;
        if (room) {
            // Only cells still solid: a damaged span may have cleared them
            // already. Always true for well-formed data, so kept branch-free.
            MapBlock* out = base + *count;
            for (int k = start; k <= stop; k++) {
                *out = {key_base | (uint32_t)k, load_le32(colors + 4 * (k - from))};
                out += (*solid >> k) & 1;
            }
            *count = (int)(out - base);
        }
        last_depth = stop;
    }

    // Depths a..s-1 became air: entries from a down no longer name solid
    // cells, and later ones must lie below the air run.
    void clear_air(int a, int s) {
        while (*count > first && (int)(base[*count - 1].key & 0xFF) >= a)
            (*count)--;
        int remaining = *count > first ? (int)(base[*count - 1].key & 0xFF) : -1;
        last_depth = std::max(remaining, std::min(s - 1, DEPTH - 1));
    }
};

uint64_t depth_range_mask(int from, int to) { // bits from..to inclusive, clipped to the map
    from = std::max(from, 0);
    to = std::min(to, DEPTH - 1);
    if (from > to)
        return 0;
    uint64_t upper = to == 63 ? ~0ull : (1ull << (to + 1)) - 1;
    return upper & ~((1ull << from) - 1);
}

void store_column(Map* map, int x, int y, uint64_t solid) {
    size_t word = (size_t)2 * ((size_t)x + (size_t)SIZE_X * y);
    map->solid[word] = (uint32_t)solid;
    map->solid[word + 1] = (uint32_t)(solid >> 32);
}

// One column starting at byte c; false when the data ends inside it.
bool read_column(Map* map, int x, int y, const uint8_t* bytes, size_t length, size_t* offset) {
    MapBlockList* list = &map->lists[x / MAP_AREA_SIZE + MAP_AREAS_X * (y / MAP_AREA_SIZE)];
    bool room = make_room(list);
    uint64_t solid = ~0ull;
    ColumnWriter column{list->entries, &list->count, list->count, room, (uint32_t)x << 8 | (uint32_t)y << 20, &solid};
    size_t c = *offset;
    bool ok = false;
    if (c + 3 >= length)
        goto done;
    for (;;) {
        {
            int n = bytes[c], s = bytes[c + 1], e = bytes[c + 2], a = bytes[c + 3];
            int top_count = std::max(0, e - s + 1);
            size_t span_end = n != 0 ? c + 4 * (size_t)n : c + 4 + 4 * (size_t)top_count;
            // The top colours must lie in the data even when N claims less.
            if (length < span_end || length < c + 4 + 4 * (size_t)top_count)
                goto done;
            if (a <= s - 1 && a < DEPTH) {
                solid &= ~depth_range_mask(a, s - 1);
                column.clear_air(a, s);
            }
            column.append(s, e, bytes + c + 4);
            if (n == 0) {
                c = span_end;
                ok = true;
                goto done;
            }
            size_t h = span_end;
            if (h + 3 >= length)
                goto done;
            int next_air = bytes[h + 3];
            int bottom_count = n - 1 - top_count;
            if (bottom_count > 0)
                column.append(next_air - bottom_count, next_air - 1, bytes + c + 4 + 4 * (size_t)top_count);
            c = h;
        }
    }
done:
    store_column(map, x, y, solid);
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
        create_store(map, false);
        return false;
    }
    create_store(map, bytes != nullptr);
    if (!bytes) {
        build_empty(map);
        return true;
    }
    size_t c = 0;
    for (int y = 0; y < SIZE_Y; y++)
        for (int x = 0; x < SIZE_X; x++)
            if (!read_column(map, x, y, bytes, length, &c))
                return false;
    return true;
}

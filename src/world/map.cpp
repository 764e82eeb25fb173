// map: the voxel store, its queries and changes, the copies for the chunk
// workers, sunlight, block lines and the damage records.
#include "world/map.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/clock.h"
#include "base/log.h"
#include "world/vxl.h"

// Stores the world as one solid bit per cell plus, for each area, a sorted list of colours, and
// keeps the two in step. World-level functions turn y into a depth counted from the top, take
// map_lock and call the store-level functions, which lock nothing themselves and work on the Map
// they are given. After a change through map_set the touched areas are announced to the hooks, at
// once or gathered until the outermost batch on that thread ends. Damage to blocks lives in a
// separate table that never alters the store.
int map_size_x = MAP_SIZE_X;
int map_size_y = MAP_SIZE_Y;
int map_size_z = MAP_SIZE_Z;

Map map_store;

namespace {
MapHooks hooks; // the chunk meshing's, registered at start-up

// The chunk areas changed inside a batch, each once, in the order of their
// first change. Per thread: a batch collects only its own thread's changes.
struct AreaBatch {
    // Nesting level of open batches; changes are collected only while it is above zero.
    int depth;
    int count;
    // True exactly for the areas listed in order, which keeps order free of duplicates and so
    // within its size.
    bool marked[MAP_AREAS_X * MAP_AREAS_Z];
    uint16_t order[MAP_AREAS_X * MAP_AREAS_Z];
};
thread_local AreaBatch batch;

// Clears only the marks that were set instead of the whole table. The depth is left alone, so a
// batch that is still open goes on collecting.
void batch_drop() {
    for (int i = 0; i < batch.count; i++)
        batch.marked[batch.order[i]] = false;
    batch.count = 0;
}
} // namespace

void map_set_hooks(MapHooks h) {
    hooks = h;
}

// Inside a batch only the area is remembered and y is lost. The masks wrap a coordinate across the
// map edge, so x = -1 counts as the last column; this needs map sizes that are powers of two.
void map_area_changed(int x, int y, int z) {
    if (batch.depth > 0) {
        int area = (x & (MAP_SIZE_X - 1)) / MAP_AREA_SIZE + MAP_AREAS_X * ((z & (MAP_SIZE_Z - 1)) / MAP_AREA_SIZE);
        if (!batch.marked[area]) {
            batch.marked[area] = true;
            batch.order[batch.count++] = (uint16_t)area;
        }
        return;
    }
    if (hooks.area_changed)
        hooks.area_changed(x, y, z);
}

void map_all_changed() {
    batch_drop(); // every area is queued now
    if (hooks.all_changed)
        hooks.all_changed();
}

void map_batch_begin() {
    batch.depth++;
}

// Only the outermost end reports: begin, begin, end, end takes the depth through 1, 2, 1, 0. An
// end without a begin is ignored. The depth is already 0 while the hooks run, so a change made by
// a hook on this thread is passed on directly and not added to the list being walked.
void map_batch_end() {
    if (batch.depth <= 0 || --batch.depth > 0)
        return;
    for (int i = 0; i < batch.count; i++) {
        int area = batch.order[i];
        batch.marked[area] = false;
        // The remainder and quotient undo column + MAP_AREAS_X * row; the area's corner cell at y
        // 0 stands for the whole area.
        if (hooks.area_changed)
            hooks.area_changed(area % MAP_AREAS_X * MAP_AREA_SIZE, 0, area / MAP_AREAS_X * MAP_AREA_SIZE);
    }
    batch.count = 0;
}
// Readers of map_store hold it shared, changers exclusively. It is not recursive, so code that
// holds it must call the store-level functions and not map_get, map_is_air or map_set.
std::shared_mutex map_lock;
BlockDamage map_damage_records[MAP_DAMAGE_RECORDS];

namespace {

constexpr int DEPTH = MAP_SIZE_Y;

bool inside(int x, int z, int depth) {
    return x >= 0 && x < MAP_SIZE_X && z >= 0 && z < MAP_SIZE_Z && depth >= 0 && depth < DEPTH;
}

// Depth varies fastest, so a column's 64 cells fill two neighbouring words, the layout
// store_column in vxl.cpp writes directly. Depth 40 at x = 1, z = 0 is bit 104: word 3, bit 8.
size_t bit_index(int x, int z, int depth) {
    return (size_t)depth + (size_t)DEPTH * ((size_t)x + (size_t)MAP_SIZE_X * (size_t)z);
}

// Does no range check; callers pass only cells known to be inside the map.
MapBlockList* area_list(Map* map, int x, int z) {
    return &map->lists[x / MAP_AREA_SIZE + MAP_AREAS_X * (z / MAP_AREA_SIZE)];
}
const MapBlockList* area_list(const Map* map, int x, int z) {
    return &map->lists[x / MAP_AREA_SIZE + MAP_AREAS_X * (z / MAP_AREA_SIZE)];
}

// Index of the first entry whose key is not below `key`.
int lower_bound(const MapBlockList* list, uint32_t key) {
    // Among keys 5, 9 and 12, key 9 gives 1, key 10 gives 2 and key 20 gives 3, which is the
    // count. Callers therefore compare the index with the count before they read the entry.
    int lo = 0, hi = list->count;
    while (lo < hi) {
        int mid = (lo + hi) >> 1;
        if (list->entries[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Inserts or replaces the entry for `key`; false (nothing written) when the
// list is full and cannot grow.
bool list_put(MapBlockList* list, uint32_t key, uint32_t color) {
    int at = lower_bound(list, key);
    if (at < list->count && list->entries[at].key == key) {
        list->entries[at].color = color;
        return true;
    }
    // The place is kept as an index, not a pointer, so it stays right if growing moves the
    // entries.
    if (!store_list_reserve(list, 1))
        return false;
    memmove(&list->entries[at + 1], &list->entries[at], (size_t)(list->count - at) * sizeof(MapBlock));
    list->entries[at] = {key, color};
    list->count++;
    return true;
}

void list_remove(MapBlockList* list, uint32_t key) {
    int at = lower_bound(list, key);
    // A key that is not listed is no error: buried cells often have no entry.
    if (at >= list->count || list->entries[at].key != key)
        return;
    memmove(&list->entries[at], &list->entries[at + 1], (size_t)(list->count - at - 1) * sizeof(MapBlock));
    list->count--;
    if (list->count < list->capacity - 1023) {
        int capacity = list->capacity - MAP_LIST_STEP;
        auto* entries = (MapBlock*)realloc(list->entries, (size_t)capacity * sizeof(MapBlock));
        if (entries) { // on failure the larger block simply stays
            list->entries = entries;
            list->capacity = capacity;
        }
    }
}

void set_bit(Map* map, int x, int z, int depth, bool solid) {
    size_t bit = bit_index(x, z, depth);
    uint32_t mask = 1u << (bit & 31);
    if (solid)
        map->solid[bit >> 5] |= mask;
    else
        map->solid[bit >> 5] &= ~mask;
}

// The six neighbours in store coordinates.
constexpr int NEIGHBOURS[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// False for cells outside the map, because store_is_solid is false there. The neighbour loops rely
// on this to skip such cells before they look up a list.
bool is_buried(const Map* map, int x, int z, int depth) {
    return store_is_solid(map, x, z, depth) && !store_is_surface(map, x, z, depth);
}

// Takes x, y, z in world order, while inside takes x, z, depth.
bool world_inside(int x, int y, int z) {
    return x >= 0 && x < MAP_SIZE_X && y >= 0 && y < MAP_SIZE_Y && z >= 0 && z < MAP_SIZE_Z;
}

// The chunk areas whose meshes may change with the cell at (x, z): its own,
// the neighbours across an area border, the diagonal between two of those,
// and the area across the map edge (meshes wrap around; no diagonal there).
int chunk_updates(int x, int z, int out[][2]) {
    // With an area size of 16, cell (16, 15) gives itself, (15, 15), (16, 16) and the diagonal
    // (15, 16). At a map edge the wrapped cell takes the place of the neighbour on that axis, so
    // no more than four pairs are written.
    int n = 0;
    out[n][0] = x, out[n][1] = z, n++;
    int nx = -1, nz = -1;
    if (x % MAP_AREA_SIZE == 0 && x > 0)
        nx = x - 1;
    else if (x % MAP_AREA_SIZE == MAP_AREA_SIZE - 1 && x < MAP_SIZE_X - 1)
        nx = x + 1;
    if (z % MAP_AREA_SIZE == 0 && z > 0)
        nz = z - 1;
    else if (z % MAP_AREA_SIZE == MAP_AREA_SIZE - 1 && z < MAP_SIZE_Z - 1)
        nz = z + 1;
    if (nx >= 0)
        out[n][0] = nx, out[n][1] = z, n++;
    if (nz >= 0)
        out[n][0] = x, out[n][1] = nz, n++;
    if (nx >= 0 && nz >= 0)
        out[n][0] = nx, out[n][1] = nz, n++;
    if (x == 0)
        out[n][0] = MAP_SIZE_X - 1, out[n][1] = z, n++;
    else if (x == MAP_SIZE_X - 1)
        out[n][0] = 0, out[n][1] = z, n++;
    if (z == 0)
        out[n][0] = x, out[n][1] = MAP_SIZE_Z - 1, n++;
    else if (z == MAP_SIZE_Z - 1)
        out[n][0] = x, out[n][1] = 0, n++;
    return n;
}

} // namespace

// Grows by a single step, so it can return false although the list did get larger; the list is
// valid either way. The first test keeps the size in bytes within an int.
bool store_list_grow(MapBlockList* list, int room) {
    if (list->capacity > INT32_MAX / (int)sizeof(MapBlock) - MAP_LIST_STEP)
        return false;
    int capacity = list->capacity + MAP_LIST_STEP;
    auto* entries = (MapBlock*)realloc(list->entries, (size_t)capacity * sizeof(MapBlock));
    if (!entries)
        return false;
    list->entries = entries;
    list->capacity = capacity;
    return list->capacity - list->count >= room;
}


// ---- Store level

void map_store_free(Map* map) {
    // Leaves null pointers and empty lists behind, so freeing twice does no harm: map_load_vxl
    // frees the store and vxl_read then does so again.
    for (MapBlockList& list : map->lists) {
        free(list.entries);
        list = {};
    }
    free(map->solid);
    map->solid = nullptr;
}

// Outside the map the answer is false, the same as for air. Callers that want the border to count
// as solid have to test for it first. The solid bits must have been created.
bool store_is_solid(const Map* map, int x, int z, int depth) {
    if (!inside(x, z, depth))
        return false;
    size_t bit = bit_index(x, z, depth);
    return (map->solid[bit >> 5] >> (bit & 31)) & 1;
}

// Each sideways and downward test checks the border before the neighbour; without that,
// store_is_solid's false beyond the edge would make every border cell a surface.
bool store_is_surface(const Map* map, int x, int z, int depth) {
    if (!store_is_solid(map, x, z, depth))
        return false;
    // Neighbours outside the map count as solid; above the top layer is air.
    return (x > 0 && !store_is_solid(map, x - 1, z, depth)) ||
           (x < MAP_SIZE_X - 1 && !store_is_solid(map, x + 1, z, depth)) ||
           (z > 0 && !store_is_solid(map, x, z - 1, depth)) ||
           (z < MAP_SIZE_Z - 1 && !store_is_solid(map, x, z + 1, depth)) ||
           (depth < DEPTH - 1 && !store_is_solid(map, x, z, depth + 1)) ||
           depth == 0 || !store_is_solid(map, x, z, depth - 1);
}

// False also covers a solid cell without a listed colour. The output is then left untouched, so a
// caller can put a default in it beforehand.
bool store_find_color(const Map* map, int x, int z, int depth, uint32_t* color) {
    if (!inside(x, z, depth))
        return false;
    const MapBlockList* list = area_list(map, x, z);
    uint32_t key = map_block_key(x, z, depth);
    int at = lower_bound(list, key);
    if (at >= list->count || list->entries[at].key != key)
        return false;
    *color = list->entries[at].color;
    return true;
}

void store_set(Map* map, int x, int z, int depth, uint32_t color) {
    if (!inside(x, z, depth))
        return;
    // A cell that is already solid and buried keeps its state and gets no new colour. For the
    // others the colour goes in before the bit is set, so a full list leaves both unchanged.
    bool was_solid = store_is_solid(map, x, z, depth);
    if (!was_solid || store_is_surface(map, x, z, depth)) {
        if (!list_put(area_list(map, x, z), map_block_key(x, z, depth), color))
            return; // no room for its colour: the change is dropped
    }
    set_bit(map, x, z, depth, true);
    // Neighbours that have just lost their last open side give up their colours. The cell itself
    // keeps its entry even if it fills a hole and is buried at once, so a list may name buried
    // cells.
    for (const auto& n : NEIGHBOURS) {
        int nx = x + n[0], nz = z + n[1], nd = depth + n[2];
        if (is_buried(map, nx, nz, nd))
            list_remove(area_list(map, nx, nz), map_block_key(nx, nz, nd));
    }
}

void store_set_air(Map* map, int x, int z, int depth) {
    if (!inside(x, z, depth))
        return;
    // Has to be recorded before the bit is cleared. Afterwards a newly opened neighbour would look
    // like one that was a surface all along, and that one's own colour must not be overwritten
    // with the default.
    bool buried[6];
    for (int i = 0; i < 6; i++)
        buried[i] = is_buried(map, x + NEIGHBOURS[i][0], z + NEIGHBOURS[i][1], depth + NEIGHBOURS[i][2]);
    list_remove(area_list(map, x, z), map_block_key(x, z, depth));
    set_bit(map, x, z, depth, false);
    for (int i = 0; i < 6; i++) {
        int nx = x + NEIGHBOURS[i][0], nz = z + NEIGHBOURS[i][1], nd = depth + NEIGHBOURS[i][2];
        if (buried[i] && store_is_surface(map, nx, nz, nd))
            list_put(area_list(map, nx, nz), map_block_key(nx, nz, nd), MAP_DEFAULT_COLOR);
    }
}

size_t map_store_bytes(const Map* map) {
    size_t bytes = sizeof(Map);
    if (map->solid)
        bytes += (size_t)MAP_SOLID_WORDS * sizeof(uint32_t);
    // Counts capacity, not entries in use, since that is the memory held.
    for (const MapBlockList& list : map->lists)
        bytes += (size_t)list.capacity * sizeof(MapBlock);
    return bytes;
}

// Stops at the first broken rule and describes it in fault, which may be null and otherwise needs
// room for 128 characters. The caller chooses whether every surface must have a colour, because a
// damaged file can leave solid cells without one.
bool map_store_check(const Map* map, bool surfaces_listed, char* fault) {
    auto fail = [&](const char* what, int a, int b) {
        if (fault)
            snprintf(fault, 128, "%s (%d, %d)", what, a, b);
        return false;
    };
    if (!map->solid)
        return fail("store not created", 0, 0);
    for (int area = 0; area < MAP_AREAS_X * MAP_AREAS_Z; area++) {
        const MapBlockList& list = map->lists[area];
        if (list.count < 0 || list.count > list.capacity || (list.capacity > 0 && !list.entries))
            return fail("list count out of range", area, list.count);
        for (int i = 0; i < list.count; i++) {
            uint32_t key = list.entries[i].key;
            // The key holds depth in the low 8 bits, x in the next 12 and z above them: 0x300205
            // is depth 5, x 2, z 3.
            int depth = key & 0xFF, x = key >> 8 & 0xFFF, z = key >> 20;
            // Equal keys fail too; lower_bound needs strictly rising keys to find the one entry of
            // a cell.
            if (i > 0 && list.entries[i - 1].key >= key)
                return fail("list not sorted", area, i);
            if (!inside(x, z, depth) || x / MAP_AREA_SIZE + MAP_AREAS_X * (z / MAP_AREA_SIZE) != area)
                return fail("key outside its area", area, i);
            if (!store_is_solid(map, x, z, depth))
                return fail("listed cell is air", area, i);
        }
    }
    if (surfaces_listed) {
        for (int z = 0; z < MAP_SIZE_Z; z++)
            for (int x = 0; x < MAP_SIZE_X; x++)
                for (int depth = 0; depth < DEPTH; depth++) {
                    uint32_t color;
                    // A fault carries two numbers, so x and z are packed into the first.
                    if (store_is_surface(map, x, z, depth) && !store_find_color(map, x, z, depth, &color))
                        return fail("surface cell not listed", x + MAP_SIZE_X * z, depth);
                }
    }
    return true;
}

// ---- World level

void map_init() {
    {
        std::unique_lock lock(map_lock);
        // Null bytes ask for the empty map: a single bottom layer in the default colour. No hook
        // is called here or in map_load_vxl, so announcing the new map is left to the caller.
        vxl_read(&map_store, MAP_SIZE_X, MAP_SIZE_Z, MAP_SIZE_Y, nullptr, 0);
    }
    for (BlockDamage& record : map_damage_records)
        record = {};
}

// The lock is held through freeing and reading, so no reader that takes it sees a half-built
// store. If the data ends early, the columns not reached stay solid without colours, and map_get
// reports the default colour for them.
void map_load_vxl(const uint8_t* bytes, size_t length) {
    std::unique_lock lock(map_lock);
    map_store_free(&map_store);
    vxl_read(&map_store, MAP_SIZE_X, MAP_SIZE_Z, MAP_SIZE_Y, bytes, length);
}

uint32_t map_get(int x, int y, int z) {
    if (!world_inside(x, y, z))
        return 0;
    int depth = map_depth_of(y);
    std::shared_lock lock(map_lock);
    if (!store_is_solid(&map_store, x, z, depth))
        return 0;
    // Stays in place when the solid cell has no listed colour.
    uint32_t color = MAP_DEFAULT_COLOR;
    store_find_color(&map_store, x, z, depth, &color);
    return map_color_swap(color);
}

bool map_is_air(int x, int y, int z) {
    // The sides are tested before the height, so a position beside the map is solid even above its
    // top.
    if (x < 0 || x >= MAP_SIZE_X || z < 0 || z >= MAP_SIZE_Z)
        return false;
    if (y >= MAP_SIZE_Y)
        return true;
    if (y < 0)
        return false;
    std::shared_lock lock(map_lock);
    return !store_is_solid(&map_store, x, z, map_depth_of(y));
}

// Colour -1 means air. The areas are announced only after the inner scope has released the lock,
// so a hook is free to read the map.
void map_set(int x, int y, int z, int color) {
    // Outside cells would also name chunks that do not exist.
    if (!world_inside(x, y, z))
        return;
    int depth = map_depth_of(y);
    {
        std::unique_lock lock(map_lock);
        if (color == -1)
            store_set_air(&map_store, x, z, depth);
        else
            store_set(&map_store, x, z, depth, map_color_swap((uint32_t)color));
    }
    int areas[6][2];
    int n = chunk_updates(x, z, areas);
    for (int i = 0; i < n; i++)
        map_area_changed(areas[i][0], y, areas[i][1]);
}

void map_set_bounded(int x, int y, int z, int color) {
    if (world_inside(x, y, z))
        map_set(x, y, z, color);
}

// The caller owns the copy and releases it with free. An area outside the map gives a count of 0
// and still a valid pointer: the size is at least 1 because malloc(0) may return null.
MapBlock* map_copy_blocks(int area_x, int area_z, int* count) {
    std::shared_lock lock(map_lock);
    int n = 0;
    const MapBlockList* list = nullptr;
    if (area_x >= 0 && area_x < MAP_AREAS_X && area_z >= 0 && area_z < MAP_AREAS_Z) {
        list = &map_store.lists[area_x + MAP_AREAS_X * area_z];
        n = list->count;
    }
    auto* copy = (MapBlock*)malloc(std::max<size_t>(1, (size_t)n * sizeof(MapBlock)));
    CHECK_ALLOC(copy, "map_copy_blocks");
    if (n > 0)
        memcpy(copy, list->entries, (size_t)n * sizeof(MapBlock));
    if (count)
        *count = n;
    return copy;
}

// The caller frees the copy. It is allocated before locking to keep the lock short. This and
// map_copy_blocks lock separately, so a change can fall between the two calls.
uint32_t* map_copy_solids() {
    auto* copy = (uint32_t*)malloc((size_t)MAP_SOLID_WORDS * sizeof(uint32_t));
    CHECK_ALLOC(copy, "map_copy_solids");
    std::shared_lock lock(map_lock);
    if (map_store.solid)
        memcpy(copy, map_store.solid, (size_t)MAP_SOLID_WORDS * sizeof(uint32_t));
    else
        memset(copy, 0, (size_t)MAP_SOLID_WORDS * sizeof(uint32_t));
    return copy;
}

// Walks a diagonal upwards and towards lower z, starting at (x, y + 1, z - 1), and subtracts 18,
// 16 and so on down to 2 for the solid cells it meets. All nine solid take 90 from 127, which
// leaves about 0.29; a clear path gives 1. One lock covers the whole walk.
float map_sunlight(int x, int y, int z) {
    int v = 127;
    std::shared_lock lock(map_lock);
    for (int k = 0, w = 18; w > 0 && y + k < MAP_SIZE_Y; k++, w -= 2) {
        int cx = x, cy = y + k + 1, cz = z - k - 1;
        // The same rules as map_is_air: beside the map is solid, above it air.
        bool solid = (cx < 0 || cx >= MAP_SIZE_X || cz < 0 || cz >= MAP_SIZE_Z) ? true
                     : cy >= MAP_SIZE_Y                                         ? false
                     : cy < 0                                                   ? true
                                  : store_is_solid(&map_store, cx, cz, map_depth_of(cy));
        if (solid)
            v -= w;
    }
    return v / 127.0f;
}

// Steps along one axis at a time, so successive cells share a face. From (0, 0, 0) to (4, 2, 0)
// the x, y pairs are 00, 10, 11, 21, 31, 32, 42. The buffer needs room for MAP_CUBE_LINE_MAX
// cells. The start is stored before any bounds test, so the result is at least 1 and the caller
// must check the start itself.
int map_cube_line(int x1, int y1, int z1, int x2, int y2, int z2, MapCell* cells) {
    int pos[3] = {x1, y1, z1};
    const int end[3] = {x2, y2, z2};
    const int limit[3] = {MAP_SIZE_X, MAP_SIZE_Z, MAP_SIZE_Y}; // wire x, y horizontal, z depth
    const int64_t wide[3] = {(int64_t)x2 - x1, (int64_t)y2 - y1, (int64_t)z2 - z1};
    int d[3];
    for (int a = 0; a < 3; a++)
        d[a] = (int)std::clamp<int64_t>(wide[a], -(1 << 20), 1 << 20);
    int major = (std::abs(d[0]) >= std::abs(d[1]) && std::abs(d[0]) >= std::abs(d[2])) ? 0
                : std::abs(d[1]) >= std::abs(d[2])                                   ? 1
                                                                                     : 2;
    int inc[3], counter[3];
    for (int a = 0; a < 3; a++) {
        int half;
        if (a == major) {
            // Each counter tells when its axis is next due. The longest axis pays 1024 a step and
            // the others more in proportion: with differences 4 and 2 the second pays 2048.
            inc[a] = 1024;
            half = 512;
        } else if (d[a] == 0) {
            // An axis without movement gets a counter too large to come due while the line crosses
            // the map.
            inc[a] = 2097151;
            half = 1048575;
        } else {
            // 64-bit, and capped, so that far-off cells cannot overflow the counters.
            inc[a] = (int)std::min<int64_t>(std::llabs((int64_t)d[major] * 1024 / d[a]), 1 << 24);
            half = inc[a] >> 1;
        }
        // An odd increment rounds differently by direction: 3413 starts at 1707 going up and at
        // 1706 going down, so a line drawn backwards may pass through other cells.
        counter[a] = d[a] < 0 ? half : inc[a] - half;
    }
    int count = 0;
    for (;;) {
        cells[count++] = {pos[0], pos[1], pos[2]};
        if (count == MAP_CUBE_LINE_MAX)
            break;
        if (pos[0] == end[0] && pos[1] == end[1] && pos[2] == end[2])
            break;
        // The smallest counter moves next. On a tie z goes before the others, and y before x.
        int a = counter[2] <= std::min(counter[0], counter[1]) ? 2 : counter[0] < counter[1] ? 0 : 1;
        int step = (d[a] > 0) - (d[a] < 0);
        pos[a] += step;
        // The line ends at the map's border, and the cell beyond it is not stored.
        if (pos[a] < 0 || pos[a] >= limit[a])
            break;
        counter[a] += inc[a];
    }
    return count;
}

// Returns the cell's total so far; further hits add up to at most 100, so 60 and 60 give 100. The
// whole table is searched before a slot is taken, since the cell's own record may lie behind a
// free one.
int map_damage(int x, int y, int z, int amount) {
    int64_t now = clock_ms();
    int chosen = 0;
    for (int i = 0; i < MAP_DAMAGE_RECORDS; i++) {
        BlockDamage& record = map_damage_records[i];
        if (record.active && record.x == x && record.y == y && record.z == z) {
            record.damage = std::min(record.damage + amount, 100);
            record.time = now;
            return record.damage;
        }
        // When no slot is free, the block hit longest ago loses its record and counts as undamaged
        // again.
        if (!record.active || record.time < map_damage_records[chosen].time)
            chosen = i;
    }
    map_damage_records[chosen] = {x, y, z, amount, 1, now};
    return amount;
}

int map_damage_get(int x, int y, int z) {
    for (const BlockDamage& record : map_damage_records)
        if (record.active && record.x == x && record.y == y && record.z == z)
            return record.damage;
    return 0;
}

// Ignores y: an object with neither x nor z above zero counts as not placed.
bool map_object_placed(int x, int y, int z) {
    return x > 0 || z > 0;
}

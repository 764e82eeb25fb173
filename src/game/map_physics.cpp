// Block physics: the floating-structure search, the break-off and the falling
// debris.
//
// The search is a lowest-first flood fill over the map's solid bits. It marks
// cells in two bit planes the size of the map's own (one bit per cell, 2 MiB
// each, allocated on first use and reused): "seen" for the cells of the
// running check, "grounded" for the cells of structures already found to
// stand. All searches of one removal share them, so a grenade's hundred
// searches visit each cell at most once between them; the marks are cleared
// from the list of visited cells afterwards, never by sweeping the planes.
// A cell reached whose column is solid straight down to height 1 stands, so
// the search ends there without walking down.
#include "game/map_physics.h"

#include "base/log.h"
#include "world/map.h"
#include "game/game_hooks.h"
#include "audio/sound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <vector>

Debris debris[DEBRIS_SLOTS];

namespace {

uint32_t debris_serial; // the last piece's

bool block_set_reserve(BlockSet* set, uint32_t n);

// ---- Growable key list (the cells visited by one check).

struct KeyList {
    uint32_t* keys;
    size_t count;
    size_t capacity;
};

bool key_list_push(KeyList* list, uint32_t key) {
    if (list->count == list->capacity) {
        size_t capacity = list->capacity ? list->capacity * 2 : 1024;
        auto* keys = (uint32_t*)realloc(list->keys, capacity * sizeof(uint32_t));
        if (!keys)
            return false;
        list->keys = keys;
        list->capacity = capacity;
    }
    list->keys[list->count++] = key;
    return true;
}

// ---- Cell addressing in the store's solid bits.

inline size_t cell_bit(int x, int y, int z) {
    return (size_t)map_depth_of(y) + (size_t)MAP_SIZE_Y * ((size_t)x + (size_t)MAP_SIZE_X * (size_t)z);
}
inline bool bit_test(const uint32_t* plane, size_t bit) { return plane[bit >> 5] >> (bit & 31) & 1; }
inline void bit_set(uint32_t* plane, size_t bit) { plane[bit >> 5] |= 1u << (bit & 31); }
inline void bit_clear(uint32_t* plane, size_t bit) { plane[bit >> 5] &= ~(1u << (bit & 31)); }
inline size_t key_bit(uint32_t key) {
    return cell_bit(physics_key_x(key), physics_key_y(key), physics_key_z(key));
}

// ---- The check's reused state.

uint32_t* seen_plane;
uint32_t* grounded_plane;
KeyList visited;     // every cell marked during the running check
HeightQueue queue;
// Chunk areas whose meshes a break-off changed; queued once at the end.
bool dirty_areas[MAP_AREAS_X * MAP_AREAS_Z];
bool any_dirty;
// Removed cells whose check was put off (map_check_floating_later).
std::vector<std::array<int, 3>> put_off;

bool ensure_planes() {
    if (!seen_plane)
        seen_plane = (uint32_t*)calloc(MAP_SOLID_WORDS, sizeof(uint32_t));
    if (!grounded_plane)
        grounded_plane = (uint32_t*)calloc(MAP_SOLID_WORDS, sizeof(uint32_t));
    return seen_plane && grounded_plane;
}

void check_begin() {
    visited.count = 0;
    any_dirty = false;
}

// Clears every mark of the check and queues the changed chunks.
void check_end() {
    for (size_t i = 0; i < visited.count; i++) {
        size_t bit = key_bit(visited.keys[i]);
        bit_clear(seen_plane, bit);
        bit_clear(grounded_plane, bit);
    }
    visited.count = 0;
    if (!any_dirty)
        return;
    for (int az = 0; az < MAP_AREAS_Z; az++)
        for (int ax = 0; ax < MAP_AREAS_X; ax++)
            if (dirty_areas[ax + MAP_AREAS_X * az]) {
                dirty_areas[ax + MAP_AREAS_X * az] = false;
                map_area_changed(ax * MAP_AREA_SIZE, 0, az * MAP_AREA_SIZE);
            }
    any_dirty = false;
}

enum class Search { GROUNDED, FLOATING };

// Solid all the way down to height 1, so standing whatever else holds it:
// one test of the column's bits spares the walk down through the terrain,
// which is most of a search's cost under a dug surface (a bulk clear digs
// thousands of cells a frame).
inline bool column_stands(const uint32_t* solid, int x, int y, int z) {
    size_t word = (size_t)2 * ((size_t)x + (size_t)MAP_SIZE_X * (size_t)z);
    uint64_t column = (uint64_t)solid[word] | (uint64_t)solid[word + 1] << 32; // bit = depth
    uint64_t down = (~0ull << map_depth_of(y)) & (~0ull >> 1);          // depths of y .. height 1
    return (column & down) == down;
}

// Marks the cells from `begin` on as standing: later searches that reach
// them stop at once.
void mark_grounded(size_t begin) {
    for (size_t i = begin; i < visited.count; i++)
        bit_set(grounded_plane, key_bit(visited.keys[i]));
}

// The flood fill from a solid cell. On FLOATING the structure's cells are
// visited.keys[begin..count). Anything that cannot grow counts as grounded:
// a structure is never broken off on partial knowledge.
Search search_from(int sx, int sy, int sz) {
    if (sy <= 1)
        return Search::GROUNDED;
    const uint32_t* solid = map_store.solid;
    size_t start = cell_bit(sx, sy, sz);
    if (!solid || !bit_test(solid, start) || bit_test(grounded_plane, start))
        return Search::GROUNDED;
    if (bit_test(seen_plane, start))
        return Search::GROUNDED; // part of a structure already handled
    if (column_stands(solid, sx, sy, sz))
        return Search::GROUNDED;
    height_queue_clear(&queue);
    uint32_t start_key = physics_key(sx, sy, sz);
    if (!key_list_push(&visited, start_key))
        return Search::GROUNDED;
    bit_set(seen_plane, start);
    if (!height_queue_push(&queue, start_key))
        return Search::GROUNDED;

    // Neighbours: below, above, x + 1, x - 1, z + 1, z - 1.
    constexpr int DX[6] = {0, 0, 1, -1, 0, 0};
    constexpr int DY[6] = {-1, 1, 0, 0, 0, 0};
    constexpr int DZ[6] = {0, 0, 0, 0, 1, -1};
    while (queue.total > 0) {
        uint32_t key = height_queue_pop(&queue);
        int x = physics_key_x(key), y = physics_key_y(key), z = physics_key_z(key);
        for (int i = 0; i < 6; i++) {
            int nx = x + DX[i], ny = y + DY[i], nz = z + DZ[i];
            if (nx < 0 || nx >= MAP_SIZE_X || ny < 0 || ny >= MAP_SIZE_Y || nz < 0 || nz >= MAP_SIZE_Z)
                continue; // the border holds nothing
            size_t bit = cell_bit(nx, ny, nz);
            if (!bit_test(solid, bit))
                continue;
            if (bit_test(grounded_plane, bit))
                return Search::GROUNDED;
            if (bit_test(seen_plane, bit))
                continue;
            if (ny <= 1 || column_stands(solid, nx, ny, nz))
                return Search::GROUNDED;
            uint32_t nkey = physics_key(nx, ny, nz);
            if (!key_list_push(&visited, nkey))
                return Search::GROUNDED;
            bit_set(seen_plane, bit);
            if (!height_queue_push(&queue, nkey))
                return Search::GROUNDED;
        }
    }
    return Search::FLOATING;
}

void mark_dirty(int x, int z) {
    int ax = (x & (MAP_SIZE_X - 1)) / MAP_AREA_SIZE, az = (z & (MAP_SIZE_Z - 1)) / MAP_AREA_SIZE;
    dirty_areas[ax + MAP_AREAS_X * az] = true;
}

// The chunk areas whose meshes see the cell: its own and those across an
// area border or the map's edge (meshes wrap around).
void mark_dirty_around(int x, int z) {
    mark_dirty(x, z);
    int fx = x % MAP_AREA_SIZE, fz = z % MAP_AREA_SIZE;
    int nx = fx == 0 ? x - 1 : fx == MAP_AREA_SIZE - 1 ? x + 1 : x;
    int nz = fz == 0 ? z - 1 : fz == MAP_AREA_SIZE - 1 ? z + 1 : z;
    if (nx != x)
        mark_dirty(nx, z);
    if (nz != z)
        mark_dirty(x, nz);
    if (nx != x && nz != z)
        mark_dirty(nx, nz);
}

// Takes the structure visited.keys[begin..count) out of the map and turns it
// into debris. A floating structure is a whole connected set of solid cells,
// so no cell outside it becomes visible: only its own colour entries go.
void break_off(size_t begin) {
    size_t n = visited.count - begin;
    const uint32_t* keys = visited.keys + begin;
    BlockSet blocks {};
    // false when the debris set cannot be built
    bool keep = block_set_reserve(&blocks, n > UINT32_MAX / 4 ? UINT32_MAX / 4 : (uint32_t)n);
    double sum[3] = {0, 0, 0};
    bool touched[MAP_AREAS_X * MAP_AREAS_Z] = {};
    const uint32_t default_color = map_color_swap(MAP_DEFAULT_COLOR);
    for (size_t i = 0; i < n; i++) {
        int x = physics_key_x(keys[i]), y = physics_key_y(keys[i]), z = physics_key_z(keys[i]);
        if (keep && !block_set_put(&blocks, keys[i], default_color))
            keep = false;
        sum[0] += x, sum[1] += y, sum[2] += z;
        touched[x / MAP_AREA_SIZE + MAP_AREAS_X * (z / MAP_AREA_SIZE)] = true;
        mark_dirty_around(x, z);
    }
    {
        std::unique_lock lock(map_lock);
        // One pass over each area's colour list: the structure's entries
        // (seen by this search, not known to stand) give the debris its
        // colours and leave the list, which stays sorted.
        for (int a = 0; a < MAP_AREAS_X * MAP_AREAS_Z; a++) {
            if (!touched[a])
                continue;
            MapBlockList* list = &map_store.lists[a];
            int out = 0;
            for (int i = 0; i < list->count; i++) {
                uint32_t k = list->entries[i].key; // depth | x << 8 | z << 20
                int x = (int)(k >> 8 & 0xFFF), z = (int)(k >> 20), y = map_depth_of((int)(k & 0xFF));
                size_t bit = cell_bit(x, y, z);
                if (bit_test(seen_plane, bit) && !bit_test(grounded_plane, bit)) {
                    if (keep)
                        block_set_put(&blocks, physics_key(x, y, z), map_color_swap(list->entries[i].color));
                } else {
                    list->entries[out++] = list->entries[i];
                }
            }
            list->count = out;
        }
        for (size_t i = 0; i < n; i++)
            bit_clear(map_store.solid, key_bit(keys[i]));
    }
    any_dirty = true;

    float centre[3] = {(float)(sum[0] / (double)n) + 0.5f, (float)(sum[1] / (double)n) + 0.5f,
                       (float)(sum[2] / (double)n) + 0.5f};
    sound_create(false, SOUND_DEBRIS, centre[0], centre[1], centre[2]);
    Debris* slot = nullptr;
    for (Debris& d : debris)
        if (!d.alive) {
            slot = &d;
            break;
        }
    if (!slot || !keep) {
        block_set_free(&blocks); // the cells are gone; nothing falls
        return;
    }
    block_set_free(&slot->blocks);
    *slot = {};
    slot->serial = ++debris_serial;
    slot->blocks = blocks;
    for (int i = 0; i < 3; i++)
        slot->position[i] = slot->origin[i] = centre[i];
    slot->block_count = (int)n;
    slot->alive = 1;
    slot->spin = rand() & 3;
}

// One search inside a running check, then the break-off or the grounded marks.
bool check_cell(int x, int y, int z) {
    size_t begin = visited.count;
    Search result;
    {
        std::shared_lock lock(map_lock);
        result = search_from(x, y, z);
    }
    if (result == Search::FLOATING) {
        break_off(begin);
        return true;
    }
    mark_grounded(begin);
    return false;
}

// Runs searches from the solid neighbours of the removed cells, each tested
// just before its search (an earlier search may have taken it). `cells`:
// anything whose cells[c][0..2] are x, y, z.
template <class Cells>
void check_cells(const Cells& cells, int count) {
    if (!ensure_planes())
        return; // without the planes nothing is known to float
    constexpr int NEIGHBOURS[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, 1, 0}};
    check_begin();
    for (int c = 0; c < count; c++)
        for (const auto& d : NEIGHBOURS) {
            int x = cells[c][0] + d[0], y = cells[c][1] + d[1], z = cells[c][2] + d[2];
            if (x < 0 || x >= MAP_SIZE_X || y < 0 || y >= MAP_SIZE_Y || z < 0 || z >= MAP_SIZE_Z)
                continue;
            if (map_is_air(x, y, z))
                continue;
            check_cell(x, y, z);
        }
    check_end();
}

// ---- Debris motion.

// Solid for the bounce test: outside the map counts as solid except above it.
inline bool debris_solid(int x, int y, int z) {
    if (y >= MAP_SIZE_Y)
        return false;
    if (x < 0 || x >= MAP_SIZE_X || z < 0 || z >= MAP_SIZE_Z || y < 0)
        return true;
    return bit_test(map_store.solid, cell_bit(x, y, z));
}

// The debris' rotation: about x by rx degrees after about y by ry degrees,
// as the matrix stack composes translate, rotate x, rotate y.
struct Rotation {
    float m[3][3];
};

Rotation rotation_of(const Debris* d) {
    float ax = d->rotation[0] * 3.14159265f / 180.0f, ay = d->rotation[1] * 3.14159265f / 180.0f;
    float cx = cosf(ax), sx = sinf(ax), cy = cosf(ay), sy = sinf(ay);
    // Rx * Ry
    Rotation r;
    r.m[0][0] = cy, r.m[0][1] = 0, r.m[0][2] = sy;
    r.m[1][0] = sx * sy, r.m[1][1] = cx, r.m[1][2] = -sx * cy;
    r.m[2][0] = -cx * sy, r.m[2][1] = sx, r.m[2][2] = cx * cy;
    return r;
}

inline void rotate_point(const Rotation& r, const float* position, float px, float py, float pz, float out[3]) {
    for (int i = 0; i < 3; i++)
        out[i] = position[i] + r.m[i][0] * px + r.m[i][1] * py + r.m[i][2] * pz;
}

void debris_burst(Debris* d, const Rotation& r) {
    // Two particles a cell; only the newest GAME_DEBRIS_CAPACITY could stay
    // alive in the ring, so a larger structure bursts from its last cells.
    uint32_t first = 0;
    if (d->blocks.count > (uint32_t)GAME_DEBRIS_CAPACITY / 2)
        first = d->blocks.count - GAME_DEBRIS_CAPACITY / 2;
    for (uint32_t i = first; i < d->blocks.count; i++) {
        uint32_t key = d->blocks.keys[i];
        float p[3];
        rotate_point(r, d->position, physics_key_x(key) - d->origin[0] + 0.5f,
                     physics_key_y(key) - d->origin[1] + 0.5f, physics_key_z(key) - d->origin[2] + 0.5f, p);
        game_debris(d->blocks.colors[i], p[0], p[1], p[2], 2.5f, 1.0f, 2, 0.25f, 0.4f);
    }
}

void debris_end(Debris* d) {
    block_set_free(&d->blocks);
    d->alive = 0;
}

// One piece's step; false when it came to rest and burst.
bool debris_step(Debris* d, float dt) {
    d->velocity[1] -= dt;
    Rotation r = rotation_of(d);
    float move[3] = {dt * d->velocity[0] * 32.0f, dt * d->velocity[1] * 32.0f, dt * d->velocity[2] * 32.0f};
    bool hit = false;
    {
        std::shared_lock lock(map_lock);
        if (map_store.solid)
            for (uint32_t i = 0; i < d->blocks.count && !hit; i++) {
                uint32_t key = d->blocks.keys[i];
                float p[3];
                rotate_point(r, d->position, physics_key_x(key) + move[0] - d->origin[0] + 0.5f,
                             physics_key_y(key) + move[1] - d->origin[1] + 0.5f,
                             physics_key_z(key) + move[2] - d->origin[2] + 0.5f, p);
                hit = debris_solid((int)p[0], (int)p[1], (int)p[2]);
            }
    }
    if (hit) {
        d->spin = (d->spin + 1) & 3;
        d->velocity[0] *= 0.85f;
        d->velocity[1] *= -0.85f;
        d->velocity[2] *= 0.85f;
        sound_create(false, SOUND_BOUNCE, d->position[0], d->position[1], d->position[2]);
        if (d->velocity[1] > -0.1f && d->velocity[1] < 0.1f) {
            debris_burst(d, r);
            debris_end(d);
            return false;
        }
    } else {
        for (int i = 0; i < 3; i++)
            d->position[i] += move[i];
    }
    d->rotation[0] += (d->spin & 1 ? 75.0f : -75.0f) * dt;
    d->rotation[1] += (d->spin & 2 ? 75.0f : -75.0f) * dt;
    return true;
}

uint32_t hash_key(uint32_t k) {
    uint32_t h = k;
    h ^= h >> 16;
    h *= 73244475u;
    h ^= h >> 16;
    h *= 73244475u;
    h ^= h >> 16;
    return h;
}

bool block_set_reindex(BlockSet* set, uint32_t size) {
    auto* index = (int32_t*)calloc(size, sizeof(int32_t));
    if (!index)
        return false;
    for (uint32_t i = 0; i < set->count; i++) {
        uint32_t slot = hash_key(set->keys[i]) & (size - 1);
        while (index[slot])
            slot = (slot + 1) & (size - 1);
        index[slot] = (int32_t)i + 1;
    }
    free(set->index);
    set->index = index;
    set->index_size = size;
    return true;
}

// The index slot of `key`, or the empty slot where it would go.
uint32_t block_set_slot(const BlockSet* set, uint32_t key) {
    uint32_t mask = set->index_size - 1;
    uint32_t slot = hash_key(key) & mask;
    while (set->index[slot] && set->keys[set->index[slot] - 1] != key)
        slot = (slot + 1) & mask;
    return slot;
}

// Room for `n` entries without growing again.
bool block_set_reserve(BlockSet* set, uint32_t n) {
    uint32_t size = 512;
    while (size < n * 2)
        size *= 2;
    if (size > set->index_size && !block_set_reindex(set, size))
        return false;
    if (n > set->room) {
        auto* keys = (uint32_t*)realloc(set->keys, (size_t)n * sizeof(uint32_t));
        if (!keys)
            return false;
        set->keys = keys;
        auto* colors = (uint32_t*)realloc(set->colors, (size_t)n * sizeof(uint32_t));
        if (!colors)
            return false;
        set->colors = colors;
        set->room = n;
    }
    return true;
}

bool bucket_grow(HeightQueue* q, int y) {
    int capacity = q->capacity[y] ? q->capacity[y] * 2 : 256;
    if (capacity <= q->capacity[y])
        return false;
    auto* keys = (uint32_t*)realloc(q->keys[y], (size_t)capacity * sizeof(uint32_t));
    if (!keys)
        return false;
    q->keys[y] = keys;
    q->capacity[y] = capacity;
    return true;
}

} // namespace

// ---- HeightQueue

bool height_queue_push(HeightQueue* q, uint32_t key) {
    int y = physics_key_y(key) & 63;
    if (q->count[y] == q->capacity[y] && !bucket_grow(q, y))
        return false;
    q->keys[y][q->count[y]++] = key;
    if (q->total == 0 || y < q->lowest)
        q->lowest = y;
    q->total++;
    return true;
}

uint32_t height_queue_pop(HeightQueue* q) {
    while (q->count[q->lowest] == 0)
        q->lowest++;
    q->total--;
    return q->keys[q->lowest][--q->count[q->lowest]];
}

void height_queue_clear(HeightQueue* q) {
    for (int& c : q->count)
        c = 0;
    q->total = 0;
    q->lowest = 0;
}

void height_queue_free(HeightQueue* q) {
    for (uint32_t*& k : q->keys)
        free(k);
    *q = {};
}

// ---- BlockSet

bool block_set_put(BlockSet* set, uint32_t key, uint32_t color) {
    if (set->index_size == 0 || (set->count + 1) * 2 > set->index_size) {
        uint32_t size = set->index_size ? set->index_size * 2 : 512;
        if (size <= set->index_size || !block_set_reindex(set, size))
            return false;
    }
    uint32_t slot = block_set_slot(set, key);
    if (set->index[slot]) {
        set->colors[set->index[slot] - 1] = color;
        return true;
    }
    if (set->count == set->room) {
        uint32_t room = set->room ? set->room * 2 : 256;
        auto* keys = (uint32_t*)realloc(set->keys, (size_t)room * sizeof(uint32_t));
        if (!keys)
            return false;
        set->keys = keys;
        auto* colors = (uint32_t*)realloc(set->colors, (size_t)room * sizeof(uint32_t));
        if (!colors)
            return false;
        set->colors = colors;
        set->room = room;
    }
    set->keys[set->count] = key;
    set->colors[set->count] = color;
    set->index[slot] = (int32_t)++set->count;
    return true;
}

bool block_set_contains(const BlockSet* set, uint32_t key) {
    return set->index_size && set->index[block_set_slot(set, key)] != 0;
}

bool block_set_get(const BlockSet* set, uint32_t key, uint32_t* color) {
    if (!set->index_size)
        return false;
    int32_t entry = set->index[block_set_slot(set, key)];
    if (!entry)
        return false;
    *color = set->colors[entry - 1];
    return true;
}

void block_set_clear(BlockSet* set) {
    if (set->index)
        memset(set->index, 0, set->index_size * sizeof(int32_t));
    set->count = 0;
}

void block_set_free(BlockSet* set) {
    free(set->keys);
    free(set->colors);
    free(set->index);
    *set = {};
}

// ---- Checks

void debris_reset() {
    for (Debris& d : debris)
        if (d.alive)
            debris_end(&d);
}

void map_check_floating(int x, int y, int z) {
    const int cell[1][3] = {{x, y, z}};
    check_cells(cell, 1);
}

void map_check_floating_cells(const int (*cells)[3], int count) {
    if (count > 0)
        check_cells(cells, count);
}

void map_check_floating_later(const int (*cells)[3], int count) {
    for (int i = 0; i < count; i++)
        put_off.push_back({cells[i][0], cells[i][1], cells[i][2]});
}

void map_check_floating_flush() {
    if (put_off.empty())
        return;
    // Taken out first: nothing the check calls may add to the list it reads.
    std::vector<std::array<int, 3>> cells;
    cells.swap(put_off);
    check_cells(cells, (int)cells.size());
    cells.clear();
    if (put_off.empty())
        put_off.swap(cells); // keeps the storage for the next frame
}

int map_check_floating_waiting() {
    return (int)put_off.size();
}

void debris_update(float dt) {
    for (Debris& d : debris)
        if (d.alive)
            debris_step(&d, dt);
}

int debris_alive_count() {
    int n = 0;
    for (const Debris& d : debris)
        n += d.alive != 0;
    return n;
}

size_t floating_search_bytes() {
    size_t bytes = visited.capacity * sizeof(uint32_t);
    for (int c : queue.capacity)
        bytes += (size_t)c * sizeof(uint32_t);
    if (seen_plane)
        bytes += MAP_SOLID_WORDS * sizeof(uint32_t);
    if (grounded_plane)
        bytes += MAP_SOLID_WORDS * sizeof(uint32_t);
    return bytes;
}

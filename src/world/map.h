// map: the one voxel world of the client, 512 x 64 x 512 cells.
//
// Cells are air or solid. Solid tests are single bits; colours are kept only
// for the cells that can be seen (surface cells), in one sorted list per
// chunk area of 16 x 16 columns, and found by bisection.
//
// Coordinates. The public operations take world coordinates (x, y, z): x and
// z horizontal (0 to 511), y the height (0 at the bottom, 63 at the top). The
// store itself, the VXL format and the wire protocol use (x, z, depth) with
// depth = 63 - y (depth 0 is the top layer); the store_* functions below take
// those.
//
// Colours. map_get and map_set take and give R | G << 8 | B << 16, the
// program's form; the store keeps B | G << 8 | R << 16 (the VXL form).
//
// Locking. `map_lock` is a readers-writer lock around the whole store, held
// only for the duration of one call: changes take it for writing, queries and
// copies for reading. Nothing here calls out while holding it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <shared_mutex>

constexpr int MAP_SIZE_X = 512;
constexpr int MAP_SIZE_Y = 64; // height
constexpr int MAP_SIZE_Z = 512;
constexpr int MAP_AREA_SIZE = 16;                   // columns per chunk area side
constexpr int MAP_AREAS_X = MAP_SIZE_X / MAP_AREA_SIZE; // 32
constexpr int MAP_AREAS_Z = MAP_SIZE_Z / MAP_AREA_SIZE; // 32
constexpr int MAP_LIST_STEP = 512;                  // block lists grow and shrink by this many entries
constexpr int MAP_SOLID_WORDS = (MAP_SIZE_X * MAP_SIZE_Y * MAP_SIZE_Z + 31) / 32;
constexpr uint32_t MAP_DEFAULT_COLOR = 0x674028;    // stored form: red 103, green 64, blue 40
constexpr int MAP_DAMAGE_RECORDS = 8;
constexpr int MAP_CUBE_LINE_MAX = 64;

// The depth of a height and the height of a depth: one flip, its own
// inverse, shared by the store, the VXL data and the wire. Computed modulo
// 2^32, so that no value (a server's cell) can overflow it; a height outside
// 0 to 63 never comes out as a depth inside, nor the other way round.
constexpr int map_depth_of(int y) {
    return (int)((uint32_t)(MAP_SIZE_Y - 1) - (uint32_t)y);
}
constexpr float map_depth_of(float y) {
    return (float)(MAP_SIZE_Y - 1) - y;
}

extern int map_size_x; // 512
extern int map_size_y; // 64
extern int map_size_z; // 512

// One coloured cell of an area list: key depth | x << 8 | z << 20.
struct MapBlock {
    uint32_t key;
    uint32_t color; // stored form; bits 24-31 as read from the file
};

struct MapBlockList {
    MapBlock* entries;
    int capacity; // entries
    int count;
};

// The store. A zero-initialised Map is "not created"; vxl_read creates it.
struct Map {
    int size_x;     // 512
    int size_z;     // 512
    int size_depth; // 64
    MapBlockList lists[MAP_AREAS_X * MAP_AREAS_Z]; // index area x + 32 * area z
    uint32_t* solid; // bit depth + 64 * (x + 512 * z) set = solid (2 MiB)
};

// Recent damage to blocks, for the overlay and the HUD (main thread only).
struct BlockDamage {
    int x, y, z;  // world coordinates
    int damage;   // 0 to 100
    int active;
    int64_t time; // clock_ms() of the last hit
};

// A cell of a block line, in wire coordinates (x, y horizontal, z depth).
struct MapCell {
    int x, y, z;
};

extern Map map_store;                                        // the world; under map_lock
extern std::shared_mutex map_lock;
extern BlockDamage map_damage_records[MAP_DAMAGE_RECORDS];   // the overlay reads and retires these

// Creates the empty world (air everywhere except the bottom layer, solid with
// the default colour) and frees all damage records. Once at start-up.
void map_init();

// What the store tells the chunk meshing above it, outside the lock: the
// mesh of the chunk area holding (x, y, z) must be rebuilt, or every mesh
// must (a new map). The program's root hands them the chunks' (main_hooks.cpp);
// without them a change queues nothing.
struct MapHooks {
    void (*area_changed)(int x, int y, int z);
    void (*all_changed)();
};
void map_set_hooks(MapHooks hooks);
// Calls the hooks (map_set, the block physics and the map loaders use them).
void map_area_changed(int x, int y, int z);
void map_all_changed();
// A batch of changes: between begin and end (they nest) the changes of this
// thread tell each changed area once, at the end, instead of at every cell.
// The frame's server messages are handled in one batch, so a bulk edit's
// hundreds of messages queue each chunk's rebuild once per frame, and the
// chunk workers do not copy the map again and again while it changes.
void map_batch_begin();
void map_batch_end();

// Replaces the whole world with the map in these VXL bytes, under the write
// lock. Damaged or cut data leaves what was read up to that point. Callers
// queue every chunk for rebuilding afterwards.
void map_load_vxl(const uint8_t* bytes, size_t length);

// The colour of a cell in the program's form: 0 for air and outside the map,
// the default colour for a solid cell without a stored colour.
uint32_t map_get(int x, int y, int z);

// Outside the map horizontally: false (solid). Above the top: true. Below the
// bottom: false.
bool map_is_air(int x, int y, int z);

// Colour -1 removes the cell; any other value makes it solid with that colour.
// The chunk areas whose meshes may change are queued afterwards, outside the
// lock. Cells outside the map are ignored altogether.
void map_set(int x, int y, int z, int color);

// map_set for cells inside the map only: the form the network handlers use.
void map_set_bounded(int x, int y, int z, int color);

// Copies for the chunk workers, which read them without any lock; free() them.
// map_copy_blocks: the area's sorted list (count entries) and its count when
// `count` is given; an area outside the map gives an empty copy.
MapBlock* map_copy_blocks(int area_x, int area_z, int* count);
uint32_t* map_copy_solids(); // MAP_SOLID_WORDS words

// How much sky the cell sees, 37/127 to 1: the solid cells on the diagonal
// going up and towards smaller z darken it.
float map_sunlight(int x, int y, int z);

// The cells of a straight block line from (x1, y1, z1) to (x2, y2, z2) in wire
// coordinates, start cell first, at most MAP_CUBE_LINE_MAX (64) of them into
// `cells`; returns the count (at least 1).
int map_cube_line(int x1, int y1, int z1, int x2, int y2, int z2, MapCell* cells);

// Adds damage to a block and returns its damage now (kept to 100 for a block
// hit again; a new record takes the amount as given).
int map_damage(int x, int y, int z, int amount);
// The damage of the active record for that cell, or 0.
int map_damage_get(int x, int y, int z);

// Whether a base position has been set: x > 0 or z > 0.
bool map_object_placed(int x, int y, int z);

// Swaps between the program's and the store's colour forms (bits 0-7 with
// bits 16-23, bits 24-31 cleared); the same operation both ways.
constexpr uint32_t map_color_swap(uint32_t color) {
    return (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
}

// ---- The store itself, in store coordinates (x, z, depth), without locking.
// vxl_read builds it; map_load_vxl and map_set wrap these in the lock.

// Frees the store's storage; it is "not created" afterwards.
void map_store_free(Map* map);

// Makes a cell solid with a stored colour, keeping the lists to the surface
// cells. Dropped (nothing changes) when the area's list cannot grow.
void store_set(Map* map, int x, int z, int depth, uint32_t color);
// Makes a cell air; solid neighbours it uncovers get the default colour.
void store_set_air(Map* map, int x, int z, int depth);

// Makes room for `room` more entries, growing by MAP_LIST_STEP; false when
// the list cannot grow that far. Inline: the reader asks once per column.
bool store_list_grow(MapBlockList* list, int room);
inline bool store_list_reserve(MapBlockList* list, int room) {
    return list->capacity - list->count >= room || store_list_grow(list, room);
}

bool store_is_solid(const Map* map, int x, int z, int depth); // false outside
bool store_is_surface(const Map* map, int x, int z, int depth);
// The stored colour of a listed cell, or false when it has no entry.
bool store_find_color(const Map* map, int x, int z, int depth, uint32_t* color);

constexpr uint32_t map_block_key(int x, int z, int depth) {
    return (uint32_t)depth | (uint32_t)x << 8 | (uint32_t)z << 20;
}

// Bytes held by the store (solid bits, list storage and the record itself).
size_t map_store_bytes(const Map* map);

// Checks the store's invariants: every list sorted by key with no repeats,
// each key in its own area, count within capacity, every listed cell solid;
// with `surfaces_listed`, also every surface cell listed. False at the first
// fault, described in `fault` (when given, at least 128 bytes).
bool map_store_check(const Map* map, bool surfaces_listed, char* fault);

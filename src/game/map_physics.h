// map_physics: structures that lose their hold on the ground break off and
// fall as debris.
//
// After a block is removed, each solid neighbour is the start of a lowest-
// first flood fill that stops as soon as it reaches height 2 over solid ground
// (the structure stands). A structure that never does is taken out of the map
// at once and becomes one of 32 falling pieces of debris, which tumble under
// gravity, bounce on the terrain and finally burst into particles.
//
// Main thread only. Each solid test and colour read takes the map's read lock
// for that one call, and a break-off changes the map in one batch under the
// write lock; the search never holds a lock across its loop.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int DEBRIS_SLOTS = 32;

// A cell packed as y | x << 8 | z << 20 (world coordinates).
constexpr uint32_t physics_key(int x, int y, int z) {
    return (uint32_t)y | (uint32_t)x << 8 | (uint32_t)z << 20;
}
constexpr int physics_key_x(uint32_t key) { return (int)(key >> 8 & 0xFFF); }
constexpr int physics_key_y(uint32_t key) { return (int)(key & 0xFF); }
constexpr int physics_key_z(uint32_t key) { return (int)(key >> 20); }

// The search's queue: cells by height, lowest first (equal heights in any
// order). One growable stack per height, so pushes and pops cost O(1).
struct HeightQueue {
    uint32_t* keys[64];
    int count[64];
    int capacity[64];
    int lowest; // no cell below this height is queued
    int total;
};

// Cells with their colours (R | G << 8 | B << 16), unique keys: dense arrays
// in insertion order with an open-addressing index (linear probing, growing by
// doubling). A falling structure keeps its cells here.
struct BlockSet {
    uint32_t* keys;
    uint32_t* colors;
    uint32_t count;
    uint32_t room;        // entries the arrays hold
    int32_t* index;       // entry + 1 per slot, 0 = empty
    uint32_t index_size;  // a power of two, at least twice the count
};

// False when the queue or set could not grow; they are left as they were.
bool height_queue_push(HeightQueue* queue, uint32_t key);
uint32_t height_queue_pop(HeightQueue* queue); // total must be above 0
void height_queue_clear(HeightQueue* queue);   // keeps the storage
void height_queue_free(HeightQueue* queue);

bool block_set_put(BlockSet* set, uint32_t key, uint32_t color); // replaces an existing colour
bool block_set_contains(const BlockSet* set, uint32_t key);
// The colour of a key in the set, or false.
bool block_set_get(const BlockSet* set, uint32_t key, uint32_t* color);
void block_set_clear(BlockSet* set); // keeps the storage
void block_set_free(BlockSet* set);

struct Debris {
    BlockSet blocks;       // the cells as they were in the map, with colours
    float velocity[3];     // blocks per 1/32 s
    float position[3];     // the centre now
    float origin[3];       // the centre when it broke off
    float rotation[3];     // degrees about x and y; the third stays 0
    int block_count;
    int alive;
    int spin;              // bit 0: sign of the x rotation, bit 1: of the y rotation
    uint32_t serial;       // new for each piece that breaks off (the scene's meshes follow it)
};

extern Debris debris[DEBRIS_SLOTS];

// Frees every debris slot (map_init's part; debris survives map loads).
void debris_reset();

// Called after the block at (x, y, z) was removed: each solid neighbour that
// no longer reaches the ground breaks off with everything attached to it.
void map_check_floating(int x, int y, int z);
// The same for several removed cells at once (a grenade, a spade's three
// blocks): the searches share what they learned, and each structure breaks
// off once. `cells` holds count (x, y, z) triples in world coordinates.
void map_check_floating_cells(const int (*cells)[3], int count);

// Checks put off: the removed cells of several removals gathered, then
// checked together by map_check_floating_flush. Only removals may come in
// between (flush before a block is built or a map loads): then the same
// cells are left standing and the same fall as when each removal is checked
// at once; only how the fallen cells split into pieces of debris may differ.
// A frame's thousands of digs of a bulk clear so share one check.
void map_check_floating_later(const int (*cells)[3], int count);
void map_check_floating_flush();
int map_check_floating_waiting(); // cells put off

// Moves the debris by dt seconds (frame steps); the scene draws it
// (debris_draw).
void debris_update(float dt);

// Alive debris slots (tests and the debug line).
int debris_alive_count();
// Bytes held by the search's reused queue and set (benchmarks).
size_t floating_search_bytes();

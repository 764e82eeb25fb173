// Stand-ins for the modules the map store calls, for map test programs: a
// recording chunk queue and a settable clock. Include from one file per
// program.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "world/map.h"

struct ChunkUpdate {
    int x, y, z;
    bool lock_free; // map_lock was not held when the update was queued
};

inline std::vector<ChunkUpdate> chunk_updates_seen;
inline int chunk_rebuilds_seen = 0;
inline int64_t test_now = 0; // milliseconds

void chunk_block_update(int x, int y, int z) {
    bool free = map_lock.try_lock();
    if (free)
        map_lock.unlock();
    chunk_updates_seen.push_back({x, y, z, free});
}

void chunk_rebuild_all() { chunk_rebuilds_seen++; }

// The store's change hooks go to the recorders above, as the game wires them
// to the chunk module's functions of the same names.
inline const bool map_doubles_wired = (map_set_hooks({chunk_block_update, chunk_rebuild_all}), true);

int64_t clock_ms() { return test_now; }

// The game's answers to the layers below, handed over as the program's root
// does (main_hooks.cpp), for tests that link the game and below: the
// connection's game side and message table, the sound's listener, the
// camera's players. What the root hands to render instead (the remeshing
// of map changes, the effects) goes to recorders here: the chunks queued
// for remeshing and the effects the game started.
#pragma once

#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "game/game_hooks.h"
#include "game/network_handlers.h"
#include "world/map.h"

// The chunk meshing's queue as the map's change hooks fill it: each chunk
// area once until the queue is taken, a whole-map rebuild all of them.
struct TestChunkQueue {
    std::mutex mutex;
    std::set<std::pair<int, int>> chunks;
};
inline TestChunkQueue test_chunk_queue;
constexpr int TEST_MAP_CHUNKS = MAP_AREAS_X * MAP_AREAS_Z;

inline void test_chunk_block_update(int x, int y, int z) {
    std::lock_guard lock(test_chunk_queue.mutex);
    test_chunk_queue.chunks.insert({(x & 511) / MAP_AREA_SIZE, (z & 511) / MAP_AREA_SIZE});
}

inline void test_chunk_rebuild_all() {
    std::lock_guard lock(test_chunk_queue.mutex);
    for (int z = 0; z < MAP_AREAS_Z; z++)
        for (int x = 0; x < MAP_AREAS_X; x++)
            test_chunk_queue.chunks.insert({x, z});
}

// Chunks queued and not yet taken.
inline int test_chunks_queued() {
    std::lock_guard lock(test_chunk_queue.mutex);
    return (int)test_chunk_queue.chunks.size();
}

// Empties the queue; returns how many chunks it held.
inline int test_chunks_take() {
    std::lock_guard lock(test_chunk_queue.mutex);
    int n = (int)test_chunk_queue.chunks.size();
    test_chunk_queue.chunks.clear();
    return n;
}

// The effects the game started (GameHooks), in order.
struct TestDebris {
    uint32_t color;
    float x, y, z;
    int count;
};
struct TestEffects {
    std::vector<TestDebris> debris;
    int casings = 0;
    int tracers = 0;
    int smoke = 0; // smoke cubes
    // Debris cubes of every burst.
    int debris_cubes() const {
        int n = 0;
        for (const TestDebris& d : debris)
            n += d.count;
        return n;
    }
};
inline TestEffects test_effects_seen;

inline void test_effects_clear() { test_effects_seen = TestEffects {}; }

inline GameHooks test_game_effect_hooks() {
    GameHooks h {};
    h.debris = [](uint32_t color, float x, float y, float z, float, float, int count, float, float) {
        test_effects_seen.debris.push_back({color, x, y, z, count});
    };
    h.smoke = [](uint32_t, float, float, float, int count) { test_effects_seen.smoke += count; };
    h.casing = [](int, const float*, const float*, const float*) { test_effects_seen.casings++; };
    h.tracer = [](int, float, float, float, float, float, float, const CameraHit*) { test_effects_seen.tracers++; };
    return h;
}

inline void test_game_hooks() {
    map_set_hooks({test_chunk_block_update, test_chunk_rebuild_all});
    network_set_hooks(game_network_hooks());
    sound_set_hooks(game_sound_hooks());
    camera_set_hooks(game_camera_hooks());
    game_set_hooks(test_game_effect_hooks());
    network_handlers_register();
}

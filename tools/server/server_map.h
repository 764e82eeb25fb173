// server_map: the server's own copy of the world and its transfer form.
//
// The world is a MapgenWorld in wire coordinates (x, y horizontal, z the
// depth, 63 the bottom layer). Block changes are applied to it as they are
// broadcast; the VXL bytes and their zlib stream are rebuilt lazily, the next
// time a client needs the map after a change.
#pragma once

#include "mapgen.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A finished transfer form of the map: the VXL bytes, their zlib stream
// and checksum, holding every block change up to `seq` (the server's count
// of block-change messages) and none after it.
struct MapSnapshot {
    std::vector<uint8_t> vxl;
    std::vector<uint8_t> compressed;
    uint32_t crc = 0;    // CRC-32 of vxl
    uint64_t seq = 0;
    double seconds = 0;  // time taken to build it
};

// One changed cell, as the snapshot worker replays it on its own copy.
struct MapCellChange {
    uint16_t x, y;
    uint8_t z;
    bool solid;
    uint32_t color;
};

struct SmapWorker;   // builds snapshots on its own thread (server_map.cpp)
struct SmapPhysics;  // the bounded floating-structure search (server_map.cpp)
struct SmapWorkerStop { void operator()(SmapWorker*) const; };
struct SmapPhysicsFree { void operator()(SmapPhysics*) const; };

struct ServerMap {
    std::unique_ptr<MapgenWorld> world = std::make_unique<MapgenWorld>();
    std::vector<MapgenLandmark> landmarks;
    std::string name;
    // The newest finished snapshot; joins are served from it.
    std::shared_ptr<const MapSnapshot> snapshot;
    // Cell changes since the last smap_commit.
    std::vector<MapCellChange> pending;
    std::unique_ptr<SmapWorker, SmapWorkerStop> worker;
    std::unique_ptr<SmapPhysics, SmapPhysicsFree> physics;
};

// The generator's map for a seed, named "seed <n>".
void smap_generate(ServerMap* map, uint32_t seed);
// A VXL file; false (map untouched) when the file cannot be read or does not
// read as a whole map (so no other file is ever served). The file's own
// bytes are served until the first block change.
bool smap_load_file(ServerMap* map, const char* path);

// Reads VXL bytes into a world, bounds-checked: data that ends early leaves
// the rest of the world solid and returns false; nothing is read outside
// [data, data + length). `used`, when given, receives the bytes read.
bool smap_read_vxl(MapgenWorld* world, const uint8_t* data, size_t length, size_t* used = nullptr);
// The same reading, column by column (each made solid with the default
// colour before its spans), leaving the columns after the last one it
// reached as they were; `reached` receives how many it wrote, in file order.
// smap_read_vxl is this and a reset of the rest. Fuzzing reads through it,
// so that a short input costs only what it reaches.
bool smap_read_vxl_columns(MapgenWorld* world, const uint8_t* data, size_t length, size_t* used, size_t* reached);

// Builds the snapshot from the world now, on the calling thread (at start,
// after a map change, in tests), as holding every change up to seq; the
// worker starts over from this world.
void smap_prepare(ServerMap* map, uint64_t seq = 0);
// Hands the cell changes made since the last commit to the worker. `quiet`
// says that the world now holds exactly the block-change messages up to seq
// with every consequence (no floating-structure search pending); only such
// a point becomes a snapshot. Snapshots are built at most every
// SMAP_SNAPSHOT_INTERVAL seconds.
void smap_commit(ServerMap* map, uint64_t seq, bool quiet);
// Takes the worker's newest finished snapshot, if there is a newer one.
// True when the snapshot changed.
bool smap_poll(ServerMap* map);
constexpr double SMAP_SNAPSHOT_INTERVAL = 0.5;

// Cell queries and changes, wire coordinates; outside the world solid tests
// are false and changes are ignored.
bool smap_solid(const ServerMap& map, int x, int y, int z);
void smap_build(ServerMap* map, int x, int y, int z, uint32_t color);
// Removes the cell (1 when it was solid) and queues the search for what it
// may have held up; `seq` is the block-change message it belongs to.
int smap_destroy(ServerMap* map, int x, int y, int z, uint64_t seq = 0);
// Runs the queued searches for a budget of cell visits and removes every
// structure found to no longer reach the ground (the cells at depth 62 and
// 63 hold everything up); returns the cells removed. A search that runs out
// of budget goes on at the next call, so one huge structure costs several
// game steps rather than one long one.
int smap_settle(ServerMap* map, int budget);
// True while searches wait; `oldest_seq` then receives the oldest message
// they belong to.
bool smap_settling(const ServerMap& map, uint64_t* oldest_seq = nullptr);
constexpr int SMAP_SETTLE_BUDGET = 200000; // cell visits per game step
// Depth of the topmost solid cell of a column (64 when none).
int smap_top(const ServerMap& map, int x, int y);

// The cells of a straight block line, start included, at most 64 (the
// client's rule, so that both sides fill the same cells).
int smap_cube_line(int x1, int y1, int z1, int x2, int y2, int z2, int cells[64][3]);

// zlib compression and its inverse, for the transfer and the tests.
std::vector<uint8_t> smap_compress(const std::vector<uint8_t>& data);
bool smap_decompress(const uint8_t* data, size_t length, std::vector<uint8_t>* out);
uint32_t smap_crc32(const uint8_t* data, size_t length);

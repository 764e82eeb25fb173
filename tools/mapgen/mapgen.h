// mapgen: builds voxel worlds and writes them as VXL map data.
//
// Worlds for the practice server, the tests and the benchmarks; the VXL bytes
// come from the shared column writer (src/vxl_write.h). A world uses the map store's coordinates:
// x and y horizontal (0 to 511), z the depth from the top (0 to 63, 63 is the
// bottom layer). Colours are stored as B | G << 8 | R << 16, like the store.
// Everything is deterministic: the same seed always gives the same bytes.
#pragma once

#include <cstdint>
#include <vector>

constexpr int MAPGEN_SIZE_X = 512;
constexpr int MAPGEN_SIZE_Y = 512;
constexpr int MAPGEN_DEPTH = 64;
constexpr uint32_t MAPGEN_DEFAULT_COLOR = 0x674028; // the store's colour of unlisted cells

// A whole world, all air when default-constructed (about 66 MB). Copyable.
struct MapgenWorld {
    std::vector<uint64_t> solid = std::vector<uint64_t>(MAPGEN_SIZE_X * MAPGEN_SIZE_Y); // bit z of column x + 512 y
    std::vector<uint32_t> colors = std::vector<uint32_t>(MAPGEN_SIZE_X * MAPGEN_SIZE_Y * MAPGEN_DEPTH);
};

// Cell access. Cells outside the world read as air with colour 0; writes
// outside it are ignored.
bool mapgen_is_solid(const MapgenWorld& world, int x, int y, int z);
uint32_t mapgen_color(const MapgenWorld& world, int x, int y, int z); // 0 for air
void mapgen_set(MapgenWorld& world, int x, int y, int z, uint32_t color);
void mapgen_clear(MapgenWorld& world, int x, int y, int z);
void mapgen_reset(MapgenWorld& world); // everything air

// Depth of the topmost solid cell of a column; 64 when the column is empty
// or outside the world.
int mapgen_top(const MapgenWorld& world, int x, int y);

// The store's rule for a cell that can be seen: solid with air beside it
// (x +- 1, y +- 1 inside the world; outside counts as solid), below it
// (inside the world) or above it (above the top layer counts as air).
bool mapgen_is_surface(const MapgenWorld& world, int x, int y, int z);

// A cell of the world that tests and servers may want to find again; always
// a solid cell:
//   "spawn_blue", "spawn_green"  open level ground on the x < 256 / x >= 256
//                                side, the top cell of its column (stand on it)
//   "building"                   the ground-floor floor cell inside a building
//   "bridge"                     the middle of the bridge deck (air below)
//   "cave"                       the floor of the chamber at the cave's end
//   "floating"                   a cell of a structure touching nothing that
//                                reaches the two bottom layers (3 of them)
struct MapgenLandmark {
    const char* name;
    int x, y, z;
};

// The full map: rolling terrain over a water floor, hills and cliffs,
// overhangs, a cave, buildings with rooms, a bridge, trees and a few
// deliberately floating structures. The world is reset first. The landmarks
// of the last generated world go to `landmarks` when given.
void mapgen_generate(uint32_t seed, MapgenWorld* world, std::vector<MapgenLandmark>* landmarks = nullptr);

// Small hand-made worlds for tests (each resets the world first):
// flat: solid from depth 60 down (four layers), a grass-green top.
void mapgen_fixture_flat(MapgenWorld* world);
// floating: the flat ground plus a 3 x 3 x 2 block hanging at depths 40-41
// over (100..102, 100..102), a pillar at (200, 200) from the ground to depth
// 30, with an arm at depth 30 reaching to x = 205.
void mapgen_fixture_floating(MapgenWorld* world);
// pockets: the flat ground with a sealed air pocket inside it at
// (50..52, 50..52, 61..62), a one-cell hole through it at (300, 300), a
// lone column of colour changes at (10, 10), and solid cells at the four
// world edges.
void mapgen_fixture_pockets(MapgenWorld* world);

// VXL data for the world: every column's spans, with a colour for every
// surface cell (top colours and bottom colours), none for buried cells.
std::vector<uint8_t> mapgen_write_vxl(const MapgenWorld& world);

// Writes mapgen_write_vxl's bytes to a file; false when it cannot.
bool mapgen_write_file(const MapgenWorld& world, const char* path);

// Writes a small seed corpus of VXL inputs (fixtures, cut and damaged data)
// into an existing folder; returns the number of files written.
int mapgen_write_corpus(const char* folder);

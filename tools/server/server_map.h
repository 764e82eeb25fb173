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

struct ServerMap {
    std::unique_ptr<MapgenWorld> world = std::make_unique<MapgenWorld>();
    std::vector<MapgenLandmark> landmarks;
    std::string name;
    bool dirty = true;              // the transfer form is out of date
    std::vector<uint8_t> vxl;       // the VXL bytes served
    std::vector<uint8_t> compressed; // their zlib stream
    uint32_t crc = 0;               // CRC-32 of vxl
    double prepare_seconds = 0;     // time of the last VXL + zlib build
};

// The generator's map for a seed, named "seed <n>".
void smap_generate(ServerMap* map, uint32_t seed);
// A VXL file; false (map untouched) when the file cannot be read. The file's
// own bytes are served until the first block change.
bool smap_load_file(ServerMap* map, const char* path);

// Reads VXL bytes into a world, bounds-checked: data that ends early leaves
// the rest of the world solid and returns false; nothing is read outside
// [data, data + length).
bool smap_read_vxl(MapgenWorld* world, const uint8_t* data, size_t length);

// Brings vxl, compressed and crc up to date.
void smap_prepare(ServerMap* map);

// Cell queries and changes, wire coordinates; outside the world solid tests
// are false and changes are ignored.
bool smap_solid(const ServerMap& map, int x, int y, int z);
void smap_build(ServerMap* map, int x, int y, int z, uint32_t color);
// Removes the cell and any structure that no longer reaches the ground
// (the cells at depth 62 and 63 hold everything up); returns the cells removed.
int smap_destroy(ServerMap* map, int x, int y, int z);
// Depth of the topmost solid cell of a column (64 when none).
int smap_top(const ServerMap& map, int x, int y);

// The cells of a straight block line, start included, at most 64 (the
// client's rule, so that both sides fill the same cells).
int smap_cube_line(int x1, int y1, int z1, int x2, int y2, int z2, int cells[64][3]);

// zlib compression and its inverse, for the transfer and the tests.
std::vector<uint8_t> smap_compress(const std::vector<uint8_t>& data);
bool smap_decompress(const uint8_t* data, size_t length, std::vector<uint8_t>* out);
uint32_t smap_crc32(const uint8_t* data, size_t length);

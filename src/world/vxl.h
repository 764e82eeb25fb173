// vxl: reads VXL map data into the map store.
//
// VXL has no header: columns y 0..511 (outer), x 0..511 (inner), each a run of
// spans. A span is 4 bytes N, S, E, A and colours of 4 bytes (blue, green,
// red, shade):
//   N  length in 4-byte units with the header, 0 for the column's last span
//   S  depth of the first top colour (the top of the solid run)
//   E  depth of the last top colour, inclusive (E = S - 1: none)
//   A  depth where the air above this span starts
// Depths A to S - 1 are air; the solid run goes from S to the next span's
// air start (or to the bottom). E - S + 1 top colours for depths S to E
// follow the header; a span with N != 0 then holds N - 1 - (E - S + 1)
// bottom colours for the depths just above the next span's air start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Map;

// The longest map of 512 x 512 columns, 64 deep: a column whose every cell
// is listed in one span (4 bytes of header, 64 colours of 4 bytes). Spans
// that split a column need an air cell for every further header, so no
// column of a real map is longer.
constexpr size_t VXL_COLUMN_MAX_BYTES = 4 + 4 * 64;
constexpr size_t VXL_MAX_BYTES = (size_t)512 * 512 * VXL_COLUMN_MAX_BYTES; // 65 MiB

// (Re)creates the store at the given sizes (512, 512, 64: no other sizes are
// accepted) and fills it in one pass. Without data (bytes null) the world is
// air with a one-cell floor at depth 63. Returns false when the
// data ends early: what was read so far stays, the rest of the map is solid
// without colours. Nonsense spans never read or write outside the data or
// the store.
bool vxl_read(Map* map, int size_x, int size_y, int depth, const uint8_t* bytes, size_t length);

// The store as VXL data (columns y outer, x inner, as vxl_read takes them):
// every solid cell solid, every listed cell with its stored colour (shade
// byte included). Data written by the map generator and read into a store
// comes out byte for byte the same. The caller holds the store still (for
// map_store: map_lock for reading).
std::vector<uint8_t> vxl_write_map(const Map* map);

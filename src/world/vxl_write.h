// vxl_write: VXL map data, column by column. The one writer shared by the
// client (saving a map), the map generator and the practice server.
#pragma once

#include <cstdint>
#include <vector>

constexpr int VXL_WRITE_DEPTH = 64;

// Appends one column's spans. Bit d of `solid` set: the cell at depth d is
// solid; of `colored`: the cell carries a colour (a cell that can be seen),
// colours[d] (blue, green, red, shade from the low byte up). Each solid run
// gets top colours from its top down and, unless it reaches the bottom,
// bottom colours up to its end; the longest stretch of uncoloured cells
// between them is left out.
void vxl_write_column(uint64_t solid, uint64_t colored, const uint32_t colors[VXL_WRITE_DEPTH],
                      std::vector<uint8_t>* out);

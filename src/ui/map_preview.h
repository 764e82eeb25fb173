// map_preview: a map's top view from its VXL data, for the Create tab's
// map previews.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int MAP_PREVIEW_SIZE = 512; // one pixel per column

// RGBA pixels, row y of the map first, the colour of each column's topmost
// cell, darker the deeper it lies (an empty column is black). Reads the
// data bounds-checked; false when it ends before the last column (the
// columns read so far are drawn, the rest stay black).
bool map_preview_top(const uint8_t* vxl, size_t length, std::vector<uint8_t>* rgba);

// map_save: the client's world as VXL bytes (vxl_write.h), for saving a map.
#pragma once

#include <cstdint>
#include <vector>

struct Map;

// The store's VXL bytes: every solid cell, with a colour for each cell that
// can be seen or has a colour listed (unlisted ones get the default colour),
// so that reading them back gives the same cell and colour everywhere. No
// locking.
std::vector<uint8_t> map_store_write_vxl(const Map* map);

// The world's bytes now, under the read lock.
std::vector<uint8_t> map_save_vxl();

// vxl_write: the one VXL writer, shared by the client (saving a map), the map
// generator and the practice server, and the atomic file save of a map.
//
// A world hands its columns over one at a time, in file order (y outer, x
// inner), as three things per column: the solid cells, the cells that need a
// colour (those that can be seen, and any other the world knows a colour
// for), and a colour for every depth (the store's form B | G << 8 | R << 16,
// the fourth byte kept as given). Bit k of a mask is depth k, 0 the top.
// The format itself is described in vxl.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int VXL_DEPTH = 64;

// Appends one column's spans to `out`. Each solid run [s, r) carries top
// colours from s down and, unless it reaches the bottom, bottom colours up
// from r - 1; the longest stretch of cells without a wanted colour between
// them is left out (buried). Cells inside a run that do not want a colour
// but lie outside that stretch are written with their colour from `colors`.
void vxl_write_column(uint64_t solid, uint64_t colored, const uint32_t colors[VXL_DEPTH], std::vector<uint8_t>* out);

// The surface rule of the store: a solid cell with air above it (above the
// top layer counts as air), below it (the bottom layer has nothing below) or
// beside it. The four neighbour masks are those of the columns at x - 1,
// x + 1, y - 1 and y + 1; a column outside the world is passed as all solid.
uint64_t vxl_surface_mask(uint64_t solid, uint64_t west, uint64_t east, uint64_t north, uint64_t south);

// How a save went.
enum VxlSaveResult {
    VXL_SAVE_OK = 0,
    VXL_SAVE_BAD_NAME = 1,      // empty, or with a path separator (only for vxl_save_name_check)
    VXL_SAVE_NO_FOLDER = 2,     // the folder is missing or cannot be written
    VXL_SAVE_DISK_FULL = 3,
    VXL_SAVE_WRITE_FAILED = 4,  // any other error
};

// Writes the bytes to `path` through a temporary file beside it
// (`path` + ".part"), flushed to the disk and then renamed over `path`, so
// that the old file stays whole until the new one is complete. On failure
// the temporary file is removed and `error` (when given) receives a message
// for the player. Returns VXL_SAVE_OK or the kind of failure.
int vxl_save_file(const char* path, const uint8_t* bytes, size_t length, std::string* error);

// Whether a map name may be saved as <folder>/<name>.vxl: 1 to 64
// characters, no path separator ('/' or '\\'), no control characters, not
// "." or "..", not starting with '.'. `error` gets the reason otherwise.
bool vxl_save_name_check(const std::string& name, std::string* error);

// The message for an errno of a failed save of `path`.
std::string vxl_save_error_text(int error_number, const char* path);

// Tests: called after the temporary file is complete and before the rename
// (a test ends its process there to stand for a save cut short).
extern void (*vxl_save_before_rename)(const char* temporary_path);

// vxl_write: VXL map data, column by column. The one writer shared by the
// client (saving a map), the map generator and the practice server, and the
// atomic save of a map file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// ---- Saving a map file.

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

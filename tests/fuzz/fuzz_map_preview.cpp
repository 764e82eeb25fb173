// Fuzzes the top view of VXL data: any bytes give a whole image and never
// read outside the input.
#include "ui/map_preview.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size); // exact bounds for the address checker
    std::vector<uint8_t> rgba;
    map_preview_top(copy.data(), copy.size(), &rgba);
    if (rgba.size() != (size_t)MAP_PREVIEW_SIZE * MAP_PREVIEW_SIZE * 4)
        abort();
    return 0;
}

// The practice server's VXL reader on arbitrary bytes, column by column.
#include "server_map.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto world = std::make_unique<MapgenWorld>();
    std::vector<uint8_t> copy(data, data + size);
    // Only the columns an input reaches are written (the reader resets each
    // before its spans); the rest of the world, which smap_read_vxl would
    // refill to 64 MiB of colours per input, is left as it was.
    size_t used = 0, reached = 0;
    smap_read_vxl_columns(world.get(), copy.data(), copy.size(), &used, &reached);
    return 0;
}

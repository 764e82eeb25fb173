// The practice server's VXL reader on arbitrary bytes.
#include "server_map.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto world = std::make_unique<MapgenWorld>();
    std::vector<uint8_t> copy(data, data + size);
    smap_read_vxl(world.get(), copy.data(), copy.size());
    return 0;
}

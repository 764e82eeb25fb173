// Fuzzes the KV6 loader: any bytes either load a model whose voxels all lie
// inside its box, or leave it empty; nothing is read outside the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that a read one past the end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    static Kv6Model model;
    if (kv6_load(&model, bytes.data(), bytes.size())) {
        for (uint32_t i = 0; i < model.voxel_count; i++) {
            const Kv6Voxel& v = model.voxels[i];
            if (v.x >= model.xsiz || v.y >= model.ysiz || v.z >= model.zsiz)
                abort();
        }
    } else if (model.voxel_count != 0 || model.voxels) {
        abort();
    }
    return 0;
}

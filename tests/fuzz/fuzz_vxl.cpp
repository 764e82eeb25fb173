// Fuzzes the VXL reader: any bytes give a sound store (lists sorted, listed
// cells solid, nothing read or written out of bounds), and the store stays
// sound under a few changes driven by the input's last bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/clock.h"
#include "world/map.h"
#include "world/vxl.h"

// No chunks: no map hooks are registered, so changes queue nothing.

static void check(const Map* map, const char* when) {
    char fault[128] = "";
    if (!map_store_check(map, false, fault)) {
        fprintf(stderr, "store unsound %s: %s\n", when, fault);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Map map;
    vxl_read(&map, 512, 512, 64, data, size);
    check(&map, "after vxl_read");
    // Changes at cells named by the input's tail (near the map's origin, where
    // short inputs put their columns).
    for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
        const uint8_t* p = data + size - 4 - i;
        int x = p[0] % 24, z = p[1] % 8, depth = p[2] % 64;
        if (p[3] & 1)
            store_set_air(&map, x, z, depth);
        else
            store_set(&map, x, z, depth, p[3] * 0x010101u);
    }
    check(&map, "after changes");
    return 0;
}

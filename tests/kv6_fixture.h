// KV6 bytes for tests: a small model described voxel by voxel.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace kv6_fixture {

struct Voxel {
    int x, y, z;    // z counted from the top, as in the file
    uint32_t color; // B | G << 8 | R << 16
    uint8_t vis, dir;
};

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}
inline void put_float(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    put32(out, v);
}

// The voxels are listed column by column (x outer, y inner) as the format
// wants; `columns` overrides the column counts when not empty.
inline std::vector<uint8_t> build(int xs, int ys, int zs, float px, float py, float pz, std::vector<Voxel> voxels,
                                  std::vector<uint16_t> columns = {}) {
    std::vector<Voxel> sorted;
    std::vector<uint16_t> counts((size_t)xs * ys, 0);
    for (int x = 0; x < xs; x++)
        for (int y = 0; y < ys; y++)
            for (const Voxel& v : voxels)
                if (v.x == x && v.y == y) {
                    sorted.push_back(v);
                    counts[(size_t)x * ys + y]++;
                }
    if (!columns.empty())
        counts = columns;
    std::vector<uint8_t> out = {'K', 'v', 'x', 'l'};
    put32(out, xs);
    put32(out, ys);
    put32(out, zs);
    put_float(out, px);
    put_float(out, py);
    put_float(out, pz);
    put32(out, (uint32_t)sorted.size());
    for (const Voxel& v : sorted) {
        put32(out, v.color);
        out.push_back((uint8_t)v.z);
        out.push_back((uint8_t)(v.z >> 8));
        out.push_back(v.vis);
        out.push_back(v.dir);
    }
    for (int x = 0; x < xs; x++)
        put32(out, 0);
    for (uint16_t c : counts) {
        out.push_back((uint8_t)c);
        out.push_back((uint8_t)(c >> 8));
    }
    return out;
}

} // namespace kv6_fixture

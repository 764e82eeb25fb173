#include "server_map.h"

#include "log.h"

#include <libdeflate.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <queue>
#include <unordered_set>

namespace {

constexpr int GROUND_DEPTH = 62; // cells at depth 62 and 63 never float

bool inside(int x, int y, int z) {
    return x >= 0 && x < MAPGEN_SIZE_X && y >= 0 && y < MAPGEN_SIZE_Y && z >= 0 && z < MAPGEN_DEPTH;
}

uint32_t cell_key(int x, int y, int z) { return (uint32_t)z | (uint32_t)x << 8 | (uint32_t)y << 20; }

// Best-first search from a solid cell, deepest cells first, so that the
// common case (the structure still stands) ends after a few steps. Returns
// true when the structure reaches the ground; otherwise `cells` holds it.
bool structure_grounded(const MapgenWorld& w, int sx, int sy, int sz, std::vector<uint32_t>* cells) {
    if (sz >= GROUND_DEPTH) return true;
    std::priority_queue<std::pair<int, uint32_t>> queue; // (depth, key), deepest first
    std::unordered_set<uint32_t> seen;
    queue.push({sz, cell_key(sx, sy, sz)});
    seen.insert(cell_key(sx, sy, sz));
    static const int STEPS[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    while (!queue.empty()) {
        uint32_t key = queue.top().second;
        queue.pop();
        int x = (key >> 8) & 0xFFF, y = key >> 20, z = key & 0xFF;
        cells->push_back(key);
        for (const auto& s : STEPS) {
            int nx = x + s[0], ny = y + s[1], nz = z + s[2];
            if (!inside(nx, ny, nz) || !mapgen_is_solid(w, nx, ny, nz)) continue;
            if (nz >= GROUND_DEPTH) return true;
            uint32_t nk = cell_key(nx, ny, nz);
            if (seen.insert(nk).second) queue.push({nz, nk});
        }
    }
    return false;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

void smap_generate(ServerMap* map, uint32_t seed) {
    auto start = std::chrono::steady_clock::now();
    map->landmarks.clear();
    mapgen_generate(seed, map->world.get(), &map->landmarks);
    map->name = "seed " + std::to_string(seed);
    map->dirty = true;
    log_info("Generated map %s in %.3f s", map->name.c_str(), seconds_since(start));
}

bool smap_load_file(ServerMap* map, const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        log_error("Cannot open map file '%s'", path);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    auto world = std::make_unique<MapgenWorld>();
    if (!smap_read_vxl(world.get(), bytes.data(), bytes.size()))
        log_warn("Map file '%s' ends early; the rest of the map is solid", path);
    map->world = std::move(world);
    map->landmarks.clear();
    const char* slash = strrchr(path, '/');
    map->name = slash ? slash + 1 : path;
    // Serve the file as it is until the map changes.
    map->vxl = std::move(bytes);
    auto start = std::chrono::steady_clock::now();
    map->compressed = smap_compress(map->vxl);
    map->crc = smap_crc32(map->vxl.data(), map->vxl.size());
    map->prepare_seconds = seconds_since(start);
    map->dirty = false;
    log_info("Loaded map '%s': %zu bytes, %zu compressed", path, map->vxl.size(), map->compressed.size());
    return true;
}

bool smap_read_vxl(MapgenWorld* world, const uint8_t* data, size_t length) {
    std::fill(world->solid.begin(), world->solid.end(), ~0ull);
    std::fill(world->colors.begin(), world->colors.end(), MAPGEN_DEFAULT_COLOR);
    size_t c = 0;
    for (int y = 0; y < MAPGEN_SIZE_Y; y++) {
        for (int x = 0; x < MAPGEN_SIZE_X; x++) {
            for (;;) {
                if (length < 4 || c > length - 4) return false;
                int n = data[c], s = data[c + 1], e = data[c + 2], a = data[c + 3];
                int tops = e - s + 1;
                size_t span = n ? 4 * (size_t)n : 4 + 4 * (size_t)(tops > 0 ? tops : 0);
                if (span > length - c) return false;
                for (int z = a; z < s && z < MAPGEN_DEPTH; z++) mapgen_clear(*world, x, y, z);
                // Top colours, read only inside this span's bytes.
                for (int k = 0; k < tops && 4 + 4 * (size_t)k + 4 <= span; k++) {
                    const uint8_t* p = data + c + 4 + 4 * k;
                    uint32_t color = p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
                    mapgen_set(*world, x, y, s + k, color);
                }
                if (n == 0) {
                    c += span;
                    break;
                }
                size_t next = c + span;
                if (length < 4 || next > length - 4) return false;
                int next_air = data[next + 3];
                int bottoms = n - 1 - (tops > 0 ? tops : 0);
                for (int k = 0; k < bottoms; k++) {
                    int z = next_air - bottoms + k;
                    const uint8_t* p = data + c + 4 + 4 * (size_t)((tops > 0 ? tops : 0) + k);
                    uint32_t color = p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
                    if (z >= 0 && z < MAPGEN_DEPTH) mapgen_set(*world, x, y, z, color);
                }
                c = next;
            }
        }
    }
    return true;
}

void smap_prepare(ServerMap* map) {
    if (!map->dirty) return;
    auto start = std::chrono::steady_clock::now();
    map->vxl = mapgen_write_vxl(*map->world);
    map->compressed = smap_compress(map->vxl);
    map->crc = smap_crc32(map->vxl.data(), map->vxl.size());
    map->prepare_seconds = seconds_since(start);
    map->dirty = false;
    log_info("Map prepared: %zu bytes VXL, %zu compressed, %.3f s", map->vxl.size(),
             map->compressed.size(), map->prepare_seconds);
}

bool smap_solid(const ServerMap& map, int x, int y, int z) {
    return inside(x, y, z) && mapgen_is_solid(*map.world, x, y, z);
}

void smap_build(ServerMap* map, int x, int y, int z, uint32_t color) {
    if (!inside(x, y, z)) return;
    mapgen_set(*map->world, x, y, z, color);
    map->dirty = true;
}

int smap_destroy(ServerMap* map, int x, int y, int z) {
    if (!smap_solid(*map, x, y, z)) return 0;
    MapgenWorld& w = *map->world;
    mapgen_clear(w, x, y, z);
    map->dirty = true;
    int removed = 1;
    static const int NEIGHBOURS[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& d : NEIGHBOURS) {
        int nx = x + d[0], ny = y + d[1], nz = z + d[2];
        if (!smap_solid(*map, nx, ny, nz)) continue;
        std::vector<uint32_t> cells;
        if (structure_grounded(w, nx, ny, nz, &cells)) continue;
        for (uint32_t key : cells) mapgen_clear(w, (key >> 8) & 0xFFF, key >> 20, key & 0xFF);
        removed += (int)cells.size();
    }
    return removed;
}

int smap_top(const ServerMap& map, int x, int y) { return mapgen_top(*map.world, x, y); }

int smap_cube_line(int x1, int y1, int z1, int x2, int y2, int z2, int cells[64][3]) {
    int pos[3] = {x1, y1, z1};
    const int end[3] = {x2, y2, z2};
    const int limit[3] = {MAPGEN_SIZE_X, MAPGEN_SIZE_Y, MAPGEN_DEPTH};
    int d[3] = {x2 - x1, y2 - y1, z2 - z1};
    int ad[3] = {abs(d[0]), abs(d[1]), abs(d[2])};
    int major = (ad[0] >= ad[1] && ad[0] >= ad[2]) ? 0 : (ad[1] >= ad[2] ? 1 : 2);
    long inc[3], counter[3];
    for (int a = 0; a < 3; a++) {
        long half;
        if (a == major) {
            inc[a] = 1024;
            half = 512;
        } else if (d[a] == 0) {
            inc[a] = 2097151;
            half = 1048575;
        } else {
            inc[a] = labs(((long)d[major] * 1024) / d[a]);
            half = inc[a] >> 1;
        }
        counter[a] = d[a] < 0 ? half : inc[a] - half;
    }
    int count = 0;
    for (;;) {
        cells[count][0] = pos[0];
        cells[count][1] = pos[1];
        cells[count][2] = pos[2];
        count++;
        if (count == 64) break;
        if (pos[0] == end[0] && pos[1] == end[1] && pos[2] == end[2]) break;
        int a;
        if (counter[2] <= std::min(counter[0], counter[1])) a = 2;
        else if (counter[0] < counter[1]) a = 0;
        else a = 1;
        pos[a] += d[a] > 0 ? 1 : (d[a] < 0 ? -1 : 0);
        if (pos[a] < 0 || pos[a] >= limit[a]) break;
        counter[a] += inc[a];
    }
    return count;
}

std::vector<uint8_t> smap_compress(const std::vector<uint8_t>& data) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(9);
    CHECK_ALLOC(c, "smap_compress");
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, data.size()));
    size_t n = libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    out.resize(n);
    return out;
}

bool smap_decompress(const uint8_t* data, size_t length, std::vector<uint8_t>* out) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    CHECK_ALLOC(d, "smap_decompress");
    out->resize(1 << 20);
    for (;;) {
        size_t actual = 0;
        libdeflate_result r = libdeflate_zlib_decompress(d, data, length, out->data(), out->size(), &actual);
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE && out->size() < (256u << 20)) {
            out->resize(out->size() * 2);
            continue;
        }
        libdeflate_free_decompressor(d);
        if (r != LIBDEFLATE_SUCCESS) {
            out->clear();
            return false;
        }
        out->resize(actual);
        return true;
    }
}

uint32_t smap_crc32(const uint8_t* data, size_t length) { return libdeflate_crc32(0, data, length); }

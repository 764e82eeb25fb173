#include "server_map.h"
#include "server_text.h"

#include "base/log.h"
#include "base/system.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

constexpr int GROUND_DEPTH = 62; // cells at depth 62 and 63 never float

bool inside(int x, int y, int z) {
    return x >= 0 && x < MAPGEN_SIZE_X && y >= 0 && y < MAPGEN_SIZE_Y && z >= 0 && z < MAPGEN_DEPTH;
}

uint32_t cell_key(int x, int y, int z) { return (uint32_t)z | (uint32_t)x << 8 | (uint32_t)y << 20; }
int key_x(uint32_t key) { return (key >> 8) & 0xFFF; }
int key_y(uint32_t key) { return key >> 20; }
int key_z(uint32_t key) { return key & 0xFF; }

// Solid test without the bounds check, for cells known to be inside.
bool solid_at(const MapgenWorld& w, int x, int y, int z) {
    return (w.solid[(size_t)x + (size_t)MAPGEN_SIZE_X * y] >> z) & 1;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::shared_ptr<MapSnapshot> build_snapshot(const MapgenWorld& world, uint64_t seq) {
    auto start = std::chrono::steady_clock::now();
    auto snap = std::make_shared<MapSnapshot>();
    snap->vxl = mapgen_write_vxl(world);
    snap->compressed = smap_compress(snap->vxl);
    snap->crc = smap_crc32(snap->vxl.data(), snap->vxl.size());
    snap->seq = seq;
    snap->seconds = seconds_since(start);
    return snap;
}

void apply_change(MapgenWorld& w, const MapCellChange& c) {
    if (c.solid) mapgen_set(w, c.x, c.y, c.z, c.color);
    else mapgen_clear(w, c.x, c.y, c.z);
}

} // namespace

// ---- the snapshot worker ----
//
// It keeps its own copy of the world, replays the committed cell changes on
// it and builds the transfer form there, so that neither the world copy nor
// the compression (a quarter of a second at level 9) costs the game thread
// anything.

struct SmapBatch {
    std::vector<MapCellChange> changes;
    uint64_t seq;
    bool quiet;
};

struct SmapWorker {
    std::unique_ptr<MapgenWorld> shadow;
    std::shared_ptr<const MapSnapshot> last;   // the newest built (worker side)
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<SmapBatch> queue;
    std::shared_ptr<const MapSnapshot> ready;  // built, not yet taken by smap_poll
    bool stop = false;
    uint64_t committed_seq = 0;                // game thread side
    bool committed_quiet = true;
    std::thread thread;
};

namespace {

void worker_loop(SmapWorker* w) {
    using clock = std::chrono::steady_clock;
    clock::time_point last_build = clock::now();
    bool candidate = false;     // the shadow is at a quiet point not yet built
    bool changed = false;       // the shadow differs from w->last's bytes
    uint64_t candidate_seq = 0;
    std::unique_lock<std::mutex> lock(w->mutex);
    for (;;) {
        auto due = last_build + std::chrono::duration_cast<clock::duration>(
                                    std::chrono::duration<double>(SMAP_SNAPSHOT_INTERVAL));
        if (candidate) w->wake.wait_until(lock, due, [&] { return w->stop || !w->queue.empty(); });
        else w->wake.wait(lock, [&] { return w->stop || !w->queue.empty(); });
        if (w->stop) return;
        if (!w->queue.empty()) {
            std::deque<SmapBatch> batches;
            batches.swap(w->queue);
            lock.unlock();
            for (const SmapBatch& b : batches) {
                for (const MapCellChange& c : b.changes) apply_change(*w->shadow, c);
                changed |= !b.changes.empty();
                candidate = b.quiet;
                candidate_seq = b.seq;
            }
            lock.lock();
            continue; // more may have come meanwhile; the interval decides when to build
        }
        if (!candidate || clock::now() < due) continue;
        lock.unlock();
        std::shared_ptr<MapSnapshot> snap;
        if (changed) {
            snap = build_snapshot(*w->shadow, candidate_seq);
        } else {
            // Only the count moved on (messages that changed no cell).
            snap = std::make_shared<MapSnapshot>(*w->last);
            snap->seq = candidate_seq;
        }
        lock.lock();
        w->last = snap;
        w->ready = snap;
        candidate = changed = false;
        last_build = clock::now();
    }
}

// Restarts the worker on a copy of the world that `snapshot` shows.
void start_worker(ServerMap* map, std::shared_ptr<const MapSnapshot> snapshot) {
    map->worker.reset();
    map->pending.clear();
    SmapWorker* w = new SmapWorker();
    w->shadow = std::make_unique<MapgenWorld>(*map->world);
    w->last = snapshot;
    w->committed_seq = snapshot->seq;
    map->snapshot = std::move(snapshot);
    map->worker.reset(w);
    w->thread = std::thread(worker_loop, w);
}

} // namespace

void SmapWorkerStop::operator()(SmapWorker* w) const {
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->stop = true;
    }
    w->wake.notify_all();
    if (w->thread.joinable()) w->thread.join();
    delete w;
}

void smap_commit(ServerMap* map, uint64_t seq, bool quiet) {
    SmapWorker* w = map->worker.get();
    if (!w) return;
    if (map->pending.empty() && seq == w->committed_seq && quiet == w->committed_quiet) return;
    w->committed_seq = seq;
    w->committed_quiet = quiet;
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->queue.push_back({std::move(map->pending), seq, quiet});
    }
    map->pending.clear();
    w->wake.notify_one();
}

bool smap_poll(ServerMap* map) {
    SmapWorker* w = map->worker.get();
    if (!w) return false;
    std::shared_ptr<const MapSnapshot> ready;
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        ready.swap(w->ready);
    }
    if (!ready) return false;
    map->snapshot = std::move(ready);
    return true;
}

// ---- floating structures ----
//
// A removed cell queues its solid neighbours as seeds. Each seed's search
// walks the solid cells connected to it, deepest first (a bucket per depth),
// and stops at the first cell of the two bottom layers: the common case, a
// structure that still stands, ends quickly. A search that exhausts its
// structure found something floating, which is removed. Visits are stamped
// in a flat array with the search's number, so nothing is cleared between
// searches; a cell stamped by an earlier search since the world last
// changed lies in a structure known to stand, so the other seeds of the same
// removal that lie in that structure cost nothing.

struct SmapPhysics {
    struct Seed {
        uint32_t key;
        uint64_t seq;
    };
    std::deque<Seed> seeds;
    uint64_t changes = 0;          // world changes (builds and removals)
    uint64_t epoch_changes = 0;    // `changes` when the current epoch began
    uint16_t epoch = 1;            // first search number since the world changed
    uint16_t search = 0;           // the running (or last) search's number
    bool running = false;
    uint64_t seq = 0;              // the message the running search belongs to
    std::vector<uint32_t> buckets[MAPGEN_DEPTH];
    int deepest = -1;
    std::vector<uint32_t> cells;   // the running search's structure
    std::vector<uint16_t> stamp = std::vector<uint16_t>((size_t)MAPGEN_SIZE_X * MAPGEN_SIZE_Y * MAPGEN_DEPTH);
};

void SmapPhysicsFree::operator()(SmapPhysics* p) const { delete p; }

namespace {

SmapPhysics& physics_of(ServerMap* map) {
    if (!map->physics) map->physics.reset(new SmapPhysics());
    return *map->physics;
}

size_t cell_index(int x, int y, int z) { return ((size_t)x + (size_t)MAPGEN_SIZE_X * y) * MAPGEN_DEPTH + z; }

void push_cell(SmapPhysics& p, int x, int y, int z) {
    p.stamp[cell_index(x, y, z)] = p.search;
    uint32_t key = cell_key(x, y, z);
    p.cells.push_back(key);
    p.buckets[z].push_back(key);
    if (z > p.deepest) p.deepest = z;
}

void end_search(SmapPhysics& p) {
    for (int z = 0; z <= p.deepest && z < MAPGEN_DEPTH; z++) p.buckets[z].clear();
    p.deepest = -1;
    p.cells.clear();
    p.running = false;
}

// The next search's number; a new epoch when the world changed.
void begin_search(SmapPhysics& p) {
    if (p.search == 0xFFFF) {
        std::fill(p.stamp.begin(), p.stamp.end(), 0);
        p.search = 0;
        p.epoch_changes = ~p.changes; // force a new epoch
    }
    p.search++;
    if (p.epoch_changes != p.changes) {
        p.epoch = p.search;
        p.epoch_changes = p.changes;
    }
}

void record_change(ServerMap* map, int x, int y, int z, bool solid, uint32_t color) {
    map->pending.push_back({(uint16_t)x, (uint16_t)y, (uint8_t)z, solid, color});
    if (map->physics) map->physics->changes++;
}

} // namespace

void smap_generate(ServerMap* map, uint32_t seed) {
    auto start = std::chrono::steady_clock::now();
    map->landmarks.clear();
    mapgen_generate(seed, map->world.get(), &map->landmarks);
    map->name = "seed " + std::to_string(seed);
    map->physics.reset();
    map->worker.reset();
    map->pending.clear();
    map->snapshot.reset();
    log_info("Generated map %s in %.3f s", map->name.c_str(), seconds_since(start));
}

bool smap_load_file(ServerMap* map, const char* path) {
    // Opened without waiting, so that a FIFO or a device cannot hold the
    // server in its first read; only a regular file is a map.
    bool not_regular = false;
    FILE* f = system_open_regular_file(path, &not_regular);
    if (!f && not_regular) {
        log_error("Map file '%s' is not a regular file", path);
        return false;
    }
    if (!f) {
        log_error("Cannot open map file '%s': %s", path, strerror(errno));
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    // A map is a few MiB; anything far larger is not one.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() < (64u << 20)) bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    auto world = std::make_unique<MapgenWorld>();
    size_t used = 0;
    if (!smap_read_vxl(world.get(), bytes.data(), bytes.size(), &used) || used != bytes.size()) {
        log_error("Map file '%s' is not a VXL map of 512 x 512 x 64 cells", path);
        return false;
    }
    map->world = std::move(world);
    map->landmarks.clear();
    map->physics.reset();
    const char* slash = strrchr(path, '/');
    map->name = server_text_clean(slash ? slash + 1 : path);
    // Serve the file as it is until the map changes.
    auto start = std::chrono::steady_clock::now();
    auto snap = std::make_shared<MapSnapshot>();
    snap->vxl = std::move(bytes);
    snap->compressed = smap_compress(snap->vxl);
    snap->crc = smap_crc32(snap->vxl.data(), snap->vxl.size());
    snap->seconds = seconds_since(start);
    log_info("Loaded map '%s': %zu bytes, %zu compressed", path, snap->vxl.size(), snap->compressed.size());
    start_worker(map, snap);
    return true;
}

namespace {

constexpr size_t VXL_COLUMNS = (size_t)MAPGEN_SIZE_X * MAPGEN_SIZE_Y;

// Columns [from, to) solid with the default colour, as before any span.
void reset_columns(MapgenWorld* world, size_t from, size_t to) {
    std::fill(world->solid.begin() + (ptrdiff_t)from, world->solid.begin() + (ptrdiff_t)to, ~0ull);
    std::fill(world->colors.begin() + (ptrdiff_t)(from * MAPGEN_DEPTH),
              world->colors.begin() + (ptrdiff_t)(to * MAPGEN_DEPTH), MAPGEN_DEFAULT_COLOR);
}

// The spans of column (x, y) from byte *c; false when the data ends inside.
bool read_column(MapgenWorld* world, int x, int y, const uint8_t* data, size_t length, size_t* at) {
    size_t c = *at;
    for (;;) {
        if (length < 4 || c > length - 4) return false;
        int n = data[c], s = data[c + 1], e = data[c + 2], a = data[c + 3];
        int tops = e - s + 1;
        // Every span lies inside the 64 cells of the column: a map whose
        // spans run deeper is not one of this size.
        if (s >= MAPGEN_DEPTH || e >= MAPGEN_DEPTH || a > s || tops < 0 || (n && n - 1 < tops)) return false;
        size_t span = n ? 4 * (size_t)n : 4 + 4 * (size_t)tops;
        if (span > length - c) return false;
        for (int z = a; z < s && z < MAPGEN_DEPTH; z++) mapgen_clear(*world, x, y, z);
        // Top colours, read only inside this span's bytes.
        for (int k = 0; k < tops && 4 + 4 * (size_t)k + 4 <= span; k++) {
            const uint8_t* p = data + c + 4 + 4 * k;
            uint32_t color = p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
            mapgen_set(*world, x, y, s + k, color);
        }
        if (n == 0) {
            *at = c + span;
            return true;
        }
        size_t next = c + span;
        if (length < 4 || next > length - 4) return false;
        int next_air = data[next + 3];
        int bottoms = n - 1 - tops;
        if (next_air >= MAPGEN_DEPTH || bottoms > next_air) return false;
        for (int k = 0; k < bottoms; k++) {
            int z = next_air - bottoms + k;
            const uint8_t* p = data + c + 4 + 4 * (size_t)(tops + k);
            uint32_t color = p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
            if (z >= 0 && z < MAPGEN_DEPTH) mapgen_set(*world, x, y, z, color);
        }
        c = next;
    }
}

} // namespace

bool smap_read_vxl_columns(MapgenWorld* world, const uint8_t* data, size_t length, size_t* used, size_t* reached) {
    size_t c = 0;
    *reached = 0;
    for (size_t column = 0; column < VXL_COLUMNS; column++) {
        // Each column starts solid, as the format's spans assume.
        reset_columns(world, column, column + 1);
        *reached = column + 1;
        if (!read_column(world, (int)(column % MAPGEN_SIZE_X), (int)(column / MAPGEN_SIZE_X), data, length, &c))
            return false;
    }
    if (used) *used = c;
    return true;
}

bool smap_read_vxl(MapgenWorld* world, const uint8_t* data, size_t length, size_t* used) {
    size_t reached = 0;
    bool whole = smap_read_vxl_columns(world, data, length, used, &reached);
    reset_columns(world, reached, VXL_COLUMNS); // the columns the data did not reach
    return whole;
}

void smap_prepare(ServerMap* map, uint64_t seq) {
    std::shared_ptr<MapSnapshot> snap = build_snapshot(*map->world, seq);
    log_info("Map prepared: %zu bytes VXL, %zu compressed, %.3f s", snap->vxl.size(), snap->compressed.size(),
             snap->seconds);
    start_worker(map, snap);
}

bool smap_solid(const ServerMap& map, int x, int y, int z) {
    return inside(x, y, z) && mapgen_is_solid(*map.world, x, y, z);
}

void smap_build(ServerMap* map, int x, int y, int z, uint32_t color) {
    if (!inside(x, y, z)) return;
    mapgen_set(*map->world, x, y, z, color);
    record_change(map, x, y, z, true, color);
}

int smap_destroy(ServerMap* map, int x, int y, int z, uint64_t seq) {
    if (!smap_solid(*map, x, y, z)) return 0;
    mapgen_clear(*map->world, x, y, z);
    record_change(map, x, y, z, false, 0);
    SmapPhysics& p = physics_of(map);
    p.changes++;
    static const int NEIGHBOURS[6][3] = {{0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}};
    for (const auto& d : NEIGHBOURS) {
        int nx = x + d[0], ny = y + d[1], nz = z + d[2];
        if (nz < GROUND_DEPTH && smap_solid(*map, nx, ny, nz)) p.seeds.push_back({cell_key(nx, ny, nz), seq});
    }
    return 1;
}

int smap_settle(ServerMap* map, int budget) {
    if (!map->physics) return 0;
    SmapPhysics& p = *map->physics;
    const MapgenWorld& w = *map->world;
    int removed = 0;
    while (budget > 0) {
        if (!p.running) {
            if (p.seeds.empty()) break;
            SmapPhysics::Seed seed = p.seeds.front();
            p.seeds.pop_front();
            int x = key_x(seed.key), y = key_y(seed.key), z = key_z(seed.key);
            if (!solid_at(w, x, y, z)) continue; // gone since
            begin_search(p);
            uint16_t st = p.stamp[cell_index(x, y, z)];
            if (st >= p.epoch && st < p.search) continue; // in a structure found to stand
            p.running = true;
            p.seq = seed.seq;
            push_cell(p, x, y, z);
        }
        bool grounded = false;
        while (budget > 0 && p.deepest >= 0 && !grounded) {
            std::vector<uint32_t>& bucket = p.buckets[p.deepest];
            uint32_t key = bucket.back();
            bucket.pop_back();
            budget--;
            int x = key_x(key), y = key_y(key), z = key_z(key);
            const int next[6][3] = {{x, y, z + 1}, {x + 1, y, z}, {x - 1, y, z}, {x, y + 1, z}, {x, y - 1, z}, {x, y, z - 1}};
            for (const auto& n : next) {
                if (!inside(n[0], n[1], n[2]) || !solid_at(w, n[0], n[1], n[2])) continue;
                uint16_t st = p.stamp[cell_index(n[0], n[1], n[2])];
                if (st == p.search) continue;
                if (n[2] >= GROUND_DEPTH || (st >= p.epoch && st < p.search)) {
                    grounded = true;
                    break;
                }
                push_cell(p, n[0], n[1], n[2]);
            }
            while (p.deepest >= 0 && p.buckets[p.deepest].empty()) p.deepest--;
        }
        if (grounded) {
            end_search(p);
            continue;
        }
        if (p.deepest >= 0) break; // out of budget: the search goes on next time
        // Nothing below holds it: the structure goes.
        for (uint32_t key : p.cells) {
            int x = key_x(key), y = key_y(key), z = key_z(key);
            if (!solid_at(w, x, y, z)) continue;
            mapgen_clear(*map->world, x, y, z);
            map->pending.push_back({(uint16_t)x, (uint16_t)y, (uint8_t)z, false, 0});
            removed++;
        }
        p.changes++;
        end_search(p);
    }
    return removed;
}

bool smap_settling(const ServerMap& map, uint64_t* oldest_seq) {
    const SmapPhysics* p = map.physics.get();
    if (!p || (!p->running && p->seeds.empty())) return false;
    if (oldest_seq) *oldest_seq = p->running ? p->seq : p->seeds.front().seq;
    return true;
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

// Chunk meshing on worker threads, the result upload, drawing with culling
// and wrap-around, and the world's fog.
#include "render/chunk.h"

#include "render/camera.h"
#include "base/config.h"
#include "base/log.h"
#include "render/matrix.h"
#include "render/texture.h"

#include <epoxy/gl.h>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

Chunk chunks[CHUNKS_PER_SIDE][CHUNKS_PER_SIDE];

int chunk_processor_count() {
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? (int)n : 1;
}
BlockingQueue chunk_jobs;
BlockingQueue chunk_results;
ChunkStats chunk_stats;
bool chunk_shared_solids = true;

// ---- Queues.

void queue_init(BlockingQueue* queue, size_t item_size, int capacity) {
    queue->item_size = item_size;
    queue->capacity = capacity;
    queue->count = 0;
    queue->write_index = 0;
    queue->read_index = 0;
    queue->storage = (uint8_t*)malloc(item_size * capacity);
    CHECK_ALLOC(queue->storage, "queue_init");
    queue->mutex = new std::mutex;
    queue->not_empty = new std::condition_variable;
    queue->not_full = new std::condition_variable;
}

namespace {

void queue_put(BlockingQueue* queue, const void* item) {
    memcpy(queue->storage + queue->item_size * queue->write_index, item, queue->item_size);
    queue->write_index = (queue->write_index + 1) % queue->capacity;
    queue->count++;
}

} // namespace

void queue_push(BlockingQueue* queue, const void* item) {
    std::unique_lock lock(*queue->mutex);
    queue->not_full->wait(lock, [&] { return queue->count < queue->capacity; });
    queue_put(queue, item);
    lock.unlock();
    queue->not_empty->notify_one();
}

bool queue_try_push(BlockingQueue* queue, const void* item) {
    std::unique_lock lock(*queue->mutex);
    if (queue->count >= queue->capacity)
        return false;
    queue_put(queue, item);
    lock.unlock();
    queue->not_empty->notify_one();
    return true;
}

namespace {

void queue_take(BlockingQueue* queue, void* out) {
    memcpy(out, queue->storage + queue->item_size * queue->read_index, queue->item_size);
    queue->read_index = (queue->read_index + 1) % queue->capacity;
    queue->count--;
}

} // namespace

void queue_pop(BlockingQueue* queue, void* out) {
    std::unique_lock lock(*queue->mutex);
    queue->not_empty->wait(lock, [&] { return queue->count > 0; });
    queue_take(queue, out);
    lock.unlock();
    queue->not_full->notify_one();
}

bool queue_try_pop(BlockingQueue* queue, void* out) {
    std::unique_lock lock(*queue->mutex);
    if (queue->count == 0)
        return false;
    queue_take(queue, out);
    lock.unlock();
    queue->not_full->notify_one();
    return true;
}

int queue_size(BlockingQueue* queue) {
    std::lock_guard lock(*queue->mutex);
    return queue->count;
}

int queue_clear(BlockingQueue* queue) {
    std::lock_guard lock(*queue->mutex);
    int dropped = queue->count;
    queue->count = 0;
    queue->write_index = 0;
    queue->read_index = 0;
    queue->not_full->notify_all(); // every slot is free again
    return dropped;
}

void queue_free(BlockingQueue* queue) {
    free(queue->storage);
    delete queue->mutex;
    delete queue->not_empty;
    delete queue->not_full;
    queue->storage = nullptr;
    queue->mutex = nullptr;
    queue->not_empty = nullptr;
    queue->not_full = nullptr;
}

// ---- The mesher.

namespace {

inline bool solid_at(const uint32_t* solids, int x, int y, int z) {
    if (y < 0 || y > 63)
        return false;
    uint32_t bit = (uint32_t)map_depth_of(y) + 64u * ((uint32_t)(x & 511) + 512u * (uint32_t)(z & 511));
    return solids[bit >> 5] >> (bit & 31) & 1;
}

constexpr int SUN_WEIGHTS[9] = {18, 16, 14, 12, 10, 8, 6, 4, 2};

struct FaceRule {
    int face;
    int nx, ny, nz; // the neighbour cell tested
    float brightness;
};

// Emission order of the faces.
constexpr FaceRule FACE_RULES[6] = {
    {4, 0, 0, -1, 0.875f}, {5, 0, 0, 1, 0.625f}, {0, -1, 0, 0, 0.75f},
    {1, 1, 0, 0, 0.75f},   {3, 0, 1, 0, 1.0f},   {2, 0, -1, 0, 0.5f},
};

uint32_t rgba(int r, int g, int b) { return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16 | 0xFF000000u; }

// Occlusion factor of one vertex from the face's outer layer: the cells
// beside the vertex's corner (side1, side2) and diagonal to it.
float corner_occlusion(bool side1, bool side2, bool diagonal) {
    if (side1 && side2)
        return 0.25f;
    return 1.0f - 0.25f * (float)(side1 + side2 + diagonal);
}

// The occlusion factor at each of a face's four corners (1 everywhere when
// ambient occlusion is off). The factor at a corner depends only on the
// cells around that corner in the face's outer layer, so coplanar faces of
// one direction agree at every corner they share.
void face_occlusion(const uint32_t* solids, const FaceRule& rule, int x, int y, int z, bool ambient_occlusion,
                    float occlusion[4]) {
    if (!ambient_occlusion) {
        occlusion[0] = occlusion[1] = occlusion[2] = occlusion[3] = 1.0f;
        return;
    }
    // The eight cells around the face's neighbour, in the face's plane, read
    // once for the four corners.
    const int n[3] = {x + rule.nx, y + rule.ny, z + rule.nz};
    const int normal_axis = rule.nx ? 0 : (rule.ny ? 1 : 2);
    const int ua = normal_axis == 0 ? 1 : 0, va = normal_axis == 2 ? 1 : 2;
    bool ring[3][3];
    for (int du = -1; du <= 1; du++)
        for (int dv = -1; dv <= 1; dv++) {
            int c[3] = {n[0], n[1], n[2]};
            c[ua] += du;
            c[va] += dv;
            ring[du + 1][dv + 1] = (du || dv) && solid_at(solids, c[0], c[1], c[2]);
        }
    const int8_t* corners = TESSELATOR_FACES[rule.face];
    for (int v = 0; v < 4; v++) {
        int su = corners[3 * v + ua] ? 2 : 0, sv = corners[3 * v + va] ? 2 : 0;
        occlusion[v] = corner_occlusion(ring[su][1], ring[1][sv], ring[su][sv]);
    }
}

// The four corner colours of one face: the block's colour in the face's
// brightness, each corner darkened by its occlusion.
void face_colors(const FaceRule& rule, int r, int g, int b, const float occlusion[4], uint32_t colors[4]) {
    float f = rule.brightness;
    for (int v = 0; v < 4; v++) {
        float a = occlusion[v];
        colors[v] = rgba((int)(r * f * a), (int)(g * f * a), (int)(b * f * a));
    }
}

// Whether the occlusion over a face is linear (the corners' factors on one
// plane: opposite corners sum alike). Then interpolating it bilinearly, as a
// filtered texture does, gives the same shade at every point as the two
// triangles of a quad with those corner colours do.
bool occlusion_linear(const float occlusion[4]) {
    return occlusion[0] + occlusion[2] == occlusion[1] + occlusion[3];
}

// A corner's occlusion as a shade texel (the factors are quarters).
uint8_t shade_texel(float occlusion) { return (uint8_t)std::lround(occlusion * 255.0f); }

void face_coords(int face, int x, int y, int z, int16_t coords[12]) {
    const int8_t* corners = TESSELATOR_FACES[face];
    for (int v = 0; v < 4; v++) {
        coords[3 * v] = (int16_t)(x + corners[3 * v]);
        coords[3 * v + 1] = (int16_t)(y + corners[3 * v + 1]);
        coords[3 * v + 2] = (int16_t)(z + corners[3 * v + 2]);
    }
}

// The axis (0 x, 1 y, 2 z) and sense of each face group, in FACE_RULES order.
constexpr int RULE_AXIS[6] = {2, 2, 0, 0, 1, 1};
constexpr bool RULE_POSITIVE[6] = {false, true, false, true, true, false};

// A face emitted as it is: its corners and their colours.
struct SingleFace {
    int16_t coords[12];
    uint32_t colors[4];
};

// The cells of one group's planes: a chunk spans 16 columns on x and z and
// 64 cells on y, so every group has 16 x 16 x 64 cells.
constexpr int GROUP_CELLS = CHUNK_SIZE * CHUNK_SIZE * 64;

// A mesher's scratch, one per thread and reused from chunk to chunk, so that
// meshing a chunk allocates nothing once it has warmed up. Every mask cell
// is zero between chunks: joining clears each cell it takes, and it takes
// every cell that was set.
struct MeshScratch {
    std::vector<uint32_t> mask[6];
    std::vector<SingleFace> singles[6];
    int low_plane[6], high_plane[6]; // the planes of the mask in use, chunk-local
    int shelf_row[18], shelf_x[18];  // a textured mesh's open shelf of each height, x -1: none yet
    // A shaded mesh's occlusion at each corner of each group's planes,
    // (nu + 1) x (nv + 1) a plane: written for every corner of every face
    // put in the mask, so a rectangle reads only corners written this chunk.
    std::vector<float> corners[6];
};

// The corners of a group's planes, each the cell grid with one more row and
// column: 64 planes of 17 x 17 for tops and bottoms, 16 of 17 x 65 for sides.
constexpr int GROUP_CORNERS = std::max(64 * (CHUNK_SIZE + 1) * (CHUNK_SIZE + 1), CHUNK_SIZE * (CHUNK_SIZE + 1) * 65);

constexpr uint32_t WHITE = 0xFFFFFFFFu;

// A block of w x h texels on the shelf of its height; returns its corner.
void texels_place(ChunkTexels* texels, MeshScratch& scratch, int w, int h, int* x, int* y) {
    if (scratch.shelf_x[h] < 0 || scratch.shelf_x[h] + w > ChunkTexels::WIDTH) {
        scratch.shelf_row[h] = texels->rows;
        scratch.shelf_x[h] = 0;
        texels->rows += h;
        texels->rgba.resize((size_t)texels->rows * ChunkTexels::WIDTH, 0);
        if (texels->shaded)
            texels->shade.resize((size_t)texels->rows * ChunkTexels::WIDTH, 0);
    }
    *x = scratch.shelf_x[h];
    *y = scratch.shelf_row[h];
    scratch.shelf_x[h] += w;
}

MeshScratch& mesh_scratch() {
    thread_local MeshScratch scratch;
    if (scratch.mask[0].empty()) {
        for (std::vector<uint32_t>& m : scratch.mask)
            m.assign(GROUP_CELLS, 0);
        for (std::vector<float>& c : scratch.corners)
            c.assign(GROUP_CORNERS, 1.0f);
    }
    return scratch;
}

// The in-plane axes of a group on axis a, and their extents.
struct GroupAxes {
    int a, u, v, nu, nv;
};

GroupAxes group_axes(int rule) {
    int a = RULE_AXIS[rule];
    int u = a == 0 ? 2 : 0, v = a == 1 ? 2 : 1;
    const int extent[3] = {CHUNK_SIZE, 64, CHUNK_SIZE};
    return {a, u, v, extent[u], extent[v]};
}

// The corner (u, v) of plane p in a group's corner grid.
size_t corner_index(const GroupAxes& g, int p, int u, int v) {
    return ((size_t)p * (g.nv + 1) + v) * (g.nu + 1) + u;
}

// Joins the kept faces of one group into rectangles of one plane and one
// colour (of any colour, with `texels`: their colours go there) and appends
// them, clearing the mask as it goes.
void emit_joined(Tesselator* t, int rule, MeshScratch& scratch, int x0, int z0, ChunkTexels* texels) {
    if (scratch.low_plane[rule] > scratch.high_plane[rule])
        return;
    const GroupAxes g = group_axes(rule);
    const int origin[3] = {x0, 0, z0};
    const int face = FACE_RULES[rule].face;
    const int nu = g.nu, nv = g.nv;
    for (int s = scratch.low_plane[rule]; s <= scratch.high_plane[rule]; s++) {
        uint32_t* m = &scratch.mask[rule][(size_t)s * nu * nv];
        for (int j = 0; j < nv; j++)
            for (int i = 0; i < nu; i++) {
                uint32_t color = m[j * nu + i];
                if (!color)
                    continue;
                auto joins = [&](uint32_t cell) { return texels ? cell != 0 : cell == color; };
                int w = 1, h = 1;
                while (i + w < nu && joins(m[j * nu + i + w]))
                    w++;
                for (bool grows = true; grows && j + h < nv; h += grows)
                    for (int q = 0; q < w && grows; q++)
                        grows = joins(m[(j + h) * nu + i + q]);
                // A rectangle's texels: along u then v, or laid on their
                // side when it is taller than wide (shelves are at most 16).
                // A shaded mesh's block has a row and a column more: a shade
                // texel for every corner, a colour texel for every face.
                bool sideways = h > w;
                int tx = 0, ty = 0, pad = texels && texels->shaded ? 1 : 0;
                if (texels)
                    texels_place(texels, scratch, (sideways ? h : w) + pad, (sideways ? w : h) + pad, &tx, &ty);
                for (int r = 0; r < h; r++)
                    for (int q = 0; q < w; q++) {
                        uint32_t& cell = m[(j + r) * nu + i + q];
                        if (texels)
                            texels->rgba[(size_t)(sideways ? ty + q : ty + r) * ChunkTexels::WIDTH +
                                         (sideways ? tx + r : tx + q)] = cell;
                        cell = 0;
                    }
                if (pad) // the occlusion at every corner, laid out as the colours
                    for (int r = 0; r <= h; r++)
                        for (int q = 0; q <= w; q++)
                            texels->shade[(size_t)(sideways ? ty + q : ty + r) * ChunkTexels::WIDTH +
                                          (sideways ? tx + r : tx + q)] =
                                shade_texel(scratch.corners[rule][corner_index(g, s, i + q, j + r)]);
                int16_t coords[12];
                float uv[8];
                for (int k = 0; k < 4; k++) {
                    const int8_t* corner = TESSELATOR_FACES[face] + 3 * k;
                    int lo[3], hi[3];
                    lo[g.a] = s, hi[g.a] = s + 1;
                    lo[g.u] = i, hi[g.u] = i + w;
                    lo[g.v] = j, hi[g.v] = j + h;
                    for (int b = 0; b < 3; b++) {
                        int cell = b == g.a ? lo[b] + corner[b] : (corner[b] ? hi[b] : lo[b]);
                        coords[3 * k + b] = (int16_t)(origin[b] + cell);
                    }
                    int du = corner[g.u] ? w : 0, dv = corner[g.v] ? h : 0;
                    uv[2 * k] = (float)(tx + (sideways ? dv : du)); // in texels; scaled at the end
                    uv[2 * k + 1] = (float)(ty + (sideways ? du : dv));
                }
                if (texels) {
                    const uint32_t whites[4] = {WHITE, WHITE, WHITE, WHITE};
                    tesselator_quad_s_textured(t, coords, whites, uv);
                } else {
                    tesselator_color(t, color);
                    tesselator_quad_s(t, coords);
                }
            }
    }
}

// The plane of a face of block (x, y, z) on the rule's axis.
int16_t face_plane(int rule, int x, int y, int z) {
    const int p[3] = {x, y, z};
    return (int16_t)(p[RULE_AXIS[rule]] + (RULE_POSITIVE[rule] ? 1 : 0));
}

bool face_open(const uint32_t* solids, const FaceRule& rule, int x, int y, int z) {
    if (rule.face == 3)
        return y == 63 || !solid_at(solids, x, y + 1, z);
    if (rule.face == 2)
        return y != 0 && !solid_at(solids, x, y - 1, z);
    return !solid_at(solids, x + rule.nx, y + rule.ny, z + rule.nz);
}

} // namespace

int chunk_generate(const MapBlock* blocks, int count, const uint32_t* solids, bool ambient_occlusion,
                   Tesselator* t, ChunkFaceRanges* faces, bool greedy, ChunkTexels* texels) {
    MeshScratch& scratch = mesh_scratch();
    if (!greedy)
        texels = nullptr;
    uint32_t first_quad = t->quad_count;
    if (texels) {
        tesselator_enable_texcoords(t);
        texels->rgba.clear();
        texels->shade.clear();
        texels->shaded = texels->shaded && ambient_occlusion;
        texels->rows = 0;
        for (int& x : scratch.shelf_x)
            x = -1;
        // White for the faces that keep their corner colours, a 2 x 2 block
        // when shaded: its shade is read half a texel in.
        int x = 0, y = 0, n = ambient_occlusion ? 2 : 1;
        texels_place(texels, scratch, n, n, &x, &y);
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                texels->rgba[(size_t)j * ChunkTexels::WIDTH + i] = WHITE;
                if (texels->shaded)
                    texels->shade[(size_t)j * ChunkTexels::WIDTH + i] = 255;
            }
    }
    ChunkFaceRanges ranges;
    for (int r = 0; r < 6; r++) {
        ranges.low[r] = INT16_MAX;
        ranges.high[r] = INT16_MIN;
        scratch.singles[r].clear();
        scratch.low_plane[r] = INT32_MAX;
        scratch.high_plane[r] = INT32_MIN;
    }
    // Every block of a chunk lies in one 16 x 16 column square.
    int x0 = 0, z0 = 0;
    if (count > 0) {
        x0 = (int)(blocks[0].key >> 8 & 0xFFF) & ~(CHUNK_SIZE - 1);
        z0 = (int)(blocks[0].key >> 20 & 0xFFF) & ~(CHUNK_SIZE - 1);
    }
    int height = 1;
    for (int i = 0; i < count; i++) {
        uint32_t key = blocks[i].key;
        int depth = key & 0xFF, x = key >> 8 & 0xFFF, z = key >> 20 & 0xFFF;
        if (depth > 63)
            continue; // no such cell; never produced by the store
        int y = map_depth_of(depth);
        int local[3] = {x - x0, y, z - z0};
        bool in_square = local[0] >= 0 && local[0] < CHUNK_SIZE && local[2] >= 0 && local[2] < CHUNK_SIZE;
        if (y + 1 > height)
            height = y + 1;
        int s = 127;
        for (int k = 1; k <= 9 && y + k <= 63; k++)
            if (solid_at(solids, x, y + k, z - k))
                s -= SUN_WEIGHTS[k - 1];
        uint32_t color = blocks[i].color;
        int r = (int)(color >> 16 & 0xFF) * s / 127;
        int g = (int)(color >> 8 & 0xFF) * s / 127;
        int b = (int)(color & 0xFF) * s / 127;
        for (int n = 0; n < 6; n++) {
            const FaceRule& rule = FACE_RULES[n];
            if (!face_open(solids, rule, x, y, z))
                continue;
            int16_t plane = face_plane(n, x, y, z);
            ranges.low[n] = std::min(ranges.low[n], plane);
            ranges.high[n] = std::max(ranges.high[n], plane);
            SingleFace face;
            float occlusion[4];
            face_occlusion(solids, rule, x, y, z, ambient_occlusion, occlusion);
            face_colors(rule, r, g, b, occlusion, face.colors);
            // A face of one colour at all four corners joins its neighbours
            // of that colour; shading that varies over the face keeps it alone,
            // so joining never changes a colour anywhere. A shaded mesh
            // carries the occlusion in its shade texture instead, so a face
            // joins whenever that texture's interpolation shades it as its
            // corner colours would.
            bool uniform = face.colors[0] == face.colors[1] && face.colors[0] == face.colors[2] &&
                           face.colors[0] == face.colors[3];
            bool shaded = texels && texels->shaded;
            if (greedy && in_square && (shaded ? occlusion_linear(occlusion) : uniform)) {
                const GroupAxes ax = group_axes(n);
                int p = local[ax.a];
                uint32_t flat = face.colors[0];
                if (shaded) {
                    const float lit[4] = {1.0f, 1.0f, 1.0f, 1.0f};
                    uint32_t plain[4];
                    face_colors(rule, r, g, b, lit, plain);
                    flat = plain[0];
                    const int8_t* corners = TESSELATOR_FACES[rule.face];
                    for (int k = 0; k < 4; k++)
                        scratch.corners[n][corner_index(ax, p, local[ax.u] + corners[3 * k + ax.u],
                                                        local[ax.v] + corners[3 * k + ax.v])] = occlusion[k];
                }
                scratch.mask[n][((size_t)p * ax.nv + local[ax.v]) * ax.nu + local[ax.u]] = flat;
                scratch.low_plane[n] = std::min(scratch.low_plane[n], p);
                scratch.high_plane[n] = std::max(scratch.high_plane[n], p);
                continue;
            }
            face_coords(rule.face, x, y, z, face.coords);
            scratch.singles[n].push_back(face);
        }
    }
    for (int n = 0; n < 6; n++) {
        ranges.first[n] = t->quad_count;
        const float white_texel[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
        for (const SingleFace& f : scratch.singles[n])
            if (texels)
                tesselator_quad_s_textured(t, f.coords, f.colors, white_texel);
            else
                tesselator_quad_s_each(t, f.coords, f.colors, nullptr);
        if (greedy)
            emit_joined(t, n, scratch, x0, z0, texels);
        ranges.count[n] = t->quad_count - ranges.first[n];
    }
    if (texels) // texel units to the texture's
        for (uint32_t q = first_quad; q < t->quad_count; q++)
            for (int k = 0; k < 4; k++) {
                t->texcoords[8 * q + 2 * k] /= (float)ChunkTexels::WIDTH;
                t->texcoords[8 * q + 2 * k + 1] /= (float)texels->rows;
            }
    if (faces)
        *faces = ranges;
    return height;
}

void chunk_overview_pixels(const MapBlock* blocks, int count, uint8_t pixels[16 * 16 * 4]) {
    for (int i = count - 1; i >= 0; i--) {
        if (i < count - 1 && blocks[i].key == blocks[i + 1].key)
            continue;
        uint32_t key = blocks[i].key;
        int x = key >> 8 & 0xFFF, z = key >> 20 & 0xFFF;
        uint32_t color = blocks[i].color;
        uint8_t* p = pixels + 4 * ((z % 16) * 16 + x % 16);
        if (x % 64 == 0 || z % 64 == 0) {
            p[0] = p[1] = p[2] = 255;
        } else {
            p[0] = color >> 16 & 0xFF;
            p[1] = color >> 8 & 0xFF;
            p[2] = color & 0xFF;
        }
        p[3] = 255;
    }
}

// ---- Workers.

namespace {

std::atomic<uint32_t> map_generation{1};
// Jobs a worker has taken and not yet handed back as a result.
std::atomic<int> jobs_in_flight{0};
std::atomic<int> worker_total{0};
// Main thread only. Never destroyed: a test that leaves workers running must
// not end in std::terminate at exit (the client's exit path joins them).
std::vector<std::thread>& worker_threads = *new std::vector<std::thread>;

// Results taken from the queue and not yet uploaded: the newest per chunk.
// Main thread only; the count is read by chunk_pending.
struct WaitingResult {
    ChunkResult result;
    bool full;
};
WaitingResult waiting[CHUNKS_PER_SIDE][CHUNKS_PER_SIDE];
std::atomic<int> waiting_count;

// The shared solid bits and the generation they are at least as new as.
std::mutex snapshot_mutex;
std::shared_ptr<const uint32_t> snapshot;
uint32_t snapshot_generation;

std::shared_ptr<const uint32_t> solids_for(uint32_t generation) {
    std::lock_guard lock(snapshot_mutex);
    // Wrap-safe "older than": generations only grow.
    if (!snapshot || (int32_t)(snapshot_generation - generation) < 0) {
        uint32_t now = map_generation.load();
        snapshot.reset(map_copy_solids(), free);
        snapshot_generation = now;
    }
    return snapshot;
}

// Takes the oldest job; from now on a change to its chunk queues another.
// The generation is read after the job left the queue under the queue's
// lock, so every change whose job was merged into this one is in it.
void job_take(ChunkJob* job, uint32_t* generation) {
    std::unique_lock lock(*chunk_jobs.mutex);
    chunk_jobs.not_empty->wait(lock, [] { return chunk_jobs.count > 0; });
    queue_take(&chunk_jobs, job);
    if (job->chunk) {
        job->chunk->job_waiting = 0;
        jobs_in_flight++;
    }
    lock.unlock();
    *generation = map_generation.load();
}

// Queues a job unless its chunk has one waiting. Stop jobs (no chunk) are
// always queued; the queue is emptied before they are.
bool job_put(const ChunkJob& job) {
    std::unique_lock lock(*chunk_jobs.mutex);
    if (job.chunk && job.chunk->job_waiting)
        return false;
    if (chunk_jobs.count >= chunk_jobs.capacity) {
        // Cannot happen: one slot per chunk, and stop jobs follow a clear.
        log_error("Chunk job queue full, job for %i %i dropped", job.x, job.z);
        return false;
    }
    queue_put(&chunk_jobs, &job);
    if (job.chunk)
        job.chunk->job_waiting = 1;
    lock.unlock();
    chunk_jobs.not_empty->notify_one();
    return true;
}

// Empties the job queue; returns the number of chunk jobs dropped.
int jobs_clear() {
    if (!chunk_jobs.storage)
        return 0; // before chunk_init
    std::lock_guard lock(*chunk_jobs.mutex);
    int dropped = 0;
    for (int i = 0; i < chunk_jobs.count; i++) {
        const ChunkJob* job =
            (const ChunkJob*)(chunk_jobs.storage + sizeof(ChunkJob) * ((chunk_jobs.read_index + i) % chunk_jobs.capacity));
        if (job->chunk) {
            job->chunk->job_waiting = 0;
            dropped++;
        }
    }
    chunk_jobs.count = 0;
    chunk_jobs.write_index = 0;
    chunk_jobs.read_index = 0;
    return dropped;
}

void chunk_worker() {
    for (;;) {
        ChunkJob job;
        uint32_t generation;
        job_take(&job, &generation);
        if (!job.chunk)
            break;
        ChunkResult result;
        memset(result.pixels, 0, sizeof result.pixels);
        result.chunk = job.chunk;
        result.generation = generation;
        tesselator_create(&result.tesselator, VERTEX_SHORT, false);
        result.texels = nullptr;
        result.shade = nullptr;
        result.texture_rows = 0;
        int count = 0;
        MapBlock* blocks = map_copy_blocks(job.x, job.z, &count);
        std::shared_ptr<const uint32_t> solids =
            job.shared_solids ? solids_for(generation) : std::shared_ptr<const uint32_t>(map_copy_solids(), free);
        thread_local ChunkTexels texels;
        ChunkTexels* textured = job.greedy && job.textured ? &texels : nullptr;
        texels.shaded = job.shaded;
        result.height = chunk_generate(blocks, count, solids.get(), job.ambient_occlusion, &result.tesselator,
                                       &result.faces, job.greedy, textured);
        if (textured && texels.rows > CHUNK_TEXTURE_MAX_ROWS) { // again, each colour in its vertices
            tesselator_release(&result.tesselator);
            tesselator_create(&result.tesselator, VERTEX_SHORT, false);
            textured = nullptr;
            chunk_generate(blocks, count, solids.get(), job.ambient_occlusion, &result.tesselator, &result.faces,
                           job.greedy);
        }
        if (textured) {
            size_t bytes = texels.rgba.size() * sizeof(uint32_t);
            result.texels = (uint32_t*)malloc(bytes);
            CHECK_ALLOC(result.texels, "chunk_worker");
            memcpy(result.texels, texels.rgba.data(), bytes);
            result.texture_rows = texels.rows;
            if (texels.shaded) {
                result.shade = (uint8_t*)malloc(texels.shade.size());
                CHECK_ALLOC(result.shade, "chunk_worker");
                memcpy(result.shade, texels.shade.data(), texels.shade.size());
            }
        }
        chunk_overview_pixels(blocks, count, result.pixels);
        free(blocks);
        solids.reset();
        queue_push(&chunk_results, &result);
        jobs_in_flight--; // after the push: the job is counted all the way
    }
    worker_total--;
}

void push_job(int cx, int cz) {
    if (!chunk_jobs.storage)
        return; // before chunk_init: the first map load queues everything
    // The lit fog takes the faces' colours as the material, before the
    // texture: a textured mesh would lose them, so it joins by colour.
    ChunkJob job = {cx, cz, &chunks[cz][cx], settings.ambient_occlusion, chunk_shared_solids,
                    settings.greedy_meshing != 0, settings.smooth_fog == 0, chunk_shade_occlusion};
    job_put(job);
}

} // namespace

void chunk_result_release(ChunkResult* result) {
    tesselator_release(&result->tesselator);
    free(result->texels);
    free(result->shade);
    result->texels = nullptr;
    result->shade = nullptr;
}

int chunk_worker_count(int cores) {
    if (cores > 31)
        return 16;
    if (cores > 3)
        return cores / 2;
    return 1;
}

void chunk_init_tables() {
    for (int z = 0; z < CHUNKS_PER_SIDE; z++)
        for (int x = 0; x < CHUNKS_PER_SIDE; x++) {
            Chunk& c = chunks[z][x];
            memset(&c.mesh, 0, sizeof c.mesh);
            c.texture = 0;
            c.shade_texture = 0;
            c.texture_rows = 0;
            c.shaded = 0;
            c.textured = 0;
            memset(&c.faces, 0, sizeof c.faces);
            c.height = 1;
            c.has_mesh = 0;
            c.x = x;
            c.z = z;
            c.generation = 0;
            c.job_waiting = 0;
        }
    if (!chunk_jobs.storage)
        queue_init(&chunk_jobs, sizeof(ChunkJob), CHUNK_QUEUE_CAPACITY);
    else
        jobs_clear(); // jobs for the chunks just reset
    if (!chunk_results.storage)
        queue_init(&chunk_results, sizeof(ChunkResult), CHUNK_QUEUE_CAPACITY);
}

void chunk_start_workers(int count) {
    for (int i = 0; i < count; i++) {
        worker_total++;
        worker_threads.emplace_back(chunk_worker);
    }
}

namespace {

void drop_waiting();

// Releases every result that has arrived, unread.
void drop_results() {
    static ChunkResult result; // main thread only
    while (queue_try_pop(&chunk_results, &result)) {
        chunk_result_release(&result);
    }
    drop_waiting();
}

} // namespace

void chunk_stop_workers() {
    if (worker_threads.empty())
        return;
    jobs_clear();
    ChunkJob stop = {0, 0, nullptr, 0, false, false};
    for (size_t i = 0; i < worker_threads.size(); i++)
        job_put(stop);
    // A worker may be waiting for room in the result queue.
    while (worker_total.load() > 0) {
        drop_results();
        std::this_thread::yield();
    }
    for (std::thread& worker : worker_threads)
        worker.join();
    worker_threads.clear();
    drop_results();
}

int chunk_worker_total() { return worker_total.load(); }

bool chunk_shade_occlusion = true;

void chunk_init() {
    // The shade takes texture unit 1 and the fog unit 2.
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    if (units < 3)
        chunk_shade_occlusion = false;
    chunk_init_tables();
    int workers = chunk_worker_count(chunk_processor_count());
    log_info("%i cores enabled for chunk generation", workers);
    chunk_start_workers(workers);
}

void chunk_block_update(int x, int y, int z) {
    map_generation++;
    push_job((x & 511) / CHUNK_SIZE, (z & 511) / CHUNK_SIZE);
}

void chunk_rebuild_all() {
    map_generation++;
    jobs_clear();
    for (int z = 0; z < CHUNKS_PER_SIDE; z++)
        for (int x = 0; x < CHUNKS_PER_SIDE; x++)
            push_job(x, z);
}

int chunk_pending() {
    if (!chunk_jobs.storage || !chunk_results.storage)
        return 0;
    // A job moves from the queue to a worker to the results, never back:
    // reading the stages in that order counts each at least once.
    int queued = queue_size(&chunk_jobs);
    int running = jobs_in_flight.load();
    return queued + running + queue_size(&chunk_results) + waiting_count.load();
}

namespace {

void drop_waiting() {
    for (auto& row : waiting)
        for (WaitingResult& slot : row)
            if (slot.full) {
                chunk_result_release(&slot.result);
                slot.full = false;
                waiting_count--;
            }
}

bool older(uint32_t a, uint32_t b) { return (int32_t)(a - b) < 0; } // generations wrap

// Moves every result that has arrived to its chunk's slot; of two results
// for one chunk the older is released unread.
void take_results() {
    static ChunkResult result; // 1 KiB; the main thread is the only caller
    while (queue_try_pop(&chunk_results, &result)) {
        WaitingResult& slot = waiting[result.chunk->z][result.chunk->x];
        if (!slot.full) {
            slot.result = result;
            slot.full = true;
            waiting_count++;
        } else if (older(result.generation, slot.result.generation)) {
            chunk_result_release(&result);
        } else {
            chunk_result_release(&slot.result);
            slot.result = result;
        }
    }
}

// Fills one of a chunk's textures with `data` (rows of ChunkTexels::WIDTH
// texels, packed to `alignment` bytes), made the first time; with no data, a texture
// the chunk had goes back (the chunk of another map, say) rather than
// waiting, map after map, for a mesh that needs one. True when it holds data.
bool set_chunk_texture(GLuint* texture, const void* data, GLint internal_format, GLenum format, int alignment,
                       GLint filter, int rows) {
    if (!data) {
        if (*texture)
            glDeleteTextures(1, texture);
        *texture = 0;
        return false;
    }
    if (!*texture)
        glGenTextures(1, texture);
    glBindTexture(GL_TEXTURE_2D, *texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glTexImage2D(GL_TEXTURE_2D, 0, internal_format, ChunkTexels::WIDTH, rows, 0, format, GL_UNSIGNED_BYTE, data);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void upload(ChunkResult* result) {
    Chunk* c = result->chunk;
    if (c->has_mesh && older(result->generation, c->generation)) {
        chunk_result_release(result);
        return;
    }
    c->generation = result->generation;
    if (!c->has_mesh) {
        mesh_buffer_create(&c->mesh, true, false);
        c->has_mesh = 1;
    }
    c->height = result->height;
    c->faces = result->faces;
    // The colours are read texel by texel, the shade between its corners.
    c->textured = set_chunk_texture(&c->texture, result->texels, GL_RGBA8, GL_RGBA, 4, GL_NEAREST,
                                    result->texture_rows);
    c->texture_rows = result->texture_rows;
    c->shaded = set_chunk_texture(&c->shade_texture, result->shade, GL_LUMINANCE8, GL_LUMINANCE, 1, GL_LINEAR,
                                  result->texture_rows);
    // The shade is read through the same coordinates on the next unit.
    c->mesh.texcoord_units = c->shaded ? 2 : 1;
    tesselator_to_buffer(&result->tesselator, &c->mesh);
    chunk_result_release(result);
    if (overview_texture.texture) {
        glBindTexture(GL_TEXTURE_2D, overview_texture.texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, c->x * 16, c->z * 16, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, result->pixels);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

// Squared horizontal distance from the camera to the chunk's centre, the
// nearest copy of the wrapping map.
float camera_distance(int x, int z) {
    float dx = std::fabs(camera.x - (x * CHUNK_SIZE + 8.0f));
    float dz = std::fabs(camera.z - (z * CHUNK_SIZE + 8.0f));
    dx = std::fmod(dx, 512.0f);
    dz = std::fmod(dz, 512.0f);
    dx = std::min(dx, 512.0f - dx);
    dz = std::min(dz, 512.0f - dz);
    float d = dx * dx + dz * dz;
    return d == d ? d : 0.0f; // a camera that is not a number sorts nothing
}

} // namespace

double chunk_upload_budget = 0.004;

void chunk_apply_results() {
    chunk_stats.uploads = 0;
    if (!chunk_results.storage)
        return;
    take_results();
    if (waiting_count.load() == 0)
        return;
    struct Candidate {
        float distance;
        WaitingResult* slot;
    };
    static Candidate order[CHUNKS_PER_SIDE * CHUNKS_PER_SIDE];
    int n = 0;
    for (int z = 0; z < CHUNKS_PER_SIDE; z++)
        for (int x = 0; x < CHUNKS_PER_SIDE; x++)
            if (waiting[z][x].full)
                order[n++] = {camera_distance(x, z), &waiting[z][x]};
    std::sort(order, order + n, [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
        // At least one a frame, so that the world always fills in.
        if (i > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
                         >= chunk_upload_budget)
            break;
        upload(&order[i].slot->result);
        order[i].slot->full = false;
        waiting_count--;
        chunk_stats.uploads++;
    }
}

// ---- Drawing.

namespace {

constexpr int MAX_DRAWN = 2048;
ChunkDrawEntry drawn[MAX_DRAWN];
int drawn_count;

int wrap_offset(int i) { return i < 0 ? -1 : (i > 31 ? 1 : 0); }

// The vertex ranges of the face groups that may show from `eye` (in the
// mesh's own coordinates), neighbours joined; returns how many. A group
// shows when the eye lies in front of at least one of its planes: a face
// seen from behind is culled by the driver in any case, so leaving the
// group out changes no pixel. Half a block of slack covers rounding.
int facing_ranges(const ChunkFaceRanges& f, const float eye[3], int32_t first[6], int32_t count[6]) {
    int n = 0;
    for (int r = 0; r < CHUNK_DIRECTIONS; r++) {
        if (f.count[r] == 0)
            continue;
        float e = eye[RULE_AXIS[r]];
        bool shows = RULE_POSITIVE[r] ? e > (float)f.low[r] - 0.5f : e < (float)f.high[r] + 0.5f;
        if (!chunk_face_culling)
            shows = true;
        if (!shows)
            continue;
        int32_t start = (int32_t)(4 * f.first[r]), length = (int32_t)(4 * f.count[r]);
        if (n > 0 && first[n - 1] + count[n - 1] == start) {
            count[n - 1] += length;
        } else {
            first[n] = start;
            count[n] = length;
            n++;
        }
    }
    return n;
}

// Binds a chunk's shade texture to unit 1, read half a texel further in
// than its colours (its texels sit at the faces' corners), or turns unit 1
// off for a chunk without one.
void shade_bind(const Chunk* c, bool* shading) {
    glActiveTexture(GL_TEXTURE1);
    if (c->shaded != *shading) {
        *shading = c->shaded;
        if (*shading) {
            glEnable(GL_TEXTURE_2D);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        } else {
            glDisable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    if (c->shaded) {
        glBindTexture(GL_TEXTURE_2D, c->shade_texture);
        glTranslatef(0.5f / (float)ChunkTexels::WIDTH, 0.5f / (float)c->texture_rows, 0.0f);
    }
    glMatrixMode(GL_MODELVIEW);
    glActiveTexture(GL_TEXTURE0);
}

} // namespace

bool chunk_face_culling = true;

void chunk_draw_all() {
    float d = settings.render_distance;
    int m = (int)((d + 15.0f) * 0.0625f + 1.0f);
    float reach = (d + 22.624f) * (d + 22.624f);
    int n = 0;
    for (int j = -m; j <= 31 + m; j++)
        for (int i = -m; i <= 31 + m; i++) {
            float cx = (i + 0.5f) * 16.0f, cz = (j + 0.5f) * 16.0f;
            float ddx = camera.x - cx, ddz = camera.z - cz;
            if (reach < ddx * ddx + ddz * ddz)
                continue;
            Chunk* c = &chunks[(j % 32 + 32) % 32][(i % 32 + 32) % 32];
            if (frustum_box_test(cx, 0.0f, cz, 8.0f, (float)c->height) == 0)
                continue;
            if (n == MAX_DRAWN)
                continue;
            // Nearest first by where this copy is drawn, so the repeated
            // world sorts like the map itself.
            drawn[n++] = {c, wrap_offset(i), wrap_offset(j), (int)(ddx * ddx + ddz * ddz)};
        }
    std::sort(drawn, drawn + n, [](const ChunkDrawEntry& a, const ChunkDrawEntry& b) { return a.distance < b.distance; });
    drawn_count = n;
    chunk_stats.draw_calls = 0;
    chunk_stats.vertices = 0;
    float eye[3];
    matrix_view_eye(eye);
    // Under a parallel projection every face of a group faces the same way
    // whatever the eye: nothing is left out then.
    bool perspective = projection_matrix[15] == 0.0f;
    // Textured meshes take their joined faces' colours from texture unit 0,
    // times the vertex colours (white there); the fog's unit follows.
    GLint active_unit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active_unit);
    glActiveTexture(GL_TEXTURE0);
    GLboolean was_textured = glIsEnabled(GL_TEXTURE_2D);
    GLint env_mode = GL_MODULATE;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env_mode);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    bool textured = was_textured;
    bool shading = false; // unit 1 holds a shade texture
    for (int k = 0; k < n; k++) {
        ChunkDrawEntry& e = drawn[k];
        if (!e.chunk->has_mesh)
            continue;
        Chunk* c = e.chunk;
        int32_t first[6], count[6];
        int ranges = 1;
        first[0] = 0;
        count[0] = (int32_t)c->mesh.vertex_count;
        if (perspective && !mesh_buffer_is_list(&c->mesh)) {
            const float local[3] = {eye[0] - 512.0f * e.wx, eye[1], eye[2] - 512.0f * e.wz};
            ranges = facing_ranges(c->faces, local, first, count);
        }
        if (ranges == 0 || count[0] == 0)
            continue;
        if (c->textured != textured) {
            textured = c->textured;
            if (textured)
                glEnable(GL_TEXTURE_2D);
            else
                glDisable(GL_TEXTURE_2D);
        }
        if (c->textured)
            glBindTexture(GL_TEXTURE_2D, c->texture);
        if (c->shaded || shading)
            shade_bind(c, &shading);
        matrix_push();
        matrix_translate(512.0f * e.wx, 0.0f, 512.0f * e.wz);
        matrix_send_modelview();
        mesh_buffer_draw_ranges(&c->mesh, VERTEX_SHORT, first, count, ranges);
        matrix_pop();
        chunk_stats.draw_calls++;
        for (int r = 0; r < ranges; r++)
            chunk_stats.vertices += count[r];
    }
    if (shading) {
        Chunk none = {};
        shade_bind(&none, &shading);
    }
    if (textured != (was_textured != 0)) {
        if (was_textured)
            glEnable(GL_TEXTURE_2D);
        else
            glDisable(GL_TEXTURE_2D);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, env_mode);
    glActiveTexture((GLenum)active_unit);
}

const ChunkDrawEntry* chunk_draw_list(int* count) {
    *count = drawn_count;
    return drawn;
}

bool chunk_fog_active;

namespace {

// The fog's texture unit: after the chunks' colours (unit 0) and shade (1).
GLenum fog_unit() { return chunk_shade_occlusion ? GL_TEXTURE2 : GL_TEXTURE1; }

} // namespace

void fog_begin() {
    chunk_fog_active = true;
    float d = settings.render_distance;
    if (settings.smooth_fog) {
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT1);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT, GL_DIFFUSE);
        const float ambient[4] = {fog_color[0], fog_color[1], fog_color[2], 1.0f};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        const float position[4] = {camera.x, 64.0f * d / 16.0f, camera.z, 1.0f};
        const float direction[3] = {0.0f, -1.0f, 0.0f};
        const float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const float light_ambient[4] = {-fog_color[0], -fog_color[1], -fog_color[2], 1.0f};
        glLightfv(GL_LIGHT1, GL_POSITION, position);
        glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, direction);
        glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT1, GL_AMBIENT, light_ambient);
        glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, tanf(16.0f / 64.0f) / 3.1415f * 180.0f);
        glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 128.0f);
        glNormal3f(0.0f, 1.0f, 0.0f);
        return;
    }
    glActiveTexture(fog_unit());
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, fog_texture.texture);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, fog_color);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const float t_plane[4] = {0.5f / d, 0.0f, 0.0f, 0.5f - camera.x * 0.5f / d};
    const float s_plane[4] = {0.0f, 0.0f, 0.5f / d, 0.5f - camera.z * 0.5f / d};
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    glTexGenfv(GL_T, GL_EYE_PLANE, t_plane);
    glTexGenfv(GL_S, GL_EYE_PLANE, s_plane);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glActiveTexture(GL_TEXTURE0);
}

void fog_end() {
    chunk_fog_active = false;
    if (settings.smooth_fog) {
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_LIGHT1);
        glDisable(GL_LIGHTING);
        const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        return;
    }
    glActiveTexture(fog_unit());
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
}

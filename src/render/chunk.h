// chunk: the world's meshes, built by worker threads, 16 x 16 columns each.
//
// The 512 x 512 map is 32 x 32 chunks. Each chunk owns one MeshBuffer with a
// coloured quad per visible block face. Workers mesh from private copies of
// the map (taken under the map's lock, meshed without it) and hand results
// back through a queue; the main thread uploads them at the start of frames,
// a few milliseconds' worth per frame.
// Drawing culls by distance and frustum, draws nearest first and repeats the
// map on all sides so the world wraps at its edges.
//
// A chunk has at most one job waiting: a change to a chunk whose job has not
// been taken yet needs no second job, since the worker that takes it copies
// the map as it is then. So the job queue (one slot per chunk) never fills,
// and a block change never waits for the workers.
//
// Workers share one immutable copy of the solid bits per map state: every
// map change reaches this module (chunk_block_update, chunk_rebuild_all)
// after it is made, which advances a generation; a job needs a copy at least
// as new as the generation current when a worker took it, so one copy
// serves every job taken before the next change.
#pragma once

#include "world/fog.h"
#include "world/map.h"
#include "render/tesselator.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

constexpr int CHUNK_SIZE = 16;
constexpr int CHUNKS_PER_SIDE = 32;
constexpr int CHUNK_QUEUE_CAPACITY = 1024;

// A chunk mesh's faces grouped by the way they face, in this order: -z, +z,
// -x, +x, +y (tops), -y (bottoms). A group whose faces all point away from
// the eye is not drawn: the driver would only transform its vertices to
// cull them.
constexpr int CHUNK_DIRECTIONS = 6;
struct ChunkFaceRanges {
    uint32_t first[CHUNK_DIRECTIONS], count[CHUNK_DIRECTIONS]; // in quads
    // The lowest and highest plane the group's faces lie in, on its axis.
    int16_t low[CHUNK_DIRECTIONS], high[CHUNK_DIRECTIONS];
};

struct Chunk {
    MeshBuffer mesh;   // VERTEX_SHORT quads with colours, no normals
    uint32_t texture;  // the joined faces' colours (ChunkTexels), when textured
    uint32_t shade_texture; // their corners' occlusion, when shaded
    int texture_rows;
    uint8_t textured;  // the mesh's quads take their colours from `texture` too
    uint8_t shaded;    // ... and their occlusion from `shade_texture`
    ChunkFaceRanges faces; // the mesh's groups
    int height;        // highest block y + 1; 1 before the first build
    uint8_t has_mesh;  // the mesh buffer exists
    int x, z;          // 0 to 31
    uint32_t generation; // map state of the job whose mesh is shown
    uint8_t job_waiting; // a job for it is queued, not yet taken (under the job queue's lock)
};

struct ChunkJob {
    int x, z;
    Chunk* chunk;             // none: a worker stops
    int ambient_occlusion;
    bool shared_solids;
    bool greedy;   // join faces of one colour at every corner
    bool textured; // ... of any colour, their colours in a texture
    bool shaded;   // ... with ambient occlusion, the occlusion in a second texture
};

struct ChunkResult {
    Chunk* chunk;
    uint32_t generation; // map state when the job was taken
    int height;
    Tesselator tesselator;     // the mesh; the main thread releases it
    uint32_t* texels;          // a textured mesh's texture, ChunkTexels::WIDTH a row, or null
    uint8_t* shade;            // a shaded mesh's occlusion texture, laid out alike, or null
    int texture_rows;
    ChunkFaceRanges faces;
    uint8_t pixels[16 * 16 * 4]; // overview, row by row along z, x fastest
};

// A fixed-capacity FIFO shared between threads; push waits while full, pop
// while empty. Waiting consumers and producers sleep on separate conditions
// so that each change wakes one thread that can act on it, not all of them.
struct BlockingQueue {
    size_t item_size;
    int capacity;
    int count;
    int write_index;
    int read_index;
    uint8_t* storage;
    std::mutex* mutex;
    std::condition_variable* not_empty;
    std::condition_variable* not_full;
};

void queue_init(BlockingQueue* queue, size_t item_size, int capacity);
void queue_push(BlockingQueue* queue, const void* item);
// Pushes when there is room; false (nothing pushed) when full.
bool queue_try_push(BlockingQueue* queue, const void* item);
void queue_pop(BlockingQueue* queue, void* out);
// Pops when there is an item; false (nothing popped) when empty.
bool queue_try_pop(BlockingQueue* queue, void* out);
int queue_size(BlockingQueue* queue);
int queue_clear(BlockingQueue* queue); // returns the number of items dropped
void queue_free(BlockingQueue* queue);  // nobody may be waiting on it

extern Chunk chunks[CHUNKS_PER_SIDE][CHUNKS_PER_SIDE]; // [z][x]
extern BlockingQueue chunk_jobs;
extern BlockingQueue chunk_results;

// Whether chunk_draw_all leaves out the face groups that point away from the
// eye (on; tests compare with it off).
extern bool chunk_face_culling;

// What the last chunk_draw_all drew and what chunk_apply_results uploaded.
struct ChunkStats {
    int draw_calls;
    long vertices;
    int uploads; // results uploaded by the last chunk_apply_results
};
extern ChunkStats chunk_stats;

// Whether textured meshes with ambient occlusion carry it in a shade texture
// (ChunkTexels), so that unevenly shaded faces join too. On when the driver
// has three texture units (colour, shade, fog); set before queuing.
extern bool chunk_shade_occlusion;

// Whether workers share one copy of the solid bits per map state (true) or
// copy them for every job. Both give the same meshes; set before queuing.
extern bool chunk_shared_solids;

// Workers for n processors: 16 when n > 31, n / 2 when 3 < n <= 31, else 1.
int chunk_worker_count(int cores);

// Fills the table, creates the queues and starts the workers (logs
// "%i cores enabled for chunk generation"). Once, after the GL context exists.
void chunk_init();
// The logical processors online, at least one (the pool's size follows it).
int chunk_processor_count();
// The table and queues without workers (tests and benchmarks).
void chunk_init_tables();
// Starts `count` more workers; chunk_stop_workers drops the waiting jobs,
// ends every running worker and joins it (results still arriving meanwhile
// are released unread, so a worker never waits on a full result queue).
// Nothing a worker uses may be destroyed before it returns: the exit path
// calls it first.
void chunk_start_workers(int count);
void chunk_stop_workers();
int chunk_worker_total();

// Queues a rebuild of the chunk holding column (x, z), unless one is waiting
// already; y is not used. The map store calls it after a block change,
// outside its lock. Never waits and never uploads.
void chunk_block_update(int x, int y, int z);

// Queues every chunk, after a map has been loaded.
void chunk_rebuild_all();

// Jobs queued, being meshed or waiting to be applied: 0 once the meshes
// match the map. Counted from the queues themselves, so it cannot drift.
int chunk_pending();

// Main thread, once per frame before drawing: takes every result that has
// arrived and uploads them (meshes and overview pixels), the chunks nearest
// the camera first, for at most chunk_upload_budget seconds (at least one a
// frame); the rest wait for the next frames, so that a whole new map does
// not hold one frame for all its 1024 uploads. Two jobs for one chunk may
// finish out of order; a result from a job queued before the newer one
// waiting or shown is dropped, so an old mesh never replaces a newer one.
void chunk_apply_results();
extern double chunk_upload_budget;

// Draws the visible chunks, `model_matrix` current.
void chunk_draw_all();

// What the last chunk_draw_all selected, nearest first: the chunk and the
// copy of the map it was drawn in (wrap offsets -1, 0, 1 on x and z).
struct ChunkDrawEntry {
    Chunk* chunk;
    int wx, wz;
    int distance; // squared horizontal distance, truncated
};
const ChunkDrawEntry* chunk_draw_list(int* count);

// The sky and fog colour: fog_color (world/fog.h).

// Bracket the drawing of the world with fog (lighting fog when smooth_fog is
// set, a texture on unit 1 otherwise).
void fog_begin();
void fog_end();
// Between fog_begin and fog_end (models mix in the fog only then).
extern bool chunk_fog_active;

// Frees what a result holds (its mesh and texture).
void chunk_result_release(ChunkResult* result);

// ---- The mesher itself, pure: no map, no lock, no OpenGL.

// The colours of a textured mesh's joined faces: each rectangle of faces
// has a block of texels, one a face, on a shelf of the block's height
// (at most 16: a rectangle taller than wide is laid on its side). Texel
// (0, 0) is white, for the faces that keep their colours at their corners.
//
// With ambient occlusion and `shaded` asked for by the caller (left saying
// whether the mesh is shaded) the mesh is shaded: a rectangle's block has one
// more row and column, and `shade` holds, at the same places, the
// occlusion at each corner of its faces (255 unoccluded). Sampled with
// linear filtering half a texel further in, it shades every face between
// its corners as the faces' own corner colours would, so faces shaded
// unevenly join too (those whose occlusion is linear across them, which
// the filter reproduces exactly). The white block is then 2 x 2.
struct ChunkTexels {
    static constexpr int WIDTH = 128;
    std::vector<uint32_t> rgba; // WIDTH texels a row, R, G, B, A bytes
    std::vector<uint8_t> shade; // WIDTH texels a row, when shaded
    int rows = 0;
    bool shaded = false;
};
// The most rows a chunk's texture may have; a chunk needing more (a hostile
// map's checkerboard) is meshed without the texture.
constexpr int CHUNK_TEXTURE_MAX_ROWS = 1024;

// Appends the visible faces of the listed blocks (one chunk's) to `t`,
// grouped by direction into `faces` when given, and returns the chunk height
// (largest y + 1, 1 for an empty list). `solids` is the map's solid bits
// (bit depth + 64 (x + 512 z)); x and z wrap. With `greedy`, neighbouring
// faces of one plane that have one colour at all four corners (ambient
// occlusion included) are joined into rectangles; a face shaded unevenly
// stays alone, so no colour changes anywhere. With `greedy` and `texels`,
// the rectangles join faces of any colour (of one colour at every corner
// each) and take their colours from `texels` (texture coordinates in `t`,
// normalised to the texture, the quads' own colours white); the faces
// shaded unevenly keep their colours and sample its white texel.
int chunk_generate(const MapBlock* blocks, int count, const uint32_t* solids, bool ambient_occlusion,
                   Tesselator* t, ChunkFaceRanges* faces = nullptr, bool greedy = false,
                   ChunkTexels* texels = nullptr);
// The 16 x 16 overview pixels of the listed blocks: the topmost block's
// colour, white on the grid lines every 64 blocks. Columns without blocks
// stay as they were.
void chunk_overview_pixels(const MapBlock* blocks, int count, uint8_t pixels[16 * 16 * 4]);

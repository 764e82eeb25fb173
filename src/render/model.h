// model: the voxel models of players, tools, weapons and items (KV6 files),
// their drawing and two geometric questions about a placed model.
//
// A model is drawn either as one screen-facing point per voxel (setting
// voxlap_models) or as small lit cubes, their equal neighbouring faces
// joined, at a coarser level of detail when its voxels are under one and a
// half pixels on screen (model_mesh); a spent case a few pixels long may be
// drawn as its box (kv6_draw_box). Voxels of pure black take the colour
// of a team, so one model serves both teams. The meshes are built on the
// first draw after loading or after models_invalidate and then reused.
//
// Model axes map to world axes as: model x -> world x, model z (up) ->
// world y, model y -> world z. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/tesselator.h"
#include "world/model_shape.h"

// One voxel: z counts from the bottom of the model; colour holds the file's
// colour in bits 0-23 (blue in 0-7, red in 16-23) and the normal index in
// bits 24-31.
struct Kv6Voxel {
    uint16_t x, y, z;
    uint8_t vis; // visible faces: bit 0 -x, 1 +x, 2 -y, 3 +y, 4 top, 5 bottom
    uint32_t color;
};

// What a model's box needs to take in its team's colour: the coloured
// voxels' average colour (0 to 255; the model colour's for a colourless
// model) and the share of the voxels that are the team's.
struct ModelBoxMix {
    float rgb[3];
    float team;
};

// Coarser levels of detail of the lit cubes kept beside the full mesh.
constexpr int KV6_COARSE_LEVELS = 2;

// The box (sizes, pivots, scale) is the ModelShape the rules see.
struct Kv6Model : ModelShape {
    uint8_t has_buffers;
    uint8_t colorless; // white voxels take the model colour below
    MeshBuffer mesh;      // coloured voxels
    MeshBuffer team_mesh; // black voxels, drawn in a team's colour
    // The lit cubes at levels 1 and 2 (model_mesh), when has_levels is set.
    MeshBuffer coarse_mesh[KV6_COARSE_LEVELS];
    MeshBuffer coarse_team_mesh[KV6_COARSE_LEVELS];
    uint8_t has_levels;
    // The quads of every level (coloured, team) kept in memory as well:
    // models drawn in a batch are placed on the CPU and drawn together.
    Tesselator faces[1 + KV6_COARSE_LEVELS][2];
    // Each of those quads' normal as a unit vector (x, y, z), for lighting
    // them on the CPU.
    float* face_normals[1 + KV6_COARSE_LEVELS][2];
    // The model as one box in its average colour (model_mesh_build_box)
    // and its faces' unit normals, built with the levels.
    Tesselator box;
    float box_normals[6 * 3];
    // The box in white, lit in a colour that mixes in the team's: what a
    // far player's part is drawn as (kv6_draw in a batch lit on the CPU).
    Tesselator box_white;
    ModelBoxMix box_mix;
    Kv6Voxel* voxels;
    uint32_t voxel_count;
    float red, green, blue; // model colour, 0 to 1, for a colorless model
};

// The model table: MODEL_* (world/model_shape.h).
extern Kv6Model models[MODEL_COUNT];

// The 256 unit normals a voxel's direction byte indexes (file axes).
extern const float (&KV6_NORMALS)[256][3];

// The file name of a table entry ("kv6/playerhead.kv6"), or null.
const char* model_file_name(int index);

// Reads every file of the table (a missing file ends the program); a file
// without the "Kvxl" magic or with inconsistent tables leaves its model
// empty. Once at start-up, after the OpenGL context exists. Each model's
// box becomes its model_shapes entry.
void models_load();

// Fills the model from KV6 bytes; false (and the model empty, drawing
// nothing) when the data is truncated or inconsistent: counts that overrun
// the data, column counts that do not add up to the voxel count, a voxel
// outside the box, sizes beyond 16 bits or pivots that are not finite. A
// model with no voxels is valid. Keeps scale and colorless.
bool kv6_load(Kv6Model* model, const uint8_t* bytes, size_t size);

// Frees a model's voxels and meshes (the model is empty afterwards).
void kv6_clear(Kv6Model* model);

// Destroys every built mesh; each model is rebuilt at its next draw.
void models_invalidate();

// Whether far models are drawn at their coarser levels, and whether meshes
// join equal faces (both on unless a test compares with a model drawn voxel
// face by voxel face; the joining takes effect at the next build).
extern bool kv6_levels_enabled;
// Whether a model under KV6_BOX_PIXELS a voxel drawn in a batch lit on the
// CPU is its box, in the average of its colours and its team's (on; tests
// compare with it off).
extern bool kv6_far_boxes;
constexpr float KV6_BOX_PIXELS = 0.5f;
extern bool kv6_join_faces;
// Whether batches are lit on the CPU (below; on unless a test compares with
// the driver's lighting).
extern bool kv6_bake_light;

// The level of detail kv6_draw would pick for the model placed by the
// current model matrix, seen through the view and projection of this frame.
int kv6_level(const Kv6Model* model);

// Pixels on screen of one voxel of the model placed by the current model
// matrix, as the levels of detail are chosen by; 0 when unknown.
float kv6_voxel_pixels(const Kv6Model* model);

// Draws with the current matrices (the caller has sent the modelview).
// team 0 or 1 colours the black voxels; anything else draws them black.
void kv6_draw(Kv6Model* model, int team);
// Draws the model as its box (for a model a few pixels across): in a batch
// lit on the CPU, its faces join the batch as the model's own would;
// otherwise, and before the model is built, the model itself is drawn.
void kv6_draw_box(Kv6Model* model);
// Team parts take the colour of team 0 or 1 (R | G << 8 | B << 16) from
// RenderHooks.team_color (render_hooks.h); black without it.

// Between these two, lit-cube draws of coloured models are placed by the
// current model matrix on the CPU and collected; the outermost
// kv6_batch_end draws them all at once. A draw call costs the software
// driver more than the vertices of a small model: every player's parts or a
// ring of cases go to it in one. Batches nest (a player's parts inside all
// the players). Nothing but kv6_draw and kv6_light_at may draw or change the
// light in between, and the matrices of the view must stay the same.
//
// Normally the faces are lit on the CPU as the driver would light them
// (light 0 at infinity, kv6_light_at's level, the global ambient, the team
// colour), the faces turned away from the eye are left out (the driver would
// cull them after transforming them) and everything is one draw call without
// lighting. With a second light on (smooth fog) the driver lights them: one
// call for the coloured faces and one for the team's per light level and team.
void kv6_batch_begin();
void kv6_batch_end();
// Draws what the batch holds so far and keeps it open: before something
// that must be drawn after it (a name tag over a player).
void kv6_batch_flush();
// Whether an open batch places and lights its models on the CPU: then the
// model matrix alone places them, and sending the modelview for each can
// be left out.
bool kv6_batch_on_cpu();

// Light 0's ambient and diffuse for a model at this cell: half the map's
// sunlight there, or 0.5 outside the map or for coordinates that are not
// finite.
void kv6_light_at(float x, float y, float z);

// Widens rect (min x, min y, max x, max y in normalised device coordinates)
// by the model's box placed by the current model matrix. Corners behind the
// eye (w <= 0) are left out.
void kv6_screen_rect(const Kv6Model* model, float rect[4]);

// Corner i (0 to 7) of the model's box in world units, before placement.
void kv6_box_corner(const Kv6Model* model, int i, float out[3]);

// How many times models built their meshes since start-up (for tests and
// benchmarks: drawing must not rebuild).
int models_build_count();
// Mesh draw calls made by kv6_draw since start-up (two per drawn model).
int models_draw_calls();

// model_mesh: the lit-cube mesh of a KV6 model at a level of detail, with
// coplanar neighbouring faces of one colour and one normal joined into one
// quad. Pure: no OpenGL, callable from tests.
//
// Level 0 has a face for every open side of every voxel, as the file marks
// them. Level n joins the voxels in cells of 2^n on a side: a cell is solid
// when any voxel in it is (the model's hollow inside counts as solid), takes
// the average colour and normal of its voxels, and shows the sides that face
// an empty cell. A model is drawn at the level whose cells are at most about
// six pixels on screen, so that the coarser levels look like the model
// itself.
#pragma once

#include "render/model.h"
#include "render/tesselator.h"

constexpr int MODEL_LEVELS = 1 + KV6_COARSE_LEVELS;

// Appends the model's faces at `level` (0 to MODEL_LEVELS - 1): coloured
// voxels to `colored`, black (team) voxels to `team` in white, both
// VERTEX_FLOAT with normals, in world units around the pivot as the model is
// drawn. With `merge`, faces are joined as described above; without, every
// face is its own quad. A model whose box is too large for the cell grid
// (hostile sizes) gets its level 0 faces unjoined at every level. Returns
// false in that case.
bool model_mesh_build(const Kv6Model* m, int level, bool merge, Tesselator* colored, Tesselator* team);

// The level a model is drawn at when one of its voxels covers this many
// pixels on screen: 0 from 3 pixels up, 1 from 1.5 pixels, 2 below.
int model_mesh_level(float voxel_pixels);

// The model as one box: the bounds of its voxels, each face in the average
// colour of the coloured voxels (white for a colourless model) shaded as
// the cubes' faces are, with its axis as normal. For a model only a few
// pixels across on screen (a spent case), where its cubes would cost dozens
// of triangles for what a box shows as well. False, and nothing added, for
// a model without voxels.
// With `white`, the same box in white (shaded alike) goes there too, and
// `mix` gets what a box that takes in the team's colour needs (ModelBoxMix).
bool model_mesh_build_box(const Kv6Model* m, Tesselator* colored, Tesselator* white = nullptr,
                          ModelBoxMix* mix = nullptr);

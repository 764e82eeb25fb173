// model_shape: the boxes of the game's voxel models (players, tools,
// weapons, items), as the rules need them: sizes, pivots and scale to pose a
// player's parts and to find which of them a shot meets. Their voxels and
// drawing are render's (render/model.h, whose Kv6Model is a ModelShape).
//
// Model axes map to world axes as: model x -> world x, model z (up) ->
// world y, model y -> world z.
#pragma once

#include <cstdint>

// The model table, in load order.
enum {
    MODEL_PLAYER_DEAD,
    MODEL_PLAYER_HEAD,
    MODEL_PLAYER_TORSO,
    MODEL_PLAYER_TORSO_CROUCH,
    MODEL_PLAYER_ARMS,
    MODEL_PLAYER_LEG,
    MODEL_PLAYER_LEG_CROUCH,
    MODEL_INTEL,
    MODEL_COMMAND_POST,
    MODEL_SEMI,
    MODEL_SMG,
    MODEL_SHOTGUN,
    MODEL_SPADE,
    MODEL_BLOCK,
    MODEL_GRENADE,
    MODEL_SEMI_TRACER,
    MODEL_SMG_TRACER,
    MODEL_SHOTGUN_TRACER,
    MODEL_SEMI_CASING,
    MODEL_SMG_CASING,
    MODEL_SHOTGUN_CASING,
    MODEL_COUNT,
};

struct ModelShape {
    uint16_t xsiz, ysiz, zsiz;
    float xpivot, ypivot;
    float zpivot; // from the bottom
    float scale;  // world units per voxel
};

// The table's shapes as last loaded (render's models_load fills them);
// all zero before, so nothing is hit.
extern ModelShape model_shapes[MODEL_COUNT];

// Corner i (0 to 7) of the model's box in world units, before placement.
void model_shape_corner(const ModelShape* shape, int i, float out[3]);

// Distance along ray (origin, direction) to the axis-aligned box around the
// model's box placed by the current matrix (base/matrix.h), or -1.
float model_shape_ray_hit(const ModelShape* shape, const float ray[6]);

// Players assembled from their parts the way the client places them, so the
// previews and the splash picture show the real proportions.
#include "gamedata.h"

#include <cmath>
#include <cstring>

// The result points into models, so a Placed built from it is good only while that vector lives
// and is not resized. The name must match in full, extension included.
const VoxelModel* model_named(const std::vector<VoxelModel>& models, const char* name) {
    for (const VoxelModel& m : models)
        if (m.name == name)
            return &m;
    return nullptr;
}

namespace {

// Builds a frame whose local +z is the facing direction: mat_face turns +x to (fx, 0, fz), and the
// 90-degree turn then hands that role to +z. Local +x ends up on the player's left, so a negative
// x offset goes to the right.
Mat4 body_frame(Vec3 at, float fx, float fz) {
    Mat4 m = mat_translate(mat_identity(), at.x, at.y, at.z);
    m = mat_face(m, fx, 0, fz);
    return mat_rotate(m, 90, 0, 1, 0);
}

}  // namespace

std::vector<Placed> player_pose(const std::vector<VoxelModel>& models, Vec3 eye, float yaw_degrees, bool crouch,
                                int item) {
    const VoxelModel* head = model_named(models, "playerhead.kv6");
    const VoxelModel* torso = model_named(models, crouch ? "playertorsoc.kv6" : "playertorso.kv6");
    const VoxelModel* leg = model_named(models, crouch ? "playerlegc.kv6" : "playerleg.kv6");
    const VoxelModel* arms = model_named(models, "playerarms.kv6");
    static const char* const ITEMS[] = {"semi.kv6", "smg.kv6", "shotgun.kv6", "spade.kv6", "block.kv6", "grenade.kv6"};
    // An item from 6 up wraps round, so 7 picks the same model as 1. A negative item must not be
    // passed, as the remainder would be negative too.
    const VoxelModel* held = model_named(models, ITEMS[item % 6]);
    float a = yaw_degrees * 3.1415927f / 180.0f, fx = std::cos(a), fz = std::sin(a);
    // Another player's body hangs from a point 0.85 above the eye (0.8 crouched).
    Vec3 anchor{eye.x, eye.y + (crouch ? 0.8f : 0.85f), eye.z};
    std::vector<Placed> out;
    out.push_back({head, body_frame(anchor, fx, fz), 0});
    out.push_back({torso, body_frame(anchor, fx, fz), 0});
    // One leg a side, shifted by half the difference in width: with a torso 8 voxels wide and a
    // leg 3 wide, sideways is -0.25 and then 0.25. Lengths count 0.1 a voxel here, not the model's
    // own scale.
    for (int side = -1; side <= 1; side += 2) {
        Mat4 m = body_frame(anchor, fx, fz);
        float sideways = side * (torso->xsiz - leg->xsiz) * 0.1f / 2;
        if (crouch)
            m = mat_translate(m, sideways, -torso->zsiz * 0.1f * 0.6f, -torso->zsiz * 0.1f * 0.75f);
        else
            m = mat_translate(m, sideways, -torso->zsiz * 0.1f, 0);
        out.push_back({leg, m, 0});
    }
    Mat4 shoulders = body_frame({anchor.x, anchor.y - (crouch ? 0.1f : 0.2f), anchor.z}, fx, fz);
    out.push_back({arms, shoulders, 0});
    out.push_back({held, mat_translate(shoulders, -0.34f, 0, 1), 0xC8A050});
    return out;
}

Placed intel_on_back(const std::vector<VoxelModel>& models, Vec3 eye, float yaw_degrees) {
    // Standing, as the client hangs a carried intel on the torso.
    const VoxelModel* torso = model_named(models, "playertorso.kv6");
    const VoxelModel* intel = model_named(models, "intel.kv6");
    float a = yaw_degrees * 3.1415927f / 180.0f, fx = std::cos(a), fz = std::sin(a);
    Mat4 m = mat_translate(mat_identity(), eye.x, eye.y + 0.85f, eye.z);
    // Turned a quarter from the facing direction, +x leaves local +z pointing out of the back, the
    // opposite of body_frame, so a positive z offset goes behind the torso.
    m = mat_face(m, -fz, 0, fx);
    const float k = 0.25f;
    m = mat_translate(m, (torso->xsiz - intel->xsiz) / 2.0f * torso->scale,
                      -(intel->zsiz * k + torso->zpivot - torso->zsiz / 2.0f) * torso->scale,
                      (torso->ypivot + intel->ypivot) * torso->scale);
    // model_matrix_for multiplies by intel->scale later, so this ratio makes intel voxels as big
    // as torso voxels. mat_scale leaves the translation alone, so the offset above is not shrunk.
    m = mat_scale(m, torso->scale / intel->scale);
    return {intel, m, 0};
}

std::vector<Placed> first_person_pose(const std::vector<VoxelModel>& models, int item) {
    // Seen from the camera at the origin looking along -z: the held item
    // only, from the anchor (the camera) moved by (0, -0.2, -0.2), then to
    // the hand.
    static const char* const ITEMS[] = {"semi.kv6", "smg.kv6", "shotgun.kv6", "spade.kv6", "block.kv6", "grenade.kv6"};
    Mat4 m = body_frame({0, 0, 0}, 0, -1);
    // Both offsets are in the body's axes and add up to (-0.34, -0.2, 0.8). Facing -z, that is
    // (0.34, -0.2, -0.8) for the camera: to the right, below and ahead.
    m = mat_translate(m, 0, -0.2f, -0.2f);
    m = mat_translate(m, -0.34f, 0, 1);
    return {{model_named(models, ITEMS[item % 6]), m, 0xC8A050}};
}

std::vector<Placed> dead_pose(const std::vector<VoxelModel>& models, Vec3 ground, float yaw_degrees) {
    const VoxelModel* body = model_named(models, "playerdead.kv6");
    float a = yaw_degrees * 3.1415927f / 180.0f;
    return {{body, body_frame({ground.x, ground.y + 0.3f, ground.z}, std::cos(a), std::sin(a)), 0}};
}

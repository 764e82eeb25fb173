// The voxel models of the client, one small function each.
//
// Axes: x sideways (+x is the wearer's left), y forwards, z up. The client
// places every part at its pivot: the head on the neck, the torso hanging from
// the neck, the legs from the hips, the arms from the shoulders, held items at
// the leading hand, world items (intel, command post) on the ground.
#include "gamedata.h"

#include <cmath>

namespace {

// Shared colours.
constexpr uint32_t TEAM = VOXEL_TEAM;
constexpr uint32_t SKIN = rgb(226, 176, 134);
constexpr uint32_t SKIN_SHADE = rgb(196, 146, 110);
constexpr uint32_t LIPS = rgb(166, 98, 84);
constexpr uint32_t EYE = rgb(34, 36, 48);
constexpr uint32_t BOOT = rgb(58, 44, 34);
constexpr uint32_t SOLE = rgb(34, 28, 24);
constexpr uint32_t LEATHER = rgb(112, 78, 44);
constexpr uint32_t BRASS = rgb(214, 172, 72);
constexpr uint32_t PAD = rgb(74, 76, 62);
constexpr uint32_t STEEL = rgb(150, 152, 158);
constexpr uint32_t GUNMETAL = rgb(62, 64, 70);
constexpr uint32_t DARKMETAL = rgb(40, 41, 45);
constexpr uint32_t WOOD = rgb(128, 82, 44);
constexpr uint32_t WOOD_DARK = rgb(96, 60, 32);
constexpr uint32_t POLYMER = rgb(46, 46, 50);

// Player proportions in voxels of 0.1 block: a standing player is
// HEAD_H + TORSO_H + LEG_H = 27 voxels tall and TORSO_W + 1 = 0.9 blocks wide
// with the arms.
constexpr int HEAD_W = 6, HEAD_D = 6, HEAD_H = 6;
constexpr int TORSO_W = 8, TORSO_D = 4, TORSO_H = 9;
constexpr int LEG_W = 3, LEG_D = 4, LEG_H = 12;
// The crouched torso leans forwards so that its hips sit where the client puts
// the crouched legs: 0.75 torso heights back and 0.6 down from the neck.
const float CROUCH_LEAN_DEGREES = float(std::atan2(0.75, 0.6) * 180.0 / M_PI);

VoxelModel head() {
    VoxelModel m = voxel_model("playerhead.kv6", HEAD_W, HEAD_D + 1, HEAD_H, 0.1f);
    voxel_pivot(m, HEAD_W / 2.0f, HEAD_D / 2.0f, 0);  // neck
    m.noise = 0.04f;
    voxel_box(m, 0, 0, 0, 5, 5, 5, SKIN);
    voxel_box(m, 0, 2, 2, 0, 3, 3, SKIN_SHADE);  // ears
    voxel_box(m, 5, 2, 2, 5, 3, 3, SKIN_SHADE);
    voxel_box(m, 0, 0, 1, 5, 0, 3, rgb(92, 60, 38));  // hair at the back
    voxel_box(m, 1, 5, 3, 1, 5, 3, EYE);
    voxel_box(m, 4, 5, 3, 4, 5, 3, EYE);
    voxel_box(m, 2, 5, 1, 3, 5, 1, LIPS);
    voxel_box(m, 2, 6, 2, 3, 6, 2, SKIN_SHADE);  // nose
    // Cap in the team colour with a short visor.
    voxel_box(m, 0, 0, 4, 5, 5, 5, TEAM);
    voxel_box(m, 1, 6, 4, 4, 6, 4, TEAM);
    return m;
}

void strap(VoxelModel& m, int y) {
    // A bandolier from the left shoulder to the right hip.
    for (int z = 2; z <= 8; z++) {
        int x = int(std::lround(1 + (z - 2) * (5.0 / 6.0)));
        voxel_box(m, x, y, z, x + 1, y, z, LEATHER);
    }
}

VoxelModel torso() {
    VoxelModel m = voxel_model("playertorso.kv6", TORSO_W, TORSO_D, TORSO_H, 0.1f);
    voxel_pivot(m, TORSO_W / 2.0f, TORSO_D / 2.0f, TORSO_H);  // neck
    m.noise = 0.05f;
    voxel_box(m, 0, 0, 0, 7, 3, 8, TEAM);
    voxel_box(m, 3, 1, 8, 4, 2, 8, SKIN);  // neck
    voxel_box(m, 0, 0, 1, 7, 3, 1, LEATHER);  // belt
    voxel_box(m, 3, 3, 1, 4, 3, 1, BRASS);
    strap(m, 3);
    strap(m, 0);
    voxel_box(m, 5, 3, 2, 6, 3, 3, PAD);  // pouch
    return m;
}

// The model rotated about its pivot's x axis, forwards by the angle, in a box
// fitted around the result; the pivot stays on the same body point.
VoxelModel lean_forwards(const VoxelModel& src, const char* name, float degrees) {
    float a = -degrees * float(M_PI) / 180.0f;  // points below the pivot swing back
    float c = std::cos(a), s = std::sin(a);
    float ymin = 1e9f, ymax = -1e9f, zmin = 1e9f, zmax = -1e9f;
    for (int i = 0; i < 4; i++) {
        float y = (i & 1 ? src.ysiz : 0) - src.ypivot, z = (i & 2 ? src.zsiz : 0) - src.zpivot;
        float ry = y * c - z * s, rz = y * s + z * c;
        ymin = std::fmin(ymin, ry), ymax = std::fmax(ymax, ry);
        zmin = std::fmin(zmin, rz), zmax = std::fmax(zmax, rz);
    }
    int ysiz = int(std::ceil(ymax - std::floor(ymin))), zsiz = int(std::ceil(zmax - std::floor(zmin)));
    VoxelModel m = voxel_model(name, src.xsiz, ysiz, zsiz, src.scale);
    voxel_pivot(m, src.xpivot, -std::floor(ymin), -std::floor(zmin));
    // Each cell samples 27 points of the source: filled when a third of them
    // land in it, so the rotated surface has no holes.
    for (int x = 0; x < m.xsiz; x++)
        for (int y = 0; y < m.ysiz; y++)
            for (int z = 0; z < m.zsiz; z++) {
                int hits = 0;
                uint32_t colour = 0;
                float nearest = 1e9f;
                for (int sy = 0; sy < 3; sy++)
                    for (int sz = 0; sz < 3; sz++) {
                        float ry = y + (sy + 0.5f) / 3 - m.ypivot, rz = z + (sz + 0.5f) / 3 - m.zpivot;
                        float qy = ry * c + rz * s + src.ypivot, qz = -ry * s + rz * c + src.zpivot;  // inverse
                        uint32_t v = voxel_get(src, x, int(std::floor(qy)), int(std::floor(qz)));
                        if (!v)
                            continue;
                        hits += 3;  // x is not rotated
                        float d = std::fabs(sy - 1.0f) + std::fabs(sz - 1.0f);
                        if (d < nearest)
                            nearest = d, colour = v;
                    }
                if (hits >= 9)
                    voxel_set(m, x, y, z, colour);
            }
    return m;
}

VoxelModel leg() {
    VoxelModel m = voxel_model("playerleg.kv6", LEG_W, LEG_D + 1, LEG_H, 0.1f);
    voxel_pivot(m, LEG_W / 2.0f, LEG_D / 2.0f, LEG_H);  // hip
    m.noise = 0.05f;
    voxel_box(m, 0, 0, 3, 2, 3, 11, TEAM);
    voxel_box(m, 0, 3, 6, 2, 3, 7, PAD);  // knee pad
    voxel_box(m, 0, 0, 0, 2, 4, 2, BOOT);
    voxel_box(m, 0, 0, 0, 2, 4, 0, SOLE);
    for (int x = 0; x < LEG_W; x++)
        voxel_clear(m, x, 4, 2);  // the toe is lower than the boot top
    return m;
}

VoxelModel leg_crouched() {
    // Thigh forwards from the hip, shin down to the ground 1.15 below the neck.
    VoxelModel m = voxel_model("playerlegc.kv6", LEG_W, 10, 7, 0.1f);
    voxel_pivot(m, LEG_W / 2.0f, 2, 6);  // hip
    m.noise = 0.05f;
    auto at = [&](float y, float z) { return Vec3{1.5f, m.ypivot + y, m.zpivot + z}; };
    voxel_segment(m, at(0, -1.2f), at(5.2f, -1.6f), 1.9f, TEAM);     // thigh
    voxel_segment(m, at(5.0f, -1.8f), at(5.0f, -4.0f), 1.8f, TEAM);  // shin
    voxel_box(m, 0, 7, 3, 2, 8, 4, PAD);                             // knee pad
    voxel_box(m, 0, 5, 0, 2, 8, 1, BOOT);
    voxel_box(m, 0, 5, 0, 2, 8, 0, SOLE);
    return m;
}

VoxelModel arms() {
    // Both arms reach forwards to hold an item: the right hand on its grip,
    // the left under its fore end, which is where the item's pivot sits
    // (0.34 to the right and 1.0 forwards of the shoulders' middle).
    VoxelModel m = voxel_model("playerarms.kv6", 9, 12, 4, 0.1f);
    voxel_pivot(m, 4.5f, 1, 2.5f);  // between the shoulders
    m.noise = 0.05f;
    auto at = [&](float x, float y, float z) { return Vec3{m.xpivot + x, m.ypivot + y, m.zpivot + z}; };
    Vec3 rs = at(-3.5f, 0, 0), re = at(-3.9f, 3.5f, -1.2f), rh = at(-3.2f, 6.6f, -1.0f);
    Vec3 ls = at(3.5f, 0, 0), le = at(2.4f, 5.2f, -1.0f), lh = at(-2.2f, 9.6f, -0.6f);
    voxel_segment(m, rs, re, 1.05f, TEAM);
    voxel_segment(m, re, rh, 1.0f, TEAM);
    voxel_segment(m, ls, le, 1.05f, TEAM);
    voxel_segment(m, le, lh, 1.0f, TEAM);
    voxel_segment(m, at(-3.3f, 5.8f, -1.0f), rh, 1.05f, SKIN);
    voxel_segment(m, at(-1.4f, 8.9f, -0.7f), lh, 1.05f, SKIN);
    return m;
}

VoxelModel dead_body(const VoxelModel& h, const VoxelModel& t, const VoxelModel& l) {
    // The standing figure with its arms flung out, then laid on its back
    // with the head behind.
    const int side = 4;  // room for an arm on each side
    VoxelModel standing = voxel_model("standing", TORSO_W + 2 * side, HEAD_D + 1, LEG_H + TORSO_H + HEAD_H, 0.1f);
    standing.noise = 0.05f;
    voxel_blit(standing, l, side, 1, 0);
    voxel_blit(standing, l, side + TORSO_W - LEG_W, 1, 0);
    voxel_blit(standing, t, side, 1, LEG_H);
    voxel_blit(standing, h, side + (TORSO_W - HEAD_W) / 2, 0, LEG_H + TORSO_H);
    for (int s = -1; s <= 1; s += 2) {
        float shoulder_x = standing.xsiz / 2.0f + s * (TORSO_W / 2.0f + 0.9f);
        Vec3 shoulder{shoulder_x, 3, LEG_H + TORSO_H - 1.5f}, hand{shoulder_x + s * 2.6f, 3, LEG_H + 2.5f};
        voxel_segment(standing, shoulder, hand, 1.05f, TEAM);
        voxel_segment(standing, {hand.x - s * 0.4f, 3, hand.z + 1.2f}, hand, 1.05f, SKIN);
    }
    VoxelModel m = voxel_model("playerdead.kv6", standing.xsiz, standing.zsiz, standing.ysiz, 0.1f);
    voxel_pivot(m, m.xsiz / 2.0f, m.ysiz / 2.0f, 3);
    for (int x = 0; x < m.xsiz; x++)
        for (int y = 0; y < m.ysiz; y++)
            for (int z = 0; z < m.zsiz; z++) {
                uint32_t v = voxel_get(standing, x, z, m.ysiz - 1 - y);
                if (v)
                    voxel_set(m, x, y, z, v);
            }
    return m;
}

// ---- guns: 0.05 blocks per voxel, muzzle towards +y, pivot where the left
// hand holds the fore end, about seven voxels ahead of the grip that the
// right hand of the arms model holds.

VoxelModel rifle() {
    VoxelModel m = voxel_model("semi.kv6", 3, 32, 9, 0.05f);
    voxel_pivot(m, 1.5f, 16, 3);
    m.noise = 0.06f;
    voxel_box(m, 0, 0, 1, 2, 3, 4, WOOD);  // butt
    voxel_box(m, 0, 4, 2, 2, 8, 4, WOOD);
    voxel_box(m, 0, 0, 1, 2, 0, 4, POLYMER);  // butt pad
    voxel_box(m, 0, 9, 3, 2, 10, 4, WOOD);
    voxel_box(m, 0, 9, 0, 2, 10, 2, WOOD_DARK);  // pistol grip
    voxel_box(m, 0, 11, 3, 2, 18, 5, GUNMETAL);  // receiver
    voxel_box(m, 1, 11, 2, 1, 13, 2, DARKMETAL);  // trigger guard
    voxel_box(m, 0, 14, 1, 2, 16, 2, DARKMETAL);  // magazine
    voxel_box(m, 0, 17, 3, 2, 24, 4, WOOD);  // handguard
    voxel_box(m, 1, 19, 5, 1, 31, 5, DARKMETAL);  // barrel
    voxel_box(m, 1, 29, 6, 1, 29, 6, DARKMETAL);  // front sight
    // Telescopic sight.
    voxel_box(m, 1, 13, 6, 1, 13, 6, DARKMETAL);
    voxel_box(m, 1, 16, 6, 1, 16, 6, DARKMETAL);
    voxel_box(m, 1, 12, 7, 1, 18, 7, POLYMER);
    voxel_box(m, 0, 11, 7, 2, 11, 8, POLYMER);
    voxel_box(m, 0, 19, 6, 2, 19, 8, POLYMER);
    voxel_box(m, 1, 19, 7, 1, 19, 7, rgb(110, 170, 215));  // lens
    return m;
}

VoxelModel smg() {
    VoxelModel m = voxel_model("smg.kv6", 3, 24, 9, 0.05f);
    voxel_pivot(m, 1.5f, 14, 5);
    m.noise = 0.05f;
    voxel_box(m, 0, 0, 3, 2, 0, 6, GUNMETAL);  // wire stock
    voxel_box(m, 1, 1, 6, 1, 5, 6, STEEL);
    voxel_box(m, 1, 1, 3, 1, 5, 3, STEEL);
    voxel_box(m, 0, 6, 5, 2, 16, 7, DARKMETAL);  // receiver
    voxel_box(m, 0, 10, 7, 0, 12, 7, GUNMETAL);  // ejection port on the right
    voxel_box(m, 0, 7, 3, 2, 8, 4, POLYMER);  // grip
    voxel_box(m, 0, 6, 1, 2, 7, 2, POLYMER);
    voxel_box(m, 1, 9, 4, 1, 10, 4, DARKMETAL);  // trigger guard
    voxel_box(m, 0, 12, 2, 2, 13, 4, GUNMETAL);  // magazine, curving forwards
    voxel_box(m, 0, 13, 0, 2, 14, 1, GUNMETAL);
    for (int y = 17; y <= 20; y++)  // perforated shroud
        voxel_box(m, 0, y, 5, 2, y, 6, (y & 1) ? DARKMETAL : GUNMETAL);
    voxel_box(m, 1, 21, 6, 1, 23, 6, DARKMETAL);  // barrel
    voxel_box(m, 1, 20, 7, 1, 20, 8, DARKMETAL);  // sights
    voxel_box(m, 1, 7, 8, 1, 7, 8, DARKMETAL);
    return m;
}

VoxelModel shotgun() {
    VoxelModel m = voxel_model("shotgun.kv6", 3, 32, 6, 0.05f);
    voxel_pivot(m, 1.5f, 17, 3);
    m.noise = 0.07f;
    voxel_box(m, 0, 0, 0, 2, 4, 4, WOOD);  // stock
    voxel_box(m, 0, 5, 1, 2, 9, 3, WOOD);
    voxel_box(m, 0, 0, 0, 2, 0, 4, POLYMER);
    voxel_box(m, 0, 10, 1, 2, 16, 4, GUNMETAL);  // receiver
    voxel_box(m, 1, 11, 0, 1, 13, 0, DARKMETAL);  // trigger guard
    voxel_box(m, 0, 17, 4, 2, 31, 4, DARKMETAL);  // barrel
    voxel_box(m, 1, 17, 3, 1, 29, 3, GUNMETAL);   // magazine tube
    for (int y = 19; y <= 25; y++)  // grooved pump
        voxel_box(m, 0, y, 2, 2, y, 3, (y % 2) ? WOOD : WOOD_DARK);
    voxel_box(m, 1, 31, 5, 1, 31, 5, BRASS);  // bead sight
    return m;
}

VoxelModel spade() {
    VoxelModel m = voxel_model("spade.kv6", 7, 30, 4, 0.05f);
    voxel_pivot(m, 3.5f, 8, 1.5f);
    m.noise = 0.06f;
    voxel_box(m, 1, 0, 1, 5, 1, 1, WOOD_DARK);  // grip
    voxel_box(m, 3, 2, 1, 3, 19, 2, WOOD);  // shaft
    voxel_box(m, 2, 19, 1, 4, 20, 2, GUNMETAL);  // collar
    voxel_box(m, 0, 21, 1, 6, 27, 1, STEEL);  // blade
    voxel_box(m, 1, 28, 1, 5, 28, 1, STEEL);
    voxel_box(m, 2, 29, 1, 4, 29, 1, STEEL);
    voxel_box(m, 0, 21, 2, 0, 26, 2, STEEL);  // dished edges
    voxel_box(m, 6, 21, 2, 6, 26, 2, STEEL);
    voxel_box(m, 3, 21, 2, 3, 23, 2, GUNMETAL);  // rib
    return m;
}

VoxelModel grenade() {
    VoxelModel m = voxel_model("grenade.kv6", 7, 7, 11, 0.05f);
    voxel_pivot(m, 3.5f, 3.5f, 0);  // stands on its bottom
    m.noise = 0.05f;
    voxel_ellipsoid(m, {3.5f, 3.5f, 4.0f}, {3.6f, 3.6f, 4.1f}, rgb(88, 104, 56));
    for (int x = 0; x < 7; x++)  // segment grooves
        for (int y = 0; y < 7; y++)
            for (int z = 0; z < 8; z++)
                if (voxel_surface(m, x, y, z) && (z == 2 || z == 5 || x == 3 || y == 3))
                    voxel_set(m, x, y, z, rgb(60, 72, 38));
    voxel_box(m, 2, 2, 8, 4, 4, 8, STEEL);  // fuse
    voxel_box(m, 3, 3, 9, 3, 3, 9, STEEL);
    voxel_box(m, 5, 3, 4, 5, 3, 8, GUNMETAL);  // lever
    voxel_box(m, 4, 3, 9, 4, 3, 9, GUNMETAL);
    voxel_box(m, 0, 3, 9, 2, 3, 10, BRASS);  // ring
    voxel_clear(m, 1, 3, 9);
    return m;
}

VoxelModel block() {
    VoxelModel m = voxel_model("block.kv6", 8, 8, 8, 0.05f);
    m.colorless = true;  // tinted with the player's block colour
    voxel_box(m, 0, 0, 0, 7, 7, 7, rgb(255, 255, 255));
    return m;
}

VoxelModel intel() {
    VoxelModel m = voxel_model("intel.kv6", 7, 3, 6, 0.2f);
    voxel_pivot(m, 3.5f, 1.5f, 0);  // on the ground
    m.noise = 0.03f;
    voxel_box(m, 0, 0, 0, 6, 2, 4, TEAM);
    for (int x : {0, 6})
        for (int z : {0, 4})
            voxel_box(m, x, 0, z, x, 2, z, STEEL);  // corner caps
    for (int y : {0, 2})
        for (int x : {1, 5})
            voxel_set(m, x, y, 3, BRASS);  // latches
    voxel_box(m, 2, 1, 5, 4, 1, 5, LEATHER);  // handle
    return m;
}

VoxelModel command_post() {
    VoxelModel m = voxel_model("cp.kv6", 9, 5, 12, 0.278f);
    voxel_pivot(m, 2.5f, 2.5f, 0);
    m.noise = 0.06f;
    voxel_box(m, 0, 0, 0, 4, 4, 0, rgb(122, 124, 118));  // concrete footing
    voxel_box(m, 1, 1, 1, 3, 3, 2, rgb(142, 102, 58));  // crate
    voxel_box(m, 1, 1, 2, 3, 3, 2, rgb(112, 80, 46));
    voxel_box(m, 2, 2, 3, 2, 2, 10, STEEL);  // pole
    voxel_set(m, 2, 2, 11, BRASS);
    voxel_box(m, 3, 2, 8, 4, 2, 10, TEAM);  // waving flag
    voxel_box(m, 5, 2, 7, 6, 2, 9, TEAM);
    voxel_box(m, 7, 2, 8, 8, 2, 10, TEAM);
    return m;
}

VoxelModel tracer(const char* name, int length, int head_r, int head_g, int head_b, int tail_r, int tail_g,
                  int tail_b) {
    VoxelModel m = voxel_model(name, 2, length, 2, 0.05f);
    voxel_pivot(m, 1, float(length), 1);  // the bullet leads, the streak trails
    for (int y = 0; y < length; y++) {
        float t = float(y) / float(length - 1);
        auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * (1 - t))); };
        voxel_box(m, 0, y, 0, 1, y, 1, rgb(mix(head_r, tail_r), mix(head_g, tail_g), mix(head_b, tail_b)));
    }
    return m;
}

// A cylinder along y; radius per slice.
void casing_body(VoxelModel& m, int y0, int y1, float radius, uint32_t colour) {
    float c = m.xsiz / 2.0f;
    for (int y = y0; y <= y1; y++)
        for (int x = 0; x < m.xsiz; x++)
            for (int z = 0; z < m.zsiz; z++) {
                float dx = x + 0.5f - c, dz = z + 0.5f - c;
                if (dx * dx + dz * dz <= radius * radius)
                    voxel_set(m, x, y, z, colour);
            }
}

VoxelModel rifle_casing() {
    VoxelModel m = voxel_model("semicasing.kv6", 5, 14, 5, 0.0125f);
    m.noise = 0.05f;
    casing_body(m, 0, 0, 2.6f, rgb(168, 128, 54));  // rim
    casing_body(m, 1, 9, 2.6f, BRASS);
    casing_body(m, 10, 10, 2.0f, BRASS);
    casing_body(m, 11, 13, 1.2f, BRASS);  // neck
    voxel_set(m, 2, 0, 2, rgb(190, 186, 176));  // primer
    return m;
}

VoxelModel smg_casing() {
    VoxelModel m = voxel_model("smgcasing.kv6", 4, 8, 4, 0.0125f);
    m.noise = 0.05f;
    casing_body(m, 0, 0, 2.1f, rgb(168, 128, 54));
    casing_body(m, 1, 7, 2.1f, BRASS);
    voxel_box(m, 1, 0, 1, 2, 0, 2, rgb(190, 186, 176));
    return m;
}

VoxelModel shotgun_casing() {
    VoxelModel m = voxel_model("shotguncasing.kv6", 6, 14, 6, 0.0125f);
    m.noise = 0.05f;
    casing_body(m, 0, 3, 3.1f, BRASS);
    casing_body(m, 4, 13, 3.0f, rgb(186, 40, 34));
    casing_body(m, 13, 13, 1.6f, rgb(140, 28, 26));  // crimp
    voxel_box(m, 2, 0, 2, 3, 0, 3, rgb(190, 186, 176));
    return m;
}

}  // namespace

std::vector<VoxelModel> models_build() {
    VoxelModel h = head(), t = torso(), l = leg();
    std::vector<VoxelModel> out;
    out.push_back(dead_body(h, t, l));
    out.push_back(h);
    out.push_back(t);
    out.push_back(lean_forwards(t, "playertorsoc.kv6", CROUCH_LEAN_DEGREES));
    out.push_back(arms());
    out.push_back(l);
    out.push_back(leg_crouched());
    out.push_back(intel());
    out.push_back(command_post());
    out.push_back(rifle());
    out.push_back(smg());
    out.push_back(shotgun());
    out.push_back(spade());
    out.push_back(block());
    out.push_back(grenade());
    out.push_back(tracer("semitracer.kv6", 20, 255, 255, 235, 255, 196, 80));
    out.push_back(tracer("smgtracer.kv6", 14, 255, 250, 210, 255, 170, 60));
    out.push_back(tracer("shotguntracer.kv6", 10, 255, 236, 220, 255, 128, 72));
    out.push_back(rifle_casing());
    out.push_back(smg_casing());
    out.push_back(shotgun_casing());
    return out;
}

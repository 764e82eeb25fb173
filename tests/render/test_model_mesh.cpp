// Model meshes: joined faces cover exactly the voxel faces they replace with
// the same colours and normals, for every game model and for fixtures; the
// coarser levels keep the model's box and colours, have no faces inside
// the model, and a box too large for the grid still gets its faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "base/file.h"
#include "harness.h"
#include "kv6_fixture.h"
#include "render/model_mesh.h"

namespace {

// One unit face of a mesh: direction (0 to 5 as the corner table), the voxel
// it belongs to, its colour, normal and whether it is a team face.
using UnitFace = std::tuple<int, int, int, int, uint32_t, int, int, int, bool>;

// Splits every quad of `t` into the voxel faces it covers.
void unit_faces(const Kv6Model& m, const Tesselator& t, bool team, std::vector<UnitFace>* out) {
    const float pivot[3] = {m.xpivot, m.zpivot, m.ypivot};
    for (uint32_t q = 0; q < t.quad_count; q++) {
        const float* v = (const float*)t.vertices + 12 * q;
        int lo[3], hi[3];
        for (int a = 0; a < 3; a++) {
            float mn = 1e9f, mx = -1e9f;
            for (int k = 0; k < 4; k++) {
                float voxel = v[3 * k + a] / m.scale + pivot[a];
                mn = std::min(mn, voxel);
                mx = std::max(mx, voxel);
            }
            lo[a] = (int)std::lround(mn);
            hi[a] = (int)std::lround(mx);
        }
        // The outward normal from the winding (counter-clockwise outside).
        float e1[3], e2[3];
        for (int a = 0; a < 3; a++)
            e1[a] = v[3 + a] - v[a], e2[a] = v[6 + a] - v[a];
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        int axis = lo[0] == hi[0] ? 0 : (lo[1] == hi[1] ? 1 : 2);
        bool positive = n[axis] > 0;
        int dir = 2 * axis + positive;
        uint32_t color;
        memcpy(&color, t.colors + 16 * q, 4);
        const int8_t* nb = t.normals + 12 * q;
        int c[3];
        c[axis] = positive ? lo[axis] - 1 : lo[axis];
        int u = (axis + 1) % 3, w = (axis + 2) % 3;
        for (c[u] = lo[u]; c[u] < hi[u]; c[u]++)
            for (c[w] = lo[w]; c[w] < hi[w]; c[w]++)
                out->push_back({dir, c[0], c[1], c[2], color & 0xFFFFFF, nb[0], nb[1], nb[2], team});
    }
}

struct Built {
    std::vector<UnitFace> faces;
    uint32_t quads = 0;
    bool grid = true;
    float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
};

Built build_mesh(const Kv6Model& m, int level, bool merge) {
    Tesselator t, team;
    tesselator_create(&t, VERTEX_FLOAT, true);
    tesselator_create(&team, VERTEX_FLOAT, true);
    Built b;
    b.grid = model_mesh_build(&m, level, merge, &t, &team);
    b.quads = t.quad_count + team.quad_count;
    for (const Tesselator* s : {&t, &team})
        for (uint32_t i = 0; i < 12 * s->quad_count; i++) {
            float v = ((const float*)s->vertices)[i];
            b.low[i % 3] = std::min(b.low[i % 3], v);
            b.high[i % 3] = std::max(b.high[i % 3], v);
        }
    unit_faces(m, t, false, &b.faces);
    unit_faces(m, team, true, &b.faces);
    std::sort(b.faces.begin(), b.faces.end());
    tesselator_release(&t);
    tesselator_release(&team);
    return b;
}

Kv6Model load(const std::vector<uint8_t>& bytes, float scale = 0.1f) {
    Kv6Model m = {};
    m.scale = scale;
    EXPECT_TRUE(kv6_load(&m, bytes.data(), bytes.size()));
    return m;
}

// Joining changes the quads, never the voxel faces they cover.
void expect_same_faces(const Kv6Model& m, const char* name) {
    Built each = build_mesh(m, 0, false), joined = build_mesh(m, 0, true);
    EXPECT_EQ(joined.faces, each.faces) << name;
    EXPECT_LE(joined.quads, each.quads) << name;
}

TEST(ModelMesh, JoinedFacesOfEveryGameModelCoverTheVoxelFacesWithTheirColoursAndNormals) {
    for (int i = 0; i < MODEL_COUNT; i++) {
        int size = 0;
        std::string path = harness::run_dir() + "/" + model_file_name(i);
        unsigned char* data = file_load(path.c_str(), &size);
        ASSERT_NE(data, nullptr) << path;
        Kv6Model m = load(std::vector<uint8_t>(data, data + size));
        free(data);
        expect_same_faces(m, model_file_name(i));
        Built full = build_mesh(m, 0, false);
        uint32_t quads[MODEL_LEVELS];
        for (int level = 0; level < MODEL_LEVELS; level++)
            quads[level] = build_mesh(m, level, true).quads;
        printf("%-26s %6u voxel faces; joined: %6u, level 1 %5u, level 2 %5u quads\n", model_file_name(i),
               full.quads, quads[0], quads[1], quads[2]);
        kv6_clear(&m);
    }
}

TEST(ModelMesh, JoinedFacesOfFixturesKeepEveryColourTeamAndNormal) {
    using V = kv6_fixture::Voxel;
    // A 6 x 6 x 6 hollow box: a stripe of another colour, a team patch, a
    // voxel with its own normal and one face closed on the file's word.
    std::vector<V> voxels;
    for (int x = 0; x < 6; x++)
        for (int y = 0; y < 6; y++)
            for (int z = 0; z < 6; z++) {
                bool shell = x == 0 || y == 0 || z == 0 || x == 5 || y == 5 || z == 5;
                if (!shell)
                    continue;
                uint8_t vis = (uint8_t)((x == 0) | (x == 5) << 1 | (y == 0) << 2 | (y == 5) << 3 | (z == 0) << 4 |
                                        (z == 5) << 5);
                uint32_t color = y == 2 ? 0x20C040u : 0xC04020u;
                if (x == 0 && y >= 3 && z >= 3)
                    color = 0; // team
                uint8_t dir = (x == 5 && y == 1 && z == 1) ? 17 : 255;
                if (x == 5 && y == 4 && z == 4)
                    vis &= (uint8_t)~2; // the file closes this side
                voxels.push_back({x, y, z, color, vis, dir});
            }
    Kv6Model m = load(kv6_fixture::build(6, 6, 6, 3, 3, 6, voxels));
    expect_same_faces(m, "hollow box");
    Built joined = build_mesh(m, 0, true);
    EXPECT_LT(joined.quads, 40u); // 216 voxel faces less one, in a few rectangles
    EXPECT_EQ(build_mesh(m, 0, false).quads, 6u * 36u - 1u);
    kv6_clear(&m);
    // Nothing to join: a checkerboard of two colours.
    voxels.clear();
    for (int x = 0; x < 4; x++)
        for (int y = 0; y < 4; y++)
            voxels.push_back({x, y, 0, (x + y) % 2 ? 0x102030u : 0x302010u, 0x3F, 255});
    m = load(kv6_fixture::build(4, 4, 1, 2, 2, 1, voxels));
    expect_same_faces(m, "checkerboard");
    kv6_clear(&m);
}

TEST(ModelMesh, CoarseLevelsKeepTheBoxAndHaveNoFacesInside) {
    // An 8 x 8 x 8 box given by its surface voxels only, as files list them.
    using V = kv6_fixture::Voxel;
    std::vector<V> voxels;
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 8; y++)
            for (int z = 0; z < 8; z++)
                if (x == 0 || y == 0 || z == 0 || x == 7 || y == 7 || z == 7)
                    voxels.push_back({x, y, z, z < 4 ? 0x806040u : 0x406080u,
                                      (uint8_t)((x == 0) | (x == 7) << 1 | (y == 0) << 2 | (y == 7) << 3 |
                                                (z == 0) << 4 | (z == 7) << 5),
                                      255});
    Kv6Model m = load(kv6_fixture::build(8, 8, 8, 4, 4, 8, voxels));
    Built full = build_mesh(m, 0, true);
    for (int level = 1; level < MODEL_LEVELS; level++) {
        Built coarse = build_mesh(m, level, true);
        for (int a = 0; a < 3; a++) {
            EXPECT_NEAR(coarse.low[a], full.low[a], 1e-5f) << level;
            EXPECT_NEAR(coarse.high[a], full.high[a], 1e-5f) << level;
        }
        // Every face lies on the outside of the box (in voxels it covers).
        for (const UnitFace& f : coarse.faces) {
            int dir = std::get<0>(f), axis = dir / 2;
            const int cell[3] = {std::get<1>(f), std::get<2>(f), std::get<3>(f)};
            int c = cell[axis];
            EXPECT_TRUE(dir % 2 ? c == 7 : c == 0) << level << " face inside the box";
        }
        // The two colours of the file (shaded), nothing averaged across.
        for (const UnitFace& f : coarse.faces) {
            uint32_t c = std::get<4>(f);
            bool red_ish = (c & 0xFF) > (c >> 16 & 0xFF), blue_ish = (c & 0xFF) < (c >> 16 & 0xFF);
            EXPECT_TRUE(red_ish || blue_ish) << std::hex << c;
        }
        EXPECT_LE(coarse.quads, full.quads);
    }
    kv6_clear(&m);
}

TEST(ModelMesh, ABoxTooLargeForTheGridStillGetsItsVoxelFaces) {
    Kv6Model m = load(kv6_fixture::build(4000, 1, 4000, 0, 0, 4000, {{1, 0, 5, 0x123456, 0x3F, 255}}));
    for (int level = 0; level < MODEL_LEVELS; level++) {
        Built b = build_mesh(m, level, true);
        EXPECT_FALSE(b.grid);
        EXPECT_EQ(b.quads, 6u);
    }
    kv6_clear(&m);
}

// The box of a model: six faces over the bounds of its voxels (not of its
// declared size), in the average colour of the coloured voxels (the team's
// black ones left out) shaded per face as the cubes are; nothing for an
// empty model.
TEST(ModelMesh, TheBoxCoversTheVoxelsInTheirAverageColour) {
    // In a 6 x 4 x 8 box, voxels from x 1 to 4, y 0 to 2, z 2 to 5 (from the
    // top): red and blue, and one black (team) voxel.
    Kv6Model m = load(kv6_fixture::build(6, 4, 8, 0, 0, 8,
                                         {{1, 0, 2, 0xC80000, 0x3F, 255},
                                          {4, 2, 5, 0x000064, 0x3F, 255},
                                          {2, 1, 3, 0x000000, 0x3F, 255}}));
    Tesselator box, white;
    tesselator_create(&box, VERTEX_FLOAT, true);
    tesselator_create(&white, VERTEX_FLOAT, true);
    ModelBoxMix mix = {};
    ASSERT_TRUE(model_mesh_build_box(&m, &box, &white, &mix));
    ASSERT_EQ(box.quad_count, 6u);
    // The same box in white, and what mixing in a team's colour takes: the
    // coloured voxels' mean and one voxel in three the team's.
    ASSERT_EQ(white.quad_count, 6u);
    EXPECT_EQ(memcmp(white.vertices, box.vertices, 6 * 12 * sizeof(float)), 0);
    EXPECT_EQ(memcmp(white.normals, box.normals, 6 * 12), 0);
    EXPECT_FLOAT_EQ(mix.rgb[0], 100);
    EXPECT_FLOAT_EQ(mix.rgb[1], 0);
    EXPECT_FLOAT_EQ(mix.rgb[2], 50);
    EXPECT_FLOAT_EQ(mix.team, 1.0f / 3.0f);
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (uint32_t i = 0; i < 4 * box.quad_count; i++)
        for (int a = 0; a < 3; a++) {
            float v = ((const float*)box.vertices)[3 * i + a];
            lo[a] = std::min(lo[a], v), hi[a] = std::max(hi[a], v);
        }
    // World axes: x, height (the file's z from the bottom), depth (the file's y).
    const float want_lo[3] = {1, 8 - 6, 0}, want_hi[3] = {5, 8 - 2, 3};
    for (int a = 0; a < 3; a++) {
        EXPECT_NEAR(lo[a], 0.1f * want_lo[a], 1e-5f) << a;
        EXPECT_NEAR(hi[a], 0.1f * want_hi[a], 1e-5f) << a;
    }
    constexpr float FACE_LIGHT[6] = {0.85f, 0.8f, 0.6f, 1.0f, 0.95f, 0.9f};
    for (uint32_t q = 0; q < 6; q++) {
        const uint8_t* c = box.colors + 16 * q;
        EXPECT_EQ(c[0], (uint8_t)(100 * FACE_LIGHT[q])) << q; // red: (200 + 0) / 2
        EXPECT_EQ(c[1], 0) << q;
        EXPECT_EQ(c[2], (uint8_t)(50 * FACE_LIGHT[q])) << q; // blue: (0 + 100) / 2
        const int8_t* n = box.normals + 12 * q;
        EXPECT_EQ(abs(n[0]) + abs(n[1]) + abs(n[2]), 127) << "an axis";
        EXPECT_EQ(white.colors[16 * q], (uint8_t)(255 * FACE_LIGHT[q])) << q;
    }
    tesselator_release(&box);
    tesselator_release(&white);
    kv6_clear(&m);
    Kv6Model empty = load(kv6_fixture::build(2, 2, 2, 0, 0, 0, {}));
    Tesselator none;
    tesselator_create(&none, VERTEX_FLOAT, true);
    EXPECT_FALSE(model_mesh_build_box(&empty, &none));
    EXPECT_EQ(none.quad_count, 0u);
    tesselator_release(&none);
    kv6_clear(&empty);
}

TEST(ModelMesh, LevelsByPixelsPerVoxel) {
    const struct {
        float pixels;
        int level;
    } cases[] = {{10, 0}, {3.0f, 0}, {2.99f, 1}, {1.5f, 1}, {1.49f, 2}, {0.5f, 2}, {0.01f, 2}, {0, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(model_mesh_level(c.pixels), c.level) << c.pixels;
}

} // namespace

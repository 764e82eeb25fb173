// KV6 loading: the voxel records of a sound file, and the rejection of
// truncated and inconsistent files without reading past the data.
#include <gtest/gtest.h>

#include <cmath>

#include "kv6_fixture.h"
#include "render/model.h"

namespace {

using kv6_fixture::build;

// Two columns: a red voxel on top of a black (team) one, and a green one.
std::vector<uint8_t> sample() {
    return build(2, 1, 3, 1.0f, 0.5f, 3.0f,
                 {{0, 0, 0, 0xFF0000, 0x10, 7}, {0, 0, 2, 0x000000, 0x3F, 255}, {1, 0, 1, 0x00FF00, 0x01, 0}});
}

TEST(Kv6Load, ReadsVoxelsWithZFromTheBottomAndTheNormalIndexOnTop) {
    Kv6Model m = {};
    m.scale = 0.1f;
    std::vector<uint8_t> bytes = sample();
    ASSERT_TRUE(kv6_load(&m, bytes.data(), bytes.size()));
    EXPECT_EQ(m.xsiz, 2);
    EXPECT_EQ(m.ysiz, 1);
    EXPECT_EQ(m.zsiz, 3);
    EXPECT_FLOAT_EQ(m.zpivot, 0.0f); // zsiz - the file's 3
    EXPECT_FLOAT_EQ(m.scale, 0.1f);  // kept
    ASSERT_EQ(m.voxel_count, 3u);
    EXPECT_EQ(m.voxels[0].z, 2); // top of the file is the top of the model
    EXPECT_EQ(m.voxels[0].color, 0x07FF0000u);
    EXPECT_EQ(m.voxels[0].vis, 0x10);
    EXPECT_EQ(m.voxels[1].z, 0);
    EXPECT_EQ(m.voxels[1].color, 0xFF000000u);
    EXPECT_EQ(m.voxels[2].x, 1);
    EXPECT_EQ(m.voxels[2].z, 1);
    kv6_clear(&m);
    EXPECT_EQ(m.voxels, nullptr);
}

TEST(Kv6Load, EveryShorterPrefixIsRejected) {
    std::vector<uint8_t> bytes = sample();
    for (size_t n = 0; n < bytes.size(); n++) {
        // An exact-size copy, so that a read past it is caught by the sanitizer.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        Kv6Model m = {};
        EXPECT_FALSE(kv6_load(&m, cut.data(), cut.size())) << n << " bytes";
        EXPECT_EQ(m.voxel_count, 0u);
        EXPECT_EQ(m.voxels, nullptr);
    }
}

TEST(Kv6Load, InconsistentFilesAreRejectedAndEmpty) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> huge_count = sample();
    huge_count[28] = huge_count[29] = huge_count[30] = huge_count[31] = 0xFF; // numvoxs 4294967295
    std::vector<uint8_t> wide = build(1, 1, 1, 0, 0, 0, {});
    wide[4] = wide[5] = 0xFF; // xsiz 65535: the column tables would need far more data
    wide[8] = wide[9] = 0xFF;
    std::vector<uint8_t> beyond_16_bits = build(1, 1, 1, 0, 0, 0, {});
    beyond_16_bits[14] = 1; // zsiz 65537
    std::vector<uint8_t> magic = sample();
    magic[0] = 'X';
    const Case cases[] = {
        {"column counts above the voxel count", build(2, 1, 3, 0, 0, 0, {{0, 0, 0, 1, 0, 0}}, {1, 1})},
        {"column counts below the voxel count",
         build(2, 1, 3, 0, 0, 0, {{0, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 0}}, {1, 0})},
        {"z outside the box", build(1, 1, 3, 0, 0, 0, {{0, 0, 3, 1, 0, 0}})},
        {"voxel count beyond the data", huge_count},
        {"sizes whose tables overflow 32 bits", wide},
        {"size beyond 16 bits", beyond_16_bits},
        {"pivot not a number", build(1, 1, 1, NAN, 0, 0, {{0, 0, 0, 1, 0, 0}})},
        {"another magic", magic},
    };
    for (const Case& c : cases) {
        Kv6Model m = {};
        EXPECT_FALSE(kv6_load(&m, c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_EQ(m.voxel_count, 0u) << c.what;
        EXPECT_EQ(m.voxels, nullptr) << c.what;
    }
}

TEST(Kv6Load, AModelWithoutVoxelsIsValidAndEmpty) {
    std::vector<uint8_t> bytes = build(3, 2, 4, 1, 1, 4, {});
    Kv6Model m = {};
    ASSERT_TRUE(kv6_load(&m, bytes.data(), bytes.size()));
    EXPECT_EQ(m.voxel_count, 0u);
    EXPECT_EQ(m.xsiz, 3);
    kv6_draw(&m, 0); // draws nothing and needs no OpenGL
}

TEST(Kv6Load, ReloadingReplacesTheOldVoxels) {
    Kv6Model m = {};
    std::vector<uint8_t> bytes = sample();
    ASSERT_TRUE(kv6_load(&m, bytes.data(), bytes.size()));
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
    EXPECT_FALSE(kv6_load(&m, cut.data(), cut.size()));
    EXPECT_EQ(m.voxel_count, 0u);
}

TEST(Kv6Normals, UnitVectorsOnTheSpiralAndStraightUpLast) {
    for (int i = 0; i < 256; i++) {
        const float* n = KV6_NORMALS[i];
        EXPECT_NEAR(sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0f, 1e-4f) << i;
    }
    EXPECT_FLOAT_EQ(KV6_NORMALS[0][2], -0.99608f); // rounded to five places
    EXPECT_FLOAT_EQ(KV6_NORMALS[255][2], 1.0f);
    EXPECT_FLOAT_EQ(KV6_NORMALS[1][0], std::round(cos(M_PI * (3 - sqrt(5.0))) * sqrt(1 - pow(-252.0 / 255, 2)) * 1e5) / 1e5);
}

TEST(Kv6Box, CornersAroundThePivotInWorldAxes) {
    Kv6Model m = {};
    m.xsiz = 4;
    m.ysiz = 6;
    m.zsiz = 8;
    m.xpivot = 2;
    m.ypivot = 3;
    m.zpivot = 8;
    m.scale = 0.5f;
    float c[3];
    kv6_box_corner(&m, 0, c);
    EXPECT_FLOAT_EQ(c[0], -1.0f);
    EXPECT_FLOAT_EQ(c[1], -4.0f);
    EXPECT_FLOAT_EQ(c[2], -1.5f);
    kv6_box_corner(&m, 7, c);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[1], 0.0f); // model z (up) is world y
    EXPECT_FLOAT_EQ(c[2], 1.5f); // model y is world z
}

} // namespace

// Tesselator growth and the face table (CPU side; the GL paths are covered
// by the render tests).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>

#include "render/tesselator.h"

namespace {

TEST(Tesselator, GrowthKeepsEarlierQuads) {
    Tesselator t;
    tesselator_create(&t, VERTEX_SHORT, true);
    EXPECT_EQ(t.capacity, 128);
    for (int q = 0; q < 129; q++) {
        tesselator_color(&t, 0x01020300u + q);
        tesselator_normal(&t, 1, (int8_t)q, -1);
        int16_t c[12];
        for (int i = 0; i < 12; i++)
            c[i] = (int16_t)(q * 12 + i);
        tesselator_quad_s(&t, c);
    }
    EXPECT_EQ(t.quad_count, 129u);
    EXPECT_EQ(t.capacity, 256);
    for (int q : {0, 77, 127, 128}) {
        const int16_t* v = (const int16_t*)t.vertices + 12 * q;
        EXPECT_EQ(v[0], q * 12);
        EXPECT_EQ(v[11], q * 12 + 11);
        uint32_t color;
        memcpy(&color, t.colors + 16 * q + 12, 4);
        EXPECT_EQ(color, 0x01020300u + q);
        EXPECT_EQ(t.normals[12 * q + 10], (int8_t)q);
    }
    tesselator_reset(&t);
    EXPECT_EQ(t.quad_count, 0u);
    EXPECT_EQ(t.capacity, 256);
    tesselator_release(&t);
    EXPECT_EQ(t.vertices, nullptr);
}

// Every face lies on its side of the cube, is counter-clockwise from outside
// and the six together cover the eight corners.
TEST(Tesselator, FaceTable) {
    Tesselator t;
    tesselator_create(&t, VERTEX_FLOAT, false);
    for (int face = 0; face < 7; face++)
        tesselator_face_f(&t, face, 10, 20, 30, 2);
    ASSERT_EQ(t.quad_count, 6u); // face 6 adds nothing
    const float normals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    std::set<std::tuple<float, float, float>> corners;
    for (int face = 0; face < 6; face++) {
        const float* v = (const float*)t.vertices + 12 * face;
        float e1[3], e2[3];
        for (int i = 0; i < 3; i++) {
            e1[i] = v[3 + i] - v[i];
            e2[i] = v[6 + i] - v[i];
        }
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        for (int i = 0; i < 3; i++)
            EXPECT_GT(n[i] * normals[face][i], -1e-6f) << "face " << face;
        EXPECT_GT(n[0] * normals[face][0] + n[1] * normals[face][1] + n[2] * normals[face][2], 0) << face;
        for (int k = 0; k < 4; k++)
            corners.insert({v[3 * k], v[3 * k + 1], v[3 * k + 2]});
    }
    EXPECT_EQ(corners.size(), 8u);
    EXPECT_TRUE(corners.count({12, 22, 32}));
    tesselator_release(&t);

    Tesselator s;
    tesselator_create(&s, VERTEX_SHORT, false);
    tesselator_face_s(&s, 6, 0, 0, 0);
    tesselator_face_s(&s, -1, 0, 0, 0);
    EXPECT_EQ(s.quad_count, 0u);
    tesselator_face_s(&s, 3, 5, 63, 7); // top face at the map top
    const int16_t* v = (const int16_t*)s.vertices;
    const int16_t expected[12] = {5, 64, 7, 5, 64, 8, 6, 64, 8, 6, 64, 7};
    EXPECT_EQ(memcmp(v, expected, sizeof expected), 0);
    tesselator_release(&s);
}

// A display list that could not be made (glGenLists gave 0) stays a
// display list: uploading and drawing do nothing, and nothing is taken for
// a vertex buffer named 0 (no OpenGL context here: any call would fault).
TEST(MeshBuffer, ListThatCouldNotBeMadeHoldsNothing) {
    MeshBuffer buffer{};
    buffer.is_list = 1;
    buffer.display_list = 0;
    buffer.has_colors = 1;
    ASSERT_TRUE(mesh_buffer_is_list(&buffer));
    int16_t vertices[12] = {};
    uint8_t colors[16] = {};
    mesh_buffer_upload(&buffer, 4, VERTEX_SHORT, colors, vertices, nullptr);
    mesh_buffer_draw(&buffer, VERTEX_SHORT);
    mesh_buffer_destroy(&buffer);
    EXPECT_FALSE(mesh_buffer_is_list(&buffer));
}

} // namespace

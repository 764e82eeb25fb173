// Meshing on fixtures (faces, wrap-around, sunlight, ambient occlusion, the
// overview), the worker pool size, the queues and the worker pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <tuple>
#include <vector>

#include "render/chunk.h"
#include "base/config.h"
#include "world/map.h"

// The store's changes reach the meshing as the game wires them at start-up.
static const bool map_wired = (map_set_hooks({chunk_block_update, chunk_rebuild_all}), true);

namespace {

// A world of solid bits in the store's layout, with the blocks to mesh.
struct Fixture {
    std::vector<uint32_t> solids = std::vector<uint32_t>(MAP_SOLID_WORDS);
    std::vector<MapBlock> blocks;

    void solid(int x, int y, int z) {
        uint32_t bit = (uint32_t)(63 - y) + 64u * ((uint32_t)x + 512u * (uint32_t)z);
        solids[bit >> 5] |= 1u << (bit & 31);
    }
    // A listed block, colour given as red, green, blue.
    void block(int x, int y, int z, int r, int g, int b) {
        solid(x, y, z);
        blocks.push_back({map_block_key(x, z, 63 - y), (uint32_t)(b | g << 8 | r << 16)});
        std::sort(blocks.begin(), blocks.end(), [](const MapBlock& a, const MapBlock& c) { return a.key < c.key; });
    }
};

struct Quad {
    int16_t v[12];
    uint8_t c[16];
};

std::vector<Quad> mesh(const Fixture& f, bool ao, int* height = nullptr, ChunkFaceRanges* ranges = nullptr,
                       bool greedy = false) {
    Tesselator t;
    tesselator_create(&t, VERTEX_SHORT, false);
    int h = chunk_generate(f.blocks.data(), (int)f.blocks.size(), f.solids.data(), ao, &t, ranges, greedy);
    if (height)
        *height = h;
    std::vector<Quad> quads(t.quad_count);
    for (uint32_t q = 0; q < t.quad_count; q++) {
        memcpy(quads[q].v, (int16_t*)t.vertices + 12 * q, 24);
        memcpy(quads[q].c, t.colors + 16 * q, 16);
    }
    tesselator_release(&t);
    return quads;
}

// The quad whose four vertices share this coordinate on this axis.
const Quad* find_face(const std::vector<Quad>& quads, int axis, int value) {
    for (const Quad& q : quads)
        if (q.v[axis] == value && q.v[3 + axis] == value && q.v[6 + axis] == value && q.v[9 + axis] == value)
            return &q;
    return nullptr;
}

TEST(ChunkMesh, SingleBlockFacesAndShades) {
    Fixture f;
    f.block(100, 10, 100, 200, 100, 40);
    int height = 0;
    std::vector<Quad> quads = mesh(f, false, &height);
    ASSERT_EQ(quads.size(), 6u);
    EXPECT_EQ(height, 11);
    // Emission order -z, +z, -x, +x, top, bottom with their brightness.
    const float shade[6] = {0.875f, 0.625f, 0.75f, 0.75f, 1.0f, 0.5f};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(quads[i].c[0], (int)(200 * shade[i])) << i;
        EXPECT_EQ(quads[i].c[1], (int)(100 * shade[i])) << i;
        EXPECT_EQ(quads[i].c[2], (int)(40 * shade[i])) << i;
        EXPECT_EQ(quads[i].c[3], 255);
        EXPECT_EQ(memcmp(quads[i].c, quads[i].c + 12, 4), 0); // flat: one colour per face
    }
    EXPECT_NE(find_face(quads, 2, 100), nullptr); // -z face at z = 100
    EXPECT_NE(find_face(quads, 1, 11), nullptr);  // top at y = 11
}

// The axis and sense of each face group, in the mesh's order.
constexpr int GROUP_AXIS[6] = {2, 2, 0, 0, 1, 1};
constexpr bool GROUP_POSITIVE[6] = {false, true, false, true, true, false};

// The unit faces a quad covers: group, cell and colour of its first vertex.
std::vector<std::tuple<int, int, int, int, uint32_t>> unit_faces(const std::vector<Quad>& quads,
                                                                const ChunkFaceRanges& r) {
    std::vector<std::tuple<int, int, int, int, uint32_t>> out;
    for (int g = 0; g < 6; g++)
        for (uint32_t q = r.first[g]; q < r.first[g] + r.count[g]; q++) {
            int lo[3], hi[3];
            for (int a = 0; a < 3; a++) {
                lo[a] = hi[a] = quads[q].v[a];
                for (int k = 1; k < 4; k++) {
                    lo[a] = std::min(lo[a], (int)quads[q].v[3 * k + a]);
                    hi[a] = std::max(hi[a], (int)quads[q].v[3 * k + a]);
                }
            }
            int a = GROUP_AXIS[g];
            uint32_t color;
            memcpy(&color, quads[q].c, 4);
            int c[3];
            c[a] = GROUP_POSITIVE[g] ? lo[a] - 1 : lo[a];
            int u = (a + 1) % 3, w = (a + 2) % 3;
            for (c[u] = lo[u]; c[u] < hi[u]; c[u]++)
                for (c[w] = lo[w]; c[w] < hi[w]; c[w]++)
                    out.push_back({g, c[0], c[1], c[2], color});
        }
    std::sort(out.begin(), out.end());
    return out;
}

// A chunk of a stepped platform: a 16 x 16 slab of one colour at y = 10
// with a 4 x 4 block of another colour on it, and a column at the chunk's
// corner.
Fixture platform() {
    Fixture f;
    for (int x = 32; x < 48; x++)
        for (int z = 64; z < 80; z++)
            f.block(x, 10, z, 120, 110, 100);
    for (int x = 36; x < 40; x++)
        for (int z = 68; z < 72; z++)
            f.block(x, 11, z, 40, 90, 200);
    for (int y = 11; y < 20; y++)
        f.block(47, y, 79, 200, 30, 30);
    return f;
}

TEST(ChunkMesh, FacesComeInGroupsByDirectionWithTheirPlanes) {
    Fixture f = platform();
    for (bool ao : {false, true}) {
        ChunkFaceRanges r;
        std::vector<Quad> quads = mesh(f, ao, nullptr, &r);
        uint32_t next = 0;
        for (int g = 0; g < 6; g++) {
            EXPECT_EQ(r.first[g], next) << g; // one after another, in order
            next += r.count[g];
            ASSERT_GT(r.count[g], 0u) << g;
            int a = GROUP_AXIS[g];
            int lowest = 1 << 20, highest = -(1 << 20);
            for (uint32_t q = r.first[g]; q < r.first[g] + r.count[g]; q++) {
                for (int k = 1; k < 4; k++)
                    EXPECT_EQ(quads[q].v[3 * k + a], quads[q].v[a]) << "group " << g << " quad " << q;
                lowest = std::min(lowest, (int)quads[q].v[a]);
                highest = std::max(highest, (int)quads[q].v[a]);
            }
            EXPECT_EQ(r.low[g], lowest) << g;
            EXPECT_EQ(r.high[g], highest) << g;
        }
        EXPECT_EQ(next, quads.size());
    }
    // The tops: y = 11 for the slab, 12 for the block, 20 for the column.
    ChunkFaceRanges r;
    mesh(f, false, nullptr, &r);
    EXPECT_EQ(r.low[4], 11);
    EXPECT_EQ(r.high[4], 20);
}

// Every face of a chunk, split into unit faces, with the colour of each of
// its four corners (a joined quad has one colour at every corner).
std::vector<std::tuple<int, int, int, int, uint32_t, uint32_t, uint32_t, uint32_t>>
unit_faces_shaded(const std::vector<Quad>& quads, const ChunkFaceRanges& r) {
    std::vector<std::tuple<int, int, int, int, uint32_t, uint32_t, uint32_t, uint32_t>> out;
    std::vector<Quad> one(1);
    for (int g = 0; g < 6; g++)
        for (uint32_t q = r.first[g]; q < r.first[g] + r.count[g]; q++) {
            uint32_t c[4];
            memcpy(c, quads[q].c, 16);
            one[0] = quads[q];
            ChunkFaceRanges single{};
            single.first[g] = 0;
            single.count[g] = 1;
            for (auto [group, x, y, z, color] : unit_faces(one, single))
                out.push_back({group, x, y, z, c[0], c[1], c[2], c[3]});
        }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ChunkMesh, GreedyMeshingJoinsFacesOfOneColourAtEveryCorner) {
    Fixture f = platform();
    ChunkFaceRanges each, joined;
    std::vector<Quad> plain = mesh(f, false, nullptr, &each);
    std::vector<Quad> greedy = mesh(f, false, nullptr, &joined, true);
    EXPECT_EQ(unit_faces(greedy, joined), unit_faces(plain, each)); // the same faces, the same colours
    EXPECT_LT(greedy.size() * 4, plain.size());
    // The slab's top around the block and in the shade the block and the
    // column cast (darker there): a few rectangles for 256 faces.
    EXPECT_LE(joined.count[4], 10u);
    EXPECT_GT(each.count[4], 250u);
    for (int g = 0; g < 6; g++) {
        EXPECT_EQ(joined.low[g], each.low[g]) << g;
        EXPECT_EQ(joined.high[g], each.high[g]) << g;
    }
    // With ambient occlusion, faces shaded alike at all four corners join
    // and the faces whose corners differ stay as they are: every corner of
    // every unit face keeps its colour.
    ChunkFaceRanges ao_each, ao_joined;
    std::vector<Quad> ao_plain = mesh(f, true, nullptr, &ao_each);
    std::vector<Quad> ao_greedy = mesh(f, true, nullptr, &ao_joined, true);
    EXPECT_LT(ao_greedy.size() * 2, ao_plain.size());
    auto shaded_plain = unit_faces_shaded(ao_plain, ao_each);
    auto shaded_greedy = unit_faces_shaded(ao_greedy, ao_joined);
    ASSERT_EQ(shaded_greedy.size(), shaded_plain.size());
    for (size_t i = 0; i < shaded_plain.size(); i++) {
        auto [g, x, y, z, c0, c1, c2, c3] = shaded_greedy[i];
        bool uniform = c0 == c1 && c0 == c2 && c0 == c3;
        if (!uniform) { // a lone face: exactly as without joining
            EXPECT_EQ(shaded_greedy[i], shaded_plain[i]) << i;
        } else { // a joined face: the plain face's colour at every corner
            EXPECT_EQ(std::make_tuple(g, x, y, z, c0, c0, c0, c0), shaded_plain[i]) << i;
        }
    }
    // The slab's top far from the block and the column is unshaded: joined.
    EXPECT_LT(ao_joined.count[4], ao_each.count[4] / 4);
}

// A textured mesh's faces as unit faces with the colour of each corner: a
// joined face's colour is its texel's (sampled at the face's centre, times
// the quad's white), a lone face's its corners' (times the white texel).
std::vector<std::tuple<int, int, int, int, uint32_t, uint32_t, uint32_t, uint32_t>>
textured_unit_faces(const Fixture& f, bool ao, ChunkFaceRanges* r, size_t* quad_count) {
    Tesselator t;
    tesselator_create(&t, VERTEX_SHORT, false);
    ChunkTexels texels;
    chunk_generate(f.blocks.data(), (int)f.blocks.size(), f.solids.data(), ao, &t, r, true, &texels);
    *quad_count = t.quad_count;
    std::vector<std::tuple<int, int, int, int, uint32_t, uint32_t, uint32_t, uint32_t>> out;
    for (int g = 0; g < 6; g++)
        for (uint32_t q = r->first[g]; q < r->first[g] + r->count[g]; q++) {
            const int16_t* v = (const int16_t*)t.vertices + 12 * q;
            const float* uv = t.texcoords + 8 * q;
            uint32_t corner_colors[4];
            memcpy(corner_colors, t.colors + 16 * q, 16);
            int lo[3], hi[3];
            for (int a = 0; a < 3; a++) {
                lo[a] = hi[a] = v[a];
                for (int k = 1; k < 4; k++)
                    lo[a] = std::min(lo[a], (int)v[3 * k + a]), hi[a] = std::max(hi[a], (int)v[3 * k + a]);
            }
            int a = GROUP_AXIS[g], u = (a + 1) % 3, w = (a + 2) % 3;
            // The texture coordinates at the rectangle's corners, by (far on u, far on w).
            float at[2][2][2];
            for (int k = 0; k < 4; k++) {
                int fu = v[3 * k + u] == hi[u], fw = v[3 * k + w] == hi[w];
                at[fu][fw][0] = uv[2 * k], at[fu][fw][1] = uv[2 * k + 1];
            }
            int c[3];
            c[a] = GROUP_POSITIVE[g] ? lo[a] - 1 : lo[a];
            for (c[u] = lo[u]; c[u] < hi[u]; c[u]++)
                for (c[w] = lo[w]; c[w] < hi[w]; c[w]++) {
                    float su = (c[u] + 0.5f - lo[u]) / (float)(hi[u] - lo[u]);
                    float sw = (c[w] + 0.5f - lo[w]) / (float)(hi[w] - lo[w]);
                    float tex[2];
                    for (int i = 0; i < 2; i++)
                        tex[i] = (1 - su) * (1 - sw) * at[0][0][i] + su * (1 - sw) * at[1][0][i] +
                                 (1 - su) * sw * at[0][1][i] + su * sw * at[1][1][i];
                    int tx = (int)(tex[0] * ChunkTexels::WIDTH), ty = (int)(tex[1] * texels.rows);
                    if (tx < 0 || tx >= ChunkTexels::WIDTH || ty < 0 || ty >= texels.rows) {
                        ADD_FAILURE() << "a face samples outside the texture";
                        continue;
                    }
                    uint32_t texel = texels.rgba[(size_t)ty * ChunkTexels::WIDTH + tx];
                    uint32_t shown[4];
                    for (int k = 0; k < 4; k++)
                        shown[k] = texel == 0xFFFFFFFFu ? corner_colors[k] : texel; // the quads' own are white
                    if (texel != 0xFFFFFFFFu) {
                        for (int k = 0; k < 4; k++)
                            EXPECT_EQ(corner_colors[k], 0xFFFFFFFFu);
                    }
                    out.push_back({g, c[0], c[1], c[2], shown[0], shown[1], shown[2], shown[3]});
                }
        }
    tesselator_release(&t);
    std::sort(out.begin(), out.end());
    return out;
}

// Joined by shape alone, faces of many colours make one quad, each face's
// colour in its texel: every unit face shows what the plain mesh shows, at
// every corner, with ambient occlusion off and on.
TEST(ChunkMesh, TexturedMeshJoinsFacesOfAnyColourAndKeepsEachColour) {
    Fixture f = platform();
    for (int x = 32; x < 46; x += 2) // a striped row on the slab: no two neighbours alike
        f.block(x, 11, 76, 10, 200, 10);
    for (bool ao : {false, true}) {
        ChunkFaceRanges each, joined;
        std::vector<Quad> plain = mesh(f, ao, nullptr, &each);
        size_t quads = 0;
        auto shaded = textured_unit_faces(f, ao, &joined, &quads);
        EXPECT_EQ(shaded, unit_faces_shaded(plain, each)) << "ambient occlusion " << ao;
        EXPECT_LT(quads * (ao ? 2 : 6), plain.size()) << "ambient occlusion " << ao;
        for (int g = 0; g < 6; g++) {
            EXPECT_EQ(joined.low[g], each.low[g]) << g;
            EXPECT_EQ(joined.high[g], each.high[g]) << g;
        }
    }
    // The tops, of four colours and their shade, around the holes the
    // blocks on the slab make: a quarter of the quads or fewer.
    ChunkFaceRanges each, joined;
    size_t quads = 0;
    mesh(f, false, nullptr, &each);
    textured_unit_faces(f, false, &joined, &quads);
    EXPECT_LE(joined.count[4] * 4, each.count[4]);
}

// A shaded mesh's unit faces with the colour shown at each corner, in the
// plain mesh's corner order: a joined face's texel (read at its centre)
// times the shade texel at that corner (read where the corner's texture
// coordinates fall, half a texel in); a lone face's own corner colours.
std::vector<std::tuple<int, int, int, int, uint32_t, uint32_t, uint32_t, uint32_t>>
shaded_unit_faces(const Fixture& f, ChunkFaceRanges* r, size_t* quad_count, int* joined_uneven) {
    constexpr int GROUP_FACE[6] = {4, 5, 0, 1, 3, 2}; // the face table's number of each group
    Tesselator t;
    tesselator_create(&t, VERTEX_SHORT, false);
    ChunkTexels texels;
    texels.shaded = true;
    chunk_generate(f.blocks.data(), (int)f.blocks.size(), f.solids.data(), true, &t, r, true, &texels);
    EXPECT_TRUE(texels.shaded);
    EXPECT_EQ(texels.shade.size(), texels.rgba.size());
    *quad_count = t.quad_count;
    *joined_uneven = 0;
    std::vector<std::tuple<int, int, int, int, uint32_t, uint32_t, uint32_t, uint32_t>> out;
    auto texel_at = [&](const float uv[2], bool corner, uint32_t* color, int* shade) {
        float x = uv[0] * ChunkTexels::WIDTH, y = uv[1] * texels.rows;
        int tx = corner ? (int)std::lround(x) : (int)x, ty = corner ? (int)std::lround(y) : (int)y;
        if (tx < 0 || tx >= ChunkTexels::WIDTH || ty < 0 || ty >= texels.rows) {
            ADD_FAILURE() << "a face samples outside the texture";
            return;
        }
        if (corner) {
            EXPECT_NEAR(x, (float)tx, 1e-3f) << "a corner falls on a shade texel";
        }
        size_t i = (size_t)ty * ChunkTexels::WIDTH + tx;
        if (color)
            *color = texels.rgba[i];
        if (shade)
            *shade = texels.shade[i];
    };
    for (int g = 0; g < 6; g++)
        for (uint32_t q = r->first[g]; q < r->first[g] + r->count[g]; q++) {
            const int16_t* v = (const int16_t*)t.vertices + 12 * q;
            const float* uv = t.texcoords + 8 * q;
            uint32_t corner_colors[4];
            memcpy(corner_colors, t.colors + 16 * q, 16);
            int lo[3], hi[3];
            for (int a = 0; a < 3; a++) {
                lo[a] = hi[a] = v[a];
                for (int k = 1; k < 4; k++)
                    lo[a] = std::min(lo[a], (int)v[3 * k + a]), hi[a] = std::max(hi[a], (int)v[3 * k + a]);
            }
            int a = GROUP_AXIS[g], u = (a + 1) % 3, w = (a + 2) % 3;
            float at[2][2][2];
            for (int k = 0; k < 4; k++) {
                int fu = v[3 * k + u] == hi[u], fw = v[3 * k + w] == hi[w];
                at[fu][fw][0] = uv[2 * k], at[fu][fw][1] = uv[2 * k + 1];
            }
            auto coords = [&](float pu, float pw, float tex[2]) {
                float su = (pu - lo[u]) / (float)(hi[u] - lo[u]), sw = (pw - lo[w]) / (float)(hi[w] - lo[w]);
                for (int i = 0; i < 2; i++)
                    tex[i] = (1 - su) * (1 - sw) * at[0][0][i] + su * (1 - sw) * at[1][0][i] +
                             (1 - su) * sw * at[0][1][i] + su * sw * at[1][1][i];
            };
            int c[3];
            c[a] = GROUP_POSITIVE[g] ? lo[a] - 1 : lo[a];
            for (c[u] = lo[u]; c[u] < hi[u]; c[u]++)
                for (c[w] = lo[w]; c[w] < hi[w]; c[w]++) {
                    float tex[2];
                    coords(c[u] + 0.5f, c[w] + 0.5f, tex);
                    uint32_t texel = 0;
                    texel_at(tex, false, &texel, nullptr);
                    uint32_t shown[4];
                    for (int k = 0; k < 4; k++) {
                        if (texel == 0xFFFFFFFFu) { // a lone face
                            shown[k] = corner_colors[k];
                            continue;
                        }
                        EXPECT_EQ(corner_colors[k], 0xFFFFFFFFu);
                        const int8_t* corner = TESSELATOR_FACES[GROUP_FACE[g]] + 3 * k;
                        float ct[2];
                        coords((float)(c[u] + corner[u]), (float)(c[w] + corner[w]), ct);
                        // Drawn half a texel further on, a corner's coordinates
                        // fall on the centre of the shade texel they name.
                        int shade = 255;
                        texel_at(ct, true, nullptr, &shade);
                        uint32_t mixed = 0xFF000000u;
                        for (int ch = 0; ch < 3; ch++)
                            mixed |= (uint32_t)std::lround((texel >> 8 * ch & 0xFF) * shade / 255.0) << 8 * ch;
                        shown[k] = mixed;
                    }
                    if (texel != 0xFFFFFFFFu && !(shown[0] == shown[1] && shown[0] == shown[2] && shown[0] == shown[3]))
                        ++*joined_uneven;
                    out.push_back({g, c[0], c[1], c[2], shown[0], shown[1], shown[2], shown[3]});
                }
        }
    tesselator_release(&t);
    std::sort(out.begin(), out.end());
    return out;
}

// With ambient occlusion in a shade texture, faces shaded unevenly join too
// when their shading is linear: every corner of every unit face shows the
// plain mesh's colour there, within a level of rounding, in fewer quads.
TEST(ChunkMesh, ShadedMeshJoinsUnevenlyShadedFacesAndKeepsEveryCorner) {
    Fixture f = platform();
    for (int x = 32; x < 46; x += 2) // a striped row on the slab: no two neighbours alike
        f.block(x, 11, 76, 10, 200, 10);
    for (int x = 40; x < 43; x++) // tops in the highest planes, beside a block in the diagonal
        f.block(x, 62, 66, 90, 90, 90);
    f.block(43, 63, 67, 90, 90, 90);
    ChunkFaceRanges each, joined, alike;
    std::vector<Quad> plain = mesh(f, true, nullptr, &each);
    size_t quads = 0, unshaded_quads = 0;
    int uneven = 0;
    auto shown = shaded_unit_faces(f, &joined, &quads, &uneven);
    auto want = unit_faces_shaded(plain, each);
    ASSERT_EQ(shown.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        auto [g, x, y, z, s0, s1, s2, s3] = shown[i];
        auto [wg, wx, wy, wz, w0, w1, w2, w3] = want[i];
        ASSERT_EQ(std::make_tuple(g, x, y, z), std::make_tuple(wg, wx, wy, wz)) << i;
        const uint32_t s[4] = {s0, s1, s2, s3}, w[4] = {w0, w1, w2, w3};
        for (int k = 0; k < 4; k++)
            for (int ch = 0; ch < 4; ch++)
                EXPECT_NEAR((int)(s[k] >> 8 * ch & 0xFF), (int)(w[k] >> 8 * ch & 0xFF), 1)
                    << "face " << g << " " << x << " " << y << " " << z << " corner " << k << " channel " << ch;
    }
    EXPECT_GT(uneven, 20) << "faces shaded unevenly were joined";
    // Fewer quads than joining only the faces shaded alike.
    textured_unit_faces(f, true, &alike, &unshaded_quads);
    printf("%zu plain quads, %zu joined alike, %zu shaded\n", plain.size(), unshaded_quads, quads);
    EXPECT_LT(quads * 5, unshaded_quads * 4);
    for (int g = 0; g < 6; g++) {
        EXPECT_EQ(joined.low[g], each.low[g]) << g;
        EXPECT_EQ(joined.high[g], each.high[g]) << g;
    }
}

TEST(ChunkMesh, SunlightDarkensTheBase) {
    Fixture f;
    f.block(100, 10, 100, 254, 127, 0);
    f.solid(100, 11, 99); // the first cell of the diagonal
    std::vector<Quad> quads = mesh(f, false);
    const Quad* top = find_face(quads, 1, 11);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->c[0], 254 * 109 / 127); // 0.8582677 of the colour
    EXPECT_EQ(top->c[1], 127 * 109 / 127);
}

TEST(ChunkMesh, MapEdgesAndWrap) {
    Fixture f;
    f.block(0, 10, 5, 10, 20, 30);
    f.solid(511, 10, 5); // the neighbour across the edge
    std::vector<Quad> quads = mesh(f, false);
    EXPECT_EQ(quads.size(), 5u);
    EXPECT_EQ(find_face(quads, 0, 0), nullptr); // no -x face at x = 0

    Fixture open;
    open.block(0, 10, 5, 10, 20, 30);
    EXPECT_NE(find_face(mesh(open, false), 0, 0), nullptr);

    Fixture z_wrap;
    z_wrap.block(7, 10, 511, 1, 1, 1);
    z_wrap.solid(7, 10, 0);
    EXPECT_EQ(mesh(z_wrap, false).size(), 5u); // no +z face at z = 511

    // Top of the map: only the top face when buried on every side.
    Fixture top;
    top.block(50, 63, 50, 1, 2, 3);
    for (auto [dx, dy, dz] : {std::tuple{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}})
        top.solid(50 + dx, 63 + dy, 50 + dz);
    quads = mesh(top, false);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_NE(find_face(quads, 1, 64), nullptr);

    // Bottom layer: never a bottom face.
    Fixture bottom;
    bottom.block(50, 0, 50, 1, 2, 3);
    quads = mesh(bottom, false);
    EXPECT_EQ(quads.size(), 5u);
    EXPECT_EQ(find_face(quads, 1, 0), nullptr);
}

TEST(ChunkMesh, EmptyChunk) {
    Fixture f;
    int height = 0;
    EXPECT_TRUE(mesh(f, true, &height).empty());
    EXPECT_EQ(height, 1);
}

TEST(ChunkMesh, AmbientOcclusionExamples) {
    // A floor block beside a wall one block high along x = 99.
    Fixture f;
    f.block(100, 10, 100, 200, 200, 200);
    for (int z = 98; z <= 102; z++)
        f.solid(99, 11, z);
    std::vector<Quad> quads = mesh(f, true);
    const Quad* top = find_face(quads, 1, 11);
    ASSERT_NE(top, nullptr);
    for (int v = 0; v < 4; v++) {
        int expected = top->v[3 * v] == 100 ? 100 : 200; // a = 0.5 along the wall, 1 elsewhere
        EXPECT_EQ(top->c[4 * v], expected) << "vertex " << v;
    }

    // One cell diagonally above one corner: that vertex 0.75.
    Fixture g;
    g.block(100, 10, 100, 200, 200, 200);
    g.solid(101, 11, 101);
    quads = mesh(g, true);
    top = find_face(quads, 1, 11);
    ASSERT_NE(top, nullptr);
    for (int v = 0; v < 4; v++) {
        bool corner = top->v[3 * v] == 101 && top->v[3 * v + 2] == 101;
        EXPECT_EQ(top->c[4 * v], corner ? 150 : 200) << "vertex " << v;
    }

    // Both sides solid: 0.25 even with the diagonal empty.
    Fixture h;
    h.block(100, 10, 100, 200, 200, 200);
    h.solid(99, 11, 100);
    h.solid(100, 11, 101);
    quads = mesh(h, true);
    top = find_face(quads, 1, 11);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->v[5], 101);
    EXPECT_EQ(top->c[4], 50); // vertex (100, 11, 101), second in the face table
    EXPECT_EQ(top->c[0], 150); // its neighbour sees one of the two cells
}

TEST(ChunkMesh, OverviewPixels) {
    Fixture f;
    f.block(64, 5, 3, 10, 20, 30);  // on a grid line
    f.block(65, 5, 3, 10, 20, 30);
    f.block(66, 5, 3, 1, 1, 1);     // buried colour ...
    f.block(66, 9, 3, 90, 80, 70);  // ... under the top block
    uint8_t pixels[16 * 16 * 4];
    memset(pixels, 0xAB, sizeof pixels);
    chunk_overview_pixels(f.blocks.data(), (int)f.blocks.size(), pixels);
    auto at = [&](int x, int z) { return pixels + 4 * ((z % 16) * 16 + x % 16); };
    EXPECT_EQ(at(64, 3)[0], 255);
    EXPECT_EQ(at(64, 3)[2], 255);
    EXPECT_EQ(at(65, 3)[0], 10);
    EXPECT_EQ(at(65, 3)[2], 30);
    EXPECT_EQ(at(66, 3)[0], 90); // topmost wins
    EXPECT_EQ(at(66, 3)[3], 255);
    EXPECT_EQ(at(70, 3)[0], 0xAB); // no block: untouched
}

TEST(ChunkWorkers, PoolSize) {
    const int cases[][2] = {{1, 1}, {3, 1}, {4, 2}, {10, 5}, {15, 7}, {31, 15}, {32, 16}, {64, 16}};
    for (auto [cores, workers] : cases)
        EXPECT_EQ(chunk_worker_count(cores), workers) << cores;
}

TEST(ChunkWorkers, QueueOrderAndClear) {
    BlockingQueue q;
    queue_init(&q, sizeof(int), 3);
    for (int i = 1; i <= 3; i++)
        queue_push(&q, &i);
    int extra = 9;
    EXPECT_FALSE(queue_try_push(&q, &extra));
    int out;
    queue_pop(&q, &out);
    EXPECT_EQ(out, 1);
    EXPECT_TRUE(queue_try_push(&q, &extra)); // wraps around the storage
    queue_pop(&q, &out);
    queue_pop(&q, &out);
    queue_pop(&q, &out);
    EXPECT_EQ(out, 9);
    queue_push(&q, &extra);
    EXPECT_EQ(queue_clear(&q), 1);
    EXPECT_EQ(queue_size(&q), 0);
    // A waiting consumer is woken by a push from another thread.
    std::thread consumer([&] { queue_pop(&q, &out); });
    int late = 42;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue_push(&q, &late);
    consumer.join();
    EXPECT_EQ(out, 42);
    queue_free(&q);
}

// Takes the next result (without OpenGL) and counts the top faces at (x, z).
int next_result_tops(int x, int z, int y) {
    ChunkResult r;
    queue_pop(&chunk_results, &r);
    Tesselator& t = r.tesselator;
    int tops = 0;
    for (uint32_t q = 0; q < t.quad_count; q++) {
        const int16_t* v = (const int16_t*)t.vertices + 12 * q;
        if (v[0] == x && v[1] == y + 1 && v[2] == z && v[4] == y + 1 && v[7] == y + 1)
            tops++;
    }
    tesselator_release(&t);
    return tops;
}

// The shared copy of the solid bits must follow every change: a block added
// and then removed shows in the first result and is gone from the second.
TEST(ChunkWorkers, SharedSolidsFollowChanges) {
    config_defaults();
    map_init();
    chunk_init_tables();
    chunk_start_workers(3);
    map_set(40, 30, 40, 0x0000FF); // one job: chunk (2, 2)
    EXPECT_EQ(next_result_tops(40, 40, 30), 1);
    map_set(40, 30, 40, -1);
    EXPECT_EQ(next_result_tops(40, 40, 30), 0);
    // A change on a chunk corner queues the neighbours too: 4 results.
    map_set(32, 30, 32, 0x0000FF);
    int tops = 0;
    for (int i = 0; i < 4; i++)
        tops += next_result_tops(32, 32, 30);
    EXPECT_EQ(tops, 1);
    chunk_stop_workers();
    EXPECT_EQ(chunk_worker_total(), 0);
}

// A job copies the solid bits as they are when a worker takes it: a block
// placed on top of another hides the lower block's top face. (A block that
// comes and goes cannot show a stale copy: its entry leaves the list.)
TEST(ChunkWorkers, SharedSolidsSeeTheBlockAbove) {
    config_defaults();
    map_init();
    chunk_init_tables();
    chunk_start_workers(2);
    map_set(40, 30, 40, 0x0000FF);
    EXPECT_EQ(next_result_tops(40, 40, 30), 1);
    map_set(40, 31, 40, 0x00FF00);
    EXPECT_EQ(next_result_tops(40, 40, 30), 0); // covered now
    map_set(40, 31, 40, -1);
    EXPECT_EQ(next_result_tops(40, 40, 30), 1);
    chunk_stop_workers();
}

// Each chunk has at most one job waiting, so the queue (a slot per chunk)
// never fills and a block change never waits, whatever the workers do.
TEST(ChunkWorkers, OneWaitingJobPerChunk) {
    config_defaults();
    map_init();
    chunk_init_tables();
    int pending = chunk_pending();
    chunk_rebuild_all(); // no workers: every chunk waits
    EXPECT_EQ(queue_size(&chunk_jobs), CHUNKS_PER_SIDE * CHUNKS_PER_SIDE);
    EXPECT_EQ(chunk_pending() - pending, CHUNKS_PER_SIDE * CHUNKS_PER_SIDE);
    // Thousands of changes later (each would have queued up to four jobs):
    // still one job per chunk, and no result was applied on the way (that
    // would have needed OpenGL).
    for (int i = 0; i < 5000; i++)
        map_set((i * 37) % 512, 1 + i % 60, (i * 101) % 512, 0x123456);
    EXPECT_EQ(queue_size(&chunk_jobs), CHUNKS_PER_SIDE * CHUNKS_PER_SIDE);
    EXPECT_EQ(chunk_pending() - pending, CHUNKS_PER_SIDE * CHUNKS_PER_SIDE);
    EXPECT_EQ(queue_size(&chunk_results), 0);

    // Workers take each chunk's job once; a chunk whose job was taken can be
    // queued again.
    chunk_start_workers(3);
    std::vector<int> seen(CHUNKS_PER_SIDE * CHUNKS_PER_SIDE);
    for (int i = 0; i < CHUNKS_PER_SIDE * CHUNKS_PER_SIDE; i++) {
        ChunkResult r;
        queue_pop(&chunk_results, &r);
        chunk_result_release(&r);
        seen[r.chunk->z * CHUNKS_PER_SIDE + r.chunk->x]++;
    }
    EXPECT_EQ(*std::min_element(seen.begin(), seen.end()), 1);
    EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 1);
    map_set(40, 30, 40, 0x0000FF);
    EXPECT_EQ(next_result_tops(40, 40, 30), 1);
    chunk_stop_workers();
}

// Stopping joins every worker, even one that waits for room in a full
// result queue, and leaves no job or result behind.
TEST(ChunkWorkers, StopJoinsWorkersBusyWithAFullMap) {
    config_defaults();
    map_init();
    chunk_init_tables();
    chunk_start_workers(4);
    chunk_rebuild_all();
    chunk_stop_workers();
    EXPECT_EQ(chunk_worker_total(), 0);
    EXPECT_EQ(queue_size(&chunk_jobs), 0);
    EXPECT_EQ(queue_size(&chunk_results), 0);
    chunk_stop_workers(); // nothing left to stop
}

// The exit path: a process that returns while the workers mesh a whole map
// ends cleanly once its exit handler has stopped them (run under
// ThreadSanitizer, the snapshot's destruction would race otherwise).
TEST(ChunkWorkersDeathTest, ExitWhileWorkersRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            config_defaults();
            map_init();
            chunk_init_tables();
            chunk_start_workers(4);
            atexit(chunk_stop_workers);
            chunk_rebuild_all();
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

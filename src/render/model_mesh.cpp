// Building a model's lit-cube mesh: the voxel grid with its inside filled,
// the coarser levels, and the joining of equal neighbouring faces.
#include "render/model_mesh.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Brightness of each world face (-x, +x, -y, +y, -z, +z) of a model cube.
constexpr float FACE_LIGHT[6] = {0.85f, 0.8f, 0.6f, 1.0f, 0.95f, 0.9f};
// The world face of each bit of a voxel's open sides (-x, +x, -y, +y in the
// file's axes, then top and bottom).
constexpr int VIS_FACE[6] = {0, 1, 4, 5, 3, 2};
// Beyond this many cells the grid is not built (a file may claim any size).
constexpr size_t GRID_LIMIT = 1u << 22;

// A face's look, one number, so that equal looks compare equal: present,
// team, normal bytes and colour.
constexpr uint64_t FACE_PRESENT = 1ull << 63;
constexpr uint64_t FACE_TEAM = 1ull << 48;

struct Cell {
    uint32_t color;   // R << 16 | G << 8 | B, as the file stores it
    int8_t normal[3]; // world axes
    uint8_t vis;      // open sides by world face (bit f), level 0 only
    uint8_t solid;
    uint8_t team;
};

// A grid in world axis order: x, height (model z), depth (model y).
struct Grid {
    int size[3];
    std::vector<Cell> cells;
    Cell* at(int x, int y, int z) { return &cells[((size_t)z * size[1] + y) * size[0] + x]; }
    bool solid(int x, int y, int z) {
        if (x < 0 || y < 0 || z < 0 || x >= size[0] || y >= size[1] || z >= size[2])
            return false;
        return at(x, y, z)->solid;
    }
};

int8_t normal_byte(float v) {
    int b = (int)(128.0f * v);
    return (int8_t)(b > 127 ? 127 : (b < -128 ? -128 : b));
}

void world_normal(uint32_t color, int8_t out[3]) {
    const float* n = KV6_NORMALS[color >> 24];
    out[0] = normal_byte(n[0]);
    out[1] = normal_byte(-n[2]);
    out[2] = normal_byte(n[1]);
}

bool is_team(uint32_t color) { return (color & 0xFFFFFF) == 0; }

// A face's colour (R | G << 8 | B << 16): the voxel's, shaded by the face's
// world direction.
uint32_t shaded(uint32_t r, uint32_t g, uint32_t b, int face) {
    float light = FACE_LIGHT[face];
    return (uint32_t)(r * light) | (uint32_t)(g * light) << 8 | (uint32_t)(b * light) << 16;
}

// Marks every cell that no path of empty cells joins to the outside as solid
// (the file lists only the voxels on the surface).
void fill_inside(Grid& g) {
    int sx = g.size[0], sy = g.size[1], sz = g.size[2];
    std::vector<uint8_t> outside((size_t)sx * sy * sz, 0);
    std::vector<int> stack;
    auto index = [&](int x, int y, int z) { return ((size_t)z * sy + y) * sx + x; };
    auto visit = [&](int x, int y, int z) {
        if (x < 0 || y < 0 || z < 0 || x >= sx || y >= sy || z >= sz)
            return;
        size_t i = index(x, y, z);
        if (outside[i] || g.cells[i].solid)
            return;
        outside[i] = 1;
        stack.push_back((int)i);
    };
    for (int z = 0; z < sz; z++)
        for (int y = 0; y < sy; y++)
            for (int x = 0; x < sx; x++)
                if (x == 0 || y == 0 || z == 0 || x == sx - 1 || y == sy - 1 || z == sz - 1)
                    visit(x, y, z);
    while (!stack.empty()) {
        int i = stack.back();
        stack.pop_back();
        int x = i % sx, y = i / sx % sy, z = i / sx / sy;
        visit(x - 1, y, z), visit(x + 1, y, z), visit(x, y - 1, z);
        visit(x, y + 1, z), visit(x, y, z - 1), visit(x, y, z + 1);
    }
    for (size_t i = 0; i < outside.size(); i++)
        if (!outside[i])
            g.cells[i].solid = 1;
}

// The voxels in a grid at full detail, the inside filled.
void fine_grid(const Kv6Model* m, Grid& g) {
    g.size[0] = m->xsiz, g.size[1] = m->zsiz, g.size[2] = m->ysiz;
    g.cells.assign((size_t)g.size[0] * g.size[1] * g.size[2], Cell{});
    for (uint32_t i = 0; i < m->voxel_count; i++) {
        const Kv6Voxel& v = m->voxels[i];
        Cell* c = g.at(v.x, v.z, v.y);
        c->color = v.color & 0xFFFFFF;
        world_normal(v.color, c->normal);
        c->vis = 0;
        for (int bit = 0; bit < 6; bit++)
            if (v.vis & (1 << bit))
                c->vis |= (uint8_t)(1 << VIS_FACE[bit]);
        c->solid = 1;
        c->team = is_team(v.color);
    }
    fill_inside(g);
}

// Cells of k^3 voxels: solid when any voxel is, the average colour of the
// coloured surface voxels (team when most are black), their average normal.
void coarse_grid(const Kv6Model* m, Grid& fine, int k, Grid& g) {
    for (int a = 0; a < 3; a++)
        g.size[a] = (fine.size[a] + k - 1) / k;
    size_t n = (size_t)g.size[0] * g.size[1] * g.size[2];
    struct Sum {
        uint32_t rgb[3], colored, team;
        float normal[3];
    };
    std::vector<Sum> sums(n, Sum{});
    g.cells.assign(n, Cell{});
    auto coarse = [&](int x, int y, int z) { return ((size_t)(z / k) * g.size[1] + y / k) * g.size[0] + x / k; };
    for (int z = 0; z < fine.size[2]; z++)
        for (int y = 0; y < fine.size[1]; y++)
            for (int x = 0; x < fine.size[0]; x++)
                if (fine.at(x, y, z)->solid)
                    g.cells[coarse(x, y, z)].solid = 1;
    for (uint32_t i = 0; i < m->voxel_count; i++) {
        const Kv6Voxel& v = m->voxels[i];
        Sum& s = sums[coarse(v.x, v.z, v.y)];
        if (is_team(v.color)) {
            s.team++;
        } else {
            s.rgb[0] += v.color >> 16 & 0xFF;
            s.rgb[1] += v.color >> 8 & 0xFF;
            s.rgb[2] += v.color & 0xFF;
            s.colored++;
        }
        const float* nv = KV6_NORMALS[v.color >> 24];
        s.normal[0] += nv[0], s.normal[1] += -nv[2], s.normal[2] += nv[1];
    }
    for (size_t i = 0; i < n; i++) {
        const Sum& s = sums[i];
        Cell& c = g.cells[i];
        c.team = s.team > s.colored;
        if (s.colored)
            c.color = (s.rgb[0] / s.colored) << 16 | (s.rgb[1] / s.colored) << 8 | (s.rgb[2] / s.colored);
        else
            c.color = 0x808080; // only hollow inside: seen only through a gap of the file
        float len = sqrtf(s.normal[0] * s.normal[0] + s.normal[1] * s.normal[1] + s.normal[2] * s.normal[2]);
        for (int a = 0; a < 3; a++)
            c.normal[a] = len > 1e-6f ? normal_byte(s.normal[a] / len) : (int8_t)(a == 1 ? 127 : 0);
    }
}

// The look of face f of a cell, 0 when it does not show.
uint64_t face_look(const Kv6Model* m, Grid& g, int level, int x, int y, int z, int f) {
    Cell* c = g.at(x, y, z);
    if (level == 0) {
        if (!(c->vis & (1 << f)))
            return 0;
    } else {
        static constexpr int STEP[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
        if (!c->solid || g.solid(x + STEP[f][0], y + STEP[f][1], z + STEP[f][2]))
            return 0;
    }
    uint32_t r = 255, gr = 255, b = 255;
    if (!m->colorless && !c->team) {
        r = c->color >> 16 & 0xFF;
        gr = c->color >> 8 & 0xFF;
        b = c->color & 0xFF;
    }
    uint64_t normal = (uint64_t)(uint8_t)c->normal[0] | (uint64_t)(uint8_t)c->normal[1] << 8 |
                      (uint64_t)(uint8_t)c->normal[2] << 16;
    return FACE_PRESENT | (c->team ? FACE_TEAM : 0) | normal << 24 | shaded(r, gr, b, f);
}

// One quad over cells [lo, hi) on the two axes beside the face's, at slice s.
void emit(const Kv6Model* m, int k, const int fine_size[3], int f, int s, const int lo[3], const int hi[3], uint64_t look,
          Tesselator* colored, Tesselator* team) {
    const float pivot[3] = {m->xpivot, m->zpivot, m->ypivot};
    int a = f >> 1;
    float coords[12];
    for (int v = 0; v < 4; v++) {
        const int8_t* corner = TESSELATOR_FACES[f] + 3 * v;
        for (int b = 0; b < 3; b++) {
            int cell = b == a ? s + corner[b] : (corner[b] ? hi[b] : lo[b]);
            int voxel = cell * k < fine_size[b] ? cell * k : fine_size[b];
            coords[3 * v + b] = m->scale * ((float)voxel - pivot[b]);
        }
    }
    Tesselator* t = (look & FACE_TEAM) ? team : colored;
    tesselator_color(t, (uint32_t)(look & 0xFFFFFF));
    tesselator_normal(t, (int8_t)(look >> 24), (int8_t)(look >> 32), (int8_t)(look >> 40));
    tesselator_quad_f(t, coords);
}

// Every face of the grid; with `merge`, rectangles of equal looks in each
// slice become one quad (the widest run first, then as many rows as match).
void emit_faces(const Kv6Model* m, Grid& g, int level, bool merge, Tesselator* colored, Tesselator* team) {
    int k = 1 << level;
    const int fine_size[3] = {m->xsiz, m->zsiz, m->ysiz};
    std::vector<uint64_t> mask;
    for (int f = 0; f < 6; f++) {
        int a = f >> 1, u = (a + 1) % 3, v = (a + 2) % 3;
        int nu = g.size[u], nv = g.size[v];
        mask.assign((size_t)nu * nv, 0);
        for (int s = 0; s < g.size[a]; s++) {
            for (int j = 0; j < nv; j++)
                for (int i = 0; i < nu; i++) {
                    int p[3];
                    p[a] = s, p[u] = i, p[v] = j;
                    mask[(size_t)j * nu + i] = face_look(m, g, level, p[0], p[1], p[2], f);
                }
            for (int j = 0; j < nv; j++)
                for (int i = 0; i < nu; i++) {
                    uint64_t look = mask[(size_t)j * nu + i];
                    if (!look)
                        continue;
                    int w = 1, h = 1;
                    if (merge) {
                        while (i + w < nu && mask[(size_t)j * nu + i + w] == look)
                            w++;
                        for (bool grows = true; grows && j + h < nv; h += grows) {
                            for (int q = 0; q < w && grows; q++)
                                grows = mask[(size_t)(j + h) * nu + i + q] == look;
                        }
                    }
                    for (int r = 0; r < h; r++)
                        for (int q = 0; q < w; q++)
                            mask[(size_t)(j + r) * nu + i + q] = 0;
                    int lo[3], hi[3];
                    lo[a] = hi[a] = s;
                    lo[u] = i, hi[u] = i + w;
                    lo[v] = j, hi[v] = j + h;
                    emit(m, k, fine_size, f, s, lo, hi, look, colored, team);
                }
        }
    }
}

// The faces of every voxel as the file marks them, one quad each, without
// a grid (for a box too large to hold one).
void emit_voxel_faces(const Kv6Model* m, Tesselator* colored, Tesselator* team) {
    for (uint32_t i = 0; i < m->voxel_count; i++) {
        const Kv6Voxel& v = m->voxels[i];
        bool team_voxel = is_team(v.color);
        Tesselator* target = team_voxel ? team : colored;
        uint32_t r = 255, g = 255, b = 255;
        if (!m->colorless && !team_voxel) {
            r = v.color >> 16 & 0xFF;
            g = v.color >> 8 & 0xFF;
            b = v.color & 0xFF;
        }
        int8_t n[3];
        world_normal(v.color, n);
        tesselator_normal(target, n[0], n[1], n[2]);
        float x = m->scale * (v.x - m->xpivot), y = m->scale * (v.z - m->zpivot), z = m->scale * (v.y - m->ypivot);
        for (int bit = 0; bit < 6; bit++) {
            if (!(v.vis & (1 << bit)))
                continue;
            tesselator_color(target, shaded(r, g, b, VIS_FACE[bit]));
            tesselator_face_f(target, VIS_FACE[bit], x, y, z, m->scale);
        }
    }
}

} // namespace

bool model_mesh_build(const Kv6Model* m, int level, bool merge, Tesselator* colored, Tesselator* team) {
    if (m->voxel_count == 0)
        return true;
    if ((size_t)m->xsiz * m->ysiz * m->zsiz > GRID_LIMIT || level < 0 || level >= MODEL_LEVELS) {
        emit_voxel_faces(m, colored, team);
        return false;
    }
    Grid fine;
    fine_grid(m, fine);
    if (level == 0) {
        emit_faces(m, fine, 0, merge, colored, team);
        return true;
    }
    Grid coarse;
    coarse_grid(m, fine, 1 << level, coarse);
    emit_faces(m, coarse, level, merge, colored, team);
    return true;
}

int model_mesh_level(float voxel_pixels) {
    // Cells of two voxels from 3 pixels a voxel down and of four from 1.5:
    // the cells are then at most six pixels, and a player in a fight costs
    // about half the triangles (the driver's cost goes with them) for a
    // picture that changes at the edges of the cells only.
    if (voxel_pixels >= 3.0f)
        return 0;
    return voxel_pixels >= 1.5f ? 1 : 2;
}

bool model_mesh_build_box(const Kv6Model* m, Tesselator* colored, Tesselator* white, ModelBoxMix* mix) {
    if (m->voxel_count == 0)
        return false;
    // Bounds in world axis order (x, height, depth) and the colour sums.
    int lo[3] = {m->xsiz, m->zsiz, m->ysiz}, hi[3] = {0, 0, 0};
    uint64_t sum[3] = {0, 0, 0}, colored_voxels = 0;
    for (uint32_t i = 0; i < m->voxel_count; i++) {
        const Kv6Voxel& v = m->voxels[i];
        const int at[3] = {v.x, v.z, v.y};
        for (int a = 0; a < 3; a++) {
            lo[a] = at[a] < lo[a] ? at[a] : lo[a];
            hi[a] = at[a] + 1 > hi[a] ? at[a] + 1 : hi[a];
        }
        if (!is_team(v.color)) {
            sum[0] += v.color >> 16 & 0xFF, sum[1] += v.color >> 8 & 0xFF, sum[2] += v.color & 0xFF;
            colored_voxels++;
        }
    }
    uint32_t rgb[3] = {255, 255, 255};
    if (!m->colorless && colored_voxels)
        for (int c = 0; c < 3; c++)
            rgb[c] = (uint32_t)(sum[c] / colored_voxels);
    if (mix) {
        const float model[3] = {m->red, m->green, m->blue};
        for (int c = 0; c < 3; c++)
            mix->rgb[c] = m->colorless ? 255.0f * model[c] : (float)rgb[c];
        mix->team = (float)(m->voxel_count - colored_voxels) / (float)m->voxel_count;
    }
    const float pivot[3] = {m->xpivot, m->zpivot, m->ypivot};
    for (int f = 0; f < 6; f++) {
        float coords[12];
        for (int v = 0; v < 4; v++) {
            const int8_t* corner = TESSELATOR_FACES[f] + 3 * v;
            for (int b = 0; b < 3; b++)
                coords[3 * v + b] = m->scale * ((float)(corner[b] ? hi[b] : lo[b]) - pivot[b]);
        }
        int8_t n[3] = {0, 0, 0};
        n[f >> 1] = f & 1 ? 127 : -127;
        tesselator_color(colored, shaded(rgb[0], rgb[1], rgb[2], f));
        tesselator_normal(colored, n[0], n[1], n[2]);
        tesselator_quad_f(colored, coords);
        if (white) {
            tesselator_color(white, shaded(255, 255, 255, f));
            tesselator_normal(white, n[0], n[1], n[2]);
            tesselator_quad_f(white, coords);
        }
    }
    return true;
}

// Voxel model building and the KV6 writer.
#include "gamedata.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Fills a grid of coloured cells with simple shapes and turns it into the bytes of a KV6 model. A
// model starts empty in voxel_model, the drawing functions write cells through voxel_set
// (voxel_blit copies them raw), and kv6_encode walks the finished grid. It writes just the cells
// with an open face, each with its open-face bits and a normal index picked by surface_normal.
// Cells lie with z running fastest, then y, then x, and 0 means empty. Model z points up but file
// z points down, so z flips on the way out.
size_t cell_index(const VoxelModel& m, int x, int y, int z) {
    return (size_t(x) * size_t(m.ysiz) + size_t(y)) * size_t(m.zsiz) + size_t(z);
}

// A stable hash of a cell, for brightness variation that never changes.
uint32_t cell_hash(int x, int y, int z) {
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// One factor scales all three channels, so brightness changes while the hue roughly stays. Black
// is returned untouched, flag bits included.
uint32_t vary(uint32_t colour, float amount, int x, int y, int z) {
    if (amount <= 0 || (colour & 0xFFFFFFu) == 0)
        return colour;
    // The low ten hash bits map 0..1023 onto -1..1, so f lies within 1 - amount to 1 + amount.
    // With amount 0.1 and hash bits 1023, f is 1.1 and a channel of 200 becomes 220.
    float f = 1.0f + amount * ((cell_hash(x, y, z) & 1023) / 511.5f - 1.0f);
    int r = std::clamp(int(std::lround(((colour >> 16) & 255) * f)), 0, 255);
    int g = std::clamp(int(std::lround(((colour >> 8) & 255) * f)), 0, 255);
    int b = std::clamp(int(std::lround((colour & 255) * f)), 0, 255);
    // A very dark colour can round down to black: a lone channel of 1 times 0.4 gives 0.
    if (r == 0 && g == 0 && b == 0)
        b = 1;  // pure black belongs to the team colour
    return rgb(r, g, b);
}

// Low byte first, whatever the host's byte order; bits above the sixteenth are dropped.
void put_u16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

void put_f32(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    // Copies the bit pattern; a cast to uint32_t would convert the value instead.
    std::memcpy(&v, &f, 4);
    put_u32(out, v);
}

// Face directions in file axes (z down), in the order of the vis bits.
constexpr int FACE_DIR[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

// The neighbour of a cell across vis face i, in model axes (z up).
bool face_open(const VoxelModel& m, int x, int y, int z, int face) {
    // Z is subtracted because the table points down: face 4 has z -1 and so looks at z + 1, the
    // cell above. Cells outside the grid read as 0, so faces on the border count as open.
    return voxel_get(m, x + FACE_DIR[face][0], y + FACE_DIR[face][1], z - FACE_DIR[face][2]) == 0;
}

// The table entries have almost unit length, so the largest dot product marks the smallest angle.
// On a tie the lowest index wins. The vector must be in file axes, like the table.
int best_normal(Vec3 n) {
    const auto& table = kv6_normals();
    int best = 255;
    float best_dot = -2.0f;
    for (int i = 0; i < 256; i++) {
        float d = table[i].x * n.x + table[i].y * n.y + table[i].z * n.z;
        if (d > best_dot) {
            best_dot = d;
            best = i;
        }
    }
    return best;
}

// Tells whether a table normal leans towards at least one open face. Each dot product is just one
// signed component of the normal, and it must exceed 0.05, so a normal lying nearly flat along a
// face doesn't count for it.
bool normal_faces_open_side(int index, int vis) {
    const Vec3 n = kv6_normals()[index];
    for (int i = 0; i < 6; i++)
        if (vis & (1 << i)) {
            float d = n.x * FACE_DIR[i][0] + n.y * FACE_DIR[i][1] + n.z * FACE_DIR[i][2];
            if (d > 0.05f)
                return true;
        }
    return false;
}

// The surface normal estimated from the open space around the cell (a sphere
// of radius 2), so slopes and rounded parts get smooth normals.
int surface_normal(const VoxelModel& m, int x, int y, int z, int vis) {
    Vec3 n{0, 0, 0};
    for (int dx = -2; dx <= 2; dx++)
        for (int dy = -2; dy <= 2; dy++)
            for (int dz = -2; dz <= 2; dz++) {
                int r2 = dx * dx + dy * dy + dz * dz;
                // The limit of 5 lets in offsets such as (2, 1, 0) but not (2, 1, 1), whose square
                // sum is 6.
                if (r2 == 0 || r2 > 5 || voxel_get(m, x + dx, y + dy, z + dz) != 0)
                    continue;
                // Dividing by the distance makes each empty cell pull with equal strength, near or
                // far.
                float w = 1.0f / std::sqrt(float(r2));
                n.x += dx * w;
                n.y += dy * w;
                n.z -= dz * w;  // file z points down
            }
    float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // Opposite openings cancel out. For a plate one cell thick the pulls from above and below sum
    // to about 0, which gives no usable direction.
    if (len > 0.3f) {
        int index = best_normal({n.x / len, n.y / len, n.z / len});
        if (normal_faces_open_side(index, vis))
            return index;
    }
    // Thin parts open on opposite sides: use the open faces themselves.
    Vec3 f{0, 0, 0};
    int first = -1;
    for (int i = 0; i < 6; i++)
        if (vis & (1 << i)) {
            f.x += FACE_DIR[i][0];
            f.y += FACE_DIR[i][1];
            f.z += FACE_DIR[i][2];
            // Face 4 replaces a side face found earlier, and face 5 can't replace it since first
            // is already set.
            if (first < 0 || i == 4)
                first = i;  // prefer the top
        }
    len = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    // The components are whole numbers, so the length is either 0 or at least 1; this only asks
    // whether the open faces cancelled.
    if (len > 0.5f) {
        int index = best_normal({f.x / len, f.y / len, f.z / len});
        if (normal_faces_open_side(index, vis))
            return index;
    }
    return best_normal({float(FACE_DIR[first][0]), float(FACE_DIR[first][1]), float(FACE_DIR[first][2])});
}

}  // namespace

// The pivot starts at the centre of the grid, in cells.
VoxelModel voxel_model(const char* name, int xsiz, int ysiz, int zsiz, float scale) {
    VoxelModel m;
    m.name = name;
    m.xsiz = xsiz;
    m.ysiz = ysiz;
    m.zsiz = zsiz;
    m.scale = scale;
    m.xpivot = xsiz * 0.5f;
    m.ypivot = ysiz * 0.5f;
    m.zpivot = zsiz * 0.5f;
    // The cast comes first so that the whole product is computed as size_t and not as int.
    m.cells.assign(size_t(xsiz) * ysiz * zsiz, 0);
    return m;
}

bool voxel_inside(const VoxelModel& m, int x, int y, int z) {
    return x >= 0 && y >= 0 && z >= 0 && x < m.xsiz && y < m.ysiz && z < m.zsiz;
}

// Gives 0 both for an empty cell and for one outside the grid, so callers may probe neighbours
// without checking bounds.
uint32_t voxel_get(const VoxelModel& m, int x, int y, int z) {
    return voxel_inside(m, x, y, z) ? m.cells[cell_index(m, x, y, z)] : 0;
}

void voxel_set(VoxelModel& m, int x, int y, int z, uint32_t colour) {
    // The flag goes in before vary, which hands black back unchanged, so a black cell still
    // differs from an empty one. The noise is read here, so changing it affects only cells drawn
    // afterwards.
    if (voxel_inside(m, x, y, z))
        m.cells[cell_index(m, x, y, z)] = vary(colour | VOXEL_FILLED, m.noise, x, y, z);
}

void voxel_clear(VoxelModel& m, int x, int y, int z) {
    if (voxel_inside(m, x, y, z))
        m.cells[cell_index(m, x, y, z)] = 0;
}

// Both corners are included and may come in either order: x from 2 to 0 fills three cells. Parts
// outside the grid are ignored by voxel_set.
void voxel_box(VoxelModel& m, int x0, int y0, int z0, int x1, int y1, int z1, uint32_t colour) {
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); x++)
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); y++)
            for (int z = std::min(z0, z1); z <= std::max(z0, z1); z++)
                voxel_set(m, x, y, z, colour);
}

// Fills cells whose centre lies within radius of the segment, which gives rounded ends.
void voxel_segment(VoxelModel& m, Vec3 a, Vec3 b, float radius, uint32_t colour) {
    Vec3 d{b.x - a.x, b.y - a.y, b.z - a.z};
    float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
    for (int x = 0; x < m.xsiz; x++)
        for (int y = 0; y < m.ysiz; y++)
            for (int z = 0; z < m.zsiz; z++) {
                Vec3 p{x + 0.5f - a.x, y + 0.5f - a.y, z + 0.5f - a.z};
                // The position of the nearest point along the segment, clamped to its ends. With
                // a.x = 0.5, b.x = 4.5 and cell x = 5 on the same axis, 20 / 16 is clamped to 1,
                // leaving a distance of 1. Equal end points give a sphere and avoid dividing by 0.
                float t = len2 > 0 ? std::clamp((p.x * d.x + p.y * d.y + p.z * d.z) / len2, 0.0f, 1.0f) : 0.0f;
                Vec3 q{p.x - t * d.x, p.y - t * d.y, p.z - t * d.z};
                if (q.x * q.x + q.y * q.y + q.z * q.z <= radius * radius)
                    voxel_set(m, x, y, z, colour);
            }
}

void voxel_ellipsoid(VoxelModel& m, Vec3 c, Vec3 r, uint32_t colour) {
    for (int x = 0; x < m.xsiz; x++)
        for (int y = 0; y < m.ysiz; y++)
            for (int z = 0; z < m.zsiz; z++) {
                // Scales each axis by its radius, so the test becomes one against a unit sphere.
                float fx = (x + 0.5f - c.x) / r.x, fy = (y + 0.5f - c.y) / r.y, fz = (z + 0.5f - c.z) / r.z;
                if (fx * fx + fy * fy + fz * fz <= 1.0f)
                    voxel_set(m, x, y, z, colour);
            }
}

void voxel_blit(VoxelModel& dst, const VoxelModel& src, int dx, int dy, int dz) {
    for (int x = 0; x < src.xsiz; x++)
        for (int y = 0; y < src.ysiz; y++)
            for (int z = 0; z < src.zsiz; z++) {
                uint32_t c = voxel_get(src, x, y, z);
                // Empty source cells leave the target as it was. The colour is stored directly,
                // since voxel_set would apply the target's noise to it.
                if (c && voxel_inside(dst, x + dx, y + dy, z + dz))
                    dst.cells[cell_index(dst, x + dx, y + dy, z + dz)] = c;
            }
}

void voxel_pivot(VoxelModel& m, float x, float y, float z) {
    m.xpivot = x;
    m.ypivot = y;
    m.zpivot = z;
}

bool voxel_surface(const VoxelModel& m, int x, int y, int z) {
    if (!voxel_get(m, x, y, z))
        return false;
    for (int i = 0; i < 6; i++)
        if (face_open(m, x, y, z, i))
            return true;
    return false;
}

const std::vector<Vec3>& kv6_normals() {
    static const std::vector<Vec3> table = [] {
        std::vector<Vec3> t(256);
        // The golden angle: turning by it at each step while z climbs evenly from -254/255 to
        // 254/255 spreads the directions over the sphere without lining up.
        const double phi = M_PI * (3.0 - std::sqrt(5.0));
        auto round5 = [](double v) { return float(std::round(v * 100000.0) / 100000.0); };
        for (int i = 0; i < 255; i++) {
            double z = (2.0 * i - 254.0) / 255.0;
            double r = std::sqrt(1.0 - z * z);
            t[i] = {round5(std::cos(i * phi) * r), round5(std::sin(i * phi) * r), round5(z)};
        }
        // Straight down in file axes; the spiral itself stops short of both poles.
        t[255] = {0, 0, 1};
        return t;
    }();
    return table;
}

// Layout: a 32-byte header, 8 bytes per surface voxel, a 32-bit count per x, then a 16-bit count
// per column. The voxels carry no x or y, so the counts must follow the same x, y order as the
// loops.
std::vector<uint8_t> kv6_encode(const VoxelModel& m) {
    std::vector<uint8_t> voxels;
    std::vector<uint32_t> per_x(m.xsiz, 0);
    std::vector<uint16_t> per_column(size_t(m.xsiz) * m.ysiz, 0);
    uint32_t count = 0;
    for (int x = 0; x < m.xsiz; x++)
        for (int y = 0; y < m.ysiz; y++)
            for (int fz = 0; fz < m.zsiz; fz++) {  // file z counts from the top
                // With zsiz 10, the top cell z = 9 becomes file z 0.
                int z = m.zsiz - 1 - fz;
                if (!voxel_surface(m, x, y, z))
                    continue;
                uint32_t c = voxel_get(m, x, y, z);
                int vis = 0;
                for (int i = 0; i < 6; i++)
                    if (face_open(m, x, y, z, i))
                        vis |= 1 << i;
                int dir = surface_normal(m, x, y, z, vis);
                uint32_t bgr = c & 0xFFFFFFu;  // B in the low byte, R in the third
                voxels.push_back(uint8_t(bgr));
                voxels.push_back(uint8_t(bgr >> 8));
                voxels.push_back(uint8_t(bgr >> 16));
                voxels.push_back(128);  // unused by the client
                put_u16(voxels, uint32_t(fz));
                voxels.push_back(uint8_t(vis));
                voxels.push_back(uint8_t(dir));
                per_x[x]++;
                per_column[size_t(x) * m.ysiz + y]++;
                count++;
            }
    std::vector<uint8_t> out;
    out.reserve(32 + voxels.size() + 4 * per_x.size() + 2 * per_column.size());
    for (char c : {'K', 'v', 'x', 'l'})
        out.push_back(uint8_t(c));
    put_u32(out, uint32_t(m.xsiz));
    put_u32(out, uint32_t(m.ysiz));
    put_u32(out, uint32_t(m.zsiz));
    put_f32(out, m.xpivot);
    put_f32(out, m.ypivot);
    // With zsiz 10, a pivot 3 above the bottom is written as 7.
    put_f32(out, float(m.zsiz) - m.zpivot);  // the file measures it from the top
    put_u32(out, count);
    out.insert(out.end(), voxels.begin(), voxels.end());
    for (uint32_t n : per_x)
        put_u32(out, n);
    for (uint16_t n : per_column)
        put_u16(out, n);
    return out;
}

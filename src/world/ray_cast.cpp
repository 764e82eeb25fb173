// Boxes, the voxel ray cast and the block hit test.
#include "world/ray_cast.h"

#include "world/map.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Measures axis-aligned boxes against rays and against the block grid, and walks rays through that
// grid cell by cell. The walk finds which block a ray meets but not how far away it is, so
// camera_block_hit builds a unit box at the returned cell and lets the slab test supply the
// distance. It copies the cell out at once, because the walk's answer sits in the shared record
// below.
RayCastResult ray_result;

bool solid(int x, int y, int z) { return !map_is_air(x, y, z); }

} // namespace

// The minimum corner stays put; box_center_on relies on this after moving that corner.
void box_set_size(Box* box, float sx, float sy, float sz) {
    box->max_x = box->min_x + sx;
    box->max_y = box->min_y + sy;
    box->max_z = box->min_z + sz;
}

void box_center_on(Box* box, float x, float y, float z) {
    // The size is read before min moves, since afterwards max - min would mix the new corner with
    // the old one.
    float sx = box->max_x - box->min_x, sy = box->max_y - box->min_y, sz = box->max_z - box->min_z;
    box->min_x = x - sx / 2;
    box->min_y = y - sy / 2;
    box->min_z = z - sz / 2;
    box_set_size(box, sx, sy, sz);
}

// Slab test: each axis limits t to the stretch between two faces, and the box is hit where the
// stretches overlap. For a box from 2 to 3 on x and a ray starting at x = 0 with direction (2, 0,
// 0), already within the box on y and z, t runs from 1 to 1.5 and the result is 1 * 2 = 2.
float box_ray_distance(const Box* box, const float ray[6]) {
    // Starting just above zero rejects boxes behind the origin (hi <= tnear) and gives an origin
    // inside the box a distance of practically 0.
    float tnear = FLT_MIN, tfar = FLT_MAX;
    const float mins[3] = {box->min_x, box->min_y, box->min_z};
    const float maxs[3] = {box->max_x, box->max_y, box->max_z};
    for (int a = 0; a < 3; a++) {
        if (ray[3 + a] == 0.0f) {
            // Parallel to this slab: no limit inside it (its faces included,
            // which a 0/0 would otherwise turn into NaN), a miss outside.
            if (ray[a] < mins[a] || ray[a] > maxs[a])
                return -1.0f;
            continue;
        }
        float t1 = (mins[a] - ray[a]) / ray[3 + a];
        float t2 = (maxs[a] - ray[a]) / ray[3 + a];
        float lo = fminf(t1, t2), hi = fmaxf(t1, t2);
        if (lo >= tfar || hi <= tnear)
            return -1.0f;
        tnear = fmaxf(tnear, lo);
        tfar = fminf(tfar, hi);
    }
    if (tnear < 0.0f)
        return -1.0f;
    float len = sqrtf(ray[3] * ray[3] + ray[4] * ray[4] + ray[5] * ray[5]);
    return fabsf(tnear) * len;
}

bool box_touches_map(const Box* box) {
    // The margin is there because touching faces count: a box with min 5 must also look at cell 4,
    // whose far face lies at 5. The upper end is exclusive.
    auto range = [](float lo, float hi, int limit, int* from, int* to) {
        *from = (int)floorf(lo) - 1;
        *to = (int)ceilf(hi) + 1;
        if (*from < 0)
            *from = 0;
        if (*to > limit)
            *to = limit;
    };
    int x0, x1, y0, y1, z0, z1;
    range(box->min_x, box->max_x, 512, &x0, &x1);
    range(box->min_y, box->max_y, 64, &y0, &y1);
    range(box->min_z, box->max_z, 512, &z0, &z1);
    for (int x = x0; x < x1; x++)
        for (int z = z0; z < z1; z++)
            for (int y = y0; y < y1; y++) {
                if (!solid(x, y, z))
                    continue;
                if (x + 1 >= box->min_x && x <= box->max_x && y + 1 >= box->min_y && y <= box->max_y &&
                    z + 1 >= box->min_z && z <= box->max_z)
                    return true;
            }
    return false;
}

RayCastResult* voxel_ray_cast(int mode, float ox, float oy, float oz, float dx, float dy, float dz) {
    float ex = ox + 128.0f * dx, ey = oy + 128.0f * dy, ez = oz + 128.0f * dz;
    int c[3] = {(int)floorf(ox), (int)floorf(oy), (int)floorf(oz)};
    const int e[3] = {(int)floorf(ex), (int)floorf(ey), (int)floorf(ez)};
    int s[3];
    for (int a = 0; a < 3; a++)
        s[a] = c[a] < e[a] ? 1 : (c[a] > e[a] ? -1 : 0);
    float Dx = ex - ox, Dy = ey - oy, Dz = ez - oz;
    // A zero would wipe out the other two axes' crossing values, which are multiplied by it.
    if (Dx == 0.0f)
        Dx = 1.0f;
    if (Dy == 0.0f)
        Dy = 1.0f;
    if (Dz == 0.0f)
        Dz = 1.0f;
    const float o[3] = {ox, oy, oz};
    float b[3];
    for (int a = 0; a < 3; a++)
        b[a] = (float)(s[a] == 1 ? c[a] + 1 : c[a]);
    // Each value is the ray parameter of the next cell border times Dx * Dy * Dz, so the order is
    // right without dividing. With Dx = 4, Dy = 2, Dz = 1 and borders 0.5 away, x gets 1 and y
    // gets 2, matching 0.125 and 0.25 times 8.
    float T[3] = {Dy * Dz * (b[0] - o[0]), Dx * Dz * (b[1] - o[1]), Dx * Dy * (b[2] - o[2])};
    const float inc[3] = {s[0] * Dy * Dz, s[1] * Dx * Dz, s[2] * Dx * Dy};
    int prev[3] = {c[0], c[1], c[2]};
    // Bound the walk: the segment spans at most about 3 * 129 cells, so this
    // only stops a cast whose float crossing values lost all precision.
    for (int guard = 0; guard < 4096; guard++) {
        // Height has no upper limit here, so a cast starting above the map is not ended by this
        // test.
        if (c[0] < 0 || c[0] >= 512 || c[1] < 0 || c[2] < 0 || c[2] >= 512)
            return nullptr;
        bool here = solid(c[0], c[1], c[2]);
        if (mode == RAY_FIRST_SOLID && here) {
            ray_result = {c[0], c[1], c[2], prev[0], prev[1], prev[2]};
            return &ray_result;
        }
        // A cast that starts inside solid cells passes through them until it has first reached
        // air.
        if (mode == RAY_EMPTY_BEFORE_SOLID && here && !solid(prev[0], prev[1], prev[2])) {
            ray_result = {prev[0], prev[1], prev[2], 0, 0, 0};
            return &ray_result;
        }
        memcpy(prev, c, sizeof prev);
        // Checked after the solid tests, so the end cell itself can still be a hit.
        if (c[0] == e[0] && c[1] == e[1] && c[2] == e[2])
            return nullptr;
        // Compared as floats: truncated to integers, the crossing values of
        // a level view (Dy near 0 scales two of them towards 0) all read 0
        // and the cast walked along z alone.
        float ax = fabsf(T[0]), ay = fabsf(T[1]), az = fabsf(T[2]);
        int axis;
        if (s[0] != 0 && (ax < ay || s[1] == 0) && (ax < az || s[2] == 0))
            axis = 0;
        else if (s[1] != 0 && (ay < az || s[2] == 0))
            axis = 1;
        else
            axis = 2;
        if (s[axis] == 0)
            return nullptr; // nothing can step: the end cell is unreachable
        c[axis] += s[axis];
        T[axis] += inc[axis];
    }
    return nullptr;
}

void camera_block_hit(CameraHit* result, const float origin[3], const float direction[3], float range) {
    memset(result, 0, sizeof *result);
    result->type = CAMERA_HIT_NONE;
    result->distance = FLT_MAX;
    RayCastResult* cell = voxel_ray_cast(RAY_FIRST_SOLID, origin[0], origin[1], origin[2], direction[0],
                                         direction[1], direction[2]);
    if (cell) {
        float hx = cell->x - origin[0], hz = cell->z - origin[2];
        // Height is ignored, and the distance runs to the cell's minimum corner: from x = z = 0.5
        // to cell x = 4, z = 0 it is 3.5² + 0.5² = 12.5, within a range of 4 (16).
        if (hx * hx + hz * hz <= range * range) {
            Box box = {(float)cell->x, (float)cell->y, (float)cell->z, cell->x + 1.0f, cell->y + 1.0f,
                       cell->z + 1.0f};
            float ray[6] = {origin[0], origin[1], origin[2], direction[0], direction[1], direction[2]};
            float d = box_ray_distance(&box, ray);
            if (d >= 0) {
                result->type = CAMERA_HIT_BLOCK;
                result->distance = d;
                result->x = (float)cell->x;
                result->y = (float)cell->y;
                result->z = (float)cell->z;
                result->prev_x = cell->prev_x;
                result->prev_y = cell->prev_y;
                result->prev_z = cell->prev_z;
            }
        }
    }
}

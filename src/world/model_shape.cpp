// The models' boxes: their corners and the ray test against a placed box.
#include "world/model_shape.h"

#include "base/matrix.h"
#include "world/ray_cast.h"

#include <cmath>

ModelShape model_shapes[MODEL_COUNT];

// Bits 0, 1 and 2 of `i` choose the far side in x, height and depth. The pivot is subtracted
// before scaling, so it lands on the origin: i = 5 gives scale * (xsiz - xpivot, -zpivot, ysiz -
// ypivot).
void model_shape_corner(const ModelShape* m, int i, float out[3]) {
    out[0] = m->scale * ((i & 1 ? m->xsiz : 0) - m->xpivot);
    out[1] = m->scale * ((i & 2 ? m->zsiz : 0) - m->zpivot);
    out[2] = m->scale * ((i & 4 ? m->ysiz : 0) - m->ypivot);
}

float model_shape_ray_hit(const ModelShape* m, const float ray[6]) {
    if (!m)
        return -1.0f;
    const float* matrix = current_matrix;
    Box box {};
    for (int i = 0; i < 8; i++) {
        float c[3], w[3];
        model_shape_corner(m, i, c);
        for (int r = 0; r < 3; r++)
            w[r] = matrix[r] * c[0] + matrix[4 + r] * c[1] + matrix[8 + r] * c[2] + matrix[12 + r];
        if (i == 0) {
            // The first corner seeds both ends of the box; growing it from the zeroed one would
            // stretch it to the world origin.
            box = {w[0], w[1], w[2], w[0], w[1], w[2]};
            continue;
        }
        box.min_x = fminf(box.min_x, w[0]);
        box.min_y = fminf(box.min_y, w[1]);
        box.min_z = fminf(box.min_z, w[2]);
        box.max_x = fmaxf(box.max_x, w[0]);
        box.max_y = fmaxf(box.max_y, w[1]);
        box.max_z = fmaxf(box.max_z, w[2]);
    }
    return box_ray_distance(&box, ray);
}

// The camera's modes and views, boxes, the voxel ray cast, hit tests and the
// frustum.
#include "render/camera.h"

#include "base/config.h"
#include "world/map.h"
#include "render/matrix.h"
#include "render/render_hooks.h"

#include <cfloat>
#include <cmath>
#include <cstring>

Camera camera = {
    CAMERA_FREE, 256.0f, 60.0f, 256.0f, 2.04f, 1.79f, 70.0f, 32.0f, 0.8f, 0.8f,
    0, 0, 0, 0, 0, 0.0f, 0, 0, 0,
};
float frustum[6][4];

namespace {

RayCastResult ray_result;

bool lookup_player(int index, CameraPlayerView* out) {
    const RenderHooks& hooks = render_hooks();
    return hooks.player_view && hooks.player_view(index, out);
}

void look_along(float x, float y, float z, const float d[3]) {
    matrix_look_at(x, y, z, x + d[0], y + d[1], z + d[2], 0, 1, 0);
}

// The followed player's eyes, when following is set and the player lives.
bool look_through_followed() {
    CameraPlayerView p;
    if (!camera.following || !lookup_player(camera.followed, &p) || !p.alive)
        return false;
    float d[3] = {p.orientation[0], p.orientation[1], p.orientation[2]};
    float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len > 0)
        for (float& v : d)
            v /= len;
    look_along(camera.x, camera.y, camera.z, d);
    return true;
}

void look_free() {
    float d[3];
    camera_direction(d);
    look_along(camera.x, camera.y, camera.z, d);
}

void look_orbit() {
    CameraPlayerView p;
    if (!lookup_player(camera.followed, &p)) {
        look_free();
        return;
    }
    float py = p.y + (p.alive ? 0.0f : 1.0f);
    float d[3];
    camera_direction(d);
    float r = camera.orbit_distance;
    matrix_look_at(p.x - r * d[0], py - r * d[1], p.z - r * d[2], p.x, py, p.z, 0, 1, 0);
}

bool solid(int x, int y, int z) { return !map_is_air(x, y, z); }

} // namespace

void camera_direction(float out[3]) {
    out[0] = sinf(camera.yaw) * sinf(camera.pitch);
    out[1] = cosf(camera.pitch);
    out[2] = cosf(camera.yaw) * sinf(camera.pitch);
}

void camera_build_view() {
    switch (camera.mode) {
    case CAMERA_OVERVIEW:
        matrix_rotate(90.0f, 1, 0, 0);
        matrix_translate(-camera.x, -camera.y, -camera.z);
        break;
    case CAMERA_FREE:
        if (!look_through_followed())
            look_free();
        break;
    case CAMERA_FOLLOW:
        if (!look_through_followed())
            look_orbit();
        break;
    case CAMERA_DEATH_FLIGHT: {
        CameraPlayerView p;
        if (lookup_player(CAMERA_LOCAL_PLAYER, &p))
            look_along(camera.x, camera.y, camera.z, p.orientation);
        else
            look_free();
        break;
    }
    default: // first person
        look_free();
        break;
    }
}

float camera_current_fov() {
    CameraPlayerView p;
    bool found = false;
    if (camera.mode == CAMERA_FIRST_PERSON)
        found = lookup_player(CAMERA_LOCAL_PLAYER, &p);
    else if ((camera.mode == CAMERA_FREE || camera.mode == CAMERA_FOLLOW) && camera.following)
        found = lookup_player(camera.followed, &p);
    if (found && p.aiming && !p.sprinting && p.alive)
        return camera.fov * atanf(tanf(camera.fov / 180.0f * 3.1415f * 0.5f) * 0.5f) * 2.0f;
    return camera.fov;
}

void camera_clamp_angles() {
    if (camera.pitch < 0.005f)
        camera.pitch = 0.005f;
    if (camera.pitch > 3.14f)
        camera.pitch = 3.14f;
    if (camera.yaw > 6.283f)
        camera.yaw -= 6.283f;
    if (camera.yaw < 0.0f)
        camera.yaw += 6.283f;
}

void camera_look_by_mouse(float dx, float dy) {
    float f = 1.0f;
    CameraPlayerView p;
    if (camera.mode == CAMERA_FIRST_PERSON && lookup_player(CAMERA_LOCAL_PLAYER, &p) && p.aiming)
        f = 0.5f;
    float dy2 = settings.inverty ? -dy : dy;
    camera.yaw -= f * dx * settings.mouse_sensitivity / 5.0f * 0.002f;
    camera.pitch += f * dy2 * settings.mouse_sensitivity / 5.0f * 0.002f;
    camera_clamp_angles();
}

void camera_start_death_flight(int player, float kx, float ky, float kz) {
    camera.mode = CAMERA_DEATH_FLIGHT;
    camera.followed = player;
    camera.orbit_distance = 0;
    float dx = camera.x - kx, dy = camera.y - ky, dz = camera.z - kz;
    float len = sqrtf(dx * dx + dy * dy + dz * dz);
    if (len > 0.0f) {
        camera.death_velocity_x = 3.0f * dx / len;
        camera.death_velocity_y = 3.0f * dy / len;
        camera.death_velocity_z = 3.0f * dz / len;
    } else { // killed at point-blank or by himself at the origin: rise
        camera.death_velocity_x = 0;
        camera.death_velocity_y = 3.0f;
        camera.death_velocity_z = 0;
    }
}

RayCastResult* camera_block_target() {
    float d[3];
    camera_direction(d);
    return voxel_ray_cast(RAY_EMPTY_BEFORE_SOLID, camera.x, camera.y, camera.z, d[0], d[1], d[2]);
}

void box_set_size(Box* box, float sx, float sy, float sz) {
    box->max_x = box->min_x + sx;
    box->max_y = box->min_y + sy;
    box->max_z = box->min_z + sz;
}

void box_center_on(Box* box, float x, float y, float z) {
    float sx = box->max_x - box->min_x, sy = box->max_y - box->min_y, sz = box->max_z - box->min_z;
    box->min_x = x - sx / 2;
    box->min_y = y - sy / 2;
    box->min_z = z - sz / 2;
    box_set_size(box, sx, sy, sz);
}

float box_ray_distance(const Box* box, const float ray[6]) {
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
    float T[3] = {Dy * Dz * (b[0] - o[0]), Dx * Dz * (b[1] - o[1]), Dx * Dy * (b[2] - o[2])};
    const float inc[3] = {s[0] * Dy * Dz, s[1] * Dx * Dz, s[2] * Dx * Dy};
    int prev[3] = {c[0], c[1], c[2]};
    // Bound the walk: the segment spans at most about 3 * 129 cells, so this
    // only stops a cast whose float crossing values lost all precision.
    for (int guard = 0; guard < 4096; guard++) {
        if (c[0] < 0 || c[0] >= 512 || c[1] < 0 || c[2] < 0 || c[2] >= 512)
            return nullptr;
        bool here = solid(c[0], c[1], c[2]);
        if (mode == RAY_FIRST_SOLID && here) {
            ray_result = {c[0], c[1], c[2], prev[0], prev[1], prev[2]};
            return &ray_result;
        }
        if (mode == RAY_EMPTY_BEFORE_SOLID && here && !solid(prev[0], prev[1], prev[2])) {
            ray_result = {prev[0], prev[1], prev[2], 0, 0, 0};
            return &ray_result;
        }
        memcpy(prev, c, sizeof prev);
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

void camera_ray_hit(CameraHit* result, int excluded, const float origin[3], const float direction[3],
                    float range) {
    camera_block_hit(result, origin, direction, range);
    if (render_hooks().player_ray_test)
        render_hooks().player_ray_test(result, excluded, origin, direction, range);
}

void frustum_compute() {
    matrix_push();
    matrix_load(model_matrix);
    matrix_multiply(view_matrix);
    matrix_multiply(projection_matrix);
    float k[16];
    memcpy(k, current_matrix, sizeof k);
    matrix_pop();
    auto row = [&](int i, int j) { return k[4 * j + i]; };
    // right, left, bottom, top, far, near
    const int rows[6] = {0, 0, 1, 1, 2, 2};
    const float signs[6] = {-1, 1, 1, -1, -1, 1};
    for (int p = 0; p < 6; p++) {
        for (int j = 0; j < 4; j++)
            frustum[p][j] = row(3, j) + signs[p] * row(rows[p], j);
        float len = sqrtf(frustum[p][0] * frustum[p][0] + frustum[p][1] * frustum[p][1] +
                          frustum[p][2] * frustum[p][2]);
        if (len > 0)
            for (int j = 0; j < 4; j++)
                frustum[p][j] /= len;
    }
}

int frustum_box_test(float x, float y, float z, float r, float h) {
    const float xs[2] = {x - r, x + r}, ys[2] = {y - r, y + h}, zs[2] = {z - r, z + r};
    int fully_inside = 0;
    for (int p = 0; p < 6; p++) {
        const float* f = frustum[p];
        int inside = 0;
        for (int i = 0; i < 8; i++) {
            float v = f[0] * xs[i & 1] + f[1] * ys[(i >> 1) & 1] + f[2] * zs[(i >> 2) & 1] + f[3];
            if (v > 0)
                inside++;
        }
        if (inside == 0)
            return 0;
        if (inside == 8)
            fully_inside++;
    }
    return fully_inside == 6 ? 2 : 1;
}

// The camera's views and the frustum.
#include "render/camera.h"

#include "base/matrix.h"

#include <cmath>
#include <cstring>

// Builds the view matrix for the camera's mode and derives six planes from the combined matrices
// to classify boxes against the visible volume. Eye and direction come from the camera record or
// from a player looked up through the hooks; a mode whose lookup fails uses the camera's own
// direction. The planes in frustum are a snapshot, so frustum_compute has to run after the view
// and projection are set and before frustum_box_test.
float frustum[6][4];

namespace {

bool lookup_player(int index, CameraPlayerView* out) {
    const CameraHooks& hooks = camera_hooks();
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
    // Only the direction is the player's; the eye stays at the camera record's position.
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
    // The eye sits r behind the target: with r = 5 and d = (0, 0, 1) it is at p.z - 5, looking
    // towards +z.
    matrix_look_at(p.x - r * d[0], py - r * d[1], p.z - r * d[2], p.x, py, p.z, 0, 1, 0);
}

} // namespace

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

void frustum_compute() {
    matrix_push();
    matrix_load(model_matrix);
    matrix_multiply(view_matrix);
    matrix_multiply(projection_matrix);
    float k[16];
    // Copied before the pop, which puts the caller's matrix back.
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
            // The bits of i pick the corner: i = 5 takes the high x, low y and high z.
            float v = f[0] * xs[i & 1] + f[1] * ys[(i >> 1) & 1] + f[2] * zs[(i >> 2) & 1] + f[3];
            if (v > 0)
                inside++;
        }
        // All corners behind one plane prove the box outside; a box beyond the frustum but behind
        // no single plane still returns 1.
        if (inside == 0)
            return 0;
        if (inside == 8)
            fully_inside++;
    }
    return fully_inside == 6 ? 2 : 1;
}

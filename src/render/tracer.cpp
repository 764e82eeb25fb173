// Tracers: one ring of bullets in flight, stepped every frame and drawn as
// boxes in one call.
#include "render/tracer.h"

#include "base/config.h"
#include "base/log.h"
#include "render/matrix.h"
#include "render/render_hooks.h"
#include "render/texture.h"
#include "base/clock.h"
#include "render/model.h"

#include <epoxy/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

int64_t (*tracer_clock)() = clock_ms;
bool tracer_plain_quads = false;

namespace {

constexpr float TRACER_LIFETIME = 0.5f; // seconds of flight at most
constexpr float TRACER_RANGE = 128.0f;

Tracer* ring;
int ring_start, ring_end;
int impacts;

int ring_next(int i) { return (i + 1) % TRACER_CAPACITY; }

// Every tracer in view is one box in one buffer, drawn in one call: six
// quads, the weapon's tracer model's box, coloured from its head (the
// leading slice) to its tail. A model draw per tracer cost hundreds of
// vertices and a matrix upload each.
constexpr int BOX_VERTICES = 24;
float* box_vertices; // TRACER_CAPACITY boxes of 24 x, y, z
uint8_t* box_colors; // and their 24 R, G, B, A
// The arrows on a map view, also in one call: two triangles each.
float* arrow_vertices; // TRACER_CAPACITY arrows of 6 x, y
float* arrow_coords;   // and their 6 u, v

struct TracerLook {
    const Kv6Voxel* voxels; // what the look was taken from
    uint32_t voxel_count;
    float low[3], high[3];  // the box along (forward, side, up), world units
    uint8_t head[3], tail[3];
};
TracerLook looks[3];

// The average colour of the voxels in model slice y (the model's forward axis).
void slice_color(const Kv6Model* m, int y, uint8_t out[3]) {
    uint32_t sum[3] = {0, 0, 0}, n = 0;
    for (uint32_t i = 0; i < m->voxel_count; i++) {
        const Kv6Voxel& v = m->voxels[i];
        if (v.y != y)
            continue;
        sum[0] += v.color >> 16 & 0xFF;
        sum[1] += v.color >> 8 & 0xFF;
        sum[2] += v.color & 0xFF;
        n++;
    }
    for (int c = 0; c < 3; c++)
        out[c] = (uint8_t)(n ? sum[c] / n : 255);
}

// The look of a weapon's tracer, taken from its model once it is loaded.
const TracerLook* tracer_look(int weapon) {
    const Kv6Model* m = &models[MODEL_SEMI_TRACER + weapon];
    TracerLook* look = &looks[weapon];
    if (m->voxel_count == 0)
        return nullptr;
    if (look->voxels == m->voxels && look->voxel_count == m->voxel_count)
        return look;
    look->voxels = m->voxels;
    look->voxel_count = m->voxel_count;
    // Model y runs along the flight, x across it, z up (as the model draw
    // placed it: face the direction, then a quarter turn about the height).
    look->low[0] = -m->ypivot * m->scale, look->high[0] = (m->ysiz - m->ypivot) * m->scale;
    look->low[1] = -m->xpivot * m->scale, look->high[1] = (m->xsiz - m->xpivot) * m->scale;
    look->low[2] = -m->zpivot * m->scale, look->high[2] = (m->zsiz - m->zpivot) * m->scale;
    int front = 0, back = m->ysiz;
    for (uint32_t i = 0; i < m->voxel_count; i++) {
        front = m->voxels[i].y > front ? m->voxels[i].y : front;
        back = m->voxels[i].y < back ? m->voxels[i].y : back;
    }
    slice_color(m, front, look->head);
    slice_color(m, back, look->tail);
    return look;
}

// Brightness of the box's faces as the model's cubes had them, in the
// corner table's face order: -forward, +forward, -side, +side, -up, +up.
constexpr float BOX_SHADE[6] = {0.95f, 0.9f, 0.85f, 0.8f, 0.6f, 1.0f};
// What the model light (half ambient, half diffuse) left of the colours on
// average, measured on the models' cubes; the boxes are not lit.
constexpr float BOX_LIGHT = 0.85f;

// Appends the box of one tracer: axes forward (the flight), side and up
// (right-handed, up in the vertical plane through the flight), as the
// model's placement turned it. With `eye`, only the faces that face it (the
// driver culls the others, but only after transforming them). Returns the
// quads appended.
int add_box(const Tracer* t, const TracerLook* look, const float* eye, float* vertices, uint8_t* colors) {
    const float* d = t->direction;
    float length = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float f[3] = {d[0] / length, d[1] / length, d[2] / length};
    float h = sqrtf(f[0] * f[0] + f[2] * f[2]);
    float hx = h > 1e-6f ? f[0] / h : 1.0f, hz = h > 1e-6f ? f[2] / h : 0.0f;
    float up[3] = {-f[1] * hx, h, -f[1] * hz};
    float side[3] = {up[1] * f[2] - up[2] * f[1], up[2] * f[0] - up[0] * f[2], up[0] * f[1] - up[1] * f[0]};
    const float* axes[3] = {f, side, up};
    int quads = 0;
    for (int q = 0; q < 6; q++) {
        const int8_t* corners = TESSELATOR_FACES[q]; // its axes run forward, side, up
        for (int v = 0; v < 4; v++) {
            const int8_t* c = corners + 3 * v;
            float* out = vertices + 3 * (4 * quads + v);
            for (int k = 0; k < 3; k++)
                out[k] = t->position[k];
            for (int a = 0; a < 3; a++) {
                float along = c[a] ? look->high[a] : look->low[a];
                for (int k = 0; k < 3; k++)
                    out[k] += along * axes[a][k];
            }
            const uint8_t* rgb = c[0] ? look->head : look->tail;
            uint8_t* color = colors + 4 * (4 * quads + v);
            for (int k = 0; k < 3; k++)
                color[k] = (uint8_t)(rgb[k] * BOX_SHADE[q] * BOX_LIGHT);
            color[3] = 255;
        }
        const float* v = vertices + 12 * quads;
        if (eye) { // counter-clockwise seen from the eye is the front
            float e1[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]}, e2[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
            float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            if (!(n[0] * (eye[0] - v[0]) + n[1] * (eye[1] - v[1]) + n[2] * (eye[2] - v[2]) > 0))
                continue; // overwritten by the next face
        }
        quads++;
    }
    return quads;
}

// Appends one tracer as a single quad along its flight, turned about the
// flight to face the eye, as wide as the box's cross-section and coloured
// from head to tail in the shade of a face seen from the side: two
// triangles where the box showed up to three faces. Seen nearly end on, the
// quad would be a sliver, so the box is drawn instead. Returns the quads
// appended (the box's count in that case).
int add_billboard(const Tracer* t, const TracerLook* look, const float* eye, bool culled, float* vertices,
                  uint8_t* colors) {
    const float* d = t->direction;
    float length = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float f[3] = {d[0] / length, d[1] / length, d[2] / length};
    float centre[3], to_eye[3];
    float mid = 0.5f * (look->low[0] + look->high[0]);
    for (int k = 0; k < 3; k++) {
        centre[k] = t->position[k] + mid * f[k];
        to_eye[k] = eye[k] - centre[k];
    }
    float across[3] = {f[1] * to_eye[2] - f[2] * to_eye[1], f[2] * to_eye[0] - f[0] * to_eye[2],
                       f[0] * to_eye[1] - f[1] * to_eye[0]};
    float across_length = sqrtf(across[0] * across[0] + across[1] * across[1] + across[2] * across[2]);
    float eye_distance = sqrtf(to_eye[0] * to_eye[0] + to_eye[1] * to_eye[1] + to_eye[2] * to_eye[2]);
    if (!(across_length > 0.2f * eye_distance)) // within about 12 degrees of end on
        return add_box(t, look, culled ? eye : nullptr, vertices, colors);
    float half = 0.5f * std::max(look->high[1] - look->low[1], look->high[2] - look->low[2]);
    for (int k = 0; k < 3; k++)
        across[k] *= half / across_length;
    // Corners counter-clockwise seen from the eye: tail, head on one side, then back.
    const float along[4] = {look->low[0], look->high[0], look->high[0], look->low[0]};
    const float sides[4] = {1, 1, -1, -1}; // `across` points down the screen
    // The mean shade the box's faces showed across the view (measured).
    constexpr float SIDE_SHADE = 0.82f;
    for (int v = 0; v < 4; v++) {
        float* out = vertices + 3 * v;
        for (int k = 0; k < 3; k++)
            out[k] = t->position[k] + along[v] * f[k] + sides[v] * across[k];
        const uint8_t* rgb = v == 1 || v == 2 ? look->head : look->tail;
        uint8_t* color = colors + 4 * v;
        for (int k = 0; k < 3; k++)
            color[k] = (uint8_t)(rgb[k] * SIDE_SHADE * BOX_LIGHT);
        color[3] = 255;
    }
    return 1;
}

void impact(Tracer* t) {
    if (render_hooks().tracer_impact)
        render_hooks().tracer_impact(t->position);
    impacts++;
    t->active = 0;
}

float travelled_squared(const Tracer* t) {
    float dx = t->position[0] - t->start[0], dy = t->position[1] - t->start[1], dz = t->position[2] - t->start[2];
    return dx * dx + dy * dy + dz * dz;
}

void tracer_step(Tracer* t, float dt, int64_t now) {
    bool hit = t->hit.type != CAMERA_HIT_NONE;
    if (hit && travelled_squared(t) > t->hit.distance * t->hit.distance) {
        impact(t);
        return;
    }
    if (clock_seconds_between(t->birth, now) <= TRACER_LIFETIME) {
        for (int i = 0; i < 3; i++)
            t->position[i] += t->direction[i] * 32.0f * dt;
        return;
    }
    if (hit)
        impact(t);
    else
        t->active = 0;
}

} // namespace

void tracer_init() {
    ring = (Tracer*)calloc(TRACER_CAPACITY, sizeof(Tracer));
    CHECK_ALLOC(ring, "tracer_init");
    box_vertices = (float*)malloc(sizeof(float) * 3 * BOX_VERTICES * TRACER_CAPACITY);
    CHECK_ALLOC(box_vertices, "tracer_init");
    box_colors = (uint8_t*)malloc(4 * BOX_VERTICES * TRACER_CAPACITY);
    CHECK_ALLOC(box_colors, "tracer_init");
    arrow_vertices = (float*)malloc(sizeof(float) * 12 * TRACER_CAPACITY);
    CHECK_ALLOC(arrow_vertices, "tracer_init");
    arrow_coords = (float*)malloc(sizeof(float) * 12 * TRACER_CAPACITY);
    CHECK_ALLOC(arrow_coords, "tracer_init");
    ring_start = ring_end = 0;
}

void tracer_add(int weapon, float x, float y, float z, float dx, float dy, float dz, const CameraHit* shot_hit) {
    if (!ring)
        return;
    Tracer* t = &ring[ring_end];
    ring_end = ring_next(ring_end);
    if (ring_end == ring_start)
        ring_start = ring_next(ring_start);
    memset(t, 0, sizeof *t);
    const float d[3] = {dx, dy, dz};
    const float origin[3] = {x, y, z};
    for (int i = 0; i < 3; i++) {
        t->start[i] = t->position[i] = origin[i] + 0.25f * d[i];
        t->direction[i] = d[i];
    }
    t->weapon = weapon;
    t->birth = tracer_clock();
    float length = sqrtf(dx * dx + dy * dy + dz * dz);
    if (shot_hit) {
        // The shot's distance counts from the gun; the tracer's from its start.
        t->hit = *shot_hit;
        if (t->hit.type != CAMERA_HIT_NONE) {
            float from_start = t->hit.distance - 0.25f * length;
            t->hit.distance = from_start > 0 ? from_start : 0;
        }
    } else if (length > 0 && std::isfinite(length)) {
        const float unit[3] = {dx / length, dy / length, dz / length};
        camera_ray_hit(&t->hit, -1, t->start, unit, TRACER_RANGE);
    } else {
        t->hit.type = CAMERA_HIT_NONE;
    }
    t->active = 1;
}

void tracers_step(float dt) {
    if (!ring)
        return;
    int64_t now = tracer_clock();
    for (int i = ring_start; i != ring_end; i = ring_next(i))
        if (ring[i].active)
            tracer_step(&ring[i], dt, now);
    while (ring_start != ring_end && !ring[ring_start].active)
        ring_start = ring_next(ring_start);
}

void tracers_draw() {
    if (!ring)
        return;
    int quads = 0;
    GLint cull_mode = 0, front = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &cull_mode);
    glGetIntegerv(GL_FRONT_FACE, &front);
    float eye[3];
    matrix_view_eye(eye);
    bool culled = !tracer_plain_quads && glIsEnabled(GL_CULL_FACE) && cull_mode == GL_BACK && front == GL_CCW;
    for (int i = ring_start; i != ring_end; i = ring_next(i)) {
        const Tracer* t = &ring[i];
        if (!t->active || t->weapon < 0 || t->weapon > 2)
            continue;
        const float* d = t->direction;
        float length = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (!(length > 0) || !std::isfinite(length))
            continue; // no way to face
        if (frustum_box_test(t->position[0], t->position[1] - 1, t->position[2], 1, 2) == 0)
            continue;
        const TracerLook* look = tracer_look(t->weapon);
        if (!look)
            continue;
        if (tracer_plain_quads)
            quads += add_box(t, look, nullptr, box_vertices + 12 * quads, box_colors + 16 * quads);
        else
            quads += add_billboard(t, look, eye, culled, box_vertices + 12 * quads, box_colors + 16 * quads);
    }
    if (quads == 0)
        return;
    GLint shading;
    glGetIntegerv(GL_SHADE_MODEL, &shading);
    glShadeModel(GL_SMOOTH); // from the head's colour to the tail's
    matrix_send_modelview();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, box_vertices);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, box_colors);
    glDrawArrays(GL_QUADS, 0, 4 * quads);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glShadeModel((GLenum)shading);
}

void tracers_draw_on_map(bool big_map, float scale, float x0, float y0) {
    if (!ring)
        return;
    float size = 15.0f * scale;
    int arrows = 0;
    for (int i = ring_start; i != ring_end; i = ring_next(i)) {
        const Tracer* t = &ring[i];
        if (!t->active)
            continue;
        float angle = -atan2f(t->direction[2], t->direction[0]) - 1.57075f;
        float px = t->position[0], pz = t->position[2];
        float x, y;
        if (big_map) {
            x = x0 + scale * px, y = y0 - scale * pz;
        } else if (px - x0 > 0 && px - x0 < 128 && pz - y0 > 0 && pz - y0 < 128) {
            // The minimap hangs from the window's top edge, 15 units below it.
            x = (float)settings.xres - 143.0f * scale + scale * (px - x0);
            y = (float)settings.yres - scale * (15.0f + (pz - y0));
        } else {
            continue;
        }
        texture_turned_triangles(x, y, size, size, angle, arrow_vertices + 12 * arrows, arrow_coords + 12 * arrows);
        arrows++;
    }
    texture_triangles(&texture_tracer, arrow_vertices, arrow_coords, 6 * arrows);
}

int tracer_count() {
    int n = 0;
    if (ring)
        for (int i = ring_start; i != ring_end; i = ring_next(i))
            n += ring[i].active != 0;
    return n;
}

int tracer_impact_count() { return impacts; }

const Tracer* tracer_slot(int i) {
    return ring && i >= 0 && i < TRACER_CAPACITY ? &ring[i] : nullptr;
}

void tracer_clear() {
    ring_start = ring_end = 0;
    if (ring)
        memset(ring, 0, TRACER_CAPACITY * sizeof(Tracer));
}

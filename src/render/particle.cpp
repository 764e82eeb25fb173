// Particles: one ring of cubes and casings, stepped and drawn every frame.
#include "render/particle.h"

#include "render/camera.h"
#include "base/config.h"
#include "base/log.h"
#include "world/map.h"
#include "render/matrix.h"
#include "render/tesselator.h"
#include "base/clock.h"
#include "render/model.h"

#include <epoxy/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

int64_t (*particle_clock)() = clock_ms;
bool particle_plain_quads = false;
bool particle_small_as_points = true;
bool particle_casing_boxes = true;
int particle_cube_budget = PARTICLE_CUBE_BUDGET;
ParticleStats particle_stats;

namespace {

// Live casings are each one model draw; beyond this many a new one is dropped.
constexpr int CASINGS_MAX = 256;

Particle* ring;
int ring_start, ring_end;
// The cubes in view, drawn in one indexed call: each cube's corners once
// (at most seven show) and two triangles per face that faces the eye, or,
// with three faces showing, the four triangles of its outline. The driver's
// cost goes with the triangles it sets up, and then with the corners it
// transforms: a face's quad would repeat the corners it shares with the
// cube's other faces.
// (Room for three faces of four corners each: the plain quads a test
// compares with.)
constexpr int CUBE_CORNERS = 12, CUBE_INDICES = 18;
float* cube_vertices; // PARTICLE_CAPACITY cubes of CUBE_CORNERS x, y, z
uint32_t* cube_colors; // R, G, B, A bytes per corner
uint32_t* cube_indices; // PARTICLE_CAPACITY cubes of CUBE_INDICES
uint32_t cube_vertex_count, cube_index_count;
// Cubes a few pixels across, drawn as square points instead: the driver's
// cost goes with the primitives it sets up, six triangles for a cube against
// one point, and a flat-coloured cube that small shows no edge a square of
// the same area would not. One array per point size, 1 to POINT_SIZES pixels.
// Cubes under POINT_CUBE_PIXELS wide are points; past the frame's budget
// of cubes (the nearest kept), cubes up to POINT_SIZES wide are too.
constexpr int POINT_CUBE_PIXELS = 8;
constexpr int POINT_SIZES = 16;
// A cube's outline covers from its face's area (seen square on) to 1.7 times
// that (seen from a corner): the square with the area of a usual view.
constexpr float POINT_PER_SIDE = 1.15f;
float* point_vertices[POINT_SIZES]; // PARTICLE_CAPACITY points of x, y, z each
uint32_t* point_colors[POINT_SIZES];
uint32_t point_count[POINT_SIZES];
bool cubes_made;
// The cubes too wide for a point this frame, waiting for the budget's cut:
// kept as cubes nearest first, the rest points when narrow enough.
struct WideCube {
    float depth, side, h;
    const Particle* p;
};
WideCube* wide_cubes; // PARTICLE_CAPACITY
int wide_count;
int casings_live; // as of the last step, plus those added since

int ring_next(int i) { return (i + 1) % PARTICLE_CAPACITY; }

// The slot for a new particle; the oldest gives way when the ring is full.
Particle* ring_take() {
    if (!ring)
        return nullptr;
    Particle* p = &ring[ring_end];
    ring_end = ring_next(ring_end);
    if (ring_end == ring_start)
        ring_start = ring_next(ring_start);
    return p;
}

// 0 to 1 in floating point: the library's generator may reach far beyond 32767.
float random_unit() { return (float)((double)rand() / (double)RAND_MAX); }

// The size left: cubes and casings last two seconds, smoke longer.
float remaining(const Particle* p, int64_t now) {
    float rate = p->model == PARTICLE_SMOKE ? 1.0f / PARTICLE_SMOKE_SECONDS : 0.5f;
    return p->size * (1.0f - clock_seconds_between(p->birth, now) * rate);
}

bool expired(const Particle* p, int64_t now) { return remaining(p, now) < 0.01f; }

// The map's emptiness test for the cell containing the point, with the lock
// already held: outside the map horizontally is solid, above it air.
bool cell_air(float fx, float fy, float fz) {
    int x = (int)fx, y = (int)fy, z = (int)fz;
    if (x < 0 || x >= MAP_SIZE_X || z < 0 || z >= MAP_SIZE_Z)
        return false;
    if (y >= MAP_SIZE_Y)
        return true;
    if (y < 0 || !map_store.solid)
        return false;
    return !store_is_solid(&map_store, x, z, map_depth_of(y));
}

// Smoke drifts up and slows down; it stops under a roof.
void smoke_move(Particle* p, float dt) {
    float damp = powf(0.5f, dt);
    p->vx *= damp, p->vz *= damp;
    float ux = dt * p->vx, uy = dt * p->vy, uz = dt * p->vz;
    if (cell_air(p->x + ux, p->y + uy, p->z + uz))
        p->x += ux, p->y += uy, p->z += uz;
}

void particle_move(Particle* p, float dt) {
    if (p->model == PARTICLE_SMOKE) {
        smoke_move(p, dt);
        return;
    }
    if (cell_air(p->x, p->y - 32.0f * dt * dt - p->size * 0.5f, p->z) &&
        !(p->y == 0.0f && 32.0f * dt * dt <= 1.0f))
        p->vy -= 32.0f * dt;
    float ux = dt * p->vx, uy = dt * p->vy, uz = dt * p->vz;
    bool bounced = false;
    if (!cell_air(p->x + ux, p->y, p->z)) {
        p->vx = -0.6f * p->vx;
        ux = 0;
        bounced = true;
    }
    if (!cell_air(p->x + ux, p->y + uy, p->z)) {
        p->vy = -0.6f * p->vy;
        uy = 0;
        bounced = true;
        if (!cell_air(p->x + ux, p->y, p->z + uz)) {
            p->vz = -0.6f * p->vz;
            uz = 0;
        }
    } else if (!cell_air(p->x + ux, p->y + uy, p->z + uz)) {
        p->vz = -0.6f * p->vz;
        uz = 0;
        bounced = true;
    }
    if (bounced) {
        float damp = powf(0.1f, dt);
        float* v[3] = {&p->vx, &p->vy, &p->vz};
        for (float* c : v) {
            *c *= damp;
            if (fabsf(*c) < 0.1f)
                *c = 0;
        }
    } else {
        float damp = powf(0.4f, dt);
        p->vx *= damp, p->vy *= damp, p->vz *= damp;
    }
    p->x += ux, p->y += uy, p->z += uz;
}

// A cube seen with three faces shows a hexagon: its six corners but the
// nearest and the farthest, which in one flat colour is four triangles where
// the faces are six. `nearest` is the nearest corner's bits (1 +x, 2 +y,
// 4 +z).
void add_outline(const Particle* p, float h, int nearest) {
    // Around the nearest corner: flip x, x and y, y, y and z, z, z and x;
    // counter-clockwise from the eye when it lies on the +x +y +z side, and
    // each mirrored axis turns the order round.
    constexpr int AROUND[6] = {1, 3, 2, 6, 4, 5};
    int mirrored = 3 - __builtin_popcount((unsigned)nearest);
    uint32_t first = cube_vertex_count;
    for (int i = 0; i < 6; i++) {
        int bits = nearest ^ AROUND[mirrored & 1 ? 5 - i : i];
        float* out = cube_vertices + 3 * cube_vertex_count;
        out[0] = bits & 1 ? p->x + h : p->x - h;
        out[1] = bits & 2 ? p->y + h : p->y - h;
        out[2] = bits & 4 ? p->z + h : p->z - h;
        cube_colors[cube_vertex_count++] = p->color;
    }
    for (uint32_t i = 1; i < 5; i++) {
        const uint32_t triangle[3] = {first, first + i, first + i + 1};
        memcpy(cube_indices + cube_index_count, triangle, sizeof triangle);
        cube_index_count += 3;
    }
}

// The faces of a cube particle that face the eye; the others the driver
// would only transform to cull them. Each face is its quad's two triangles
// over the cube's corners, the corners numbered by their bits (1 +x, 2 +y,
// 4 +z).
void add_cube(const Particle* p, float h, const float eye[3]) {
    if (!particle_plain_quads) {
        const float centre[3] = {p->x, p->y, p->z};
        int nearest = 0, outside = 0;
        for (int a = 0; a < 3; a++) {
            if (eye[a] > centre[a] + h)
                nearest |= 1 << a, outside++;
            else if (eye[a] < centre[a] - h)
                outside++;
        }
        if (outside == 3) {
            add_outline(p, h, nearest);
            return;
        }
    }
    // Bottom, top, -x, +x, -z, +z in the face table's numbering.
    constexpr int ORDER[6] = {2, 3, 0, 1, 4, 5};
    const float centre[3] = {p->x, p->y, p->z};
    int slot[8] = {-1, -1, -1, -1, -1, -1, -1, -1}; // the corner's vertex, once made
    uint32_t first = cube_vertex_count;
    for (int face : ORDER) {
        int axis = face >> 1;
        bool facing = face & 1 ? eye[axis] > centre[axis] + h : eye[axis] < centre[axis] - h;
        if (!facing)
            continue;
        const int8_t* corner = TESSELATOR_FACES[face];
        if (particle_plain_quads)
            for (int& c : slot)
                c = -1; // every face its own four
        uint32_t at[4];
        for (int v = 0; v < 4; v++) {
            const int8_t* c = corner + 3 * v;
            int bits = c[0] | c[1] << 1 | c[2] << 2;
            if (slot[bits] < 0) {
                slot[bits] = (int)(cube_vertex_count - first);
                float* out = cube_vertices + 3 * cube_vertex_count;
                out[0] = c[0] ? p->x + h : p->x - h;
                out[1] = c[1] ? p->y + h : p->y - h;
                out[2] = c[2] ? p->z + h : p->z - h;
                cube_colors[cube_vertex_count++] = p->color;
            }
            at[v] = first + (uint32_t)slot[bits];
        }
        const uint32_t triangles[6] = {at[0], at[1], at[2], at[0], at[2], at[3]};
        memcpy(cube_indices + cube_index_count, triangles, sizeof triangles);
        cube_index_count += 6;
    }
}

// What the frame's view says of one cube: its depth before the eye and the
// pixels per unit at depth 1, read once a frame.
struct CubeView {
    float eye[3];
    float forward[4]; // the view's row that gives depth: -z in eye space
    float pixels;     // pixels per unit at depth 1
    bool points;      // small cubes may be points (off in plain-quad tests)
};

CubeView cube_view_read() {
    CubeView v;
    matrix_view_eye(v.eye);
    for (int i = 0; i < 4; i++)
        v.forward[i] = -view_matrix[4 * i + 2];
    v.pixels = projection_matrix[5] * 0.5f * (float)settings.yres;
    v.points = particle_small_as_points && !particle_plain_quads && std::isfinite(v.pixels) && v.pixels > 0;
    return v;
}

// Outside the view when the cube's sphere lies behind any frustum plane.
bool outside_view(const Particle* p, float h) {
    float radius = 1.74f * h;
    for (const float* f : frustum)
        if (f[0] * p->x + f[1] * p->y + f[2] * p->z + f[3] < -radius)
            return true;
    return false;
}

void add_point(const Particle* p, float side) {
    particle_stats.points++;
    int size = side < 1.5f ? 1 : std::min((int)(side + 0.5f), POINT_SIZES);
    uint32_t& n = point_count[size - 1];
    float* out = point_vertices[size - 1] + 3 * n;
    out[0] = p->x, out[1] = p->y, out[2] = p->z;
    point_colors[size - 1][n++] = p->color;
}

// A cube half-size h: a point when it is under POINT_CUBE_PIXELS wide on
// screen, otherwise its faces (or, past the budget, a point after all).
void add_particle(const Particle* p, float h, const CubeView& view) {
    if (outside_view(p, h))
        return;
    const float* f = view.forward;
    float depth = f[0] * p->x + f[1] * p->y + f[2] * p->z + f[3];
    float side = depth > 2.0f * h ? view.pixels * 2.0f * h / depth * POINT_PER_SIDE : 1e6f;
    if (view.points && side < (float)POINT_CUBE_PIXELS + 0.5f) {
        add_point(p, side);
        return;
    }
    if (!view.points) {
        add_cube(p, h, view.eye);
        particle_stats.cubes++;
        return;
    }
    wide_cubes[wide_count++] = {depth, side, h, p};
}

// The frame's wide cubes: the nearest particle_cube_budget as cubes, the
// others as points when under POINT_SIZES wide. A burst seen up close is
// hundreds of cubes 8 to 16 pixels wide, six triangles each, where the eye
// follows the nearest few; the far ones as squares of their area keep
// their colour and size.
void add_wide_cubes(const CubeView& view) {
    int keep = std::max(particle_cube_budget, 0);
    if (wide_count > keep)
        std::nth_element(wide_cubes, wide_cubes + keep, wide_cubes + wide_count,
                         [](const WideCube& a, const WideCube& b) { return a.depth < b.depth; });
    for (int i = 0; i < wide_count; i++) {
        const WideCube& c = wide_cubes[i];
        if (i >= keep && c.side < (float)POINT_SIZES + 0.5f) {
            add_point(c.p, c.side);
            particle_stats.budget_points++;
        } else {
            add_cube(c.p, c.h, view.eye);
            particle_stats.cubes++;
        }
    }
    wide_count = 0;
}

void draw_points() {
    bool any = false;
    for (uint32_t n : point_count)
        any = any || n > 0;
    if (!any)
        return;
    // Every point its own fixed size: no attenuation a model's points left
    // set, and no round multisampled points.
    const float fixed[3] = {1, 0, 0};
    glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, fixed);
    bool multisample = glIsEnabled(GL_MULTISAMPLE);
    if (multisample)
        glDisable(GL_MULTISAMPLE);
    for (int i = 0; i < POINT_SIZES; i++) {
        if (point_count[i] == 0)
            continue;
        glPointSize((float)(i + 1));
        glVertexPointer(3, GL_FLOAT, 0, point_vertices[i]);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, point_colors[i]);
        glDrawArrays(GL_POINTS, 0, (GLsizei)point_count[i]);
    }
    glPointSize(1);
    if (multisample)
        glEnable(GL_MULTISAMPLE);
}

// A case no longer than this on screen is drawn as its box: a case's cubes
// are some fifty triangles, its box six, and at this size both show a brass
// stick.
constexpr float CASING_BOX_PIXELS = 16.0f;

void draw_casing(const Particle* p, int64_t now) {
    matrix_push();
    matrix_identity();
    matrix_translate(p->x, p->y, p->z);
    float k = 1.0f - clock_seconds_between(p->birth, now) * 2.0f;
    if (k < 0)
        k = 0;
    matrix_face(p->ox, k * p->oy, p->oz);
    matrix_rotate(90.0f, 0, 1, 0);
    if (!kv6_batch_on_cpu())
        matrix_send_modelview();
    Kv6Model* m = &models[MODEL_SEMI_CASING + p->model];
    float longest = (float)std::max({m->xsiz, m->ysiz, m->zsiz});
    if (particle_casing_boxes && kv6_voxel_pixels(m) * longest < CASING_BOX_PIXELS)
        kv6_draw_box(m);
    else
        kv6_draw(m, -1);
    matrix_pop();
}

} // namespace

void particle_init() {
    ring = (Particle*)calloc(PARTICLE_CAPACITY, sizeof(Particle));
    CHECK_ALLOC(ring, "particle_init");
    ring_start = ring_end = 0;
    casings_live = 0;
    if (!cubes_made) {
        cube_vertices = (float*)malloc(sizeof(float) * 3 * CUBE_CORNERS * PARTICLE_CAPACITY);
        cube_colors = (uint32_t*)malloc(sizeof(uint32_t) * CUBE_CORNERS * PARTICLE_CAPACITY);
        cube_indices = (uint32_t*)malloc(sizeof(uint32_t) * CUBE_INDICES * PARTICLE_CAPACITY);
        wide_cubes = (WideCube*)malloc(sizeof(WideCube) * PARTICLE_CAPACITY);
        CHECK_ALLOC(cube_vertices && cube_colors && cube_indices && wide_cubes, "particle_init");
        for (int i = 0; i < POINT_SIZES; i++) {
            point_vertices[i] = (float*)malloc(sizeof(float) * 3 * PARTICLE_CAPACITY);
            point_colors[i] = (uint32_t*)malloc(sizeof(uint32_t) * PARTICLE_CAPACITY);
            CHECK_ALLOC(point_vertices[i] && point_colors[i], "particle_init");
        }
        cubes_made = true;
    }
}

void particle_add_debris(uint32_t color, float x, float y, float z, float speed, float vertical, int count,
                         float min_size, float max_size) {
    int64_t now = particle_clock();
    for (int i = 0; i < count; i++) {
        Particle* p = ring_take();
        if (!p)
            return;
        float size = min_size + random_unit() * (max_size - min_size);
        float d[3];
        for (float& c : d)
            c = 2.0f * random_unit() - 1.0f;
        float length = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (length < 1e-6f)
            d[0] = 0, d[1] = 1, d[2] = 0, length = 1;
        *p = {};
        p->x = x, p->y = y, p->z = z;
        p->vx = speed * d[0] / length;
        p->vy = speed * d[1] / length * vertical;
        p->vz = speed * d[2] / length;
        p->model = PARTICLE_CUBE;
        p->size = size;
        p->birth = now;
        p->color = color;
    }
}

namespace {

// The colour's R, G and B times `factor` (clamped), its alpha byte kept.
uint32_t shaded(uint32_t color, float factor) {
    uint32_t out = color & 0xFF000000u;
    for (int i = 0; i < 3; i++) {
        float c = (float)(color >> (8 * i) & 0xFF) * factor;
        out |= (uint32_t)(c > 255.0f ? 255.0f : c) << (8 * i);
    }
    return out;
}

} // namespace

void particle_add_smoke(uint32_t color, float x, float y, float z, int count) {
    int64_t now = particle_clock();
    for (int i = 0; i < count; i++) {
        Particle* p = ring_take();
        if (!p)
            return;
        *p = {};
        p->x = x + 2.0f * random_unit() - 1.0f;
        p->y = y + random_unit();
        p->z = z + 2.0f * random_unit() - 1.0f;
        p->vx = 3.0f * (2.0f * random_unit() - 1.0f);
        p->vy = 1.0f + 1.5f * random_unit();
        p->vz = 3.0f * (2.0f * random_unit() - 1.0f);
        p->model = PARTICLE_SMOKE;
        p->size = 0.8f + 0.7f * random_unit();
        p->birth = now;
        p->color = shaded(color, 0.8f + 0.35f * random_unit()); // puffs, not one flat lump
    }
}

void particle_add_casing_at(int weapon, const float origin[3], const float direction[3],
                            const float orientation[3]) {
    if (weapon < 0 || weapon > 2 || casings_live >= CASINGS_MAX)
        return; // no casing model, or enough cases on the ground already
    Particle* p = ring_take();
    if (!p)
        return;
    *p = {};
    p->x = origin[0], p->y = origin[1], p->z = origin[2];
    p->vx = 3.5f * direction[0];
    p->vy = 3.5f * direction[1];
    p->vz = 3.5f * direction[2];
    p->ox = orientation[0], p->oy = orientation[1], p->oz = orientation[2];
    p->size = 0.1f;
    p->model = weapon;
    p->birth = particle_clock();
    casings_live++;
}

void particles_step(float dt) {
    if (!ring)
        return;
    int64_t now = particle_clock();
    // Particles of different sizes expire out of order: only a run of
    // expired ones at the start leaves the ring; the others wait their turn.
    while (ring_start != ring_end && expired(&ring[ring_start], now))
        ring_start = ring_next(ring_start);
    int casings = 0;
    std::shared_lock lock(map_lock);
    for (int i = ring_start; i != ring_end; i = ring_next(i)) {
        Particle* p = &ring[i];
        if (expired(p, now))
            continue;
        particle_move(p, dt);
        casings += p->model != PARTICLE_CUBE && p->model != PARTICLE_SMOKE;
    }
    casings_live = casings;
}

void particles_draw() {
    if (!ring || !cubes_made)
        return;
    int64_t now = particle_clock();
    float range = settings.render_distance;
    cube_vertex_count = cube_index_count = 0;
    for (uint32_t& n : point_count)
        n = 0;
    particle_stats = {};
    CubeView view = cube_view_read();
    kv6_batch_begin(); // the casings, one after another
    for (int i = ring_start; i != ring_end; i = ring_next(i)) {
        const Particle* p = &ring[i];
        if (expired(p, now))
            continue;
        float dx = p->x - camera.x, dz = p->z - camera.z;
        if (dx * dx + dz * dz > range * range)
            continue;
        if (p->model == PARTICLE_CUBE || p->model == PARTICLE_SMOKE)
            add_particle(p, remaining(p, now) * 0.5f, view);
        else if (frustum_box_test(p->x, p->y - 0.5f, p->z, 0.5f, 1) != 0)
            draw_casing(p, now); // a model draw each: only those in view
    }
    kv6_batch_end();
    add_wide_cubes(view);
    matrix_send_modelview();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    draw_points();
    if (cube_index_count > 0) {
        glVertexPointer(3, GL_FLOAT, 0, cube_vertices);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, cube_colors);
        if (particle_plain_quads)
            glDrawArrays(GL_QUADS, 0, (GLsizei)cube_vertex_count);
        else
            glDrawRangeElements(GL_TRIANGLES, 0, cube_vertex_count - 1, (GLsizei)cube_index_count, GL_UNSIGNED_INT,
                                cube_indices);
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

int particle_count() {
    return (ring_end - ring_start + PARTICLE_CAPACITY) % PARTICLE_CAPACITY;
}

const Particle* particle_get(int i) {
    if (!ring || i < 0 || i >= particle_count())
        return nullptr;
    return &ring[(ring_start + i) % PARTICLE_CAPACITY];
}

void particle_clear() {
    ring_start = ring_end = 0;
    casings_live = 0;
}

// Tracers: one ring of bullets in flight, stepped and drawn every frame.
#include "tracer.h"

#include "config.h"
#include "log.h"
#include "matrix.h"
#include "sound.h"
#include "texture.h"
#include "clock.h"
#include "model.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

float (*tracer_clock)() = window_time;

namespace {

constexpr float TRACER_LIFETIME = 0.5f; // seconds of flight at most
constexpr float TRACER_RANGE = 128.0f;

Tracer* ring;
int ring_start, ring_end;
int impacts;

int ring_next(int i) { return (i + 1) % TRACER_CAPACITY; }

void impact(Tracer* t) {
    sound_create(false, SOUND_IMPACT, t->position[0], t->position[1], t->position[2]);
    impacts++;
    t->active = 0;
}

float travelled_squared(const Tracer* t) {
    float dx = t->position[0] - t->start[0], dy = t->position[1] - t->start[1], dz = t->position[2] - t->start[2];
    return dx * dx + dy * dy + dz * dz;
}

void tracer_step(Tracer* t, float dt, float now) {
    bool hit = t->hit.type != CAMERA_HIT_NONE;
    if (hit && travelled_squared(t) > t->hit.distance * t->hit.distance) {
        impact(t);
        return;
    }
    if (now - t->birth <= TRACER_LIFETIME) {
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
    float now = tracer_clock();
    for (int i = ring_start; i != ring_end; i = ring_next(i))
        if (ring[i].active)
            tracer_step(&ring[i], dt, now);
    while (ring_start != ring_end && !ring[ring_start].active)
        ring_start = ring_next(ring_start);
}

void tracers_draw() {
    if (!ring)
        return;
    for (int i = ring_start; i != ring_end; i = ring_next(i)) {
        const Tracer* t = &ring[i];
        if (!t->active || t->weapon < 0 || t->weapon > 2)
            continue;
        if (frustum_box_test(t->position[0], t->position[1] - 1, t->position[2], 1, 2) == 0)
            continue; // out of view: not worth a model draw
        matrix_push();
        matrix_translate(t->position[0], t->position[1], t->position[2]);
        matrix_face(t->direction[0], t->direction[1], t->direction[2]);
        matrix_rotate(90.0f, 0, 1, 0);
        matrix_send_modelview();
        kv6_draw(&models[MODEL_SEMI_TRACER + t->weapon], -1);
        matrix_pop();
    }
}

void tracers_draw_on_map(bool big_map, float scale, float x0, float y0) {
    if (!ring)
        return;
    float size = 15.0f * scale;
    for (int i = ring_start; i != ring_end; i = ring_next(i)) {
        const Tracer* t = &ring[i];
        if (!t->active)
            continue;
        float angle = -atan2f(t->direction[2], t->direction[0]) - 1.57075f;
        float px = t->position[0], pz = t->position[2];
        if (big_map) {
            texture_quad_turned(&texture_tracer, x0 + scale * px, y0 - scale * pz, size, size, angle);
        } else if (px - x0 > 0 && px - x0 < 128 && pz - y0 > 0 && pz - y0 < 128) {
            texture_quad_turned(&texture_tracer, (float)settings.xres - 143.0f * scale + scale * (px - x0),
                                scale * (585.0f - (pz - y0)), size, size, angle);
        }
    }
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

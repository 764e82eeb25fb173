// tracer: bullets, drawn as boxes shaped and coloured after the tracer
// models, flying from the gun towards what the shot hit at 32 blocks per second; an impact sound plays where they
// arrive. They also show as small arrows on the HUD's map views.
//
// Tracers live in one fixed ring of TRACER_CAPACITY; the oldest gives way when
// it is full. Stepped and drawn once per frame. Main thread only.
#pragma once

#include "render/camera.h"

#include <cstdint>

constexpr int TRACER_CAPACITY = 1280;

struct Tracer {
    CameraHit hit;                 // what the shot hit; distance measured from `start`
    float start[3];
    float position[3];
    float direction[3];            // as given: the tracer moves by direction x 32 per second
    int32_t weapon;                // 0 rifle, 1 SMG, 2 shotgun
    int64_t birth;                 // clock when fired
    int32_t active;
};

// Allocates the ring; fatal when memory runs out.
void tracer_init();

// A tracer of `weapon` from (x, y, z) with velocity (dx, dy, dz) (blocks per
// 1/32 s). It starts a quarter of the velocity ahead. `shot_hit` is what the
// shot itself hit, its distance measured from (x, y, z): pass it, so that a
// wall nearer than the tracer's start still stops it and the tracer ends where
// the shot did; with null the tracer casts its own ray from its start.
void tracer_add(int weapon, float x, float y, float z, float dx, float dy, float dz,
                const CameraHit* shot_hit = nullptr);

// Moves the tracers; those that reach what the shot hit play "wav/impact.wav"
// there and end, those that hit nothing end silently after half a second.
void tracers_step(float dt);
// Draws the active tracers in view, all in one draw call: each one quad along
// its flight turned to face the eye, as wide as its weapon's tracer model
// and shaded from the model's head colour to its tail colour; one seen
// nearly end on is the model's box (only its faces that face the eye).
void tracers_draw();
// Set, every tracer is its whole box, every face going to the driver to be
// culled (off unless a test compares with that).
extern bool tracer_plain_quads;
// The tracers as "png/tracer.png" arrows on the HUD's maps: on the big map
// (big_map true) at (x0 + scale x, y0 - scale z); on the minimap, whose world
// corner is (x0, y0), within its 128 x 128 blocks only. All in one draw call.
void tracers_draw_on_map(bool big_map, float scale, float x0, float y0);

// Active tracers, and impacts played since start-up (tests, the debug line).
int tracer_count();
int tracer_impact_count();
// Tracer ring slot i (0 to TRACER_CAPACITY - 1), for tests.
const Tracer* tracer_slot(int i);
// Empties the ring (a test's fresh start).
void tracer_clear();

// The clock of birth times and ages (milliseconds); clock_ms unless a test
// sets its own.
extern int64_t (*tracer_clock)();

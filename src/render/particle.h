// particle: short-lived effects in the world. Small coloured cubes (block
// chips, blood) that fly, fall, bounce off the map and shrink away within two
// seconds, and spent cartridge cases drawn with the casing models.
//
// Particles live in one fixed ring of PARTICLE_CAPACITY; when it is full the
// oldest particle gives way. Stepped and drawn once per frame by the main
// loop; nothing is allocated after start-up. Main thread only.
#pragma once

#include <cstdint>

constexpr int PARTICLE_CAPACITY = 8192;
constexpr uint8_t PARTICLE_CUBE = 255;  // model of a cube particle; 0 to 2 are casings
constexpr uint8_t PARTICLE_SMOKE = 254; // a cube of smoke: rises, drifts and shrinks away
constexpr float PARTICLE_SMOKE_SECONDS = 4.0f;

struct Particle {
    float x, y, z;
    float vx, vy, vz;
    float ox, oy, oz;  // orientation (casings only)
    uint8_t model;     // PARTICLE_CUBE, or the weapon 0 to 2 of a casing
    float size;
    int64_t birth;     // clock when made
    uint32_t color;    // four bytes R, G, B, A as for the tesselator
};

// Allocates the ring and the cubes' arrays; fatal when memory runs out.
void particle_init();

// A burst of `count` cube particles at (x, y, z) in `color` (R | G << 8 | B << 16,
// the alpha byte as given), flying out at `speed` in random directions with the
// vertical component scaled by `vertical`, sizes between min_size and max_size.
void particle_add_debris(uint32_t color, float x, float y, float z, float speed, float vertical,
                         int count, float min_size, float max_size);

// A cloud of `count` smoke cubes in `color` around (x, y, z): they rise
// slowly, spread, pass through nothing solid and shrink away within
// PARTICLE_SMOKE_SECONDS.
void particle_add_smoke(uint32_t color, float x, float y, float z, int count);

// One spent case of weapon `weapon` (its casing model), from `origin` along
// `direction` at 3.5 blocks a second, turned as `orientation`
// (particle_add_casing in weapon.h takes them from a player). Weapons without
// a casing model add nothing; casings beyond a cap on how many may be live at
// once replace nothing and are dropped.
void particle_add_casing_at(int weapon, const float origin[3], const float direction[3],
                            const float orientation[3]);

// Moves every live particle by dt seconds; expired ones leave the ring.
void particles_step(float dt);
// Draws the live particles within the render distance and the view: the
// faces of the cubes that face the eye in one call, the cube's corners shared
// by its faces; the cubes only a few pixels wide as points, one call per
// size, and so the farther wide ones past the frame's cube budget; and the
// casings in one batch of models (kv6_batch_begin).
void particles_draw();
// Set, every face is its own quad and no cube is a point (off unless a
// test compares with that).
extern bool particle_plain_quads;
// Set (the default), cubes under four pixels wide on screen are drawn as
// square points of about their area; off, every cube is its faces.
extern bool particle_small_as_points;
// Set (the default), cases under 16 pixels long on screen are drawn as
// their model's box; off, every case is its model.
extern bool particle_casing_boxes;

// The most cubes 8 to 16 pixels wide drawn as cubes in a frame: the
// nearest; the others are points of their size. Cubes wider than that are
// always cubes.
constexpr int PARTICLE_CUBE_BUDGET = 256;
extern int particle_cube_budget; // PARTICLE_CUBE_BUDGET; tests change it

// What the last particles_draw handed over: cubes drawn as faces and as
// points, and of the points those made by the budget.
struct ParticleStats {
    int cubes, points, budget_points;
};
extern ParticleStats particle_stats;

// Live particles in the ring (tests and the debug line).
int particle_count();
// Live particle i, 0 = the oldest; null when out of range.
const Particle* particle_get(int i);
// Empties the ring (a test's fresh start; the game never needs it).
void particle_clear();

// The clock of birth times and ages (milliseconds); clock_ms unless a test
// sets its own.
extern int64_t (*particle_clock)();

// Particles. Until the ring lands every call is a safe no-op.
#include "particle.h"

void particle_init() {}
void particle_add_debris(uint32_t, float, float, float, float, float, int, float, float) {}
void particle_add_casing(int) {}
void particles_step(float) {}
void particles_draw() {}
int particle_count() { return 0; }
const Particle* particle_get(int) { return nullptr; }
void particle_clear() {}

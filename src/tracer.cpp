// Tracers. Until the ring lands every call is a safe no-op.
#include "tracer.h"

void tracer_init() {}
void tracer_add(int, float, float, float, float, float, float, const CameraHit*) {}
void tracers_step(float) {}
void tracers_draw() {}
void tracers_draw_on_map(bool, float, float, float) {}
int tracer_count() { return 0; }
const Tracer* tracer_slot(int) { return nullptr; }
void tracer_clear() {}

// camera: the view the world is drawn from, built from the camera record
// (world/camera.h), and the frustum planes with box classification.
#pragma once

#include "world/camera.h"

extern float frustum[6][4]; // right, left, bottom, top, far, near; inside when > 0

// With view_matrix current and identity: multiplies the mode's view into it.
void camera_build_view();

void frustum_compute();
// The box [x-r, x+r] x [y-r, y+h] x [z-r, z+r]: 0 outside, 1 crossing, 2 inside.
int frustum_box_test(float x, float y, float z, float r, float h);

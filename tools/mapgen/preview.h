// Preview images of a world (PNG files) for judging how a map looks.
#pragma once

#include "mapgen.h"

// The map from above, 512 x 512 pixels, shaded by height and slope.
bool preview_top(const MapgenWorld& world, const char* path);

// 640 x 360 view from (x, y, depth) looking along yaw (radians in the x-y
// plane) and pitch (positive looks down).
bool preview_view(const MapgenWorld& world, float x, float y, float depth, float yaw, float pitch, const char* path);

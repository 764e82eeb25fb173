// The sky and fog colour, light blue until a server sets its own.
#include "world/fog.h"

float fog_color[4] = {0.5f, 0.9098f, 1.0f, 1.0f};

// fog: the colour of the sky and the fog, RGBA from 0 to 1. The server's
// fog colour sets it (the game's handlers); the renderer draws with it.
#pragma once

extern float fog_color[4];

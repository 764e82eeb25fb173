// debris_draw: the falling pieces of debris (game/map_physics) in the world
// pass, each as one mesh built the first time it is drawn.
#pragma once

// Draws the debris, farthest first, translucent; frees the meshes of pieces
// that came to rest.
void debris_draw();

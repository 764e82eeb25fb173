// build_draw: build mode in the world: the marked box's edges.
#pragma once

// The marked box (or its one corner), over everything, in the world pass.
void build_draw_world();

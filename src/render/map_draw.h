// map_draw: the block damage overlay of the world pass.
#pragma once

// Darkens the visible faces of damaged blocks (black, alpha up to 191 at 100
// damage). Retires records older than 10 seconds or whose block is gone.
// Main thread, inside the world pass after the chunks.
void map_damage_draw();

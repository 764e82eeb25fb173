// grenade_draw: the grenades of the game's pool in the world pass.
#pragma once

// Draws every active grenade, spinning while it flies.
void grenade_draw();

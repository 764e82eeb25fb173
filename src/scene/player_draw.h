// player_draw: the players as the scene draws them, posed by the game
// (player_pose): the third-person bodies with their held items, the
// first-person item, and the name tags of the free camera.
#pragma once

#include "game/player.h"

// Poses the player's parts (player_pose): with `draw` draws them (the
// third-person body, or in the first-person view only the held item) and
// grows its screen box; with `ray` (origin and direction, six floats) and
// `hit`, records which posed parts the ray meets. Either or both. Leaves the
// model matrix as it found it.
void player_render(Player* player, int id, const float* ray, bool draw, PlayerHitRecord* hit);

// Every connected player but the one seen through its own eyes, in one
// batch of models.
void scene_draw_players();

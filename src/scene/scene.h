// scene: the world as the player sees it, drawn from the game's state (the
// world pass of each frame). The game decides (its tools act in the game
// step, game/tool_step.h); the scene only draws.
#pragma once

// The world pass: projection and view from the camera, the chunks, fog, the
// world's objects, then the player view (draw_player_view). Nothing but the
// clear while a map arrives. `draws_local_player`: the screen shows the
// first-person item.
void scene_draw_world(bool draws_local_player);

// The chunks, then the world's objects (draw_world_objects), between
// fog_begin and fog_end.
void draw_scene();

// Effects, grenades, block damage and the game-mode objects.
void draw_world_objects();

// The block outline, build mode's box, the first-person item (unless the
// item is being raised after a switch), every player and the debris.
void draw_player_view(bool draws_local_player);

// scene: the world as the player sees it, drawn from the game's state (the
// world pass of each frame). The game decides; the scene only draws, with
// one exception still here: the game's tool actions of the frame
// (weapon_frame_actions, player_use_tools) run at the start of the player
// view, so a frame that draws no world uses no tool.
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

// The local tool actions of the frame, the block outline, build mode's box,
// the first-person item, every player and the debris.
void draw_player_view(bool draws_local_player);

// main_hooks: the composition root. Each lower layer offers one hook record
// (its only way to tell upward); every one is filled here, once, before
// anything starts: the program and the in-process tests that draw or take
// input call main_register_hooks.
//
//   layer     record         filled with
//   base      ConfigHooks    the sound's volume
//   platform  WindowHooks    the program's keys, the screens' input, replay keys
//   world     MapHooks       the chunks' meshing
//             CameraHooks    the game's players (views, hit boxes)
//   net       NetworkHooks   the game's side of the connection, the module
//                            list's resets, the way back to the server list
//   audio     SoundHooks     the game's listener and followed players
//   render    RenderHooks    the game's team colours, tracer sound
//   game      GameHooks      the replay's fixed step and rewind, the effects
//                            (debris, cases, tracers), the clipboard
// scene and ui, at the top, offer none.
#pragma once

#include "game/game_hooks.h"

void main_register_hooks();
// The game's record as main_register_hooks fills it: for a benchmark that
// plays the game without the rest (its effects reach render's rings).
GameHooks main_game_hooks();

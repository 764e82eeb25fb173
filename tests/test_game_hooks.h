// The game's answers to the layers below, handed over as the program's root
// does (main_hooks.cpp), for tests that link the game and below: the
// connection's game side and message table, the sound's listener, the
// camera's players, and the chunks' meshing of map changes.
#pragma once

#include "game/game_hooks.h"
#include "game/network_handlers.h"
#include "render/chunk.h"
#include "world/map.h"

inline void test_game_hooks() {
    map_set_hooks({chunk_block_update, chunk_rebuild_all});
    network_set_hooks(game_network_hooks());
    sound_set_hooks(game_sound_hooks());
    camera_set_hooks(game_camera_hooks());
    network_handlers_register();
}

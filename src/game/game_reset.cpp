// game_reset: one reset per lifetime of the game's state.
#include "game/game_reset.h"

#include "game/network_handlers.h"
#include "game/player.h"
#include "net/network_map.h"
#include "render/camera.h"

void game_reset_connection() {
    network_map_abort();
    network_game_end();
}

void game_reset_map() {
    players_reset();
    network_game_end();
    camera.mode = CAMERA_OVERVIEW;
}

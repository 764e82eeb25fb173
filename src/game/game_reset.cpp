// game_reset: one reset per lifetime of the game's state.
#include "game/game_reset.h"

#include "game/grenade.h"
#include "game/player.h"
#include "game/weapon_send.h"
#include "net/network_map.h"
#include "world/camera.h"

namespace {

// What belongs to one game alone, so that nothing of it reaches the next:
// grenades in flight, a pulled pin, the block actions waiting to be sent.
void game_end() {
    grenade_clear();
    weapon_send_clear();
}

} // namespace

void game_reset_connection() {
    network_map_abort();
    game_end();
}

void game_reset_map() {
    players_reset();
    game_end();
    camera.mode = CAMERA_OVERVIEW;
}

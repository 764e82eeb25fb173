// player: the 256 player slots and the local player's counters.
#include "game/player.h"

#include <cstring>

// Holds the player table and the local player's state. Both resets go through one helper, and only
// the whole-table reset also clears score and deaths.
Player players[PLAYERS_MAX];
uint8_t local_player_id;
LocalStatus local_status;

// Name, position, orientation, team, weapon and the timers keep their old values, so whoever fills
// the slot next has to set them.
static void player_clear_motion(Player* player) {
    memset(player->velocity, 0, sizeof player->velocity);
    player->tool = TOOL_GUN;
    player->alive = 0;
    player->connected = 0;
    player->block_color[0] = player->block_color[1] = player->block_color[2] = 111;
    player->jump = 0;
    player->airborne = 0;
    player->wading = 0;
    player->input_keys = 0;
    player->fire_bits = 0;
}

void player_reset(Player* player) {
    player_clear_motion(player);
}

void players_reset() {
    for (Player& player : players) {
        player.score = 0;
        player.deaths = 0;
        player_clear_motion(&player);
    }
}

uint32_t player_block_color(const Player* player) {
    return (uint32_t)player->block_color[0] | (uint32_t)player->block_color[1] << 8
        | (uint32_t)player->block_color[2] << 16;
}

Player* player_local() {
    return &players[local_player_id];
}

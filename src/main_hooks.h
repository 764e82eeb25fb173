// game_hooks: plugs the game into the layers below it, which tell upward
// only through the hooks they expose.
#pragma once

// Once at start-up, before config_reload and the modules' init (main.cpp):
// the map store's changes go to the chunk meshing, the sound hears from the
// camera and follows the players, models take the teams' colours from the
// game state, and config.ini's volume goes to the sound. The connection's
// hooks are the handlers' (network_handlers_register).
void game_hooks_register();

// The game's side of the connection (network_handlers_register calls it):
// a close ends a map transfer, sessions go to the recorder, the local
// player's state goes out while
// joined, a new map resets the players and the camera, and the connection's
// notices and the server's disconnect reason become the centred notice.
void game_network_hooks_register();

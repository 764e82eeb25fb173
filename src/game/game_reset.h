// game_reset: the game's state by lifetime. What one connection leaves
// behind ends with it; what one map holds ends when the next one starts.
// Each is reset here and nowhere else; the program's module list runs them
// (main_modules.cpp), and the connection's hooks call them.
#pragma once

// A connection closed: a map transfer in progress will never be finished,
// and the grenades and pending sends of that game end.
void game_reset_connection();

// A map transfer was announced: the players start over (scores, motion),
// the grenades and pending sends end, and the camera looks from above until
// the player spawns.
void game_reset_map();

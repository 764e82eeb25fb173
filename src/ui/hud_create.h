// hud_create: the main menu's "Create" tab, a local game on the bundled
// server: the map (a generated one by its seed, or a VXL file of maps/, each
// with a preview from above), the mode, bots, the player limit and
// "Open to the local network". Start runs the server (net/host.h), waits for
// it and joins it; the choices are kept in config.ini.
#pragma once

#include "net/host.h"

#include <string>
#include <vector>

// What the tab offers and keeps in config.ini.
struct CreateChoices {
    std::string map;   // a file name in maps/, empty for the generated map
    uint32_t seed = 1;
    int mode = HOST_MODE_CTF;
    int bots = 3;
    int bot_skill = HOST_BOT_NORMAL;
    int max_players = 16;
    int lan = 0;
    int port = HOST_DEFAULT_PORT; // config.ini only ("create_port")
};

constexpr int CREATE_MAX_BOTS = 31;
constexpr int CREATE_MAX_PLAYERS = 32;
// The most bots a game of `max_players` takes: room is left for the player.
constexpr int create_bots_limit(int max_players) {
    return max_players - 1 < 0 ? 0 : max_players - 1 > CREATE_MAX_BOTS ? CREATE_MAX_BOTS : max_players - 1;
}
constexpr const char* CREATE_MAP_FOLDER = "maps";

// --host: the server starts at once with these options and the tab shows
// its progress; the game is joined when it is ready. When it fails, the
// server's error is shown on the tab (which stays, with its form, to try
// again) and printed on the console.
void create_start_from_command_line(const HostOptions& options);

// The choices from config.ini entries (values out of range keep defaults),
// and back.
CreateChoices create_choices_from_config();
void create_choices_to_config(const CreateChoices& choices);
// The server options of a choice of the tab, named after the player.
HostOptions create_host_options(const CreateChoices& choices, const char* player_name);

// network_local: the local player's messages to the server: its periodic
// state reports and the join, chat, colour, team and weapon requests. Every
// message the client sends of its own accord leaves from here (the tools'
// actions through weapon_send.h).
#pragma once

#include <cstdint>

// The local player's input, fire bits, tool, position (at most once a
// second, when moved) and orientation (at most 20 times a second, when
// turned by more than half a degree) when they changed, given the time
// (clock_ms()). The player's state is only sent while it is alive and not a
// spectator. The connection calls it on each service while joined (game_hooks
// registers it).
void network_send_player_state(int64_t now);

// The join request: PacketExistingPlayer with the local player id, this team
// and weapon, the gun, no kills, the local block colour and the player name
// from the settings as network_name_clean makes it (servers ignore the
// colour; network_send_block_color follows the spawn).
void network_send_join(int team, int weapon);

// PacketChatMessage from the local player: type 0 to all, 1 to the team;
// the text is written in code page 437 as servers read it (network_text).
// At most 5 lines go out in 10 s (and half a second to spare); later ones
// wait, in order, and go out with the periodic sends.
void network_send_chat(int type, const char* text);

// PacketSetColor with the local player's block colour. Servers build in
// their default grey until they are told a colour while the player is alive,
// so this follows every spawn of the local player and every colour change.
void network_send_block_color();

// The local block colour becomes `color` (R | G << 8 | B << 16) and is sent.
void network_set_block_color(uint32_t color);

// PacketChangeTeam and ChangeWeaponPacket for the local player, once joined.
void network_send_change_team(int team);
void network_send_change_weapon(int weapon);

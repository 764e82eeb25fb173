// team_menu: the team and weapon menus (local_status.team_selection) and
// what a choice in them asks of the server: the join request before the
// player has joined, a team or weapon change after.
//
// The in-game screen shows the menus and passes on the keys; the state and
// the messages are the game's. Main thread only.
#pragma once

// Shows the team (SELECTION_TEAM) or the weapon (SELECTION_WEAPON) menu.
void team_menu_open(int selection);

// Choice 0, 1 or 2 in the menu shown (nothing when none is). The team menu:
// team 0, 1 or spectators; once joined it asks for the change and closes,
// before joining it remembers the team and goes on to the weapon menu (a
// spectator joins at once). The weapon menu: rifle, SMG or shotgun; once
// joined it asks for the change, before joining it sends the join request
// with the remembered team; then it closes.
void team_menu_choose(int choice);

// The menu's close keys: it closes, except while connected and not yet
// joined (there is no game to go back to). True when it closed.
bool team_menu_close();

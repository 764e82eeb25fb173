// team_menu: the team and weapon menus and what a choice in them sends.
#include "game/team_menu.h"

#include "game/network_local.h"
#include "game/player.h"
#include "net/network.h"

namespace {

int remembered_team; // the team chosen in the team menu before joining

void choose_team(int choice) {
    uint8_t& s = local_status.team_selection;
    // Choices 0 and 1 are the team numbers themselves; only 2 is translated.
    int team = choice == 2 ? TEAM_SPECTATOR : choice;
    if (network_joined) {
        network_send_change_team(team);
        s = SELECTION_NONE;
        return;
    }
    remembered_team = team;
    if (team == TEAM_SPECTATOR) {
        // The join request carries team and weapon together; a spectator picks no weapon, so 0
        // fills that place.
        network_send_join(team, 0);
        s = SELECTION_NONE;
    } else {
        s = SELECTION_WEAPON;
    }
}

void choose_weapon(int weapon) {
    if (network_joined)
        network_send_change_weapon(weapon);
    else
        network_send_join(remembered_team, weapon);
    local_status.team_selection = SELECTION_NONE;
}

} // namespace

void team_menu_open(int selection) {
    // SELECTION_NONE is ignored too, so this call cannot close a menu.
    if (selection == SELECTION_TEAM || selection == SELECTION_WEAPON)
        local_status.team_selection = (uint8_t)selection;
}

void team_menu_choose(int choice) {
    if (choice < 0 || choice > 2)
        return;
    // The else matters: choose_team may set SELECTION_WEAPON, and with two separate ifs a choice
    // of 1 would pick team 1 and then weapon 1 at once.
    if (local_status.team_selection == SELECTION_TEAM)
        choose_team(choice);
    else if (local_status.team_selection == SELECTION_WEAPON)
        choose_weapon(choice);
}

bool team_menu_close() {
    // Without a connection the menu closes even if the player has not joined.
    if (network_connected && !network_joined)
        return false;
    local_status.team_selection = SELECTION_NONE;
    return true;
}

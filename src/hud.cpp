/*
 * Keeps the active screen and passes window input to it. Each event goes to the matching callback
 * of active_hud if that is set, so a screen leaves null what it does not use. Typed characters
 * bypass the descriptor and go straight to the chat line.
 */
#include "hud.h"

#include "config.h"
#include "hud_chat.h"
#include "window.h"

// The in-game screen lives in hud_game; the menus come with the toolkit.
Hud screen_server_list = {};
Hud* active_hud = &screen_server_list;

void hud_init() {
    hud_switch(&screen_server_list);
}

void hud_switch(Hud* next) {
    config_clear_toggles();
    // Set before on_enter, so that a switch made inside on_enter is not overwritten.
    active_hud = next;
    if (next->on_enter)
        next->on_enter();
}

void hud_key(int id, int glfw_action, int control, int physical_key) {
    if (active_hud->on_key)
        active_hud->on_key(id, glfw_action, control, physical_key);
}

void hud_mouse_button(int button, int action, int control) {
    if (!active_hud->on_mouse_button)
        return;
    double x, y;
    window_cursor_pos(&x, &y);
    active_hud->on_mouse_button(x, y, button, action, control);
}

void hud_cursor(double x, double y) {
    if (active_hud->on_mouse_move)
        active_hud->on_mouse_move(x, y);
}

void hud_scroll(double x, double y) {
    if (active_hud->on_scroll)
        active_hud->on_scroll(y);
}

void hud_char(unsigned int codepoint) {
    chat_input_char(codepoint); // only while the in-game chat line is open
}

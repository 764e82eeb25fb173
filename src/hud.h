// hud: the screens. Exactly one is active; the main loop and the window's
// input callbacks consult its descriptor instead of knowing the screens.
#pragma once

struct Texture;

struct Hud {
    void (*on_enter)();
    void (*draw_3d)();
    void (*draw_2d)(void* ui, float scale_x, float scale_y);
    void (*on_key)(int key, int action, int control, int physical_key); // window-system action codes
    void (*on_mouse_move)(double x, double y);
    void (*on_mouse_button)(double x, double y, int button, int action, int control);
    void (*on_scroll)(double y);
    Texture* (*icon_texture)(int icon, bool* square);
    bool draws_world;
    bool draws_local_player;
    void* ui; // the screen's toolkit context, or none
};

extern Hud screen_game;
extern Hud screen_server_list;
extern Hud* active_hud;

void hud_init();          // the server list becomes active
void hud_switch(Hud* next);

// Input routing from the window's callbacks to the active screen.
void hud_key(int id, int glfw_action, int control, int physical_key);
void hud_mouse_button(int button, int action, int control);
void hud_cursor(double x, double y);
void hud_scroll(double x, double y);
void hud_char(unsigned int codepoint);

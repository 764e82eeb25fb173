// window: the one window, its OpenGL context and the input callbacks.
//
// The only module that talks to the window system. It turns the window
// system's codes into the program's: actions press 0, release 1, repeat 2;
// mouse buttons left 0, middle 1, right 2; cursor modes 0 captured, 1 free.
#pragma once

#include "base/clock.h" // clock_ms, the program's clock

struct GLFWwindow;

enum { WINDOW_PRESS = 0, WINDOW_RELEASE = 1, WINDOW_REPEAT = 2 };
enum { MOUSE_LEFT = 0, MOUSE_MIDDLE = 1, MOUSE_RIGHT = 2 };
enum { CURSOR_CAPTURED = 0, CURSOR_FREE = 1 };

// The actions' down/up state, key_state, belongs to config.h.

// Where the window's events go, set before window_init (main.cpp): each may
// be null. `resized` after the window's size changed; `raw_key` sees every
// key first (window-system key and action) and returns true to take it;
// `action_key` runs for each action bound to a key or mouse button, with
// the program's action code, before `screen_key`, which gets the
// window-system action and the input code (id 0 for an unbound one);
// `mouse_button` gets every button first, with the program's button and
// action codes, for the pointer's clicks on the screens.
struct WindowHooks {
    void (*error)(int code, const char* description);
    void (*resized)();
    bool (*raw_key)(int key, int glfw_action);
    void (*action_key)(GLFWwindow* window, int id, int scancode, int action, int control);
    void (*screen_key)(int id, int glfw_action, int control, int key);
    void (*mouse_button)(int button, int action, int control);
    void (*cursor)(double x, double y);
    void (*scroll)(double x, double y);
    void (*character)(unsigned int codepoint);
};
void window_set_hooks(WindowHooks hooks);

// Creates the window at the configured size; ends the program on failure.
void window_init();
void window_deinit();

void window_title(const char* suffix); // "Cragmoor v0.1.4[ - suffix]"
void window_apply_settings();
void window_update(); // swap, then poll events (the callbacks run here)
// The display's refresh rate in frames a second, 60 when it is not known;
// read when the window is made or changes mode.
int window_refresh_rate();
bool window_should_close();
// Ends the main loop after this frame, as closing the window does.
void window_request_close();
// Takes back a close request (the window's close button) the program does
// not follow yet.
void window_cancel_close();
int window_key_down(int action);
void window_mouse_mode(int mode);
void window_cursor_pos(double* x, double* y);
void window_swap_interval(int n);
const char* window_clipboard();
int window_key_name(int key, char* buffer, int size);

// Full screen on the primary monitor, or an 800 x 600 window centred on it.
void window_toggle_fullscreen();

// The program's action code for a window-system key action (-1 if unknown).
int window_translate_action(int glfw_action);
// The program's mouse button for a window-system button (the pointer's
// button, for the screens' clicks: every other button is the left one).
int window_translate_button(int glfw_button);
// The input code a window-system button is bound by (base/actions.h): its
// own, or for the fourth and further buttons without a binding of their
// own, the left button's.
int window_button_code(int glfw_button);

GLFWwindow* window_handle();

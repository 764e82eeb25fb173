// window: the one window, its OpenGL context and the input callbacks.
#include "platform/window.h"

#include "base/actions.h"
#include "base/config.h"
#include "base/log.h"
#include "base/version.h"

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

// The key codes and actions the program names are the window system's.
static_assert(INPUT_KEY_MINUS == GLFW_KEY_MINUS && INPUT_KEY_EQUAL == GLFW_KEY_EQUAL && INPUT_KEY_D == GLFW_KEY_D &&
              INPUT_KEY_N == GLFW_KEY_N && INPUT_KEY_P == GLFW_KEY_P && INPUT_KEY_S == GLFW_KEY_S &&
              INPUT_KEY_Y == GLFW_KEY_Y && INPUT_KEY_Z == GLFW_KEY_Z && INPUT_KEY_ESCAPE == GLFW_KEY_ESCAPE &&
              INPUT_KEY_ENTER == GLFW_KEY_ENTER && INPUT_KEY_BACKSPACE == GLFW_KEY_BACKSPACE &&
              INPUT_KEY_RIGHT == GLFW_KEY_RIGHT && INPUT_KEY_LEFT == GLFW_KEY_LEFT && INPUT_KEY_HOME == GLFW_KEY_HOME &&
              INPUT_KEY_KP_ENTER == GLFW_KEY_KP_ENTER && INPUT_RELEASE == GLFW_RELEASE &&
              INPUT_PRESS == GLFW_PRESS && INPUT_REPEAT == GLFW_REPEAT);

namespace {

// Null until window_init has made the window and again after window_deinit. Functions that test it
// may be called without a window; the others hand it straight to GLFW and need a live one.
GLFWwindow* window = nullptr;
WindowHooks hooks; // the layers above, registered before window_init
constexpr const char* VERSION_TEXT = CRAGMOOR_VERSION_TEXT;

// Only 0 and 1 reach the driver as they are; another vsync value, such as 60, gives interval 0.
// The interval belongs to the current context, so one must be current on the calling thread.
void swap_interval_from_settings() {
    glfwSwapInterval(settings.vsync == 0 || settings.vsync == 1 ? settings.vsync : 0);
}

// Null when no monitor is connected; callers test for that before they use the size.
const GLFWvidmode* primary_mode() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    return monitor ? glfwGetVideoMode(monitor) : nullptr;
}

// The display's rate, read when the window is made or changes mode: asking
// the window system every frame would cost a round trip each time.
int refresh_rate = 60;

// Falls back to 60 for a missing mode or a rate reported as 0, so callers of window_refresh_rate
// get a number above zero.
void read_refresh_rate(const GLFWvidmode* mode) {
    refresh_rate = mode && mode->refreshRate > 0 ? mode->refreshRate : 60;
}

void on_framebuffer_size(GLFWwindow*, int width, int height) {
    // The comparison has to come before settings take the new size: afterwards both would be equal
    // and the hook would not run.
    if (width != settings.xres || height != settings.yres)
        if (hooks.resized)
            hooks.resized(); // text sizes follow the window height
    glViewport(0, 0, width, height);
    // The settings follow the real framebuffer, so a size the user dragged, or one set by
    // window_toggle_fullscreen, ends up here too.
    settings.xres = width;
    settings.yres = height;
    swap_interval_from_settings();
}

// Every action bound to the input code, then the screen, once per action
// (id 0 for a code without any).
void route_actions(GLFWwindow* w, int code, int scancode, int glfw_action, int control) {
    // The two hooks get different forms of the action: action_key the WINDOW_* value, screen_key
    // the raw GLFW one.
    int action = window_translate_action(glfw_action);
    // The call without an array only counts the bound actions; the second call below fills a
    // vector of just that size.
    int count = config_key_translate(code, 0, nullptr);
    if (count == 0) {
        if (hooks.screen_key)
            hooks.screen_key(0, glfw_action, control, code);
        return;
    }
    std::vector<int> actions(count);
    config_key_translate(code, 0, actions.data());
    // The ids are a local copy, so a hook that changes the key bindings does not disturb this
    // loop.
    for (int id : actions) {
        if (hooks.action_key)
            hooks.action_key(w, id, scancode, action, control);
        if (hooks.screen_key)
            hooks.screen_key(id, glfw_action, control, code);
    }
}

void on_key(GLFWwindow* w, int key, int scancode, int glfw_action, int mods) {
    if (key == GLFW_KEY_UNKNOWN)
        return; // no key code to bind or look up
    // A true result swallows the key: neither the bound actions nor the screen see it.
    if (hooks.raw_key && hooks.raw_key(key, glfw_action))
        return; // the replay's own controls
    // The control argument is the masked modifier bit, not 0 or 1, so receivers should test it for
    // non-zero.
    route_actions(w, key, scancode, glfw_action, mods & GLFW_MOD_CONTROL);
}

void on_mouse_button(GLFWwindow* w, int button, int glfw_action, int mods) {
    int action;
    if (glfw_action == GLFW_RELEASE)
        action = WINDOW_RELEASE;
    else if (glfw_action == GLFW_PRESS)
        action = WINDOW_PRESS;
    else
        return;
    int control = mods & GLFW_MOD_CONTROL;
    // The pointer first (the menus' clicks), then the button as the input
    // the player bound it to.
    if (hooks.mouse_button)
        hooks.mouse_button(window_translate_button(button), action, control);
    // One click can reach two paths: the pointer hook above and the bound actions here. The range
    // check keeps the code inside the mouse part of the input codes; buttons have no scancode,
    // hence the 0.
    if (button >= 0 && button < INPUT_MOUSE_BUTTONS)
        route_actions(w, window_button_code(button), 0, glfw_action, control);
}

void on_cursor(GLFWwindow*, double x, double y) {
    if (hooks.cursor)
        hooks.cursor(x, y);
}

void on_scroll(GLFWwindow*, double x, double y) {
    if (hooks.scroll)
        hooks.scroll(x, y);
}

void on_char(GLFWwindow*, unsigned int codepoint) {
    if (hooks.character)
        hooks.character(codepoint);
}

} // namespace

// An action GLFW does not define here gives -1, which matches no WINDOW_* value returned above it.
int window_translate_action(int glfw_action) {
    switch (glfw_action) {
    case GLFW_RELEASE: return WINDOW_RELEASE;
    case GLFW_PRESS: return WINDOW_PRESS;
    case GLFW_REPEAT: return WINDOW_REPEAT;
    default: return -1;
    }
}

// Whatever is neither right nor middle counts as left, so the fourth and further buttons click in
// menus as well.
int window_translate_button(int glfw_button) {
    if (glfw_button == GLFW_MOUSE_BUTTON_RIGHT)
        return MOUSE_RIGHT;
    if (glfw_button == GLFW_MOUSE_BUTTON_MIDDLE)
        return MOUSE_MIDDLE;
    return MOUSE_LEFT;
}

int window_button_code(int glfw_button) {
    // Button 3 becomes INPUT_MOUSE + 3 when something is bound to that code, else
    // INPUT_MOUSE_LEFT. The first three buttons keep their own code even when unbound, and
    // route_actions then reports id 0.
    int code = INPUT_MOUSE + glfw_button;
    // The fourth and further buttons act as the left one until bound.
    if (glfw_button >= 3 && config_key_translate(code, 0, nullptr) == 0)
        return INPUT_MOUSE_LEFT;
    return code;
}

// Input and resize hooks are looked up at each event, so a later call replaces them. The error
// hook is different: window_init passes it to GLFW once.
void window_set_hooks(WindowHooks h) {
    hooks = h;
}

void window_init() {
    // Set before glfwInit so that a failure inside it is reported through the hook too.
    glfwSetErrorCallback(hooks.error);
    if (!glfwInit()) {
        log_fatal("Cannot start: no display to open a window on (is the DISPLAY variable set?)");
        exit(1);
    }
    // Created hidden and shown only after it has been centred, so it does not visibly jump. Hints
    // affect only windows created after them, so they must all precede glfwCreateWindow.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    if (settings.multisamples > 0)
        glfwWindowHint(GLFW_SAMPLES, settings.multisamples);

    // A null monitor asks GLFW for an ordinary window; a monitor makes it full screen.
    GLFWmonitor* monitor = settings.fullscreen ? glfwGetPrimaryMonitor() : nullptr;
    window = glfwCreateWindow(settings.xres, settings.yres, "Cragmoor v0.1.4", monitor, nullptr);
    if (!window) {
        log_fatal("Cannot start: the window could not be opened");
        glfwTerminate();
        exit(1);
    }
    if (const GLFWvidmode* mode = primary_mode())
        glfwSetWindowPos(window, (int)((mode->width - settings.xres) * 0.5), (int)((mode->height - settings.yres) * 0.5));
    read_refresh_rate(primary_mode());
    glfwShowWindow(window);
    // OpenGL calls and the swap interval need a current context, so nothing of that kind may run
    // before this line.
    glfwMakeContextCurrent(window);

    glfwSetFramebufferSizeCallback(window, on_framebuffer_size);
    glfwSetCursorPosCallback(window, on_cursor);
    glfwSetKeyCallback(window, on_key);
    glfwSetMouseButtonCallback(window, on_mouse_button);
    glfwSetScrollCallback(window, on_scroll);
    glfwSetCharCallback(window, on_char);
    if (glfwRawMouseMotionSupported())
        glfwSetInputMode(window, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
}

void window_deinit() {
    // This also destroys the window and its context; the pointer is cleared so that the null tests
    // elsewhere hold afterwards.
    glfwTerminate();
    window = nullptr;
}

GLFWwindow* window_handle() {
    return window;
}

void window_title(const char* suffix) {
    // A long suffix is cut so that the whole title fits in 126 bytes and its terminator.
    char title[127];
    if (suffix)
        snprintf(title, sizeof title, "Cragmoor %s - %s", VERSION_TEXT, suffix);
    else
        snprintf(title, sizeof title, "Cragmoor %s", VERSION_TEXT);
    if (window) // screens also switch in tests without a window
        glfwSetWindowTitle(window, title);
}

void window_apply_settings() {
    glfwWindowHint(GLFW_SAMPLES, settings.multisamples);
    glfwSetWindowSize(window, settings.xres, settings.yres);
    swap_interval_from_settings();
    const GLFWvidmode* mode = primary_mode();
    read_refresh_rate(mode);
    // With no monitor there is nothing to centre on or switch to; the size and swap interval set
    // above still apply.
    if (!mode)
        return;
    // Full screen uses the resolution from the settings here, while window_toggle_fullscreen takes
    // the desktop's own.
    if (settings.fullscreen)
        glfwSetWindowMonitor(window, glfwGetPrimaryMonitor(), 0, 0, settings.xres, settings.yres, mode->refreshRate);
    else
        glfwSetWindowMonitor(window, nullptr, (mode->width - settings.xres) / 2, (mode->height - settings.yres) / 2,
                             settings.xres, settings.yres, GLFW_DONT_CARE);
}

void window_toggle_fullscreen() {
    const GLFWvidmode* mode = primary_mode();
    read_refresh_rate(mode);
    if (!mode)
        return;
    if (settings.fullscreen) {
        // Leaving full screen gives a centred 800 by 600 window, not the earlier size: on a 1920
        // by 1080 desktop its corner is at 560, 240.
        glfwSetWindowMonitor(window, nullptr, (mode->width - 800) / 2, (mode->height - 600) / 2, 800, 600,
                             GLFW_DONT_CARE);
        settings.fullscreen = 0;
    } else {
        glfwSetWindowMonitor(window, glfwGetPrimaryMonitor(), 0, 0, mode->width, mode->height, mode->refreshRate);
        settings.fullscreen = 1;
    }
}

void window_update() {
    glfwSwapBuffers(window);
    // The input and resize callbacks run inside this call, on the calling thread, after the
    // finished frame was handed over.
    glfwPollEvents();
}

int window_refresh_rate() {
    return refresh_rate;
}

bool window_should_close() {
    // The flag is set by the user closing the window or by window_request_close, and stays set
    // until window_cancel_close clears it.
    return glfwWindowShouldClose(window);
}

void window_request_close() {
    if (window)
        glfwSetWindowShouldClose(window, GLFW_TRUE);
}

void window_cancel_close() {
    if (window)
        glfwSetWindowShouldClose(window, GLFW_FALSE);
}

int window_key_down(int action) {
    // Indexed by action id, not by key code; an id out of range reads as not pressed.
    return action >= 0 && action < KEY_ACTIONS ? key_state[action] : 0;
}

void window_mouse_mode(int mode) {
    if (!window)
        return;
    // The mode changes only from its exact opposite, so repeated calls with the same mode do
    // nothing.
    int current = glfwGetInputMode(window, GLFW_CURSOR);
    if (mode == CURSOR_FREE && current == GLFW_CURSOR_DISABLED)
        glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    else if (mode == CURSOR_CAPTURED && current == GLFW_CURSOR_NORMAL)
        glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
}

void window_cursor_pos(double* x, double* y) {
    *x = *y = 0;
    if (window) // none yet (or any more): the corner
        glfwGetCursorPos(window, x, y);
}

void window_swap_interval(int n) {
    // Holds only until window_apply_settings or a framebuffer resize sets the interval from the
    // settings again.
    glfwSwapInterval(n);
}

const char* window_clipboard() {
    // The text belongs to GLFW and must not be freed; copy it to keep it past the next clipboard
    // call. Null when the clipboard holds no text.
    return glfwGetClipboardString(window);
}

namespace {

// Names of the keys that print nothing; the layout names the others.
struct KeyName {
    int key;
    const char* name;
};

// The keypad's keys print what the main keys print ("-", "+", "1"), so
// they are named here before the layout is asked.
constexpr KeyName KEYPAD_NAMES[] = {
    {GLFW_KEY_KP_0, "keypad 0"},        {GLFW_KEY_KP_1, "keypad 1"},      {GLFW_KEY_KP_2, "keypad 2"},
    {GLFW_KEY_KP_3, "keypad 3"},        {GLFW_KEY_KP_4, "keypad 4"},      {GLFW_KEY_KP_5, "keypad 5"},
    {GLFW_KEY_KP_6, "keypad 6"},        {GLFW_KEY_KP_7, "keypad 7"},      {GLFW_KEY_KP_8, "keypad 8"},
    {GLFW_KEY_KP_9, "keypad 9"},        {GLFW_KEY_KP_DECIMAL, "keypad ."}, {GLFW_KEY_KP_DIVIDE, "keypad /"},
    {GLFW_KEY_KP_MULTIPLY, "keypad *"}, {GLFW_KEY_KP_SUBTRACT, "keypad -"}, {GLFW_KEY_KP_ADD, "keypad +"},
    {GLFW_KEY_KP_EQUAL, "keypad ="},
};

// Asked after the layout, so a name the layout supplies wins. Function keys are absent because
// window_key_name builds their names from the code.
constexpr KeyName KEY_NAMES[] = {
    {GLFW_KEY_SPACE, "space"},        {GLFW_KEY_ESCAPE, "escape"},     {GLFW_KEY_ENTER, "enter"},
    {GLFW_KEY_TAB, "tab"},            {GLFW_KEY_BACKSPACE, "backspace"}, {GLFW_KEY_INSERT, "insert"},
    {GLFW_KEY_DELETE, "delete"},      {GLFW_KEY_RIGHT, "right"},       {GLFW_KEY_LEFT, "left"},
    {GLFW_KEY_DOWN, "down"},          {GLFW_KEY_UP, "up"},             {GLFW_KEY_PAGE_UP, "page up"},
    {GLFW_KEY_PAGE_DOWN, "page down"}, {GLFW_KEY_HOME, "home"},        {GLFW_KEY_END, "end"},
    {GLFW_KEY_CAPS_LOCK, "caps lock"}, {GLFW_KEY_KP_ENTER, "keypad enter"},
    {GLFW_KEY_LEFT_SHIFT, "left shift"}, {GLFW_KEY_LEFT_CONTROL, "left control"},
    {GLFW_KEY_LEFT_ALT, "left alt"},  {GLFW_KEY_RIGHT_SHIFT, "right shift"},
    {GLFW_KEY_RIGHT_CONTROL, "right control"}, {GLFW_KEY_RIGHT_ALT, "right alt"},
};

} // namespace

// Tries the keypad table, the keyboard layout, the fixed names and the mouse labels in that order,
// then builds a name from the number. Returns the length written without the terminator; a size of
// 0 or less leaves the buffer untouched.
int window_key_name(int key, char* buffer, int size) {
    if (size <= 0)
        return 0;
    const char* name = nullptr;
    for (const KeyName& k : KEYPAD_NAMES)
        if (k.key == key)
            name = k.name;
    // GLFW returns null for keys that print nothing, which lets the next table answer. Mouse codes
    // are the program's own and must not be passed to it.
    if (!name && window && !input_is_mouse(key))
        name = glfwGetKeyName(key, glfwGetKeyScancode(key));
    for (const KeyName& k : KEY_NAMES)
        if (!name && k.key == key)
            name = k.name;
    static constexpr const char* MOUSE_LABELS[] = {"mouse left", "mouse right", "mouse middle"};
    // The labels follow GLFW's button order 0, 1, 2; later buttons are numbered from one below, so
    // INPUT_MOUSE + 3 reads "mouse 4".
    if (!name && input_is_mouse(key) && key < INPUT_MOUSE + 3)
        name = MOUSE_LABELS[key - INPUT_MOUSE];
    int n;
    if (input_is_mouse(key) && !name)
        n = snprintf(buffer, size, "mouse %i", key - INPUT_MOUSE + 1);
    else if (name)
        n = snprintf(buffer, size, "%s", name);
    else if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25)
        n = snprintf(buffer, size, "F%i", key - GLFW_KEY_F1 + 1);
    else
        n = snprintf(buffer, size, "key %i", key);
    // snprintf returns the length it wanted, not what fitted: "left control" needs 12 characters,
    // so with a size of 8 the result is 7, the characters really stored.
    return n < size ? n : size - 1;
}


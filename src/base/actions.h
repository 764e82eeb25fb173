// actions: every input action of the program, in one table.
//
// A key or a mouse button is bound to actions; nothing else in the program
// names a physical input. Each row of ACTION_BINDINGS is one default
// binding: the action, its input code, whether it toggles, and (for the
// actions the player may rebind) its config.ini name, its label on the
// controls screen and the category it is listed under. A row without a
// config name is internal: never saved, never shown. An action may have
// several rows (yes of the quit prompt is Y and Z), and rows may share a code
// (left Shift is sprint and the menus' shift).
//
// Input codes are the window system's key codes (32 to 348), and mouse
// buttons from INPUT_MOUSE on, so that a button binds like any key: a
// left-handed player puts fire on the right button and aim on the left.
#pragma once

#include <cstddef>

// The action ids. The numbers index the action states (key_state, config.h)
// and never reach a file: config.ini names actions by their config name.
enum Action : int {
    ACTION_NONE = 0,
    ACTION_MOVE_FORWARD = 1,
    ACTION_MOVE_BACKWARD = 2,
    ACTION_MOVE_LEFT = 3,
    ACTION_MOVE_RIGHT = 4,
    ACTION_SNEAK = 5,
    ACTION_CROUCH = 6,
    ACTION_SPRINT = 7,
    ACTION_JUMP = 8,
    ACTION_COLOR_UP = 9,
    ACTION_COLOR_DOWN = 10,
    ACTION_COLOR_LEFT = 11,
    ACTION_COLOR_RIGHT = 12,
    ACTION_VIEW_SCORE = 13,
    ACTION_QUIT = 14,
    ACTION_YES = 15,
    ACTION_NO = 16,
    ACTION_RELOAD = 17,
    ACTION_TOOL_SPADE = 18,
    ACTION_TOOL_BLOCK = 19,
    ACTION_TOOL_GUN = 20,
    ACTION_TOOL_GRENADE = 21,
    ACTION_COLOR_SAMPLE = 22,
    ACTION_CHAT_GLOBAL = 23,
    ACTION_CAMERA_1 = 24, // F1 to F4: the camera modes of a map viewed offline
    ACTION_CAMERA_2 = 25,
    ACTION_CAMERA_3 = 26,
    ACTION_CAMERA_4 = 27,
    ACTION_CHANGE_TEAM = 28,
    ACTION_CHANGE_WEAPON = 29,
    ACTION_ENTER = 30,
    ACTION_BACKSPACE = 31,
    ACTION_VIEW_MAP = 32,
    ACTION_VOLUME_UP = 33,
    ACTION_VOLUME_DOWN = 34,
    ACTION_PASTE = 35, // with Control held
    ACTION_FULLSCREEN = 36,
    ACTION_SCREENSHOT = 37,
    ACTION_CHAT_COMMAND = 38,
    ACTION_HIDE_HUD = 39,
    ACTION_LAST_TOOL = 40,
    ACTION_NETWORK_STATS = 41,
    ACTION_SHIFT = 42, // the menus' text input
    ACTION_SAVE_MAP = 43,
    ACTION_BUILD_NOCLIP = 44,
    ACTION_BUILD_MARK = 45,
    ACTION_BUILD_FILL = 46,
    ACTION_BUILD_CLEAR = 47,
    ACTION_BUILD_COPY = 48,
    ACTION_BUILD_PASTE = 49,
    ACTION_BUILD_ROTATE = 50,
    ACTION_BUILD_UNDO = 51,
    ACTION_BUILD_REDO = 52,
    ACTION_BUILD_UNMARK = 53,
    ACTION_FIRE = 54,           // the tool's primary use: shoot, dig, build, throw
    ACTION_AIM = 55,            // the secondary use: aim, block line, spade's heavy swing
    ACTION_FOLLOW_NEAREST = 56, // the follow camera jumps to the nearest player
    ACTION_CHAT_TEAM = 57,      // a chat line to the player's own team only
    ACTION_COUNT = 58,
};

// Mouse buttons as input codes: INPUT_MOUSE + the window system's button
// number (0 left, 1 right, 2 middle, then the others).
constexpr int INPUT_MOUSE = 400;
constexpr int INPUT_MOUSE_BUTTONS = 8;
constexpr int INPUT_MOUSE_LEFT = INPUT_MOUSE + 0;
constexpr int INPUT_MOUSE_RIGHT = INPUT_MOUSE + 1;
constexpr int INPUT_MOUSE_MIDDLE = INPUT_MOUSE + 2;

constexpr bool input_is_mouse(int code) {
    return code >= INPUT_MOUSE && code < INPUT_MOUSE + INPUT_MOUSE_BUTTONS;
}

// The window system's key codes of the keys that prompts and the replay
// read as keys (not as actions), and its key actions as the window hands
// them on (platform/window.cpp checks they are the window system's own).
constexpr int INPUT_KEY_MINUS = 45;
constexpr int INPUT_KEY_EQUAL = 61;
constexpr int INPUT_KEY_D = 68;
constexpr int INPUT_KEY_N = 78;
constexpr int INPUT_KEY_P = 80;
constexpr int INPUT_KEY_S = 83;
constexpr int INPUT_KEY_Y = 89;
constexpr int INPUT_KEY_Z = 90;
constexpr int INPUT_KEY_ESCAPE = 256;
constexpr int INPUT_KEY_ENTER = 257;
constexpr int INPUT_KEY_BACKSPACE = 259;
constexpr int INPUT_KEY_RIGHT = 262;
constexpr int INPUT_KEY_LEFT = 263;
constexpr int INPUT_KEY_HOME = 268;
constexpr int INPUT_KEY_KP_ENTER = 335;
constexpr int INPUT_RELEASE = 0;
constexpr int INPUT_PRESS = 1;
constexpr int INPUT_REPEAT = 2;

// One default binding.
struct ActionBinding {
    Action action;
    int code;   // input code
    bool toggle; // flips on each press instead of following the input
    const char* config_name; // "" : internal
    const char* label;
    const char* category;
};

// Registration order; config sorts its copy by category and label.
constexpr ActionBinding ACTION_BINDINGS[] = {
    {ACTION_MOVE_FORWARD, 87, false, "move_forward", "Forward", "Movement"},
    {ACTION_MOVE_BACKWARD, 83, false, "move_backward", "Backward", "Movement"},
    {ACTION_MOVE_LEFT, 65, false, "move_left", "Left", "Movement"},
    {ACTION_MOVE_RIGHT, 68, false, "move_right", "Right", "Movement"},
    {ACTION_JUMP, 32, false, "jump", "Jump", "Movement"},
    {ACTION_SPRINT, 340, false, "sprint", "Sprint", "Movement"},
    {ACTION_SHIFT, 340, false, "", "", ""},
    {ACTION_COLOR_UP, 265, false, "cube_color_up", "Color up", "Block"},
    {ACTION_COLOR_DOWN, 264, false, "cube_color_down", "Color down", "Block"},
    {ACTION_COLOR_LEFT, 263, false, "cube_color_left", "Color left", "Block"},
    {ACTION_COLOR_RIGHT, 262, false, "cube_color_right", "Color right", "Block"},
    {ACTION_BACKSPACE, 259, false, "", "", ""},
    {ACTION_TOOL_SPADE, 49, false, "tool_spade", "Select spade", "Tools & Weapons"},
    {ACTION_TOOL_BLOCK, 50, false, "tool_block", "Select block", "Tools & Weapons"},
    {ACTION_TOOL_GUN, 51, false, "tool_gun", "Select gun", "Tools & Weapons"},
    {ACTION_TOOL_GRENADE, 52, false, "tool_grenade", "Select grenade", "Tools & Weapons"},
    {ACTION_VIEW_SCORE, 258, false, "view_score", "Score", "Information"},
    {ACTION_QUIT, 256, false, "quit_game", "Quit", "Game"},
    {ACTION_VIEW_MAP, 77, true, "view_map", "Map", "Information"},
    {ACTION_CROUCH, 341, false, "crouch", "Crouch", "Movement"},
    {ACTION_SNEAK, 86, false, "sneak", "Sneak", "Movement"},
    {ACTION_ENTER, 257, false, "", "", ""},
    {ACTION_CAMERA_1, 290, false, "", "", ""},
    {ACTION_CAMERA_2, 291, false, "", "", ""},
    {ACTION_CAMERA_3, 292, false, "", "", ""},
    {ACTION_CAMERA_4, 293, false, "", "", ""},
    {ACTION_YES, 89, false, "", "", ""},
    {ACTION_YES, 90, false, "", "", ""}, // keyboards with Y and Z swapped
    {ACTION_NO, 78, false, "", "", ""},
    {ACTION_VOLUME_UP, 334, false, "volume_up", "Volume up", "Game"},
    {ACTION_VOLUME_DOWN, 333, false, "volume_down", "Volume down", "Game"},
    {ACTION_PASTE, 86, false, "", "", ""},
    {ACTION_RELOAD, 82, false, "reload", "Reload", "Tools & Weapons"},
    {ACTION_CHAT_GLOBAL, 84, false, "chat_global", "Chat", "Game"},
    // Y, as the quit prompt's yes: the prompt takes the key while it shows.
    {ACTION_CHAT_TEAM, 89, false, "chat_team", "Team chat", "Game"},
    {ACTION_FULLSCREEN, 300, false, "fullscreen", "Fullscreen", "Game"},
    {ACTION_SCREENSHOT, 294, false, "screenshot", "Screenshot", "Game"},
    {ACTION_CHANGE_TEAM, 44, false, "change_team", "Team select", "Game"},
    {ACTION_CHANGE_WEAPON, 46, false, "change_weapon", "Gun select", "Tools & Weapons"},
    {ACTION_COLOR_SAMPLE, 69, false, "cube_color_sample", "Pick color", "Block"},
    {ACTION_CHAT_COMMAND, 47, false, "chat_command", "Command", "Game"},
    {ACTION_HIDE_HUD, 295, true, "hide_hud", "Hide HUD", "Game"},
    {ACTION_LAST_TOOL, 81, false, "last_tool", "Last tool", "Tools & Weapons"},
    {ACTION_NETWORK_STATS, 301, true, "network_stats", "Network stats", "Information"},
    // Build mode's tools (game/build_tools.h); the keys do nothing elsewhere.
    {ACTION_SAVE_MAP, 298, false, "save_map", "Save map", "Build"},
    {ACTION_BUILD_NOCLIP, 71, false, "build_noclip", "Through blocks", "Build"},
    {ACTION_BUILD_MARK, 70, false, "build_mark", "Mark corner", "Build"},
    {ACTION_BUILD_FILL, 66, false, "build_fill", "Fill box", "Build"},
    {ACTION_BUILD_CLEAR, 261, false, "build_clear", "Clear box", "Build"},
    {ACTION_BUILD_COPY, 67, false, "build_copy", "Copy box", "Build"},
    {ACTION_BUILD_PASTE, 80, false, "build_paste", "Paste", "Build"},
    {ACTION_BUILD_ROTATE, 76, false, "build_rotate", "Turn paste", "Build"},
    {ACTION_BUILD_UNDO, 85, false, "build_undo", "Undo", "Build"},
    {ACTION_BUILD_REDO, 79, false, "build_redo", "Redo", "Build"},
    {ACTION_BUILD_UNMARK, 88, false, "build_unmark", "Unmark box", "Build"},
    // The buttons. A button without a binding of its own (the fourth, the
    // fifth, ...) acts as the left one (window.cpp).
    {ACTION_FIRE, INPUT_MOUSE_LEFT, false, "fire", "Fire / use", "Tools & Weapons"},
    {ACTION_AIM, INPUT_MOUSE_RIGHT, false, "aim", "Aim / block line", "Tools & Weapons"},
    {ACTION_FOLLOW_NEAREST, INPUT_MOUSE_MIDDLE, false, "follow_nearest", "Follow nearest", "Game"},
};
constexpr size_t ACTION_BINDING_COUNT = sizeof ACTION_BINDINGS / sizeof ACTION_BINDINGS[0];

// Every action id below ACTION_COUNT and every row a valid code.
constexpr bool action_bindings_valid() {
    for (const ActionBinding& b : ACTION_BINDINGS)
        if (b.action <= ACTION_NONE || b.action >= ACTION_COUNT || b.code < 0
            || (b.code >= 349 && !input_is_mouse(b.code)))
            return false;
    return true;
}
static_assert(action_bindings_valid());

// A code's text in config.ini: a key as its decimal number (as files have
// always had it), a mouse button as "mouse_left", "mouse_right",
// "mouse_middle" or "mouse_4" to "mouse_8". Returns `out`.
const char* input_code_text(int code, char* out, size_t size);
// A code from config.ini: a number (decimal, 0x hexadecimal, leading-0
// octal, leading digits counting) or a mouse button's name; false for a
// text that is neither.
bool input_code_parse(const char* text, int* code);

// build_save: saving the map of a build-mode game as maps/<name>.vxl, with
// the name asked for on the screen and a question before replacing a file.
#pragma once

#include <string>

constexpr const char* BUILD_SAVE_FOLDER = "maps";

// The save_map key (and the quit prompt's save entry): asks for a name.
void build_save_open();
// While the name or the question shows, it takes every key and character.
bool build_save_showing();
// Keys by window-system key code and action (press 1, release 0, repeat 2),
// characters as typed.
void build_save_key(int key, int action);
void build_save_char(unsigned int codepoint);
// Draws the box (2-D pass, window pixels; `scale` is the HUD's pixel size).
void build_save_draw(float width, float height, float scale);

// Saves the world now as <folder>/<name>.vxl (a trailing ".vxl" in the name
// is dropped). Returns true when it was written; `message` gets "Saved
// maps/<name>.vxl" or why not. Never replaces a file unless `replace`:
// `exists` tells when that stopped it.
bool build_save_write(const char* folder, const std::string& name, bool replace, bool* exists, std::string* message);
// The path a name is saved under.
std::string build_save_path(const char* folder, const std::string& name);

// build_save: saving the map of a build-mode game as maps/<name>.vxl, with
// the name asked for on the screen and a question before replacing a file.
#pragma once

#include <string>

constexpr const char* BUILD_SAVE_FOLDER = "maps";

// The save_map key (and the quit prompt's save entry): asks for a name.
// The last name saved under is offered, marked: Enter saves there again,
// the first character typed replaces it.
void build_save_open();

// Edits since the map came or was last saved: the world tells each changed
// area (note_edit), a new map starts clean (note_new_map).
void build_save_note_edit();
void build_save_note_new_map();
bool build_save_unsaved();

// Before something that would lose unsaved edits of a build-mode game
// (closing the window, leaving the game): asks "Save your map?" and returns
// true; `then` runs once the map is saved or the edits are given up, and
// not at all when the player cancels. False (nothing asked, `then` not run)
// when there is nothing to lose: the caller goes on.
bool build_save_ask_first(void (*then)());
bool build_save_asking_first();
// While the name or the question shows, it takes every key and character.
bool build_save_showing();
// Keys by window-system key code and action (press 1, release 0, repeat 2),
// characters as typed.
void build_save_key(int key, int action);
void build_save_char(unsigned int codepoint);
// What the box shows (the HUD draws it, build_hud.cpp).
struct BuildSaveView {
    bool showing;
    bool asking;         // the replace question, else the name box
    std::string name;    // as typed
    std::string problem; // why the last Enter did not save
    bool first;          // "Save your map?" before the map would be lost
    bool marked;         // the name is the last one offered, marked: a character replaces it
};
BuildSaveView build_save_view();

// Saves the world now as <folder>/<name>.vxl (a trailing ".vxl" in the name
// is dropped). Returns true when it was written; `message` gets "Saved
// maps/<name>.vxl" or why not. Never replaces a file unless `replace`:
// `exists` tells when that stopped it.
bool build_save_write(const char* folder, const std::string& name, bool replace, bool* exists, std::string* message);
// The path a name is saved under.
std::string build_save_path(const char* folder, const std::string& name);

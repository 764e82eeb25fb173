// name_prompt: on a first run, the server list asks for the name other
// players see, and keeps it in config.ini.
//
// Asked while the name is empty, the shipped "Player" or the built-in
// default, and config.ini does
// not say a name was chosen ("name_chosen = 1"). A small window at the foot
// of the list, not in the way of it: OK (or Enter in its box) keeps the
// name, "Later" hides it until the next start.
#pragma once

#include "ui/microui/microui.h"

#include <string>

bool name_prompt_wanted();
// Draws the window when wanted (inside the list's frame, after its rows).
void name_prompt_draw(mu_Context* ctx, float scale);
// What a typed name becomes: printable characters without '%' and '#' (which
// servers remove), spaces trimmed, at most 15 characters. Empty: none.
std::string name_prompt_clean(const char* typed);
// Keeps a name: the settings, config.ini's name and name_chosen, saved.
// False (nothing kept) for a name that cleans to nothing.
bool name_prompt_choose(const char* typed);

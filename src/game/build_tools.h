// build_tools: what the build keys and buttons do in build mode: building
// and digging at any reach up to the fog, marking a box and filling,
// clearing, copying and pasting it, undo and redo, and the save key.
//
// Every change goes through build_edit.h (so it can be undone). Main thread
// only; the in-game input calls in here first while build_mode_active().
#pragma once

#include <cstdint>

#include "base/actions.h"
#include "game/build_mode.h"

constexpr int64_t BUILD_REPEAT_MS = 150; // between builds or digs while a button is held

// The bulk tools on a box (world cells, inclusive). False when an edit is
// still running.
bool build_tools_fill(const BuildBox& box, uint32_t color);
bool build_tools_clear(const BuildBox& box);
// Copies the box into the clipboard over the next frames, as an edit runs
// (the turn starts at none once it is done). False when an edit is running.
bool build_tools_copy(const BuildBox& box);
// Pastes the clipboard, turned by build_rotation() quarter turns, with its
// lowest corner at `origin`; air in the clipboard clears.
bool build_tools_paste(const int origin[3]);
// The box a paste at `origin` covers.
BuildBox build_tools_paste_box(const int origin[3]);
// Where the paste key would paste now: the box at the cell under the
// crosshair. False with nothing copied, an edit running or no target.
bool build_tools_paste_preview(BuildBox* box);
// The cell a paste puts at (dx, dy, dz) from the pasted box's lowest
// corner, turned as the paste would turn it: a colour, -1 air, or
// BUILD_KEEP outside the box.
int32_t build_tools_paste_cell(int dx, int dy, int dz);
// Changes whenever a copy ends (what a drawing of the clipboard keys on).
int build_tools_clipboard_version();

// The cells under the crosshair, within the fog: the empty one in front of
// the first solid one (builds, pastes) and that solid one (digs, marks).
bool build_tools_empty_target(int cell[3]);
bool build_tools_solid_target(int cell[3]);

// A key released in the game (true: taken), the buttons (true: taken).
bool build_tools_key(int id);
bool build_tools_primary(bool press);
bool build_tools_secondary(bool press);
// Per frame (the tool step): the running edit's share, held buttons, the blocks kept full.
void build_tools_frame();

// The solid cells in the marked box (counted at most every 0.25 s).
int64_t build_tools_box_blocks();
// The last thing a tool said ("Copied 12 x 4 x 9", "An edit is still
// running", ...) and when (clock_ms()).
const char* build_tools_message(int64_t* time);
void build_tools_say(const char* text);

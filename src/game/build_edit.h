// build_edit: build mode's edits of the world, sent to the server by the
// ordinary block messages and kept for undo and redo.
//
// An edit is a list of cells with the colour each should have (-1: air).
// At its start the cells already as wanted are dropped and the others keep
// their colour of now, for undo. The messages then go out over the next
// frames, a frame's budget at a time (build_edit_step): the colour changes
// (PacketSetColor), vertical block lines for the air runs to fill, a build
// for each solid cell to recolour, and digs (three cells at once where they
// can) for the cells to clear. The world itself changes when the server
// sends the same messages back, as for every block (the build rules send a
// player its own colour changes too, so the blocks come back coloured in
// order). One edit runs at a time; undo and redo are edits of their own, and
// a copy of a box into the clipboard runs over the frames the same way.
//
// Cells are world cells (x, height y, z); heights 0 and 1 are never edited
// (no server takes them). Colours are the program's form R | G << 8 | B << 16.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/build_mode.h"

constexpr int BUILD_HISTORY = 32;             // undo steps kept
constexpr size_t BUILD_HISTORY_CELLS = 1 << 25; // changed cells kept for undo over all steps
constexpr int BUILD_MIN_HEIGHT = 2;
constexpr int BUILD_FRAME_MESSAGES = 1500;    // messages a frame sends at most
constexpr double BUILD_FRAME_SECONDS = 0.004; // and the time it spends on them

struct BuildTarget {
    uint32_t cell;  // build_cell
    int32_t color;  // -1 air
};

constexpr uint32_t build_cell(int x, int y, int z) {
    return (uint32_t)x | (uint32_t)z << 9 | (uint32_t)y << 18;
}
constexpr int build_cell_x(uint32_t c) { return (int)(c & 511); }
constexpr int build_cell_z(uint32_t c) { return (int)(c >> 9 & 511); }
constexpr int build_cell_y(uint32_t c) { return (int)(c >> 18 & 63); }
// Inside the map and above the two bottom layers.
bool build_cell_editable(int x, int y, int z);

// What an edit makes of a box: the colour each cell should get (-1 air), or
// BUILD_KEEP to leave it as it is. Called column by column, each column
// bottom to top, while the edit runs.
constexpr int32_t BUILD_KEEP = -2;
using BuildColorFunction = int32_t (*)(const void* context, int x, int y, int z);

// Starts an edit named `what` ("Filling", "Clearing", ...) of the cells of
// a box (world cells, inclusive; clipped to the editable world), each
// given the colour that `color` tells. `context` must outlive the edit.
// False when an edit is still running. The edit becomes the newest undo
// step (the redo steps go) once it has changed anything.
bool build_edit_box(const int min[3], const int max[3], BuildColorFunction color, const void* context,
                    const char* what);
// The same for a list of cells (any order; a cell listed twice takes its
// last colour).
bool build_edit_cells(const std::vector<BuildTarget>& targets, const char* what);
// Starts copying the cells of a box (world cells, inclusive; clipped to the
// map) into `into` over the next frames, like an edit (one job at a time, the
// same progress line), sending nothing and kept in no history. `into` stays
// as it was until the copy has ended; then it is replaced whole and `done`
// (when given) is called. False when an edit is still running.
bool build_edit_copy(const int min[3], const int max[3], BuildClipboard* into, void (*done)());
// One frame's share of the running edit: columns are handled until
// BUILD_FRAME_MESSAGES messages went out or `budget_seconds` passed, at
// least one column a frame.
void build_edit_step(double budget_seconds = BUILD_FRAME_SECONDS);
bool build_edit_busy();
// "Filling: 40% (1200 of 3000 columns)" while an edit runs, else "".
const char* build_edit_progress();
// Stops the running edit where it is (the connection ended); what was sent
// stays an undo step. A copy stopped so leaves its clipboard as it was.
void build_edit_cancel();

// Undo and redo: false when there is nothing to undo or redo, or an edit
// still runs.
bool build_edit_undo();
bool build_edit_redo();
int build_edit_undo_steps();
int build_edit_redo_steps();

// Nothing running, no history.
void build_edit_reset();

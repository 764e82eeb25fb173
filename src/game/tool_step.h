// tool_step: the local player's tools, once per frame in the game step,
// before anything is drawn: the presses and releases of the frame's intent
// (controls.h), then what a held button keeps doing. The gun fires, the
// spade digs, the block builds and lines, grenades are pinned and thrown,
// and the spectator cameras switch players here; the scene only draws the
// result.
//
// Main thread only. Times are clock_ms().
#pragma once

#include "game/controls.h"

// A block line being dragged with the aim button: its first cell (world).
struct BlockLine {
    bool active;
    int x, y, z;
};
extern BlockLine block_line;

// The frame's tool step while the in-game screen shows the world (the main
// loop skips it while a map arrives): the intent's edges in order, build
// mode's running edit and held buttons, the end of the switch display, and
// in first person the gun (weapon_update), a grenade held past its fuse and
// the block held down (weapon_build); during the first 0.3 s after a switch
// nothing is used; then every player's tools (player_use_tools), and aiming
// is dropped while the tool bar shows.
void tool_step(const PlayerIntent& intent);

// The tool switch display starts: the tool bar shows for 0.5 s and the gun
// waits as long.
void tool_start_switch();
// A tool key (TOOL_*): the tool is held, the one held before becomes the
// previous tool, the switch sounds and shows; nothing when it is held
// already. Supplies are not checked: the camera step falls back when out.
void tool_select(int tool);
// The last-tool key: the held and the previous tool swap places.
void tool_select_last();
// The wheel (negative offset: towards the user): the next tool in the
// wheel's order (tool_scroll_choice) is held, with the switch's sound and
// display, also when it is the same tool.
void tool_scroll(double offset);
// The tool the wheel selects from `tool` with these supplies.
int tool_scroll_choice(int tool, double offset, int blocks, int ammunition, int grenades);

// Whether the held item is drawn: not in the first 0.3 s after a change of
// tool, while the new one is being raised (a reload or a sprint lowers the
// item in hand: it is drawn).
bool tool_item_shown();

// build_hud: what build mode shows: the mode, the tool, the marked box with
// its size and block count, the running edit's progress, the save key, the
// tools' last message (2-D pass), and the marked box and the paste's place
// in the world (3-D pass).
#pragma once

// The 2-D lines, in window pixels of a width x height window; `scale` is the
// HUD's unit (window height / 600).
void build_hud_draw(float width, float height, float scale);
// The marked box's edges and the block target, in the world pass.
void build_hud_draw_world();
// The name of the key bound to an action ("F9"), for the HUD's hints.
const char* build_hud_key_name(int action);

// build_hud: what build mode shows: the mode, the tool, the marked box with
// its size and block count, the running edit's progress, the save key, the
// tools' last message and the save box (2-D pass); the scene draws the
// marked box in the world (scene/build_draw).
#pragma once

// The 2-D lines, in window pixels of a width x height window; `scale` is the
// HUD's unit (window height / 600).
void build_hud_draw(float width, float height, float scale, bool help = true);
// The name of the key bound to an action ("F9"), for the HUD's hints.
const char* build_hud_key_name(int action);

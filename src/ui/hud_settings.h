// hud_settings: the settings and controls screens.
//
// The settings screen shows every row of setting_entries under its heading
// as a widget bound to settings_edit: a switch, a slider with a box to type
// its number, a box to type a number, a choice that steps on each click, a
// text; the volumes have a test sound. "Apply changes", above the list,
// copies it into settings, applies the window settings and the volumes and
// saves config.ini (a width too narrow for the menus is refused, in words). The controls screen
// lists the named bindings by category and rebinds one by a click on its
// key followed by the next key or mouse button pressed, saving at once.
#pragma once

#include "base/config.h"

// The value a number or slider widget produced, made safe for the row: a
// value that is not finite keeps the previous one; the result is clamped to
// the row's range (0 to its maximum, or the setting's own limits for the
// unlimited ones) and, for integer rows, rounded to the nearest integer
// (halves away from zero).
float settings_clamp_value(const SettingEntry* row, float edited, float previous);

// The narrowest window the menus fit at this height: their tab row ends
// with Quit, which must stay in reach. Narrower widths are refused.
constexpr int SETTINGS_MIN_WIDTH = 640;
int settings_min_width(int height);

// `vsync` as the settings screen's V-Sync switch and frame cap make it:
// 1 with V-Sync on, otherwise the cap when above 1, else 0.
int settings_vsync_value(int vsync_on, int frame_cap);

// The binding that waits for its new key, or null.
KeyBinding* settings_rebinding();
// Arms (or, for the binding already armed, cancels) a rebinding.
void settings_toggle_rebinding(KeyBinding* binding);
// The controls screen's key handler: a press of a known key or button (an
// input code, base/actions.h) completes the armed rebinding and saves config.ini; unknown keys (-1) are ignored.
// Escape cancels the rebinding; a key another action has is not taken but
// asked about (settings_conflict): swapped, or left as it was.
void settings_controls_key(int key, int action, int control, int physical_key);
// The action whose key a rebinding asked for, or null when none waits.
const KeyBinding* settings_conflict();
// The two actions trade keys; saved.
void settings_swap_conflict();
// Every named binding back to its default key; saved.
void settings_reset_bindings();

// hud_settings: the settings and controls screens.
#include "ui/hud_settings.h"

#include "render/chunk.h"
#include "ui/hud.h"
#include "base/list.h"
#include "base/log.h"
#include "audio/sound.h"
#include "render/texture.h"
#include "platform/window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>

namespace {

constexpr int NO_LIMIT = 2147483647;
constexpr int GLFW_PRESS_CODE = 1;
constexpr int KEY_UNKNOWN = -1;

// Limits of the rows that have no maximum of their own.
struct Range {
    void* value;
    float low, high;
};

Range unlimited_range(const SettingEntry* row) {
    const Range ranges[] = {
        {&settings_edit.xres, CONFIG_MIN_XRES, CONFIG_MAX_RESOLUTION},
        {&settings_edit.yres, CONFIG_MIN_YRES, CONFIG_MAX_RESOLUTION},
        {&settings_edit.vsync, 0, CONFIG_MAX_VSYNC},
        {&settings_edit.mouse_sensitivity, 0, CONFIG_MAX_SENSITIVITY},
    };
    for (const Range& r : ranges)
        if (r.value == row->value)
            return r;
    return {row->value, 0, 1000000};
}

KeyBinding* rebinding;
// A key pressed for a rebinding that another action has: the player swaps
// or cancels.
struct Conflict {
    KeyBinding* binding; // the one being rebound
    KeyBinding* other;   // the one that has the key
    int key;
};
Conflict conflict;
constexpr int KEY_CODE_ESCAPE = 256;
// A mouse button just became a binding: its click still reaches the
// menu, and must not arm the rebinding again when it lands on the row.
bool click_bound;

void set_text_color(mu_Context* ctx, int r, int g, int b) {
    ctx->style->colors[MU_COLOR_TEXT] = mu_color(r, g, b, 255);
}

// Three cells: label, widget, help button (negative widths count from the
// right edge).
void three_columns(mu_Context* ctx) {
    int b = mu_get_current_container(ctx)->body.w;
    int widths[] = {(int)(0.65f * (float)b), (int)(-0.05f * (float)b), -1};
    mu_layout_row(ctx, 3, widths, 0);
}

// The help text in a popup that opens at the cursor and is kept inside the
// window (the "?" buttons stand at its right edge): its size is set from
// the one-line text, so that from its first full frame the toolkit moves
// it in whole.
void help_button(mu_Context* ctx, const char* text) {
    if (mu_begin_popup(ctx, "Help")) {
        int pad = ctx->style->padding;
        int text_w = ctx->text_width(ctx->style->font, text, -1);
        int width[] = {text_w + 2 * pad};
        mu_layout_row(ctx, 1, width, 0);
        mu_label(ctx, text);
        mu_Container* popup = mu_get_current_container(ctx);
        popup->rect.w = text_w + 4 * pad; // for the next frame's placement
        popup->rect.h = ctx->text_height(ctx->style->font) + 4 * pad;
        mu_end_popup(ctx);
    }
    if (mu_button_ex(ctx, "?", 0, MU_OPT_ALIGNCENTER))
        mu_open_popup(ctx, "Help");
}

void setting_widget(mu_Context* ctx, SettingEntry* row) {
    // Rows must not share widget ids: each is known by its value pointer.
    mu_push_id(ctx, &row->value, sizeof row->value);
    if (row->kind == SETTING_INT) {
        int* value = (int*)row->value;
        if (row->maximum == 1) {
            mu_checkbox(ctx, "", value);
            *value = *value ? 1 : 0;
        } else {
            float copy = (float)*value;
            if (row->maximum == NO_LIMIT)
                mu_number_ex(ctx, &copy, 1, "%.0f", MU_OPT_ALIGNCENTER);
            else
                mu_slider_ex(ctx, &copy, 0, (float)row->maximum, 0, "%.0f", MU_OPT_ALIGNCENTER);
            *value = (int)settings_clamp_value(row, copy, (float)*value);
        }
    } else if (row->kind == SETTING_FLOAT) {
        float* value = (float*)row->value;
        float copy = *value;
        if (row->maximum == NO_LIMIT)
            mu_number_ex(ctx, &copy, 0.1f, "%.2f", MU_OPT_ALIGNCENTER);
        else
            mu_slider_ex(ctx, &copy, 0, (float)row->maximum, 0, "%.2f", MU_OPT_ALIGNCENTER);
        *value = settings_clamp_value(row, copy, *value);
    } else {
        mu_textbox_ex(ctx, (char*)row->value, row->maximum + 1, 0);
    }
    mu_pop_id(ctx);
}

void apply_changes() {
    // These two change how chunks are meshed: every mesh is built again.
    bool remesh = settings_edit.ambient_occlusion != settings.ambient_occlusion ||
                  settings_edit.greedy_meshing != settings.greedy_meshing;
    settings = settings_edit;
    if (remesh)
        chunk_rebuild_all();
    window_apply_settings();
    sound_volume((float)settings.volume / 10.0f);
    config_save();
}

void settings_enter() {
    settings_edit = settings;
}

void hud_settings_render(mu_Context* ctx, float scale_x, float scale_y) {
    if (!menu_frame(ctx, &screen_settings, ""))
        return;
    int full[] = {-1};
    mu_layout_row(ctx, 1, full, -1);
    mu_begin_panel(ctx, "Content");
    if (mu_header_ex(ctx, "All settings", MU_OPT_EXPANDED)) {
        for (int i = 0; i < list_size(&setting_entries); i++) {
            SettingEntry* row = list_at<SettingEntry>(&setting_entries, i);
            three_columns(ctx);
            mu_text(ctx, row->label);
            setting_widget(ctx, row);
            if (row->help[0]) {
                mu_push_id(ctx, &row->value, sizeof row->value);
                help_button(ctx, row->help);
                mu_pop_id(ctx);
            } else {
                mu_layout_next(ctx);
            }
        }
        three_columns(ctx);
        mu_layout_next(ctx);
        if (mu_button_ex(ctx, "Apply changes", 0, MU_OPT_ALIGNCENTER))
            apply_changes();
    }
    if (mu_header_ex(ctx, "Help", MU_OPT_EXPANDED)) {
        mu_layout_row(ctx, 1, full, -1);
        mu_text(ctx, "To edit a value directly, [SHIFT]+LMB on its container to change it using the keyboard. "
                     "You can also drag on a container to modify its value relative to its current one.\n\n"
                     "When finished click [Apply changes] so that your settings are not lost.");
    }
    mu_end_panel(ctx);
    mu_end_window(ctx);
}

void controls_enter() {
    rebinding = nullptr;
    click_bound = false;
    conflict = Conflict {};
}

// What an action does for the player, for its "?".
const char* action_help(const KeyBinding* b) {
    struct Help {
        int action;
        const char* text;
    };
    static constexpr Help HELP[] = {
        {ACTION_MOVE_FORWARD, "Walk forward"}, {ACTION_MOVE_BACKWARD, "Walk backward"},
        {ACTION_MOVE_LEFT, "Step to the left"}, {ACTION_MOVE_RIGHT, "Step to the right"},
        {ACTION_JUMP, "Jump"}, {ACTION_SPRINT, "Run while held (the gun is lowered)"},
        {ACTION_CROUCH, "Crouch while held: smaller, steadier aim"},
        {ACTION_SNEAK, "Walk silently while held"},
        {ACTION_COLOR_UP, "Block colour: one row up in the palette"},
        {ACTION_COLOR_DOWN, "Block colour: one row down in the palette"},
        {ACTION_COLOR_LEFT, "Block colour: one to the left in the palette"},
        {ACTION_COLOR_RIGHT, "Block colour: one to the right in the palette"},
        {ACTION_COLOR_SAMPLE, "Take the colour of the block you look at"},
        {ACTION_TOOL_SPADE, "Hold the spade: dig"}, {ACTION_TOOL_BLOCK, "Hold a block: build"},
        {ACTION_TOOL_GUN, "Hold your gun"}, {ACTION_TOOL_GRENADE, "Hold a grenade"},
        {ACTION_LAST_TOOL, "Back to the tool held before"},
        {ACTION_RELOAD, "Reload the gun"}, {ACTION_CHANGE_WEAPON, "Choose another gun (at the next spawn)"},
        {ACTION_FIRE, "Use what you hold: shoot, dig, build, throw"},
        {ACTION_AIM, "Aim the gun; with a block, build a line"},
        {ACTION_FOLLOW_NEAREST, "When watching: follow the nearest player"},
        {ACTION_VIEW_SCORE, "Show the scoreboard while held"}, {ACTION_VIEW_MAP, "Show or hide the big map"},
        {ACTION_NETWORK_STATS, "Show or hide the connection graph"},
        {ACTION_QUIT, "Ask to leave the game (in a menu: to quit)"},
        {ACTION_CHAT_GLOBAL, "Talk to everyone"}, {ACTION_CHAT_TEAM, "Talk to your own team only"}, {ACTION_CHAT_COMMAND, "Type a server command"},
        {ACTION_CHANGE_TEAM, "Choose another team"}, {ACTION_VOLUME_UP, "Louder"},
        {ACTION_VOLUME_DOWN, "Quieter"}, {ACTION_FULLSCREEN, "Full screen or window"},
        {ACTION_SCREENSHOT, "Save a picture of the screen in screenshots/"},
        {ACTION_HIDE_HUD, "Hide or show the HUD"},
        {ACTION_SAVE_MAP, "Build mode: save the map in maps/"},
        {ACTION_BUILD_NOCLIP, "Build mode: fly through blocks or not"},
        {ACTION_BUILD_MARK, "Build mode: mark a corner of the box"},
        {ACTION_BUILD_FILL, "Build mode: fill the box with the colour"},
        {ACTION_BUILD_CLEAR, "Build mode: clear the box"}, {ACTION_BUILD_COPY, "Build mode: copy the box"},
        {ACTION_BUILD_PASTE, "Build mode: paste the copy where you look"},
        {ACTION_BUILD_ROTATE, "Build mode: turn the paste a quarter"},
        {ACTION_BUILD_UNDO, "Build mode: undo the last edit"}, {ACTION_BUILD_REDO, "Build mode: redo it"},
        {ACTION_BUILD_UNMARK, "Build mode: forget the box"},
    };
    for (const Help& h : HELP)
        if (h.action == b->action)
            return h.text;
    return b->label;
}

// The question of a key another action has: swap, or keep both as they were.
void draw_conflict(mu_Context* ctx) {
    if (!conflict.binding)
        return;
    char key[32], line[128];
    window_key_name(conflict.key, key, sizeof key);
    snprintf(line, sizeof line, "%s is already %s.", key, conflict.other->label);
    int b = mu_get_current_container(ctx)->body.w;
    int widths[] = {(int)(0.6f * (float)b), (int)(0.2f * (float)b), -1};
    mu_layout_row(ctx, 3, widths, 0);
    set_text_color(ctx, 255, 200, 90);
    mu_label(ctx, line);
    set_text_color(ctx, 230, 230, 230);
    if (mu_button_ex(ctx, "Swap them", 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT)
        settings_swap_conflict();
    if (mu_button_ex(ctx, "Cancel", 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT)
        conflict = Conflict {};
}

void hud_controls_render(mu_Context* ctx, float scale_x, float scale_y) {
    if (!menu_frame(ctx, &screen_controls, ""))
        return;
    int full[] = {-1};
    mu_layout_row(ctx, 1, full, -1);
    mu_begin_panel(ctx, "Content");
    {
        int b = mu_get_current_container(ctx)->body.w;
        int widths[] = {(int)(0.65f * (float)b), -1};
        mu_layout_row(ctx, 2, widths, 0);
        mu_label(ctx, rebinding ? "Press the new key or button (Escape: cancel)" : "Click a key to change it");
        if (mu_button_ex(ctx, "Reset to defaults", 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT)
            settings_reset_bindings();
    }
    draw_conflict(ctx);
    const char* category = nullptr;
    bool expanded = false;
    // The click that was bound acts in this frame's widgets, then no more.
    bool swallow_click = click_bound;
    if (!(ctx->mouse_down & MU_MOUSE_LEFT) && !(ctx->mouse_pressed & MU_MOUSE_LEFT))
        click_bound = false;
    for (int i = 0; i < list_size(&key_bindings); i++) {
        KeyBinding* b = list_at<KeyBinding>(&key_bindings, i);
        if (!b->label[0])
            continue;
        if (!category || strcmp(category, b->category) != 0) {
            category = b->category;
            expanded = mu_header_ex(ctx, b->category, MU_OPT_EXPANDED) != 0;
        }
        if (!expanded)
            continue;
        three_columns(ctx);
        mu_push_id(ctx, b->label, (int)strnlen(b->label, sizeof b->label));
        mu_text(ctx, b->label);
        char name[32];
        window_key_name(b->key, name, sizeof name);
        if (b == rebinding)
            set_text_color(ctx, 255, 0, 0);
        if (mu_button_ex(ctx, name, 0, MU_OPT_ALIGNCENTER) && !swallow_click)
            settings_toggle_rebinding(b);
        set_text_color(ctx, 230, 230, 230);
        mu_pop_id(ctx);
        mu_push_id(ctx, b->config_name, (int)strnlen(b->config_name, sizeof b->config_name));
        help_button(ctx, action_help(b));
        mu_pop_id(ctx);
    }
    mu_end_panel(ctx);
    mu_end_window(ctx);
}

// The check mark and the tree arrows; nothing else.
Texture* menu_icon(int icon, bool* square) {
    *square = false;
    switch (icon) {
    case MU_ICON_CHECK:
        return &texture_ui_box_check;
    case MU_ICON_COLLAPSED:
        return &texture_ui_collapsed;
    case MU_ICON_EXPANDED:
        return &texture_ui_expanded;
    default:
        return nullptr;
    }
}

} // namespace

Hud screen_settings = {
    .on_enter = settings_enter,
    .draw_2d = hud_settings_render,
    .icon_texture = menu_icon,
};

Hud screen_controls = {
    .on_enter = controls_enter,
    .draw_2d = hud_controls_render,
    .on_key = settings_controls_key,
    .icon_texture = menu_icon,
};

float settings_clamp_value(const SettingEntry* row, float edited, float previous) {
    float value = std::isfinite(edited) ? edited : previous;
    float low = 0, high = (float)row->maximum;
    if (row->maximum == NO_LIMIT) {
        Range r = unlimited_range(row);
        low = r.low, high = r.high;
    }
    if (row->kind == SETTING_INT) {
        value = std::round(value); // halves away from zero
        // A number at or below 0 in an unlimited field stores 0 (then the
        // setting's own lower limit applies).
        if (row->maximum == NO_LIMIT && value <= 0)
            value = 0;
    }
    return std::clamp(value, low, high);
}

KeyBinding* settings_rebinding() {
    return rebinding;
}

void settings_toggle_rebinding(KeyBinding* binding) {
    rebinding = rebinding == binding ? nullptr : binding;
}

void settings_controls_key(int key, int action, int control, int physical_key) {
    if (conflict.binding && physical_key == KEY_CODE_ESCAPE && action == GLFW_PRESS_CODE) {
        conflict = Conflict {}; // the question answered: neither changes
        return;
    }
    if (!rebinding || action != GLFW_PRESS_CODE || physical_key == KEY_UNKNOWN)
        return;
    KeyBinding* target = rebinding;
    rebinding = nullptr;
    if (physical_key == KEY_CODE_ESCAPE)
        return; // Escape cancels: it stays the menus' key
    click_bound = input_is_mouse(physical_key);
    for (int i = 0; i < list_size(&key_bindings); i++) {
        KeyBinding* other = list_at<KeyBinding>(&key_bindings, i);
        if (other != target && other->config_name[0] && other->key == physical_key) {
            conflict = Conflict {target, other, physical_key}; // asked first
            return;
        }
    }
    target->key = physical_key;
    config_save();
}

const KeyBinding* settings_conflict() {
    return conflict.other;
}

void settings_swap_conflict() {
    if (!conflict.binding)
        return;
    conflict.other->key = conflict.binding->key;
    conflict.binding->key = conflict.key;
    conflict = Conflict {};
    config_save();
}

void settings_reset_bindings() {
    for (int i = 0; i < list_size(&key_bindings); i++) {
        KeyBinding* b = list_at<KeyBinding>(&key_bindings, i);
        if (!b->config_name[0])
            continue;
        for (const ActionBinding& d : ACTION_BINDINGS)
            if (strcmp(d.config_name, b->config_name) == 0) {
                b->key = d.code;
                break;
            }
    }
    rebinding = nullptr;
    conflict = Conflict {};
    config_save();
    log_info("Key bindings reset to the defaults");
}

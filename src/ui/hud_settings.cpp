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

// Marks a row without a maximum of its own. settings_clamp_value then takes the bounds from
// unlimited_range, and setting_widget shows a number field instead of a slider.
constexpr int NO_LIMIT = 2147483647;
constexpr int GLFW_PRESS_CODE = 1;
constexpr int KEY_UNKNOWN = -1;

// Limits of the rows that have no maximum of their own.
struct Range {
    // Serves as an identity only: unlimited_range compares this address with row->value and never
    // reads through it.
    void* value;
    float low, high;
};

Range unlimited_range(const SettingEntry* row) {
    const Range ranges[] = {
        {&settings_edit.xres, CONFIG_MIN_XRES, CONFIG_MAX_RESOLUTION},
        {&settings_edit.yres, CONFIG_MIN_YRES, CONFIG_MAX_RESOLUTION},
        {&settings_edit.frame_cap, 0, CONFIG_MAX_VSYNC},
        {&settings_edit.max_fps, 0, CONFIG_MAX_VSYNC},
        {&settings_edit.mouse_sensitivity, 0, CONFIG_MAX_SENSITIVITY},
    };
    for (const Range& r : ranges)
        if (r.value == row->value)
            return r;
    return {row->value, 0, 1000000};
}

// What the last "Apply changes" said, shown beside the button until the
// screen is entered again; red when something was refused.
char apply_message[128];
bool apply_refused;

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

// Changes the context's shared style, so the colour stays for all later text until it is set
// again.
void set_text_color(mu_Context* ctx, int r, int g, int b) {
    ctx->style->colors[MU_COLOR_TEXT] = mu_color(r, g, b, 255);
}

// Three cells: label, widget, help button (negative widths count from the
// right edge).
void three_columns(mu_Context* ctx) {
    int b = mu_get_current_container(ctx)->body.w;
    // With a body 400 wide, the label gets about 260, the widget ends about 20 short of the right
    // edge, and the help button fills what is left.
    int widths[] = {(int)(0.65f * (float)b), (int)(-0.05f * (float)b), -1};
    mu_layout_row(ctx, 3, widths, 0);
}

// The help text in a popup that opens at the cursor and is kept inside the
// window (the "?" buttons stand at its right edge): its size is set from
// the one-line text, so that from its first full frame the toolkit moves
// it in whole.
void help_button(mu_Context* ctx, const char* text) {
    // The popup is looked up by the name "Help" under the current id, so callers push an id of
    // their own for each row first. Without it all rows would share one popup.
    if (mu_begin_popup(ctx, "Help")) {
        int pad = ctx->style->padding;
        int text_w = ctx->text_width(ctx->style->font, text, -1);
        // A text 100 wide with padding 5 gives a row of 110 and a popup of 120: two paddings
        // around the text, two more around the row.
        int width[] = {text_w + 2 * pad};
        mu_layout_row(ctx, 1, width, 0);
        mu_label(ctx, text);
        mu_Container* popup = mu_get_current_container(ctx);
        popup->rect.w = text_w + 4 * pad; // for the next frame's placement
        popup->rect.h = ctx->text_height(ctx->style->font) + 4 * pad;
        mu_end_popup(ctx);
    }
    // The popup code has already run in this frame, so a click here shows the text from the next
    // frame on.
    if (mu_button_ex(ctx, "?", 0, MU_OPT_ALIGNCENTER))
        mu_open_popup(ctx, "Help");
}

// A number the player clicks and types: the box is emptied on the click,
// and what was typed is taken on Enter or when the box loses the focus
// (what is not a number keeps the old value).
struct NumberBox {
    SettingEntry* row; // the row whose box has the focus, or null
    char text[24];
};
NumberBox number_box;

// What was typed into the box goes to its row, made safe for it.
void commit_number_box() {
    SettingEntry* row = number_box.row;
    number_box.row = nullptr;
    if (!row)
        return;
    char* end = nullptr;
    double typed = strtod(number_box.text, &end);
    if (end == number_box.text || !std::isfinite(typed) || std::fabs(typed) > 1e9)
        return; // not a number: the value stays
    if (row->kind == SETTING_FLOAT) {
        float* value = (float*)row->value;
        *value = settings_clamp_value(row, (float)typed, *value);
    } else {
        int* value = (int*)row->value;
        *value = (int)settings_clamp_value(row, (float)typed, (float)*value);
    }
}

void typed_number(mu_Context* ctx, SettingEntry* row, float value, const char* format) {
    char shown[24];
    char* buffer = number_box.row == row ? number_box.text : shown;
    if (buffer == shown)
        snprintf(shown, sizeof shown, format, (double)value);
    char* id_source = buffer;
    mu_Id id = mu_get_id(ctx, &id_source, sizeof id_source);
    bool had_focus = ctx->focus == id;
    int result = mu_textbox_ex(ctx, buffer, (int)sizeof number_box.text, MU_OPT_ALIGNCENTER);
    if (buffer == shown && ctx->focus == id && !had_focus) {
        // The click that gave the focus: the number is typed afresh (what
        // another box held goes to its row first).
        commit_number_box();
        number_box.row = row;
        number_box.text[0] = 0;
        id_source = number_box.text;
        ctx->focus = mu_get_id(ctx, &id_source, sizeof id_source);
        ctx->updated_focus = 1;
        return;
    }
    if (number_box.row == row && ((result & MU_RES_SUBMIT) || ctx->focus != id))
        commit_number_box();
}

// The choice's name: the `index`th of the names separated by '|'.
void choice_name(const char* choices, int index, char* out, size_t size) {
    const char* at = choices;
    for (int i = 0; i < index && at; i++) {
        at = strchr(at, '|');
        if (at)
            at++;
    }
    if (!at) {
        snprintf(out, size, "%d", index);
        return;
    }
    size_t n = strcspn(at, "|");
    snprintf(out, size, "%.*s", (int)n, at);
}

void test_sound(int extra) {
    // Played as the group would be with the values on the screen.
    int group = extra == SETTING_EXTRA_TEST_EFFECTS ? SOUND_GROUP_EFFECTS : SOUND_GROUP_INTERFACE;
    int volume = group == SOUND_GROUP_EFFECTS ? settings_edit.effects_volume : settings_edit.interface_volume;
    float before = sound_get_group_volume(group), master = sound_get_volume();
    sound_volume((float)settings_edit.volume / 10.0f);
    sound_group_volume(group, (float)volume / 10.0f);
    sound_create(true, group == SOUND_GROUP_EFFECTS ? SOUND_SEMISHOOT : SOUND_BEEP1, 0, 0, 0);
    sound_group_volume(group, before);
    sound_volume(master);
}

// The row's widget; `second` is the cell after it (a typed number beside a
// slider, or a test button), or null for a row without one.
void setting_widget(mu_Context* ctx, SettingEntry* row, bool second) {
    // Rows must not share widget ids: each is known by its value pointer.
    mu_push_id(ctx, &row->value, sizeof row->value);
    if (row->kind == SETTING_CHOICE) {
        int* value = (int*)row->value;
        char name[48];
        choice_name(row->choices, *value, name, sizeof name);
        if (mu_button_ex(ctx, name, 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT)
            *value = *value >= row->maximum ? 0 : *value + 1; // the next, then the first again
    } else if (row->kind == SETTING_INT) {
        int* value = (int*)row->value;
        if (row->maximum == 1) {
            mu_checkbox(ctx, *value ? "On" : "Off", value);
            *value = *value ? 1 : 0;
        } else {
            if (row->maximum == NO_LIMIT) {
                typed_number(ctx, row, (float)*value, "%.0f");
            } else {
                float copy = (float)*value;
                bool box = second && row->extra == SETTING_EXTRA_NONE; // the number shows in its box
                mu_slider_ex(ctx, &copy, (float)row->minimum, (float)row->maximum, 1, box ? "" : "%.0f",
                             MU_OPT_ALIGNCENTER);
                *value = (int)settings_clamp_value(row, copy, (float)*value);
                if (box)
                    typed_number(ctx, row, (float)*value, "%.0f");
            }
        }
    } else if (row->kind == SETTING_FLOAT) {
        float* value = (float*)row->value;
        if (row->maximum == NO_LIMIT) {
            typed_number(ctx, row, *value, "%.2f");
        } else {
            float copy = *value;
            mu_slider_ex(ctx, &copy, (float)row->minimum, (float)row->maximum, 0, "%.2f", MU_OPT_ALIGNCENTER);
            *value = settings_clamp_value(row, copy, *value);
        }
    } else {
        mu_textbox_ex(ctx, (char*)row->value, row->maximum + 1, 0);
    }
    if (second && row->extra != SETTING_EXTRA_NONE &&
        (mu_button_ex(ctx, "Test", 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT))
        test_sound(row->extra);
    mu_pop_id(ctx);
}

// A slider row has a second cell: a box to type its value into, or a test
// button.
bool has_second_cell(const SettingEntry* row) {
    return row->extra != SETTING_EXTRA_NONE ||
           (row->kind == SETTING_INT && row->maximum != 1 && row->maximum != NO_LIMIT);
}

// Label, widget (and its second cell), help button.
void setting_columns(mu_Context* ctx, bool second) {
    int b = mu_get_current_container(ctx)->body.w;
    if (second) {
        int widths[] = {(int)(0.5f * (float)b), (int)(0.3f * (float)b), (int)(-0.05f * (float)b), -1};
        mu_layout_row(ctx, 4, widths, 0);
    } else {
        int widths[] = {(int)(0.5f * (float)b), (int)(-0.05f * (float)b), -1};
        mu_layout_row(ctx, 3, widths, 0);
    }
}

void apply_changes() {
    commit_number_box(); // a number typed without Enter counts
    apply_refused = false;
    snprintf(apply_message, sizeof apply_message, "Saved.");
    int least = settings_min_width(settings_edit.yres);
    if (settings_edit.xres < least) {
        // Narrower than this, the menus' tab row runs past the window's edge.
        snprintf(apply_message, sizeof apply_message, "Width %d refused: at least %d", settings_edit.xres, least);
        apply_refused = true;
        settings_edit.xres = settings.xres;
    }
    settings_edit.vsync = settings_vsync_value(settings_edit.vsync_on, settings_edit.frame_cap);
    settings_edit.render_distance = (float)settings_edit.view_distance;
    // These two change how chunks are meshed: every mesh is built again.
    bool remesh = settings_edit.ambient_occlusion != settings.ambient_occlusion ||
                  settings_edit.greedy_meshing != settings.greedy_meshing;
    bool rebake = settings_edit.hud_scale != settings.hud_scale; // the HUD's text sizes
    settings = settings_edit;
    if (remesh)
        chunk_rebuild_all();
    if (rebake)
        hud_bake_fonts();
    window_apply_settings();
    sound_volume((float)settings.volume / 10.0f);
    sound_group_volume(SOUND_GROUP_EFFECTS, (float)settings.effects_volume / 10.0f);
    sound_group_volume(SOUND_GROUP_INTERFACE, (float)settings.interface_volume / 10.0f);
    config_save();
}

void settings_enter() {
    settings_edit = settings;
    settings_edit.vsync_on = settings.vsync == 1;
    settings_edit.frame_cap = settings.vsync > 1 ? settings.vsync : 0;
    apply_message[0] = 0;
    apply_refused = false;
    number_box.row = nullptr;
}

void hud_settings_render(mu_Context* ctx, float scale_x, float scale_y) {
    if (!menu_frame(ctx, &screen_settings, ""))
        return;
    int full[] = {-1};
    {
        // Out of the scrolled list, so that it never has to be looked for.
        int b = mu_get_current_container(ctx)->body.w;
        int widths[] = {(int)(0.7f * (float)b), -1};
        mu_layout_row(ctx, 2, widths, 0);
        if (apply_refused)
            set_text_color(ctx, 255, 120, 90);
        mu_label(ctx, apply_message[0] ? apply_message : "Click a number to type it; drag a slider.");
        set_text_color(ctx, 230, 230, 230);
        if (mu_button_ex(ctx, "Apply changes", 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT)
            apply_changes();
    }
    mu_layout_row(ctx, 1, full, -1);
    mu_begin_panel(ctx, "Content");
    const char* category = nullptr;
    bool expanded = true;
    for (int i = 0; i < list_size(&setting_entries); i++) {
        SettingEntry* row = list_at<SettingEntry>(&setting_entries, i);
        if (!category || strcmp(category, row->category) != 0) {
            category = row->category;
            expanded = mu_header_ex(ctx, row->category, MU_OPT_EXPANDED) != 0;
        }
        if (!expanded)
            continue;
        bool second = has_second_cell(row);
        setting_columns(ctx, second);
        mu_text(ctx, row->label);
        setting_widget(ctx, row, second);
        if (row->help[0]) {
            mu_push_id(ctx, &row->value, sizeof row->value);
            help_button(ctx, row->help);
            mu_pop_id(ctx);
        } else {
            mu_layout_next(ctx);
        }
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
    float low = (float)row->minimum, high = (float)row->maximum;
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

int settings_min_width(int height) {
    return std::max(SETTINGS_MIN_WIDTH, height);
}

int settings_vsync_value(int vsync_on, int frame_cap) {
    if (vsync_on)
        return 1;
    return frame_cap > 1 ? std::min(frame_cap, CONFIG_MAX_VSYNC) : 0;
}

KeyBinding* settings_rebinding() {
    return rebinding;
}

void settings_toggle_rebinding(KeyBinding* binding) {
    // Arming another binding replaces the one that was waiting, whose key stays as it was.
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

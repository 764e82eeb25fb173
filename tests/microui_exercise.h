// A screen that uses every kind of toolkit widget, input events decoded
// from bytes, and a check that a frame's command list is well formed.
// Shared by the randomized toolkit test and the toolkit's fuzz target.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "ui/microui/microui.h"

namespace microui_exercise {

// Fixed metrics: 8 pixels a byte, 10 high.
inline int text_width(mu_Font, const char* str, int len) {
    // A positive length is taken as is, without reading the string; -1 measures up to the
    // terminator, so "abc" is 24 pixels wide.
    return 8 * (len > 0 ? len : (int)strlen(str));
}
inline int text_height(mu_Font) {
    return 10;
}

inline void init(mu_Context* ctx) {
    // Comes before the callbacks because it clears the context; mu_begin asserts that both are
    // set.
    mu_init(ctx);
    ctx->text_width = text_width;
    ctx->text_height = text_height;
}

// The values the widgets edit. The toolkit derives the ids of checkboxes, sliders, numbers and
// text boxes from the addresses of these fields, so one State must stay in place between frames or
// focus is lost.
struct State {
    int check = 0;
    float slider = 5, number = 1;
    char text[16] = "abc";
    // Long enough to overflow its box: 127 bytes are 1016 pixels, while the short text stops at 15
    // bytes.
    char wide[128] = "";
    bool closed_notice = false;
};

// One frame of a screen like the menus: a fixed window with a header,
// widget rows, a scrolling table with per-row ids, a popup and a notice.
inline void screen(mu_Context* ctx, State* s, int width, int height) {
    mu_begin(ctx);
    if (mu_begin_window_ex(ctx, "Main", mu_rect(width / 8, 0, width * 3 / 4, height),
                           MU_OPT_NOTITLE | MU_OPT_NORESIZE | MU_OPT_NOFRAME)) {
        // The rectangle given to begin counts only when the window is first created; writing it
        // here lets the window follow a changed screen size from the next frame on.
        mu_get_current_container(ctx)->rect = mu_rect(width / 8, 0, width * 3 / 4, height);
        const int tabs[4] = {80, 80, 80, -1};
        mu_layout_row(ctx, 4, tabs, 0);
        mu_button_ex(ctx, "Servers", 0, MU_OPT_ALIGNCENTER | MU_OPT_NOINTERACT);
        mu_button_ex(ctx, "Settings", 0, MU_OPT_ALIGNCENTER);
        mu_button_ex(ctx, "Controls", 0, MU_OPT_ALIGNCENTER);
        mu_button_ex(ctx, "3 players", 0, MU_OPT_ALIGNRIGHT | MU_OPT_NOINTERACT);
        // Negative widths are measured from the right edge: -120 ends 119 pixels before it, -1
        // exactly on it.
        const int address[3] = {-120, -60, -1};
        mu_layout_row(ctx, 3, address, 0);
        mu_textbox_ex(ctx, s->wide, sizeof s->wide, 0);
        mu_button_ex(ctx, "Join", 16, MU_OPT_ALIGNRIGHT);
        mu_button_ex(ctx, "Refresh", 17, MU_OPT_ALIGNRIGHT);
        const int fill[1] = {-1};
        mu_layout_row(ctx, 1, fill, -1);
        mu_begin_panel(ctx, "Content");
        if (mu_header_ex(ctx, "All settings", MU_OPT_EXPANDED) & MU_RES_ACTIVE) {
            // The current container is now the panel, so this is its width, not the window's. With
            // 400, the first cell is 260 wide and the second ends 19 pixels before the right edge.
            int b = mu_get_current_container(ctx)->body.w;
            const int row[3] = {(int)(0.65 * b), (int)(-0.05 * b), -1};
            mu_layout_row(ctx, 3, row, 0);
            mu_text(ctx, "Check");
            mu_checkbox(ctx, "", &s->check);
            // Uses up the third cell, so that the next label starts a new row.
            mu_layout_next(ctx);
            mu_text(ctx, "Slider");
            mu_slider_ex(ctx, &s->slider, 0, 10, 1, "%.0f", MU_OPT_ALIGNCENTER);
            // The popup's id depends on the id stack, so begin and open must both run under this
            // same pushed id. As the button comes after the popup, a click shows the help in the
            // next frame.
            mu_push_id(ctx, &s->slider, 4);
            if (mu_begin_popup(ctx, "Help")) {
                mu_layout_row(ctx, 1, fill, 0);
                mu_text(ctx, "help text");
                mu_end_popup(ctx);
            }
            if (mu_button_ex(ctx, "?", 0, MU_OPT_ALIGNCENTER))
                mu_open_popup(ctx, "Help");
            mu_pop_id(ctx);
            mu_text(ctx, "Number");
            mu_number_ex(ctx, &s->number, 0.1f, "%.2f", MU_OPT_ALIGNCENTER);
            mu_layout_next(ctx);
            mu_text(ctx, "Name");
            mu_textbox_ex(ctx, s->text, sizeof s->text, 0);
            mu_layout_next(ctx);
        }
        if (mu_header_ex(ctx, "Servers", MU_OPT_EXPANDED) & MU_RES_ACTIVE) {
            // Forty rows are taller than these 200 pixels, so the inner panel has to scroll.
            mu_layout_row(ctx, 1, fill, 200);
            mu_begin_panel(ctx, "Servers");
            for (int i = 0; i < 40; i++) {
                // The labels repeat in every row; without the row number on the id stack, buttons
                // of different rows would share one id.
                mu_push_id(ctx, &i, sizeof i);
                const int cells[3] = {60, 200, -1};
                mu_layout_row(ctx, 3, cells, 0);
                mu_button_ex(ctx, "0/12", 0, MU_OPT_NOFRAME | MU_OPT_ALIGNCENTER);
                mu_button_ex(ctx, "A server with a long name", 0, MU_OPT_NOFRAME);
                mu_button_ex(ctx, "?", 0, MU_OPT_NOFRAME | MU_OPT_ALIGNCENTER);
                mu_pop_id(ctx);
            }
            mu_end_panel(ctx);
        }
        // A row of zero items never counts as full, so the three columns below stand side by side.
        mu_layout_row(ctx, 0, nullptr, 0);
        for (int k = 0; k < 3; k++) {
            mu_layout_begin_column(ctx);
            const int tile[1] = {50};
            mu_layout_row(ctx, 1, tile, 40);
            // Without a label the id comes from the icon number, which differs for each tile.
            mu_button_ex(ctx, nullptr, 32 + k, MU_OPT_NOFRAME);
            // Back to the default height, or the caption's cell would keep the icon's 40 pixels.
            mu_layout_height(ctx, 0);
            mu_text(ctx, "A caption that wraps onto lines");
            mu_layout_end_column(ctx);
        }
        mu_end_panel(ctx);
        mu_end_window(ctx);
    }
    if (mu_begin_window_ex(ctx, "Notice", mu_rect(100, 100, 300, 120),
                           MU_OPT_HOLDFOCUS | MU_OPT_NOCLOSE | MU_OPT_NORESIZE)) {
        mu_Container* cnt = mu_get_current_container(ctx);
        // Raised in every frame, so a click on the main window can't leave the notice behind it.
        mu_bring_to_front(ctx, cnt);
        const int body[1] = {-1};
        // The text ends 17 pixels above the bottom, leaving room for the buttons.
        mu_layout_row(ctx, 1, body, -18);
        mu_text(ctx, "Your game is outdated.\n\nPlease update it.");
        const int buttons[2] = {-60, -1};
        mu_layout_row(ctx, 2, buttons, 0);
        mu_button(ctx, "Go to website");
        // Takes effect from the next frame, when begin returns 0; this frame's window must still
        // be ended.
        if (mu_button(ctx, "Close"))
            cnt->open = 0;
        mu_end_window(ctx);
    }
    if (mu_begin_window_ex(ctx, "Movable", mu_rect(400, 300, 200, 150), 0)) {
        mu_label(ctx, "drag me");
        mu_end_window(ctx);
    }
    // Orders the windows and links their commands, so check_commands may only run after it.
    mu_end(ctx);
}

// Applies one input event decoded from 4 bytes.
inline void apply(mu_Context* ctx, const uint8_t* b, int width, int height) {
    // Reaches 20 pixels past each edge: at width 800, byte 0 gives -20 and 255 gives 820.
    int x = (int)b[1] * (width + 40) / 255 - 20, y = (int)b[2] * (height + 40) / 255 - 20;
    static const int buttons[] = {MU_MOUSE_LEFT, MU_MOUSE_RIGHT, MU_MOUSE_MIDDLE, 0};
    static const int keys[] = {MU_KEY_SHIFT, MU_KEY_RETURN, MU_KEY_BACKSPACE, MU_KEY_CTRL};
    switch (b[0] % 8) {
    case 0: mu_input_mousemove(ctx, x, y); break;
    case 1: mu_input_mousedown(ctx, x, y, buttons[b[3] % 4]); break;
    case 2: mu_input_mouseup(ctx, x, y, buttons[b[3] % 4]); break;
    // The bytes are read as signed, so 255 scrolls by -7 and both directions occur.
    case 3: mu_input_scroll(ctx, (int8_t)b[1] * 7, (int8_t)b[2] * 7); break;
    case 4: mu_input_keydown(ctx, keys[b[3] % 4]); break;
    case 5: mu_input_keyup(ctx, keys[b[3] % 4]); break;
    case 6: {
        // The last byte stays zero to end the string; a zero among the others just shortens it.
        char text[4] = {(char)b[1], (char)b[2], (char)b[3], 0};
        mu_input_text(ctx, text);
        break;
    }
    default: break; // a frame boundary, decided by the caller
    }
}

// Empty when the finished frame's commands are well formed; else what is wrong.
inline std::string check_commands(mu_Context* ctx, int* count = nullptr) {
    mu_Command* cmd = nullptr;
    int n = 0;
    char why[160];
    while (mu_next_command(ctx, &cmd)) {
        // A command takes at least 8 bytes, so a higher count means that the walk goes in circles.
        if (++n > MU_COMMANDLIST_SIZE / 8)
            return "the command list does not end";
        long offset = (const char*)cmd - ctx->command_list.items;
        // Checked before the fields of the particular type are read; a size of zero would also
        // stall the walk.
        if (offset < 0 || offset + cmd->base.size > ctx->command_list.idx || cmd->base.size <= 0) {
            snprintf(why, sizeof why, "command %d lies outside the list (offset %ld size %d)", n, offset,
                     cmd->base.size);
            return why;
        }
        switch (cmd->type) {
        case MU_COMMAND_CLIP:
            // An empty clip is allowed, unlike an empty rectangle, which the toolkit drops before
            // it is stored.
            if (cmd->clip.rect.w < 0 || cmd->clip.rect.h < 0)
                return "clip with a negative size";
            break;
        case MU_COMMAND_RECT:
            if (cmd->rect.rect.w <= 0 || cmd->rect.rect.h <= 0)
                return "empty rectangle drawn";
            break;
        case MU_COMMAND_TEXT: {
            int room = cmd->base.size - (int)offsetof(mu_TextCommand, str);
            // strnlen returns the full room when it finds no terminator: with 4 bytes, "abc" gives
            // 3 and passes, four letters give 4 and fail.
            if (room <= 0 || strnlen((const char*)cmd + offsetof(mu_TextCommand, str), room) >= (size_t)room)
                return "text without its end inside the command";
            break;
        }
        case MU_COMMAND_ICON:
            break;
        // Jumps end here too: mu_next_command follows them itself and never returns one.
        default:
            snprintf(why, sizeof why, "command %d has type %d", n, cmd->type);
            return why;
        }
    }
    if (count)
        *count = n;
    return "";
}

} // namespace microui_exercise

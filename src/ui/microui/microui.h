// microui: the menus' small immediate-mode UI toolkit.
//
// Every frame the screen declares its widgets between mu_begin and mu_end;
// the toolkit keeps only what must survive between frames (window and panel
// rectangles and scroll positions, open headers, the focused and hovered
// widget) and produces a list of drawing commands (clip, rectangle, text,
// icon) that the caller reads with mu_next_command and draws itself.
//
//   mu_begin(ctx);
//   if (mu_begin_window_ex(ctx, "Main", mu_rect(0, 0, 400, 300), MU_OPT_NOTITLE)) {
//       const int widths[] = {120, -1};
//       mu_layout_row(ctx, 2, widths, 0);
//       mu_label(ctx, "Name");
//       if (mu_textbox_ex(ctx, name, sizeof name, 0) & MU_RES_SUBMIT) ...
//       if (mu_button(ctx, "Join")) ...
//       mu_end_window(ctx);
//   }
//   mu_end(ctx);
//   mu_Command* cmd = nullptr;
//   while (mu_next_command(ctx, &cmd)) ... cmd->type ...
//
// Coordinates are pixels from the top-left corner, y downwards. Sizes in
// layout rows: positive is pixels, 0 the default size, negative counts from
// the right (or bottom) edge, so -1 reaches exactly to it.
//
// Widget ids come from their label (or value pointer) hashed into the id on
// top of the id stack; widgets with equal labels need their own mu_push_id
// (a table row's index or record address) around them.
//
// Every stack and buffer has a fixed size. Overflowing one never writes past
// it: the push is dropped (pops stay balanced), the draw command is lost and
// the overflow is counted in `overflows` and logged once per frame. Builds
// without NDEBUG treat it as the programming error it is and stop with a
// clear message.
#pragma once

#include <cstddef>

constexpr int MU_COMMANDLIST_SIZE = 256 * 1024;
constexpr int MU_ROOTLIST_SIZE = 32;
constexpr int MU_CONTAINERSTACK_SIZE = 32;
constexpr int MU_CLIPSTACK_SIZE = 32;
constexpr int MU_IDSTACK_SIZE = 32;
constexpr int MU_LAYOUTSTACK_SIZE = 16;
constexpr int MU_CONTAINERPOOL_SIZE = 48;
constexpr int MU_TREENODEPOOL_SIZE = 48;
constexpr int MU_MAX_WIDTHS = 16;
constexpr int MU_MAX_FMT = 127;
constexpr int MU_INPUTTEXT_SIZE = 512;
#define MU_REAL_FMT "%.3g"
#define MU_SLIDER_FMT "%.2f"

typedef float mu_Real;
typedef unsigned mu_Id;
typedef void* mu_Font;

enum { MU_CLIP_PART = 1, MU_CLIP_ALL };

enum { MU_COMMAND_JUMP = 1, MU_COMMAND_CLIP, MU_COMMAND_RECT, MU_COMMAND_TEXT, MU_COMMAND_ICON, MU_COMMAND_MAX };

enum {
    MU_COLOR_TEXT,
    MU_COLOR_BORDER,
    MU_COLOR_WINDOWBG,
    MU_COLOR_TITLEBG,
    MU_COLOR_TITLETEXT,
    MU_COLOR_PANELBG,
    MU_COLOR_BUTTON,
    MU_COLOR_BUTTONHOVER,
    MU_COLOR_BUTTONFOCUS,
    MU_COLOR_BASE,
    MU_COLOR_BASEHOVER,
    MU_COLOR_BASEFOCUS,
    MU_COLOR_SCROLLBASE,
    MU_COLOR_SCROLLTHUMB,
    MU_COLOR_MAX
};

// Icon ids 1 to 4 are the toolkit's own; any other id passes through to the
// drawing side unchanged.
enum { MU_ICON_CLOSE = 1, MU_ICON_CHECK, MU_ICON_COLLAPSED, MU_ICON_EXPANDED, MU_ICON_MAX };

enum { MU_RES_ACTIVE = 1 << 0, MU_RES_SUBMIT = 1 << 1, MU_RES_CHANGE = 1 << 2 };

enum {
    MU_OPT_ALIGNCENTER = 1 << 0,
    MU_OPT_ALIGNRIGHT = 1 << 1,
    MU_OPT_NOINTERACT = 1 << 2,
    MU_OPT_NOFRAME = 1 << 3,
    MU_OPT_NORESIZE = 1 << 4,
    MU_OPT_NOSCROLL = 1 << 5,
    MU_OPT_NOCLOSE = 1 << 6,
    MU_OPT_NOTITLE = 1 << 7,
    MU_OPT_HOLDFOCUS = 1 << 8,
    MU_OPT_AUTOSIZE = 1 << 9,
    MU_OPT_POPUP = 1 << 10,
    MU_OPT_CLOSED = 1 << 11,
    MU_OPT_EXPANDED = 1 << 12
};

enum { MU_MOUSE_LEFT = 1 << 0, MU_MOUSE_RIGHT = 1 << 1, MU_MOUSE_MIDDLE = 1 << 2 };

enum { MU_KEY_SHIFT = 1 << 0, MU_KEY_CTRL = 1 << 1, MU_KEY_ALT = 1 << 2, MU_KEY_BACKSPACE = 1 << 3, MU_KEY_RETURN = 1 << 4 };

struct mu_Vec2 {
    int x, y;
};
struct mu_Rect {
    int x, y, w, h;
};
struct mu_Color {
    unsigned char r, g, b, a;
};
struct mu_PoolItem {
    mu_Id id;
    int last_update; // frame number; 0 = free
};

// Commands. `size` is the whole record's size in the command list (text
// commands carry their bytes inline, zero-terminated).
struct mu_BaseCommand {
    int type, size;
};
struct mu_JumpCommand {
    mu_BaseCommand base;
    int dst; // offset of the next command to read
};
struct mu_ClipCommand {
    mu_BaseCommand base;
    mu_Rect rect;
};
struct mu_RectCommand {
    mu_BaseCommand base;
    mu_Rect rect;
    mu_Color color;
};
struct mu_TextCommand {
    mu_BaseCommand base;
    mu_Font font;
    mu_Vec2 pos;
    mu_Color color;
    char str[1];
};
struct mu_IconCommand {
    mu_BaseCommand base;
    mu_Rect rect;
    int id;
    mu_Color color;
};
union mu_Command {
    int type;
    mu_BaseCommand base;
    mu_JumpCommand jump;
    mu_ClipCommand clip;
    mu_RectCommand rect;
    mu_TextCommand text;
    mu_IconCommand icon;
};

struct mu_Layout {
    mu_Rect body;     // the area rows fill, moved by the container's scroll
    mu_Rect next;     // set by mu_layout_set_next
    mu_Vec2 position; // next cell, relative to body
    mu_Vec2 size;     // default cell size of this row (mu_layout_width/height)
    mu_Vec2 max;      // right and bottom edge of everything placed, absolute
    int widths[MU_MAX_WIDTHS];
    int items;
    int item_index;
    int next_row;
    int next_type;
    int indent;
};

struct mu_Container {
    int head, tail; // offsets of the jump commands around its drawing; -1 none
    mu_Rect rect;   // whole container
    mu_Rect body;   // inside the title bar and scroll bars
    mu_Vec2 content_size;
    mu_Vec2 scroll;
    int zindex;
    int open;
};

struct mu_Style {
    mu_Font font;
    mu_Vec2 size; // default widget size inside the padding
    int padding;
    int spacing;
    int indent;
    int title_height;
    int footer_height;
    int scrollbar_size;
    int thumb_size;
    mu_Color colors[MU_COLOR_MAX];
};

// A fixed-size stack whose pushes past the end are counted but not stored,
// so every pop still matches its push.
template <typename T, int N>
struct mu_Stack {
    int idx;
    T items[N];
};

// The drawing commands of one frame, each record aligned for any command.
struct mu_CommandList {
    int idx; // bytes in use
    alignas(alignof(mu_Command)) char items[MU_COMMANDLIST_SIZE];
};

struct mu_Context {
    // Text metrics, set by the owner before the first frame. len <= 0: the whole text.
    int (*text_width)(mu_Font font, const char* str, int len);
    int (*text_height)(mu_Font font);
    void (*draw_frame)(mu_Context* ctx, mu_Rect rect, int colorid);
    // The drawing area, set by the owner: popups are kept inside it. Zero
    // size: no bound.
    mu_Rect bounds;
    mu_Style _style;
    mu_Style* style;
    // Interaction state.
    mu_Id hover;
    mu_Id focus;
    mu_Id last_id;
    mu_Rect last_rect;
    int last_zindex;
    int updated_focus;
    int frame;
    mu_Container* hover_root;
    mu_Container* next_hover_root;
    mu_Container* scroll_target;
    char number_edit_buf[MU_MAX_FMT + 1];
    mu_Id number_edit;
    int command_start; // where mu_next_command begins
    // Overflows of any stack or buffer since mu_init, and the last one's name.
    int overflows;
    const char* overflow_what;
    int overflow_logged_frame;
    // Stacks.
    mu_CommandList command_list;
    mu_Stack<mu_Container*, MU_ROOTLIST_SIZE> root_list;
    mu_Stack<mu_Container*, MU_CONTAINERSTACK_SIZE> container_stack;
    mu_Stack<mu_Rect, MU_CLIPSTACK_SIZE> clip_stack;
    mu_Stack<mu_Id, MU_IDSTACK_SIZE> id_stack;
    mu_Stack<mu_Layout, MU_LAYOUTSTACK_SIZE> layout_stack;
    // State kept between frames.
    mu_PoolItem container_pool[MU_CONTAINERPOOL_SIZE];
    mu_Container containers[MU_CONTAINERPOOL_SIZE];
    mu_Container spare_container; // lent out when the pool is exhausted
    mu_PoolItem treenode_pool[MU_TREENODEPOOL_SIZE];
    // Input, gathered between frames.
    mu_Vec2 mouse_pos;
    mu_Vec2 last_mouse_pos;
    mu_Vec2 mouse_delta;
    mu_Vec2 scroll_delta;
    int mouse_down;
    int mouse_pressed;
    int key_down;
    int key_pressed;
    char input_text[MU_INPUTTEXT_SIZE];
};

mu_Vec2 mu_vec2(int x, int y);
mu_Rect mu_rect(int x, int y, int w, int h);
mu_Color mu_color(int r, int g, int b, int a);

// Resets everything to defaults: windows, headers, scroll positions, focus,
// the style. The text metric callbacks must be set again afterwards.
void mu_init(mu_Context* ctx);
void mu_begin(mu_Context* ctx);
void mu_end(mu_Context* ctx);
void mu_set_focus(mu_Context* ctx, mu_Id id);
mu_Id mu_get_id(mu_Context* ctx, const void* data, int size);
void mu_push_id(mu_Context* ctx, const void* data, int size);
void mu_pop_id(mu_Context* ctx);
void mu_push_clip_rect(mu_Context* ctx, mu_Rect rect);
void mu_pop_clip_rect(mu_Context* ctx);
mu_Rect mu_get_clip_rect(mu_Context* ctx);
int mu_check_clip(mu_Context* ctx, mu_Rect r);
mu_Container* mu_get_current_container(mu_Context* ctx);
mu_Container* mu_get_container(mu_Context* ctx, const char* name);
void mu_bring_to_front(mu_Context* ctx, mu_Container* cnt);

int mu_pool_init(mu_Context* ctx, mu_PoolItem* items, int len, mu_Id id);
int mu_pool_get(mu_Context* ctx, mu_PoolItem* items, int len, mu_Id id);
void mu_pool_update(mu_Context* ctx, mu_PoolItem* items, int idx);

// Input between frames; it takes effect in the next mu_begin .. mu_end.
void mu_input_mousemove(mu_Context* ctx, int x, int y);
void mu_input_mousedown(mu_Context* ctx, int x, int y, int btn);
void mu_input_mouseup(mu_Context* ctx, int x, int y, int btn);
void mu_input_scroll(mu_Context* ctx, int x, int y);
void mu_input_keydown(mu_Context* ctx, int key);
void mu_input_keyup(mu_Context* ctx, int key);
// Appends typed text; what does not fit the input buffer is cut.
void mu_input_text(mu_Context* ctx, const char* text);

// Drawing commands, clipped to the current clip rectangle.
mu_Command* mu_push_command(mu_Context* ctx, int type, int size);
// Steps through the finished frame's commands in drawing order, windows
// back to front. Start with *cmd = nullptr; returns 0 at the end.
int mu_next_command(mu_Context* ctx, mu_Command** cmd);
void mu_set_clip(mu_Context* ctx, mu_Rect rect);
void mu_draw_rect(mu_Context* ctx, mu_Rect rect, mu_Color color);
void mu_draw_box(mu_Context* ctx, mu_Rect rect, mu_Color color);
void mu_draw_text(mu_Context* ctx, mu_Font font, const char* str, int len, mu_Vec2 pos, mu_Color color);
void mu_draw_icon(mu_Context* ctx, int id, mu_Rect rect, mu_Color color);

// Layout.
void mu_layout_row(mu_Context* ctx, int items, const int* widths, int height);
void mu_layout_width(mu_Context* ctx, int width);
void mu_layout_height(mu_Context* ctx, int height);
void mu_layout_begin_column(mu_Context* ctx);
void mu_layout_end_column(mu_Context* ctx);
void mu_layout_set_next(mu_Context* ctx, mu_Rect r, int relative);
mu_Rect mu_layout_next(mu_Context* ctx);
// The absolute y where the next row starts: a long list can lay out only the
// rows its container shows and stand in for the rest with one tall cell.
int mu_layout_next_row_y(mu_Context* ctx);

// Widget building blocks.
void mu_draw_control_frame(mu_Context* ctx, mu_Id id, mu_Rect rect, int colorid, int opt);
void mu_draw_control_text(mu_Context* ctx, const char* str, mu_Rect rect, int colorid, int opt);
int mu_mouse_over(mu_Context* ctx, mu_Rect rect);
void mu_update_control(mu_Context* ctx, mu_Id id, mu_Rect rect, int opt);

// Widgets. Results are MU_RES_* bits.
void mu_text(mu_Context* ctx, const char* text); // wrapped to the cell's width
void mu_label(mu_Context* ctx, const char* text);
int mu_button_ex(mu_Context* ctx, const char* label, int icon, int opt);
int mu_checkbox(mu_Context* ctx, const char* label, int* state);
int mu_textbox_raw(mu_Context* ctx, char* buf, int bufsz, mu_Id id, mu_Rect r, int opt);
int mu_textbox_ex(mu_Context* ctx, char* buf, int bufsz, int opt);
int mu_slider_ex(mu_Context* ctx, mu_Real* value, mu_Real low, mu_Real high, mu_Real step, const char* fmt, int opt);
int mu_number_ex(mu_Context* ctx, mu_Real* value, mu_Real step, const char* fmt, int opt);
int mu_header_ex(mu_Context* ctx, const char* label, int opt);
int mu_begin_treenode_ex(mu_Context* ctx, const char* label, int opt);
void mu_end_treenode(mu_Context* ctx);
int mu_begin_window_ex(mu_Context* ctx, const char* title, mu_Rect rect, int opt);
void mu_end_window(mu_Context* ctx);
void mu_open_popup(mu_Context* ctx, const char* name);
int mu_begin_popup(mu_Context* ctx, const char* name);
void mu_end_popup(mu_Context* ctx);
void mu_begin_panel_ex(mu_Context* ctx, const char* name, int opt);
void mu_end_panel(mu_Context* ctx);

inline int mu_button(mu_Context* ctx, const char* label) { return mu_button_ex(ctx, label, 0, MU_OPT_ALIGNCENTER); }
inline int mu_textbox(mu_Context* ctx, char* buf, int bufsz) { return mu_textbox_ex(ctx, buf, bufsz, 0); }
inline int mu_slider(mu_Context* ctx, mu_Real* value, mu_Real low, mu_Real high) {
    return mu_slider_ex(ctx, value, low, high, 0, MU_SLIDER_FMT, MU_OPT_ALIGNCENTER);
}
inline int mu_number(mu_Context* ctx, mu_Real* value, mu_Real step) {
    return mu_number_ex(ctx, value, step, MU_SLIDER_FMT, MU_OPT_ALIGNCENTER);
}
inline int mu_header(mu_Context* ctx, const char* label) { return mu_header_ex(ctx, label, 0); }
inline int mu_begin_treenode(mu_Context* ctx, const char* label) { return mu_begin_treenode_ex(ctx, label, 0); }
inline int mu_begin_window(mu_Context* ctx, const char* title, mu_Rect rect) {
    return mu_begin_window_ex(ctx, title, rect, 0);
}
inline void mu_begin_panel(mu_Context* ctx, const char* name) { mu_begin_panel_ex(ctx, name, 0); }

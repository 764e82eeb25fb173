/*
 * Turns one frame of input and widget calls into a flat list of drawing commands, with no widget
 * objects kept between frames. Input functions run before mu_begin, windows and widgets are
 * declared between mu_begin and mu_end, and mu_next_command reads the result afterwards. A hash
 * seeded by the id stack ties a widget to hover and focus from frame to frame, while pools keep
 * scroll, position and open state by the same ids. Layout hands out rectangles in turn, and jumps
 * inside the command list let root windows be read back to front whatever order they were declared
 * in. Hover root and content sizes are measured in one frame and used in the next.
 */
#include "ui/microui/microui.h"

#include "base/log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Large enough to cover a screen, yet small enough that x + w and y + h stay far from the limit of
// an int.
constexpr mu_Rect UNCLIPPED = {0, 0, 0x1000000, 0x1000000};
// Both kinds are non-zero because a next_type of 0 means that no rectangle was set by hand.
constexpr int RELATIVE = 1;
constexpr int ABSOLUTE = 2;
// Command sizes are rounded up to this, so the command that follows starts on a boundary fit for
// mu_Command.
constexpr int COMMAND_ALIGN = alignof(mu_Command);
// Room kept at the end of the command list for the jumps around every root
// container, so a full list never leaves a window without its links.
constexpr int JUMP_RESERVE = 2 * MU_ROOTLIST_SIZE * ((sizeof(mu_JumpCommand) + COMMAND_ALIGN - 1) / COMMAND_ALIGN * COMMAND_ALIGN);

// The colours are positional and follow the order of the MU_COLOR_ values. A button or base colour
// must be followed by its hover and focus shades, since mu_draw_control_frame reaches them by
// adding 1 or 2.
constexpr mu_Style DEFAULT_STYLE = {
    nullptr,  // font
    {68, 10}, // size
    5,        // padding
    4,        // spacing
    24,       // indent
    24,       // title_height
    20,       // footer_height
    12,       // scrollbar_size
    8,        // thumb_size
    {
        {230, 230, 230, 255}, // text
        {20, 20, 22, 255},    // border
        {48, 48, 52, 255},    // window background
        {24, 24, 28, 255},    // title background
        {240, 240, 240, 255}, // title text
        {0, 0, 0, 0},         // panel background
        {72, 72, 78, 255},    // button
        {92, 92, 100, 255},   // button hover
        {112, 112, 120, 255}, // button focus
        {28, 28, 32, 255},    // base
        {34, 34, 38, 255},    // base hover
        {40, 40, 46, 255},    // base focus
        {42, 42, 46, 255},    // scroll base
        {28, 28, 32, 255},    // scroll thumb
    },
};

// Without NDEBUG the first overflow stops the program. With it, overflows are counted and the log
// gets at most one line per frame, so a screen that overflows repeatedly does not flood it.
void report_overflow(mu_Context* ctx, const char* what) {
    ctx->overflows++;
    ctx->overflow_what = what;
#ifndef NDEBUG
    log_fatal("microui: %s is full (a screen pushes more than the toolkit holds)", what);
    abort();
#else
    if (ctx->overflow_logged_frame != ctx->frame) {
        ctx->overflow_logged_frame = ctx->frame;
        log_error("microui: %s is full; what did not fit is dropped", what);
    }
#endif
}

// The index goes on counting past N although nothing is stored, so that later pops still pair up.
// With N of 4, a fifth push gives idx 5; its pop returns to 4, and items[3] is again the real top.
template <typename T, int N>
void push(mu_Context* ctx, mu_Stack<T, N>& stack, const T& value, const char* what) {
    if (stack.idx < N)
        stack.items[stack.idx] = value;
    else
        report_overflow(ctx, what);
    // Stops at the largest int instead of wrapping to a negative index.
    if (stack.idx < 0x7fffffff)
        stack.idx++;
}

// A pop on an empty stack leaves the index at 0, so it cannot reach in front of the array.
template <typename T, int N>
void pop(mu_Context* ctx, mu_Stack<T, N>& stack, const char* what) {
    if (stack.idx > 0)
        stack.idx--;
    else
        report_overflow(ctx, what); // more pops than pushes
}

// The top item, or null on an empty stack. Past the end, the last stored
// item stands in for the ones that were dropped.
template <typename T, int N>
T* top(mu_Stack<T, N>& stack) {
    if (stack.idx <= 0)
        return nullptr;
    return &stack.items[std::min(stack.idx, N) - 1];
}

// A negative n shrinks the rectangle, which is how the padding inside a container is made: 100
// wide with n = -5 becomes 90, moved 5 to the right.
mu_Rect expand_rect(mu_Rect r, int n) {
    return mu_rect(r.x - n, r.y - n, r.w + n * 2, r.h + n * 2);
}

// Rectangles that do not meet give size 0, not a negative one: spans 0 to 10 and 20 to 30 give x1
// = 20, x2 = 10 and width 0.
mu_Rect intersect_rects(mu_Rect a, mu_Rect b) {
    int x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
    int x2 = std::min(a.x + a.w, b.x + b.w), y2 = std::min(a.y + a.h, b.y + b.h);
    return mu_rect(x1, y1, std::max(0, x2 - x1), std::max(0, y2 - y1));
}

// The right and bottom edges are outside, so two cells that touch do not both claim the same
// pixel.
bool rect_overlaps_vec2(mu_Rect r, mu_Vec2 p) {
    return p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h;
}

// FNV-1a over the bytes, continuing from the seed.
mu_Id hash_bytes(mu_Id seed, const void* data, int size) {
    const unsigned char* p = (const unsigned char*)data;
    for (int i = 0; i < size; i++)
        seed = (seed ^ p[i]) * 16777619u;
    return seed;
}

// Seed for ids made while the id stack is empty, such as those of top-level windows.
constexpr mu_Id HASH_INITIAL = 2166136261u;

// The border lies one pixel outside the rectangle, so the style's spacing has to leave room for
// it. A border colour with alpha 0 turns it off.
void default_draw_frame(mu_Context* ctx, mu_Rect rect, int colorid) {
    mu_draw_rect(ctx, rect, ctx->style->colors[colorid]);
    if (colorid == MU_COLOR_SCROLLBASE || colorid == MU_COLOR_SCROLLTHUMB || colorid == MU_COLOR_TITLEBG)
        return;
    if (ctx->style->colors[MU_COLOR_BORDER].a)
        mu_draw_box(ctx, expand_rect(rect, 1), ctx->style->colors[MU_COLOR_BORDER]);
}

// Width of len bytes (len < 0: the whole text). The callback reads len <= 0
// as the whole text, so an empty piece is answered here.
int text_width(mu_Context* ctx, const char* str, int len) {
    if (len == 0 || !ctx->text_width)
        return 0;
    return ctx->text_width(ctx->style->font, str, len < 0 ? -1 : len);
}

int text_height(mu_Context* ctx) {
    return ctx->text_height ? ctx->text_height(ctx->style->font) : 0;
}

// The result is never null, so callers use it unchecked. The scratch layout is reset on each such
// call, so a row set up outside a container is forgotten by the next lookup.
mu_Layout* get_layout(mu_Context* ctx) {
    static mu_Layout none; // outside any container: a harmless scratch layout
    mu_Layout* layout = top(ctx->layout_stack);
    if (layout)
        return layout;
    none = {};
    none.body = mu_rect(0, 0, 0, 0);
    return &none;
}

// Scrolling is done here alone: the body's origin moves back by the scroll offset and the widgets
// laid out in it follow. The clip rectangle stays put and hides what has moved out.
void push_layout(mu_Context* ctx, mu_Rect body, mu_Vec2 scroll) {
    mu_Layout layout = {};
    layout.body = mu_rect(body.x - scroll.x, body.y - scroll.y, body.w, body.h);
    // Starts far below any real coordinate, so the first widget sets the extent even when it lies
    // at a negative position.
    layout.max = mu_vec2(-0x1000000, -0x1000000);
    push(ctx, ctx->layout_stack, layout, "layout stack");
    // Begins with rows of one cell in the style's default size, so widgets can be placed before
    // the caller sets a row.
    int width = 0;
    mu_layout_row(ctx, 1, &width, 0);
}

// Undoes the pushes of a window or panel. The layout must be read before it is popped, because its
// extent becomes the content size that scroll bars and autosizing use next frame.
void pop_container(mu_Context* ctx) {
    mu_Container* cnt = mu_get_current_container(ctx);
    mu_Layout* layout = get_layout(ctx);
    if (cnt) {
        // Both terms carry the same scroll offset, so the difference does not depend on how far
        // the content is scrolled.
        cnt->content_size.x = layout->max.x - layout->body.x;
        cnt->content_size.y = layout->max.y - layout->body.y;
    }
    pop(ctx, ctx->container_stack, "container stack");
    pop(ctx, ctx->layout_stack, "layout stack");
    mu_pop_id(ctx);
}

// Finds the persistent container for an id or makes one. A pool slot and the container with the
// same index belong together, so reusing the slot also replaces that container's state.
mu_Container* get_container(mu_Context* ctx, mu_Id id, int opt) {
    int idx = mu_pool_get(ctx, ctx->container_pool, MU_CONTAINERPOOL_SIZE, id);
    if (idx >= 0) {
        // A closed container looked up with MU_OPT_CLOSED is not refreshed, so its slot grows old
        // and can be reused.
        if (ctx->containers[idx].open || ~opt & MU_OPT_CLOSED)
            mu_pool_update(ctx, ctx->container_pool, idx);
        return &ctx->containers[idx];
    }
    // Declaring a popup that was never opened must not create it; mu_open_popup does that by
    // looking it up without this option.
    if (opt & MU_OPT_CLOSED)
        return nullptr;
    idx = mu_pool_init(ctx, ctx->container_pool, MU_CONTAINERPOOL_SIZE, id);
    if (idx < 0)
        return nullptr;
    mu_Container* cnt = &ctx->containers[idx];
    *cnt = {};
    // -1 means that no jump has been recorded; panels keep these values, which tells them from
    // roots.
    cnt->head = cnt->tail = -1;
    cnt->open = 1;
    mu_bring_to_front(ctx, cnt);
    return cnt;
}

// Jump targets are byte offsets from the start of the list, the same unit as command_list.idx.
int command_offset(mu_Context* ctx, const mu_Command* cmd) {
    return (int)((const char*)cmd - ctx->command_list.items);
}

mu_Command* command_at(mu_Context* ctx, int offset) {
    return (mu_Command*)(ctx->command_list.items + offset);
}

// A jump command, taken from the reserve when needed; -1 when even that is
// used up (then the container is drawn inline where it was declared).
int push_jump(mu_Context* ctx, int dst) {
    int size = (int)((sizeof(mu_JumpCommand) + COMMAND_ALIGN - 1) / COMMAND_ALIGN * COMMAND_ALIGN);
    // Tested against the whole list, whereas mu_push_command stops JUMP_RESERVE earlier. Ordinary
    // drawing therefore cannot use up the room for jumps.
    if (ctx->command_list.idx + size > MU_COMMANDLIST_SIZE) {
        report_overflow(ctx, "command list");
        return -1;
    }
    int offset = ctx->command_list.idx;
    mu_Command* cmd = command_at(ctx, offset);
    cmd->base.type = MU_COMMAND_JUMP;
    cmd->base.size = size;
    cmd->jump.dst = dst;
    ctx->command_list.idx += size;
    return offset;
}

// Fills in a target that was unknown when the jump was pushed. A jump of -1, from a failed
// push_jump, is ignored.
void jump_to(mu_Context* ctx, int jump, int dst) {
    if (jump >= 0)
        command_at(ctx, jump)->jump.dst = dst;
}

// Walks outwards from the innermost container and stops at the first root. For a popup declared
// inside a window the walk ends at the popup, so a mouse over the window does not count for the
// popup's widgets.
bool in_hover_root(mu_Context* ctx) {
    int n = std::min(ctx->container_stack.idx, MU_CONTAINERSTACK_SIZE);
    for (int i = n - 1; i >= 0; i--) {
        if (ctx->container_stack.items[i] == ctx->hover_root)
            return true;
        // Only the root container counts, not panels inside it.
        if (ctx->container_stack.items[i]->head >= 0 || ctx->container_stack.items[i]->tail == -2)
            break;
    }
    return false;
}

// Needs the final cnt->rect, since the hover test below uses it. The head jump recorded here marks
// where the root's own commands begin.
void begin_root_container(mu_Context* ctx, mu_Container* cnt) {
    push(ctx, ctx->container_stack, cnt, "container stack");
    cnt->head = cnt->tail = -1;
    if (ctx->root_list.idx < MU_ROOTLIST_SIZE) {
        push(ctx, ctx->root_list, cnt, "root list");
        cnt->head = push_jump(ctx, -1);
    } else {
        report_overflow(ctx, "root list");
        cnt->tail = -2; // a root all the same, drawn where it stands
    }
    // The topmost root under the mouse receives it next frame.
    if (rect_overlaps_vec2(cnt->rect, ctx->mouse_pos) &&
        (!ctx->next_hover_root || cnt->zindex > ctx->next_hover_root->zindex))
        ctx->next_hover_root = cnt;
    // Roots start unclipped: they are drawn apart from whatever contains them.
    push(ctx, ctx->clip_stack, UNCLIPPED, "clip stack");
}

// Say the head jump is at offset 100 and a tail of 16 bytes is pushed at 500: both then lead to
// 516. mu_end later redirects the tail, while the head keeps skipping the body for whoever reads
// the parent.
void end_root_container(mu_Context* ctx) {
    mu_Container* cnt = mu_get_current_container(ctx);
    if (cnt && cnt->head >= 0) {
        cnt->tail = push_jump(ctx, -1);
        // Read in order, the parent's drawing skips this root entirely; it
        // is reached through the jumps linked in mu_end instead.
        jump_to(ctx, cnt->head, ctx->command_list.idx);
        if (cnt->tail >= 0)
            jump_to(ctx, cnt->tail, ctx->command_list.idx);
    }
    mu_pop_clip_rect(ctx);
    pop_container(ctx);
}

// Handles one axis: takes the drag, limits the scroll and draws the bar just outside the already
// narrowed body b. cs is the content size with padding included.
void scrollbar(mu_Context* ctx, mu_Container* cnt, mu_Rect* b, mu_Vec2 cs, bool vertical) {
    const int sz = ctx->style->scrollbar_size;
    int content = vertical ? cs.y : cs.x;
    int visible = vertical ? b->h : b->w;
    // The furthest scroll that still fills the view: 1000 of content in a view of 250 gives 750.
    // At zero or below there is no bar and the scroll returns to 0.
    int maxscroll = content - visible;
    int* scroll = vertical ? &cnt->scroll.y : &cnt->scroll.x;
    if (maxscroll > 0 && visible > 0 && sz > 0) {
        // The name differs by axis and is hashed under the container's own id, so two bars in one
        // container, or bars in two containers, do not share focus.
        mu_Id id = mu_get_id(ctx, vertical ? "!scrollbary" : "!scrollbarx", 11);
        mu_Rect base = *b;
        if (vertical) {
            base.x = b->x + b->w;
            base.w = sz;
        } else {
            base.y = b->y + b->h;
            base.h = sz;
        }
        mu_update_control(ctx, id, base, 0);
        int track = vertical ? base.h : base.w;
        // Wheel movement was added in mu_end without a limit; the clamp below brings it into range
        // together with the drag.
        long long moved = *scroll;
        // Mouse pixels are scaled up to content pixels: with content 1000 and a track of 250,
        // moving 5 pixels scrolls by 20. The wide type holds the product.
        if (ctx->focus == id && ctx->mouse_down == MU_MOUSE_LEFT && track > 0)
            moved += (long long)(vertical ? ctx->mouse_delta.y : ctx->mouse_delta.x) * content / track;
        *scroll = (int)std::clamp(moved, 0LL, (long long)maxscroll);
        ctx->draw_frame(ctx, base, MU_COLOR_SCROLLBASE);
        mu_Rect thumb = base;
        // The thumb covers the visible share of the track, but not less than thumb_size, so it can
        // still be grabbed: 250 * 250 / 1000 gives 62.
        int length = std::max(ctx->style->thumb_size, (int)((long long)track * visible / content));
        // Maps the scroll range onto the free part of the track: scroll 375 of 750 with track 250
        // and thumb 62 gives 94, the middle.
        long long travel = (long long)*scroll * (track - length) / maxscroll;
        if (vertical) {
            thumb.h = length;
            thumb.y += (int)travel;
        } else {
            thumb.w = length;
            thumb.x += (int)travel;
        }
        ctx->draw_frame(ctx, thumb, MU_COLOR_SCROLLTHUMB);
        // A later container overwrites an earlier one, so a scrollable panel takes the wheel from
        // the window around it. Without overflowing content it leaves the target alone.
        if (mu_mouse_over(ctx, *b))
            ctx->scroll_target = cnt;
    } else {
        *scroll = 0;
    }
}

void scrollbars(mu_Context* ctx, mu_Container* cnt, mu_Rect* body) {
    const int sz = ctx->style->scrollbar_size;
    // Measured last frame, so new content brings its bar one frame later. The padding is added
    // back because the layout body was shrunk by it on both sides.
    mu_Vec2 cs = cnt->content_size;
    cs.x += ctx->style->padding * 2;
    cs.y += ctx->style->padding * 2;
    // Clips to the body as it was before room is taken for the bars, so the bars themselves can be
    // drawn and clicked.
    mu_push_clip_rect(ctx, *body);
    // Room for the bars when the content does not fit.
    if (cs.y > body->h)
        body->w -= sz;
    // Uses the width already reduced by the vertical bar, so one bar can bring on the other:
    // content 95 fits a body of 100, but not the 88 left beside a bar of 12.
    if (cs.x > body->w)
        body->h -= sz;
    body->w = std::max(body->w, 0);
    body->h = std::max(body->h, 0);
    scrollbar(ctx, cnt, body, cs, true);
    scrollbar(ctx, cnt, body, cs, false);
    mu_pop_clip_rect(ctx);
}

// The bars come first because they narrow the body, on which the layout and the stored clip area
// both depend. Callers push cnt->body as the clip rectangle afterwards.
void push_container_body(mu_Context* ctx, mu_Container* cnt, mu_Rect body, int opt) {
    if (~opt & MU_OPT_NOSCROLL)
        scrollbars(ctx, cnt, &body);
    push_layout(ctx, expand_rect(body, -ctx->style->padding), cnt->scroll);
    cnt->body = body;
}

// Shift+click turns a number widget into a text field until Enter or a
// click elsewhere. True while it is one.
bool number_textbox(mu_Context* ctx, mu_Real* value, mu_Rect r, mu_Id id) {
    // The click counts when the widget was already hovered, an id that mu_update_control set in an
    // earlier call.
    if (ctx->mouse_pressed == MU_MOUSE_LEFT && (ctx->key_down & MU_KEY_SHIFT) && ctx->hover == id) {
        ctx->number_edit = id;
        // The text starts from the current value. There is one buffer per context, so a second
        // number widget that gets a shift-click takes over the editing.
        snprintf(ctx->number_edit_buf, sizeof ctx->number_edit_buf, MU_REAL_FMT, *value);
    }
    if (ctx->number_edit != id)
        return false;
    int res = mu_textbox_raw(ctx, ctx->number_edit_buf, sizeof ctx->number_edit_buf, id, r, 0);
    // Losing focus accepts the text just as Enter does; focus is gone when the press landed
    // outside the box.
    if ((res & MU_RES_SUBMIT) || ctx->focus != id) {
        // strtod reads the leading number, so "12px" gives 12. Infinities, NaN and magnitudes from
        // 1e30 up fail the test below.
        double typed = strtod(ctx->number_edit_buf, nullptr);
        if (std::isfinite(typed) && std::fabs(typed) < 1e30)
            *value = (mu_Real)typed; // anything else keeps the old value
        ctx->number_edit = 0;
        // False lets the calling widget go on as a normal slider or number in this same call,
        // where it limits and draws the new value and reports the change.
        return false;
    }
    return true;
}

// Shared by headers and tree nodes. The open state is stored as the mere presence of a pool entry,
// so a header left at its default takes no slot.
int header(mu_Context* ctx, const char* label, bool treenode, int opt) {
    mu_Id id = mu_get_id(ctx, label, (int)strlen(label));
    int idx = mu_pool_get(ctx, ctx->treenode_pool, MU_TREENODEPOOL_SIZE, id);
    int width = -1;
    mu_layout_row(ctx, 1, &width, 0);
    // A pool entry means "toggled away from the default".
    bool toggled = idx >= 0;
    mu_Rect r = mu_layout_next(ctx);
    mu_update_control(ctx, id, r, 0);
    // mu_update_control has just given focus on a press, so this holds in the frame of the press
    // and not while the button stays down.
    if (ctx->mouse_pressed == MU_MOUSE_LEFT && ctx->focus == id)
        toggled = !toggled;
    // An entry still toggled is refreshed so that it does not become the oldest; toggled back, it
    // is zeroed, which marks the slot free.
    if (idx >= 0) {
        if (toggled)
            mu_pool_update(ctx, ctx->treenode_pool, idx);
        else
            ctx->treenode_pool[idx] = {};
    } else if (toggled) {
        mu_pool_init(ctx, ctx->treenode_pool, MU_TREENODEPOOL_SIZE, id);
    }
    // The option reverses the meaning of an entry: by default it means open, with MU_OPT_EXPANDED
    // it means closed.
    bool expanded = (opt & MU_OPT_EXPANDED) ? !toggled : toggled;

    if (treenode) {
        if (ctx->hover == id)
            ctx->draw_frame(ctx, r, MU_COLOR_BUTTONHOVER);
    } else {
        mu_draw_control_frame(ctx, id, r, MU_COLOR_BUTTON, 0);
    }
    mu_draw_icon(ctx, expanded ? MU_ICON_EXPANDED : MU_ICON_COLLAPSED, mu_rect(r.x, r.y, r.h, r.h),
                 ctx->style->colors[MU_COLOR_TEXT]);
    // The icon takes a square as wide as the row is high. One padding is given back because
    // mu_draw_control_text adds it again.
    r.x += r.h - ctx->style->padding;
    r.w -= r.h - ctx->style->padding;
    mu_draw_control_text(ctx, label, r, MU_COLOR_TEXT, 0);
    return expanded ? MU_RES_ACTIVE : 0;
}

} // namespace

mu_Vec2 mu_vec2(int x, int y) {
    return {x, y};
}

mu_Rect mu_rect(int x, int y, int w, int h) {
    return {x, y, w, h};
}

// Channels are cut to their low 8 bits, not limited: 255 stays, 256 becomes 0.
mu_Color mu_color(int r, int g, int b, int a) {
    return {(unsigned char)r, (unsigned char)g, (unsigned char)b, (unsigned char)a};
}

// Clears the whole context, so text_width, text_height or a replacement draw_frame must be set
// after this call.
void mu_init(mu_Context* ctx) {
    memset((void*)ctx, 0, sizeof *ctx);
    ctx->draw_frame = default_draw_frame;
    ctx->_style = DEFAULT_STYLE;
    // Points into the context itself; a byte copy of the context would still use the style of the
    // one it was copied from.
    ctx->style = &ctx->_style;
    // Differs from frame 0, so an overflow before the first mu_begin is logged too.
    ctx->overflow_logged_frame = -1;
}

void mu_begin(mu_Context* ctx) {
    // The stacks and lists restart from empty, so an unbalanced frame does not carry over.
    // Containers, pools, focus and hover are kept.
    ctx->command_list.idx = 0;
    ctx->root_list.idx = 0;
    ctx->container_stack.idx = 0;
    ctx->clip_stack.idx = 0;
    ctx->id_stack.idx = 0;
    ctx->layout_stack.idx = 0;
    ctx->command_start = 0;
    ctx->scroll_target = nullptr;
    // Which root is topmost under the mouse is known only once the roots have been declared, so
    // this frame uses the answer of the last one.
    ctx->hover_root = ctx->next_hover_root;
    ctx->next_hover_root = nullptr;
    // Movement since the last mu_end; the new position must be fed in before mu_begin to count in
    // this frame.
    ctx->mouse_delta.x = ctx->mouse_pos.x - ctx->last_mouse_pos.x;
    ctx->mouse_delta.y = ctx->mouse_pos.y - ctx->last_mouse_pos.y;
    // The first frame is therefore 1, which leaves last_update 0 free to mean an empty pool slot.
    ctx->frame++;
}

void mu_end(mu_Context* ctx) {
    // Every begin needs its end; an unbalanced screen is a programming error.
    if (ctx->container_stack.idx != 0)
        report_overflow(ctx, "container stack (unbalanced)");
    if (ctx->clip_stack.idx != 0)
        report_overflow(ctx, "clip stack (unbalanced)");
    if (ctx->id_stack.idx != 0)
        report_overflow(ctx, "id stack (unbalanced)");
    if (ctx->layout_stack.idx != 0)
        report_overflow(ctx, "layout stack (unbalanced)");

    // Applied after the declarations, when the last scrollable body under the mouse is known. It
    // shows next frame.
    if (ctx->scroll_target) {
        ctx->scroll_target->scroll.x += ctx->scroll_delta.x;
        ctx->scroll_target->scroll.y += ctx->scroll_delta.y;
    }
    // No widget with the focused id was declared this frame, so focus would stay with something no
    // longer on screen.
    if (!ctx->updated_focus)
        ctx->focus = 0;
    ctx->updated_focus = 0;
    // A click brings the window under the mouse to the front.
    if (ctx->mouse_pressed && ctx->next_hover_root && ctx->next_hover_root->zindex < ctx->last_zindex &&
        ctx->next_hover_root->zindex >= 0)
        mu_bring_to_front(ctx, ctx->next_hover_root);

    // Presses, typed text and wheel movement last one frame and are cleared once the widgets have
    // seen them. key_down and mouse_down stay until the release arrives.
    ctx->key_pressed = 0;
    ctx->input_text[0] = '\0';
    ctx->mouse_pressed = 0;
    ctx->scroll_delta = mu_vec2(0, 0);
    ctx->last_mouse_pos = ctx->mouse_pos;

    // Roots back to front; each one's tail leads on to the next one's body.
    int n = std::min(ctx->root_list.idx, MU_ROOTLIST_SIZE);
    // Ascending zindex puts the backmost first, because what is drawn later covers what came
    // before.
    std::stable_sort(ctx->root_list.items, ctx->root_list.items + n,
                     [](const mu_Container* a, const mu_Container* b) { return a->zindex < b->zindex; });
    int jump_size = (int)((sizeof(mu_JumpCommand) + COMMAND_ALIGN - 1) / COMMAND_ALIGN * COMMAND_ALIGN);
    mu_Container* previous = nullptr;
    for (int i = 0; i < n; i++) {
        mu_Container* cnt = ctx->root_list.items[i];
        if (cnt->head < 0 || cnt->tail < 0)
            continue;
        // Reading starts just behind the head jump; entering at the head itself would skip the
        // root.
        int body = cnt->head + jump_size;
        // With A behind B, reading starts at A's body, A's tail leads to B's body and B's tail to
        // the end of the list.
        if (previous)
            jump_to(ctx, previous->tail, body);
        else
            ctx->command_start = body;
        previous = cnt;
    }
    if (previous)
        jump_to(ctx, previous->tail, ctx->command_list.idx);
}

// Also marks focus as updated, so that mu_end does not clear what was set here.
void mu_set_focus(mu_Context* ctx, mu_Id id) {
    ctx->focus = id;
    ctx->updated_focus = 1;
}

// The enclosing id is the seed, so "OK" in two windows gives two ids, while "OK" twice in the same
// scope gives one. last_id is also how panels and tree nodes pick up the id just made.
mu_Id mu_get_id(mu_Context* ctx, const void* data, int size) {
    mu_Id* seed = top(ctx->id_stack);
    mu_Id id = hash_bytes(seed ? *seed : HASH_INITIAL, data, std::max(size, 0));
    ctx->last_id = id;
    return id;
}

void mu_push_id(mu_Context* ctx, const void* data, int size) {
    push(ctx, ctx->id_stack, mu_get_id(ctx, data, size), "id stack");
}

void mu_pop_id(mu_Context* ctx) {
    pop(ctx, ctx->id_stack, "id stack");
}

// Intersecting with the current rectangle means a nested clip can shrink the area but not widen
// it. Roots escape this by pushing UNCLIPPED onto the stack directly.
void mu_push_clip_rect(mu_Context* ctx, mu_Rect rect) {
    mu_Rect last = mu_get_clip_rect(ctx);
    push(ctx, ctx->clip_stack, intersect_rects(rect, last), "clip stack");
}

void mu_pop_clip_rect(mu_Context* ctx) {
    pop(ctx, ctx->clip_stack, "clip stack");
}

mu_Rect mu_get_clip_rect(mu_Context* ctx) {
    mu_Rect* r = top(ctx->clip_stack);
    return r ? *r : UNCLIPPED;
}

// Returns 0 when the rectangle is wholly inside. The first test is strict, so one that just
// touches the edge from outside counts as partly clipped.
int mu_check_clip(mu_Context* ctx, mu_Rect r) {
    mu_Rect cr = mu_get_clip_rect(ctx);
    if (r.x > cr.x + cr.w || r.x + r.w < cr.x || r.y > cr.y + cr.h || r.y + r.h < cr.y)
        return MU_CLIP_ALL;
    if (r.x >= cr.x && r.x + r.w <= cr.x + cr.w && r.y >= cr.y && r.y + r.h <= cr.y + cr.h)
        return 0;
    return MU_CLIP_PART;
}

mu_Container* mu_get_current_container(mu_Context* ctx) {
    mu_Container** cnt = top(ctx->container_stack);
    return cnt ? *cnt : nullptr;
}

// The name is hashed under the current id stack, so the call must come from the same id scope as
// the matching begin. An unknown name creates an open container.
mu_Container* mu_get_container(mu_Context* ctx, const char* name) {
    mu_Id id = mu_get_id(ctx, name, (int)strlen(name));
    return get_container(ctx, id, 0);
}

// The counter only rises, so the newest caller gets a zindex above those handed out before.
void mu_bring_to_front(mu_Context* ctx, mu_Container* cnt) {
    if (cnt)
        cnt->zindex = ++ctx->last_zindex;
}

// Takes the slot unused for longest. At frame 50, slots last used at 50, 48 and 0 yield the third;
// starting oldest at the current frame rules out slots already used in this one.
int mu_pool_init(mu_Context* ctx, mu_PoolItem* items, int len, mu_Id id) {
    int n = -1, oldest = ctx->frame;
    for (int i = 0; i < len; i++)
        if (items[i].last_update < oldest) {
            oldest = items[i].last_update;
            n = i;
        }
    if (n < 0) {
        // Every slot is in use this very frame: refuse rather than take one.
        report_overflow(ctx, items == ctx->container_pool ? "container pool" : "tree node pool");
        return -1;
    }
    items[n].id = id;
    mu_pool_update(ctx, items, n);
    return n;
}

// A zeroed slot has id 0, so the last_update test keeps it from matching an id of 0.
int mu_pool_get(mu_Context* ctx, mu_PoolItem* items, int len, mu_Id id) {
    for (int i = 0; i < len; i++)
        if (items[i].id == id && items[i].last_update != 0)
            return i;
    return -1;
}

void mu_pool_update(mu_Context* ctx, mu_PoolItem* items, int idx) {
    items[idx].last_update = ctx->frame;
}

void mu_input_mousemove(mu_Context* ctx, int x, int y) {
    ctx->mouse_pos = mu_vec2(x, y);
}

// mouse_pressed survives a release before the next frame, so a click shorter than a frame is not
// lost.
void mu_input_mousedown(mu_Context* ctx, int x, int y, int btn) {
    mu_input_mousemove(ctx, x, y);
    ctx->mouse_down |= btn;
    ctx->mouse_pressed |= btn;
}

void mu_input_mouseup(mu_Context* ctx, int x, int y, int btn) {
    mu_input_mousemove(ctx, x, y);
    ctx->mouse_down &= ~btn;
}

void mu_input_scroll(mu_Context* ctx, int x, int y) {
    // Saturating, so a flood of wheel events cannot overflow.
    ctx->scroll_delta.x = (int)std::clamp((long long)ctx->scroll_delta.x + x, -0x1000000LL, 0x1000000LL);
    ctx->scroll_delta.y = (int)std::clamp((long long)ctx->scroll_delta.y + y, -0x1000000LL, 0x1000000LL);
}

void mu_input_keydown(mu_Context* ctx, int key) {
    ctx->key_pressed |= key;
    ctx->key_down |= key;
}

void mu_input_keyup(mu_Context* ctx, int key) {
    ctx->key_down &= ~key;
}

// Collects the text of several events until mu_end clears it. One byte is kept for the terminator,
// and what goes beyond the buffer is dropped.
void mu_input_text(mu_Context* ctx, const char* text) {
    if (!text)
        return;
    size_t len = strnlen(ctx->input_text, sizeof ctx->input_text);
    size_t room = sizeof ctx->input_text - 1 - len;
    size_t n = strnlen(text, room);
    memcpy(ctx->input_text + len, text, n);
    ctx->input_text[len + n] = '\0';
}

// Returns uninitialised room that may hold bytes from an earlier frame, so the caller fills in the
// remaining fields. Null means the list is full and the drawing is to be skipped.
mu_Command* mu_push_command(mu_Context* ctx, int type, int size) {
    // With an alignment of 8, a size of 21 becomes 24.
    size = (size + COMMAND_ALIGN - 1) / COMMAND_ALIGN * COMMAND_ALIGN;
    if (size <= 0 || ctx->command_list.idx + size > MU_COMMANDLIST_SIZE - JUMP_RESERVE) {
        report_overflow(ctx, "command list");
        return nullptr;
    }
    mu_Command* cmd = command_at(ctx, ctx->command_list.idx);
    cmd->base.type = type;
    cmd->base.size = size;
    ctx->command_list.idx += size;
    return cmd;
}

// Start with *cmd null and call until it returns 0. It must follow mu_end, since before that the
// tails are not linked in depth order.
int mu_next_command(mu_Context* ctx, mu_Command** cmd) {
    int end = ctx->command_list.idx;
    int pos = *cmd ? command_offset(ctx, *cmd) + (*cmd)->base.size : ctx->command_start;
    // Jumps only move between recorded commands; the bound guards the loop.
    for (int steps = 0; pos >= 0 && pos < end && steps <= 2 * MU_ROOTLIST_SIZE + 2; steps++) {
        mu_Command* c = command_at(ctx, pos);
        if (c->type != MU_COMMAND_JUMP) {
            *cmd = c;
            return 1;
        }
        // Jumps are followed here and not returned, so the caller sees drawing and clip commands
        // alone.
        pos = c->jump.dst;
    }
    return 0;
}

// Records a clip for the renderer; the clip stack is not touched. Text and icons need it because
// they cannot be trimmed the way a rectangle can.
void mu_set_clip(mu_Context* ctx, mu_Rect rect) {
    mu_Command* cmd = mu_push_command(ctx, MU_COMMAND_CLIP, sizeof(mu_ClipCommand));
    if (cmd)
        cmd->clip.rect = rect;
}

void mu_draw_rect(mu_Context* ctx, mu_Rect rect, mu_Color color) {
    // Trimmed while recording, so rectangles need no clip command around them.
    rect = intersect_rects(rect, mu_get_clip_rect(ctx));
    if (rect.w <= 0 || rect.h <= 0)
        return;
    mu_Command* cmd = mu_push_command(ctx, MU_COMMAND_RECT, sizeof(mu_RectCommand));
    if (cmd) {
        cmd->rect.rect = rect;
        cmd->rect.color = color;
    }
}

// The horizontal edges stop one pixel short at both ends, so the corners are drawn once. Otherwise
// a translucent colour, as used by mu_checkbox, would be darker or lighter there.
void mu_draw_box(mu_Context* ctx, mu_Rect rect, mu_Color color) {
    mu_draw_rect(ctx, mu_rect(rect.x + 1, rect.y, rect.w - 2, 1), color);
    mu_draw_rect(ctx, mu_rect(rect.x + 1, rect.y + rect.h - 1, rect.w - 2, 1), color);
    mu_draw_rect(ctx, mu_rect(rect.x, rect.y, 1, rect.h), color);
    mu_draw_rect(ctx, mu_rect(rect.x + rect.w - 1, rect.y, 1, rect.h), color);
}

void mu_draw_text(mu_Context* ctx, mu_Font font, const char* str, int len, mu_Vec2 pos, mu_Color color) {
    if (!str)
        return;
    // A text longer than the command list could not be recorded anyway, so the search for its end
    // stops there.
    if (len < 0)
        len = (int)strnlen(str, MU_COMMANDLIST_SIZE);
    if (len == 0)
        return;
    mu_Rect rect = mu_rect(pos.x, pos.y, ctx->text_width ? ctx->text_width(font, str, len) : 0,
                           ctx->text_height ? ctx->text_height(font) : 0);
    int clipped = mu_check_clip(ctx, rect);
    if (clipped == MU_CLIP_ALL)
        return;
    if (clipped == MU_CLIP_PART)
        mu_set_clip(ctx, mu_get_clip_rect(ctx));
    // The command is as long as its text: the offset of str, the bytes and a terminator.
    mu_Command* cmd = mu_push_command(ctx, MU_COMMAND_TEXT, (int)(offsetof(mu_TextCommand, str) + len + 1));
    if (cmd) {
        // The bytes are copied, so the caller's buffer may change or go away before the commands
        // are read.
        memcpy((char*)cmd + offsetof(mu_TextCommand, str), str, len);
        ((char*)cmd)[offsetof(mu_TextCommand, str) + len] = '\0';
        cmd->text.pos = pos;
        cmd->text.color = color;
        cmd->text.font = font;
    }
    // Lifts the clip again, so that it does not cut the commands recorded after this one.
    if (clipped == MU_CLIP_PART)
        mu_set_clip(ctx, UNCLIPPED);
}

void mu_draw_icon(mu_Context* ctx, int id, mu_Rect rect, mu_Color color) {
    int clipped = mu_check_clip(ctx, rect);
    if (clipped == MU_CLIP_ALL)
        return;
    if (clipped == MU_CLIP_PART)
        mu_set_clip(ctx, mu_get_clip_rect(ctx));
    mu_Command* cmd = mu_push_command(ctx, MU_COMMAND_ICON, sizeof(mu_IconCommand));
    if (cmd) {
        cmd->icon.id = id;
        cmd->icon.rect = rect;
        cmd->icon.color = color;
    }
    if (clipped == MU_CLIP_PART)
        mu_set_clip(ctx, UNCLIPPED);
}

// Starts a new row. The widths are copied, so a local array will do; null sets them to 0, which
// mu_layout_next reads as the default width.
void mu_layout_row(mu_Context* ctx, int items, const int* widths, int height) {
    mu_Layout* layout = get_layout(ctx);
    if (items > MU_MAX_WIDTHS) {
        report_overflow(ctx, "layout row widths");
        items = MU_MAX_WIDTHS;
    }
    if (items < 0)
        items = 0;
    if (widths)
        memcpy(layout->widths, widths, items * sizeof widths[0]);
    else
        memset(layout->widths, 0, sizeof layout->widths);
    layout->items = items;
    // next_row lies below the tallest cell so far, so a new row does not run into the old one.
    layout->position = mu_vec2(layout->indent, layout->next_row);
    layout->size.y = height;
    layout->item_index = 0;
}

// Takes effect in rows of 0 items; other rows read their widths from the array.
void mu_layout_width(mu_Context* ctx, int width) {
    get_layout(ctx)->size.x = width;
}

void mu_layout_height(mu_Context* ctx, int height) {
    get_layout(ctx)->size.y = height;
}

// Uses up one cell of the parent and makes it the body of a nested layout with its own rows.
void mu_layout_begin_column(mu_Context* ctx) {
    push_layout(ctx, mu_layout_next(ctx), mu_vec2(0, 0));
}

void mu_layout_end_column(mu_Context* ctx) {
    // Needs the column and its parent on the stack; with fewer, the pop would take the container's
    // own layout.
    if (ctx->layout_stack.idx < 2) {
        report_overflow(ctx, "layout stack (column ended outside one)");
        return;
    }
    mu_Layout column = *get_layout(ctx);
    pop(ctx, ctx->layout_stack, "layout stack");
    mu_Layout* parent = get_layout(ctx);
    // The parent's cursor moves past whatever the column holds.
    parent->position.x = std::max(parent->position.x, column.max.x + ctx->style->spacing - parent->body.x);
    // next_row is relative to each layout's body: a column at y 150 with next_row 80, inside a
    // parent at 100, puts the parent's next row at 130.
    parent->next_row = std::max(parent->next_row, column.next_row + column.body.y - parent->body.y);
    // The extents are screen positions already, so they need no conversion.
    parent->max.x = std::max(parent->max.x, column.max.x);
    parent->max.y = std::max(parent->max.y, column.max.y);
}

// Applies to the next cell alone. A relative rectangle is offset by the body and moves the row on;
// an absolute one is returned as it is and affects neither the cursor nor the content size.
void mu_layout_set_next(mu_Context* ctx, mu_Rect r, int relative) {
    mu_Layout* layout = get_layout(ctx);
    layout->next = r;
    layout->next_type = relative ? RELATIVE : ABSOLUTE;
}

int mu_layout_next_row_y(mu_Context* ctx) {
    mu_Layout* layout = get_layout(ctx);
    return layout->body.y + layout->next_row;
}

// Works in coordinates relative to the body until the end, then shifts the result to the screen.
// Sizes follow one rule: positive is exact, 0 is the style's default, negative is measured from
// the far edge.
mu_Rect mu_layout_next(mu_Context* ctx) {
    mu_Layout* layout = get_layout(ctx);
    mu_Style* style = ctx->style;
    mu_Rect res;
    if (layout->next_type) {
        int type = layout->next_type;
        layout->next_type = 0;
        res = layout->next;
        if (type == ABSOLUTE) {
            ctx->last_rect = res;
            return res;
        }
    } else {
        // A row of n items wraps after n cells; a row of 0 items never wraps.
        if (layout->items > 0 && layout->item_index >= layout->items) {
            // The next row keeps this row's widths.
            int widths[MU_MAX_WIDTHS];
            // Copied out first, because mu_layout_row would otherwise copy the layout's array onto
            // itself.
            memcpy(widths, layout->widths, sizeof widths);
            mu_layout_row(ctx, layout->items, widths, layout->size.y);
        }
        res.x = layout->position.x;
        res.y = layout->position.y;
        res.w = layout->items > 0 ? layout->widths[layout->item_index] : layout->size.x;
        res.h = layout->size.y;
        // With the default style this gives 68 + 2 * 5 = 78; the height below gives 10 + 2 * 5 =
        // 20.
        if (res.w == 0)
            res.w = style->size.x + style->padding * 2;
        if (res.h == 0)
            res.h = style->size.y + style->padding * 2;
        // In a body of 300 at x 100, a width of -1 gives 200 and reaches the edge, while -51 gives
        // 150 and leaves 50 free.
        if (res.w < 0)
            res.w += layout->body.w - res.x + 1;
        if (res.h < 0)
            res.h += layout->body.h - res.y + 1;
        res.w = std::max(res.w, 0);
        res.h = std::max(res.h, 0);
        if (layout->items > 0)
            layout->item_index++;
    }
    layout->position.x += res.w + style->spacing;
    // The maximum keeps the row as high as its tallest cell, even when a lower one follows.
    layout->next_row = std::max(layout->next_row, res.y + res.h + style->spacing);
    res.x += layout->body.x;
    res.y += layout->body.y;
    // This extent becomes the content size in pop_container.
    layout->max.x = std::max(layout->max.x, res.x + res.w);
    layout->max.y = std::max(layout->max.y, res.y + res.h);
    ctx->last_rect = res;
    return res;
}

// Pass a colour whose next two entries are its hover and focus shades. Focus wins over hover.
void mu_draw_control_frame(mu_Context* ctx, mu_Id id, mu_Rect rect, int colorid, int opt) {
    if (opt & MU_OPT_NOFRAME)
        return;
    colorid += (ctx->focus == id) ? 2 : (ctx->hover == id) ? 1 : 0;
    ctx->draw_frame(ctx, rect, colorid);
}

void mu_draw_control_text(mu_Context* ctx, const char* str, mu_Rect rect, int colorid, int opt) {
    if (!str)
        return;
    mu_Font font = ctx->style->font;
    int tw = text_width(ctx, str, -1);
    mu_push_clip_rect(ctx, rect);
    mu_Vec2 pos;
    pos.y = rect.y + (rect.h - text_height(ctx)) / 2;
    // Text wider than the cell starts left of it, so both ends are cut: 70 in a cell of 50 starts
    // at -10.
    if (opt & MU_OPT_ALIGNCENTER)
        pos.x = rect.x + (rect.w - tw) / 2;
    else if (opt & MU_OPT_ALIGNRIGHT)
        pos.x = rect.x + rect.w - tw - ctx->style->padding;
    else
        pos.x = rect.x + ctx->style->padding;
    mu_draw_text(ctx, font, str, -1, pos, ctx->style->colors[colorid]);
    mu_pop_clip_rect(ctx);
}

// The clip test keeps widgets scrolled out of view from reacting, and the root test those covered
// by another window.
int mu_mouse_over(mu_Context* ctx, mu_Rect rect) {
    return rect_overlaps_vec2(rect, ctx->mouse_pos) && rect_overlaps_vec2(mu_get_clip_rect(ctx), ctx->mouse_pos) &&
           in_hover_root(ctx);
}

// Must run before a widget looks at focus, since a press turns into focus here. It also tells
// mu_end that the focused widget still exists.
void mu_update_control(mu_Context* ctx, mu_Id id, mu_Rect rect, int opt) {
    int mouseover = mu_mouse_over(ctx, rect);
    if (ctx->focus == id)
        ctx->updated_focus = 1;
    if (opt & MU_OPT_NOINTERACT)
        return;
    // Hover changes only with the buttons up, so dragging across other widgets does not pick them
    // up.
    if (mouseover && !ctx->mouse_down)
        ctx->hover = id;
    if (ctx->focus == id) {
        if (ctx->mouse_pressed && !mouseover)
            mu_set_focus(ctx, 0);
        // Focus normally ends with the release of the button; MU_OPT_HOLDFOCUS keeps it, so a text
        // box can go on taking keys.
        if (!ctx->mouse_down && ~opt & MU_OPT_HOLDFOCUS)
            mu_set_focus(ctx, 0);
    }
    // Comes after the release test, so a press and release within one frame still leave focus set
    // for the widget's own click test.
    if (ctx->hover == id) {
        if (ctx->mouse_pressed)
            mu_set_focus(ctx, id);
        else if (!mouseover)
            ctx->hover = 0;
    }
}

// Wraps at spaces and breaks at newlines, one layout row per line, inside a column so that the
// text as a whole takes one cell of the caller's row.
void mu_text(mu_Context* ctx, const char* text) {
    if (!text)
        return;
    mu_Font font = ctx->style->font;
    mu_Color color = ctx->style->colors[MU_COLOR_TEXT];
    mu_layout_begin_column(ctx);
    int width = -1;
    mu_layout_row(ctx, 1, &width, text_height(ctx));
    const char* p = text;
    const char* end = p;
    do {
        mu_Rect r = mu_layout_next(ctx);
        int w = 0;
        const char* start = p;
        end = p;
        // Whole words while they fit; a word wider than the cell goes alone.
        do {
            const char* word = p;
            while (*p && *p != ' ' && *p != '\n')
                p++;
            w += text_width(ctx, word, (int)(p - word));
            // Leaves with p behind the word that did not fit and end still at the separator before
            // it. The end != start test lets the first word of a line through whatever its width.
            if (w > r.w && end != start)
                break;
            w += text_width(ctx, p, 1);
            end = p++;
        } while (*end && *end != '\n');
        mu_draw_text(ctx, font, start, (int)(end - start), mu_vec2(r.x, r.y), color);
        // Skips the separator, and after a break goes back to the start of the word that did not
        // fit. With room for "aa" alone, "aa bb" draws "aa" and resumes at "bb".
        p = end + 1;
    } while (*end);
    mu_layout_end_column(ctx);
}

void mu_label(mu_Context* ctx, const char* text) {
    mu_draw_control_text(ctx, text, mu_layout_next(ctx), MU_COLOR_TEXT, 0);
}

int mu_button_ex(mu_Context* ctx, const char* label, int icon, int opt) {
    int res = 0;
    // Two buttons with the same label in one scope share an id; push a distinguishing id around
    // them. An empty label falls back to the icon's number.
    mu_Id id = label && label[0] ? mu_get_id(ctx, label, (int)strlen(label)) : mu_get_id(ctx, &icon, sizeof icon);
    mu_Rect r = mu_layout_next(ctx);
    mu_update_control(ctx, id, r, opt);
    // Fires on the press, not the release, and for the left button alone, since the mask must
    // equal it.
    if (ctx->mouse_pressed == MU_MOUSE_LEFT && ctx->focus == id)
        res |= MU_RES_SUBMIT;
    mu_draw_control_frame(ctx, id, r, MU_COLOR_BUTTON, opt);
    if (label)
        mu_draw_control_text(ctx, label, r, MU_COLOR_TEXT, opt);
    if (icon)
        mu_draw_icon(ctx, icon, r, ctx->style->colors[MU_COLOR_TEXT]);
    return res;
}

int mu_checkbox(mu_Context* ctx, const char* label, int* state) {
    int res = 0;
    // Hashes the address of the variable, not its value, so the id stays the same while the tick
    // changes. The variable must stay in one place between frames.
    mu_Id id = mu_get_id(ctx, &state, sizeof state);
    mu_Rect r = mu_layout_next(ctx);
    mu_Rect box = mu_rect(r.x, r.y, r.h, r.h);
    // The whole cell reacts, so a click on the label toggles the box as well.
    mu_update_control(ctx, id, r, 0);
    if (ctx->mouse_pressed == MU_MOUSE_LEFT && ctx->focus == id) {
        res |= MU_RES_CHANGE;
        *state = !*state;
    }
    // Ticked or not, the box stands out from a dark panel: a button-grey
    // face and a light edge.
    mu_draw_control_frame(ctx, id, box, MU_COLOR_BUTTON, 0);
    mu_Color edge = ctx->style->colors[MU_COLOR_TEXT];
    edge.a = 160;
    mu_draw_box(ctx, box, edge);
    if (*state)
        mu_draw_icon(ctx, MU_ICON_CHECK, box, ctx->style->colors[MU_COLOR_TEXT]);
    r = mu_rect(r.x + box.w, r.y, r.w - box.w, r.h);
    mu_draw_control_text(ctx, label, r, MU_COLOR_TEXT, 0);
    return res;
}

// Edits at the end of the text; there is no cursor to move. The caller supplies the id so that
// number_textbox can reuse the id of the number it replaces.
int mu_textbox_raw(mu_Context* ctx, char* buf, int bufsz, mu_Id id, mu_Rect r, int opt) {
    int res = 0;
    if (!buf || bufsz <= 0)
        return 0;
    mu_update_control(ctx, id, r, opt | MU_OPT_HOLDFOCUS);
    int len = (int)strnlen(buf, bufsz);
    if (len >= bufsz) { // not terminated inside its size: cut it there
        len = bufsz - 1;
        buf[len] = '\0';
    }
    if (ctx->focus == id) {
        // Takes as many bytes as fit before the terminator and leaves the rest of the typed text
        // out.
        int n = std::min(bufsz - len - 1, (int)strnlen(ctx->input_text, sizeof ctx->input_text));
        if (n > 0) {
            memcpy(buf + len, ctx->input_text, n);
            len += n;
            buf[len] = '\0';
            res |= MU_RES_CHANGE;
        }
        if ((ctx->key_pressed & MU_KEY_BACKSPACE) && len > 0) {
            // One character back, with its UTF-8 continuation bytes.
            do
                len--;
            while (len > 0 && ((unsigned char)buf[len] & 0xc0) == 0x80);
            buf[len] = '\0';
            res |= MU_RES_CHANGE;
        }
        if (ctx->key_pressed & MU_KEY_RETURN) {
            // Focus is dropped before drawing, so in this same frame the box already appears
            // without its caret.
            mu_set_focus(ctx, 0);
            res |= MU_RES_SUBMIT;
        }
    }

    mu_draw_control_frame(ctx, id, r, MU_COLOR_BASE, opt);
    if (ctx->focus == id) {
        mu_Color color = ctx->style->colors[MU_COLOR_TEXT];
        mu_Font font = ctx->style->font;
        int textw = text_width(ctx, buf, -1);
        int texth = text_height(ctx);
        // The end of the text stays in view while typing.
        int ofx = r.w - ctx->style->padding - textw - 1;
        // In a box of 100 with padding 5, a text of 40 starts at 5. One of 120 starts at -26,
        // which puts the caret at 94, still inside.
        int textx = r.x + std::min(ofx, ctx->style->padding);
        int texty = r.y + (r.h - texth) / 2;
        mu_push_clip_rect(ctx, r);
        mu_draw_text(ctx, font, buf, -1, mu_vec2(textx, texty), color);
        mu_draw_rect(ctx, mu_rect(textx + textw, texty, 1, texth), color);
        mu_pop_clip_rect(ctx);
    } else {
        mu_draw_control_text(ctx, buf, r, MU_COLOR_TEXT, opt);
    }
    return res;
}

int mu_textbox_ex(mu_Context* ctx, char* buf, int bufsz, int opt) {
    // The id comes from the buffer's address, so the same buffer must be passed every frame.
    mu_Id id = mu_get_id(ctx, &buf, sizeof buf);
    mu_Rect r = mu_layout_next(ctx);
    return mu_textbox_raw(ctx, buf, bufsz, id, r, opt);
}

// Returns 0 while the value is being typed; the change is reported once the typing ends.
int mu_slider_ex(mu_Context* ctx, mu_Real* value, mu_Real low, mu_Real high, mu_Real step, const char* fmt, int opt) {
    int res = 0;
    // Taken before number_textbox may write, so a typed value counts as a change below.
    mu_Real last = *value;
    mu_Id id = mu_get_id(ctx, &value, sizeof value);
    mu_Rect base = mu_layout_next(ctx);
    if (number_textbox(ctx, value, base, id))
        return res;
    mu_Real v = *value;
    mu_update_control(ctx, id, base, opt);
    // Follows the mouse position, not its movement: from 0 to 10 over 200 pixels, a press 50
    // pixels in gives 2.5. Including mouse_pressed catches a click that is already released.
    if (ctx->focus == id && (ctx->mouse_down | ctx->mouse_pressed) == MU_MOUSE_LEFT && base.w > 0)
        v = low + (mu_Real)(ctx->mouse_pos.x - base.x) * (high - low) / (mu_Real)base.w;
    // Rounds to the nearest multiple of step, counted from 0 and not from low: 2.5 with step 1
    // becomes 3. The limits come after, so they hold even when they are not multiples themselves.
    if (step > 0)
        v = std::floor((v + step / 2) / step) * step;
    if (!(v >= std::min(low, high)))
        v = std::min(low, high); // also takes a NaN to the low end
    if (v > std::max(low, high))
        v = std::max(low, high);
    *value = v;
    // Also true when rounding or the limits altered the value passed in, without any input.
    if (last != v)
        res |= MU_RES_CHANGE;

    mu_draw_control_frame(ctx, id, base, MU_COLOR_BASE, opt);
    int w = ctx->style->thumb_size;
    mu_Real span = high - low;
    // The thumb's left edge moves over the width less its own, so it stays inside: 3 of 10 on 200
    // pixels with a thumb of 8 gives 57. Equal limits would divide by zero.
    int x = span != 0 ? (int)((v - low) * (mu_Real)(base.w - w) / span) : 0;
    mu_Rect thumb = mu_rect(base.x + x, base.y, w, base.h);
    mu_draw_control_frame(ctx, id, thumb, MU_COLOR_BUTTON, opt);
    char buf[MU_MAX_FMT + 1];
    // The format gets a single double, so a caller's own format must expect just that. Longer text
    // is cut to the buffer.
    snprintf(buf, sizeof buf, fmt ? fmt : MU_SLIDER_FMT, (double)v);
    mu_draw_control_text(ctx, buf, base, MU_COLOR_TEXT, opt);
    return res;
}

// Has no limits of its own, so a caller that needs a range applies it afterwards.
int mu_number_ex(mu_Context* ctx, mu_Real* value, mu_Real step, const char* fmt, int opt) {
    int res = 0;
    mu_Id id = mu_get_id(ctx, &value, sizeof value);
    mu_Rect base = mu_layout_next(ctx);
    mu_Real last = *value;
    if (number_textbox(ctx, value, base, id))
        return res;
    mu_update_control(ctx, id, base, opt);
    // Dragging moves the value from where it was, by step per pixel.
    if (ctx->focus == id && ctx->mouse_down == MU_MOUSE_LEFT)
        *value += (mu_Real)ctx->mouse_delta.x * step;
    if (*value != last)
        res |= MU_RES_CHANGE;
    mu_draw_control_frame(ctx, id, base, MU_COLOR_BASE, opt);
    char buf[MU_MAX_FMT + 1];
    snprintf(buf, sizeof buf, fmt ? fmt : MU_SLIDER_FMT, (double)*value);
    mu_draw_control_text(ctx, buf, base, MU_COLOR_TEXT, opt);
    return res;
}

int mu_header_ex(mu_Context* ctx, const char* label, int opt) {
    return header(ctx, label ? label : "", false, opt);
}

// Call mu_end_treenode only when this returns non-zero; a closed node has pushed nothing to undo.
int mu_begin_treenode_ex(mu_Context* ctx, const char* label, int opt) {
    int res = header(ctx, label ? label : "", true, opt);
    if (res & MU_RES_ACTIVE) {
        // Rows started from here on are indented; the header's own cell has already been placed.
        get_layout(ctx)->indent += ctx->style->indent;
        // last_id is still the header's id, so children in two nodes can have the same label.
        push(ctx, ctx->id_stack, ctx->last_id, "id stack");
    }
    return res;
}

void mu_end_treenode(mu_Context* ctx) {
    get_layout(ctx)->indent -= ctx->style->indent;
    mu_pop_id(ctx);
}

// Moves the rectangle (at its size) into the bounds, its top-left corner
// first when it is larger.
static void keep_inside(mu_Rect* r, mu_Rect bounds) {
    // In bounds 800 wide, a popup of 200 at x 700 moves to 600. One of 900 would go to -100 and is
    // brought back to 0.
    r->x = std::max(bounds.x, std::min(r->x, bounds.x + bounds.w - r->w));
    r->y = std::max(bounds.y, std::min(r->y, bounds.y + bounds.h - r->h));
}

// Call mu_end_window only when this returns non-zero. Dragging and resizing change cnt->rect for
// the next frame, while this one is drawn from the copy in rect.
int mu_begin_window_ex(mu_Context* ctx, const char* title, mu_Rect rect, int opt) {
    if (!title)
        title = "";
    mu_Id id = mu_get_id(ctx, title, (int)strlen(title));
    mu_Container* cnt = get_container(ctx, id, opt);
    if (!cnt || !cnt->open)
        return 0;
    push(ctx, ctx->id_stack, id, "id stack");

    // The caller's rectangle counts the first time; afterwards the container keeps the place and
    // size the user gave it.
    if (cnt->rect.w == 0)
        cnt->rect = rect;
    if ((opt & MU_OPT_POPUP) && ctx->bounds.w > 0 && ctx->bounds.h > 0)
        keep_inside(&cnt->rect, ctx->bounds);
    begin_root_container(ctx, cnt);
    rect = cnt->rect;
    mu_Rect body = rect;

    if (~opt & MU_OPT_NOFRAME)
        ctx->draw_frame(ctx, rect, MU_COLOR_WINDOWBG);

    if (~opt & MU_OPT_NOTITLE) {
        mu_Rect tr = rect;
        tr.h = ctx->style->title_height;
        ctx->draw_frame(ctx, tr, MU_COLOR_TITLEBG);
        mu_Id title_id = mu_get_id(ctx, "!title", 6);
        mu_update_control(ctx, title_id, tr, opt);
        mu_draw_control_text(ctx, title, tr, MU_COLOR_TITLETEXT, opt);
        if (title_id == ctx->focus && ctx->mouse_down == MU_MOUSE_LEFT) {
            cnt->rect.x += ctx->mouse_delta.x;
            cnt->rect.y += ctx->mouse_delta.y;
        }
        body.y += tr.h;
        body.h -= tr.h;
        if (~opt & MU_OPT_NOCLOSE) {
            mu_Id close_id = mu_get_id(ctx, "!close", 6);
            mu_Rect r = mu_rect(tr.x + tr.w - tr.h, tr.y, tr.h, tr.h);
            tr.w -= r.w;
            mu_draw_icon(ctx, MU_ICON_CLOSE, r, ctx->style->colors[MU_COLOR_TITLETEXT]);
            // Updated after the title bar it lies on, so it takes the hover last and a press
            // closes the window instead of dragging it.
            mu_update_control(ctx, close_id, r, opt);
            if (ctx->mouse_pressed == MU_MOUSE_LEFT && close_id == ctx->focus)
                cnt->open = 0;
        }
    }

    // Must follow the title bar, which has taken its height off the body.
    push_container_body(ctx, cnt, body, opt);

    if (~opt & MU_OPT_NORESIZE) {
        int sz = ctx->style->footer_height;
        mu_Id resize_id = mu_get_id(ctx, "!resize", 7);
        mu_Rect r = mu_rect(rect.x + rect.w - sz, rect.y + rect.h - sz, sz, sz);
        mu_update_control(ctx, resize_id, r, opt);
        if (resize_id == ctx->focus && ctx->mouse_down == MU_MOUSE_LEFT) {
            // The lower limits keep the resize corner within reach.
            cnt->rect.w = std::max(96, cnt->rect.w + ctx->mouse_delta.x);
            cnt->rect.h = std::max(64, cnt->rect.h + ctx->mouse_delta.y);
        }
    }

    // Adds the surroundings of the layout body to last frame's content size: content 120 with
    // padding 5 on both sides gives 130. A new popup therefore reaches its proper size one frame
    // late.
    if (opt & MU_OPT_AUTOSIZE) {
        mu_Rect r = get_layout(ctx)->body;
        cnt->rect.w = cnt->content_size.x + (cnt->rect.w - r.w);
        cnt->rect.h = cnt->content_size.y + (cnt->rect.h - r.h);
    }

    // A popup closes on any click outside it.
    if ((opt & MU_OPT_POPUP) && ctx->mouse_pressed && ctx->hover_root != cnt)
        cnt->open = 0;

    // Cuts off content scrolled out of the body; mu_end_window pops this before it closes the
    // root.
    mu_push_clip_rect(ctx, cnt->body);
    return MU_RES_ACTIVE;
}

void mu_end_window(mu_Context* ctx) {
    mu_pop_clip_rect(ctx);
    end_root_container(ctx);
}

// Call it in the id scope where mu_begin_popup is called, or the name leads to another container.
void mu_open_popup(mu_Context* ctx, const char* name) {
    mu_Container* cnt = mu_get_container(ctx, name);
    if (!cnt)
        return;
    // The click that opens it must not close it again.
    ctx->hover_root = ctx->next_hover_root = cnt;
    // The size of 1 is not 0, so mu_begin_window_ex keeps this position instead of taking its own
    // rectangle; autosizing then replaces the size.
    cnt->rect = mu_rect(ctx->mouse_pos.x, ctx->mouse_pos.y, 1, 1);
    cnt->open = 1;
    mu_bring_to_front(ctx, cnt);
}

int mu_begin_popup(mu_Context* ctx, const char* name) {
    // MU_OPT_CLOSED makes this return 0 until mu_open_popup has created the container.
    int opt = MU_OPT_POPUP | MU_OPT_AUTOSIZE | MU_OPT_NORESIZE | MU_OPT_NOSCROLL | MU_OPT_NOTITLE | MU_OPT_CLOSED;
    return mu_begin_window_ex(ctx, name, mu_rect(0, 0, 0, 0), opt);
}

void mu_end_popup(mu_Context* ctx) {
    mu_end_window(ctx);
}

// Unlike a window, a panel has no jumps and no depth of its own: it is drawn in place within its
// parent, and its rectangle comes from the layout each frame.
void mu_begin_panel_ex(mu_Context* ctx, const char* name, int opt) {
    if (!name)
        name = "";
    mu_push_id(ctx, name, (int)strlen(name));
    // mu_push_id has just left the panel's id in last_id, so it need not be hashed again.
    mu_Container* cnt = get_container(ctx, ctx->last_id, opt);
    if (!cnt) { // pool exhausted: a scratch container keeps the frame going
        // Wiped on each use, so a panel that falls back to it does not keep its scroll position.
        cnt = &ctx->spare_container;
        *cnt = {};
        cnt->head = cnt->tail = -1;
        cnt->open = 1;
    }
    cnt->rect = mu_layout_next(ctx);
    if (~opt & MU_OPT_NOFRAME)
        ctx->draw_frame(ctx, cnt->rect, MU_COLOR_PANELBG);
    push(ctx, ctx->container_stack, cnt, "container stack");
    push_container_body(ctx, cnt, cnt->rect, opt);
    mu_push_clip_rect(ctx, cnt->body);
}

// The clip goes first, then pop_container records the content size and removes the container, its
// layout and the id pushed at the start.
void mu_end_panel(mu_Context* ctx) {
    mu_pop_clip_rect(ctx);
    pop_container(ctx);
}

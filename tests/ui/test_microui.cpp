// The UI toolkit driven through its input calls, frame by frame, with fixed
// text metrics (8 pixels a byte, 10 high): widget interactions, layout,
// ids, popups, scrolling, window order, and full stacks and buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "microui_exercise.h"

namespace ex = microui_exercise;

namespace {

struct Drawn {
    int type;
    mu_Rect rect;
    std::string text;
    int icon;
};

class Toolkit : public ::testing::Test {
protected:
    std::unique_ptr<mu_Context> owner {new mu_Context};
    mu_Context* ctx = owner.get();
    std::vector<Drawn> drawn;
    mu_Rect last {}; // the rectangle of the last widget of interest

    void SetUp() override { ex::init(ctx); }

    // One frame: the widgets inside a fixed 400 x 300 window at (0, 0).
    void frame(const std::function<void()>& widgets) {
        mu_begin(ctx);
        if (mu_begin_window_ex(ctx, "W", mu_rect(0, 0, 400, 300), MU_OPT_NOTITLE | MU_OPT_NORESIZE)) {
            widgets();
            mu_end_window(ctx);
        }
        mu_end(ctx);
        collect();
    }
    void collect() {
        drawn.clear();
        ASSERT_EQ(ex::check_commands(ctx), "");
        mu_Command* cmd = nullptr;
        while (mu_next_command(ctx, &cmd)) {
            Drawn d {cmd->type, {}, "", 0};
            if (cmd->type == MU_COMMAND_RECT)
                d.rect = cmd->rect.rect;
            if (cmd->type == MU_COMMAND_CLIP)
                d.rect = cmd->clip.rect;
            if (cmd->type == MU_COMMAND_TEXT)
                d.text = cmd->text.str;
            if (cmd->type == MU_COMMAND_ICON) {
                d.rect = cmd->icon.rect;
                d.icon = cmd->icon.id;
            }
            drawn.push_back(d);
        }
    }
    bool has_text(const std::string& text) const {
        for (const Drawn& d : drawn)
            if (d.type == MU_COMMAND_TEXT && d.text == text)
                return true;
        return false;
    }
    bool has_icon(int id) const {
        for (const Drawn& d : drawn)
            if (d.type == MU_COMMAND_ICON && d.icon == id)
                return true;
        return false;
    }
    static mu_Vec2 centre(mu_Rect r) { return mu_vec2(r.x + r.w / 2, r.y + r.h / 2); }
    void move(mu_Vec2 p) { mu_input_mousemove(ctx, p.x, p.y); }
    void press(mu_Vec2 p) { mu_input_mousedown(ctx, p.x, p.y, MU_MOUSE_LEFT); }
    void release(mu_Vec2 p) { mu_input_mouseup(ctx, p.x, p.y, MU_MOUSE_LEFT); }
};

TEST_F(Toolkit, InteractionsThroughTheInputCalls) {
    int clicks = 0, check = 0, changes = 0;
    float slider = 5, number = 10;
    char text[32] = "";
    int submits = 0;
    mu_Rect button {}, box {}, slide {}, num {}, field {};
    auto widgets = [&] {
        const int row[2] = {100, -1};
        mu_layout_row(ctx, 2, row, 0);
        mu_label(ctx, "button");
        if (mu_button(ctx, "Press"))
            clicks++;
        button = ctx->last_rect;
        mu_label(ctx, "check");
        if (mu_checkbox(ctx, "on", &check) & MU_RES_CHANGE)
            changes++;
        box = ctx->last_rect;
        mu_label(ctx, "slider");
        mu_slider_ex(ctx, &slider, 0, 10, 1, "%.0f", MU_OPT_ALIGNCENTER);
        slide = ctx->last_rect;
        mu_label(ctx, "number");
        mu_number_ex(ctx, &number, 1, "%.0f", MU_OPT_ALIGNCENTER);
        num = ctx->last_rect;
        mu_label(ctx, "text");
        if (mu_textbox_ex(ctx, text, sizeof text, 0) & MU_RES_SUBMIT)
            submits++;
        field = ctx->last_rect;
    };
    auto click = [&](mu_Vec2 p) {
        move(p);
        frame(widgets);
        press(p);
        frame(widgets);
        release(p);
        frame(widgets);
    };
    frame(widgets);

    // A button reports one click, on the press.
    click(centre(button));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(has_text("Press"));

    // A check box toggles and shows the check mark while on.
    EXPECT_FALSE(has_icon(MU_ICON_CHECK));
    click(centre(box));
    EXPECT_EQ(check, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(has_icon(MU_ICON_CHECK));
    click(centre(box));
    EXPECT_EQ(check, 0);
    EXPECT_FALSE(has_icon(MU_ICON_CHECK));

    // A slider follows the mouse in whole steps and stops at its ends.
    move(centre(slide));
    frame(widgets);
    press(mu_vec2(slide.x, slide.y + 2));
    frame(widgets);
    EXPECT_EQ(slider, 0);
    move(mu_vec2(slide.x + slide.w + 200, slide.y + 2)); // dragged far past the end
    frame(widgets);
    EXPECT_EQ(slider, 10);
    EXPECT_TRUE(has_text("10"));
    move(mu_vec2(slide.x + slide.w * 37 / 100, slide.y + 2));
    frame(widgets);
    EXPECT_EQ(slider, std::floor(slider)); // whole steps
    EXPECT_NEAR(slider, 4, 1);
    release(mu_vec2(slide.x + slide.w * 37 / 100, slide.y + 2));
    frame(widgets);

    // A number field drags relative to where it was, step per pixel.
    move(centre(num));
    frame(widgets);
    press(centre(num));
    frame(widgets);
    move(mu_vec2(centre(num).x + 7, centre(num).y));
    frame(widgets);
    EXPECT_EQ(number, 17);
    release(mu_vec2(centre(num).x + 7, centre(num).y));
    frame(widgets);

    // Shift+click makes it a text field: type a value and press Enter.
    move(centre(num));
    frame(widgets);
    mu_input_keydown(ctx, MU_KEY_SHIFT);
    press(centre(num));
    frame(widgets);
    release(centre(num));
    mu_input_keyup(ctx, MU_KEY_SHIFT);
    frame(widgets);
    EXPECT_TRUE(has_text("17")); // it starts from the value
    for (int i = 0; i < 2; i++) {
        mu_input_keydown(ctx, MU_KEY_BACKSPACE);
        frame(widgets);
        mu_input_keyup(ctx, MU_KEY_BACKSPACE);
    }
    mu_input_text(ctx, "-42.5");
    frame(widgets);
    EXPECT_TRUE(has_text("-42.5"));
    mu_input_keydown(ctx, MU_KEY_RETURN);
    frame(widgets);
    mu_input_keyup(ctx, MU_KEY_RETURN);
    frame(widgets);
    EXPECT_FLOAT_EQ(number, -42.5f);
    // A typed text that is no finite number keeps the value.
    for (const char* typed : {"nan", "inf", "1e99"}) {
        mu_input_keydown(ctx, MU_KEY_SHIFT);
        move(centre(num));
        frame(widgets);
        press(centre(num));
        frame(widgets);
        release(centre(num));
        mu_input_keyup(ctx, MU_KEY_SHIFT);
        for (int i = 0; i < 8; i++) {
            mu_input_keydown(ctx, MU_KEY_BACKSPACE);
            frame(widgets);
        }
        mu_input_keyup(ctx, MU_KEY_BACKSPACE);
        mu_input_text(ctx, typed);
        mu_input_keydown(ctx, MU_KEY_RETURN);
        frame(widgets);
        mu_input_keyup(ctx, MU_KEY_RETURN);
        frame(widgets);
        EXPECT_FLOAT_EQ(number, -42.5f) << typed;
    }

    // A text box takes typing while focused and reports Enter as submit.
    click(centre(field));
    mu_input_text(ctx, "127.0.0.1");
    frame(widgets);
    EXPECT_STREQ(text, "127.0.0.1");
    mu_input_keydown(ctx, MU_KEY_BACKSPACE);
    frame(widgets);
    mu_input_keyup(ctx, MU_KEY_BACKSPACE);
    EXPECT_STREQ(text, "127.0.0.");
    mu_input_keydown(ctx, MU_KEY_RETURN);
    frame(widgets);
    mu_input_keyup(ctx, MU_KEY_RETURN);
    EXPECT_EQ(submits, 1);
    // Focus is gone: further typing goes nowhere.
    mu_input_text(ctx, "x");
    frame(widgets);
    EXPECT_STREQ(text, "127.0.0.");
}

TEST_F(Toolkit, TextBoxTakesNoMoreThanItHolds) {
    char text[8] = "ab";
    char guard[8] = "GUARD";
    mu_Rect field {};
    auto widgets = [&] {
        mu_textbox_ex(ctx, text, sizeof text, 0);
        field = ctx->last_rect;
    };
    frame(widgets);
    move(centre(field));
    frame(widgets);
    press(centre(field));
    frame(widgets);
    release(centre(field));
    std::string flood(2000, 'z'); // more than the toolkit's own input buffer too
    mu_input_text(ctx, flood.c_str());
    mu_input_text(ctx, flood.c_str());
    frame(widgets);
    EXPECT_STREQ(text, "abzzzzz");
    EXPECT_STREQ(guard, "GUARD");
    // Backspace removes a whole UTF-8 character.
    strcpy(text, "a\xc3\xa9");
    mu_input_keydown(ctx, MU_KEY_BACKSPACE);
    frame(widgets);
    EXPECT_STREQ(text, "a");
    // A buffer not terminated within its size is cut there, not read past.
    memset(text, 'q', sizeof text);
    frame(widgets);
    EXPECT_EQ(strlen(text), sizeof text - 1);
}

TEST_F(Toolkit, LayoutRowsCountNegativeSizesFromTheEdge) {
    // The window's body is 400 wide less the padding (5) on each side.
    const int left = 5, right = 395, spacing = 4;
    std::vector<mu_Rect> cells;
    frame([&] {
        const int row[3] = {100, -50, -1};
        mu_layout_row(ctx, 3, row, 20);
        for (int i = 0; i < 3; i++)
            cells.push_back(mu_layout_next(ctx));
        mu_layout_row(ctx, 1, row + 2, -1); // the rest of the height
        cells.push_back(mu_layout_next(ctx));
        mu_layout_row(ctx, 0, nullptr, 0); // no wrapping: side by side
        mu_layout_width(ctx, 30);
        cells.push_back(mu_layout_next(ctx));
        cells.push_back(mu_layout_next(ctx));
    });
    ASSERT_EQ(cells.size(), 6u);
    EXPECT_EQ(cells[0].x, left);
    EXPECT_EQ(cells[0].w, 100);
    EXPECT_EQ(cells[0].h, 20);
    EXPECT_EQ(cells[1].x, left + 100 + spacing);
    EXPECT_EQ(cells[1].x + cells[1].w, right - 50 + 1); // 50 from the right edge, less the one -1 means
    EXPECT_EQ(cells[2].x, cells[1].x + cells[1].w + spacing);
    EXPECT_EQ(cells[2].x + cells[2].w, right); // -1: exactly to the edge
    EXPECT_EQ(cells[3].y, 5 + 20 + spacing);
    EXPECT_EQ(cells[3].y + cells[3].h, 295); // -1 down to the bottom edge
    EXPECT_EQ(cells[4].w, 30);
    EXPECT_EQ(cells[5].x, cells[4].x + 30 + spacing);
    EXPECT_EQ(cells[5].y, cells[4].y);
}

TEST_F(Toolkit, ColumnsSitSideBySideAndTextWrapsInThem) {
    std::vector<mu_Rect> tiles;
    frame([&] {
        mu_layout_row(ctx, 0, nullptr, 0);
        for (int k = 0; k < 3; k++) {
            mu_layout_begin_column(ctx);
            const int tile[1] = {90};
            mu_layout_row(ctx, 1, tile, 40);
            mu_button_ex(ctx, nullptr, 32 + k, MU_OPT_NOFRAME);
            tiles.push_back(ctx->last_rect);
            mu_layout_height(ctx, 0);
            mu_text(ctx, "one two three four");
            mu_layout_end_column(ctx);
        }
    });
    ASSERT_EQ(tiles.size(), 3u);
    for (int k = 1; k < 3; k++) {
        EXPECT_EQ(tiles[k].y, tiles[0].y);
        EXPECT_GE(tiles[k].x, tiles[k - 1].x + 90); // past the wider tile, not the default cell
    }
    // Each icon fills its button, and is passed through by id.
    for (int k = 0; k < 3; k++)
        EXPECT_TRUE(has_icon(32 + k));
    // 78 pixels (the default cell) hold "one two" (56) but not "one two three".
    EXPECT_TRUE(has_text("one two"));
    EXPECT_TRUE(has_text("three four") || has_text("three"));
}

TEST_F(Toolkit, RowsWithEqualLabelsKeepTheirOwnIds) {
    int clicked = -1;
    std::vector<mu_Rect> cells;
    auto widgets = [&] {
        cells.clear();
        const int row[1] = {-1};
        mu_layout_row(ctx, 1, row, 0);
        for (int i = 0; i < 5; i++) {
            mu_push_id(ctx, &i, sizeof i);
            if (mu_button_ex(ctx, "12/32", 0, MU_OPT_NOFRAME))
                clicked = i;
            cells.push_back(ctx->last_rect);
            mu_pop_id(ctx);
        }
    };
    frame(widgets);
    move(centre(cells[3]));
    frame(widgets);
    press(centre(cells[3]));
    frame(widgets);
    EXPECT_EQ(clicked, 3);
    // The same label under different ids hashes apart; under the same id, alike.
    int a = 1, b = 2;
    mu_push_id(ctx, &a, sizeof a);
    mu_Id first = mu_get_id(ctx, "x", 1);
    mu_pop_id(ctx);
    mu_push_id(ctx, &b, sizeof b);
    mu_Id second = mu_get_id(ctx, "x", 1);
    mu_pop_id(ctx);
    EXPECT_NE(first, second);
    EXPECT_EQ(mu_get_id(ctx, "x", 1), mu_get_id(ctx, "x", 1));
}

TEST_F(Toolkit, HeadersAndPopupsOpenAndClose) {
    int expanded = -1, plain = -1, popup_frames = 0;
    mu_Container* popup = nullptr;
    mu_Rect head {}, help {};
    auto widgets = [&] {
        expanded = mu_header_ex(ctx, "Settings", MU_OPT_EXPANDED) & MU_RES_ACTIVE;
        head = ctx->last_rect;
        plain = mu_header(ctx, "Closed") & MU_RES_ACTIVE;
        const int row[1] = {40};
        mu_layout_row(ctx, 1, row, 0);
        if (mu_begin_popup(ctx, "Help")) {
            popup_frames++;
            popup = mu_get_current_container(ctx);
            mu_layout_row(ctx, 1, row, 0);
            mu_label(ctx, "helpful");
            mu_end_popup(ctx);
        }
        if (mu_button(ctx, "?"))
            mu_open_popup(ctx, "Help");
        help = ctx->last_rect;
    };
    frame(widgets);
    EXPECT_TRUE(expanded);
    EXPECT_FALSE(plain);
    EXPECT_TRUE(has_icon(MU_ICON_EXPANDED));
    EXPECT_TRUE(has_icon(MU_ICON_COLLAPSED));
    move(centre(head));
    frame(widgets);
    press(centre(head));
    frame(widgets);
    release(centre(head));
    frame(widgets);
    EXPECT_FALSE(expanded);
    press(centre(head));
    frame(widgets);
    release(centre(head));
    frame(widgets);
    EXPECT_TRUE(expanded);

    // The popup opens at the mouse, over the window, and a click outside closes it.
    move(centre(help));
    frame(widgets);
    press(centre(help));
    frame(widgets);
    release(centre(help));
    EXPECT_EQ(popup_frames, 0);
    frame(widgets);
    frame(widgets);
    EXPECT_EQ(popup_frames, 2);
    ASSERT_TRUE(has_text("helpful"));
    int help_at = -1, button_at = -1;
    for (size_t i = 0; i < drawn.size(); i++) {
        if (drawn[i].text == "helpful")
            help_at = (int)i;
        if (drawn[i].text == "?")
            button_at = (int)i;
    }
    EXPECT_GT(help_at, button_at); // drawn after (over) the window
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->rect.x, centre(help).x);
    EXPECT_EQ(popup->rect.y, centre(help).y);
    move(mu_vec2(390, 290));
    frame(widgets);
    EXPECT_EQ(popup_frames, 3); // moving away keeps it open
    press(mu_vec2(390, 290));
    frame(widgets);
    release(mu_vec2(390, 290));
    frame(widgets);
    int before = popup_frames;
    frame(widgets);
    EXPECT_EQ(popup_frames, before);
    EXPECT_FALSE(has_text("helpful"));
}

// A popup opened near the drawing area's corner is moved in, whole, once
// its size is known; without bounds it stays where it opened.
TEST_F(Toolkit, PopupsStayInsideTheBounds) {
    ctx->bounds = mu_rect(0, 0, 400, 300);
    mu_Container* popup = nullptr;
    bool open_now = false;
    auto widgets = [&] {
        const int row[1] = {120};
        if (mu_begin_popup(ctx, "Help")) {
            popup = mu_get_current_container(ctx);
            mu_layout_row(ctx, 1, row, 0);
            mu_label(ctx, "a long helpful text");
            mu_end_popup(ctx);
        }
        if (open_now)
            mu_open_popup(ctx, "Help");
    };
    move(mu_vec2(395, 295));
    open_now = true;
    frame(widgets);
    open_now = false;
    for (int i = 0; i < 4; i++)
        frame(widgets);
    ASSERT_NE(popup, nullptr);
    EXPECT_GT(popup->rect.w, 100);
    EXPECT_GE(popup->rect.x, 0);
    EXPECT_GE(popup->rect.y, 0);
    EXPECT_LE(popup->rect.x + popup->rect.w, 400);
    EXPECT_LE(popup->rect.y + popup->rect.h, 300);
    EXPECT_TRUE(has_text("a long helpful text"));
}

// An unticked box must show on a dark panel: its face is lighter than the
// base colour of fields, and it has a light edge.
TEST_F(Toolkit, AnUntickedCheckboxStandsOutFromADarkPanel) {
    int state = 0;
    mu_Rect box {};
    frame([&] {
        const int row[1] = {-1};
        mu_layout_row(ctx, 1, row, 0);
        mu_checkbox(ctx, "", &state);
        box = ctx->last_rect;
    });
    mu_Color base = ctx->style->colors[MU_COLOR_BASE];
    int face = -1, edge = 0;
    mu_Command* cmd = nullptr;
    mu_begin(ctx); // the command list of one more frame, read whole
    if (mu_begin_window_ex(ctx, "W", mu_rect(0, 0, 400, 300), MU_OPT_NOTITLE | MU_OPT_NORESIZE)) {
        const int row[1] = {-1};
        mu_layout_row(ctx, 1, row, 0);
        mu_checkbox(ctx, "", &state);
        mu_end_window(ctx);
    }
    mu_end(ctx);
    while (mu_next_command(ctx, &cmd)) {
        if (cmd->type != MU_COMMAND_RECT)
            continue;
        const mu_Rect& r = cmd->rect.rect;
        const mu_Color& c = cmd->rect.color;
        if (r.x == box.x && r.y == box.y && r.w == box.h && r.h == box.h)
            face = c.r + c.g + c.b;
        if (r.x >= box.x && r.x < box.x + box.h && r.y >= box.y && r.y < box.y + box.h && (r.w == 1 || r.h == 1) &&
            c.r > 150 && c.a > 100)
            edge++;
    }
    EXPECT_GT(face, base.r + base.g + base.b + 90);
    EXPECT_GE(edge, 4);
}

TEST_F(Toolkit, PanelsScrollWithinTheirContent) {
    mu_Container* panel = nullptr;
    mu_Rect first {};
    auto widgets = [&] {
        const int fill[1] = {-1};
        mu_layout_row(ctx, 1, fill, 100);
        mu_begin_panel(ctx, "List");
        panel = mu_get_current_container(ctx);
        for (int i = 0; i < 30; i++) {
            char label[16];
            snprintf(label, sizeof label, "row %d", i);
            mu_label(ctx, label);
            if (i == 0)
                first = ctx->last_rect;
        }
        mu_end_panel(ctx);
    };
    frame(widgets);
    frame(widgets); // the content size is known from the first frame on
    int top = first.y;
    move(mu_vec2(100, 50));
    mu_input_scroll(ctx, 0, 50);
    frame(widgets);
    frame(widgets);
    EXPECT_EQ(panel->scroll.y, 50);
    EXPECT_EQ(first.y, top - 50);
    // Far past the end stops at the end; back past the top stops at 0.
    mu_input_scroll(ctx, 0, 100000);
    frame(widgets);
    frame(widgets);
    int max_scroll = panel->content_size.y + 2 * ctx->style->padding - panel->body.h;
    EXPECT_EQ(panel->scroll.y, max_scroll);
    EXPECT_TRUE(has_text("row 29"));
    EXPECT_FALSE(has_text("row 0"));
    mu_input_scroll(ctx, 0, -100000);
    frame(widgets);
    frame(widgets);
    EXPECT_EQ(panel->scroll.y, 0);
    // The mouse elsewhere: the wheel scrolls nothing.
    move(mu_vec2(100, 250));
    mu_input_scroll(ctx, 0, 50);
    frame(widgets);
    frame(widgets);
    EXPECT_EQ(panel->scroll.y, 0);
}

TEST_F(Toolkit, WindowsDrawBackToFrontAndAClickRaisesOne) {
    auto windows = [&] {
        mu_begin(ctx);
        for (const char* name : {"A", "B"}) {
            int offset = name[0] == 'A' ? 0 : 50;
            if (mu_begin_window_ex(ctx, name, mu_rect(offset, offset, 200, 200), MU_OPT_NORESIZE)) {
                mu_label(ctx, name);
                mu_end_window(ctx);
            }
        }
        mu_end(ctx);
        collect();
    };
    auto last_label = [&] {
        std::string last;
        for (const Drawn& d : drawn)
            if (d.type == MU_COMMAND_TEXT && d.text.size() == 1)
                last = d.text;
        return last;
    };
    windows();
    EXPECT_EQ(last_label(), "B"); // opened last, in front
    move(mu_vec2(20, 100));        // only A is here
    windows();
    press(mu_vec2(20, 100));
    windows();
    release(mu_vec2(20, 100));
    windows();
    EXPECT_EQ(last_label(), "A");
    // A window closed by its owner is not begun at all.
    mu_get_container(ctx, "A")->open = 0;
    windows();
    EXPECT_EQ(last_label(), "B");
    for (const Drawn& d : drawn)
        EXPECT_NE(d.text, "A");
}

TEST_F(Toolkit, FullStacksAndBuffersDropWhatDoesNotFit) {
#ifdef NDEBUG
    // Ids and clips pushed far past their stacks still pop back to balance.
    frame([&] {
        for (int i = 0; i < 3 * MU_IDSTACK_SIZE; i++)
            mu_push_id(ctx, &i, sizeof i);
        for (int i = 0; i < 3 * MU_IDSTACK_SIZE; i++)
            mu_pop_id(ctx);
        for (int i = 0; i < 3 * MU_CLIPSTACK_SIZE; i++)
            mu_push_clip_rect(ctx, mu_rect(0, 0, 100, 100));
        for (int i = 0; i < 3 * MU_CLIPSTACK_SIZE; i++)
            mu_pop_clip_rect(ctx);
        const int many[40] = {};
        mu_layout_row(ctx, 40, many, 0);
        mu_label(ctx, "still here");
    });
    EXPECT_GT(ctx->overflows, 0);
    EXPECT_TRUE(has_text("still here"));
    EXPECT_EQ(ctx->id_stack.idx, 0);

    // A flood of drawing fills the command list; a window begun after it
    // still gets its links, and the list reads to its end.
    int overflows = ctx->overflows;
    mu_begin(ctx);
    if (mu_begin_window_ex(ctx, "Flood", mu_rect(0, 0, 400, 300), MU_OPT_NOTITLE)) {
        for (int i = 0; i < MU_COMMANDLIST_SIZE / 8; i++)
            mu_draw_rect(ctx, mu_rect(i % 300, 10, 5, 5), mu_color(1, 2, 3, 255));
        mu_end_window(ctx);
    }
    if (mu_begin_window_ex(ctx, "After", mu_rect(0, 0, 100, 100), MU_OPT_NOTITLE))
        mu_end_window(ctx);
    mu_end(ctx);
    EXPECT_GT(ctx->overflows, overflows);
    int count = 0;
    EXPECT_EQ(ex::check_commands(ctx, &count), "");
    EXPECT_GT(count, 1000);
    EXPECT_LE(ctx->command_list.idx, MU_COMMANDLIST_SIZE);

    // More windows than the root list holds: no crash, a well-formed list.
    mu_begin(ctx);
    for (int i = 0; i < MU_ROOTLIST_SIZE + 8; i++) {
        char name[16];
        snprintf(name, sizeof name, "w%d", i);
        if (mu_begin_window_ex(ctx, name, mu_rect(i, i, 50, 50), MU_OPT_NOTITLE)) {
            mu_label(ctx, name);
            mu_end_window(ctx);
        }
    }
    mu_end(ctx);
    EXPECT_EQ(ex::check_commands(ctx), "");
#else
    EXPECT_DEATH(frame([&] {
                     for (int i = 0; i < 3 * MU_IDSTACK_SIZE; i++)
                         mu_push_id(ctx, &i, sizeof i);
                 }),
                 "id stack is full");
#endif
}

// Random input across many frames of a screen with every widget: no
// crash, no sanitizer report, a well-formed command list every frame.
TEST_F(Toolkit, RandomInputAcrossFramesKeepsTheCommandListWellFormed) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        ex::init(ctx);
        ex::State state;
        std::mt19937 random(seed);
        for (int frame = 0; frame < 1500; frame++) {
            int events = random() % 6;
            for (int e = 0; e < events; e++) {
                uint8_t b[4] = {(uint8_t)random(), (uint8_t)random(), (uint8_t)random(), (uint8_t)random()};
                ex::apply(ctx, b, 800, 600);
            }
            ex::screen(ctx, &state, 800, 600);
            ASSERT_EQ(ex::check_commands(ctx), "") << "seed " << seed << " frame " << frame;
            ASSERT_LT(strlen(state.text), sizeof state.text);
            ASSERT_LT(strlen(state.wide), sizeof state.wide);
            ASSERT_GE(state.slider, 0);
            ASSERT_LE(state.slider, 10);
        }
        EXPECT_EQ(ctx->overflows, 0) << "seed " << seed << ": " << (ctx->overflow_what ? ctx->overflow_what : "");
    }
}

} // namespace

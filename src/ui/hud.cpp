// hud: the screens, their switching, the 2-D pass and the input routing.
#include "ui/hud.h"

#include "game/build_save.h"
#include "base/config.h"
#include "render/font.h"
#include "game/hud_chat.h"
#include "ui/hud_game.h"
#include "ui/hud_serverlist.h"
#include "ui/hud_settings.h"
#include "base/log.h"
#include "net/network.h"
#include "render/texture.h"
#include "platform/window.h"

#include <epoxy/gl.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The screens live in their own files: the in-game screen in hud_game, the
// server list in hud_serverlist, settings and controls in hud_settings.

Hud* active_hud = &screen_server_list;

namespace {

Hud* pending_hud; // asked for by hud_switch, applied at the next frame

constexpr int GLFW_RELEASE_CODE = 0;
constexpr int GLFW_REPEAT_CODE = 2;
// A cursor position as the toolkit's integer pixels, bounded.
int to_pixel(double v) {
    if (!(v > -1e6))
        return -1000000;
    return (int)std::min(v, 1e6);
}

// Pointer input for a menu's toolkit, kept in order. The toolkit gives a
// press to the control the pointer was over in the frames before it (the
// control under the pointer from the last frame, the window under it from
// the one before): a press that arrives with the move onto a control (a
// quick click after a move, or a burst of events queued behind a slow frame)
// would go to the control left, or to none. So a press is given only once
// two frames have been drawn with the pointer where the press was made; once
// one waits, every pointer event after it waits behind it.
struct PointerEvent {
    enum Kind : uint8_t { MOVE, PRESS, RELEASE } kind;
    int x, y, button;
};
constexpr int POINTER_QUEUE_MAX = 64;
constexpr int FRAMES_BEFORE_PRESS = 2;
std::array<PointerEvent, POINTER_QUEUE_MAX> pointer_queue;
int queued;
int frames_since_move; // frames drawn with the pointer where the toolkit has it

// Where the pointer was at the last move taken from the event queue. A click
// queued behind a slow frame belongs there: asking the window system instead
// gives where the pointer is by the time the queue is read, and the click
// lands on whatever the pointer has moved to since.
double pointer_x, pointer_y;
bool pointer_known; // a move was taken since the screen was entered
PointerEvent last_fed{PointerEvent::MOVE, 0, 0, 0}; // the place the toolkit was last given
bool fed_any;

void feed_pointer(mu_Context* ctx, const PointerEvent& e) {
    last_fed = e;
    fed_any = true;
    switch (e.kind) {
    case PointerEvent::MOVE:
        mu_input_mousemove(ctx, e.x, e.y);
        frames_since_move = 0;
        break;
    case PointerEvent::PRESS:
        mu_input_mousedown(ctx, e.x, e.y, e.button);
        break;
    case PointerEvent::RELEASE:
        mu_input_mouseup(ctx, e.x, e.y, e.button);
        break;
    }
}

// A screen's new toolkit context starts where the pointer is: where the
// toolkit had it if events still wait (the next press was made there), or
// else where the window system has it now.
void pointer_enter(mu_Context* ctx) {
    double x = last_fed.x, y = last_fed.y;
    if (queued == 0 || !fed_any)
        window_cursor_pos(&x, &y);
    last_fed = {PointerEvent::MOVE, to_pixel(x), to_pixel(y), 0};
    fed_any = true;
    mu_input_mousemove(ctx, last_fed.x, last_fed.y);
    frames_since_move = 0;
}

// Where the toolkit will have the pointer once what waits has been given.
void pointer_place_ahead(int* x, int* y) {
    const PointerEvent& e = queued > 0 ? pointer_queue[queued - 1] : last_fed;
    *x = e.x;
    *y = e.y;
}

void pointer_event(mu_Context* ctx, const PointerEvent& e);

// A press where the toolkit has not seen the pointer arrive (the window
// system reported no move: after a screen switch, or when the pointer comes
// back to the very place the window put it when it set the pointer free,
// a move it takes for its own) first moves the pointer there, so that the
// press waits its frames like any press after a move.
void pointer_press_in_place(mu_Context* ctx, const PointerEvent& e) {
    int x, y;
    pointer_place_ahead(&x, &y);
    if (x != e.x || y != e.y || !fed_any)
        pointer_event(ctx, {PointerEvent::MOVE, e.x, e.y, 0});
}

// Given at once, or queued behind a press that has to wait.
void pointer_event(mu_Context* ctx, const PointerEvent& e) {
    if (e.kind == PointerEvent::PRESS)
        pointer_press_in_place(ctx, e);
    if (queued == 0 && (e.kind != PointerEvent::PRESS || frames_since_move >= FRAMES_BEFORE_PRESS)) {
        feed_pointer(ctx, e);
        return;
    }
    if (e.kind == PointerEvent::MOVE && queued > 0 && pointer_queue[queued - 1].kind == PointerEvent::MOVE) {
        pointer_queue[queued - 1] = e; // of a run of moves only the last place matters
        return;
    }
    if (queued < POINTER_QUEUE_MAX)
        pointer_queue[queued++] = e;
}

// At the start of a frame, before its controls are laid out: what waited is
// given up to the first press whose frames have not been drawn yet.
void release_pointer_queue() {
    mu_Context* ctx = active_hud->ui;
    int given = 0;
    while (ctx && given < queued) {
        const PointerEvent& e = pointer_queue[given];
        if (e.kind == PointerEvent::PRESS && frames_since_move < FRAMES_BEFORE_PRESS)
            break;
        feed_pointer(ctx, e);
        given++;
    }
    if (!ctx)
        given = queued; // a screen without the toolkit takes none of it
    std::copy(pointer_queue.begin() + given, pointer_queue.begin() + queued, pointer_queue.begin());
    queued -= given;
    frames_since_move++; // this frame is drawn with the pointer where it is now
}

constexpr int CLIPBOARD_LIMIT = 256; // bytes of pasted text at most

const mu_Color TEXT_COLOR = {230, 230, 230, 255};
const mu_Color CURRENT_TAB_COLOR = {255, 255, 0, 255};

// "QUIT CRAGMOOR? Y/N" over a menu screen: asked by Escape on the server list
// or the Quit tab; Y ends the program, N or Escape goes back.
bool menu_quit_prompt;

// The menus opened from a game (Settings, Controls): the game they go back to.
bool over_game;
// An Escape pressed over a game goes back on its release; a press that
// cancelled a rebinding does not.
bool escape_goes_back;

bool menu_over_game(const Hud* screen) {
    return over_game && (screen == &screen_settings || screen == &screen_controls);
}

void draw_menu_quit_prompt() {
    const float W = (float)settings.xres, H = (float)settings.yres, P = H / 600.0f;
    glColor4f(0, 0, 0, 0.6f);
    quad_plain(0, H, W, H);
    const char* prompt = "QUIT CRAGMOOR? Y/N"; // the program, as Y does here
    glColor4ub(255, 0, 0, 255);
    font_outlined((W - font_length(53 * P, prompt)) / 2, 53 * P + H / 2, 53 * P, prompt);
    glColor4f(1, 1, 1, 1);
}

// Keys while the prompt is shown: the answers act on release; nothing
// reaches the screen below.
void menu_quit_key(int id, int glfw_action) {
    if (glfw_action != GLFW_RELEASE_CODE)
        return;
    if (id == ACTION_YES)
        window_request_close(); // the main loop ends and the program exits with 0
    else if (id == ACTION_NO || id == ACTION_QUIT)
        menu_quit_prompt = false;
}

void apply_switch(Hud* next) {
    menu_quit_prompt = false;
    escape_goes_back = false;
    if (!menu_over_game(next))
        over_game = false; // the game itself, or the server list that ends it
    pointer_known = false; // the screen may have set the pointer free or caught it
    if (next != active_hud && active_hud->on_leave)
        active_hud->on_leave();
    config_clear_toggles();
    active_hud = next;
    if (next->ui) {
        mu_Context* ctx = next->ui;
        mu_init(ctx);
        ctx->text_width = hud_text_width;
        ctx->text_height = hud_text_height;
        ctx->style->colors[MU_COLOR_BUTTONHOVER] = mu_color(95, 95, 70, 255);
        ctx->style->colors[MU_COLOR_PANELBG] = mu_color(10, 10, 10, 192);
        ctx->style->colors[MU_COLOR_SCROLLTHUMB] = mu_color(128, 128, 128, 255);
        pointer_enter(ctx);
    }
    if (next->on_enter)
        next->on_enter();
}

int scroll_step(double offset) {
    double v = offset * -50.0;
    if (!(v > -1e6))
        return v != v ? 0 : -1000000;
    return (int)std::min(v, 1e6);
}

// Rectangles in a row of commands go out in one draw call: two triangles
// each, with their colours, in window pixels.
struct RectBatch {
    static constexpr int CAPACITY = 512;
    float vertices[CAPACITY * 12];
    uint8_t colors[CAPACITY * 24];
    int count = 0;
};
RectBatch rect_batch;
long ui_draw_calls;

void flush_rects() {
    RectBatch& b = rect_batch;
    if (b.count == 0)
        return;
    glDisable(GL_TEXTURE_2D);
    if (glBindBuffer)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, b.vertices);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, b.colors);
    glDrawArrays(GL_TRIANGLES, 0, b.count * 6);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    b.count = 0;
    ui_draw_calls++;
}

// (x, y) is the top-left corner in window pixels, y up.
void batch_rect(float x, float y, float w, float h, mu_Color c) {
    RectBatch& b = rect_batch;
    if (b.count == RectBatch::CAPACITY)
        flush_rects();
    const float v[12] = {x, y, x, y - h, x + w, y - h, x, y, x + w, y - h, x + w, y};
    memcpy(b.vertices + b.count * 12, v, sizeof v);
    for (int i = 0; i < 6; i++) {
        uint8_t* color = b.colors + b.count * 24 + i * 4;
        color[0] = c.r;
        color[1] = c.g;
        color[2] = c.b;
        color[3] = c.a;
    }
    b.count++;
}

} // namespace

// A connection ended by the server, or refused: the list, with why until
// the player has read it.
void hud_back_to_server_list(const char* reason) {
    bool was_playing = network_connected && network_joined;
    hud_switch(&screen_server_list);
    serverlist_show_failure(was_playing ? "Disconnected from the server" : "Could not join the server", reason);
}

void hud_connection_notice(const char* text) {
    if (text && text[0] && hud_next() != &screen_game && !hud_over_game())
        serverlist_show_failure("Could not join the server", text);
}

void hud_init() {
    for (Hud* screen : {&screen_server_list, &screen_create, &screen_settings, &screen_controls}) {
        if (screen->ui)
            continue;
        screen->ui = (mu_Context*)malloc(sizeof(mu_Context));
        CHECK_ALLOC(screen->ui, "hud_init");
        mu_init(screen->ui);
    }
    hud_switch(&screen_server_list);
}

void hud_switch(Hud* next) {
    if (next)
        pending_hud = next;
}

void hud_open_over_game(Hud* screen) {
    over_game = true;
    if (window_handle())
        window_mouse_mode(CURSOR_FREE);
    hud_switch(screen);
}

bool hud_over_game() {
    return over_game && menu_over_game(hud_next());
}

void hud_back_to_game(bool to_game_menu) {
    // (A game that ended meanwhile has already switched to the server list.)
    hud_game_return(to_game_menu);
}

Hud* hud_next() {
    return pending_hud ? pending_hud : active_hud;
}

void hud_bake_fonts() {
    int face = font_selected();
    font_select(FONT_FIXEDSYS);
    font_find((float)hud_text_height(nullptr));
    font_select(face);
    hud_game_bake_fonts();
}

Hud* hud_frame_begin() {
    // A screen's on_enter may itself ask for another switch; follow a few.
    for (int i = 0; i < 4 && pending_hud; i++) {
        Hud* next = pending_hud;
        pending_hud = nullptr;
        apply_switch(next);
    }
    release_pointer_queue();
    return active_hud;
}

void hud_style_metrics(mu_Context* ctx, float scale_y) {
    // Truncated towards zero; a tiny window would make some negative.
    mu_Style* style = ctx->style;
    style->padding = std::max(0, (int)(10 * scale_y - 5));
    style->spacing = std::max(0, (int)(8 * scale_y - 4));
    style->title_height = std::max(0, (int)(48 * scale_y - 24));
    style->scrollbar_size = std::max(0, (int)(12 * scale_y));
    style->thumb_size = std::max(0, (int)(8 * scale_y));
}

int hud_text_height(mu_Font) {
    return (int)std::lround(settings.yres / 600.0 * 16.0);
}

int hud_text_width(mu_Font font, const char* text, int len) {
    if (!text)
        return 0;
    float size = (float)hud_text_height(font);
    return (int)std::ceil(font_length_n(size, text, len > 0 ? len : -1));
}

void hud_pass_2d(Hud* screen) {
    if (settings.xres <= 0 || settings.yres <= 0)
        return; // minimised: nothing to lay out
    if (!screen->draw_2d)
        return;
    float scale_x = settings.xres / 800.0f, scale_y = settings.yres / 600.0f;
    mu_Context* ctx = screen->ui;
    if (!ctx) {
        screen->draw_2d(nullptr, scale_x, scale_y);
        return;
    }
    hud_style_metrics(ctx, scale_y);
    ctx->bounds = mu_rect(0, 0, settings.xres, settings.yres); // popups stay in the window
    mu_begin(ctx);
    screen->draw_2d(ctx, scale_x, scale_y);
    mu_end(ctx);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_SCISSOR_TEST);
    hud_draw_commands(ctx, screen);
    glDisable(GL_SCISSOR_TEST);
    if (menu_quit_prompt) {
        glEnable(GL_BLEND);
        draw_menu_quit_prompt();
    }
    glDisable(GL_BLEND);
}

void hud_draw_commands(mu_Context* ctx, const Hud* screen) {
    const int H = settings.yres;
    glScissor(0, 0, settings.xres, settings.yres);
    float text_size = (float)hud_text_height(nullptr);
    mu_Command* cmd = nullptr;
    while (mu_next_command(ctx, &cmd)) {
        if (cmd->type != MU_COMMAND_RECT)
            flush_rects(); // keep the drawing order
        switch (cmd->type) {
        case MU_COMMAND_CLIP: {
            const mu_Rect& r = cmd->clip.rect;
            glScissor(r.x, H - r.y - r.h, r.w, r.h);
            break;
        }
        case MU_COMMAND_RECT: {
            const mu_Rect& r = cmd->rect.rect;
            batch_rect((float)r.x, (float)(H - r.y), (float)r.w, (float)r.h, cmd->rect.color);
            break;
        }
        case MU_COMMAND_TEXT: {
            const mu_Color& c = cmd->text.color;
            glColor4ub(c.r, c.g, c.b, c.a);
            long calls = font_stats.draw_calls;
            font_render((float)cmd->text.pos.x, (float)(H - cmd->text.pos.y), text_size, cmd->text.str);
            ui_draw_calls += font_stats.draw_calls - calls;
            glEnable(GL_BLEND);
            break;
        }
        case MU_COMMAND_ICON: {
            if (!screen || !screen->icon_texture)
                break;
            bool square = false;
            Texture* texture = screen->icon_texture(cmd->icon.id, &square);
            if (!texture)
                break;
            const mu_Rect& r = cmd->icon.rect;
            const mu_Color& c = cmd->icon.color;
            glColor4ub(c.r, c.g, c.b, c.a);
            float w = (float)r.w, h = (float)r.h;
            if (square)
                w = h = std::min(w, h);
            texture_quad(texture, (float)r.x, (float)(H - r.y), w, h);
            ui_draw_calls++;
            glEnable(GL_BLEND);
            break;
        }
        default:
            break;
        }
    }
    flush_rects();
}

long hud_ui_draw_calls() {
    return ui_draw_calls;
}

int menu_frame(mu_Context* ctx, const Hud* current, const char* info, const char* info_short) {
    const float W = (float)settings.xres, H = (float)settings.yres;
    const float t = clock_animation_seconds(clock_ms());
    glColor3f(0.5f, 0.5f, 0.5f);
    texture_quad_part(&texture_ui_bg, 0, H, W, H, t / 32.0f, t / 32.0f, W / 512.0f, H / 512.0f);
    glColor4f(1, 1, 1, 1);

    mu_Rect rect = mu_rect((int)(W * 0.125f), 0, (int)(W * 0.75f), (int)H);
    if (!mu_begin_window_ex(ctx, "Main", rect, MU_OPT_NOTITLE | MU_OPT_NORESIZE | MU_OPT_NOFRAME))
        return 0;
    mu_get_current_container(ctx)->rect = rect; // the window cannot be moved

    struct Tab {
        const char* label;
        Hud* screen;
    };
    // Over a game the first tabs go back to it: the server list and the
    // Create tab would end it.
    const bool in_game = menu_over_game(current);
    const Tab tabs[4] = {{in_game ? "Back to the game" : "Servers", in_game ? &screen_game : &screen_server_list},
                         {in_game ? "" : "Create", in_game ? nullptr : &screen_create},
                         {"Settings", &screen_settings},
                         {"Controls", &screen_controls}};
    // The tabs, the information cell, and Quit at the right end, so that a
    // player without a window manager (or in full screen) can always leave.
    // The tabs are half again as wide as their labels while the information
    // fits beside them; narrower when it would not; and where even then it
    // would not, its short form is shown.
    if (!info)
        info = "";
    const int inner = mu_get_current_container(ctx)->body.w - 2 * ctx->style->padding;
    const int needed = ctx->text_width(nullptr, info, 0) + 2 * ctx->style->padding;
    int widths[6];
    int quit = 0;
    for (float room : {1.5f, 1.2f}) {
        int used = 5 * ctx->style->spacing;
        for (int i = 0; i < 4; i++)
            used += widths[i] = (int)(room * (float)ctx->text_width(nullptr, tabs[i].label, 0));
        used += quit = (int)(room * (float)ctx->text_width(nullptr, "Quit", 0));
        if (inner - used >= needed)
            break;
        if (room < 1.5f && info_short)
            info = info_short;
    }
    widths[4] = -quit - ctx->style->spacing;
    widths[5] = -1;
    mu_layout_row(ctx, 6, widths, 0);
    for (const Tab& tab : tabs) {
        if (!tab.screen) {
            mu_layout_next(ctx);
        } else if (tab.screen == current) {
            ctx->style->colors[MU_COLOR_TEXT] = CURRENT_TAB_COLOR;
            mu_button_ex(ctx, tab.label, 0, MU_OPT_ALIGNCENTER | MU_OPT_NOINTERACT);
            ctx->style->colors[MU_COLOR_TEXT] = TEXT_COLOR;
        } else if (mu_button_ex(ctx, tab.label, 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT) {
            if (tab.screen == &screen_game)
                hud_back_to_game(false);
            else
                hud_switch(tab.screen);
        }
    }
    if (*info)
        mu_button_ex(ctx, info, 0, MU_OPT_ALIGNRIGHT | MU_OPT_NOINTERACT);
    else
        mu_layout_next(ctx); // no empty box where there is nothing to say
    if (mu_button_ex(ctx, "Quit", 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT)
        menu_quit_prompt = true;
    return 1;
}

void hud_key(int id, int glfw_action, int control, int physical_key) {
    if (active_hud == &screen_server_list && serverlist_failure_key(physical_key, glfw_action))
        return; // a failure on the list is dismissed first
    if (active_hud->ui && menu_quit_prompt) {
        menu_quit_key(id, glfw_action);
        return;
    }
    if (active_hud == &screen_server_list && id == ACTION_QUIT && glfw_action == GLFW_RELEASE_CODE) {
        menu_quit_prompt = true; // the main menu's way out
        return;
    }
    if (menu_over_game(active_hud) && id == ACTION_QUIT && glfw_action != GLFW_REPEAT_CODE) {
        // Escape steps back to the game's menu, unless it cancelled a
        // rebinding or answered the question of a key already taken.
        if (glfw_action == GLFW_RELEASE_CODE) {
            if (escape_goes_back)
                hud_back_to_game(true);
            escape_goes_back = false;
            return;
        }
        escape_goes_back = !settings_rebinding() && !settings_conflict();
        if (escape_goes_back)
            return;
    }
    if (active_hud->on_key)
        active_hud->on_key(id, glfw_action, control, physical_key);
}

void hud_ui_key(int id, int action, int control) {
    mu_Context* ctx = active_hud->ui;
    if (!ctx || menu_quit_prompt)
        return;
    int key = id == ACTION_ENTER ? MU_KEY_RETURN : id == ACTION_BACKSPACE ? MU_KEY_BACKSPACE
                                                 : id == ACTION_SHIFT   ? MU_KEY_SHIFT
                                                                        : 0;
    if (key) {
        if (action == WINDOW_PRESS || action == WINDOW_REPEAT)
            mu_input_keydown(ctx, key);
        else if (action == WINDOW_RELEASE)
            mu_input_keyup(ctx, key);
    }
    if (id == ACTION_PASTE && control && action == WINDOW_PRESS) {
        // The clipboard may be missing or huge: a bounded copy of its
        // printable bytes, as typed characters would be.
        const char* clipboard = window_clipboard();
        if (!clipboard)
            return;
        char text[CLIPBOARD_LIMIT + 1];
        int n = 0;
        for (int i = 0; clipboard[i] && n < CLIPBOARD_LIMIT; i++)
            if (clipboard[i] >= 32 && clipboard[i] < 127)
                text[n++] = clipboard[i];
        text[n] = '\0';
        mu_input_text(ctx, text);
    }
}

void hud_mouse_button(int button, int action, int control) {
    if (active_hud->ui && menu_quit_prompt && action == WINDOW_PRESS) {
        menu_quit_prompt = false; // a click answers no (its release still reaches the menu)
        return;
    }
    double x = pointer_x, y = pointer_y;
    if (!pointer_known)
        window_cursor_pos(&x, &y);
    if (active_hud->on_mouse_button)
        active_hud->on_mouse_button(x, y, button, action, control);
    mu_Context* ctx = active_hud->ui;
    if (!ctx)
        return;
    int mu_button = button == MOUSE_LEFT ? MU_MOUSE_LEFT : button == MOUSE_MIDDLE ? MU_MOUSE_MIDDLE
                                                      : button == MOUSE_RIGHT  ? MU_MOUSE_RIGHT
                                                                               : 0;
    if (action != WINDOW_PRESS && action != WINDOW_RELEASE)
        return;
    pointer_event(ctx, {action == WINDOW_PRESS ? PointerEvent::PRESS : PointerEvent::RELEASE, to_pixel(x), to_pixel(y),
                        mu_button});
}

void hud_cursor(double x, double y) {
    pointer_x = x;
    pointer_y = y;
    pointer_known = true;
    if (active_hud->on_mouse_move)
        active_hud->on_mouse_move(x, y);
    if (active_hud->ui)
        pointer_event(active_hud->ui, {PointerEvent::MOVE, to_pixel(x), to_pixel(y), 0});
}

void hud_scroll(double x, double y) {
    if (active_hud->on_scroll)
        active_hud->on_scroll(y);
    if (active_hud->ui)
        mu_input_scroll(active_hud->ui, scroll_step(x), scroll_step(y));
}

void hud_char(unsigned int codepoint) {
    // Printable ASCII only: a low byte alone would turn U+010A into a
    // newline and U+0100 into the end of the text.
    if (active_hud->ui && menu_quit_prompt)
        return; // the answer is not typed into the screen below
    if (active_hud->ui && codepoint >= 32 && codepoint < 127) {
        const char text[2] = {(char)codepoint, '\0'};
        mu_input_text(active_hud->ui, text);
    }
    if (build_save_showing()) {
        build_save_char(codepoint); // the name of a map being saved
        return;
    }
    chat_input_char(codepoint); // only while the in-game chat line is open
}

bool hud_window_may_close() {
    // While the question is up a second close waits for its answer.
    if (!build_save_asking_first() && !build_save_ask_first(window_request_close))
        return true;
    window_cancel_close();
    if (hud_over_game())
        hud_back_to_game(false); // the question is the game's: asked where it shows
    return false;
}

// The screen framework in this process, against the real window and driver
// under a private X server: switching, the 2-D pass with the menu style,
// the drawn command list, input routing and the menu frame.
#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <lodepng.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/config.h"
#include "render/font.h"
#include "harness.h"
#include "ui/hud.h"
#include "ui/hud_settings.h"
#include "main.h"
#include "main_hooks.h"
#include "render/matrix.h"
#include "render/texture.h"
#include "platform/window.h"

namespace {

harness::XServer* x_server;

void open_once() {
    if (x_server)
        return;
    x_server = new harness::XServer();
    ASSERT_TRUE(x_server->ok());
    setenv("DISPLAY", x_server->display().c_str(), 1);
    ASSERT_EQ(chdir(harness::run_dir().c_str()), 0); // fonts/ and png/ beside the program
    main_register_hooks();
    config_defaults();
    config_reload();
    settings.xres = 800;
    settings.yres = 600;
    settings.multisamples = 0;
    settings.fullscreen = 0;
    settings.vsync = 0;
    window_init();
    font_init();
    texture_init();
    hud_init();
}

struct Pixels {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba; // bottom row first
    const uint8_t* at(int x, int y) const { return &rgba[4 * ((size_t)y * w + x)]; }
};

Pixels read_pixels() {
    glFinish();
    Pixels p;
    p.w = settings.xres;
    p.h = settings.yres;
    p.rgba.resize((size_t)p.w * p.h * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, p.w, p.h, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
    return p;
}

bool save_png(const Pixels& p, const std::string& path) {
    std::vector<uint8_t> upright(p.rgba.size());
    size_t row = (size_t)p.w * 4;
    for (int r = 0; r < p.h; r++)
        for (size_t i = 0; i < row; i++)
            upright[row * r + i] = i % 4 == 3 ? 255 : p.rgba[row * (p.h - 1 - r) + i];
    return lodepng_encode32_file(path.c_str(), upright.data(), p.w, p.h) == 0;
}

std::string shot_path(const std::string& name) {
    std::string dir = std::string(CRAGMOOR_BINARY_DIR) + "/hud_shots";
    mkdir(dir.c_str(), 0755);
    return dir + "/" + name;
}

// One frame as the client draws it.
void frame() {
    display();
    glFinish();
}

class HudTest : public ::testing::Test {
protected:
    void SetUp() override {
        open_once();
        hud_switch(&screen_server_list);
        hud_frame_begin();
    }
};

TEST_F(HudTest, MenuFrameShowsTheTabsOverTheBackground) {
    frame();
    Pixels p = read_pixels();
    ASSERT_TRUE(save_png(p, shot_path("menu.png")));
    // The background covers the whole window: no pixel is left at the clear colour.
    int sky = 0;
    for (int y = 0; y < p.h; y += 7)
        for (int x = 0; x < p.w; x += 7) {
            const uint8_t* c = p.at(x, y);
            sky += c[0] == (uint8_t)std::lround(fog_color[0] * 255) && c[1] == (uint8_t)std::lround(fog_color[1] * 255) &&
                   c[2] == (uint8_t)std::lround(fog_color[2] * 255);
        }
    EXPECT_EQ(sky, 0);
    // The current tab's text is yellow, near the top-left of the "Main" window.
    int yellow = 0;
    for (int y = p.h - 40; y < p.h; y++)
        for (int x = 100; x < 250; x++) {
            const uint8_t* c = p.at(x, y);
            yellow += c[0] > 200 && c[1] > 200 && c[2] < 60;
        }
    EXPECT_GT(yellow, 10);
}


// Clicking a tab switches from the next frame on; the shown tab does nothing.
TEST_F(HudTest, TabsSwitchBetweenTheMenuScreens) {
    mu_Context* ctx = screen_server_list.ui;
    frame();
    int servers = (int)(1.5f * hud_text_width(nullptr, "Servers", 0));
    int create = (int)(1.5f * hud_text_width(nullptr, "Create", 0));
    int settings_tab = (int)(1.5f * hud_text_width(nullptr, "Settings", 0));
    int x0 = 100 + ctx->style->padding; // "Main" starts at an eighth of the width
    int row_y = ctx->style->padding + 4;
    struct Click {
        int x;
        Hud* expected;
    } clicks[] = {
        {x0 + servers / 2, &screen_server_list},                                      // the current tab
        {x0 + servers + create + 2 * ctx->style->spacing + settings_tab / 2, &screen_settings}, // "Settings"
    };
    for (const Click& c : clicks) {
        mu_input_mousemove(ctx, c.x, row_y);
        frame();
        mu_input_mousedown(ctx, c.x, row_y, MU_MOUSE_LEFT);
        frame();
        mu_input_mouseup(ctx, c.x, row_y, MU_MOUSE_LEFT);
        EXPECT_EQ(active_hud, &screen_server_list) << c.x;
        EXPECT_EQ(hud_next(), c.expected) << c.x;
    }
    frame();
    EXPECT_EQ(active_hud, &screen_settings);
    // Its own tab is the yellow one now; Settings' context was set up afresh.
    EXPECT_EQ(screen_settings.ui->text_height, hud_text_height);
    EXPECT_EQ(screen_settings.ui->style->colors[MU_COLOR_BUTTONHOVER].g, 95);
}

// The right edge of the menu's "Quit" tab as the last frame laid it out.
int quit_tab_right(mu_Context* ctx) {
    mu_Command* cmd = nullptr;
    while (mu_next_command(ctx, &cmd))
        if (cmd->type == MU_COMMAND_TEXT && strcmp(cmd->text.str, "Quit") == 0)
            return cmd->text.pos.x + hud_text_width(nullptr, "Quit", 0);
    return -1;
}

// The narrowest width the settings allow keeps the tab row's Quit in the
// window at every height, also with the tabs a menu over a game has; the
// old lower end (320) did not.
TEST_F(HudTest, TheNarrowestWindowAllowedKeepsQuitInReach) {
    for (bool over_game : {false, true}) {
        if (over_game)
            hud_open_over_game(&screen_settings);
        else
            hud_switch(&screen_settings);
        hud_frame_begin();
        for (int height : {240, 480, 600, 768, 1080, 1440}) {
            SCOPED_TRACE(std::to_string(height) + (over_game ? " over a game" : ""));
            settings.yres = height;
            settings.xres = settings_min_width(height);
            hud_pass_2d(&screen_settings);
            int right = quit_tab_right(screen_settings.ui);
            EXPECT_GT(right, 0);
            EXPECT_LE(right, settings.xres * 7 / 8) << "inside the menu's window";
        }
        settings.yres = 600;
        settings.xres = 320;
        hud_pass_2d(&screen_settings);
        EXPECT_GT(quit_tab_right(screen_settings.ui), 320 * 7 / 8) << "the old lower end cut it off";
    }
    settings.xres = 800;
    settings.yres = 600;
    hud_switch(&screen_server_list);
    hud_frame_begin();
}

// A number is typed after a plain click on its box (no hidden Shift): the
// click empties the box, Enter or a click elsewhere takes what was typed,
// and what is no number keeps the value.
TEST_F(HudTest, NumbersAreTypedAfterAPlainClick) {
    hud_switch(&screen_settings);
    hud_frame_begin();
    mu_Context* ctx = screen_settings.ui;
    frame();
    auto click = [ctx](int x, int y) {
        mu_input_mousemove(ctx, x, y);
        frame();
        frame();
        mu_input_mousedown(ctx, x, y, MU_MOUSE_LEFT);
        frame();
        mu_input_mouseup(ctx, x, y, MU_MOUSE_LEFT);
        frame();
    };
    const int FOV_X = 614, FOV_Y = 163, SENSITIVITY_X = 525, SENSITIVITY_Y = 115; // at 800 x 600
    click(FOV_X, FOV_Y);
    mu_input_text(ctx, "95");
    frame();
    mu_input_keydown(ctx, MU_KEY_RETURN);
    frame();
    mu_input_keyup(ctx, MU_KEY_RETURN);
    EXPECT_EQ(settings_edit.fov, 95);
    click(SENSITIVITY_X, SENSITIVITY_Y);
    mu_input_text(ctx, "7.5");
    frame();
    click(FOV_X, FOV_Y); // elsewhere: the sensitivity is taken
    EXPECT_FLOAT_EQ(settings_edit.mouse_sensitivity, 7.5f);
    mu_input_text(ctx, "abc");
    frame();
    click(SENSITIVITY_X, SENSITIVITY_Y);
    EXPECT_EQ(settings_edit.fov, 95) << "no number: kept";
    click(FOV_X, FOV_Y);
    mu_input_text(ctx, "500");
    frame();
    click(SENSITIVITY_X, SENSITIVITY_Y);
    EXPECT_EQ(settings_edit.fov, CONFIG_MAX_FOV) << "held to the row's range";
    hud_switch(&screen_server_list);
    hud_frame_begin();
}

// "Apply changes" stands above the list; a width too narrow for the menus
// is refused there, in words, and the other changes still apply.
TEST_F(HudTest, ApplyRefusesAWidthTooNarrowForTheMenus) {
    harness::RunFolder run {"", false}; // the save goes here, not to the build's run folder
    char previous[4096];
    ASSERT_TRUE(getcwd(previous, sizeof previous));
    ASSERT_EQ(chdir(run.path().c_str()), 0);
    hud_switch(&screen_settings);
    hud_frame_begin();
    mu_Context* ctx = screen_settings.ui;
    frame();
    settings_edit.xres = 320;
    settings_edit.fov = 90;
    const int x = 610, y = 38; // the button, at the right of the first row under the tabs
    mu_input_mousemove(ctx, x, y);
    frame();
    frame();
    mu_input_mousedown(ctx, x, y, MU_MOUSE_LEFT);
    frame();
    mu_input_mouseup(ctx, x, y, MU_MOUSE_LEFT);
    frame();
    EXPECT_EQ(settings.xres, 800);
    EXPECT_EQ(settings.fov, 90);
    frame();
    EXPECT_TRUE(save_png(read_pixels(), shot_path("settings_width_refused.png")));
    bool said = false;
    mu_Command* cmd = nullptr;
    while (mu_next_command(ctx, &cmd))
        if (cmd->type == MU_COMMAND_TEXT && strstr(cmd->text.str, "Width 320 refused"))
            said = true;
    EXPECT_TRUE(said);
    EXPECT_NE(harness::read_file("config.ini").find("fov"), std::string::npos);
    ASSERT_EQ(chdir(previous), 0);
    settings.fov = 70;
    hud_switch(&screen_server_list);
    hud_frame_begin();
}

// A screen of the tests' own, recording what reaches it.
struct Probe {
    std::vector<std::string> events;
    int frames = 0;
    Hud* switch_to = nullptr; // asked for from inside draw_2d
    mu_Context* drawn_with = nullptr;
    bool context_intact = true;
    mu_Rect button {};
    int clicks = 0;
    mu_Color colour {200, 40, 20, 255};
};
Probe probe;

Hud screen_probe = {
    .on_key = [](int key, int action, int control, int physical) {
        probe.events.push_back("key " + std::to_string(key) + " " + std::to_string(action) + " " +
                               std::to_string(control) + " " + std::to_string(physical));
    },
    .on_mouse_button = [](double, double, int button, int action, int) {
        probe.events.push_back("button " + std::to_string(button) + " " + std::to_string(action));
    },
    .on_scroll = [](double y) { probe.events.push_back("scroll " + std::to_string((int)y)); },
    .icon_texture = [](int icon, bool* square) -> Texture* {
        *square = true;
        return icon == 40 ? &texture_white : nullptr;
    },
};

void probe_draw(mu_Context* ctx, float, float) {
    probe.frames++;
    probe.drawn_with = ctx;
    if (probe.switch_to) {
        hud_switch(probe.switch_to);
        probe.switch_to = nullptr;
    }
    mu_begin_window_ex(ctx, "Probe", mu_rect(100, 100, 300, 200), MU_OPT_NOTITLE | MU_OPT_NORESIZE);
    // The context stays the one this frame began with, even after a switch.
    probe.context_intact = probe.context_intact && mu_get_current_container(ctx) != nullptr;
    ctx->style->colors[MU_COLOR_BUTTON] = probe.colour;
    const int row[2] = {120, 60};
    mu_layout_row(ctx, 2, row, 40);
    if (mu_button(ctx, "Probe") & MU_RES_SUBMIT)
        probe.clicks++;
    probe.button = ctx->last_rect;
    mu_button_ex(ctx, nullptr, 40, MU_OPT_NOFRAME);
    mu_end_window(ctx);
}

// The window system's callbacks, as the event loop would call them.
GLFWkeyfun key_callback() {
    GLFWkeyfun f = glfwSetKeyCallback(window_handle(), nullptr);
    glfwSetKeyCallback(window_handle(), f);
    return f;
}
GLFWmousebuttonfun button_callback() {
    GLFWmousebuttonfun f = glfwSetMouseButtonCallback(window_handle(), nullptr);
    glfwSetMouseButtonCallback(window_handle(), f);
    return f;
}
GLFWframebuffersizefun size_callback() {
    GLFWframebuffersizefun f = glfwSetFramebufferSizeCallback(window_handle(), nullptr);
    glfwSetFramebufferSizeCallback(window_handle(), f);
    return f;
}

class Framework : public HudTest {
protected:
    mu_Context probe_ctx;
    void SetUp() override {
        HudTest::SetUp();
        probe = Probe();
        screen_probe.draw_2d = probe_draw;
        screen_probe.ui = &probe_ctx;
        hud_switch(&screen_probe);
        hud_frame_begin();
    }
    void TearDown() override {
        settings.xres = 800;
        settings.yres = 600;
        hud_switch(&screen_server_list);
        hud_frame_begin();
    }
};

TEST_F(Framework, CommandListIsDrawnWithScissorColoursAndIcons) {
    long calls = hud_ui_draw_calls();
    frame();
    calls = hud_ui_draw_calls() - calls;
    Pixels p = read_pixels();
    int rects = 0, texts = 0;
    mu_Command* cmd = nullptr;
    while (mu_next_command(&probe_ctx, &cmd)) {
        rects += cmd->type == MU_COMMAND_RECT;
        texts += cmd->type == MU_COMMAND_TEXT;
    }
    EXPECT_GT(rects, 5);
    EXPECT_LT(calls, rects + texts); // rectangles in a row share a call
    // The button's colour where the toolkit put it, y turned upwards.
    int x = probe.button.x + 4, y = 600 - (probe.button.y + 4);
    const uint8_t* c = p.at(x, y);
    EXPECT_NEAR(c[0], 200, 2);
    EXPECT_NEAR(c[1], 40, 2);
    EXPECT_NEAR(c[2], 20, 2);
    // The icon's texture, square at the cell's top-left corner (40 x 40 of 60 x 40).
    int ix = probe.button.x + 120 + probe_ctx.style->spacing;
    const uint8_t* icon = p.at(ix + 20, 600 - (probe.button.y + 20));
    EXPECT_GT(icon[0], 200);
    EXPECT_GT(icon[1], 200);
    // Text drawn from the command list in the text colour.
    int light = 0;
    for (int yy = 600 - probe.button.y - 40; yy < 600 - probe.button.y; yy++)
        for (int xx = probe.button.x; xx < probe.button.x + 120; xx++)
            light += p.at(xx, yy)[1] > 200;
    EXPECT_GT(light, 20);
    // Outside the window nothing of the probe is drawn (the clear colour).
    EXPECT_NEAR(p.at(50, 50)[2], (int)std::lround(fog_color[2] * 255), 2);
}

TEST_F(Framework, SwitchingTakesEffectAtTheNextFrameAndResetsTheScreen) {
    // A switch asked for while drawing: the frame finishes with its own context.
    probe.switch_to = &screen_settings;
    frame();
    EXPECT_TRUE(probe.context_intact);
    EXPECT_EQ(active_hud, &screen_probe);
    EXPECT_EQ(hud_next(), &screen_settings);
    // A toggle that was on is off after the switch; a held key is not touched.
    key_state[ACTION_VIEW_MAP] = 1; // view_map, a toggle
    frame();
    EXPECT_EQ(active_hud, &screen_settings);
    EXPECT_EQ(key_state[ACTION_VIEW_MAP], 0);
    EXPECT_EQ(probe.frames, 1);

    // Entering a screen resets its toolkit state: windows, headers, scroll.
    hud_switch(&screen_probe);
    frame();
    mu_Container* window = nullptr;
    for (mu_Container& cnt : probe_ctx.containers)
        if (cnt.open && cnt.rect.x == 100)
            window = &cnt;
    ASSERT_NE(window, nullptr);
    window->scroll.y = 40;
    probe_ctx.treenode_pool[0] = {12345, probe_ctx.frame};
    hud_switch(&screen_settings);
    frame();
    hud_switch(&screen_probe);
    frame();
    EXPECT_EQ(window->scroll.y, 0);
    EXPECT_EQ(probe_ctx.treenode_pool[0].last_update, 0);
    // The menu style is installed on every entry.
    EXPECT_EQ(probe_ctx.style->colors[MU_COLOR_BUTTONHOVER].r, 95);
    EXPECT_EQ(probe_ctx.style->colors[MU_COLOR_PANELBG].a, 192);
    EXPECT_EQ(probe_ctx.style->colors[MU_COLOR_SCROLLTHUMB].g, 128);
}

TEST_F(Framework, StyleMetricsFollowTheWindowHeight) {
    struct Case {
        int height;
        int text, padding, spacing, title, scrollbar, thumb;
    } cases[] = {
        {600, 16, 5, 4, 24, 12, 8},
        {1200, 32, 15, 12, 72, 24, 16},
        {900, 24, 10, 8, 48, 18, 12},
        {100, 3, 0, 0, 0, 2, 1}, // tiny: nothing negative
    };
    for (const Case& c : cases) {
        settings.yres = c.height;
        hud_style_metrics(&probe_ctx, c.height / 600.0f);
        EXPECT_EQ(hud_text_height(nullptr), c.text) << c.height;
        EXPECT_EQ(probe_ctx.style->padding, c.padding) << c.height;
        EXPECT_EQ(probe_ctx.style->spacing, c.spacing) << c.height;
        EXPECT_EQ(probe_ctx.style->title_height, c.title) << c.height;
        EXPECT_EQ(probe_ctx.style->scrollbar_size, c.scrollbar) << c.height;
        EXPECT_EQ(probe_ctx.style->thumb_size, c.thumb) << c.height;
    }
    settings.yres = 600;
    EXPECT_EQ(hud_text_width(nullptr, "Servers", 0), (int)std::ceil(font_length(16, "Servers")));
    EXPECT_EQ(hud_text_width(nullptr, "Servers", 3), (int)std::ceil(font_length(16, "Ser")));
}

TEST_F(Framework, KeysReachTheScreenBoundOrNot) {
    frame();
    GLFWkeyfun on_key = key_callback();
    ASSERT_NE(on_key, nullptr);
    // F10 is bound to nothing: key id 0 with the physical key.
    on_key(window_handle(), GLFW_KEY_F10, 0, GLFW_PRESS, GLFW_MOD_CONTROL);
    ASSERT_EQ(probe.events.size(), 1u);
    EXPECT_EQ(probe.events[0], "key 0 1 2 " + std::to_string(GLFW_KEY_F10));
    // Backspace is bound (id 31): the screen gets it, and so does the toolkit.
    probe.events.clear();
    on_key(window_handle(), GLFW_KEY_BACKSPACE, 0, GLFW_PRESS, 0);
    EXPECT_EQ(probe.events, std::vector<std::string>{"key 31 1 0 259"});
    EXPECT_TRUE(probe_ctx.key_pressed & MU_KEY_BACKSPACE);
    on_key(window_handle(), GLFW_KEY_BACKSPACE, 0, GLFW_RELEASE, 0);
    EXPECT_FALSE(probe_ctx.key_down & MU_KEY_BACKSPACE);
    // An unknown key has no code to look up or bind: nothing reaches anyone.
    probe.events.clear();
    on_key(window_handle(), GLFW_KEY_UNKNOWN, 0, GLFW_PRESS, 0);
    EXPECT_TRUE(probe.events.empty());

    // Paste: a huge clipboard arrives bounded and printable.
    std::string huge(100000, 'x');
    huge[3] = '\n';
    glfwSetClipboardString(window_handle(), huge.c_str());
    frame(); // empties the toolkit's input
    on_key(window_handle(), GLFW_KEY_V, 0, GLFW_PRESS, GLFW_MOD_CONTROL);
    EXPECT_EQ(strlen(probe_ctx.input_text), 256u);
    EXPECT_EQ(strchr(probe_ctx.input_text, '\n'), nullptr);
    on_key(window_handle(), GLFW_KEY_V, 0, GLFW_RELEASE, GLFW_MOD_CONTROL);
    glfwSetClipboardString(window_handle(), "");
}

TEST_F(Framework, CharactersButtonsAndTheWheel) {
    frame();
    for (unsigned codepoint : {0x10Au, 0x100u, 0x0Du, 0x7Fu, 0xE9u})
        hud_char(codepoint); // none of these is a printable byte on its own
    EXPECT_STREQ(probe_ctx.input_text, "");
    hud_char('a');
    hud_char('Z');
    EXPECT_STREQ(probe_ctx.input_text, "aZ");

    // A fourth or fifth button acts as the left one, for the screen and the
    // toolkit, and as the left one's action (fire) while it has none of its own.
    GLFWmousebuttonfun on_button = button_callback();
    const std::string as_fire =
        "key " + std::to_string(ACTION_FIRE) + " 1 0 " + std::to_string(INPUT_MOUSE_LEFT);
    for (int button : {GLFW_MOUSE_BUTTON_4, GLFW_MOUSE_BUTTON_5, GLFW_MOUSE_BUTTON_LEFT}) {
        probe.events.clear();
        on_button(window_handle(), button, GLFW_PRESS, 0);
        EXPECT_EQ(probe.events, (std::vector<std::string>{"button 0 0", as_fire})) << button;
        EXPECT_EQ(probe_ctx.mouse_down, MU_MOUSE_LEFT) << button;
        on_button(window_handle(), button, GLFW_RELEASE, 0);
        EXPECT_EQ(probe_ctx.mouse_down, 0);
    }
    on_button(window_handle(), GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
    EXPECT_EQ(probe_ctx.mouse_down, MU_MOUSE_RIGHT);
    on_button(window_handle(), GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0);

    // The wheel: the screen gets the offset, the toolkit 50 pixels a notch, reversed.
    frame();
    probe.events.clear();
    hud_scroll(1, -2);
    EXPECT_EQ(probe.events, std::vector<std::string>{"scroll -2"});
    EXPECT_EQ(probe_ctx.scroll_delta.x, -50);
    EXPECT_EQ(probe_ctx.scroll_delta.y, 100);
    hud_scroll(0, 1e300); // absurd offsets stay bounded
    hud_cursor(-1e300, 1e300);
    frame();
}

// A press that arrives together with the move onto a button (a quick click
// after a move, on a slow frame) presses that button, with its release in
// the next frame or in the same one.
TEST_F(Framework, APressArrivingWithTheMoveOntoAButtonPressesIt) {
    GLFWmousebuttonfun on_button = button_callback();
    for (bool release_later : {true, false}) {
        SCOPED_TRACE(release_later ? "released a frame later" : "released at once");
        frame();
        double x = probe.button.x + probe.button.w / 2, y = probe.button.y + probe.button.h / 2;
        glfwSetCursorPos(window_handle(), 10, 10); // off the button
        hud_cursor(10, 10);
        frame();
        frame();
        int clicks = probe.clicks;
        glfwSetCursorPos(window_handle(), x, y);
        hud_cursor(x, y);
        on_button(window_handle(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        if (release_later)
            frame();
        on_button(window_handle(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        for (int i = 0; i < 3; i++)
            frame();
        EXPECT_EQ(probe.clicks, clicks + 1);
    }
}

// A burst of pointer events read at once after a slow frame (the pointer
// moved onto a button, clicked and moved on while the frame was drawn)
// clicks that button: the click lands where it was made, though the window
// system has the pointer elsewhere by the time the queue is read.
TEST_F(Framework, AClickQueuedBehindASlowFrameLandsWhereItWasMade) {
    GLFWmousebuttonfun on_button = button_callback();
    frame();
    double x = probe.button.x + probe.button.w / 2, y = probe.button.y + probe.button.h / 2;
    glfwSetCursorPos(window_handle(), 10, 10);
    hud_cursor(10, 10);
    for (int i = 0; i < 3; i++)
        frame();
    int clicks = probe.clicks;
    hud_cursor(x, y);
    on_button(window_handle(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    on_button(window_handle(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    hud_cursor(10, 10);
    glfwSetCursorPos(window_handle(), 10, 10);
    for (int i = 0; i < 4; i++)
        frame();
    EXPECT_EQ(probe.clicks, clicks + 1);
}

// After a screen switch the window system may report no move at all (the
// pointer came back to where the window put it when the game set it free):
// a press held over a button for a frame or more still presses it.
TEST_F(Framework, AHeldPressWithoutAReportedMovePressesTheButtonUnderIt) {
    GLFWmousebuttonfun on_button = button_callback();
    frame();
    double x = probe.button.x + probe.button.w / 2, y = probe.button.y + probe.button.h / 2;
    glfwSetCursorPos(window_handle(), 10, 10);
    hud_switch(&screen_probe); // entered with the pointer off the button
    frame();
    glfwSetCursorPos(window_handle(), x, y); // moved there, unreported
    for (int i = 0; i < 3; i++)
        frame();
    int clicks = probe.clicks;
    on_button(window_handle(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    for (int i = 0; i < 3; i++)
        frame();
    on_button(window_handle(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    for (int i = 0; i < 3; i++)
        frame();
    EXPECT_EQ(probe.clicks, clicks + 1);
}

TEST_F(Framework, ResizeRebuildsTheAtlasesAndAMinimisedWindowDrawsNothing) {
    frame();
    ASSERT_GT(font_cache_count(), 0);
    long bakes = font_stats.bakes;
    GLFWframebuffersizefun on_size = size_callback();
    on_size(window_handle(), 1024, 768);
    on_size(window_handle(), 1025, 769); // a drag: many sizes before the next frame
    EXPECT_EQ(settings.xres, 1025);
    EXPECT_EQ(font_cache_count(), 0);
    on_size(window_handle(), 800, 600);
    frame();
    EXPECT_GT(font_stats.bakes, bakes);
    int cached = font_cache_count();
    on_size(window_handle(), 800, 600); // the same size again: nothing to rebuild
    EXPECT_EQ(font_cache_count(), cached);

    int frames = probe.frames;
    on_size(window_handle(), 0, 0);
    frame();
    EXPECT_EQ(probe.frames, frames); // skipped, no layout over no area
    on_size(window_handle(), 800, 600);
    frame();
    EXPECT_EQ(probe.frames, frames + 1);
}

} // namespace

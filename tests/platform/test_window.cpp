// Input routing from the window system's callbacks to the global key handler
// and the active screen, in a real window under a private X server. The
// callbacks are called as the window system calls them.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cstdlib>
#include <vector>

#include "base/config.h"
#include "game/build_save.h"
#include "harness.h"
#include "ui/hud.h"
#include "game/hud_chat.h"
#include "main.h"
#include "main_hooks.h"
#include "platform/window.h"

namespace {

struct KeySeen {
    int id, action, physical;
    std::vector<int> state; // key_state of every action bound to the key, when the screen saw it
};
std::vector<KeySeen> keys_seen;
std::vector<int> bound_ids; // the actions of the key being pressed, in binding order
struct ButtonSeen {
    int button, action;
};
std::vector<ButtonSeen> buttons_seen;

Hud recording_screen = {};

class WindowInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        x_server = new harness::XServer();
        ASSERT_TRUE(x_server->ok());
        setenv("DISPLAY", x_server->display().c_str(), 1);
        config_defaults();
        config_parse("");
        settings.xres = 320;
        settings.yres = 240;
        settings.fullscreen = 0;
        main_register_hooks(); // the program's routing of the window's events
        window_init();
    }
    // The window and the X server last as long as the process (the server
    // ends with it): closing the display leaves driver memory behind.
    void SetUp() override {
        ASSERT_NE(window_handle(), nullptr);
        recording_screen.on_key = [](int id, int action, int, int physical) {
            KeySeen seen{id, action, physical, {}};
            for (int bound : bound_ids)
                seen.state.push_back(key_state[bound]);
            keys_seen.push_back(seen);
        };
        recording_screen.on_mouse_button = [](double, double, int button, int action, int) {
            buttons_seen.push_back({button, action});
        };
        active_hud = &recording_screen;
        keys_seen.clear();
        buttons_seen.clear();
        for (int& state : key_state)
            state = 0;
        chat_close();
    }
    // The window's own callbacks, as installed by window_init.
    static void key(int glfw_key, int glfw_action) {
        GLFWkeyfun callback = glfwSetKeyCallback(window_handle(), nullptr);
        glfwSetKeyCallback(window_handle(), callback);
        callback(window_handle(), glfw_key, glfwGetKeyScancode(glfw_key), glfw_action, 0);
    }
    static void button(int glfw_button, int glfw_action) {
        GLFWmousebuttonfun callback = glfwSetMouseButtonCallback(window_handle(), nullptr);
        glfwSetMouseButtonCallback(window_handle(), callback);
        callback(window_handle(), glfw_button, glfw_action, 0);
    }
    static std::vector<int> bound(int glfw_key) {
        std::vector<int> ids(config_key_translate(glfw_key, 0, nullptr));
        config_key_translate(glfw_key, 0, ids.data());
        return ids;
    }
    static inline harness::XServer* x_server;
};

TEST_F(WindowInput, UnboundKeyReachesTheScreenWithIdZero) {
    ASSERT_TRUE(bound(GLFW_KEY_F10).empty());
    bound_ids.clear();
    key(GLFW_KEY_F10, GLFW_PRESS);
    key(GLFW_KEY_F10, GLFW_RELEASE);
    ASSERT_EQ(keys_seen.size(), 2u);
    EXPECT_EQ(keys_seen[0].id, 0);
    EXPECT_EQ(keys_seen[0].action, GLFW_PRESS); // the screen gets the window system's codes
    EXPECT_EQ(keys_seen[0].physical, GLFW_KEY_F10);
    EXPECT_EQ(keys_seen[1].action, GLFW_RELEASE);
}

// Left Shift is bound twice (sprint and the toolkit's Shift): the global
// handler runs for each action in binding order, each before the screen
// hears of that action.
TEST_F(WindowInput, KeyBoundTwiceRunsTheGlobalHandlerForEachInBindingOrder) {
    bound_ids = bound(GLFW_KEY_LEFT_SHIFT);
    ASSERT_EQ(bound_ids.size(), 2u);
    key(GLFW_KEY_LEFT_SHIFT, GLFW_PRESS);
    ASSERT_EQ(keys_seen.size(), 2u);
    EXPECT_EQ(keys_seen[0].id, bound_ids[0]);
    EXPECT_EQ(keys_seen[1].id, bound_ids[1]);
    EXPECT_EQ(keys_seen[0].state, (std::vector<int>{1, 0})); // the second not handled yet
    EXPECT_EQ(keys_seen[1].state, (std::vector<int>{1, 1}));
    key(GLFW_KEY_LEFT_SHIFT, GLFW_RELEASE);
    EXPECT_EQ(key_state[bound_ids[0]], 0);
    EXPECT_EQ(key_state[bound_ids[1]], 0);
}

// Toggle keys flip on each press and ignore releases, but not while a chat
// line is being typed.
TEST_F(WindowInput, ToggleKeysFlipOnPressOnly) {
    bound_ids = bound(GLFW_KEY_M);
    ASSERT_EQ(bound_ids.size(), 1u);
    int map = bound_ids[0];
    ASSERT_TRUE(config_find_binding(map)->toggle);
    const std::pair<int, int> steps[] = {
        {GLFW_PRESS, 1}, {GLFW_REPEAT, 1}, {GLFW_RELEASE, 1}, {GLFW_PRESS, 0}, {GLFW_RELEASE, 0},
    };
    for (auto [action, state] : steps) {
        key(GLFW_KEY_M, action);
        EXPECT_EQ(key_state[map], state) << action;
    }
    chat_open(CHAT_INPUT_GLOBAL, "");
    key(GLFW_KEY_M, GLFW_PRESS);
    EXPECT_EQ(key_state[map], 0);
    chat_close();
    // Nor while a map's name is typed into the save box.
    build_save_open();
    ASSERT_TRUE(build_save_showing());
    key(GLFW_KEY_M, GLFW_PRESS);
    EXPECT_EQ(key_state[map], 0);
    build_save_key(GLFW_KEY_ESCAPE, GLFW_RELEASE);
    EXPECT_FALSE(build_save_showing());
    // A plain key follows press and release.
    int forward = bound(GLFW_KEY_W)[0];
    key(GLFW_KEY_W, GLFW_PRESS);
    EXPECT_EQ(key_state[forward], 1);
    key(GLFW_KEY_W, GLFW_RELEASE);
    EXPECT_EQ(key_state[forward], 0);
}

TEST_F(WindowInput, MouseButtonsFourAndFiveCountAsLeft) {
    const std::pair<int, int> cases[] = {
        {GLFW_MOUSE_BUTTON_LEFT, MOUSE_LEFT},   {GLFW_MOUSE_BUTTON_RIGHT, MOUSE_RIGHT},
        {GLFW_MOUSE_BUTTON_MIDDLE, MOUSE_MIDDLE}, {GLFW_MOUSE_BUTTON_4, MOUSE_LEFT},
        {GLFW_MOUSE_BUTTON_5, MOUSE_LEFT},
    };
    for (auto [glfw_button, expected] : cases) {
        SCOPED_TRACE(glfw_button);
        buttons_seen.clear();
        button(glfw_button, GLFW_PRESS);
        button(glfw_button, GLFW_RELEASE);
        ASSERT_EQ(buttons_seen.size(), 2u);
        EXPECT_EQ(buttons_seen[0].button, expected);
        EXPECT_EQ(buttons_seen[0].action, WINDOW_PRESS);
        EXPECT_EQ(buttons_seen[1].action, WINDOW_RELEASE);
    }
}

// A button is an input like a key: its actions get their state and reach
// the screen with the button's code, after the pointer's click. A fourth
// button acts as the left one until it is bound itself; then the left one
// no longer comes with it.
TEST_F(WindowInput, ButtonsCarryTheirBoundActionsLikeKeys) {
    config_parse("");
    bound_ids = {ACTION_FIRE};
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    EXPECT_EQ(key_state[ACTION_FIRE], 1);
    ASSERT_EQ(keys_seen.size(), 1u);
    EXPECT_EQ(keys_seen[0].id, ACTION_FIRE);
    EXPECT_EQ(keys_seen[0].action, GLFW_PRESS);
    EXPECT_EQ(keys_seen[0].physical, INPUT_MOUSE_LEFT);
    EXPECT_EQ(keys_seen[0].state, std::vector<int>{1});
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
    EXPECT_EQ(key_state[ACTION_FIRE], 0);

    keys_seen.clear();
    button(GLFW_MOUSE_BUTTON_4, GLFW_PRESS);
    ASSERT_EQ(keys_seen.size(), 1u);
    EXPECT_EQ(keys_seen[0].id, ACTION_FIRE);
    button(GLFW_MOUSE_BUTTON_4, GLFW_RELEASE);

    // Left-handed: fire on the right button, aim on the left; the fourth
    // button reloads.
    config_parse("[controls]\nfire = mouse_right\naim = mouse_left\nreload = mouse_4\n");
    const std::pair<int, int> cases[] = {
        {GLFW_MOUSE_BUTTON_RIGHT, ACTION_FIRE},
        {GLFW_MOUSE_BUTTON_LEFT, ACTION_AIM},
        {GLFW_MOUSE_BUTTON_4, ACTION_RELOAD},
        {GLFW_MOUSE_BUTTON_5, ACTION_AIM}, // as the left one
        {GLFW_MOUSE_BUTTON_MIDDLE, ACTION_FOLLOW_NEAREST},
    };
    for (auto [glfw_button, action] : cases) {
        SCOPED_TRACE(glfw_button);
        keys_seen.clear();
        button(glfw_button, GLFW_PRESS);
        EXPECT_EQ(key_state[action], 1);
        button(glfw_button, GLFW_RELEASE);
        ASSERT_EQ(keys_seen.size(), 2u);
        EXPECT_EQ(keys_seen[0].id, action);
        EXPECT_EQ(keys_seen[1].action, GLFW_RELEASE);
        EXPECT_EQ(key_state[action], 0);
    }
    // The controls screen names the buttons.
    char name[32];
    window_key_name(INPUT_MOUSE_RIGHT, name, sizeof name);
    EXPECT_STREQ(name, "mouse right");
    window_key_name(INPUT_MOUSE + 3, name, sizeof name);
    EXPECT_STREQ(name, "mouse 4");
    config_parse("");
}

} // namespace

namespace {
// The keypad's keys print what the main keys print: they are named as
// keypad keys, whatever the layout says.
TEST(WindowKeyNames, KeypadKeysAreNamedAsKeypadKeys) {
    struct Case {
        int key;
        const char* name;
    } cases[] = {{GLFW_KEY_KP_SUBTRACT, "keypad -"}, {GLFW_KEY_KP_ADD, "keypad +"}, {GLFW_KEY_KP_0, "keypad 0"},
                 {GLFW_KEY_KP_ENTER, "keypad enter"}, {GLFW_KEY_F5, "F5"}};
    for (const Case& c : cases) {
        char name[32];
        window_key_name(c.key, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.key;
    }
}
} // namespace

// The game's menu as a player's hand drives it, in a game of the practice
// server under a private X server: Escape, Settings, a setting changed and
// applied, back into the game, and the connection never dropped (the game
// went on underneath: a chat line sent meanwhile arrives, and the player
// chats once back). Writes its screenshots into render_shots/.
#include "harness.h"

#include "mapgen.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// The game menu's rows at 800 x 600 (window pixels, y down), and the
// settings screen's places.
constexpr int MENU_X = 400, SETTINGS_ROW_Y = 216;
constexpr int BACK_TAB_X = 205, TAB_Y = 14;
constexpr int APPLY_X = 610, APPLY_Y = 38;
constexpr int FOV_BOX_X = 614, FOV_BOX_Y = 163; // the box beside the field of view's slider

class GameMenu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        harness::write_file(run.file("config.ini"),
                            "[client]\nxres = 800\nyres = 600\nshow_news = 0\nvsync = 60\nname = Tester\n"
                            "master_server = 127.0.0.1:1\nnews_server = 127.0.0.1:1\nlan_broadcast = 127.0.0.2\n");
        MapgenWorld world;
        mapgen_fixture_flat(&world);
        ASSERT_TRUE(mapgen_write_file(world, run.file("flat.vxl").c_str()));
        port = harness::free_port();
        ASSERT_NE(port, 0);
        server.with_stdin = true;
        ASSERT_TRUE(server.start({harness::run_dir() + "/cragmoor-server", "--strict", "--map", "flat.vxl", "--port",
                                  std::to_string(port), "--no-http"},
                                 run.path(), {}, run.file("server.out")));
        ASSERT_TRUE(server.wait_for_output("ready port", 60)) << server.output();
        client = harness::start_client(x, run, {"-zek://127.0.0.1:" + std::to_string(port)});
        ASSERT_TRUE(client.wait_for_output("map data was", 120)) << client.output();
        usleep(1000000);
        ASSERT_TRUE(harness::x_key(x, client, "1")); // the first team
        ASSERT_TRUE(harness::x_key(x, client, "1")); // the rifle
        ASSERT_TRUE(server.wait_for_output("Tester (#0) joined", 60)) << server.output();
        usleep(1000000);
    }
    void TearDown() override {
        client.stop();
        server.send_line("quit");
        server.stop();
    }
    bool click(int wx, int wy) { return harness::x_click_window(x, client, wx, wy); }
    void shot(const std::string& name) { harness::x_screenshot(x, client, run, name); }
    // Still one connection, never dropped.
    void expect_connected() {
        EXPECT_EQ(count_of(server.output(), "disconnected"), 0u) << server.output();
        EXPECT_EQ(count_of(client.output(), "Connecting to 127.0.0.1"), 1u) << client.output();
        EXPECT_EQ(client.output().find("Disconnected"), std::string::npos) << client.output();
    }
    // A chat line typed in the game reaches the server: the game has the keys.
    void expect_chat_reaches_the_server(const std::string& text) {
        ASSERT_TRUE(harness::x_key(x, client, "t"));
        usleep(300000);
        harness::x_run(x, {"xdotool", "type", "--delay", "40", text});
        ASSERT_TRUE(harness::x_key(x, client, "Return"));
        EXPECT_TRUE(server.wait_for_output("Tester (#0, ", 30) && server.wait_for_output(": " + text, 30))
            << server.output();
    }

    harness::XServer x;
    harness::RunFolder run;
    harness::Process server, client;
    int port = 0;
};

TEST_F(GameMenu, SettingsOpenFromTheGameAndGoBackWithoutLeavingIt) {
    ASSERT_TRUE(harness::x_key(x, client, "Escape"));
    usleep(500000);
    shot("game_menu_pause.png");
    ASSERT_TRUE(click(MENU_X, SETTINGS_ROW_Y));
    usleep(800000);
    shot("game_menu_settings_over_game.png");
    // The game goes on underneath: what the server sends meanwhile arrives.
    ASSERT_TRUE(server.send_line("say 0 255 Heard while in the settings"));
    EXPECT_TRUE(client.wait_for_output("Heard while in the settings", 30)) << client.output();
    // A setting changed: the field of view typed in, then applied.
    ASSERT_TRUE(click(FOV_BOX_X, FOV_BOX_Y));
    harness::x_run(x, {"xdotool", "type", "--delay", "40", "95"});
    ASSERT_TRUE(harness::x_key(x, client, "Return"));
    usleep(300000);
    ASSERT_TRUE(click(APPLY_X, APPLY_Y));
    std::string config;
    for (int i = 0; i < 100 && config.find("= 95") == std::string::npos; i++) {
        usleep(100000);
        config = harness::read_file(run.file("config.ini"));
    }
    EXPECT_NE(config.find("fov                            = 95"), std::string::npos) << config;
    shot("game_menu_settings_applied.png");
    // Back into the game by the tab that says so.
    ASSERT_TRUE(click(BACK_TAB_X, TAB_Y));
    usleep(800000);
    shot("game_menu_back_in_the_game.png");
    expect_chat_reaches_the_server("back in the game");
    expect_connected();
}

// With keys alone: Escape, C for the controls over the game, Escape back to
// the game's menu, Escape into play.
TEST_F(GameMenu, ControlsByKeysAndEscapeStepsBack) {
    ASSERT_TRUE(harness::x_key(x, client, "Escape"));
    usleep(500000);
    ASSERT_TRUE(harness::x_key(x, client, "c"));
    usleep(800000);
    shot("game_menu_controls_over_game.png");
    ASSERT_TRUE(harness::x_key(x, client, "Escape"));
    usleep(800000);
    shot("game_menu_after_escape.png");
    ASSERT_TRUE(harness::x_key(x, client, "Escape"));
    usleep(500000);
    expect_chat_reaches_the_server("played on");
    expect_connected();
}

} // namespace

// The real client hosting games on its bundled server, under a private X
// server: the Create tab started with clicks and joined, leaving stops the
// server, a killed client leaves no server behind, and --host failures are
// shown and printed and leave the player on the Create tab. Writes its
// screenshots into
// render_shots/.
#include "harness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The server's process id from the client's "Started the game server
// (process N)" line, or -1.
pid_t server_pid(const std::string& output) {
    const std::string mark = "Started the game server (process ";
    size_t at = output.rfind(mark);
    return at == std::string::npos ? -1 : (pid_t)atoi(output.c_str() + at + mark.size());
}

// Gone, or ended and waiting only to be reaped by whoever adopted it.
bool process_gone(pid_t pid) {
    if (kill(pid, 0) != 0)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, name, state;
    stat >> id >> name >> state;
    return state.empty() || state == "Z";
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

bool gone_within(pid_t pid, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!process_gone(pid)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Create tab geometry at 800 x 600.
constexpr int CREATE_TAB_X = 237, TAB_Y = 14;
constexpr int TERRITORY_X = 585, MODE_Y = 283;
constexpr int START_X = 183, START_Y = 379;
constexpr int MAP_NOTICE_X = 270, MAP_NOTICE_Y = 96; // the map list's second row
constexpr int GAME_MENU_X = 400, GAME_MENU_RESUME_Y = 176, GAME_MENU_LEAVE_Y = 296; // its rows
constexpr int STATUS_X0 = 262, STATUS_Y0 = 370, STATUS_X1 = 690, STATUS_Y1 = 430;

class CreateGame : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        port = harness::free_port();
        ASSERT_NE(port, 0);
        symlink((harness::run_dir() + "/cragmoor-server").c_str(), run.file("cragmoor-server").c_str());
    }
    void TearDown() override { client.stop(); }
    void start_client(const std::vector<std::string>& args, const std::string& extra = "") {
        harness::write_file(run.file("config.ini"),
                            "[client]\nxres = 800\nyres = 600\nshow_news = 0\nvsync = 60\n"
                            "master_server = 127.0.0.1:1\nnews_server = 127.0.0.1:1\nlan_broadcast = 127.0.0.2\n" +
                                extra);
        unlink(run.file("client.out").c_str());
        client = harness::start_client(x, run, args);
        ASSERT_TRUE(client.wait_for_output("Game started!", 60)) << client.output();
    }
    bool click(int wx, int wy) { return harness::x_click_window(x, client, wx, wy); }
    // A screenshot by the client's own key, copied to render_shots/<name>.
    harness::Image screenshot(const std::string& name) {
        harness::Image image;
        std::string copy = harness::x_screenshot(x, client, run, name);
        if (!copy.empty())
            harness::png_read(copy, &image);
        return image;
    }
    // Pixels of a box drawn in the error red.
    static int red_pixels_in(const harness::Image& shot, int x0, int y0, int x1, int y1) {
        int red = 0;
        for (int y = y0; y < y1; y++)
            for (int xx = x0; xx < x1; xx++) {
                const unsigned char* p = shot.at(xx, y);
                red += p[0] > 200 && p[1] < 130 && p[2] < 120;
            }
        return red;
    }
    // Pixels of the status line drawn in its red.
    static int red_pixels(const harness::Image& shot) {
        return shot.width == 800 ? red_pixels_in(shot, STATUS_X0, STATUS_Y0, STATUS_X1, STATUS_Y1) : 0;
    }
    std::string server_console() const { return harness::read_file(run.file("logs/server.log")); }

    harness::XServer x;
    harness::RunFolder run;
    harness::Process client;
    int port = 0;
};

TEST_F(CreateGame, TheCreateTabStartsAGameWithThreeBotsJoinsItAndLeavingStopsIt) {
    start_client({}, "create_bots = 3\ncreate_seed = 7\ncreate_port = " + std::to_string(port) + "\n");
    ASSERT_TRUE(client.wait_for_output("Ping thread stopped", 60)) << client.output(); // the menu is up
    ASSERT_TRUE(click(CREATE_TAB_X, TAB_Y));
    ASSERT_TRUE(click(TERRITORY_X, MODE_Y));
    usleep(1500000); // the preview of seed 7
    screenshot("menu_create.png");
    ASSERT_TRUE(click(START_X, START_Y));
    // On a machine loaded far past its cores a click has been seen to go
    // unseen by the window (no server started); a player clicks again.
    if (!client.wait_for_output("Started the game server", 30)) {
        screenshot("create_start_unseen.png");
        ASSERT_TRUE(click(START_X, START_Y));
    }
    ASSERT_TRUE(client.wait_for_output("Connecting to 127.0.0.1 at port " + std::to_string(port), 120))
        << client.output();
    pid_t server = server_pid(client.output());
    ASSERT_GT(server, 0);
    // The server the form asked for: seed 7, territory control, three bots,
    // and the player in it.
    for (int i = 0; i < 600 && server_console().find("Client 3 connected") == std::string::npos; i++)
        usleep(100000);
    std::string console = server_console();
    EXPECT_NE(console.find("Serving seed 7 on 127.0.0.1 port " + std::to_string(port) + " (territory control, 3 bots"),
              std::string::npos) << console;
    EXPECT_NE(console.find("Client 3 connected"), std::string::npos) << console;
    // The choices are kept.
    std::string config = harness::read_file(run.file("config.ini"));
    // (A key the file had keeps its line's own spacing.)
    auto value_of = [&config](const std::string& key) {
        size_t at = config.find("\n" + key);
        if (at == std::string::npos)
            return std::string();
        size_t equals = config.find('=', at), end = config.find('\n', at + 1);
        std::string value = config.substr(equals + 1, end - equals - 1);
        value = value.substr(value.find_first_not_of(' '));
        return value.substr(0, value.find('\r')); // the file's own line ends
    };
    EXPECT_EQ(value_of("create_mode"), "tc") << config;
    EXPECT_EQ(value_of("create_bots"), "3") << config;
    EXPECT_EQ(value_of("create_seed"), "7") << config;

    // The host plays in its own game: a team and a gun, as anyone.
    ASSERT_TRUE(client.wait_for_output("map data was", 120)) << client.output();
    usleep(1000000);
    ASSERT_TRUE(harness::x_key(x, client, "1"));
    ASSERT_TRUE(harness::x_key(x, client, "1"));
    for (int i = 0; i < 600 && server_console().find("(#3) joined") == std::string::npos; i++)
        usleep(100000);
    EXPECT_NE(server_console().find("(#3) joined"), std::string::npos) << server_console();
    usleep(1500000);
    screenshot("create_joined.png");

    // Escape opens the game menu; a click on Resume goes back to the game
    // (the second Escape opens it again, not closes it), a click on "Leave
    // the game" leaves, and leaving the game ends its server.
    ASSERT_TRUE(harness::x_key(x, client, "Escape"));
    usleep(500000);
    screenshot("game_menu.png");
    ASSERT_TRUE(click(GAME_MENU_X, GAME_MENU_RESUME_Y));
    usleep(500000);
    EXPECT_EQ(client.output().find("Stopped the game server"), std::string::npos);
    ASSERT_TRUE(harness::x_key(x, client, "Escape"));
    usleep(500000);
    ASSERT_TRUE(click(GAME_MENU_X, GAME_MENU_LEAVE_Y));
    ASSERT_TRUE(client.wait_for_output("Stopped the game server", 60)) << client.output();
    EXPECT_TRUE(gone_within(server, 10));
    EXPECT_TRUE(client.running());

    // Straight back to the Create tab: Start starts again at the first
    // click, held as a hand holds it. (The pointer comes back to the place
    // the window put it when the game set it free, a move the window
    // system does not report.)
    size_t starts = count_of(client.output(), "Started the game server");
    ASSERT_TRUE(click(CREATE_TAB_X, TAB_Y));
    usleep(300000);
    ASSERT_TRUE(harness::x_click_window_held(x, client, START_X, START_Y));
    for (int i = 0; i < 100 && count_of(client.output(), "Started the game server") == starts; i++)
        usleep(100000);
    screenshot("create_start_again.png");
    EXPECT_EQ(count_of(client.output(), "Started the game server"), starts + 1) << client.output();
    EXPECT_TRUE(client.wait_for_output("Connecting to 127.0.0.1 at port " + std::to_string(port), 120))
        << client.output();
}

// More bots than the player limit leaves room for (31 of 16, as a config
// kept from a larger game says) start as the limit less one, and the player
// gets the last place.
TEST_F(CreateGame, TheBotsLeaveThePlayerAPlace) {
    start_client({}, "create_bots = 31\ncreate_max_players = 16\ncreate_port = " + std::to_string(port) + "\n");
    ASSERT_TRUE(client.wait_for_output("Ping thread stopped", 60)) << client.output();
    ASSERT_TRUE(click(CREATE_TAB_X, TAB_Y));
    usleep(1000000);
    screenshot("create_bots_limit.png");
    ASSERT_TRUE(click(START_X, START_Y));
    ASSERT_TRUE(client.wait_for_output("map data was", 120)) << client.output();
    for (int i = 0; i < 600 && server_console().find("Client 15 connected") == std::string::npos; i++)
        usleep(100000);
    std::string console = server_console();
    EXPECT_NE(console.find("(capture the intel, 15 bots"), std::string::npos) << console;
    EXPECT_NE(console.find("Client 15 connected"), std::string::npos) << console;
    EXPECT_EQ(client.output().find("Could not join"), std::string::npos) << client.output();
}

// A maps folder past the list's cap, with a name holding a line break: the
// tab says how many it shows, draws that name on its own row, and stays up.
TEST_F(CreateGame, ACrowdedMapsFolderIsListedUpToItsCap) {
    std::string maps = run.file("maps");
    mkdir(maps.c_str(), 0755);
    for (int i = 0; i < 1100; i++) {
        char name[32];
        snprintf(name, sizeof name, "/m%04d.vxl", i);
        harness::write_file(maps + name, "");
    }
    harness::write_file(maps + "/a map\non two lines.vxl", "");
    start_client({}, "create_port = " + std::to_string(port) + "\n");
    ASSERT_TRUE(client.wait_for_output("Ping thread stopped", 60)) << client.output();
    ASSERT_TRUE(click(CREATE_TAB_X, TAB_Y));
    usleep(1500000);
    harness::Image shot = screenshot("create_many_maps.png");
    EXPECT_EQ(shot.width, 800);
    // Scrolled down the list (the wheel over its notice row): the rows shown
    // are laid out where they scrolled to.
    ASSERT_TRUE(click(MAP_NOTICE_X, MAP_NOTICE_Y));
    for (int i = 0; i < 40; i++)
        ASSERT_TRUE(harness::x_click(x, 5));
    usleep(500000);
    screenshot("create_many_maps_scrolled.png");
    EXPECT_TRUE(client.running()) << client.output();
    ASSERT_TRUE(harness::x_close_window(x, client));
    EXPECT_EQ(client.wait_exit(60), 0) << client.output();
}

TEST_F(CreateGame, AKilledClientLeavesNoServerBehind) {
    start_client({"--host", "--bots", "1", "--port", std::to_string(port)});
    ASSERT_TRUE(client.wait_for_output("Connecting to 127.0.0.1 at port " + std::to_string(port), 120))
        << client.output();
    pid_t server = server_pid(client.output());
    ASSERT_GT(server, 0);
    ASSERT_FALSE(process_gone(server));
    kill(client.id(), SIGKILL);
    EXPECT_EQ(client.wait_exit(30), 128 + SIGKILL);
    EXPECT_TRUE(gone_within(server, 2.0)) << "the server outlived its client";
}

// A file of maps/ that is no map is marked in the list, in red, before
// anyone chooses it; chosen, its preview says so instead of showing a black
// square.
TEST_F(CreateGame, AnUnreadableMapFileIsMarkedInTheList) {
    mkdir(run.file("maps").c_str(), 0755);
    harness::write_file(run.file("maps/broken.vxl"), "this is not a map");
    start_client({});
    ASSERT_TRUE(client.wait_for_output("Ping thread stopped", 60)) << client.output();
    ASSERT_TRUE(click(CREATE_TAB_X, TAB_Y));
    ASSERT_TRUE(client.wait_for_output("Map file 'maps/broken.vxl' is not a readable map", 60)) << client.output();
    int red = 0;
    for (int look = 0; look < 5 && red < 50; look++) {
        usleep(300000);
        harness::Image shot = screenshot("create_unreadable_map_listed.png");
        red = shot.width == 800 ? red_pixels_in(shot, 114, 80, 455, 110) : 0; // its row, under "Generated map"
    }
    EXPECT_GT(red, 50) << "the broken file is not marked in the list";
    ASSERT_TRUE(click(284, 96)); // chosen
    int said = 0;
    for (int look = 0; look < 5 && said < 50; look++) {
        usleep(300000);
        harness::Image shot = screenshot("create_unreadable_map.png");
        said = shot.width == 800 ? red_pixels_in(shot, 462, 35, 690, 260) : 0; // the preview's place
    }
    EXPECT_GT(said, 50) << "the preview does not say the file is no map";
}

TEST_F(CreateGame, HostFailuresAreShownPrintedAndLeaveThePlayerOnTheCreateTab) {
    harness::write_file(run.file("notes.vxl"), "this is not a map");
    // Something already holds the port of the third case.
    int taken = harness::free_port();
    int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)taken);
    ASSERT_EQ(bind(holder, (sockaddr*)&a, sizeof a), 0);
    struct Case {
        std::vector<std::string> args;
        std::string says;
        const char* shot;
    } cases[] = {
        {{"--host", "--map", "maps/missing.vxl", "--port", std::to_string(port)},
         "Cannot open map file 'maps/missing.vxl': No such file or directory", "host_missing_map.png"},
        {{"--host", "--map", "notes.vxl", "--port", std::to_string(port)},
         "Map file 'notes.vxl' is not a VXL map of 512 x 512 x 64 cells", "host_not_vxl.png"},
        {{"--host", "--port", std::to_string(taken)},
         "Cannot listen on 127.0.0.1 port " + std::to_string(taken) + ": the port is in use", "host_port_in_use.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        start_client(c.args);
        ASSERT_TRUE(client.wait_for_output("cragmoor: " + c.says, 120)) << client.output();
        pid_t server = server_pid(client.output());
        EXPECT_GT(server, 0);
        // On the screen too, in red; the program stays on the Create tab
        // (Escape does not end it) until the player closes it.
        EXPECT_TRUE(gone_within(server, 10));
        int red = 0;
        for (int look = 0; look < 5 && red < 50; look++)
            red = red_pixels(screenshot(c.shot));
        EXPECT_GT(red, 50);
        ASSERT_TRUE(harness::x_key(x, client, "Escape"));
        if (&c == &cases[0])
            usleep(11000000); // past the ten seconds it used to close after
        EXPECT_TRUE(client.running()) << client.output();
        EXPECT_GT(red_pixels(screenshot(c.shot)), 50) << "the failure stays";
        ASSERT_TRUE(harness::x_close_window(x, client));
        EXPECT_EQ(client.wait_exit(60), 0) << client.output();
    }
    close(holder);
}

} // namespace

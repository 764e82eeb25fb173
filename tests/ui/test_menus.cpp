// The real client on its main menu against the practice server: the list
// fetched, pinged, sorted, filtered and joined with clicks; the news tiles;
// the version notice; typed map files; the settings and controls screens.
#include "harness.h"
#include "mapgen.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string list_entry(const std::string& name, int players, const std::string& map, int port) {
    return "{\"name\": \"" + name + "\", \"identifier\": \"zek://127.0.0.1:" + std::to_string(port) +
           "\", \"map\": \"" + map + "\", \"game_mode\": \"ctf\", \"players_current\": " + std::to_string(players) +
           ", \"players_max\": 32}";
}

class Menus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        port = harness::free_port(true);
        ASSERT_NE(port, 0);
        web_root = run.file("web");
        mkdir(web_root.c_str(), 0755);
    }
    void TearDown() override {
        client.stop();
        server.stop();
    }
    void start_server() {
        server.start({harness::run_dir() + "/cragmoor-server", "--strict", "--no-stdin", "--port", std::to_string(port),
                      "--bots", "2", "--web-root", web_root},
                     run.path(), {}, run.file("server.out"));
        ASSERT_TRUE(server.wait_for_output("ready port", 60)) << server.output();
    }
    // The news shown; the browser the news page would open in is a stand-in
    // that notes the address in opened.txt.
    void start_client(const std::string& extra = "") {
        std::string p = std::to_string(port);
        harness::write_file(run.file("config.ini"),
                            "[client]\nxres = 800\nyres = 600\nshow_news = 1\nvsync = 60\nmaster_server = 127.0.0.1:" +
                                p + "\nnews_server = 127.0.0.1:" + p + "\nlan_broadcast = 127.0.0.2\n" + extra);
        mkdir(run.file("bin").c_str(), 0755);
        harness::write_file(run.file("bin/xdg-open"), "#!/bin/sh\necho \"$1\" >> \"" + run.file("opened.txt") + "\"\n");
        chmod(run.file("bin/xdg-open").c_str(), 0755);
        const char* path = getenv("PATH");
        // The last client's output must not be read as this one's.
        unlink(run.file("client.out").c_str());
        client = harness::start_client(x, run, {}, {"PATH=" + run.file("bin") + ":" + (path ? path : "/usr/bin:/bin")});
        ASSERT_TRUE(client.wait_for_output("current game version", 60)) << client.output();
    }
    // Window coordinates of the 800 x 600 window.
    bool click(int wx, int wy) { return harness::x_click_window(x, client, wx, wy); }
    // Until the master list has arrived and its servers have been pinged: the
    // pings of the servers known before the list end earlier, and a loaded
    // machine may fetch the list after them. Without a master list, until
    // the known servers have been pinged.
    bool wait_pinged(bool master_list = true) {
        const std::string list = master_list ? "Server list received: " : "", done = "Ping thread stopped";
        if (!client.wait_for_output(list, 30))
            return false;
        for (int i = 0; i < 600; i++) {
            std::string out = client.output();
            if (out.find(done, out.find(list)) != std::string::npos)
                return true;
            usleep(50000);
        }
        return false;
    }
    std::string connecting(int to) { return "Connecting to 127.0.0.1 at port " + std::to_string(to); }
    harness::Image screenshot() {
        size_t before = harness::list_dir(run.file("screenshots")).size();
        harness::x_key(x, client, "F5");
        for (int i = 0; i < 200 && harness::list_dir(run.file("screenshots")).size() == before; i++)
            usleep(50000);
        std::vector<std::string> names = harness::list_dir(run.file("screenshots"));
        harness::Image image;
        if (!names.empty())
            harness::png_read(run.file("screenshots/" + names.back()), &image);
        return image;
    }

    harness::XServer x;
    harness::RunFolder run;
    harness::Process server, client;
    std::string web_root;
    int port = 0;
};

// Menu geometry at 800 x 600 with the news panel shown.
constexpr int HEADER_Y = 251, FIRST_ROW_Y = 275;
constexpr int PLAYERS_X = 145, NAME_X = 300;
constexpr int ADDRESS_X = 300, ADDRESS_Y = 222;

// The Quit tab at the right end of the tab row asks first; a click
// elsewhere answers no, and Y ends the program with status 0.
TEST_F(Menus, TheQuitTabAsksThenYEndsTheProgram) {
    start_server();
    start_client();
    constexpr int QUIT_X = 668, QUIT_Y = 14;
    ASSERT_TRUE(click(QUIT_X, QUIT_Y));
    harness::Image asked = screenshot();
    ASSERT_GT(asked.width, 0u);
    int red = 0; // "QUIT CRAGMOOR? Y/N" across the middle
    for (unsigned y = 250; y < 300; y++)
        for (unsigned x = 150; x < 650; x++) {
            const unsigned char* c = asked.at(x, y);
            red += c[0] > 200 && c[1] < 60 && c[2] < 60;
        }
    EXPECT_GT(red, 500);
    ASSERT_TRUE(click(400, 500)); // no
    usleep(300000);
    ASSERT_TRUE(click(QUIT_X, QUIT_Y));
    usleep(300000);
    ASSERT_TRUE(harness::x_key(x, client, "y"));
    EXPECT_EQ(client.wait_exit(30), 0) << client.output();
}

TEST_F(Menus, ThePracticeServerIsListedPingedAndJoinedWithAClick) {
    start_server();
    start_client();
    ASSERT_TRUE(wait_pinged()) << client.output();
    ASSERT_TRUE(click(NAME_X, FIRST_ROW_Y));
    EXPECT_TRUE(client.wait_for_output(connecting(port), 30)) << client.output();
}

TEST_F(Menus, HeadersSortAndTheFilterNarrowsTheRows) {
    // Three practice servers, so that every ping is answered at once and no
    // later re-sort by the ping results undoes a header's order.
    int a = harness::free_port(true), b = harness::free_port(true);
    std::vector<harness::Process> others(2);
    for (int i = 0; i < 2; i++) {
        others[i].start({harness::run_dir() + "/cragmoor-server", "--strict", "--no-stdin", "--no-http", "--port",
                         std::to_string(i ? b : a)},
                        run.path(), {}, run.file("server" + std::to_string(i) + ".out"));
        ASSERT_TRUE(others[i].wait_for_output("ready port", 60)) << others[i].output();
    }
    harness::write_file(web_root + "/serverlist.json",
                        "[" + list_entry("Alpha", 1, "island", port) + "," + list_entry("Bravo", 9, "desert", a) + "," +
                            list_entry("Charlie", 5, "hallway", b) + "]");
    start_server();
    struct Case {
        const char* name;
        std::vector<int> headers;
        const char* filter;
        int joined;
    } cases[] = {
        {"default order: most players first", {}, "", a},
        {"by name", {NAME_X}, "", port},
        {"by players after by name", {NAME_X, PLAYERS_X}, "", a},
        {"filtered by map", {}, "hall", b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_client();
        ASSERT_TRUE(wait_pinged()) << client.output();
        for (int header : c.headers) {
            ASSERT_TRUE(click(header, HEADER_Y));
            usleep(200000);
        }
        if (c.filter[0]) {
            ASSERT_TRUE(click(ADDRESS_X, ADDRESS_Y));
            harness::x_run(x, {"xdotool", "type", "--delay", "50", c.filter});
            usleep(300000);
        }
        ASSERT_TRUE(click(NAME_X, FIRST_ROW_Y));
        EXPECT_TRUE(client.wait_for_output(connecting(c.joined), 30)) << client.output();
        client.stop();
    }
    for (harness::Process& p : others)
        p.stop();
}

TEST_F(Menus, AVersionOtherThanOursShowsTheNotice) {
    struct Case {
        const char* body;
        bool notice;
    } cases[] = {{"v0.1.4", false}, {"v0.1.4\n", true}};
    start_server();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        harness::write_file(web_root + "/version", c.body);
        start_client();
        // The notice is a plain window in the middle of the list. A loaded
        // machine may show a frame or two before the menu settles: look
        // again for a few seconds before judging.
        int plain = 0;
        for (int look = 0; look < 10; look++) {
            usleep(500000);
            harness::Image shot = screenshot();
            ASSERT_EQ(shot.width, 800u);
            plain = 0;
            const unsigned char* first = shot.at(400, 330);
            for (unsigned xx = 300; xx < 500; xx += 10) {
                const unsigned char* p = shot.at(xx, 330);
                plain += std::abs(p[0] - first[0]) + std::abs(p[1] - first[1]) + std::abs(p[2] - first[2]) < 6;
            }
            if ((plain == 20) == c.notice)
                break;
        }
        EXPECT_EQ(plain == 20, c.notice) << plain;
        client.stop();
    }
}

TEST_F(Menus, NewsLinksJoinGameAddressesAndNeverOpenFiles) {
    MapgenWorld world;
    mapgen_generate(3, &world);
    ASSERT_TRUE(mapgen_write_file(world, run.file("view.vxl").c_str()));
    harness::write_file(web_root + "/news.json",
                        "[{\"caption\": \"game\", \"url\": \"zek://127.0.0.1:" + std::to_string(port) +
                            "\", \"tilesize\": 1}, {\"caption\": \"file\", \"url\": \"view.vxl\", \"tilesize\": 1}]");
    start_server();
    start_client();
    usleep(500000);
    // The second tile names a local map file: it is refused, not opened.
    ASSERT_TRUE(click(230, 90));
    EXPECT_TRUE(client.wait_for_output("Not opening 'view.vxl'", 20)) << client.output();
    EXPECT_EQ(client.output().find("Viewing map file"), std::string::npos);
    ASSERT_TRUE(click(140, 90));
    EXPECT_TRUE(client.wait_for_output(connecting(port), 30)) << client.output();
}

// "Show news" off: no news tiles over the list (its rows move up into
// their place) and no news page on quitting; on, both.
TEST_F(Menus, ShowNewsOffShowsNoTilesAndOpensNoPage) {
    harness::write_file(web_root + "/news.json", "[{\"caption\": \"tile\", \"url\": \"https://example.invalid/\", \"tilesize\": 1}]");
    start_server();
    for (int shown : {0, 1}) {
        SCOPED_TRACE(shown ? "news on" : "news off");
        unlink(run.file("opened.txt").c_str());
        start_client("show_news = " + std::to_string(shown) + "\n");
        ASSERT_TRUE(wait_pinged());
        usleep(1000000);
        EXPECT_EQ(client.output().find("News: 1 tiles") != std::string::npos, shown == 1)
            << "the news fetched and shown only when turned on";
        harness::x_screenshot(x, client, run, shown ? "menu_news.png" : "menu_no_news.png");
        ASSERT_TRUE(harness::x_close_window(x, client));
        EXPECT_EQ(client.wait_exit(60), 0) << client.output();
        for (int i = 0; i < 50 && shown && harness::read_file(run.file("opened.txt")).empty(); i++)
            usleep(100000);
        EXPECT_EQ(harness::read_file(run.file("opened.txt")).find("/news/") != std::string::npos, shown == 1)
            << harness::read_file(run.file("opened.txt"));
    }
}

TEST_F(Menus, OnlyATypedNameOpensAMapFile) {
    MapgenWorld world;
    mapgen_generate(3, &world);
    ASSERT_TRUE(mapgen_write_file(world, run.file("view.vxl").c_str()));
    mkdir(run.file("folder.vxl").c_str(), 0755);
    harness::write_file(web_root + "/serverlist.json", "[" + list_entry("file", 1, "m", port) + "]");
    // A list entry whose identifier names the file joins nothing.
    harness::write_file(web_root + "/serverlist.json",
                        "[{\"name\": \"file\", \"identifier\": \"view.vxl\", \"players_current\": 3}]");
    start_server();
    start_client();
    usleep(500000);
    ASSERT_TRUE(click(NAME_X, FIRST_ROW_Y));
    // A directory typed as a map is not opened, and the program goes on.
    ASSERT_TRUE(click(ADDRESS_X, ADDRESS_Y));
    harness::x_run(x, {"xdotool", "type", "--delay", "30", "folder.vxl"});
    usleep(300000);
    harness::x_key(x, client, "Return");
    usleep(500000);
    EXPECT_TRUE(client.running());
    EXPECT_EQ(client.output().find("Viewing map file"), std::string::npos) << client.output();
    // Enter gave up the box's focus: click it again.
    ASSERT_TRUE(click(ADDRESS_X, ADDRESS_Y));
    for (int i = 0; i < 12; i++)
        harness::x_key(x, client, "BackSpace");
    harness::x_run(x, {"xdotool", "type", "--delay", "30", "view.vxl"});
    harness::x_key(x, client, "Return");
    EXPECT_TRUE(client.wait_for_output("Viewing map file view.vxl", 20)) << client.output();
}

// The player's starred server is listed first and joined though the master
// list cannot be reached; a replay's name typed into the address box plays it.
TEST_F(Menus, AStarredServerStaysWithoutTheListAndATypedReplayPlays) {
    start_server();
    harness::write_file(run.file("favorites.json"),
                        "{\"favorites\": [{\"address\": \"zek://127.0.0.1:" + std::to_string(port) +
                            "\", \"name\": \"My starred server\"}], \"recent\": []}");
    // A master server that is not there.
    start_client("master_server = 127.0.0.1:" + std::to_string(harness::free_port(true)) + "\n");
    ASSERT_TRUE(wait_pinged(false)) << client.output();
    ASSERT_TRUE(click(NAME_X, FIRST_ROW_Y));
    EXPECT_TRUE(client.wait_for_output(connecting(port), 30)) << client.output();
    // The join is remembered as the newest recent server.
    for (int i = 0; i < 100 && harness::read_file(run.file("favorites.json")).find("\"recent\": []") !=
                                   std::string::npos; i++)
        usleep(50000);
    std::string kept = harness::read_file(run.file("favorites.json"));
    EXPECT_NE(kept.find("\"recent\": [\n    {\n      \"address\": \"zek://127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << kept;
    client.stop();

    harness::write_file(run.file("short.demo"), std::string("\x01\x03\0\0\0\0\x18\0\x11\0\0a replayed chat line\0", 32));
    start_client("master_server = 127.0.0.1:" + std::to_string(harness::free_port(true)) + "\n");
    ASSERT_TRUE(click(ADDRESS_X, ADDRESS_Y));
    harness::x_run(x, {"xdotool", "type", "--delay", "30", "short.demo"});
    harness::x_key(x, client, "Return");
    EXPECT_TRUE(client.wait_for_output("a replayed chat line", 20)) << client.output();
}

} // namespace

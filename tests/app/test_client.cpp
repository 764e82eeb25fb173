// The real client binary in a temporary run folder under a private X server.
#include "harness.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

class Client : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(x.ok()) << "Xvfb did not start"; }
    harness::XServer x;
};

TEST_F(Client, HelpPrintsUsageAndExitsZero) {
    harness::RunFolder run;
    harness::Process client = harness::start_client(x, run, {"--help"});
    EXPECT_EQ(client.wait_exit(60), 0);
    std::string out = client.output();
    // The program's own name, as a player types it.
    EXPECT_NE(out.find("Usage: cragmoor                     [server browser]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("       cragmoor -zek://<ip>:<port>  [custom address]\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("client "), std::string::npos) << out;
}

// Without a display the program says so in plain words and ends with 1.
TEST_F(Client, AStartWithoutADisplaySaysSo) {
    harness::RunFolder run {"[client]\nshow_news = 0\n"};
    harness::Process client;
    ASSERT_TRUE(client.start({harness::run_dir() + "/cragmoor"}, run.path(), {"DISPLAY=", "ASAN_OPTIONS=detect_leaks=0"},
                             run.file("client.out")));
    EXPECT_EQ(client.wait_exit(60), 1);
    std::string out = client.output();
    EXPECT_NE(out.find("FATAL"), std::string::npos) << out;
    EXPECT_NE(out.find("Cannot start: no display to open a window on (is the DISPLAY variable set?)"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("occured"), std::string::npos) << out;
    EXPECT_EQ(out.find("Major error"), std::string::npos) << out;
}

// On a machine without a sound card (as the test machines are) the sound
// libraries' complaints stay off the terminal: one warning of ours says it.
TEST_F(Client, WithoutSoundOneWarningAndNoLibraryLines) {
    harness::RunFolder run {"[client]\nxres = 640\nyres = 480\nshow_news = 0\nvsync = 60\n"};
    harness::Process client = harness::start_client(x, run);
    ASSERT_TRUE(client.wait_for_output("cores enabled for chunk generation", 60)) << client.output();
    ASSERT_TRUE(harness::x_close_window(x, client));
    EXPECT_EQ(client.wait_exit(30), 0) << client.output();
    std::string out = client.output();
    EXPECT_EQ(out.find("ALSA lib"), std::string::npos) << out;
    EXPECT_EQ(out.find("AL lib:"), std::string::npos) << out;
    EXPECT_EQ(out.find("[ALSOFT]"), std::string::npos) << out;
    size_t warnings = 0;
    for (size_t at = out.find("Could not open sound device!"); at != std::string::npos;
         at = out.find("Could not open sound device!", at + 1))
        warnings++;
    EXPECT_LE(warnings, 1u) << out; // none where a card answers
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// A link to a server that does not answer leaves the player on the server
// list with why, until dismissed; the address box takes an address typed
// without the scheme, and its failure shows the same way.
TEST_F(Client, AFailedJoinStaysOnTheServerListWithWhy) {
    int port = harness::free_port();
    ASSERT_NE(port, 0);
    harness::RunFolder run {"[client]\nxres = 800\nyres = 600\nshow_news = 0\nvsync = 60\n"
                            "master_server = 127.0.0.1:1\nnews_server = 127.0.0.1:1\nlan_broadcast = 127.0.0.2\n"};
    std::string link = "zek://127.0.0.1:" + std::to_string(port);
    harness::Process client = harness::start_client(x, run, {"-" + link});
    ASSERT_TRUE(client.wait_for_output("Shown to the player: Could not join " + link + ": No response", 60))
        << client.output();
    usleep(2000000);
    ASSERT_TRUE(client.running()) << "a failed link ended the program";
    harness::x_screenshot(x, client, run, "join_failed.png");
    ASSERT_TRUE(harness::x_key(x, client, "Escape")); // dismissed, and no quit prompt
    usleep(500000);
    ASSERT_TRUE(harness::x_click_window(x, client, 316, 38)); // the address box
    harness::x_run(x, {"xdotool", "type", "--delay", "40", "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(harness::x_key(x, client, "Return"));
    std::string connecting = "Connecting to 127.0.0.1 at port " + std::to_string(port);
    for (int i = 0; i < 300 && count_of(client.output(), connecting) < 2; i++)
        usleep(100000);
    EXPECT_EQ(count_of(client.output(), connecting), 2u) << client.output();
    EXPECT_EQ(client.output().find("Not a game link"), std::string::npos) << client.output();
    const std::string shown = "Shown to the player: Could not join the server: No response";
    for (int i = 0; i < 300 && count_of(client.output(), shown) < 2; i++)
        usleep(100000);
    EXPECT_EQ(count_of(client.output(), shown), 2u) << client.output(); // the link's, then the typed one's
    EXPECT_TRUE(client.running());
    ASSERT_TRUE(harness::x_close_window(x, client));
    EXPECT_EQ(client.wait_exit(30), 0) << client.output();
}

// Without a reachable list server the list says so, with a retry; a recent
// server is taken off the list by its x.
TEST_F(Client, TheServerListSaysWhyAndARecentServerCanBeRemoved) {
    harness::RunFolder run {"[client]\nxres = 800\nyres = 600\nshow_news = 0\nvsync = 60\n"
                            "master_server = 127.0.0.1:1\nnews_server = 127.0.0.1:1\nlan_broadcast = 127.0.0.2\n"};
    harness::write_file(run.file("favorites.json"),
                        "{\"favorites\": [], \"recent\": [{\"address\": \"zek://127.0.0.1:9\", \"name\": \"Old game\"}]}");
    harness::Process client = harness::start_client(x, run);
    ASSERT_TRUE(client.wait_for_output("Could not reach the server list: the connection was refused", 60))
        << client.output();
    usleep(1000000);
    harness::x_screenshot(x, client, run, "server_list_unreachable.png");
    ASSERT_TRUE(harness::x_click_window(x, client, 655, 115)); // Retry, under the rows
    EXPECT_TRUE(client.wait_for_output("Asked the server list again", 20)) << client.output();
    usleep(1000000);
    ASSERT_TRUE(harness::x_click_window(x, client, 673, 91)); // the recent server's x
    EXPECT_TRUE(client.wait_for_output("Took zek://127.0.0.1:9 off the recent servers", 20)) << client.output();
    EXPECT_EQ(harness::read_file(run.file("favorites.json")).find("127.0.0.1:9"), std::string::npos);
    ASSERT_TRUE(harness::x_close_window(x, client));
    EXPECT_EQ(client.wait_exit(30), 0) << client.output();
}

// A first run asks for the player's name at the foot of the server list
// and keeps it in config.ini; the next start does not ask again.
TEST_F(Client, AFirstRunAsksForTheNameAndKeepsIt) {
    harness::RunFolder run {"[client]\nname = Player\nxres = 800\nyres = 600\nshow_news = 0\nvsync = 60\n"
                            "master_server = 127.0.0.1:1\nnews_server = 127.0.0.1:1\nlan_broadcast = 127.0.0.2\n"};
    harness::Process client = harness::start_client(x, run);
    ASSERT_TRUE(client.wait_for_output("Ping thread stopped", 60)) << client.output();
    usleep(500000);
    harness::x_screenshot(x, client, run, "first_run_name.png");
    ASSERT_TRUE(harness::x_click_window(x, client, 330, 554)); // the name box
    harness::x_run(x, {"xdotool", "type", "--delay", "40", " Ann#%e "});
    ASSERT_TRUE(harness::x_key(x, client, "Return"));
    ASSERT_TRUE(client.wait_for_output("Name chosen: Anne", 20)) << client.output();
    std::string config = harness::read_file(run.file("config.ini"));
    EXPECT_NE(config.find("= Anne\n"), std::string::npos) << config;
    EXPECT_NE(config.find("name_chosen"), std::string::npos) << config;
    EXPECT_EQ(config.find("= Player"), std::string::npos) << config;
    ASSERT_TRUE(harness::x_close_window(x, client));
    EXPECT_EQ(client.wait_exit(30), 0) << client.output();
}

TEST_F(Client, MissingConfigEndsWithStatusOne) {
    harness::RunFolder run {"", false};
    harness::Process client = harness::start_client(x, run);
    EXPECT_EQ(client.wait_exit(60), 1);
    EXPECT_NE(client.output().find("ERROR: failed to open 'config.ini', exiting"), std::string::npos)
        << client.output();
    // Start-up made its folders before reading the configuration.
    for (const char* folder : {"logs", "cache", "screenshots"})
        EXPECT_TRUE(harness::list_dir(run.path()).end() !=
                    std::find(harness::list_dir(run.path()).begin(), harness::list_dir(run.path()).end(), folder));
}

TEST_F(Client, ScreenshotIsUprightOpaqueAndWindowSized) {
    harness::RunFolder run {"[client]\nxres = 640\nyres = 480\nshow_news = 0\nvsync = 60\n"};
    harness::Process client = harness::start_client(x, run);
    ASSERT_TRUE(client.wait_for_output("Version:", 60)) << client.output();
    ASSERT_TRUE(harness::x_key(x, client, "F5"));
    ASSERT_TRUE(client.wait_for_output("Saved screenshot as screenshots/", 30)) << client.output();
    std::string name = harness::wait_for_new_file(run.file("screenshots"), 10);
    ASSERT_FALSE(name.empty());
    EXPECT_NE(client.output().find("Saved screenshot as screenshots/" + name), std::string::npos);
    harness::Image image;
    ASSERT_TRUE(harness::png_read(run.file("screenshots/" + name), &image));
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 480u);
    bool opaque = true;
    for (size_t i = 3; i < image.rgba.size(); i += 4)
        opaque = opaque && image.rgba[i] == 255;
    EXPECT_TRUE(opaque);
    // The server list's menu frame covers the window with its darkened
    // grey brick background, not the sky colour.
    const unsigned char* corner = image.at(0, 0);
    EXPECT_LT(corner[2], 160);
    EXPECT_NEAR(corner[0], corner[1], 30);
    EXPECT_NEAR(corner[1], corner[2], 30);

    ASSERT_TRUE(harness::x_close_window(x, client));
    EXPECT_EQ(client.wait_exit(30), 0) << client.output();
    std::string log = harness::read_file(run.file("logs/" + harness::today_log_name()));
    EXPECT_NE(log.find("INFO  main.cpp"), std::string::npos);
    EXPECT_NE(log.find("Game started!"), std::string::npos);
}

// F11 goes full screen on the primary monitor; F11 again gives an 800 x 600
// window, not the configured size. Screenshots take the window's size.
TEST_F(Client, FullscreenSwitchAndBack) {
    harness::RunFolder run {"[client]\nxres = 1280\nyres = 720\nshow_news = 0\nvsync = 60\n"};
    harness::Process client = harness::start_client(x, run);
    ASSERT_TRUE(client.wait_for_output("Version:", 60)) << client.output();
    // One screenshot, once its file is whole. Names are whole seconds, so
    // each waits for a second of its own.
    int saved = 0;
    auto screenshot_size = [&](unsigned* w, unsigned* h) {
        time_t start = time(nullptr);
        while (time(nullptr) == start)
            usleep(10 * 1000);
        if (!harness::x_key(x, client, "F5"))
            return false;
        saved++;
        for (int i = 0; i < 200; i++) {
            std::string out = client.output();
            size_t n = 0;
            for (size_t at = out.find("Saved screenshot as"); at != std::string::npos;
                 at = out.find("Saved screenshot as", at + 1))
                n++;
            if (n >= (size_t)saved)
                break;
            usleep(50 * 1000);
        }
        harness::Image image;
        for (int i = 0; i < 100; i++) {
            std::vector<std::string> shots = harness::list_dir(run.file("screenshots"));
            if (!shots.empty() && harness::png_read(run.file("screenshots/" + shots.back()), &image))
                break;
            usleep(50 * 1000);
        }
        *w = image.width;
        *h = image.height;
        return image.width > 0;
    };
    // The window takes its new size a few frames after the key.
    auto size_becomes = [&](unsigned want_w, unsigned want_h) {
        unsigned w = 0, h = 0;
        for (int attempt = 0; attempt < 10; attempt++) {
            if (screenshot_size(&w, &h) && w == want_w && h == want_h)
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "last screenshot " << w << " x " << h;
    };
    EXPECT_TRUE(size_becomes(1280, 720));
    ASSERT_TRUE(harness::x_key(x, client, "F11"));
    EXPECT_TRUE(size_becomes(1280, 1024)); // the private X server's screen
    ASSERT_TRUE(harness::x_key(x, client, "F11"));
    EXPECT_TRUE(size_becomes(800, 600));
}

} // namespace

// The real client against the practice server's bots, under a private X
// server: a player standing still in the open, a hard bot of the other team
// put down 25 blocks in front of it, is shot dead through the server's hit
// rules within the time tools/server/README.md names (30 s); a bot of the
// player's team bridges a trench on its way to the enemy intel. Both are
// photographed into render_shots/ (bots_fight.png, bots_killed.png,
// bots_bridge_*.png).
#include "harness.h"

#include "mapgen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The position the status reply gives for player `id` ("at=x,y,z").
bool position_of(const std::string& status, int id, float at[3]) {
    size_t entry = status.rfind("[" + std::to_string(id) + " ");
    if (entry == std::string::npos) return false;
    size_t p = status.find("at=", entry);
    if (p == std::string::npos) return false;
    return sscanf(status.c_str() + p, "at=%f,%f,%f", &at[0], &at[1], &at[2]) == 3;
}

TEST(BotsEndToEnd, AHardBotKillsAPlayerStandingInTheOpen) {
    harness::XServer x;
    ASSERT_TRUE(x.ok());
    harness::RunFolder run;
    harness::write_file(run.file("config.ini"),
                        "[client]\nxres = 800\nyres = 600\nshow_news = 0\nvsync = 60\nname = Target\n"
                        "master_server = 127.0.0.1:1\nnews_server = 127.0.0.1:1\nlan_broadcast = 127.0.0.2\n");
    // Flat open ground: nothing between the two.
    MapgenWorld world;
    mapgen_fixture_flat(&world);
    ASSERT_TRUE(mapgen_write_file(world, run.file("flat.vxl").c_str()));

    int port = harness::free_port();
    ASSERT_NE(port, 0);
    harness::Process server;
    server.with_stdin = true;
    ASSERT_TRUE(server.start({harness::run_dir() + "/cragmoor-server", "--map", "flat.vxl", "--port",
                              std::to_string(port), "--no-http", "--bot-skill", "hard"},
                             run.path(), {}, run.file("server.out")));
    ASSERT_TRUE(server.wait_for_output("ready port", 60)) << server.output();

    harness::Process client = harness::start_client(x, run, {"-zek://127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(client.wait_for_output("map data was", 120)) << client.output();
    usleep(1000000);
    ASSERT_TRUE(harness::x_key(x, client, "1")); // the first team
    ASSERT_TRUE(harness::x_key(x, client, "1")); // the rifle
    ASSERT_TRUE(server.wait_for_output("Target (#0) joined", 60)) << server.output();
    usleep(2000000); // on the ground

    // One bot (it joins the other team), put down in front of the player.
    ASSERT_TRUE(server.send_line("bots 1"));
    ASSERT_TRUE(server.wait_for_output("(#1, bot) joined", 30)) << server.output();
    ASSERT_TRUE(server.send_line("still on"));
    ASSERT_TRUE(server.send_line("status"));
    float at[3] = {0, 0, 0};
    double deadline = seconds_now() + 30;
    while (!position_of(server.output(), 0, at) && seconds_now() < deadline) usleep(100000);
    ASSERT_TRUE(position_of(server.output(), 0, at)) << server.output();
    char place[96];
    snprintf(place, sizeof place, "place 1 %.1f %.1f %.1f", at[0] + 25, at[1], at[2] - 4);
    ASSERT_TRUE(server.send_line(place));
    ASSERT_TRUE(server.send_line("still off"));
    double placed = seconds_now();

    harness::x_screenshot(x, client, run, "bots_fight.png");
    ASSERT_TRUE(server.wait_for_output("killed Target", 60)) << server.output();
    double took = seconds_now() - placed;
    EXPECT_LT(took, 30) << "the README's figure for a hard bot";
    EXPECT_NE(server.output().find("Bot "), std::string::npos);
    harness::x_screenshot(x, client, run, "bots_killed.png");
    printf("killed %.1f s after the bot was put down\n", took);
    server.send_line("quit");
    client.stop();
}

// Ground 24 blocks deep with a trench across the map, too deep to climb out
// of: a bot on its way to the enemy intel bridges it. The player watches a
// team mate of its own do it (bots_bridge.png).
TEST(BotsEndToEnd, ABotBridgesATrench) {
    harness::XServer x;
    ASSERT_TRUE(x.ok());
    harness::RunFolder run;
    harness::write_file(run.file("config.ini"),
                        "[client]\nxres = 800\nyres = 600\nshow_news = 0\nvsync = 60\nname = Watcher\n"
                        "master_server = 127.0.0.1:1\nnews_server = 127.0.0.1:1\nlan_broadcast = 127.0.0.2\n");
    // Just east of where the first team spawns (x 80 to 112), which faces east.
    constexpr int GROUND = 40, TRENCH_X0 = 124, TRENCH_X1 = 130;
    MapgenWorld world;
    for (int y = 0; y < 512; y++)
        for (int xx = 0; xx < 512; xx++) {
            bool trench = xx >= TRENCH_X0 && xx <= TRENCH_X1;
            for (int z = trench ? 62 : GROUND; z < 64; z++)
                mapgen_set(world, xx, y, z, z == GROUND ? 0x3C8C3C : 0x6E5032);
        }
    ASSERT_TRUE(mapgen_write_file(world, run.file("trench.vxl").c_str()));
    int port = harness::free_port();
    ASSERT_NE(port, 0);
    harness::Process server;
    server.with_stdin = true;
    ASSERT_TRUE(server.start({harness::run_dir() + "/cragmoor-server", "--map", "trench.vxl", "--port",
                              std::to_string(port), "--no-http"},
                             run.path(), {}, run.file("server.out")));
    ASSERT_TRUE(server.wait_for_output("ready port", 60)) << server.output();
    harness::Process client = harness::start_client(x, run, {"-zek://127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(client.wait_for_output("map data was", 120)) << client.output();
    usleep(1000000);
    ASSERT_TRUE(harness::x_key(x, client, "1"));
    ASSERT_TRUE(harness::x_key(x, client, "1"));
    ASSERT_TRUE(server.wait_for_output("Watcher (#0) joined", 60)) << server.output();
    usleep(2000000);
    // Two bots: the first joins the other team, the second the player's.
    ASSERT_TRUE(server.send_line("bots 2"));
    ASSERT_TRUE(server.wait_for_output("(#2, bot) joined", 30)) << server.output();
    ASSERT_TRUE(server.send_line("still on"));
    float at[3] = {0, 0, 0};
    // The player's position from a fresh status reply.
    auto where = [&] {
        size_t from = server.output().size();
        ASSERT_TRUE(server.send_line("status"));
        double deadline = seconds_now() + 30;
        std::string out;
        do {
            usleep(100000);
            out = server.output();
            out = out.substr(std::min(from, out.size()));
        } while (!position_of(out, 0, at) && seconds_now() < deadline);
        ASSERT_TRUE(position_of(out, 0, at)) << server.output();
    };
    where();
    // The player walks up to the trench (about 8 blocks a second) and looks
    // a little down at it.
    harness::x_focus(x, client);
    float walk = std::clamp((TRENCH_X0 - 10 - at[0]) / 8.0f, 0.0f, 5.0f);
    harness::x_run(x, {"xdotool", "keydown", "w"});
    usleep((useconds_t)(walk * 1e6f));
    harness::x_run(x, {"xdotool", "keyup", "w"});
    // and steps sideways to the line through the intels, where the bridge
    // will be (the way there ends at the trench's edge nearest the intel).
    float side = std::clamp((256.5f - 1.5f - at[1]) / 8.0f, -5.0f, 5.0f);
    harness::x_run(x, {"xdotool", "keydown", side > 0 ? "d" : "a"});
    usleep((useconds_t)(std::fabs(side) * 1e6f));
    harness::x_run(x, {"xdotool", "keyup", side > 0 ? "d" : "a"});
    usleep(1500000); // its position reported
    where();
    // The team mate at the trench's edge, on the intels' line a little to the
    // right of the player's view; the other team's bot far off.
    char line[96];
    snprintf(line, sizeof line, "place 2 %d.5 256.5 %.2f", TRENCH_X0 - 1, GROUND - 2.25f);
    ASSERT_TRUE(server.send_line(line));
    ASSERT_TRUE(server.send_line("place 1 500.5 256.5 30"));
    ASSERT_TRUE(server.send_line("still off"));
    for (int shot = 0; shot < 3; shot++) {
        usleep(800000);
        harness::x_screenshot(x, client, run, "bots_bridge_" + std::to_string(shot) + ".png");
    }
    ASSERT_TRUE(server.wait_for_output("Block built by Bot", 60)) << server.output();
    usleep(3000000);
    harness::x_screenshot(x, client, run, "bots_bridge_done.png");
    std::string out = server.output();
    int built = 0;
    for (size_t at = out.find("Block built by Bot"); at != std::string::npos; at = out.find("Block built by Bot", at + 1))
        built++;
    EXPECT_GE(built, 2) << out;
    server.send_line("quit");
    client.stop();
}

} // namespace

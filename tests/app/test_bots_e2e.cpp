// The real client against the practice server's bots, under a private X
// server: a player standing still in the open, a hard bot of the other team
// put down 25 blocks in front of it, is shot dead through the server's hit
// rules within the time tools/server/README.md names (30 s). The fight is
// photographed into render_shots/ (bots_fight.png, bots_killed.png).
#include "harness.h"

#include "mapgen.h"

#include <gtest/gtest.h>

#include <chrono>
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

} // namespace

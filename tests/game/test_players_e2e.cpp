// The real client walking on the practice server: with keys synthesized the
// local player walks, jumps, crouches and strafes for about ten seconds on a
// flat map, and every position it reports agrees with the server's own
// simulation of its input (none ignored, none snapped back).
#include <gtest/gtest.h>
#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "harness.h"
#include "mapgen.h"

namespace {

using harness::Process;

class Walk : public ::testing::Test {
protected:
    void TearDown() override {
        client.stop();
        if (server.running()) {
            server.send_line("quit");
            if (server.wait_exit(5) < 0)
                server.stop();
        }
    }
    bool xdo(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return harness::x_run(x, argv) == 0;
    }
    // Holds the keys for the time given (a key is held for a time by nature).
    void hold(const std::vector<std::string>& keys, double seconds) {
        ASSERT_TRUE(harness::x_focus(x, client));
        for (const std::string& k : keys)
            ASSERT_TRUE(xdo({"keydown", k}));
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        for (const std::string& k : keys)
            ASSERT_TRUE(xdo({"keyup", k}));
    }

    harness::XServer x;
    harness::RunFolder run;
    Process server, client;
};

// The "taken" report lines of the server log with their distance from the
// simulation.
std::vector<float> taken_offsets(const std::string& log, std::vector<float>* xs) {
    std::vector<float> out;
    std::istringstream in(log);
    std::string line;
    const std::string mark = "Position from client 0 taken, ";
    while (std::getline(in, line)) {
        size_t at = line.find(mark);
        if (at == std::string::npos)
            continue;
        out.push_back(strtof(line.c_str() + at + mark.size(), nullptr));
        size_t where = line.find(" at ", at);
        if (where != std::string::npos)
            xs->push_back(strtof(line.c_str() + where + 4, nullptr));
    }
    return out;
}

TEST_F(Walk, ReportsAgreeWithTheServersSimulation) {
    ASSERT_TRUE(x.ok());
    MapgenWorld world;
    mapgen_fixture_flat(&world);
    std::string map_path = run.file("flat.vxl");
    ASSERT_TRUE(mapgen_write_file(world, map_path.c_str()));
    server.with_stdin = true;
    ASSERT_TRUE(server.start({harness::run_dir() + "/cragmoor-server", "--strict", "--port", "0", "--map", map_path},
                             run.path(), {}, run.file("server.out")));
    ASSERT_TRUE(server.wait_for_output("ready port ", 30)) << server.output();
    std::string out = server.output();
    int port = atoi(out.c_str() + out.find("ready port ") + 11);
    client = harness::start_client(x, run, {"-zek://127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(client.wait_for_output("map data was ", 60)) << client.output();
    // The team menu, then the weapon menu: the first team, the rifle.
    for (int i = 0; i < 40 && server.output().find("joined the") == std::string::npos; i++) {
        ASSERT_TRUE(harness::x_key(x, client, "1"));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_NE(server.output().find("joined the"), std::string::npos) << server.output();
    std::this_thread::sleep_for(std::chrono::seconds(1)); // lands on the ground

    hold({"w"}, 3.0);
    hold({"space"}, 0.2);
    hold({"w"}, 1.0);
    hold({"w", "Control_L"}, 2.0);
    hold({"a"}, 2.0);
    hold({"w", "space"}, 1.5);
    // The last report of the walk.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    std::string log = server.output();
    std::vector<float> xs;
    std::vector<float> offsets = taken_offsets(log, &xs);
    ASSERT_GE(offsets.size(), 6u) << log;
    ASSERT_EQ(xs.size(), offsets.size());
    EXPECT_GT(xs.back() - xs.front(), 15.0f) << log; // it did walk (team 0 faces +x)
    for (size_t i = 0; i < offsets.size(); i++) {
        printf("report %zu at x %.1f: %.3f blocks from the server's simulation\n", i, xs[i], offsets[i]);
        // A report whose interval holds a key change strays by the client's
        // frame at that change times the speed: a slow frame on a loaded
        // machine makes that well over a block, and only the snap distance
        // (3 blocks) bounds it.
        EXPECT_LT(offsets[i], 2.5f) << log;
    }
    // Most reports span no key change, and there both sides run the same
    // step with the same keys: a fault in the input bits, the facing or the
    // speed shows in every one of them, whatever the machine's load.
    std::vector<float> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_LT(sorted[sorted.size() / 2], 0.5f) << log;
    EXPECT_EQ(log.find("snapped back"), std::string::npos) << log;
    EXPECT_EQ(log.find("Position from client 0 ignored"), std::string::npos) << log;
}

} // namespace

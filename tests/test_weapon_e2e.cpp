// The real client joined to the practice server, driven by synthesized keys
// and mouse buttons: it fires and throws a grenade; the server's record
// shows each message with its time, none of them early or refused, and the
// grenade's crater on the server's map shows in what the client draws.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include "harness.h"

namespace {

using harness::Process;

std::vector<std::string> record_lines(const std::string& record, const std::string& needle) {
    std::vector<std::string> lines;
    std::istringstream in(record);
    std::string line;
    while (std::getline(in, line))
        if (line.find(needle) != std::string::npos)
            lines.push_back(line);
    return lines;
}

double json_number(const std::string& line, const std::string& key) {
    size_t at = line.find("\"" + key + "\":");
    return at == std::string::npos ? NAN : atof(line.c_str() + at + key.size() + 3);
}

class Tools : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        record_path = run.file("record.jsonl");
        server.with_stdin = true;
        ASSERT_TRUE(server.start({harness::run_dir() + "/cragmoor-server", "--port", "0", "--seed", "3", "--record",
                                  record_path},
                                 run.path(), {}, run.file("server.out")));
        ASSERT_TRUE(server.wait_for_output("ready port ", 30)) << server.output();
        std::string out = server.output();
        port = atoi(out.c_str() + out.find("ready port ") + 11);
        ASSERT_GT(port, 0);
        client = harness::start_client(x, run, {"-zek://127.0.0.1:" + std::to_string(port)});
    }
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
    void wait(double seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds((int)(seconds * 1000)));
    }
    // Polls the record until `count` lines hold `needle`.
    bool record_shows(const std::string& needle, size_t count, double seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
        while (std::chrono::steady_clock::now() < until) {
            if (record_lines(harness::read_file(record_path), needle).size() >= count)
                return true;
            wait(0.1);
        }
        return false;
    }
    bool screenshot(harness::Image* image) {
        size_t before = harness::list_dir(run.file("screenshots")).size();
        if (!harness::x_key(x, client, "F5"))
            return false;
        for (int i = 0; i < 100 && harness::list_dir(run.file("screenshots")).size() == before; i++)
            wait(0.1);
        auto names = harness::list_dir(run.file("screenshots"));
        if (names.size() == before)
            return false;
        wait(0.3); // the file is written in one go, but give it a moment
        return harness::png_read(run.file("screenshots/" + names.back()), image);
    }

    harness::XServer x;
    harness::RunFolder run;
    Process server, client;
    int port = 0;
    std::string record_path;
};

TEST_F(Tools, ShotsAndAGrenadeReachTheServerInTimeAndTheCraterShows) {
    ASSERT_TRUE(client.wait_for_output("map data was ", 60)) << client.output();
    ASSERT_TRUE(harness::x_focus(x, client));
    wait(1.0);
    // The team menu, then the weapon menu: the first team, the SMG.
    ASSERT_TRUE(harness::x_key(x, client, "1"));
    wait(0.3);
    ASSERT_TRUE(harness::x_key(x, client, "2"));
    ASSERT_TRUE(server.wait_for_output("joined the", 20)) << server.output();
    wait(3.0); // spawned, meshed, in first person with the SMG

    // Held fire: shots at whatever stands ahead.
    ASSERT_TRUE(xdo({"mousedown", "1"}));
    wait(2.0);
    ASSERT_TRUE(xdo({"mouseup", "1"}));

    // The grenade: pin, a short cook, a throw along the view; it explodes on
    // the server's map, whose echo takes its crater out of the client's.
    ASSERT_TRUE(harness::x_key(x, client, "4"));
    wait(1.2);
    harness::Image before, after;
    ASSERT_TRUE(screenshot(&before));
    ASSERT_TRUE(xdo({"mousedown", "1"}));
    wait(0.5);
    ASSERT_TRUE(xdo({"mouseup", "1"}));
    ASSERT_TRUE(record_shows("\"name\":\"PacketGrenade\"", 1, 5)) << harness::read_file(record_path);
    ASSERT_TRUE(server.wait_for_output("Grenade of player", 8)) << server.output();
    // Until the smoke has gone and the chunks are rebuilt: the crater shows
    // as part of the ground ahead that looks different.
    int changed = 0;
    for (int attempt = 0; attempt < 8 && changed <= 50; attempt++) {
        wait(1.0);
        ASSERT_TRUE(screenshot(&after));
        ASSERT_EQ(before.width, after.width);
        changed = 0;
        for (unsigned y = before.height / 2; y < before.height * 9 / 10; y += 2)
            for (unsigned x0 = 0; x0 < before.width * 3 / 4; x0 += 2) {
                const unsigned char *p = before.at(x0, y), *q = after.at(x0, y);
                changed += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 40;
            }
    }
    EXPECT_GT(changed, 50);

    std::string rec = harness::read_file(record_path);
    auto actions = record_lines(rec, "\"event\":\"action\"");
    ASSERT_GE(actions.size(), 1u) << rec; // the grenade, and any shot that hit a block
    for (const std::string& a : actions)
        EXPECT_NE(a.find("\"result\":\"applied\""), std::string::npos) << a; // none early, none refused
    auto grenades = record_lines(rec, "\"name\":\"PacketGrenade\"");
    ASSERT_EQ(grenades.size(), 1u) << rec;
    EXPECT_NEAR(json_number(grenades[0], "fuse"), 2.5, 0.3) << grenades[0];
    for (const std::string& b : record_lines(rec, "\"name\":\"PacketBlockAction\""))
        EXPECT_LT(json_number(b, "z"), 62) << b;
    EXPECT_TRUE(client.running());
    EXPECT_EQ(client.output().find("server disconnected"), std::string::npos) << client.output();

}

} // namespace

// Playing: the real client under a private X server against the practice
// server, driven by synthesized keys and mouse, checked through the server's
// record of what the client sent and the client's own log.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include "harness.h"

namespace {

using harness::Process;

// The record's lines of one event.
std::vector<std::string> record_lines(const std::string& record, const std::string& name) {
    return harness::lines_with(record, "\"name\":\"" + name + "\"");
}

using harness::json_number;

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

class Play : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        record_path = run.file("record.jsonl");
        std::vector<std::string> argv = {harness::run_dir() + "/cragmoor-server", "--strict", "--port", "0", "--record",
                                         record_path, "--respawn", "2"};
        for (const std::string& extra : server_args())
            argv.push_back(extra);
        server.with_stdin = true;
        ASSERT_TRUE(server.start(argv, run.path(), {}, run.file("server.out")));
        ASSERT_TRUE(server.wait_for_output("ready port ", 30)) << server.output();
        std::string out = server.output();
        port = atoi(out.c_str() + out.find("ready port ") + 11);
        ASSERT_GT(port, 0);
        client = harness::start_client(x, run, {"-zek://127.0.0.1:" + std::to_string(port)}, client_env());
        ASSERT_TRUE(client.wait_for_output("map data was ", 60)) << client.output();
        ASSERT_TRUE(harness::x_focus(x, client));
    }
    void TearDown() override {
        client.stop();
        if (server.running()) {
            server.send_line("quit");
            if (server.wait_exit(5) < 0)
                server.stop();
        }
    }

    virtual std::vector<std::string> server_args() { return {}; }
    virtual std::vector<std::string> client_env() { return {}; }
    std::string record() { return harness::read_file(record_path); }
    // Polls the record until `name` has at least `count` lines.
    std::vector<std::string> wait_for(const std::string& name, size_t count = 1, double seconds = 20) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::vector<std::string> lines;
        while (std::chrono::steady_clock::now() < deadline) {
            lines = record_lines(record(), name);
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return lines;
    }
    bool key(const std::string& name) { return harness::x_key(x, client, name); }
    // A key to the focused window without moving the pointer onto it first,
    // which would turn the view.
    bool press(const std::string& name) { return xdotool({"key", "--delay", "50", name}); }
    void wait(double seconds) { std::this_thread::sleep_for(std::chrono::milliseconds((int)(seconds * 1000))); }
    bool xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return harness::x_run(x, argv) == 0;
    }
    // Team 1 (key 2), weapon 2 (key 3), then waits until the server knows.
    // Callers wrap it in ASSERT_NO_FATAL_FAILURE: a join that failed ends
    // the test there.
    void join() {
        ASSERT_TRUE(key("2"));
        ASSERT_TRUE(key("3"));
        auto joins = wait_for("PacketExistingPlayer");
        ASSERT_EQ(joins.size(), 1u) << record() << client.output();
    }

    harness::XServer x;
    harness::RunFolder run;
    Process server, client;
    int port = 0;
    std::string record_path;
};

TEST_F(Play, MenusSendTheJoinRequestThenWalkingReportsPositions) {
    ASSERT_NO_FATAL_FAILURE(join());
    std::string joined = wait_for("PacketExistingPlayer")[0];
    EXPECT_NE(joined.find("\"team\":1,\"weapon\":2,\"tool\":2,\"kills\":0"), std::string::npos) << joined;

    size_t before = record_lines(record(), "PacketPositionData").size();
    ASSERT_TRUE(xdotool({"keydown", "w"}));
    auto positions = wait_for("PacketPositionData", before + 1, 20);
    xdotool({"keyup", "w"});
    EXPECT_GT(positions.size(), before) << record();
}

TEST_F(Play, ChatLineGoesOutOnEnterAndComesBack) {
    ASSERT_NO_FATAL_FAILURE(join());
    ASSERT_TRUE(key("t"));
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "hello there"}));
    ASSERT_TRUE(key("Return"));
    auto chats = wait_for("PacketChatMessage");
    ASSERT_EQ(chats.size(), 1u) << record();
    EXPECT_NE(chats[0].find("\"type\":0,\"text\":\"hello there\""), std::string::npos) << chats[0];
    EXPECT_TRUE(client.wait_for_output(": hello there", 10)) << client.output();

    // Team chat with Y; Enter on an empty line sends nothing.
    ASSERT_TRUE(key("y"));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(key("y"));
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "go go"}));
    ASSERT_TRUE(key("Return"));
    chats = wait_for("PacketChatMessage", 2);
    ASSERT_EQ(chats.size(), 2u) << record();
    EXPECT_NE(chats[1].find("\"type\":1,\"text\":\"go go\""), std::string::npos) << chats[1];
}

// Looking down at the ground ahead, the block tool builds on it with the
// left button; the spade, held on the new block, takes it away again. The
// server takes both, at the same cell, and nothing the client sent is early.
TEST_F(Play, ABlockBuiltAheadIsDugAgainWithTheSpade) {
    ASSERT_NO_FATAL_FAILURE(join());
    wait(3.0); // spawned, meshed, in first person
    ASSERT_TRUE(key("2"));
    // 400 pixels at the shipped sensitivity: 0.8 radians down, the ground a
    // couple of blocks ahead.
    ASSERT_TRUE(xdotool({"mousemove_relative", "--", "0", "400"}));
    wait(1.0); // the tool is out
    // Building goes on while the button is held: hold it until the first
    // block reaches the server.
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    auto builds = wait_for("PacketBlockAction", 1, 10);
    xdotool({"mouseup", "1"});
    ASSERT_GE(builds.size(), 1u) << record() << client.output();
    wait(0.5);
    builds = record_lines(record(), "PacketBlockAction");
    for (const std::string& b : builds)
        EXPECT_EQ(json_number(b, "action"), 0) << b;
    const std::string built = builds.back();

    ASSERT_TRUE(press("1"));
    wait(1.0);
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    auto actions = wait_for("PacketBlockAction", builds.size() + 1, 10);
    xdotool({"mouseup", "1"});
    ASSERT_GT(actions.size(), builds.size()) << record();
    const std::string dug = actions[builds.size()];
    EXPECT_EQ(json_number(dug, "action"), 1) << dug;
    for (const char* axis : {"x", "y", "z"})
        EXPECT_EQ(json_number(dug, axis), json_number(built, axis)) << axis << "\n" << dug;
    wait(0.5);
    std::string rec = record();
    std::istringstream in(rec);
    int outcomes = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find("\"event\":\"action\"") != std::string::npos) {
            outcomes++;
            EXPECT_NE(line.find("\"result\":\"applied\""), std::string::npos) << line;
        }
    EXPECT_GE(outcomes, 2);
}

// The window's title: the server's name is in it while playing.
std::string window_name(const harness::XServer& x, const Process& client) {
    std::string id, name;
    harness::x_run(x, {"xdotool", "search", "--pid", std::to_string(client.id())}, &id);
    id = id.substr(0, id.find('\n'));
    if (!id.empty())
        harness::x_run(x, {"xdotool", "getwindowname", id}, &name);
    return name;
}

// Escape asks whether to quit; N keeps playing; Y leaves the server for the
// server list: the server sees the disconnect and the client runs on.
TEST_F(Play, EscapeThenYLeavesForTheServerList) {
    ASSERT_NO_FATAL_FAILURE(join());
    wait(1.0);
    std::string playing = window_name(x, client);
    ASSERT_NE(playing.find(" - zek://127.0.0.1:"), std::string::npos) << playing;
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(key("n"));
    wait(1.0);
    EXPECT_EQ(record().find("\"event\":\"disconnect\""), std::string::npos); // N: still playing
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(key("y"));
    std::string title;
    for (int i = 0; i < 100; i++) {
        if (record().find("\"event\":\"disconnect\"") != std::string::npos)
            break;
        wait(0.1);
    }
    EXPECT_NE(record().find("\"event\":\"disconnect\""), std::string::npos) << record();
    for (int i = 0; i < 50 && (title = window_name(x, client)).find(" - ") != std::string::npos; i++)
        wait(0.1);
    EXPECT_EQ(title.find(" - "), std::string::npos) << title; // the list's title, without a server
    EXPECT_NE(title.find("Cragmoor"), std::string::npos) << title;
    EXPECT_TRUE(client.running());
}

// Y at the quit prompt leaves the server; on the server list Escape asks
// the same question, N keeps the list and Y ends the program with status 0.
TEST_F(Play, EscapeThenYOnTheServerListEndsTheProgram) {
    join();
    wait(1.0);
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(key("y"));
    std::string title;
    for (int i = 0; i < 100 && (title = window_name(x, client)).find(" - ") != std::string::npos; i++)
        wait(0.1);
    ASSERT_EQ(title.find(" - "), std::string::npos) << title; // on the server list
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(key("n"));
    wait(1.0);
    EXPECT_TRUE(client.running()); // N: the list stays
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(key("y"));
    EXPECT_EQ(client.wait_exit(30), 0) << client.output();
}

TEST_F(Play, VolumeKeysStopAtTenAndZero) {
    for (int i = 0; i < 2; i++)
        ASSERT_TRUE(key("KP_Add"));
    ASSERT_TRUE(client.wait_for_output("Volume: 10", 10));
    for (int i = 0; i < 12; i++)
        ASSERT_TRUE(key("KP_Subtract"));
    // 12 presses from 10: the last three stay at 0.
    for (int i = 0; i < 100 && count_of(client.output(), "Volume: 0\n") < 3; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string out = client.output();
    EXPECT_EQ(count_of(out, "Volume: 10"), 2u) << out;
    EXPECT_EQ(count_of(out, "Volume: 0\n"), 3u) << out;
    EXPECT_EQ(count_of(out, "Volume: 11"), 0u);
    EXPECT_EQ(count_of(out, "Volume: -"), 0u);
}

// The client's main thread held for 8 s as the game state arrives (a test
// hook; a slow machine uploading a new world does the same): a server that
// drops a client silent for 5 s (ENet's shortest rule, which public servers
// apply on a quick connection) keeps it, and the player joins and walks.
class PlayAfterAStall : public Play {
protected:
    std::vector<std::string> server_args() override { return {"--client-timeout", "5"}; }
    std::vector<std::string> client_env() override { return {"CRAGMOOR_TEST_STALL_AFTER_JOIN=8"}; }
};

TEST_F(PlayAfterAStall, TheConnectionOutlivesAnEightSecondStall) {
    ASSERT_TRUE(client.wait_for_output("Test stall: the main thread sleeps", 60)) << client.output();
    ASSERT_TRUE(client.wait_for_output("Test stall over", 60)) << client.output();
    ASSERT_NO_FATAL_FAILURE(join());
    size_t before = record_lines(record(), "PacketPositionData").size();
    ASSERT_TRUE(xdotool({"keydown", "w"}));
    auto positions = wait_for("PacketPositionData", before + 1, 20);
    xdotool({"keyup", "w"});
    EXPECT_GT(positions.size(), before) << record();
    EXPECT_EQ(client.output().find("server disconnected"), std::string::npos) << client.output();
    EXPECT_EQ(server.output().find("disconnected"), std::string::npos) << server.output();
}

} // namespace

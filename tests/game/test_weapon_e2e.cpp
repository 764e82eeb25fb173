// The real client joined to the practice server, driven by synthesized keys
// and mouse buttons: it fires, throws a grenade, builds a line and shoots a
// bot; the server's record shows each message with its time, none of them
// early or refused, and the grenade's crater on the server's map shows in
// what the client draws.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include "harness.h"

namespace {

using harness::Process;

using harness::json_number;

class Tools : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        record_path = run.file("record.jsonl");
        server.with_stdin = true;
        std::vector<std::string> argv = {harness::run_dir() + "/cragmoor-server", "--strict", "--port", "0", "--seed", "3",
                                         "--record", record_path, "--bots", std::to_string(bots())};
        ASSERT_TRUE(server.start(argv, run.path(), {}, run.file("server.out")));
        ASSERT_TRUE(server.wait_for_output("ready port ", 30)) << server.output();
        std::string out = server.output();
        port = atoi(out.c_str() + out.find("ready port ") + 11);
        ASSERT_GT(port, 0);
        client = harness::start_client(x, run, {"-zek://127.0.0.1:" + std::to_string(port)});
    }
    virtual int bots() const { return 0; }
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
            if (harness::lines_with(harness::read_file(record_path), needle).size() >= count)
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

    // The team menu, then the weapon menu; waits until the server has the
    // player and it stands in first person.
    void join(const char* team_key, const char* weapon_key) {
        ASSERT_TRUE(client.wait_for_output("map data was ", 60)) << client.output();
        ASSERT_TRUE(harness::x_focus(x, client));
        wait(1.0);
        ASSERT_TRUE(harness::x_key(x, client, team_key));
        wait(0.3);
        ASSERT_TRUE(harness::x_key(x, client, weapon_key));
        ASSERT_TRUE(record_shows("\"name\":\"PacketExistingPlayer\"", 1, 20)) << server.output();
        wait(3.0); // spawned, meshed, in first person
    }
    // The team menu and the weapon menu again after `joins` earlier joins:
    // waits for this join's map and the server's taking the request.
    void join_again(int joins, const char* team_key, const char* weapon_key) {
        for (int i = 0; i < 600 && count(client.output(), "map data was ") <= (size_t)joins; i++)
            wait(0.1);
        ASSERT_GT(count(client.output(), "map data was "), (size_t)joins) << client.output();
        ASSERT_TRUE(harness::x_focus(x, client));
        wait(1.0);
        ASSERT_TRUE(harness::x_key(x, client, team_key));
        wait(0.3);
        ASSERT_TRUE(harness::x_key(x, client, weapon_key));
        ASSERT_TRUE(record_shows("\"name\":\"PacketExistingPlayer\"", joins + 1, 20)) << server.output();
        wait(3.0);
    }
    static size_t count(const std::string& text, const std::string& needle) {
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            n++;
        return n;
    }
    // A left click at window coordinates of the 800 x 600 window (the menus).
    bool click_window(int wx, int wy) { return harness::x_click_window(x, client, wx, wy); }
    // A key to the focused window without moving the pointer onto it first,
    // which would turn the view.
    bool press(const std::string& name) { return xdo({"key", "--delay", "50", name}); }
    // The control command's one-line answer on the server's output.
    std::string command(const std::string& line) {
        size_t before = server.output().size();
        if (!server.send_line(line))
            return "";
        for (int i = 0; i < 50; i++) {
            std::string out = server.output();
            size_t at = out.find("\nok", before > 0 ? before - 1 : 0);
            if (at != std::string::npos && out.find('\n', at + 1) != std::string::npos)
                return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
            wait(0.1);
        }
        return "";
    }

    harness::XServer x;
    harness::RunFolder run;
    Process server, client;
    int port = 0;
    std::string record_path;
};

TEST_F(Tools, ShotsAndAGrenadeReachTheServerInTimeAndTheCraterShows) {
    join("1", "2"); // the first team, the SMG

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
    // Once the smoke has gone (particles live 2 s) and the chunks are
    // rebuilt, the crater shows: part of the ground ahead looks different.
    // Compared below the horizon and left of the held grenade, above the
    // chat lines, so that neither the HUD nor the item counts.
    wait(2.5);
    int changed = 0;
    for (int attempt = 0; attempt < 3 && changed <= 50; attempt++) {
        if (attempt > 0)
            wait(1.0);
        ASSERT_TRUE(screenshot(&after));
        ASSERT_EQ(before.width, after.width);
        changed = 0;
        for (unsigned y = before.height * 9 / 20; y < before.height * 84 / 100; y += 2)
            for (unsigned x0 = before.width / 5; x0 < before.width * 3 / 5; x0 += 2) {
                const unsigned char *p = before.at(x0, y), *q = after.at(x0, y);
                changed += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 40;
            }
    }
    EXPECT_GT(changed, 50);

    std::string rec = harness::read_file(record_path);
    auto actions = harness::lines_with(rec, "\"event\":\"action\"");
    ASSERT_GE(actions.size(), 1u) << rec; // the grenade, and any shot that hit a block
    for (const std::string& a : actions)
        EXPECT_NE(a.find("\"result\":\"applied\""), std::string::npos) << a; // none early, none refused
    auto grenades = harness::lines_with(rec, "\"name\":\"PacketGrenade\"");
    ASSERT_EQ(grenades.size(), 1u) << rec;
    EXPECT_NEAR(json_number(grenades[0], "fuse"), 2.5, 0.3) << grenades[0];
    for (const std::string& b : harness::lines_with(rec, "\"name\":\"PacketBlockAction\""))
        EXPECT_LT(json_number(b, "z"), 62) << b;
    EXPECT_TRUE(client.running());
    EXPECT_EQ(client.output().find("server disconnected"), std::string::npos) << client.output();

}

// Looking down at the ground ahead with the block tool, the right button
// held from one cell to another builds a line between them: the server
// takes it whole.
TEST_F(Tools, ABlockLineFromOneCellToAnotherReachesTheServer) {
    join("1", "1");
    ASSERT_TRUE(press("2"));
    ASSERT_TRUE(xdo({"mousemove_relative", "--", "0", "500"})); // 1 radian down
    wait(1.0);
    ASSERT_TRUE(xdo({"mousedown", "3"}));
    wait(0.3);
    ASSERT_TRUE(xdo({"mousemove_relative", "--", "0", "-150"})); // further ahead
    wait(0.5);
    ASSERT_TRUE(xdo({"mouseup", "3"}));
    ASSERT_TRUE(record_shows("\"name\":\"PacketBlockLine\"", 1, 10)) << harness::read_file(record_path);
    wait(0.5);
    std::string rec = harness::read_file(record_path);
    auto lines = harness::lines_with(rec, "\"name\":\"PacketBlockLine\"");
    ASSERT_EQ(lines.size(), 1u) << rec;
    const std::string& l = lines[0];
    double length = std::fabs(json_number(l, "x1") - json_number(l, "x2")) +
                    std::fabs(json_number(l, "y1") - json_number(l, "y2")) +
                    std::fabs(json_number(l, "z1") - json_number(l, "z2"));
    EXPECT_GE(length, 1) << l; // two cells at least
    auto outcome = harness::lines_with(rec, "\"message\":\"PacketBlockLine\"");
    ASSERT_EQ(outcome.size(), 1u) << rec;
    EXPECT_NE(outcome[0].find("\"result\":\"applied\""), std::string::npos) << outcome[0];
    EXPECT_EQ(harness::lines_with(rec, "\"name\":\"PacketBlockAction\"").size(), 0u) << rec; // a line, not blocks
}

// Every gun held on a wall of blocks the player built, for 30 s with reloads:
// public servers' rule (one block-action timer measured per kind, no
// destroy with the magazine counted empty) takes every action, the wall
// goes, and nobody is kicked.
class GunAtAWall : public Tools, public ::testing::WithParamInterface<const char*> {};

TEST_P(GunAtAWall, ThirtySecondsGetNoKickAndNoRefusedAction) {
    join("1", GetParam()); // "1" the rifle, "2" the SMG, "3" the shotgun
    ASSERT_TRUE(press("2"));
    ASSERT_TRUE(xdo({"mousemove_relative", "--", "0", "400"})); // down at the ground ahead
    wait(1.0);
    // The wall: the held button builds a block every half second, stacked
    // towards the player while the view sweeps along.
    ASSERT_TRUE(xdo({"mousedown", "1"}));
    for (int i = 0; i < 16; i++) {
        wait(0.6);
        ASSERT_TRUE(xdo({"mousemove_relative", "--", i % 8 < 4 ? "40" : "-40", "0"}));
    }
    ASSERT_TRUE(xdo({"mouseup", "1"}));
    ASSERT_TRUE(record_shows("\"message\":\"PacketBlockAction\",\"kind\":\"block\"", 3, 5))
        << harness::read_file(record_path);
    ASSERT_TRUE(xdo({"mousemove_relative", "--", "0", "-150"})); // at the wall's middle
    ASSERT_TRUE(press("3"));
    wait(1.0);

    ASSERT_TRUE(xdo({"mousedown", "1"}));
    for (int i = 0; i < 60; i++) { // 30 s
        wait(0.5);
        // Along the wall, and down by about what the recoil lifts the view.
        ASSERT_TRUE(xdo({"mousemove_relative", "--", i % 16 < 8 ? "15" : "-15", i % 6 < 3 ? "34" : "22"}));
        if (i % 6 == 5) {
            ASSERT_TRUE(press("r")); // nothing to load does nothing
        }
    }
    ASSERT_TRUE(xdo({"mouseup", "1"}));
    wait(1.0);

    std::string rec = harness::read_file(record_path);
    EXPECT_TRUE(harness::lines_with(rec, "\"event\":\"kick\"").empty()) << rec;
    int destroys = 0;
    for (const std::string& a : harness::lines_with(rec, "\"event\":\"action\"")) {
        EXPECT_NE(a.find("\"result\":\"applied\""), std::string::npos) << a; // none early, none refused
        bool gun = a.find("\"kind\":\"rifle\"") != std::string::npos || a.find("\"kind\":\"smg\"") != std::string::npos ||
                   a.find("\"kind\":\"shotgun\"") != std::string::npos;
        destroys += gun && a.find("\"message\":\"PacketBlockAction\"") != std::string::npos;
    }
    EXPECT_GE(destroys, 1) << rec; // the gun did take blocks down
    EXPECT_TRUE(client.running());
    EXPECT_EQ(client.output().find("server disconnected"), std::string::npos) << client.output();
}

INSTANTIATE_TEST_SUITE_P(Guns, GunAtAWall, ::testing::Values("1", "2", "3"), [](const auto& info) {
    return std::string(info.param[0] == '1' ? "rifle" : info.param[0] == '2' ? "smg" : "shotgun");
});

// A press and release that reach the client together (a touchpad tap, a
// click on a slow frame) fire once with the gun and build once with the
// block.
TEST_F(Tools, AZeroLengthClickFiresOnceAndBuildsOnce) {
    join("1", "2"); // the SMG in hand
    ASSERT_TRUE(xdo({"click", "1"}));
    ASSERT_TRUE(record_shows("\"fire\":1", 1, 5)) << harness::read_file(record_path);
    wait(1.0);
    std::string rec = harness::read_file(record_path);
    EXPECT_EQ(harness::lines_with(rec, "\"fire\":1").size(), 1u) << rec;

    ASSERT_TRUE(press("2"));
    ASSERT_TRUE(xdo({"mousemove_relative", "--", "0", "400"}));
    wait(1.0);
    ASSERT_TRUE(xdo({"click", "1"}));
    ASSERT_TRUE(record_shows("\"message\":\"PacketBlockAction\",\"kind\":\"block\"", 1, 5))
        << harness::read_file(record_path);
    wait(1.5);
    rec = harness::read_file(record_path);
    auto builds = harness::lines_with(rec, "\"message\":\"PacketBlockAction\",\"kind\":\"block\"");
    ASSERT_EQ(builds.size(), 1u) << rec;
    EXPECT_NE(builds[0].find("\"result\":\"applied\""), std::string::npos) << builds[0];
}

// A grenade pressed for 0.7 s after switching to it, while it is still
// being raised: the press is kept and the grenade thrown on the release.
TEST_F(Tools, AGrenadePressedWhileItIsRaisedIsThrown) {
    join("1", "2");
    ASSERT_TRUE(press("4"));
    wait(0.7);
    ASSERT_TRUE(xdo({"mousedown", "1"}));
    wait(0.8);
    ASSERT_TRUE(xdo({"mouseup", "1"}));
    ASSERT_TRUE(record_shows("\"name\":\"PacketGrenade\"", 1, 5)) << harness::read_file(record_path);
    auto outcome = harness::lines_with(harness::read_file(record_path), "\"message\":\"PacketGrenade\"");
    ASSERT_EQ(outcome.size(), 1u);
    EXPECT_NE(outcome[0].find("\"result\":\"applied\""), std::string::npos) << outcome[0];
}

// Six clicks with the block, each a moment after switching to it from the
// spade (before the block is ready), or right after the last block: every
// click builds one block.
TEST_F(Tools, EveryClickWithTheBlockBuildsOneEvenBeforeItIsReady) {
    join("1", "2");
    ASSERT_TRUE(press("2"));
    ASSERT_TRUE(xdo({"mousemove_relative", "--", "0", "400"})); // down at the ground ahead
    wait(1.0);
    for (int i = 0; i < 6; i++) {
        if (i % 2 == 0) { // from the spade and back: the block is raised again
            ASSERT_TRUE(press("1"));
            wait(0.3);
            ASSERT_TRUE(press("2"));
            wait(0.4);
        } else {
            wait(0.2); // 0.2 s after the last block: not ready yet
        }
        ASSERT_TRUE(xdo({"click", "1"}));
        wait(0.6);
        ASSERT_TRUE(xdo({"mousemove_relative", "--", "250", "0"})); // half a radian round: a fresh cell
    }
    wait(1.0);
    std::string rec = harness::read_file(record_path);
    auto builds = harness::lines_with(rec, "\"message\":\"PacketBlockAction\",\"kind\":\"block\"");
    EXPECT_EQ(builds.size(), 6u) << rec;
    for (const std::string& b : builds)
        EXPECT_NE(b.find("\"result\":\"applied\""), std::string::npos) << b;
}

// The release of a button held while the server kicks goes to the server
// list: after joining again the player neither fires nor builds by itself.
TEST_F(Tools, AButtonHeldWhileTheServerKicksIsNotHeldAfterTheNextJoin) {
    join("1", "2");
    ASSERT_TRUE(xdo({"mousedown", "1"}));
    ASSERT_TRUE(record_shows("\"fire\":1", 1, 5)) << harness::read_file(record_path);
    ASSERT_EQ(command("kick 0").rfind("ok", 0), 0u);
    ASSERT_TRUE(client.wait_for_output("server disconnected", 20)) << client.output();
    wait(1.0);
    ASSERT_TRUE(xdo({"mouseup", "1"})); // on the server list
    wait(0.5);
    ASSERT_TRUE(click_window(300, 91)); // the server just left, first in the list as the latest joined
    ASSERT_NO_FATAL_FAILURE(join_again(1, "1", "2"));
    wait(2.0);
    std::string rec = harness::read_file(record_path);
    size_t rejoined = rec.rfind("\"name\":\"PacketExistingPlayer\"");
    ASSERT_NE(rejoined, std::string::npos);
    std::string after = rec.substr(rejoined);
    EXPECT_TRUE(harness::lines_with(after, "\"fire\":1").empty()) << after;
    EXPECT_TRUE(harness::lines_with(after, "\"name\":\"PacketBlockAction\"").empty()) << after;
    EXPECT_TRUE(harness::lines_with(after, "\"name\":\"PacketHit\"").empty()) << after;
}

// A left-handed player's config.ini puts fire on the right button and aim
// on the left: with the SMG, the left button flips aiming and never
// fires, the right button held fires, as the server's record shows.
class LeftHanded : public Tools {
protected:
    void SetUp() override {
        std::string config = harness::read_file(run.file("config.ini"));
        ASSERT_TRUE(harness::write_file(run.file("config.ini"),
                                        config + "\r\n[controls]\r\nfire = mouse_right\r\naim = mouse_left\r\n"));
        Tools::SetUp();
    }
};

TEST_F(LeftHanded, TheRightButtonFiresAndTheLeftAims) {
    join("1", "2"); // the first team, the SMG
    ASSERT_TRUE(xdo({"click", "1"}));
    ASSERT_TRUE(record_shows("\"fire\":2", 1, 5)) << harness::read_file(record_path); // aiming
    ASSERT_TRUE(xdo({"click", "1"}));
    ASSERT_TRUE(record_shows("\"fire\":0", 1, 5)) << harness::read_file(record_path); // and not again
    wait(0.5);
    std::string rec = harness::read_file(record_path);
    EXPECT_TRUE(harness::lines_with(rec, "\"fire\":1").empty()) << rec;
    EXPECT_TRUE(harness::lines_with(rec, "\"fire\":3").empty()) << rec;

    ASSERT_TRUE(xdo({"mousedown", "3"}));
    bool fired = record_shows("\"fire\":1", 1, 5);
    wait(0.5);
    ASSERT_TRUE(xdo({"mouseup", "3"}));
    rec = harness::read_file(record_path);
    ASSERT_TRUE(fired) << rec;
    EXPECT_TRUE(client.running());
    EXPECT_EQ(client.output().find("server disconnected"), std::string::npos) << client.output();
}

// A bot that stands still, put three blocks ahead of the player's eye: one
// rifle shot at the crosshair hits it in the head, the server takes the hit
// and the bot dies.
class ToolsWithABot : public Tools {
protected:
    int bots() const override { return 1; }
};

// "x,y,z" after `key=` in a status entry.
bool status_vector(const std::string& entry, const std::string& key, float v[3]) {
    size_t at = entry.find(key + "=");
    return at != std::string::npos && sscanf(entry.c_str() + at + key.size() + 1, "%f,%f,%f", &v[0], &v[1], &v[2]) == 3;
}

TEST_F(ToolsWithABot, ARifleShotAtABotAheadHitsItsHead) {
    ASSERT_EQ(command("still on"), "ok");
    join("2", "1"); // the second team (the bot is on the first), the rifle
    std::string status = command("status");
    size_t at = status.find("[1 ");
    ASSERT_NE(at, std::string::npos) << status;
    std::string entry = status.substr(at, status.find(']', at) - at);
    float eye[3], facing[3];
    ASSERT_TRUE(status_vector(entry, "at", eye) && status_vector(entry, "facing", facing)) << entry;
    float flat = std::sqrt(facing[0] * facing[0] + facing[1] * facing[1]);
    ASSERT_GT(flat, 0.5f) << entry;
    char place[128];
    snprintf(place, sizeof place, "place 0 %.2f %.2f %.2f", eye[0] + 3 * facing[0] / flat, eye[1] + 3 * facing[1] / flat,
             eye[2]);
    ASSERT_EQ(command(place), "ok");
    wait(1.0); // the world update shows it there

    ASSERT_TRUE(xdo({"mousedown", "1"}));
    bool hit = record_shows("\"name\":\"PacketHit\"", 1, 5);
    ASSERT_TRUE(xdo({"mouseup", "1"}));
    std::string rec = harness::read_file(record_path);
    ASSERT_TRUE(hit) << rec << server.output();
    auto hits = harness::lines_with(rec, "\"name\":\"PacketHit\"");
    EXPECT_EQ(json_number(hits[0], "target"), 0) << hits[0];
    EXPECT_EQ(json_number(hits[0], "hit_type"), 1) << hits[0]; // the head
    auto outcome = harness::lines_with(rec, "\"message\":\"PacketHit\"");
    ASSERT_GE(outcome.size(), 1u) << rec;
    EXPECT_NE(outcome[0].find("\"result\":\"applied\""), std::string::npos) << outcome[0];
    EXPECT_TRUE(server.wait_for_output("killed Bot", 5)) << server.output();
}

// Public servers clear a player's shooting state on a reload and set it
// again only when the primary bit changes. The trigger held through a
// reload: once the gun fires again, its destroys and its hits still count.
TEST_F(ToolsWithABot, TheTriggerHeldThroughAReloadStillDestroysAndHits) {
    ASSERT_EQ(command("still on"), "ok");
    join("2", "1"); // the second team, the rifle
    ASSERT_TRUE(xdo({"mousemove_relative", "--", "0", "250"})); // down at the ground ahead
    wait(1.0);
    ASSERT_TRUE(xdo({"mousedown", "1"}));
    // Down by what the recoil lifts the view, so that shots meet the same
    // cells and take them down.
    auto hold = [&](double seconds) {
        for (double t = 0; t < seconds; t += 0.5) {
            wait(0.5);
            ASSERT_TRUE(xdo({"mousemove_relative", "--", "0", "25"}));
        }
    };
    hold(1.5);
    ASSERT_TRUE(press("r"));
    ASSERT_TRUE(record_shows("\"name\":\"PacketWeaponReload\"", 1, 5)) << harness::read_file(record_path);
    double reloaded = json_number(harness::lines_with(harness::read_file(record_path), "\"name\":\"PacketWeaponReload\"")[0], "time");
    hold(3.5); // the reload, the answer and the gun raised again
    // A destroy after the reload, with the trigger never let go.
    auto after_reload = [&](const std::string& needle) {
        std::vector<std::string> out;
        for (const std::string& l : harness::lines_with(harness::read_file(record_path), needle))
            if (json_number(l, "time") > reloaded) out.push_back(l);
        return out;
    };
    for (int i = 0; i < 12 && after_reload("\"message\":\"PacketBlockAction\",\"kind\":\"rifle\"").empty(); i++)
        hold(0.5);
    // The bot put on the line of fire, between the player and the ground.
    std::string status = command("status");
    size_t at = status.find("[1 "); // the player; the bot is 0
    ASSERT_NE(at, std::string::npos) << status;
    std::string entry = status.substr(at, status.find(']', at) - at);
    float eye[3], facing[3];
    ASSERT_TRUE(status_vector(entry, "at", eye) && status_vector(entry, "facing", facing)) << entry;
    char place[128];
    snprintf(place, sizeof place, "place 0 %.2f %.2f %.2f", eye[0] + 2.5f * facing[0], eye[1] + 2.5f * facing[1],
             eye[2] + 2.5f * facing[2]);
    ASSERT_EQ(command(place), "ok");
    for (int i = 0; i < 10 && after_reload("\"message\":\"PacketHit\"").empty(); i++)
        hold(0.5);
    ASSERT_TRUE(xdo({"mouseup", "1"}));

    std::string rec = harness::read_file(record_path);
    auto destroys = after_reload("\"message\":\"PacketBlockAction\",\"kind\":\"rifle\"");
    auto hits = after_reload("\"message\":\"PacketHit\"");
    ASSERT_FALSE(destroys.empty()) << rec;
    ASSERT_FALSE(hits.empty()) << rec;
    EXPECT_NE(destroys[0].find("\"result\":\"applied\""), std::string::npos) << destroys[0];
    EXPECT_NE(hits[0].find("\"result\":\"applied\""), std::string::npos) << hits[0];
    for (const std::string& a : harness::lines_with(rec, "\"event\":\"action\""))
        EXPECT_EQ(a.find("shooting state clear"), std::string::npos) << a;
    EXPECT_TRUE(client.running());
}

} // namespace

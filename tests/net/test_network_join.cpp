// The real client joining the practice server, under a private X server, in
// the test run's network namespace (loopback only).
#include <gtest/gtest.h>

#include <libdeflate.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <atomic>
#include <enet/enet.h>

#include "test_game_hooks.h"
#include "base/config.h"
#include "harness.h"
#include "base/log.h"
#include "world/map.h"
#include "net/network.h"
#include "game/network_handlers.h"
#include "game/network_local.h"
#include "net/network_map.h"
#include "game/player.h"
#include "game/weapon.h"
#include "mapgen.h"

namespace {

using harness::Process;

std::string hex_of(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[3];
    for (uint8_t v : bytes) {
        snprintf(b, sizeof b, "%02x", v);
        out += b;
    }
    return out;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The lines of the server's message record that name this message.
// The record's lines of one event.
std::vector<std::string> record_lines(const std::string& record, const std::string& name) {
    return harness::lines_with(record, "\"name\":\"" + name + "\"");
}

std::vector<std::string> cache_files(const harness::RunFolder& run) {
    return harness::list_dir(run.file("cache"));
}

class Join : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        // A small hand-made map the test knows byte for byte.
        MapgenWorld world;
        mapgen_fixture_floating(&world);
        map_bytes = mapgen_write_vxl(world);
        map_path = run.file("served.vxl");
        ASSERT_TRUE(mapgen_write_file(world, map_path.c_str()));
        record_path = run.file("record.jsonl");
    }
    void TearDown() override {
        client.stop();
        if (server.running()) {
            server.send_line("quit");
            if (server.wait_exit(5) < 0)
                server.stop();
        }
    }

    void start_server(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {harness::run_dir() + "/cragmoor-server", "--strict", "--port", "0",
                                         "--map", map_path, "--record", record_path};
        argv.insert(argv.end(), extra.begin(), extra.end());
        server.with_stdin = true;
        ASSERT_TRUE(server.start(argv, run.path(), {}, run.file("server.out")));
        ASSERT_TRUE(server.wait_for_output("ready port ", 30)) << server.output();
        std::string out = server.output();
        port = atoi(out.c_str() + out.find("ready port ") + 11);
        ASSERT_GT(port, 0);
    }
    // Sends a control line and waits until the server has acted on it.
    void command(const std::string& line) {
        ASSERT_TRUE(server.send_line(line));
        ASSERT_TRUE(server.wait_for_output("Control: " + line, 10)) << server.output();
    }
    void start_client() {
        client = harness::start_client(x, run, {"-zek://127.0.0.1:" + std::to_string(port)});
    }
    bool client_says(const std::string& text, double seconds = 30) {
        return client.wait_for_output(text, seconds);
    }
    std::string record() { return harness::read_file(record_path); }
    std::string cache_name() const {
        char name[16];
        snprintf(name, sizeof name, "%08X.vxl", libdeflate_crc32(0, map_bytes.data(), map_bytes.size()));
        return name;
    }

    harness::XServer x;
    harness::RunFolder run;
    Process server, client;
    int port = 0;
    std::vector<uint8_t> map_bytes;
    std::string map_path, record_path;
};

TEST_F(Join, ExchangesMapDownloadAndCache) {
    start_server();
    start_client();
    ASSERT_TRUE(client_says("Connection to zek://127.0.0.1:" + std::to_string(port) + " successful"))
        << client.output();
    ASSERT_TRUE(client_says("map data was ")) << client.output();

    std::string rec = record();
    auto connects = record_lines(rec, "PacketExtInfo");
    ASSERT_EQ(connects.size(), 1u) << rec;
    EXPECT_NE(connects[0].find("\"raw\":\"3c03c001c101c201\""), std::string::npos) << connects[0];
    auto handshakes = record_lines(rec, "PacketHandshakeReturn");
    ASSERT_EQ(handshakes.size(), 1u) << rec;
    EXPECT_NE(handshakes[0].find("\"ok\":true"), std::string::npos) << handshakes[0];
    auto versions = record_lines(rec, "PacketVersionSend");
    ASSERT_EQ(versions.size(), 1u) << rec;
    std::vector<uint8_t> version = {0x22, 0x43, 0, 1, 4};
    std::string description = std::string("Cragmoor (Linux) ") + CRAGMOOR_REVISION;
    version.insert(version.end(), description.begin(), description.end());
    EXPECT_NE(versions[0].find("\"raw\":\"" + hex_of(version) + "\""), std::string::npos) << versions[0];
    auto cached = record_lines(rec, "PacketMapCached");
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_NE(cached[0].find("\"raw\":\"1f00\""), std::string::npos) << cached[0];

    // The map is drawn: the overview looks straight down on the ground, once
    // the chunks are meshed and uploaded. Screenshots until it shows (their
    // names are whole seconds: one per second).
    auto ground_share = [](const harness::Image& image) {
        int ground = 0, total = 0;
        for (unsigned y = image.height / 4; y < image.height * 3 / 4; y += 8)
            for (unsigned x_px = image.width / 4; x_px < image.width * 3 / 4; x_px += 8) {
                const unsigned char* p = image.at(x_px, y);
                bool sky = abs(p[0] - 128) < 8 && abs(p[1] - 232) < 8 && abs(p[2] - 255) < 8;
                bool black = p[0] < 8 && p[1] < 8 && p[2] < 8;
                ground += !sky && !black;
                total++;
            }
        return (double)ground / total;
    };
    double share = 0;
    std::string shot;
    for (int attempt = 0; attempt < 20 && share <= 0.9; attempt++) {
        time_t start = time(nullptr);
        while (time(nullptr) == start)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> before = harness::list_dir(run.file("screenshots"));
        ASSERT_TRUE(harness::x_key(x, client, "F5"));
        harness::Image image;
        for (int i = 0; i < 200; i++) {
            std::vector<std::string> now = harness::list_dir(run.file("screenshots"));
            if (now.size() > before.size() && harness::png_read(run.file("screenshots/" + now.back()), &image)) {
                shot = now.back();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (image.width > 0)
            share = ground_share(image);
    }
    EXPECT_GT(share, 0.9) << run.file("screenshots/" + shot);
    EXPECT_TRUE(client_says("Saved screenshot as screenshots/")) << client.output();

    // The served bytes, stored under their checksum.
    ASSERT_EQ(cache_files(run), std::vector<std::string>{cache_name()});
    EXPECT_EQ(read_bytes(run.file("cache/" + cache_name())), map_bytes);

    // A second join finds the map in the cache and says so.
    client.stop();
    start_client();
    ASSERT_TRUE(client_says("map data was ")) << client.output();
    for (int i = 0; i < 50 && record_lines(record(), "PacketMapCached").size() < 2; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cached = record_lines(record(), "PacketMapCached");
    ASSERT_EQ(cached.size(), 2u);
    EXPECT_NE(cached[1].find("\"raw\":\"1f01\""), std::string::npos) << cached[1];
    EXPECT_EQ(cache_files(run), std::vector<std::string>{cache_name()});
}

TEST_F(Join, RefusedProtocolThreeJoinsWithFour) {
    start_server();
    command("refuse3");
    start_client();
    ASSERT_TRUE(client_says("successful")) << client.output();
    std::string rec = record();
    EXPECT_NE(rec.find("\"protocol\":4"), std::string::npos) << rec;
    // Refused once with 3 (the client sees "Wrong protocol", or no answer
    // when the server's disconnect overtakes its accept), then joined with 4.
    size_t refused = rec.find("\"event\":\"refused\"");
    ASSERT_NE(refused, std::string::npos) << rec;
    EXPECT_EQ(rec.find("\"protocol\":3"), std::string::npos) << rec;
    EXPECT_LT(refused, rec.find("\"protocol\":4")) << rec;
}

TEST_F(Join, KickShowsTheReason) {
    start_server();
    start_client();
    ASSERT_TRUE(client_says(" successful")) << client.output();
    command("kick 0 10");
    EXPECT_TRUE(client_says("server disconnected! reason: Kicked", 15)) << client.output();
}

TEST_F(Join, AnOrderlyShutdownIsLoggedAsInformation) {
    start_server();
    start_client();
    ASSERT_TRUE(client_says(" successful")) << client.output();
    command("kick 0 5");
    ASSERT_TRUE(client_says("server disconnected! reason: Server shutdown", 15)) << client.output();
    std::string out = client.output();
    size_t line = out.rfind('\n', out.find("server disconnected! reason: Server shutdown"));
    std::string head = out.substr(line + 1, out.find("server disconnected!", line) - line - 1);
    EXPECT_NE(head.find("INFO"), std::string::npos) << head;
    EXPECT_EQ(head.find("ERROR"), std::string::npos) << head;
}

TEST_F(Join, CustomReasonWinsOverTheCode) {
    start_server();
    start_client();
    ASSERT_TRUE(client_says(" successful")) << client.output();
    command("say 2 255 Too many holes dug today");
    // A disconnect drops what the server has not sent yet: wait until a line
    // sent after the reason has arrived.
    command("say 7 1 reason delivered");
    ASSERT_TRUE(client_says("reason delivered", 15)) << client.output();
    command("kick 0 10");
    EXPECT_TRUE(client_says("server disconnected! reason: Too many holes d", 15)) << client.output();
}

TEST_F(Join, CorruptStreamKeepsThePreviousMap) {
    start_server();
    start_client();
    ASSERT_TRUE(client_says(" successful")) << client.output();
    ASSERT_EQ(cache_files(run), std::vector<std::string>{cache_name()});
    command("corrupt");
    command("map seed 2");
    ASSERT_TRUE(client_says("Map data does not decompress", 30)) << client.output();
    EXPECT_NE(client.output().find("ERROR"), std::string::npos);
    EXPECT_EQ(cache_files(run), std::vector<std::string>{cache_name()});
    EXPECT_TRUE(client.running());
}

// A full server refuses a protocol-3 attempt as full: the client says so,
// stays on the server list and does not try again with protocol 4. The one slot is a person's (a
// bot would make room): a peer of the test's own that connects and keeps
// answering.
TEST_F(Join, FullServerIsReportedAsFull) {
    start_server({"--max-players", "1"});
    ENetHost* other = enet_host_create(nullptr, 1, 1, 0, 0);
    ASSERT_NE(other, nullptr);
    enet_host_compress_with_range_coder(other);
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = (enet_uint16)port;
    ASSERT_NE(enet_host_connect(other, &address, 1, 3), nullptr);
    std::atomic<bool> stop{false}, joined{false};
    std::thread answering([&] {
        while (!stop) {
            ENetEvent ev;
            while (enet_host_service(other, &ev, 10) > 0) {
                if (ev.type == ENET_EVENT_TYPE_CONNECT) joined = true;
                if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
            }
        }
    });
    for (int i = 0; i < 200 && !joined; i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // past the grace of a peer that acknowledges nothing
    if (!joined) {
        stop = true;
        answering.join();
        enet_host_destroy(other);
        FAIL() << "the test's own peer did not connect";
    }
    start_client();
    EXPECT_TRUE(client_says("server disconnected! reason: Server full", 15)) << client.output();
    // The refusal leaves the player on the server list with its message,
    // not out of the program.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(client.running()) << client.output();
    std::string rec = record();
    EXPECT_NE(rec.find("\"code\":4"), std::string::npos) << rec;
    EXPECT_EQ(rec.find("\"protocol\":4"), std::string::npos) << rec;
    EXPECT_EQ(client.output().find("Wrong protocol"), std::string::npos) << client.output();
    stop = true;
    answering.join();
    enet_host_destroy(other);
}

// Public servers kick with reasons of about 90 characters: shown whole.
TEST_F(Join, LongKickReasonIsShownWhole) {
    start_server();
    start_client();
    ASSERT_TRUE(client_says(" successful")) << client.output();
    const std::string reason =
        "You have been kicked for building walls inside the enemy spawn; please read the rules";
    ASSERT_GE(reason.size(), 85u);
    command("kick 0 10 " + reason);
    EXPECT_TRUE(client_says("server disconnected! reason: " + reason + "\n", 15)) << client.output();
}

// This process as the client, against the practice server: the network
// module and its handlers without a window.
class ServerPeer : public ::testing::Test {
protected:
    void SetUp() override {
        static bool ready = false;
        if (!ready) {
            log_set_level(LOG_FATAL);
            config_defaults();
            map_init();
            test_game_hooks(); // the game side of the connection
            network_init();
            ready = true;
        }
        players_reset();
        local_status = LocalStatus{};
        MapgenWorld world;
        mapgen_fixture_floating(&world);
        map_path = run.file("served.vxl");
        ASSERT_TRUE(mapgen_write_file(world, map_path.c_str()));
        record_path = run.file("record.jsonl");
        std::vector<std::string> argv = {harness::run_dir() + "/cragmoor-server", "--strict", "--port", "0", "--map", map_path,
                                         "--record", record_path, "--respawn", "1"};
        server.with_stdin = true;
        ASSERT_TRUE(server.start(argv, run.path(), {}, run.file("server.out")));
        ASSERT_TRUE(server.wait_for_output("ready port ", 30)) << server.output();
        std::string out = server.output();
        port = atoi(out.c_str() + out.find("ready port ") + 11);
    }
    void TearDown() override {
        network_disconnect();
        server.send_line("quit");
        if (server.wait_exit(5) < 0)
            server.stop();
    }
    // Services the connection until `done` holds, for at most `seconds`.
    template <typename F>
    bool until(F done, double seconds = 15) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end || !network_is_connected())
                return false;
            network_update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void command(const std::string& line) {
        ASSERT_TRUE(server.send_line(line));
        ASSERT_TRUE(server.wait_for_output("Control: " + line, 10)) << server.output();
    }

    harness::RunFolder run;
    Process server;
    int port = 0;
    std::string map_path, record_path;
};

// Servers build in grey until told a colour while the player is alive, and
// keep it across respawns: the client tells it on every spawn, so that a
// block built after a respawn has the player's own colour on the server's
// map too.
TEST_F(ServerPeer, BlocksBuiltAfterARespawnHaveTheOwnColour) {
    ASSERT_TRUE(network_connect("127.0.0.1", port));
    ASSERT_TRUE(until([] { return local_status.team_selection == SELECTION_TEAM && !network_map_loading; }));
    Player* me = player_local();
    me->block_color[0] = 200; // as the palette sets it, before the join
    me->block_color[1] = 30;
    me->block_color[2] = 40;
    const uint32_t own = 200 | 30 << 8 | 40 << 16;
    network_send_join(0, WEAPON_RIFLE);
    ASSERT_TRUE(until([&] { return me->alive && me->team == 0; })) << server.output();

    // A team change kills, and the server spawns the player again.
    network_send_packet(PACKET_CHANGE_TEAM, PacketChangeTeam{local_player_id, 1});
    ASSERT_TRUE(until([&] { return !me->alive; })) << server.output();
    ASSERT_TRUE(until([&] { return me->alive && me->team == 1; })) << server.output();
    EXPECT_EQ(me->block_color[0], 200);

    // Build on the ground two columns beside the player.
    int x = (int)me->position[0] + 2, z = (int)me->position[2];
    int top = 63;
    while (top > 0 && map_is_air(x, top, z))
        top--;
    ASSERT_LT(top, 60);
    int h = top + 1;
    me->tool = TOOL_BLOCK; // the periodic sends tell the server
    ASSERT_TRUE(until([&] {
        return !record_lines(harness::read_file(record_path), "PacketSetTool").empty();
    })) << server.output();
    // Asked again now and then: a server may refuse a build just after the
    // tool was switched.
    PacketBlockAction build{local_player_id, BLOCK_BUILD, x, z, 63 - h};
    auto last_try = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    ASSERT_TRUE(until([&] {
        if (std::chrono::steady_clock::now() - last_try > std::chrono::milliseconds(300)) {
            network_send_packet(PACKET_BLOCK_ACTION, build);
            last_try = std::chrono::steady_clock::now();
        }
        return !map_is_air(x, h, z);
    })) << server.output();

    // The server's own map, as it sends it again. Its map data comes from a
    // snapshot taken in the background, with the changes since then sent
    // after the transfer: asked again until the snapshot holds the block.
    // (A change sent after the transfer is built in the grey the client
    // assumes after a map start, so only the map data shows the own colour.)
    uint32_t served = 0;
    for (int attempt = 0; attempt < 50 && served != own; attempt++) {
        double announced = network_map_stats.announced_at;
        ASSERT_TRUE(server.send_line("map"));
        ASSERT_TRUE(until([&] { return network_map_stats.announced_at != announced && !network_map_loading; }));
        served = map_get(x, h, z);
    }
    EXPECT_EQ(served, own) << server.output();

    // The record: one PacketSetColor with the own colour per spawn.
    int colours = 0;
    for (const std::string& line : record_lines(harness::read_file(record_path), "PacketSetColor")) {
        EXPECT_NE(line.find("\"blue\":40,\"green\":30,\"red\":200"), std::string::npos) << line;
        colours++;
    }
    EXPECT_EQ(colours, 2);
}

} // namespace

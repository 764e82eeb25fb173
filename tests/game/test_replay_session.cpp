// A session recorded against the practice server (bots moving, blocks built
// and dug, chat, a kill) and played back through the same handlers: the
// playback reaches the state the client had live. The client runs in this
// process, without a window; the server is the real practice server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game/game_hooks.h"
#include "test_game_hooks.h"
#include "base/clock.h"
#include "base/config.h"
#include "harness.h"
#include "game/hud_chat.h"
#include "base/log.h"
#include "world/map.h"
#include "net/network.h"
#include "game/network_handlers.h"
#include "net/network_map.h"
#include "game/player.h"
#include "game/replay.h"

namespace {

// What the test compares: everyone's state just after a world update, and
// the world at the end.
struct PlayerState {
    uint8_t connected, alive, team, weapon, tool;
    int32_t score;
    float position[3];
    std::string name;
    // A world update places the living, but only where the client's own
    // steps have strayed by more than a tenth of a block; a dead body falls
    // by those steps, which live and played back are not counted alike.
    bool operator==(const PlayerState& o) const {
        bool same_place = !alive || (std::fabs(position[0] - o.position[0]) < 0.5f &&
                                     std::fabs(position[1] - o.position[1]) < 0.5f &&
                                     std::fabs(position[2] - o.position[2]) < 0.5f);
        return connected == o.connected && alive == o.alive && team == o.team && weapon == o.weapon &&
               tool == o.tool && score == o.score && name == o.name && same_place;
    }
};

struct Snapshot {
    std::vector<PlayerState> players;
    int world_updates = 0;
};

Snapshot last_update;
NetworkHandler world_update_handler;

std::vector<PlayerState> players_now() {
    std::vector<PlayerState> out;
    for (const Player& p : players) {
        PlayerState s{p.connected, p.alive, p.team, p.weapon, p.tool, p.score, {}, p.name};
        memcpy(s.position, p.position, sizeof s.position);
        out.push_back(s);
    }
    return out;
}

// Wraps the client's own handler: the state right after each world update.
bool snapshot_world_update(const uint8_t* payload, int length) {
    if (!world_update_handler(payload, length))
        return false;
    last_update.players = players_now();
    last_update.world_updates++;
    return true;
}

struct World {
    std::vector<uint32_t> solids;
    std::vector<uint32_t> colours; // of the cells the test changed
    std::vector<std::string> chat;
    uint8_t health;
    Snapshot update;
};

constexpr int BUILD_X = 300, BUILD_Y = 300; // wire x, y of the test's column

World world_now() {
    World w;
    uint32_t* solids = map_copy_solids();
    w.solids.assign(solids, solids + MAP_SOLID_WORDS);
    free(solids);
    for (int depth = 0; depth < 64; depth++)
        w.colours.push_back(map_get(BUILD_X, 63 - depth, BUILD_Y));
    for (int c = 0; c < CHAT_CHANNELS; c++)
        for (int i = 0; i < CHAT_LINES; i++)
            w.chat.push_back(message_lists[c][i].text);
    w.health = local_status.health;
    w.update = last_update;
    return w;
}

void fixed_tick(float step) {
    player_update_all(step, true);
}

void reset_world() {
    players_reset();
    chat_clear();
    last_update = Snapshot{};
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[4];
    for (uint8_t v : bytes) {
        snprintf(b, sizeof b, "%02x", v);
        out += b;
    }
    return out;
}

std::vector<uint8_t> block_action(int player, int action, int x, int y, int z) {
    std::vector<uint8_t> m = {13, (uint8_t)player, (uint8_t)action};
    for (int v : {x, y, z})
        for (int i = 0; i < 4; i++)
            m.push_back((uint8_t)((uint32_t)v >> (8 * i)));
    return m;
}

class ReplaySession : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(getcwd(home, sizeof home));
        ASSERT_EQ(chdir(run.path().c_str()), 0);
        server.with_stdin = true;
        ASSERT_TRUE(server.start({harness::run_dir() + "/cragmoor-server", "--strict", "--port", "0", "--bots", "4",
                                  "--update-rate", "20"},
                                 run.path(), {}, run.file("server.out")));
        ASSERT_TRUE(server.wait_for_output("ready port ", 30)) << server.output();
        std::string out = server.output();
        port = atoi(out.c_str() + out.find("ready port ") + 11);
        log_set_level(LOG_WARN);
        config_defaults();
        map_init();
        players_reset();
        test_game_hooks(); // the game side of the connection
        network_init();
        world_update_handler = network_handlers[PACKET_WORLD_UPDATE];
        network_handlers[PACKET_WORLD_UPDATE] = snapshot_world_update;
    }
    void TearDown() override {
        replay_close();
        replay_record_enable(false);
        if (network_is_connected())
            network_disconnect();
        if (world_update_handler)
            network_handlers[PACKET_WORLD_UPDATE] = world_update_handler;
        server.send_line("quit");
        if (server.wait_exit(5) < 0)
            server.stop();
        if (home[0]) {
            EXPECT_EQ(chdir(home), 0);
        }
    }
    void command(const std::string& line) {
        ASSERT_TRUE(server.send_line(line));
        ASSERT_TRUE(server.wait_for_output("Control: " + line, 10)) << server.output();
    }
    // Runs the client for `seconds`: network and fixed steps as the loop does.
    void live(double seconds) {
        double end = (clock_ms() / 1000.0) + seconds;
        while ((clock_ms() / 1000.0) < end) {
            double now = (clock_ms() / 1000.0);
            while (clock + 1.0 / 60.0 <= now) {
                clock += 1.0 / 60.0;
                fixed_tick(1.0f / 60.0f);
            }
            network_update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    int some_bot() const {
        for (int i = 0; i < PLAYERS_MAX; i++)
            if (players[i].connected && players[i].alive && i != local_player_id)
                return i;
        return -1;
    }

    harness::RunFolder run;
    harness::Process server;
    char home[4096] = "";
    int port = 0;
    double clock = 0;
};

TEST_F(ReplaySession, PlaybackReachesTheLiveState) {
    replay_record_enable(true);
    ASSERT_TRUE(network_connect("127.0.0.1", port));
    clock = (clock_ms() / 1000.0);
    ASSERT_TRUE(replay_recording());
    std::string path = replay_record_path();
    for (int i = 0; i < 300 && (network_map_loading || some_bot() < 0); i++)
        live(0.1);
    ASSERT_FALSE(network_map_loading);
    int bot = some_bot();
    ASSERT_GE(bot, 0);
    live(1.0);

    // Blocks built and one dug, chat, a kill, while the bots walk.
    int ground = -1;
    for (int depth = 0; depth < 63 && ground < 0; depth++)
        if (!map_is_air(BUILD_X, 63 - depth, BUILD_Y))
            ground = depth;
    ASSERT_GT(ground, 3);
    for (int k = 1; k <= 3; k++)
        command("raw all " + hex(block_action(bot, 0, BUILD_X, BUILD_Y, ground - k)));
    command("raw all " + hex(block_action(bot, 1, BUILD_X, BUILD_Y, ground - 2)));
    command("say 0 " + std::to_string(bot) + " hello from the field");
    live(1.0);
    int victim = -1;
    for (int i = bot + 1; i < PLAYERS_MAX && victim < 0; i++)
        if (players[i].connected && players[i].alive)
            victim = i;
    ASSERT_GE(victim, 0);
    command("raw all " + hex({16, (uint8_t)victim, (uint8_t)bot, 0, 5}));
    live(2.0);
    ASSERT_FALSE(map_is_air(BUILD_X, 63 - (ground - 1), BUILD_Y));
    ASSERT_TRUE(map_is_air(BUILD_X, 63 - (ground - 2), BUILD_Y));
    ASSERT_FALSE(players[victim].alive);
    ASSERT_GT(last_update.world_updates, 20);
    World live_world = world_now();
    network_disconnect();
    EXPECT_FALSE(replay_recording());

    // From a cleared world, played back to its end.
    map_init();
    reset_world();
    game_set_hooks({fixed_tick, reset_world});
    ASSERT_TRUE(replay_open(path.c_str()));
    replay_seek(1e9);
    ASSERT_TRUE(replay_at_end());
    World played = world_now();
    EXPECT_EQ(played.update.world_updates, live_world.update.world_updates);
    EXPECT_TRUE(played.update.players == live_world.update.players);
    EXPECT_TRUE(played.solids == live_world.solids);
    EXPECT_EQ(played.colours, live_world.colours);
    EXPECT_EQ(played.chat, live_world.chat);
    EXPECT_EQ(played.health, live_world.health);

    // Back to the middle and on to the end again: the same state.
    replay_seek(replay_length() / 2);
    replay_seek(1e9);
    EXPECT_TRUE(world_now().update.players == live_world.update.players);
    EXPECT_TRUE(world_now().solids == live_world.solids);
}

// The file itself: the header, then records whose times never go back and
// whose messages are whole, read by the test's own reader.
TEST_F(ReplaySession, TheFileHasTheCommunityLayout) {
    replay_record_enable(true);
    ASSERT_TRUE(network_connect("127.0.0.1", port));
    clock = (clock_ms() / 1000.0);
    std::string path = replay_record_path();
    for (int i = 0; i < 300 && network_map_loading; i++)
        live(0.1);
    live(1.0);
    network_disconnect();
    std::string data = harness::read_file(path);
    ASSERT_GE(data.size(), 2u);
    const uint8_t* b = (const uint8_t*)data.data();
    EXPECT_EQ(b[0], 1);
    EXPECT_TRUE(b[1] == 3 || b[1] == 4);
    size_t at = 2;
    float last = 0;
    int records = 0, map_chunks = 0;
    std::vector<int> first_ids;
    while (at + 6 <= data.size()) {
        uint32_t bits = b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
        float t;
        memcpy(&t, &bits, 4);
        size_t length = b[at + 4] | b[at + 5] << 8;
        ASSERT_LE(at + 6 + length, data.size());
        ASSERT_GE(length, 1u);
        EXPECT_GE(t, last);
        last = t;
        int id = b[at + 6];
        map_chunks += id == 19;
        if (first_ids.size() < 8)
            first_ids.push_back(id);
        records++;
        at += 6 + length;
    }
    EXPECT_EQ(at, data.size());
    EXPECT_GT(map_chunks, 0) << "the map transfer is part of the recording";
    // The session from its first message: the server's greeting comes first.
    ASSERT_FALSE(first_ids.empty());
    EXPECT_EQ(first_ids[0], 60); // PacketExtInfo
    EXPECT_GT(records, 20);
}

} // namespace

// The connection against a scripted server on loopback that answers as
// public servers do: the protocol check before the player limit, kick
// reasons before the disconnect, a disconnect in the middle of a map.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_game_hooks.h"
#include "game/grenade.h"
#include "game/hud_chat.h"
#include "base/log.h"
#include "base/system.h"
#include "harness.h"
#include "world/map.h"
#include "net/network.h"
#include "game/network_handlers.h"
#include "net/network_map.h"
#include "game/player.h"
#include "game/weapon_send.h"
#include "net/network_protocol.h"
#include "game/replay.h"
#include "net/network_keepalive.h"
#include "game/network_local.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A server host on its own thread. `on_connect` decides what a new peer
// gets; `act` runs once when the test asks for it.
class ScriptedServer {
public:
    std::function<void(ENetPeer*, uint32_t version)> on_connect;

    ScriptedServer() {
        ENetAddress address;
        enet_address_set_host(&address, "127.0.0.1");
        address.port = 0; // any free port
        host = enet_host_create(&address, 4, 1, 0, 0);
        if (host) {
            enet_host_compress_with_range_coder(host);
            port = host->address.port;
        }
    }
    ~ScriptedServer() {
        stop = true;
        if (thread.joinable())
            thread.join();
        if (host)
            enet_host_destroy(host);
    }
    void start() {
        thread = std::thread([this] { run(); });
    }
    // Runs `action` on the server thread with the last peer that connected.
    void act(std::function<void(ENetPeer*)> action) {
        std::lock_guard lock(mutex);
        pending = std::move(action);
    }
    std::vector<uint32_t> versions() {
        std::lock_guard lock(mutex);
        return attempts;
    }
    // Ids of the messages received, in order.
    std::vector<uint8_t> received() {
        std::lock_guard lock(mutex);
        return ids;
    }
    static void send(ENetPeer* peer, const Bytes& message) {
        enet_peer_send(peer, 0, enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_RELIABLE));
    }
    static void chat(ENetPeer* peer, uint8_t type, const std::string& text) {
        Bytes m = {17, 255, type};
        m.insert(m.end(), text.begin(), text.end());
        send(peer, m);
    }

    ENetHost* host = nullptr;
    int port = 0;
    std::atomic<bool> silent{false}; // stops servicing: nothing is answered
    std::atomic<int> disconnects{0};

private:
    void run() {
        ENetPeer* last = nullptr;
        while (!stop) {
            {
                std::lock_guard lock(mutex);
                if (pending && last) {
                    pending(last);
                    pending = nullptr;
                }
            }
            if (silent) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            ENetEvent event;
            if (enet_host_service(host, &event, 5) <= 0)
                continue;
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                last = event.peer;
                {
                    std::lock_guard lock(mutex);
                    attempts.push_back(event.data);
                }
                if (on_connect)
                    on_connect(event.peer, event.data);
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                if (event.packet->dataLength > 0) {
                    std::lock_guard lock(mutex);
                    ids.push_back(event.packet->data[0]);
                }
                enet_packet_destroy(event.packet);
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnects++;
                if (event.peer == last)
                    last = nullptr;
            }
        }
    }

    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::function<void(ENetPeer*)> pending;
    std::vector<uint32_t> attempts;
    std::vector<uint8_t> ids;
};

class Connect : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        log_set_level(LOG_FATAL);
        test_game_hooks(); // the game side of the connection
        network_init();
        map_init(); // the block queue looks at the map
    }
    void SetUp() override {
        chat_clear();
        ASSERT_NE(server.host, nullptr);
    }
    void TearDown() override { network_disconnect(); }
    // Services the connection until it is gone, for at most 5 seconds.
    static bool until_disconnected() {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (network_is_connected() && std::chrono::steady_clock::now() < end) {
            network_update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return !network_is_connected();
    }
    // Holds this thread, the client's main thread, without servicing.
    static void stall(double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    ScriptedServer server;
};

// Servers give up on a client that has not answered for a few seconds
// (ENet's own timeouts, 5 s at the least on public servers; 1 to 2 s here).
void impatient(ENetPeer* peer, uint32_t) {
    enet_peer_timeout(peer, 32, 1000, 2000);
}

// Public servers check the version first: a protocol-3 attempt refused for
// a full server is reported as full, not tried again with 4.
TEST_F(Connect, FullServerIsReportedAsFull) {
    server.on_connect = [](ENetPeer* peer, uint32_t version) {
        enet_peer_disconnect(peer, version == 3 ? 4 : 3);
    };
    server.start();
    EXPECT_FALSE(network_connect("127.0.0.1", server.port));
    EXPECT_EQ(server.versions(), (std::vector<uint32_t>{3}));
    EXPECT_STREQ(big_message.text, "Server full");
}

TEST_F(Connect, WrongProtocolIsTriedAgainWithFour) {
    server.on_connect = [](ENetPeer* peer, uint32_t version) {
        if (version != 4)
            enet_peer_disconnect(peer, 3);
    };
    server.start();
    EXPECT_TRUE(network_connect("127.0.0.1", server.port));
    EXPECT_EQ(server.versions(), (std::vector<uint32_t>{3, 4}));
    EXPECT_TRUE(network_is_connected());
    // The refusal that led to the retry is not left on the screen.
    EXPECT_STREQ(big_message.text, "");
}

TEST_F(Connect, KickReasonIsShownWhole) {
    const std::string reason =
        "Kicked by an administrator: griefing the blue base is not allowed on this server, sorry";
    ASSERT_GE(reason.size(), 85u);
    server.on_connect = [](ENetPeer*, uint32_t) {};
    server.start();
    ASSERT_TRUE(network_connect("127.0.0.1", server.port));
    server.act([&](ENetPeer* peer) {
        ScriptedServer::chat(peer, 2, reason); // the reason, then code 10
        enet_peer_disconnect_later(peer, 10);
    });
    ASSERT_TRUE(until_disconnected());
    EXPECT_EQ(big_message.text, reason);
    EXPECT_EQ(big_message.color, COLOR_RED);
}

// A server that goes away in the middle of a map leaves no loading state
// behind (the server list would keep a black sky until the next map).
TEST_F(Connect, DisconnectInTheMiddleOfAMapEndsTheTransfer) {
    server.on_connect = [](ENetPeer* peer, uint32_t) {
        ScriptedServer::send(peer, {18, 0xA0, 0x86, 0x01, 0x00}); // 100000 bytes to come
        ScriptedServer::send(peer, Bytes(1 + 5000, 19));
    };
    server.start();
    ASSERT_TRUE(network_connect("127.0.0.1", server.port));
    EXPECT_EQ(network_map_loading, 1);
    EXPECT_EQ(network_map_received, 5000);
    server.act([](ENetPeer* peer) { enet_peer_disconnect(peer, 5); });
    ASSERT_TRUE(until_disconnected());
    EXPECT_EQ(network_map_loading, 0);
    EXPECT_STREQ(big_message.text, "Server shutdown");
    // A piece arriving later has no transfer to join.
    Bytes late(1 + 10, 19);
    network_dispatch(late.data(), (int)late.size());
    EXPECT_EQ(network_map_loading, 0);
}

// What belongs to one game: a grenade in flight, a pulled pin and a block
// action waiting its turn.
void start_a_game_state() {
    Player* local = player_local();
    local->connected = local->alive = 1;
    local->team = 0;
    local->tool = TOOL_GRENADE;
    local->tool_use_time = -10000; // ms: long ago
    local->position[0] = 256.5f, local->position[1] = 2.25f, local->position[2] = 256.5f;
    local_status.grenades = 3;
    local_status.blocks = 50;
    grenade_clear();
    weapon_send_reset();
    const float at[3] = {256.5f, 2.0f, 256.5f}, still[3] = {0, 0, 0};
    ASSERT_NE(grenade_start(1, 2.5f, at, still), nullptr);
    ASSERT_TRUE(grenade_press());
    local->tool = TOOL_BLOCK;
    ASSERT_TRUE(weapon_send_block_action(0, 258, 3, 256));
    ASSERT_TRUE(weapon_send_block_action(0, 258, 3, 257)); // waits for the first
    ASSERT_EQ(weapon_send_queued(), 1);
    ASSERT_TRUE(grenade_pinned());
}

void expect_game_state_gone(const char* how) {
    EXPECT_EQ(grenade_active_count(), 0) << how;
    EXPECT_FALSE(grenade_pinned()) << how;
    EXPECT_EQ(weapon_send_queued(), 0) << how;
}

// A grenade from the last server never explodes on the next one's map, nor
// does a block action queued for it go out there.
TEST_F(Connect, AGamesGrenadesPinAndWaitingActionsEndWithTheConnectionAndAtMapStart) {
    server.on_connect = [](ENetPeer*, uint32_t) {};
    server.start();
    for (const char* how : {"the server disconnects", "the player disconnects", "a map starts"}) {
        ASSERT_TRUE(network_connect("127.0.0.1", server.port)) << how;
        ASSERT_NO_FATAL_FAILURE(start_a_game_state());
        std::string end = how;
        if (end == "the server disconnects") {
            server.act([](ENetPeer* peer) { enet_peer_disconnect(peer, 5); });
            ASSERT_TRUE(until_disconnected()) << how;
        } else if (end == "the player disconnects") {
            network_disconnect();
        } else {
            server.act([](ENetPeer* peer) { ScriptedServer::send(peer, {18, 0xA0, 0x86, 0x01, 0x00}); });
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!network_map_loading && std::chrono::steady_clock::now() < until) {
                network_update();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ASSERT_EQ(network_map_loading, 1) << how;
        }
        expect_game_state_gone(how);
        network_disconnect();
    }
}

// The join as the client's frames drive it: what the finished callback got.
struct FramedJoin {
    int calls;
    bool connected;
};
FramedJoin framed;

void framed_finished(bool connected) {
    framed.calls++;
    framed.connected = connected;
}

// One network_update a frame until the join has ended (at most 30 s), with
// the phases it went through.
std::vector<NetworkConnectPhase> frames_until_finished() {
    std::vector<NetworkConnectPhase> phases = {network_connect_phase()};
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (framed.calls == 0 && std::chrono::steady_clock::now() < end) {
        network_update();
        if (network_connect_phase() != phases.back())
            phases.push_back(network_connect_phase());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return phases;
}

// The connect call returns before the server has answered; the answer, the
// settling second and a retry with protocol 4 follow frame by frame.
TEST_F(Connect, AJoinReturnsAtOnceAndEndsOverFrames) {
    using Phases = std::vector<NetworkConnectPhase>;
    struct Case {
        const char* what;
        std::function<void(ENetPeer*, uint32_t)> on_connect;
        std::vector<uint32_t> versions;
        bool connected;
        Phases phases;
        const char* notice;
    } cases[] = {
        {"accepted", [](ENetPeer*, uint32_t) {}, {3}, true,
         Phases{NETWORK_CONNECTING, NETWORK_SETTLING, NETWORK_IDLE}, ""},
        {"protocol 3 refused",
         [](ENetPeer* peer, uint32_t version) {
             if (version != 4)
                 enet_peer_disconnect(peer, 3);
         },
         {3, 4}, true,
         Phases{NETWORK_CONNECTING, NETWORK_SETTLING, NETWORK_RETRY_WAIT, NETWORK_CONNECTING, NETWORK_SETTLING,
                NETWORK_IDLE},
         ""},
        {"server full", [](ENetPeer* peer, uint32_t) { enet_peer_disconnect(peer, 4); }, {3}, false,
         Phases{NETWORK_CONNECTING, NETWORK_SETTLING, NETWORK_IDLE}, "Server full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chat_clear();
        ScriptedServer scripted;
        scripted.on_connect = c.on_connect;
        scripted.start();
        framed = {};
        ASSERT_TRUE(network_connect_begin("127.0.0.1", scripted.port, framed_finished));
        EXPECT_TRUE(network_connecting());
        EXPECT_FALSE(network_is_connected());
        EXPECT_EQ(framed.calls, 0);
        EXPECT_EQ(frames_until_finished(), c.phases);
        EXPECT_EQ(framed.calls, 1);
        EXPECT_EQ(framed.connected, c.connected);
        EXPECT_EQ(network_is_connected(), c.connected);
        EXPECT_EQ(scripted.versions(), c.versions);
        EXPECT_STREQ(big_message.text, c.notice);
        network_disconnect();
    }
}

// A join ended by a disconnect (the player left the screen, another join
// began) tells nobody and leaves nothing behind, answered or not.
TEST_F(Connect, AJoinEndedByADisconnectCallsNothing) {
    server.on_connect = [](ENetPeer*, uint32_t) {};
    server.start();
    for (NetworkConnectPhase at : {NETWORK_CONNECTING, NETWORK_SETTLING}) {
        SCOPED_TRACE(at);
        framed = {};
        ASSERT_TRUE(network_connect_begin("127.0.0.1", server.port, framed_finished));
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (network_connect_phase() != at && std::chrono::steady_clock::now() < end) {
            network_update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(network_connect_phase(), at);
        network_disconnect();
        EXPECT_FALSE(network_connecting());
        EXPECT_FALSE(network_is_connected());
        for (int i = 0; i < 100; i++) { // past the settling second
            network_update();
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        EXPECT_EQ(framed.calls, 0);
        EXPECT_FALSE(network_is_connected());
    }
}

// Recording on, in a folder of the test's own: which sessions keep a demo.
class ConnectRecording : public Connect {
protected:
    void SetUp() override {
        Connect::SetUp();
        previous = system_current_dir();
        folder = harness::make_temp_dir("connect_demos.");
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(system_change_dir(folder.c_str()));
        replay_record_enable(true);
    }
    void TearDown() override {
        Connect::TearDown();
        replay_record_enable(false);
        ASSERT_TRUE(system_change_dir(previous.c_str()));
        harness::remove_tree(folder);
    }
    static size_t demos() {
        std::error_code error;
        size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator("demos", error)) {
            (void)entry;
            n++;
        }
        return n;
    }
    std::string previous, folder;
};

TEST_F(ConnectRecording, ARefusedOrMaplessSessionKeepsNoDemo) {
    struct Case {
        const char* what;
        std::function<void(ENetPeer*, uint32_t)> on_connect;
    } cases[] = {
        {"server full", [](ENetPeer* peer, uint32_t version) { enet_peer_disconnect(peer, version == 3 ? 4 : 3); }},
        {"wrong protocol, both tried", [](ENetPeer* peer, uint32_t) { enet_peer_disconnect(peer, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer refusing;
        refusing.on_connect = c.on_connect;
        refusing.start();
        EXPECT_FALSE(network_connect("127.0.0.1", refusing.port));
        EXPECT_EQ(demos(), 0u);
    }
    // Accepted, then kicked before any game state arrived.
    server.on_connect = [](ENetPeer*, uint32_t) {};
    server.start();
    ASSERT_TRUE(network_connect("127.0.0.1", server.port));
    EXPECT_TRUE(replay_recording());
    server.act([](ENetPeer* peer) { enet_peer_disconnect(peer, 10); });
    ASSERT_TRUE(until_disconnected());
    EXPECT_FALSE(replay_recording());
    EXPECT_EQ(demos(), 0u);
}

TEST_F(ConnectRecording, ASessionThatGotItsGameStateKeepsItsDemo) {
    server.on_connect = [](ENetPeer* peer, uint32_t) {
        Bytes state(1 + PACKET_STATE_DATA_CTF_LENGTH, 0);
        state[0] = PACKET_STATE_DATA;
        ScriptedServer::send(peer, state);
    };
    server.start();
    ASSERT_TRUE(network_connect("127.0.0.1", server.port));
    server.act([](ENetPeer* peer) { enet_peer_disconnect(peer, 5); });
    ASSERT_TRUE(until_disconnected());
    EXPECT_EQ(demos(), 1u);
}

// A main thread held for twice the server's patience (a first upload of a
// world, a loaded machine): the keepalive thread answers meanwhile, and
// the connection is still there afterwards.
TEST_F(Connect, AStalledMainThreadKeepsTheConnection) {
    server.on_connect = impatient;
    server.start();
    ASSERT_TRUE(network_connect("127.0.0.1", server.port));
    stall(4.0);
    for (int i = 0; i < 200; i++) {
        network_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(network_is_connected());
    EXPECT_EQ(server.disconnects.load(), 0);
}

// What arrives during a stall waits for the main thread in order: a kick's
// reason, then its code, both read (a disconnect taken by ENet before the
// reason was read would drop the reason).
TEST_F(Connect, AKickDuringAStallKeepsItsReason) {
    const std::string reason = "Kicked for camping the intel for too long";
    server.on_connect = impatient;
    server.start();
    ASSERT_TRUE(network_connect("127.0.0.1", server.port));
    server.act([&](ENetPeer* peer) {
        ScriptedServer::chat(peer, 2, reason);
        enet_peer_disconnect_later(peer, 10);
    });
    stall(3.0);
    ASSERT_TRUE(until_disconnected());
    EXPECT_EQ(big_message.text, reason);
}

// A server that stops answering: our side gives up after ENet's timeout and
// says so, instead of an unknown reason.
TEST_F(Connect, AServerThatStopsAnsweringIsReportedAsTimedOut) {
    server.start();
    ASSERT_TRUE(network_connect("127.0.0.1", server.port));
    server.silent = true;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (network_is_connected() && std::chrono::steady_clock::now() < end) {
        network_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(network_is_connected());
    EXPECT_EQ(std::string(big_message.text).rfind("timed out: no answer from the server for ", 0), 0u)
        << big_message.text;
    EXPECT_EQ(std::string(big_message.text).find("Unknown"), std::string::npos) << big_message.text;
}

// A position report leaves when it is made, not with the next frame's
// service: a slow frame after it would otherwise delay it and bring it
// close to the next one at the server. (The keepalive thread, which would
// send it a little later, is stopped for this.)
TEST_F(Connect, APositionReportLeavesWhenItIsMade) {
    server.start();
    ASSERT_TRUE(network_connect("127.0.0.1", server.port));
    network_keepalive_stop();
    local_player_id = 0;
    Player* me = player_local();
    me->connected = me->alive = 1;
    me->team = 0;
    me->position[0] += 10.0f;
    network_joined = 1;
    network_send_player_state(1000000); // as the frame's service does, long after the last report
    bool arrived = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!arrived && std::chrono::steady_clock::now() < end) {
        std::vector<uint8_t> ids = server.received();
        arrived = std::find(ids.begin(), ids.end(), (uint8_t)PACKET_POSITION_DATA) != ids.end();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    network_keepalive_start(network_answer_if_idle);
    network_joined = 0;
    EXPECT_TRUE(arrived);
}

} // namespace

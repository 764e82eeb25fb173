// The practice server's movement: each player simulated with the client's
// physics from its keys, position reports checked against the simulation,
// and bots that walk and jump. Driven over ENet by a small client of
// the test's own.
#include "mapgen.h"
#include "world/player_physics.h"
#include "server.h"
#include "server_proto.h"
#include "base/log.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Steady clock, so a change of the system's wall time cannot stretch or cut a deadline.
double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Copies through memcpy because the floats sit at unaligned offsets such as 1 or 5. The caller
// must make sure that off + 4 bytes exist.
float f32_at(const Bytes& b, size_t off) {
    float v;
    memcpy(&v, b.data() + off, 4);
    return v;
}

Bytes vec_message(uint8_t id, float x, float y, float z) {
    Bytes b = {id};
    for (float f : {x, y, z}) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        // Byte by byte: GCC 12's -O3 misreads a four-byte range insert here
        // as out of bounds.
        for (int i = 0; i < 4; i++)
            b.push_back((uint8_t)(bits >> (8 * i)));
    }
    return b;
}

// One ENet peer with two records of what arrives: inbox is drained by the waiting helpers, while
// all keeps messages that those helpers have already dropped.
struct Client {
    ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetPeer* peer = nullptr;
    bool connected = false, disconnected = false;
    uint32_t code = 0;
    std::deque<Bytes> inbox;
    std::vector<Bytes> all;
    Client() { enet_host_compress_with_range_coder(host); }
    ~Client() {
        if (peer) enet_peer_reset(peer);
        enet_host_destroy(host);
    }
    void poll() {
        ENetEvent ev;
        // Blocks up to 1 ms for an event, which also keeps the fixture's polling loops from
        // spinning flat out.
        while (enet_host_service(host, &ev, 1) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected = true;
                code = ev.data;
                // ENet has already reset the peer by the time this event is delivered, so the
                // destructor must not touch it again.
                peer = nullptr;
            }
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                Bytes b(ev.packet->data, ev.packet->data + ev.packet->dataLength);
                inbox.push_back(b);
                all.push_back(b);
                enet_packet_destroy(ev.packet);
            }
        }
    }
    void send(const Bytes& b) {
        enet_peer_send(peer, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }
};

struct ServerPhysics : ::testing::Test {
    Server* server = nullptr;
    Client client;
    int id = -1;
    float spawn[3] = {0, 0, 0};

    std::string map_path;
    void start(int bots = 0, bool flat = false) {
        ServerOptions o;
        o.port = 0;
        o.bots = bots;
        if (flat) { // four layers, the top one at depth 60
            auto world = std::make_unique<MapgenWorld>();
            mapgen_fixture_flat(world.get());
            std::vector<uint8_t> bytes = mapgen_write_vxl(*world);
            char path[] = "/tmp/cragmoor_flat_mapXXXXXX";
            int fd = mkstemp(path);
            EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
            close(fd);
            // The path is kept so that TearDown can remove the file after the server is destroyed.
            map_path = o.map_file = path;
        }
        server = server_create(o);
        ASSERT_NE(server, nullptr);
    }
    void TearDown() override {
        server_destroy(server);
        if (!map_path.empty())
            unlink(map_path.c_str());
    }
    // Server and client share this one thread, so the simulation advances only while something
    // pumps. A plain sleep in a test would stall both sides.
    void pump() {
        server_service(server, 0);
        client.poll();
    }
    // Pumps before each check, so done sees fresh messages. Returns false once limit seconds pass
    // without success.
    bool until(const std::function<bool()>& done, double limit = 10) {
        double end = seconds() + limit;
        while (seconds() < end) {
            pump();
            if (done()) return true;
        }
        return false;
    }
    // Lets time pass with the server still running; the extra second on the limit is only a
    // backstop.
    void wait(double s) {
        double end = seconds() + s;
        until([&] { return seconds() > end; }, s + 1);
    }
    // Takes messages in order and discards those of other types on the way, so a later call cannot
    // find them in inbox. A match that was already queued counts too.
    bool next(uint8_t msg, Bytes* out, double limit = 10) {
        return until([&] {
            while (!client.inbox.empty()) {
                Bytes b = client.inbox.front();
                client.inbox.pop_front();
                if (!b.empty() && b[0] == msg) {
                    *out = b;
                    return true;
                }
            }
            return false;
        }, limit);
    }
    // Joins team 0 and waits for the spawn; the spawn position in wire axes.
    void join() {
        ENetAddress a;
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = server_port(server);
        client.peer = enet_host_connect(client.host, &a, 1, 3);
        ASSERT_TRUE(until([&] { return client.connected; }));
        Bytes state;
        ASSERT_TRUE(next(PROTO_STATE_DATA, &state));
        id = state[1];
        // Searches all rather than inbox, because next() may have discarded the handshake while
        // looking for the state data. The reply is the same payload with only the id byte changed.
        for (const Bytes& b : client.all)
            if (!b.empty() && b[0] == PROTO_HANDSHAKE_INIT) {
                Bytes answer = b;
                answer[0] = PROTO_HANDSHAKE_RETURN;
                client.send(answer);
            }
        Bytes join = {PROTO_EXISTING_PLAYER, (uint8_t)id, 0, 0, 2, 0, 0, 0, 0, 0x40, 0x80, 0xC0, 'T', 0};
        client.send(join);
        Bytes create;
        // next() matches on the type alone; here the player id must match too, so that a bot's
        // creation is not taken for ours. The size check covers the position, whose last float
        // ends at byte 15.
        ASSERT_TRUE(until([&] {
            while (!client.inbox.empty()) {
                Bytes b = client.inbox.front();
                client.inbox.pop_front();
                if (b.size() > 16 && b[0] == PROTO_CREATE_PLAYER && b[1] == id) {
                    create = b;
                    return true;
                }
            }
            return false;
        }));
        for (int k = 0; k < 3; k++)
            spawn[k] = f32_at(create, 4 + 4 * k);
    }
    // The position the server sends back to this client, if any came.
    bool snapped(Bytes* out, double limit) { return next(PROTO_POSITION_DATA, out, limit); }
};

TEST_F(ServerPhysics, AReportNearTheSimulationIsTakenAndOneFarFromItSnapsBack) {
    start();
    join();
    wait(1.0); // lands on the ground
    // Where the simulation has it: on the ground below the spawn point.
    client.send(vec_message(PROTO_POSITION_DATA, spawn[0] + 0.5f, spawn[1], spawn[2] + 0.15f));
    Bytes back;
    EXPECT_FALSE(snapped(&back, 1.0));
    // Ten blocks away: snapped back to the simulated position.
    client.send(vec_message(PROTO_POSITION_DATA, spawn[0] + 10, spawn[1], spawn[2]));
    ASSERT_TRUE(snapped(&back, 3.0));
    // The accepted report moved the simulated x by 0.5, so a tolerance of 0.3 tells it apart from
    // a snap back to the untouched spawn x.
    EXPECT_NEAR(f32_at(back, 1), spawn[0] + 0.5f, 0.3f);
    EXPECT_NEAR(f32_at(back, 5), spawn[1], 0.3f);
}

TEST_F(ServerPhysics, AReportSoonerThanSevenTenthsOfASecondIsIgnored) {
    start();
    join();
    wait(1.0);
    client.send(vec_message(PROTO_POSITION_DATA, spawn[0] + 1, spawn[1], spawn[2] + 0.15f));
    Bytes back;
    // Besides checking for silence, this spaces the two reports about 0.2 s apart, well inside the
    // 0.7 s limit.
    EXPECT_FALSE(snapped(&back, 0.2));
    client.send(vec_message(PROTO_POSITION_DATA, spawn[0] + 2, spawn[1], spawn[2] + 0.15f));
    ASSERT_TRUE(snapped(&back, 2.0));
    EXPECT_NEAR(f32_at(back, 1), spawn[0] + 1, 0.3f); // the first one stood, the second did not
}

TEST_F(ServerPhysics, AFloodOfReportsGetsAFewLogLinesAndAFewSnapBacks) {
    start();
    join();
    wait(1.0);
    char path[] = "/tmp/cragmoor_physics_logXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    FILE* log = fopen(path, "w");
    ASSERT_NE(log, nullptr);
    log_set_file(log);
    client.inbox.clear();
    for (int i = 0; i < 400; i++) {
        client.send(vec_message(PROTO_POSITION_DATA, spawn[0] + (float)(i % 2) * 10, spawn[1], spawn[2]));
        if (i % 50 == 0) pump();
    }
    int snaps = 0;
    Bytes back;
    while (snapped(&back, 1.5)) snaps++;
    log_set_file(nullptr);
    fclose(log);
    // Everything was handled: the first snap back came, and the log holds a
    // few lines a second for the client (plus the line counting the rest).
    EXPECT_GE(snaps, 1);
    EXPECT_LE(snaps, 40);
    FILE* in = fopen(path, "r");
    ASSERT_NE(in, nullptr);
    char line[1024];
    int lines = 0;
    while (fgets(line, sizeof line, in))
        if (strstr(line, "Position from client")) lines++;
    fclose(in);
    unlink(path);
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 40);
}

// z grows downward, so everything from depth 60 on is solid, like the top layer of the flat map.
bool flat_solid(const void*, int, int, int z) { return z >= 60; }

TEST_F(ServerPhysics, TheKeysMoveThePlayerAsTheClientWould) {
    start(0, true);
    join();
    wait(1.0);
    client.send({PROTO_INPUT_DATA, (uint8_t)id, 1}); // forward along +x (team 0's facing)
    wait(1.0);
    client.send({PROTO_INPUT_DATA, (uint8_t)id, 0});
    wait(0.7);
    Bytes back;
    // A report 40 blocks off is sure to be refused, and the refusal reveals where the server has
    // the player.
    client.send(vec_message(PROTO_POSITION_DATA, spawn[0] + 40, spawn[1], spawn[2]));
    ASSERT_TRUE(snapped(&back, 2.0));
    // The same keys through the client's physics on the same ground.
    PlayerWorld flat = {flat_solid, nullptr};
    PlayerBody b = {};
    b.position[0] = spawn[0];
    b.position[1] = spawn[1];
    b.position[2] = spawn[2];
    b.orientation[0] = 1;
    // The three loops mirror the waits above: 60 steps of 1/60 s to land, 60 with the key held,
    // then 42 (0.7 s) to come to rest. The time argument runs on across them from 0 to 2.7.
    for (int i = 0; i < 60; i++)
        player_body_move(&b, &flat, 1 / 60.0f, i / 60.0f);
    b.keys = 1;
    for (int i = 0; i < 60; i++)
        player_body_move(&b, &flat, 1 / 60.0f, 1 + i / 60.0f);
    b.keys = 0;
    for (int i = 0; i < 42; i++)
        player_body_move(&b, &flat, 1 / 60.0f, 2 + i / 60.0f);
    // x depends on how long the key was really held in wall time, hence the loose bound. y and the
    // resting height do not, so they must agree closely.
    EXPECT_NEAR(f32_at(back, 1), b.position[0], 1.0f);
    EXPECT_NEAR(f32_at(back, 5), b.position[1], 0.01f);
    EXPECT_NEAR(f32_at(back, 9), b.position[2], 0.01f);
}

TEST_F(ServerPhysics, APositionThatIsNotANumberIsKickedWithAChatLineFirst) {
    start();
    join();
    // Forgets the messages from joining, so that only a chat line sent after the bad report can
    // satisfy the check below.
    client.all.clear();
    client.send(vec_message(PROTO_POSITION_DATA, NAN, spawn[1], spawn[2]));
    ASSERT_TRUE(until([&] { return client.disconnected; }));
    EXPECT_EQ(client.code, 10u);
    bool chat = false;
    for (const Bytes& b : client.all)
        chat = chat || (!b.empty() && b[0] == PROTO_CHAT_MESSAGE);
    EXPECT_TRUE(chat);
}

TEST_F(ServerPhysics, BotsWalkAndJump) {
    start(3);
    join();
    uint8_t seen = 0;
    double end = seconds() + 20;
    until([&] {
        while (!client.inbox.empty()) {
            Bytes b = client.inbox.front();
            client.inbox.pop_front();
            if (b.size() >= 3 && b[0] == PROTO_INPUT_DATA && b[1] != id)
                seen |= b[2];
        }
        return (seen & 0x11) == 0x11 || seconds() > end;
    }, 21);
    EXPECT_TRUE(seen & 0x01) << "forward";
    EXPECT_TRUE(seen & 0x10) << "jump";
}

} // namespace


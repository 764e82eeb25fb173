// The practice server over ENet, driven by a small client written for these
// tests (not the game's): the join transfer, refusals, malformed messages,
// building, grenades and hits.
#include "harness.h"
#include "server.h"
#include "server_proto.h"

#include "base/log.h"

#include <enet/enet.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <atomic>
#include <unistd.h>
#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <sys/wait.h>
#include <algorithm>

namespace {

using Bytes = std::vector<uint8_t>;

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

float f32_at(const Bytes& b, size_t off) {
    float v;
    memcpy(&v, b.data() + off, 4);
    return v;
}

uint32_t u32_at(const Bytes& b, size_t off) {
    return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | (uint32_t)b[off + 3] << 24;
}

struct TestClient {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool disconnected = false;
    bool paused = false;      // not serviced: acknowledges nothing, like a stalled client
    bool stall_on_connect = false; // acknowledges the connection, then nothing more
    double period = 0;        // serviced only this often (seconds), 0 every time
    double next_poll = 0;
    uint32_t disconnect_code = 0;
    std::deque<Bytes> inbox; // every message received, in order
    std::vector<Bytes> all;

    TestClient() {
        host = enet_host_create(nullptr, 1, 1, 0, 0);
        enet_host_compress_with_range_coder(host);
    }
    ~TestClient() {
        if (peer) enet_peer_reset(peer);
        enet_host_destroy(host);
    }
    void start(uint16_t port, uint32_t version) {
        ENetAddress a;
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        connected = disconnected = false;
        peer = enet_host_connect(host, &a, 1, version);
    }
    void poll() {
        if (paused) return;
        if (period > 0) {
            if (seconds() < next_poll) return;
            next_poll = seconds() + period;
        }
        ENetEvent ev;
        while (enet_host_service(host, &ev, 1) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                connected = true;
                if (stall_on_connect) {
                    enet_host_flush(host); // the acknowledgement of the connection, no more
                    paused = true;
                    return;
                }
            }
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected = true;
                connected = false;
                disconnect_code = ev.data;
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
        ENetPacket* p = enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE);
        enet_peer_send(peer, 0, p);
        enet_host_flush(host);
    }
};

struct Fixture : ::testing::Test {
    Server* server = nullptr;
    int respawn = 1;
    std::string record_path;
    std::vector<TestClient*> clients;

    void start(ServerOptions o = ServerOptions()) {
        o.port = 0; // an ephemeral port: tests run side by side
        char path[] = "/tmp/cragmoor_server_recordXXXXXX";
        int fd = mkstemp(path);
        close(fd);
        record_path = path;
        o.record_path = record_path;
        o.respawn_seconds = respawn;
        server = server_create(o);
        ASSERT_NE(server, nullptr);
    }
    void TearDown() override {
        for (TestClient* c : clients) delete c;
        server_destroy(server);
        if (!record_path.empty()) unlink(record_path.c_str());
    }
    TestClient* client() {
        clients.push_back(new TestClient());
        return clients.back();
    }
    void pump() {
        server_service(server, 0);
        for (TestClient* c : clients) c->poll();
    }
    // Pumps until the condition holds or the time is up.
    bool until(const std::function<bool()>& done, double limit = 10) {
        double end = seconds() + limit;
        while (seconds() < end) {
            pump();
            if (done()) return true;
        }
        return false;
    }
    // Logs in on a control connection (non-blocking) with the token and asks
    // for the status: the first two lines of the answer.
    std::string login_status(int fd) {
        std::string line = "token " + server_control_token(server) + "\nstatus\n", got;
        send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        until([&] {
            char buf[4096];
            ssize_t n;
            while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, n);
            return std::count(got.begin(), got.end(), '\n') >= 2;
        });
        return got;
    }
    // Puts a player somewhere on the server (its client is not told).
    void place(int id, float x, float y, float z) {
        char line[128];
        snprintf(line, sizeof line, "place %d %.3f %.3f %.3f", id, x, y, z);
        ASSERT_EQ(server_command(server, line), "ok") << line;
    }
    // Sends and waits until the server has taken the message in.
    void deliver(TestClient* c, const Bytes& b) {
        uint64_t before = server_stats(server).messages_received;
        c->send(b);
        EXPECT_TRUE(until([&] { return server_stats(server).messages_received > before; }));
    }
    // Lets the time pass that the server's action rates ask between two
    // actions of a kind (the condition here is the time itself).
    void wait_seconds(double t) {
        double end = seconds() + t;
        until([&] { return seconds() >= end; }, t + 1);
    }
    // Waits for the next message with this id, dropping the ones before it.
    bool next(TestClient* c, uint8_t id, Bytes* out, double limit = 10) {
        return until([&] {
            while (!c->inbox.empty()) {
                Bytes b = c->inbox.front();
                c->inbox.pop_front();
                if (!b.empty() && b[0] == id) {
                    *out = b;
                    return true;
                }
            }
            return false;
        }, limit);
    }
    // Connects, takes the whole transfer and asks to join; returns the id.
    int join(TestClient* c, int team, int weapon = 0, const std::string& name = "Tester") {
        c->start(server_port(server), 3);
        EXPECT_TRUE(until([&] { return c->connected; }));
        Bytes state;
        EXPECT_TRUE(next(c, PROTO_STATE_DATA, &state));
        if (state.size() < 2) return -1;
        int id = state[1];
        answer_handshake(c);
        c->send(proto_join(id, team, weapon, name));
        Bytes create;
        EXPECT_TRUE(until([&] {
            for (const Bytes& b : c->inbox)
                if (b.size() > 1 && b[0] == PROTO_CREATE_PLAYER && b[1] == id) return true;
            return false;
        }));
        return id;
    }
    // Answers the challenge of the server's PacketHandshakeInit, as the game does.
    static void answer_handshake(TestClient* c) {
        for (const Bytes& b : c->all)
            if (!b.empty() && b[0] == PROTO_HANDSHAKE_INIT) {
                Bytes answer = b;
                answer[0] = PROTO_HANDSHAKE_RETURN;
                c->send(answer);
                return;
            }
        ADD_FAILURE() << "no handshake to answer";
    }
    static Bytes proto_join(int id, int team, int weapon, const std::string& name) {
        Bytes b = {PROTO_EXISTING_PLAYER, (uint8_t)id, (uint8_t)team, (uint8_t)weapon, 2, 0, 0, 0, 0, 0x40, 0x80, 0xC0};
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(0);
        return b;
    }
    static Bytes proto_chat_request(int id, const std::string& text) {
        Bytes b = {PROTO_CHAT_MESSAGE, (uint8_t)id, 0};
        b.insert(b.end(), text.begin(), text.end());
        b.push_back(0);
        return b;
    }
    std::vector<nlohmann::json> record() {
        std::vector<nlohmann::json> lines;
        std::ifstream in(record_path);
        std::string line;
        while (std::getline(in, line)) {
            auto j = nlohmann::json::parse(line, nullptr, false);
            EXPECT_FALSE(j.is_discarded()) << line;
            lines.push_back(j);
        }
        return lines;
    }
};


// Where the client's last PacketCreatePlayer for this id put the player.
Vec3 spawn_of(const TestClient* c, int id) {
    Vec3 v;
    for (const Bytes& b : c->all)
        if (b.size() > 16 && b[0] == PROTO_CREATE_PLAYER && b[1] == id) v = Vec3{f32_at(b, 4), f32_at(b, 8), f32_at(b, 12)};
    return v;
}

TEST_F(Fixture, JoinTransfersTheServedMapAndAnswersTheJoinRequest) {
    start();
    TestClient* c = client();
    c->start(server_port(server), 3);
    ASSERT_TRUE(until([&] { return c->connected; }));
    Bytes state;
    ASSERT_TRUE(next(c, PROTO_STATE_DATA, &state));

    // The messages before the state data, in order.
    std::vector<Bytes> before(c->all.begin(), c->all.end() - 1);
    auto index_of = [&](uint8_t id) {
        for (size_t i = 0; i < before.size(); i++)
            if (before[i][0] == id) return (int)i;
        return -1;
    };
    EXPECT_GE(index_of(PROTO_EXT_INFO), 0);
    EXPECT_GE(index_of(PROTO_HANDSHAKE_INIT), 0);
    EXPECT_GE(index_of(PROTO_VERSION_GET), 0);
    int start_at = index_of(PROTO_MAP_START);
    ASSERT_GE(start_at, 0);
    const Bytes& ms = before[start_at];
    ASSERT_GT(ms.size(), 9u);
    uint32_t size = u32_at(ms, 1);
    Bytes compressed;
    for (size_t i = start_at + 1; i < before.size(); i++) {
        ASSERT_EQ(before[i][0], PROTO_MAP_CHUNK) << "only map chunks between the start and the state";
        compressed.insert(compressed.end(), before[i].begin() + 1, before[i].end());
    }
    EXPECT_EQ(compressed.size(), size);
    Bytes vxl;
    ASSERT_TRUE(smap_decompress(compressed.data(), compressed.size(), &vxl));
    const ServerMap* map = server_map(server);
    EXPECT_TRUE(vxl == map->snapshot->vxl) << "the map bytes are exactly the served VXL";
    uint32_t crc = smap_crc32(vxl.data(), vxl.size());
    EXPECT_EQ(ms[5], crc >> 24);
    EXPECT_EQ(ms[6], (crc >> 16) & 255);
    EXPECT_EQ(ms[7], (crc >> 8) & 255);
    EXPECT_EQ(ms[8], crc & 255);
    EXPECT_EQ(std::string((const char*)ms.data() + 9), map->name);

    // The state data: id 0 (first client), capture the intel, 52 bytes of mode data.
    ASSERT_EQ(state.size(), 1u + 31 + 52);
    EXPECT_EQ(state[1], 0);
    EXPECT_EQ(state[31], 0);
    EXPECT_EQ(std::string((const char*)state.data() + 11, 4), "Blue");
    // The intel rests on the map's surface.
    float ix = f32_at(state, 36), iy = f32_at(state, 40), iz = f32_at(state, 44);
    EXPECT_TRUE(smap_solid(*map, (int)ix, (int)iy, (int)iz + 1));
    EXPECT_FALSE(smap_solid(*map, (int)ix, (int)iy, (int)iz));

    // No player is created before the client asks to join.
    for (const Bytes& b : c->all) EXPECT_NE(b[0], PROTO_CREATE_PLAYER);
    Bytes challenge = before[index_of(PROTO_HANDSHAKE_INIT)];
    challenge[0] = PROTO_HANDSHAKE_RETURN;
    c->send(challenge);
    c->send({PROTO_VERSION_SEND, 0x43, 0, 1, 4, 'C', 'r', 'a', 'g'});
    c->send({PROTO_EXT_INFO, 1, 0xC0, 1});
    c->send(proto_join(0, 1, 2, "Tester"));
    Bytes create;
    ASSERT_TRUE(next(c, PROTO_CREATE_PLAYER, &create));
    ASSERT_EQ(create.size(), 16u + 7);
    EXPECT_EQ(create[1], 0);
    EXPECT_EQ(create[2], 2);
    EXPECT_EQ(create[3], 1);
    EXPECT_EQ(std::string((const char*)create.data() + 16), "Tester");
    // On the surface, on the second team's half of the map.
    float px = f32_at(create, 4), py = f32_at(create, 8), pz = f32_at(create, 12);
    EXPECT_GT(px, 256);
    int top = smap_top(*map, (int)px, (int)py);
    EXPECT_NEAR(pz + 2.25f, (float)top, 0.5f);

    ASSERT_TRUE(until([&] { return record().size() >= 5; }));
    auto lines = record();
    EXPECT_EQ(lines[0]["event"], "connect");
    EXPECT_EQ(lines[0]["protocol"], 3);
    bool saw_join = false, saw_handshake = false;
    for (auto& l : lines) {
        if (l.value("name", "") == "PacketExistingPlayer") {
            saw_join = true;
            EXPECT_EQ(l["client"], 0);
            EXPECT_EQ(l["id"], 9);
            EXPECT_EQ(l["ok"], true);
            EXPECT_EQ(l["fields"]["name"], "Tester");
            EXPECT_EQ(l["fields"]["team"], 1);
            EXPECT_EQ(l["raw"], proto_hex(proto_join(0, 1, 2, "Tester").data(), 19));
            EXPECT_TRUE(l["time"].is_number());
        }
        if (l.value("name", "") == "PacketHandshakeReturn") saw_handshake = true;
    }
    EXPECT_TRUE(saw_join);
    EXPECT_TRUE(saw_handshake);
}

TEST_F(Fixture, RefusesProtocolThreeOnRequestAndAcceptsFour) {
    start();
    EXPECT_EQ(server_command(server, "refuse3").substr(0, 2), "ok");
    TestClient* c = client();
    c->start(server_port(server), 3);
    ASSERT_TRUE(until([&] { return c->disconnected; }));
    EXPECT_EQ(c->disconnect_code, 3u);
    // Like the game client, give the refused connection a moment to wind down
    // on both sides before trying again from the same host.
    double settle = seconds() + 0.3;
    until([&] { return seconds() > settle; });
    c->start(server_port(server), 4);
    Bytes ms;
    ASSERT_TRUE(next(c, PROTO_MAP_START, &ms));
    EXPECT_TRUE(c->connected);
    // The refusal was for one connection only; an unknown version is always refused.
    TestClient* d = client();
    d->start(server_port(server), 3);
    ASSERT_TRUE(next(d, PROTO_MAP_START, &ms));
    TestClient* e = client();
    e->start(server_port(server), 7);
    ASSERT_TRUE(until([&] { return e->disconnected; }));
    EXPECT_EQ(e->disconnect_code, 3u);
}

TEST_F(Fixture, MalformedAndTruncatedMessagesAreDroppedAndServingGoesOn) {
    start();
    TestClient* c = client();
    int id = join(c, 0);
    ASSERT_EQ(id, 0);
    const std::vector<Bytes> bad = {
        {PROTO_HIT, 1},                                     // truncated
        {PROTO_POSITION_DATA, 0, 0, 0x80, 0x3f},             // truncated
        {PROTO_BLOCK_ACTION, 0, 0, 1, 0, 0},                 // truncated
        {PROTO_EXT_INFO, 9, 0xC0},                           // shorter than its count
        {PROTO_SET_TOOL, 0, 77},                             // no such tool
        {PROTO_WORLD_UPDATE, 1, 2, 3},                       // not a client message
        {99},                                                // unused id
        {PROTO_BLOCK_ACTION, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0, 0, 0, 0, 0}, // outside the map
        {PROTO_BLOCK_LINE, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // far away
    };
    for (const Bytes& b : bad) c->send(b);
    c->send(proto_chat_request(id, "still here"));
    Bytes chat;
    ASSERT_TRUE(next(c, PROTO_CHAT_MESSAGE, &chat));
    EXPECT_EQ(chat[1], id);
    EXPECT_EQ(std::string((const char*)chat.data() + 3), "still here");
    ServerStats st = server_stats(server);
    EXPECT_GE(st.messages_dropped, bad.size());
    // A second client still gets in.
    TestClient* d = client();
    EXPECT_EQ(join(d, 1), 1);
    int refused = 0;
    for (auto& l : record())
        if (l.contains("ok") && l["ok"] == false) {
            refused++;
            EXPECT_TRUE(l["error"].is_string());
        }
    EXPECT_EQ(refused, 7); // the two out-of-range block messages decode but are refused by the rules
}

TEST_F(Fixture, BuildingDiggingAndGrenadesChangeTheServersMap) {
    start();
    TestClient* c = client();
    int id = join(c, 0);
    ASSERT_GE(id, 0);
    Bytes create;
    for (const Bytes& b : c->all)
        if (b[0] == PROTO_CREATE_PLAYER) create = b;
    int x = (int)f32_at(create, 4), y = (int)f32_at(create, 8);
    ServerMap* map = server_map(server);
    int top = smap_top(*map, x + 2, y);
    ASSERT_LT(top, 62);
    c->send({PROTO_SET_TOOL, (uint8_t)id, 1});
    c->send(proto_block_action((uint8_t)id, 0, x + 2, y, top - 1));
    Bytes echo;
    ASSERT_TRUE(next(c, PROTO_BLOCK_ACTION, &echo));
    EXPECT_EQ(echo, proto_block_action((uint8_t)id, 0, x + 2, y, top - 1));
    EXPECT_TRUE(smap_solid(*map, x + 2, y, top - 1));
    wait_seconds(0.15); // block actions of every kind share one timer
    c->send({PROTO_SET_TOOL, (uint8_t)id, 0});
    c->send(proto_block_action((uint8_t)id, 1, x + 2, y, top - 1));
    ASSERT_TRUE(next(c, PROTO_BLOCK_ACTION, &echo));
    EXPECT_FALSE(smap_solid(*map, x + 2, y, top - 1));

    // A grenade with no fuse: the 3 x 3 x 3 cube around it goes.
    int gx = x + 2, gy = y + 2, gz = smap_top(*map, gx, gy);
    ASSERT_LT(gz, 61);
    c->send({PROTO_SET_TOOL, (uint8_t)id, 3});
    c->send(proto_grenade((uint8_t)id, 0, Vec3{gx + 0.5f, gy + 0.5f, gz + 0.5f}, Vec3{}));
    Bytes blast;
    ASSERT_TRUE(next(c, PROTO_BLOCK_ACTION, &blast));
    EXPECT_EQ(blast[2], 3);
    for (int dz = -1; dz <= 1; dz++)
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                if (gz + dz < 62) {
                    EXPECT_FALSE(smap_solid(*map, gx + dx, gy + dy, gz + dz));
                }
    // A later joiner gets the changed map, once the snapshot worker has
    // caught up with the changes (half a second at most).
    ASSERT_TRUE(until([&] { return map->snapshot->seq == server_stats(server).block_changes; }));
    TestClient* d = client();
    d->start(server_port(server), 4);
    Bytes ms;
    ASSERT_TRUE(next(d, PROTO_MAP_START, &ms));
    Bytes vxl = mapgen_write_vxl(*map->world);
    uint32_t crc = smap_crc32(vxl.data(), vxl.size());
    EXPECT_EQ(u32_at(ms, 5), __builtin_bswap32(crc));
}

TEST_F(Fixture, HitsLowerHealthThenKillAndTheVictimRespawns) {
    start();
    TestClient* a = client();
    TestClient* b = client();
    int ia = join(a, 0, 0, "Shooter");
    int ib = join(b, 1, 0, "Target");
    ASSERT_GE(ia, 0);
    ASSERT_GE(ib, 0);
    Vec3 at = spawn_of(a, ia);
    place(ib, at.x + 20, at.y, at.z); // within rifle range
    b->inbox.clear();
    a->send({PROTO_HIT, (uint8_t)ib, 0}); // torso, rifle
    Bytes hp;
    ASSERT_TRUE(next(b, PROTO_SET_HP, &hp));
    EXPECT_EQ(hp[1], 100 - 49);
    EXPECT_EQ(hp[2], 1);
    wait_seconds(0.51); // the rifle fires every half second
    a->send({PROTO_HIT, (uint8_t)ib, 1}); // head
    Bytes kill;
    ASSERT_TRUE(next(b, PROTO_KILL_ACTION, &kill));
    EXPECT_EQ(kill, proto_kill_action((uint8_t)ib, (uint8_t)ia, 1, 1));
    Bytes again;
    ASSERT_TRUE(next(b, PROTO_CREATE_PLAYER, &again, 5));
    EXPECT_EQ(again[1], ib);
    // Team mates do not hurt each other.
    TestClient* c = client();
    int ic = join(c, 1, 0, "Mate");
    Vec3 bt = spawn_of(b, ib);
    place(ic, bt.x + 5, bt.y, bt.z);
    b->inbox.clear();
    c->send({PROTO_HIT, (uint8_t)ib, 0});
    c->send(proto_chat_request(ic, "sync"));
    Bytes chat;
    ASSERT_TRUE(next(b, PROTO_CHAT_MESSAGE, &chat));
    for (const Bytes& m : b->inbox) EXPECT_NE(m[0], PROTO_SET_HP);
}

TEST_F(Fixture, ControlCommandsReachTheClients) {
    start();
    TestClient* c = client();
    int id = join(c, 0);
    ASSERT_EQ(id, 0);
    EXPECT_EQ(server_command(server, "say 5 255 hello there"), "ok");
    Bytes chat;
    ASSERT_TRUE(next(c, PROTO_CHAT_MESSAGE, &chat));
    EXPECT_EQ(chat[1], 255);
    EXPECT_EQ(chat[2], 5);
    EXPECT_EQ(std::string((const char*)chat.data() + 3), "hello there");
    EXPECT_EQ(server_command(server, "fog 102030"), "ok");
    Bytes fog;
    ASSERT_TRUE(next(c, PROTO_FOG_COLOR, &fog));
    EXPECT_EQ(fog, (Bytes{27, 0, 0x30, 0x20, 0x10}));
    EXPECT_EQ(server_command(server, "raw 0 1d 02 03").substr(0, 2), "ok");
    Bytes raw;
    ASSERT_TRUE(next(c, 0x1d, &raw));
    EXPECT_EQ(raw, (Bytes{0x1d, 2, 3}));
    EXPECT_EQ(server_command(server, "raw 0 zz").substr(0, 5), "error");
    EXPECT_EQ(server_command(server, "nonsense").substr(0, 5), "error");
    EXPECT_EQ(server_command(server, "place 9 1 2 3").substr(0, 5), "error") << "no such player";
    EXPECT_EQ(server_command(server, "place 0 1 nan 3").substr(0, 5), "error");

    // A corrupted transfer on a map change: the stream no longer decompresses.
    EXPECT_EQ(server_command(server, "corrupt").substr(0, 2), "ok");
    EXPECT_EQ(server_command(server, "map seed 5").substr(0, 2), "ok");
    Bytes ms, state;
    ASSERT_TRUE(next(c, PROTO_MAP_START, &ms));
    ASSERT_TRUE(next(c, PROTO_STATE_DATA, &state));
    size_t first = 0;
    for (size_t i = 0; i < c->all.size(); i++)
        if (c->all[i][0] == PROTO_MAP_START) first = i;
    Bytes compressed;
    for (size_t i = first; i < c->all.size(); i++)
        if (c->all[i][0] == PROTO_MAP_CHUNK) compressed.insert(compressed.end(), c->all[i].begin() + 1, c->all[i].end());
    EXPECT_EQ(compressed.size(), u32_at(ms, 1));
    Bytes out;
    EXPECT_FALSE(smap_decompress(compressed.data(), compressed.size(), &out));

    EXPECT_EQ(server_command(server, "kick 0 20").substr(0, 2), "ok");
    ASSERT_TRUE(until([&] { return c->disconnected; }));
    EXPECT_EQ(c->disconnect_code, 20u);
    EXPECT_EQ(server_command(server, "quit").substr(0, 2), "ok");
    EXPECT_FALSE(server_running(server));
}


TEST_F(Fixture, IntelIsPickedUpCapturedAndReturned) {
    ServerOptions o;
    o.check_positions = false; // the test moves the player by its reports
    start(o);
    TestClient* c = client();
    int id = join(c, 0);
    Bytes state;
    for (const Bytes& b : c->all)
        if (b[0] == PROTO_STATE_DATA) state = b;
    ASSERT_EQ(state.size(), 84u);
    // The second team's intel at offset 47 of the payload, the first team's base at 59.
    float ix = f32_at(state, 48), iy = f32_at(state, 52), iz = f32_at(state, 56);
    float bx = f32_at(state, 60), by = f32_at(state, 64), bz = f32_at(state, 68);
    EXPECT_GT(ix, 256);
    EXPECT_LT(bx, 256);
    place(id, ix, iy, iz - 1.5f);
    Bytes pickup;
    ASSERT_TRUE(next(c, PROTO_INTEL_PICKUP, &pickup));
    EXPECT_EQ(pickup, (Bytes{PROTO_INTEL_PICKUP, (uint8_t)id}));
    place(id, bx, by, bz - 1.5f);
    Bytes capture, moved, restock;
    ASSERT_TRUE(next(c, PROTO_INTEL_CAPTURE, &capture));
    EXPECT_EQ(capture, (Bytes{PROTO_INTEL_CAPTURE, (uint8_t)id, 0}));
    ASSERT_TRUE(next(c, PROTO_MOVE_OBJECT, &moved));
    EXPECT_EQ(moved[1], 1); // the second team's intel goes home
    EXPECT_EQ(f32_at(moved, 3), ix);
    ASSERT_TRUE(next(c, PROTO_RESTOCK, &restock));
}

TEST_F(Fixture, TerritoryControlStateAndCaptureProgress) {
    ServerOptions o;
    o.mode = SERVER_MODE_TC;
    o.territories = 5;
    o.check_positions = false; // the test moves the player by its reports
    start(o);
    TestClient* c = client();
    join(c, 1);
    Bytes state;
    for (const Bytes& b : c->all)
        if (b[0] == PROTO_STATE_DATA) state = b;
    ASSERT_EQ(state.size(), 1u + 31 + 209);
    EXPECT_EQ(state[31], 1);
    ASSERT_EQ(state[32], 5);
    // Territory 2 (the middle one) starts neutral; stand on it.
    size_t t = 1 + 32 + 13 * 2; // the id byte, then payload offset 32 + 13 per record
    EXPECT_EQ(state[t + 12], 255);
    place(0, f32_at(state, t), f32_at(state, t + 4), f32_at(state, t + 8) - 1.5f);
    Bytes bar;
    ASSERT_TRUE(next(c, PROTO_PROGRESS_BAR, &bar));
    EXPECT_EQ(bar[1], 2);
    EXPECT_EQ(bar[2], 1);    // the capturing team
    EXPECT_EQ((int8_t)bar[3], 1);
}

TEST_F(Fixture, ServesAVxlFileByteForByte) {
    auto world = std::make_unique<MapgenWorld>();
    mapgen_fixture_floating(world.get());
    char path[] = "/tmp/cragmoor_server_mapXXXXXX";
    int fd = mkstemp(path);
    close(fd);
    ASSERT_TRUE(mapgen_write_file(*world, path));
    Bytes file = mapgen_write_vxl(*world);
    ServerOptions o;
    o.map_file = path;
    start(o);
    unlink(path);
    TestClient* c = client();
    join(c, 0);
    Bytes compressed, vxl;
    for (const Bytes& b : c->all)
        if (b[0] == PROTO_MAP_CHUNK) compressed.insert(compressed.end(), b.begin() + 1, b.end());
    ASSERT_TRUE(smap_decompress(compressed.data(), compressed.size(), &vxl));
    EXPECT_TRUE(vxl == file);
}

TEST_F(Fixture, BotsWalkAndLookAround) {
    ServerOptions o;
    o.bots = 2;
    start(o);
    TestClient* c = client();
    join(c, 0);
    c->inbox.clear();
    Bytes first, later;
    ASSERT_TRUE(next(c, PROTO_WORLD_UPDATE, &first));
    ASSERT_EQ((first.size() - 1) % 25, 0u);
    EXPECT_EQ((first.size() - 1) / 25, 2u); // both bots, not the client itself
    double end = seconds() + 1.5;
    until([&] { return seconds() > end; }, 3);
    c->inbox.clear(); // the updates of the last 1.5 s: compare with a fresh one
    ASSERT_TRUE(next(c, PROTO_WORLD_UPDATE, &later));
    ASSERT_EQ(later.size(), first.size());
    float moved = 0, turned = 0;
    for (size_t e = 1; e < first.size(); e += 25) {
        moved += std::fabs(f32_at(first, e + 1) - f32_at(later, e + 1)) + std::fabs(f32_at(first, e + 5) - f32_at(later, e + 5));
        turned += std::fabs(f32_at(first, e + 13) - f32_at(later, e + 13)) + std::fabs(f32_at(first, e + 17) - f32_at(later, e + 17));
    }
    EXPECT_GT(moved, 1.0f);
    EXPECT_GT(turned, 0.01f);
}


// The name in a client's PacketCreatePlayer for that id, or "" when none came.
std::string created_name(const TestClient* c, int id) {
    std::string name;
    for (const Bytes& b : c->all)
        if (b.size() > 16 && b[0] == PROTO_CREATE_PLAYER && b[1] == id) name = std::string((const char*)b.data() + 16);
    return name;
}

TEST_F(Fixture, NamesAreCleanedNumberedAndKickedWhenTooLong) {
    start();
    struct Case {
        const char* wanted;
        const char* given; // nullptr: kicked
    } cases[] = {
        {"Te%st#", "Test"},
        {"Line\r\nBreak", "LineBreak"},
        {"%#", "Player"},          // nothing left: the default
        {"", "Player1"},           // the default is taken too
        {"TEST", "TEST1"},         // taken, whatever the case
        {"Fifteen_letters", "Fifteen_letters"},
        {"Fifteen_Letters", nullptr}, // taken: a number makes it 16 long
        {"Sixteen_letters!", nullptr},
    };
    for (const Case& k : cases) {
        TestClient* c = client();
        c->start(server_port(server), 3);
        Bytes state;
        ASSERT_TRUE(next(c, PROTO_STATE_DATA, &state)) << k.wanted;
        int id = state[1];
        answer_handshake(c);
        c->send(proto_join(id, 0, 0, k.wanted));
        if (k.given) {
            ASSERT_TRUE(until([&] { return !created_name(c, id).empty(); })) << k.wanted;
            EXPECT_EQ(created_name(c, id), k.given) << k.wanted;
            continue;
        }
        ASSERT_TRUE(until([&] { return c->disconnected; })) << k.wanted;
        EXPECT_EQ(c->disconnect_code, 10u) << k.wanted;
        bool reason = false;
        for (const Bytes& b : c->all)
            if (b.size() > 3 && b[0] == PROTO_CHAT_MESSAGE && b[1] == 255 && b[2] == 2) reason = true;
        EXPECT_TRUE(reason) << "a kick is a chat line, then the disconnect: " << k.wanted;
        EXPECT_TRUE(created_name(c, id).empty()) << k.wanted;
    }
}

TEST_F(Fixture, BlockColourComesOnlyFromSetColorWhileAliveAndLastsAcrossRespawns) {
    start();
    TestClient* a = client();
    TestClient* b = client();
    int ia = join(a, 0, 0, "Builder"); // the join request asks for (0xC0, 0x80, 0x40)
    int ib = join(b, 1, 0, "Killer");
    ServerMap* map = server_map(server);
    Bytes create;
    for (const Bytes& m : a->all)
        if (m[0] == PROTO_CREATE_PLAYER && m[1] == ia) create = m;
    auto build_beside = [&](int dx) {
        Bytes own;
        for (const Bytes& m : a->all)
            if (m[0] == PROTO_CREATE_PLAYER && m[1] == ia) own = m;
        int x = (int)f32_at(own, 4) + dx, y = (int)f32_at(own, 8), z = smap_top(*map, x, y) - 1;
        wait_seconds(0.11); // the block tool's rate
        a->send(proto_block_action((uint8_t)ia, 0, x, y, z));
        a->send(proto_chat_request(ia, "built"));
        Bytes chat;
        EXPECT_TRUE(next(a, PROTO_CHAT_MESSAGE, &chat));
        EXPECT_TRUE(smap_solid(*map, x, y, z));
        return mapgen_color(*map->world, x, y, z) & 0xFFFFFF;
    };
    a->send({PROTO_SET_TOOL, (uint8_t)ia, 1});
    EXPECT_EQ(build_beside(2), 0x6F6F6Fu) << "the join request's colour is not taken";
    a->send({PROTO_SET_COLOR, (uint8_t)ia, 0x33, 0x22, 0x11}); // blue, green, red
    Bytes relayed;
    ASSERT_TRUE(next(b, PROTO_SET_COLOR, &relayed));
    EXPECT_EQ(relayed, (Bytes{PROTO_SET_COLOR, (uint8_t)ia, 0x33, 0x22, 0x11}));
    EXPECT_EQ(build_beside(3), 0x112233u);

    // Dead: a new colour is ignored; respawned, the old one still holds.
    Vec3 at = spawn_of(a, ia);
    place(ib, at.x + 10, at.y, at.z);
    b->send({PROTO_HIT, (uint8_t)ia, 1});
    Bytes kill;
    ASSERT_TRUE(next(a, PROTO_KILL_ACTION, &kill));
    a->send({PROTO_SET_COLOR, (uint8_t)ia, 0x99, 0x99, 0x99});
    size_t before = b->all.size();
    Bytes again;
    ASSERT_TRUE(next(a, PROTO_CREATE_PLAYER, &again, 5));
    a->send({PROTO_SET_TOOL, (uint8_t)ia, 1});
    EXPECT_EQ(build_beside(2), 0x112233u);
    for (size_t i = before; i < b->all.size(); i++) EXPECT_NE(b->all[i][0], PROTO_SET_COLOR) << "no colour announced on respawn";
    (void)ib;
    (void)create;
}

TEST_F(Fixture, KickReasonArrivesWholeBeforeTheDisconnect) {
    start();
    TestClient* c = client();
    int id = join(c, 0);
    const std::string reason(90, 'r');
    server_command(server, "kick " + std::to_string(id) + " 10 " + reason);
    ASSERT_TRUE(until([&] { return c->disconnected; }));
    EXPECT_EQ(c->disconnect_code, 10u);
    EXPECT_EQ(c->all.back(), proto_chat(255, 2, reason));

    // A reason given with say just before a plain kick is not dropped either.
    TestClient* d = client();
    int idd = join(d, 1);
    const std::string other = "Kicked for " + std::string(79, 'x');
    server_command(server, "say 2 255 " + other);
    server_command(server, "kick " + std::to_string(idd));
    ASSERT_TRUE(until([&] { return d->disconnected; }));
    EXPECT_EQ(d->disconnect_code, 10u);
    EXPECT_EQ(d->all.back(), proto_chat(255, 2, other));
}

TEST_F(Fixture, FullServerRefusesProtocolThreeAsFull) {
    ServerOptions o;
    o.max_players = 1;
    start(o);
    TestClient* a = client();
    join(a, 0);
    TestClient* b = client();
    b->start(server_port(server), 3);
    ASSERT_TRUE(until([&] { return b->disconnected; }));
    EXPECT_EQ(b->disconnect_code, 4u) << "full, not the wrong protocol";
}

TEST_F(Fixture, StateDataCarriesTheIntelAsPublicServersWriteIt) {
    ServerOptions o;
    o.check_positions = false; // the test moves the player by its reports
    start(o);
    TestClient* a = client();
    int ia = join(a, 0, 0, "Carrier");
    Bytes state;
    for (const Bytes& b : a->all)
        if (b[0] == PROTO_STATE_DATA) state = b;
    float ix = f32_at(state, 48), iy = f32_at(state, 52), iz = f32_at(state, 56);
    place(ia, ix, iy, iz - 1.5f);
    Bytes pickup;
    ASSERT_TRUE(next(a, PROTO_INTEL_PICKUP, &pickup));
    // A newcomer: flag bit 0 (the first team carries the second team's
    // intel), the carrier in the second field, the first intel where it lies.
    TestClient* b = client();
    b->start(server_port(server), 3);
    Bytes later;
    ASSERT_TRUE(next(b, PROTO_STATE_DATA, &later));
    ASSERT_EQ(later.size(), 84u);
    EXPECT_EQ(later[35], 1);
    EXPECT_EQ(Bytes(later.begin() + 36, later.begin() + 48), Bytes(state.begin() + 36, state.begin() + 48));
    EXPECT_EQ(later[48], ia);
    EXPECT_EQ(Bytes(later.begin() + 49, later.begin() + 60), Bytes(11, 0));
}


// ---- a newcomer during play ----

TEST_F(Fixture, NewcomerGetsTheGameAsItIsAndOnlyTheBlockChangesOfItsDownload) {
    respawn = 30;
    start();
    TestClient* a = client();
    TestClient* b = client();
    int ia = join(a, 0, 0, "Alpha");
    int ib = join(b, 1, 0, "Bravo");
    Bytes state_a;
    for (const Bytes& m : a->all)
        if (m[0] == PROTO_STATE_DATA) state_a = m;
    // The newcomer stalls in the middle of its download.
    TestClient* c = client();
    c->start(server_port(server), 3);
    Bytes ms;
    ASSERT_TRUE(next(c, PROTO_MAP_START, &ms));
    c->paused = true;

    // Meanwhile: a kill, an intel pickup and capture, a block.
    Vec3 at = spawn_of(a, ia);
    place(ib, at.x + 10, at.y, at.z);
    a->send({PROTO_HIT, (uint8_t)ib, 1});
    Bytes kill;
    ASSERT_TRUE(next(b, PROTO_KILL_ACTION, &kill));
    float ix = f32_at(state_a, 48), iy = f32_at(state_a, 52), iz = f32_at(state_a, 56);
    float bx = f32_at(state_a, 60), by = f32_at(state_a, 64), bz = f32_at(state_a, 68);
    Bytes got;
    place(ia, ix, iy, iz - 1.5f);
    ASSERT_TRUE(next(a, PROTO_INTEL_PICKUP, &got));
    place(ia, bx, by, bz - 1.5f);
    ASSERT_TRUE(next(a, PROTO_INTEL_CAPTURE, &got));
    ServerMap* map = server_map(server);
    int x = (int)bx + 1, y = (int)by, z = smap_top(*map, x, y) - 1;
    a->send({PROTO_SET_TOOL, (uint8_t)ia, 1});
    Bytes build = proto_block_action((uint8_t)ia, 0, x, y, z);
    a->send(build);
    ASSERT_TRUE(next(a, PROTO_BLOCK_ACTION, &got));

    size_t before = c->all.size();
    c->paused = false;
    Bytes state, replayed;
    ASSERT_TRUE(next(c, PROTO_STATE_DATA, &state, 20));
    ASSERT_TRUE(next(c, PROTO_BLOCK_ACTION, &replayed));
    EXPECT_EQ(replayed, build) << "the block built during the download follows the map";
    EXPECT_EQ(state[32], 1) << "one capture, counted once";
    EXPECT_EQ(state[35], 0) << "the intel is home again";
    int kills_of_a = -1, kill_actions = 0;
    for (size_t i = before; i < c->all.size(); i++) {
        const Bytes& m = c->all[i];
        EXPECT_NE(m[0], PROTO_INTEL_PICKUP);
        EXPECT_NE(m[0], PROTO_INTEL_CAPTURE);
        EXPECT_NE(m[0], PROTO_CREATE_PLAYER);
        if (m[0] == PROTO_EXISTING_PLAYER && m[1] == ia) kills_of_a = (int)u32_at(m, 5);
        if (m[0] == PROTO_KILL_ACTION) {
            kill_actions++;
            // The dead player, killed by nobody (the kill is in the scores
            // already), and how long until it respawns.
            EXPECT_EQ(m[1], ib);
            EXPECT_EQ(m[2], 255);
            EXPECT_EQ(m[3], 1);
            EXPECT_GT(m[4], 20);
            EXPECT_LE(m[4], 30);
        }
    }
    EXPECT_EQ(kills_of_a, 11) << "one kill and a capture's ten, counted once";
    EXPECT_EQ(kill_actions, 1) << "the dead player is shown dead";
}

TEST_F(Fixture, ChatIsForJoinedPlayersAndLimited) {
    start();
    TestClient* a = client();
    TestClient* b = client();
    int ia = join(a, 0, 0, "Alpha");
    join(b, 0, 0, "Bravo");
    // A client that has the map but has not joined (its slot's team is 0).
    TestClient* c = client();
    c->start(server_port(server), 3);
    Bytes state;
    ASSERT_TRUE(next(c, PROTO_STATE_DATA, &state));
    int ic = state[1];
    Bytes team_line = {PROTO_CHAT_MESSAGE, (uint8_t)ia, 1, 'u', 's', 0};
    a->send(team_line);
    c->send(proto_chat_request(ic, "not yet in"));
    Bytes got;
    ASSERT_TRUE(next(b, PROTO_CHAT_MESSAGE, &got));
    EXPECT_EQ(got, proto_chat((uint8_t)ia, 1, "us"));

    // Seven lines at once: with the team line, five go out in ten seconds;
    // the other three are answered.
    for (int i = 0; i < 7; i++) a->send(proto_chat_request(ia, "line " + std::to_string(i)));
    int relayed = 0, answers = 0;
    ASSERT_TRUE(until([&] {
        relayed = answers = 0;
        for (const Bytes& m : b->all)
            if (m[0] == PROTO_CHAT_MESSAGE && m[2] == 0) relayed++;
        for (const Bytes& m : a->all)
            if (m[0] == PROTO_CHAT_MESSAGE && m[1] == ia && m[2] == 2) answers++;
        return relayed >= 4 && answers >= 3;
    }));
    c->send({PROTO_CHAT_MESSAGE, (uint8_t)ic, 0, 's', 'y', 'n', 'c', 0});
    server_command(server, "say 0 255 done");
    ASSERT_TRUE(until([&] {
        for (const Bytes& m : c->all)
            if (m == proto_chat(255, 0, "done")) return true;
        return false;
    }));
    EXPECT_EQ(relayed, 4);
    EXPECT_EQ(answers, 3);
    for (const Bytes& m : c->all) EXPECT_FALSE(m[0] == PROTO_CHAT_MESSAGE && m[1] != 255) << "chat reached a client not in the game";
    for (const Bytes& m : b->all) EXPECT_NE(m, proto_chat((uint8_t)ic, 0, "not yet in"));
}

TEST_F(Fixture, GrenadeStaysWithTheConnectionThatThrewIt) {
    start();
    TestClient* a = client();
    TestClient* b = client();
    int ia = join(a, 0, 0, "Thrower");
    int ib = join(b, 1, 0, "Victim");
    Vec3 at = spawn_of(a, ia);
    place(ib, at.x + 1, at.y, at.z);
    a->send({PROTO_SET_TOOL, (uint8_t)ia, 3});
    a->send(proto_grenade((uint8_t)ia, 3.0f, Vec3{at.x + 1, at.y, at.z + 0.9f}, Vec3{}));
    deliver(a, {PROTO_WEAPON_INPUT, (uint8_t)ia, 0});
    // The thrower leaves; a newcomer takes its slot and joins the victim's team.
    enet_peer_disconnect(a->peer, 0);
    ASSERT_TRUE(until([&] { return server_stats(server).clients == 1; }));
    TestClient* d = client();
    EXPECT_EQ(join(d, 1, 0, "Newcomer"), ia);
    Bytes hurt;
    ASSERT_TRUE(until([&] {
        for (const Bytes& m : b->all)
            if (m[0] == PROTO_KILL_ACTION || m[0] == PROTO_SET_HP) {
                hurt = m;
                return true;
            }
        return false;
    }, 6)) << "the thrower's team decides who is hurt, not the newcomer's";
    if (hurt[0] == PROTO_KILL_ACTION) {
        EXPECT_EQ(hurt[2], ib) << "nobody is credited: the thrower has gone";
    }
}

TEST_F(Fixture, BlockLinesGoOutAsBuilt) {
    start();
    TestClient* a = client();
    TestClient* b = client();
    int ia = join(a, 0, 0, "Builder");
    join(b, 1);
    ServerMap* map = server_map(server);
    Vec3 at = spawn_of(a, ia);
    int x = (int)at.x, y = (int)at.y;
    a->send({PROTO_SET_TOOL, (uint8_t)ia, 1});
    auto line_then_sync = [&](int x1, int z1, int x2, int z2) {
        wait_seconds(0.11); // the block tool's rate
        size_t before = b->all.size();
        deliver(a, proto_block_line((uint8_t)ia, x1, y, z1, x2, y, z2));
        server_command(server, "say 0 255 sync");
        std::vector<Bytes> blocks;
        EXPECT_TRUE(until([&] {
            blocks.clear();
            for (size_t i = before; i < b->all.size(); i++) {
                const Bytes& m = b->all[i];
                if (m == proto_chat(255, 0, "sync")) return true;
                if (m[0] == PROTO_BLOCK_ACTION || m[0] == PROTO_BLOCK_LINE) blocks.push_back(m);
            }
            return false;
        }));
        return blocks;
    };
    // Columns beside the player whose ground is about level with its feet.
    int feet = (int)(at.z + 2.4f);
    std::vector<int> level;
    for (int dy = -3; dy <= 3 && level.size() < 2; dy++)
        if (dy && std::abs(smap_top(*map, x, (int)at.y + dy) - feet) <= 1) level.push_back((int)at.y + dy);
    ASSERT_EQ(level.size(), 2u) << "the spawn is not on level ground";
    int top = smap_top(*map, x, level[0]), top2 = smap_top(*map, x, level[1]);
    // One cell that is already solid: nothing to tell.
    y = level[0];
    EXPECT_TRUE(line_then_sync(x, top, x, top).empty());
    // Solid at the start, air above: the two new cells, one by one.
    y = level[1];
    std::vector<Bytes> part = line_then_sync(x, top2, x, top2 - 2);
    ASSERT_EQ(part.size(), 2u);
    EXPECT_EQ(part[0], proto_block_action((uint8_t)ia, 0, x, y, top2 - 1));
    EXPECT_EQ(part[1], proto_block_action((uint8_t)ia, 0, x, y, top2 - 2));
    // All air: the line itself.
    y = level[0];
    std::vector<Bytes> whole = line_then_sync(x, top - 1, x, top - 2);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0], proto_block_line((uint8_t)ia, x, y, top - 1, x, y, top - 2));
    EXPECT_TRUE(smap_solid(*map, x, y, top - 2));
}

// The "action" lines of the record for a client, in order.
std::vector<nlohmann::json> actions_of(const std::vector<nlohmann::json>& record, int client) {
    std::vector<nlohmann::json> out;
    for (const auto& l : record)
        if (l.value("event", "") == "action" && l.value("client", -1) == client) out.push_back(l);
    return out;
}

TEST_F(Fixture, HitsAreCheckedForToolRangeAndTheRateOfFire) {
    start();
    TestClient* a = client();
    TestClient* b = client();
    int ia = join(a, 0, 0, "Shooter");
    int ib = join(b, 1, 0, "Target");
    Vec3 at = spawn_of(a, ia);
    struct Case {
        const char* what;
        float dx;     // where the target stands, from the shooter
        uint8_t tool; // what the shooter holds
        uint8_t hit_type;
        const char* result;
    } cases[] = {
        {"spade hit with the gun in hand", 2, 2, 4, "ignored: not holding the spade"},
        {"gun hit with the spade in hand", 20, 0, 0, "ignored: not holding the gun"},
        {"spade hit beyond its reach", 12, 0, 4, "ignored: out of range"},
        {"rifle hit beyond its range", 200, 2, 0, "ignored: out of range"},
        {"rifle hit in range", 100, 2, 2, "applied"},
        {"a second one at once", 100, 2, 2, "ignored: faster than the weapon fires"},
        {"spade hit in reach", 2, 0, 4, "applied"},
    };
    uint8_t tool = 2;
    float dx = -1;
    for (const Case& k : cases) {
        // Only what changes is sent, so that "at once" stays well within the rate.
        if (k.dx != dx) place(ib, at.x + k.dx, at.y, at.z);
        if (k.tool != tool) deliver(a, {PROTO_SET_TOOL, (uint8_t)ia, k.tool});
        dx = k.dx;
        tool = k.tool;
        deliver(a, {PROTO_HIT, (uint8_t)ib, k.hit_type});
        auto acts = actions_of(record(), ia);
        ASSERT_FALSE(acts.empty()) << k.what;
        EXPECT_EQ(acts.back()["message"], "PacketHit") << k.what;
        EXPECT_EQ(acts.back()["result"], k.result) << k.what;
        EXPECT_TRUE(acts.back()["since"].is_number()) << k.what;
    }
    Bytes hp;
    ASSERT_TRUE(next(b, PROTO_SET_HP, &hp));
    EXPECT_EQ(hp[1], 100 - 33) << "the rifle's arm hit only";
    ASSERT_TRUE(next(b, PROTO_KILL_ACTION, &hp)) << "80 more from the spade";

}

// One message after the other in a single datagram: the server takes them
// in the same service, so that "at once" holds however busy the machine is.
void send_together(TestClient* c, const std::vector<Bytes>& messages) {
    for (const Bytes& b : messages) enet_peer_send(c->peer, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(c->host);
}

// A reload clears the shooting state: hits and gun destroys with the trigger
// still held are ignored without a log line until the primary bit changes;
// the answer comes when the reload is done. A gun's hit needs a round in
// the magazine and the weapon's rate: four SMG hits in one moment are one,
// a shotgun's eight pellets are one shot.
TEST_F(Fixture, AReloadClearsTheShootingStateAndHitsKeepTheMagazineAndTheRateOfFire) {
    start();
    TestClient* a = client();
    TestClient* b = client();
    TestClient* c = client();
    TestClient* d = client();
    int ia = join(a, 0, 1, "Shooter"); // the SMG: 30 rounds, 0.1 s apart
    int ib = join(b, 1, 0, "Target");
    int ic = join(c, 1, 0, "Other");
    int id = join(d, 1, 0, "Third");
    const uint8_t me = (uint8_t)ia;
    ServerMap* map = server_map(server);
    Vec3 at = spawn_of(a, ia);
    place(ib, at.x + 10, at.y, at.z);
    place(ic, at.x + 10, at.y + 2, at.z);
    int column = 0;
    auto shoot_block = [&]() {
        int cx = (int)at.x - 3 - column % 8, cy = (int)at.y + 3 + column / 8;
        column++;
        return proto_block_action(me, 1, cx, cy, smap_top(*map, cx, cy));
    };
    auto leg = [](int target) { return Bytes{PROTO_HIT, (uint8_t)target, 3}; }; // 18 with the SMG, 16 with the shotgun
    auto step = [&](const char* what, const std::vector<Bytes>& batch, const std::vector<std::string>& results) {
        size_t before = actions_of(record(), ia).size();
        send_together(a, batch);
        ASSERT_TRUE(until([&] { return actions_of(record(), ia).size() >= before + results.size(); })) << what;
        auto acts = actions_of(record(), ia);
        for (size_t i = 0; i < results.size(); i++)
            EXPECT_EQ(acts[before + i]["result"], results[i]) << what << ", action " << i;
    };
    deliver(a, {PROTO_SET_TOOL, me, 2});
    step("four hits in one moment", {{PROTO_WEAPON_INPUT, me, 1}, leg(ib), leg(ib), leg(ib), leg(ib)},
         {"applied", "ignored: faster than the weapon fires", "ignored: faster than the weapon fires",
          "ignored: faster than the weapon fires"});
    wait_seconds(0.25);
    step("a shot after a pause", {leg(ib)}, {"applied"});
    wait_seconds(0.05);
    step("the next half a fire delay early, as a lost datagram may bring it", {leg(ib)}, {"applied"});
    step("held through a reload", {{PROTO_WEAPON_RELOAD, me, 5, 90}, leg(ib), shoot_block()},
         {"ignored: shooting state clear", "ignored: shooting state clear"});
    a->inbox.clear();
    Bytes answer;
    ASSERT_TRUE(next(a, PROTO_WEAPON_RELOAD, &answer, 5));
    EXPECT_EQ(answer, (Bytes{PROTO_WEAPON_RELOAD, me, 30, 65})) << "the counts given, loaded";
    step("released and pressed again", {{PROTO_WEAPON_INPUT, me, 0}, {PROTO_WEAPON_INPUT, me, 1}, leg(ib), shoot_block()},
         {"applied", "applied"});

    // The magazine: 30 rounds held down last 2.9 s.
    wait_seconds(2.0);
    step("a hit with rounds left", {leg(ib)}, {"applied"});
    wait_seconds(1.5);
    step("a hit from the empty magazine", {leg(ib)}, {"ignored: magazine empty"});

    // The shotgun's pellets arrive together and are one shot, on one
    // player or several.
    a->inbox.clear();
    deliver(a, {PROTO_CHANGE_WEAPON, me, 2}); // a death, and a spawn a second later
    ASSERT_TRUE(until([&] {
        for (const Bytes& m : a->inbox)
            if (m.size() > 1 && m[0] == PROTO_CREATE_PLAYER && m[1] == me) return true;
        return false;
    }));
    at = spawn_of(a, ia);
    place(ic, at.x + 5, at.y, at.z);
    place(id, at.x + 5, at.y + 1, at.z);
    std::vector<Bytes> shot = {{PROTO_SET_TOOL, me, 2}, {PROTO_WEAPON_INPUT, me, 1}};
    for (int i = 0; i < 4; i++) {
        shot.push_back(leg(ic));
        shot.push_back(leg(id));
    }
    shot.push_back(leg(ic));
    std::vector<std::string> results(8, "applied");
    results.push_back("ignored: faster than the weapon fires");
    step("eight pellets of one shot, and a ninth", shot, results);
}


// Builds, digs, lines and a gun's destroys share one timer per player, and
// each is measured against its own kind's interval since the last block
// action of any kind; hits neither wait for it nor move it; a gun's destroy
// is ignored once the server counts the magazine empty; ten early block
// actions within a minute are a kick.
TEST_F(Fixture, BlockActionsShareOneTimerMeasuredPerKindAndAnEmptyGunDestroysNothing) {
    start();
    TestClient* a = client();
    TestClient* b = client();
    int ia = join(a, 0, 1, "Builder"); // the SMG: 30 rounds, 0.1 s apart
    int ib = join(b, 1, 0, "Target");
    ServerMap* map = server_map(server);
    Vec3 at = spawn_of(a, ia);
    place(ib, at.x + 10, at.y, at.z);
    int x = (int)at.x, y = (int)at.y;
    const uint8_t me = (uint8_t)ia;
    auto tool = [&](uint8_t t) { return Bytes{PROTO_SET_TOOL, me, t}; };
    auto build = [&](int dx) { return proto_block_action(me, 0, x + dx, y, smap_top(*map, x + dx, y) - 1); };
    // The ground's top cell a few columns aside: the gun's target.
    int column = 0;
    auto shoot_block = [&]() {
        int cx = x - 3 - column % 8, cy = y + 3 + column / 8;
        column++;
        return proto_block_action(me, 1, cx, cy, smap_top(*map, cx, cy));
    };
    // Sends the batch after `wait` seconds; the last `results` action
    // outcomes are compared.
    auto step = [&](const char* what, double wait, const std::vector<Bytes>& batch,
                    const std::vector<std::string>& results) {
        if (wait > 0) wait_seconds(wait);
        size_t before = actions_of(record(), ia).size();
        send_together(a, batch);
        ASSERT_TRUE(until([&] { return actions_of(record(), ia).size() >= before + results.size(); })) << what;
        auto acts = actions_of(record(), ia);
        for (size_t i = 0; i < results.size(); i++)
            EXPECT_EQ(acts[before + i]["result"], results[i]) << what << ", action " << i;
    };
    const uint8_t SPADE = 0, BLOCK = 1, GUN = 2;
    step("a build", 0.35, {tool(BLOCK), build(2)}, {"applied"});
    step("a gun destroy right after a build", 0.35, {build(3), tool(GUN), shoot_block()}, {"applied", "early"});
    step("hits at once, and a build that follows them", 0.35,
         {tool(GUN), {PROTO_HIT, (uint8_t)ib, 3}, {PROTO_HIT, (uint8_t)ib, 3}, tool(BLOCK), build(4)},
         {"applied", "ignored: faster than the weapon fires", "applied"});
    step("a spade dig right after a build", 0.35,
         {build(1), tool(SPADE), proto_block_action(me, 2, x + 2, y, smap_top(*map, x + 2, y) + 1)},
         {"applied", "early"});
    // Builds 0.15 s apart are in time; a shotgun's destroy would not be.
    step("builds a little apart", 0.35, {tool(BLOCK), build(-2)}, {"applied"});
    step("builds a little apart", 0.15, {build(-3)}, {"applied"});

    // The magazine: the trigger held with the gun in hand spends a round at
    // once and one every 0.1 s; empty after 3 s, full again on a reload.
    step("a destroy as the trigger goes down", 0.35, {tool(GUN), {PROTO_WEAPON_INPUT, me, 1}, shoot_block()}, {"applied"});
    step("a destroy once the magazine is spent", 3.1, {shoot_block()}, {"ignored: magazine empty"});
    // A reload clears the shooting state: the trigger still held counts as
    // up and destroys nothing until the primary bit changes.
    step("a destroy after a reload", 0, {{PROTO_WEAPON_RELOAD, me, 0, 90}, shoot_block()},
         {"ignored: shooting state clear"});
    step("the trigger up", 0.35, {{PROTO_WEAPON_INPUT, me, 0}, shoot_block()}, {"applied"});

    // Every outcome follows the one timer: "since" is the time since the last
    // block action taken, of any kind, and decides against the kind's interval.
    const std::map<std::string, double> interval = {{"spade", 0.1}, {"block", 0.1}, {"rifle", 0.2}, {"smg", 0.05}, {"shotgun", 0.3}};
    double last_taken = -1;
    int early = 0;
    for (const auto& l : actions_of(record(), ia)) {
        if (l["message"] == "PacketHit") continue;
        double t = l["time"], since = l["since"];
        std::string result = l["result"];
        if (result.rfind("ignored", 0) == 0) continue;
        if (last_taken >= 0) {
            EXPECT_NEAR(since, t - last_taken, 0.0021) << l.dump();
        }
        EXPECT_EQ(result == "applied", since >= interval.at(l["kind"])) << l.dump();
        early += result == "early";
        if (result == "applied") last_taken = t;
    }
    EXPECT_EQ(early, 2);

    // Eight more early ones make ten within the minute: a chat line, then code 10.
    std::vector<Bytes> burst = {tool(GUN)};
    for (int i = 0; i < 9; i++) burst.push_back(shoot_block());
    wait_seconds(0.35);
    send_together(a, burst);
    ASSERT_TRUE(until([&] { return a->disconnected; }));
    EXPECT_EQ(a->disconnect_code, 10u);
    ASSERT_GE(a->all.size(), 1u);
    EXPECT_EQ(a->all.back()[0], PROTO_CHAT_MESSAGE);
    EXPECT_EQ(a->all.back()[1], 255);
    EXPECT_EQ(a->all.back()[2], 2);
    early = 0;
    for (const auto& l : actions_of(record(), ia)) early += l["result"] == "early";
    EXPECT_EQ(early, 10);
}

// The build rules (--build), for making a map: no bots and no intel or base
// anywhere near the map whatever was asked for; builds, lines and digs with
// any tool at any distance, as fast as they come, never running out of
// blocks (none is early, nobody is kicked); a build on a taken cell
// recolours it and only a dig of air is refused; the builder hears its own
// colour changes before its blocks, the other players every block change;
// nobody is hurt by shots or grenades.
TEST_F(Fixture, BuildRulesPutNothingInTheWayOfMakingAMap) {
    ServerOptions o;
    o.build = true;
    o.bots = 4;
    o.mode = SERVER_MODE_TC;
    start(o);
    EXPECT_EQ(server_stats(server).bots, 0);
    TestClient* a = client();
    TestClient* b = client();
    int ia = join(a, 0, 0, "Builder");
    int ib = join(b, 1, 0, "Watcher");
    ASSERT_GE(ia, 0);
    ASSERT_GE(ib, 0);
    Bytes state;
    for (const Bytes& m : a->all)
        if (m[0] == PROTO_STATE_DATA) state = m;
    ASSERT_EQ(state.size(), 1u + 31 + 52);
    EXPECT_EQ(state[31], 0) << "capture the intel, with nothing to capture";
    for (int t = 0; t < 2; t++) {
        EXPECT_LT(f32_at(state, 36 + 12 * t), -1000.0f) << "intel " << t;
        EXPECT_EQ(f32_at(state, 60 + 12 * t), 0.0f) << "base " << t;
        EXPECT_EQ(f32_at(state, 64 + 12 * t), 0.0f) << "base " << t;
    }
    ServerMap* map = server_map(server);
    const uint8_t me = (uint8_t)ia;
    Vec3 at = spawn_of(a, ia);
    // Far from the builder (out of any reach of the ordinary rules), with the
    // spade in hand: 150 builds at once, three times the blocks a player has.
    int x0 = at.x < 256 ? (int)at.x + 150 : (int)at.x - 170, y0 = 200;
    std::vector<Bytes> batch = {{PROTO_SET_TOOL, me, 0}, {PROTO_SET_COLOR, me, 0x30, 0x20, 0x10}};
    std::vector<std::array<int, 3>> cells;
    for (int i = 0; i < 150; i++) {
        int x = x0 + i % 15, y = y0 + i / 15;
        cells.push_back({x, y, smap_top(*map, x, y) - 1});
        batch.push_back(proto_block_action(me, 0, cells.back()[0], cells.back()[1], cells.back()[2]));
    }
    a->inbox.clear();
    b->inbox.clear();
    send_together(a, batch);
    auto blocks_seen = [](const TestClient* c, size_t from) {
        int n = 0;
        for (size_t i = from; i < c->all.size(); i++)
            n += c->all[i][0] == PROTO_BLOCK_ACTION || c->all[i][0] == PROTO_BLOCK_LINE;
        return n;
    };
    size_t b_from = b->all.size() - b->inbox.size();
    ASSERT_TRUE(until([&] { return blocks_seen(b, b_from) >= 150; }));
    Bytes colour;
    ASSERT_TRUE(next(a, PROTO_SET_COLOR, &colour)) << "the builder hears its own colour";
    EXPECT_EQ(colour, (Bytes{PROTO_SET_COLOR, me, 0x30, 0x20, 0x10}));
    ASSERT_FALSE(a->inbox.empty());
    EXPECT_EQ(a->inbox.front()[0], PROTO_BLOCK_ACTION) << "its colour before its blocks";
    for (const auto& c : cells) {
        EXPECT_TRUE(smap_solid(*map, c[0], c[1], c[2]));
        EXPECT_EQ(mapgen_color(*map->world, c[0], c[1], c[2]) & 0xFFFFFF, 0x102030u);
    }
    // A client that counts its blocks down as in any game (a second player
    // does not know the mode) is restocked before it runs out.
    ASSERT_TRUE(until([&] { return blocks_seen(a, 0) >= 150; }));
    const int supply = 50; // what a player starts with
    int count = supply, lowest = count, restocks = 0;
    for (const Bytes& m : a->all) {
        if (m[0] == PROTO_BLOCK_ACTION && m[1] == me && m[2] == 0) lowest = std::min(lowest, --count);
        if (m[0] == PROTO_RESTOCK && m[1] == me) count = supply, restocks++;
    }
    EXPECT_GE(restocks, 3);
    EXPECT_GT(lowest, 0);
    // A line longer than any supply, up in the air, and a recolouring build
    // on a taken cell; then digs of all three kinds right after each other.
    const auto& c0 = cells[0];
    std::vector<Bytes> more = {proto_block_line(me, x0, y0 - 5, 61, x0, y0 - 5, 2),
                               {PROTO_SET_COLOR, me, 0x60, 0x50, 0x40},
                               proto_block_action(me, 0, c0[0], c0[1], c0[2]),
                               proto_block_action(me, 1, cells[1][0], cells[1][1], cells[1][2]),
                               proto_block_action(me, 2, x0, y0 - 5, 3),  // the line's top three
                               proto_block_action(me, 1, x0, y0 - 5, 3)}; // just dug: air
    more.push_back(proto_chat_request(ia, "done")); // handled after everything before it
    send_together(a, more);
    Bytes done;
    ASSERT_TRUE(next(a, PROTO_CHAT_MESSAGE, &done));
    for (int z = 2; z <= 61; z++)
        EXPECT_EQ(smap_solid(*map, x0, y0 - 5, z), z > 4) << z;
    EXPECT_EQ(mapgen_color(*map->world, c0[0], c0[1], c0[2]) & 0xFFFFFF, 0x405060u);
    EXPECT_FALSE(smap_solid(*map, cells[1][0], cells[1][1], cells[1][2]));
    // Nothing is timed, so the record names only what was refused: the dig of air.
    auto acts = actions_of(record(), ia);
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0]["result"], "ignored: no block there");

    // Shots and a grenade at the watcher's feet hurt nobody.
    place(ib, at.x + 5, at.y, at.z);
    std::vector<Bytes> shots = {{PROTO_SET_TOOL, me, 2}};
    for (int i = 0; i < 5; i++)
        shots.push_back({PROTO_HIT, (uint8_t)ib, 1}); // the head
    shots.push_back({PROTO_SET_TOOL, me, 3});
    shots.push_back(proto_grenade(me, 0.0f, Vec3{at.x + 5, at.y, at.z + 1.5f}, Vec3{}));
    send_together(a, shots);
    wait_seconds(0.5);
    server_command(server, "say 0 255 sync");
    Bytes chat;
    ASSERT_TRUE(next(b, PROTO_CHAT_MESSAGE, &chat));
    for (const Bytes& m : b->all) {
        EXPECT_NE(m[0], PROTO_SET_HP);
        EXPECT_NE(m[0], PROTO_KILL_ACTION);
    }
    EXPECT_TRUE(a->connected);
    EXPECT_EQ(server_command(server, "bots 3").substr(0, 6), "error:");
    EXPECT_EQ(server_stats(server).bots, 0);
}

// One builder's flood in build mode: its edits are taken at a bounded rate,
// so others hear the server between them; its lines go out as lines; a
// receiver that fell behind gets each changed cell once, as it is now.
TEST_F(Fixture, BuildModeFloodsAreTakenFairly) {
    ServerOptions o;
    o.build = true;
    start(o);
    TestClient* a = client();
    TestClient* w = client();
    TestClient* slow = client();
    int ia = join(a, 0, 0, "Flooder");
    int iw = join(w, 1, 0, "Watcher");
    int is = join(slow, 1, 0, "Slow");
    ASSERT_GE(ia, 0);
    ASSERT_GE(iw, 0);
    ASSERT_GE(is, 0);
    const uint8_t me = (uint8_t)ia;
    // 400 cells high in the air, recoloured and rebuilt over and over, and
    // 20 lines of 64 cells: 12,020 edits at once.
    std::vector<Bytes> flood;
    for (int round = 0; round < 30; round++)
        for (int c = 0; c < 400; c++) {
            flood.push_back({PROTO_SET_COLOR, me, (uint8_t)round, (uint8_t)c, 0x40});
            flood.push_back(proto_block_action(me, 0, 100 + c % 20, 100 + c / 20, 8));
        }
    // (through the cells above, so each line finds some taken)
    for (int k = 0; k < 20; k++) flood.push_back(proto_block_line(me, 90, 100 + k, 8, 153, 100 + k, 8));
    a->inbox.clear();
    w->inbox.clear();
    slow->inbox.clear();
    slow->paused = true;
    send_together(a, flood);
    // The watcher hears the server's word long before the flood is through.
    ASSERT_TRUE(until([&] { return server_stats(server).messages_received > 1000; }));
    server_command(server, "say 0 255 between");
    int lines = 0, actions_before_chat = 0;
    bool chat = false;
    ASSERT_TRUE(until([&] {
        while (!w->inbox.empty()) {
            Bytes m = w->inbox.front();
            w->inbox.pop_front();
            if (m[0] == PROTO_CHAT_MESSAGE) chat = true;
            if (m[0] == PROTO_BLOCK_ACTION && !chat) actions_before_chat++;
            if (m[0] == PROTO_BLOCK_LINE) lines++;
        }
        return lines == 20;
    }, 30));
    EXPECT_TRUE(chat);
    EXPECT_LT(actions_before_chat, 12000 / 2) << "the server's line waited behind the whole flood";
    // Every line as one message, none split into its cells (the watcher
    // may fall behind in the first burst and get some cells as they are).
    int actions = 0;
    for (const Bytes& m : w->all) actions += m[0] == PROTO_BLOCK_ACTION && m[1] == me;
    EXPECT_LE(actions, 12000);
    // The slow one gets the cells as they are now, each once, and is kept.
    slow->paused = false;
    wait_seconds(3.0);
    int slow_actions = 0, slow_lines = 0;
    for (const Bytes& m : slow->all) {
        slow_actions += m[0] == PROTO_BLOCK_ACTION;
        slow_lines += m[0] == PROTO_BLOCK_LINE;
    }
    EXPECT_FALSE(slow->disconnected);
    EXPECT_LT(slow_actions + slow_lines, 12020 / 2) << "every message sent to the one that fell behind";
    // Both see each cell in the colour the server has: the last colour told
    // before its last build.
    ServerMap* map = server_map(server);
    for (const TestClient* c : {w, slow}) {
        std::map<int, uint32_t> colour_of; // player -> colour last told
        std::map<std::array<int, 3>, uint32_t> painted;
        for (const Bytes& m : c->all) {
            if (m[0] == PROTO_SET_COLOR && m.size() >= 5) colour_of[m[1]] = (uint32_t)m[2] | m[3] << 8 | m[4] << 16;
            if (m[0] == PROTO_BLOCK_ACTION && m[2] == 0)
                painted[{(int)u32_at(m, 3), (int)u32_at(m, 7), (int)u32_at(m, 11)}] = colour_of[m[1]];
        }
        int wrong = 0;
        for (int k = 0; k < 400; k++) {
            std::array<int, 3> cell{100 + k % 20, 100 + k / 20, 8};
            wrong += !painted.count(cell) || painted[cell] != (mapgen_color(*map->world, cell[0], cell[1], cell[2]) & 0xFFFFFF);
        }
        EXPECT_EQ(wrong, 0) << (c == w ? "watcher" : "slow");
    }
}

TEST_F(Fixture, BuildersFlyWhereTheyReportWithinTheMap) {
    ServerOptions o;
    o.build = true;
    start(o);
    TestClient* a = client();
    TestClient* w = client();
    int ia = join(a, 0, 0, "Flyer");
    ASSERT_GE(join(w, 1, 0, "Watcher"), 0);
    // Where the watcher's world updates put the flyer, after a while.
    auto seen_at = [&](Vec3* at) {
        wait_seconds(1.5);
        w->inbox.clear();
        Bytes u;
        if (!next(w, PROTO_WORLD_UPDATE, &u)) return false;
        for (size_t e = 1; e + 25 <= u.size(); e += 25)
            if (u[e] == ia) {
                *at = Vec3{f32_at(u, e + 1), f32_at(u, e + 5), f32_at(u, e + 9)};
                return true;
            }
        return false;
    };
    a->send(proto_position(Vec3{256, 256, 5}));
    Vec3 at;
    ASSERT_TRUE(seen_at(&at));
    EXPECT_NEAR(at.z, 5.0f, 0.01f) << "pulled down";
    a->send(proto_position(Vec3{3e38f, -3e38f, 3e38f}));
    ASSERT_TRUE(seen_at(&at));
    EXPECT_EQ(at.x, 512.0f);
    EXPECT_EQ(at.y, 0.0f);
    EXPECT_EQ(at.z, 64.0f);
}

TEST_F(Fixture, BuildsAndDigsAreCheckedForReachDepthToolAndRate) {
    start();
    TestClient* a = client();
    int ia = join(a, 0, 0, "Builder");
    ServerMap* map = server_map(server);
    Vec3 at = spawn_of(a, ia);
    int x = (int)at.x, y = (int)at.y;
    struct Case {
        const char* what;
        uint8_t tool, action;
        int dx;      // the cell, beside the player's column
        int z;       // -1: just above the column's top
        double wait; // seconds since the last action of the test
        const char* result;
    } cases[] = {
        {"build with the gun in hand", 2, 0, 2, -1, 0, "ignored: not holding a block"},
        {"build seven blocks away", 1, 0, 7, -1, 0.11, "ignored: out of reach"},
        {"build at depth 62", 1, 0, 2, 62, 0.11, "ignored: outside the buildable world"},
        {"build", 1, 0, 2, -1, 0.11, "applied"},
        {"build again at once", 1, 0, 3, -1, 0, "early"},
        {"dig with the block in hand", 1, 2, 2, -2, 0.11, "ignored: not holding the spade"},
        {"destroy with the spade", 0, 1, 2, -2, 0.11, "applied"},
    };
    int tool = -1;
    for (const Case& k : cases) {
        if (k.wait > 0) wait_seconds(k.wait);
        if (k.tool != tool) deliver(a, {PROTO_SET_TOOL, (uint8_t)ia, k.tool});
        tool = k.tool;
        int cx = x + k.dx, top = smap_top(*map, cx, y);
        int z = k.z == -1 ? top - 1 : (k.z == -2 ? top : k.z);
        deliver(a, proto_block_action((uint8_t)ia, k.action, cx, y, z));
        auto acts = actions_of(record(), ia);
        ASSERT_FALSE(acts.empty()) << k.what;
        EXPECT_EQ(acts.back()["result"], k.result) << k.what;
    }
}

TEST_F(Fixture, WorldUpdatesFitOneDatagramEach) {
    ServerOptions o;
    o.bots = 60;
    o.max_players = 64;
    start(o);
    TestClient* c = client();
    join(c, 0);
    c->inbox.clear();
    std::set<int> ids;
    int messages = 0;
    ASSERT_TRUE(until([&] {
        while (!c->inbox.empty()) {
            Bytes m = c->inbox.front();
            c->inbox.pop_front();
            if (m[0] != PROTO_WORLD_UPDATE) continue;
            messages++;
            EXPECT_LE(m.size(), 1400u - 28u) << "one datagram, not reliable fragments";
            EXPECT_EQ((m.size() - 1) % 25, 0u);
            EXPECT_NE((m.size() - 1) % 24, 0u);
            for (size_t e = 1; e < m.size(); e += 25) ids.insert(m[e]);
        }
        return ids.size() == 60u;
    }));
    EXPECT_GE(messages, 2);
}

TEST_F(Fixture, TransfersWaitTheirTurnAndAllFinish) {
    start();
    std::vector<TestClient*> many;
    for (int i = 0; i < 16; i++) {
        many.push_back(client());
        many.back()->start(server_port(server), 3);
    }
    int most_queued = 0;
    ASSERT_TRUE(until([&] {
        most_queued = std::max(most_queued, server_stats(server).transfers_queued);
        int done = 0;
        for (TestClient* c : many)
            for (const Bytes& m : c->all)
                if (m[0] == PROTO_STATE_DATA) done++;
        return done == 16;
    }, 60));
    EXPECT_GT(most_queued, 0) << "some waited for a transfer slot";
    EXPECT_EQ(server_stats(server).transfers_done, 16u);
}

TEST_F(Fixture, EveryConnectionToAFullServerHearsSo) {
    ServerOptions o;
    o.max_players = 2;
    start(o);
    std::vector<TestClient*> many;
    for (int i = 0; i < 40; i++) {
        many.push_back(client());
        many.back()->start(server_port(server), 3);
    }
    int full = 0, in = 0;
    ASSERT_TRUE(until([&] {
        full = in = 0;
        for (TestClient* c : many) {
            full += c->disconnected && c->disconnect_code == 4;
            in += c->connected;
        }
        return full == 38 && in == 2;
    }, 20)) << full << " refused as full, " << in << " in";
}

TEST_F(Fixture, OverlongMessagesAreDroppedAndRecordedShort) {
    start();
    TestClient* c = client();
    int id = join(c, 0);
    Bytes huge(4000, 'x');
    huge[0] = PROTO_CHAT_MESSAGE;
    huge[1] = (uint8_t)id;
    huge[2] = 0;
    huge.back() = 0;
    deliver(c, huge);
    auto lines = record();
    ASSERT_FALSE(lines.empty());
    const auto& last = lines.back();
    EXPECT_EQ(last["ok"], false);
    EXPECT_LT(last.dump().size(), 400u);
}

TEST_F(Fixture, GrenadesAreCheckedForToolSupplyReachAndRate) {
    start();
    TestClient* a = client();
    int ia = join(a, 0, 0, "Thrower");
    Vec3 at = spawn_of(a, ia);
    struct Case {
        const char* what;
        uint8_t tool;
        float dx;    // where it is thrown from, beside the player
        double wait; // seconds before it
        const char* result;
    } cases[] = {
        {"with the gun in hand", 2, 0, 0, "ignored: not holding a grenade"},
        {"from afar", 3, 20, 0, "ignored: thrown from afar"},
        {"the first", 3, 0, 0, "applied"},
        {"another at once", 3, 0, 0, "early"},
        {"after a second", 3, 0, 1.05, "applied"},
        {"the third", 3, 0, 1.05, "applied"},
        {"none left", 3, 0, 1.05, "ignored: none left"},
    };
    int tool = -1;
    for (const Case& k : cases) {
        if (k.wait > 0) wait_seconds(k.wait);
        if (k.tool != tool) deliver(a, {PROTO_SET_TOOL, (uint8_t)ia, k.tool});
        tool = k.tool;
        // A long fuse up in the air, so that nothing explodes meanwhile.
        deliver(a, proto_grenade((uint8_t)ia, 3.0f, Vec3{at.x + k.dx, at.y, at.z}, Vec3{0, 0, -0.5f}));
        auto acts = actions_of(record(), ia);
        ASSERT_FALSE(acts.empty()) << k.what;
        EXPECT_EQ(acts.back()["message"], "PacketGrenade") << k.what;
        EXPECT_EQ(acts.back()["result"], k.result) << k.what;
    }
}

TEST_F(Fixture, AStalledDownloadHoldsABoundedAmount) {
    start();
    TestClient* a = client();
    int ia = join(a, 0, 0, "Flooder");
    TestClient* c = client();
    c->start(server_port(server), 3);
    Bytes ms;
    ASSERT_TRUE(next(c, PROTO_MAP_START, &ms));
    c->paused = true;
    // Traffic the others would get: none of it waits for the stalled client.
    for (int i = 0; i < 3000; i++) a->send({PROTO_INPUT_DATA, (uint8_t)ia, (uint8_t)(i & 0x3F)});
    for (int i = 0; i < 5; i++) a->send(proto_chat_request(ia, std::string(150, 'c')));
    uint64_t before = server_stats(server).messages_received;
    ASSERT_TRUE(until([&] { return server_stats(server).messages_received >= before + 3000; }));
    EXPECT_LE(server_stats(server).largest_backlog, 256u * 1024 + 8200) << "the transfer window, no more";
    c->paused = false;
    Bytes state;
    ASSERT_TRUE(next(c, PROTO_STATE_DATA, &state, 20));
}


TEST_F(Fixture, ControlPortWantsTheTokenAndMapFilesMustBeMaps) {
    ServerOptions o;
    o.control_port = (uint16_t)harness::free_port(true);
    start(o);
    std::string token = server_control_token(server);
    ASSERT_EQ(token.size(), 32u);
    auto converse = [&](const std::string& lines) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(server_control_port(server));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, (sockaddr*)&a, sizeof a), 0);
        send(fd, lines.data(), lines.size(), 0);
        fcntl(fd, F_SETFL, O_NONBLOCK);
        std::string got;
        int want = (int)std::count(lines.begin(), lines.end(), '\n');
        until([&] {
            char buf[4096];
            ssize_t n;
            while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, n);
            return (int)std::count(got.begin(), got.end(), '\n') >= want || n == 0;
        }, 5);
        close(fd);
        return got;
    };
    std::string refused = converse("status\nquit\n");
    EXPECT_EQ(refused.substr(0, 6), "error:");
    EXPECT_EQ(refused.find("\nok"), std::string::npos) << refused;
    EXPECT_TRUE(server_running(server));
    std::string served = converse("token " + token + "\nstatus\n");
    EXPECT_EQ(served.substr(0, 3), "ok\n");
    EXPECT_NE(served.find("ok map 'seed 1'"), std::string::npos) << served;

    EXPECT_EQ(server_command(server, "map file /etc/passwd").substr(0, 6), "error:");
    EXPECT_EQ(server_map(server)->name, "seed 1");
}

// ---- what one client may make the server do ----

TEST_F(Fixture, JoinWaitsForTheWholeMapAndTheHandshake) {
    start();
    TestClient* c = client();
    c->start(server_port(server), 3);
    Bytes ms;
    ASSERT_TRUE(next(c, PROTO_MAP_START, &ms));
    // In the middle of the transfer (the client takes no more of it): the
    // join request and a chat line are ignored.
    c->paused = true;
    c->send(proto_join(0, 0, 0, "Early"));
    c->send(proto_chat_request(0, "too early"));
    uint64_t before = server_stats(server).messages_received;
    ASSERT_TRUE(until([&] { return server_stats(server).messages_received >= before + 2; }));
    c->paused = false;
    Bytes state;
    ASSERT_TRUE(next(c, PROTO_STATE_DATA, &state, 20));
    // The map is there, the challenge not answered: still ignored.
    deliver(c, proto_join(0, 0, 0, "Unanswered"));
    EXPECT_NE(server_command(server, "status").find("loading"), std::string::npos);
    answer_handshake(c);
    c->send(proto_join(0, 0, 0, "Answered"));
    ASSERT_TRUE(until([&] { return created_name(c, 0) == "Answered"; }));
    for (const Bytes& b : c->all) EXPECT_NE(b[0], PROTO_CHAT_MESSAGE) << "the early chat went nowhere";
}

TEST_F(Fixture, StatesAreRelayedOnChangeAndAtAClientsRate) {
    start();
    TestClient* a = client();
    TestClient* b = client();
    int ia = join(a, 0, 0, "Flooder");
    join(b, 1, 0, "Watcher");
    auto count = [&](uint8_t id) {
        int n = 0;
        for (const Bytes& m : b->all) n += m[0] == id && m[1] == ia;
        return n;
    };
    // Unchanged states go nowhere.
    for (int i = 0; i < 20; i++) a->send({PROTO_SET_TOOL, (uint8_t)ia, 2});
    for (int i = 0; i < 20; i++) a->send({PROTO_INPUT_DATA, (uint8_t)ia, 0});
    // A flood of changes: the watcher gets a few a second, and the last.
    double t0 = seconds();
    for (int i = 0; i < 2000; i++) a->send({PROTO_SET_TOOL, (uint8_t)ia, (uint8_t)(i & 1)});
    a->send({PROTO_SET_TOOL, (uint8_t)ia, 3});
    uint64_t before = server_stats(server).messages_received;
    ASSERT_TRUE(until([&] { return server_stats(server).messages_received >= before + 2001; }, 30));
    auto last_tool = [&] {
        int tool = -1;
        for (const Bytes& m : b->all)
            if (m[0] == PROTO_SET_TOOL && m[1] == ia) tool = m[2];
        return tool;
    };
    ASSERT_TRUE(until([&] { return last_tool() == 3; })) << "the latest tool arrives";
    double took = seconds() - t0;
    EXPECT_LE(count(PROTO_SET_TOOL), 4 + 10 * took + 2) << "over " << took << " s";
    EXPECT_EQ(count(PROTO_INPUT_DATA), 0);

    // A colour waiting for its relay goes out before the build in it.
    Vec3 at = spawn_of(a, ia);
    ServerMap* map = server_map(server);
    int x = (int)at.x + 2, y = (int)at.y, z = smap_top(*map, x, y) - 1;
    a->send({PROTO_SET_TOOL, (uint8_t)ia, 1});
    for (int i = 0; i < 30; i++) a->send({PROTO_SET_COLOR, (uint8_t)ia, (uint8_t)i, 0, 0});
    a->send(proto_block_action((uint8_t)ia, 0, x, y, z));
    Bytes got;
    ASSERT_TRUE(next(b, PROTO_BLOCK_ACTION, &got));
    Bytes colour;
    for (const Bytes& m : b->all) {
        if (m[0] == PROTO_SET_COLOR && m[1] == ia) colour = m;
        if (m[0] == PROTO_BLOCK_ACTION) break;
    }
    ASSERT_EQ(colour.size(), 5u);
    EXPECT_EQ(colour[2], 29) << "the colour the block was built in";
}

TEST_F(Fixture, FacingsAreUnitLengthAndNumbersThatAreNotFiniteKick) {
    start();
    TestClient* a = client();
    TestClient* b = client();
    int ia = join(a, 0, 0, "Turner");
    join(b, 1, 0, "Watcher");
    auto facing_seen = [&](Vec3* out) {
        for (auto it = b->all.rbegin(); it != b->all.rend(); ++it)
            if ((*it)[0] == PROTO_WORLD_UPDATE)
                for (size_t k = 1; k + 25 <= it->size(); k += 25)
                    if ((*it)[k] == ia) {
                        *out = Vec3{f32_at(*it, k + 13), f32_at(*it, k + 17), f32_at(*it, k + 21)};
                        return true;
                    }
        return false;
    };
    struct Case { Vec3 sent, seen; } cases[] = {
        {{3e38f, 0, 0}, {1, 0, 0}},
        {{0, -3e38f, 3e38f}, {0, -0.70710678f, 0.70710678f}},
        {{1e-45f, 0, 0}, {0, -0.70710678f, 0.70710678f}}, // no usable length: the last facing stays
        {{0, 0, 2}, {0, 0, 1}},
    };
    for (const Case& k : cases) {
        deliver(a, proto_orientation(k.sent));
        b->all.clear();
        Vec3 v;
        ASSERT_TRUE(until([&] { return facing_seen(&v); }));
        EXPECT_NEAR(v.x, k.seen.x, 1e-5);
        EXPECT_NEAR(v.y, k.seen.y, 1e-5);
        EXPECT_NEAR(v.z, k.seen.z, 1e-5);
    }
    // Any number that is not finite is a kick, as for a position: a chat line, then code 10.
    const float nan = std::nanf(""), inf = INFINITY;
    const Bytes bad[] = {proto_orientation(Vec3{nan, 0, 0}), proto_orientation(Vec3{0, inf, 0}),
                         proto_grenade(0, nan, Vec3{1, 1, 1}, Vec3{0, 0, 0}),
                         proto_grenade(0, 1, Vec3{1, 1, 1}, Vec3{0, -inf, 0})};
    for (const Bytes& msg : bad) {
        TestClient* c = client();
        int id = join(c, 0, 0, "Bad");
        Bytes m = msg;
        if (m[0] == PROTO_GRENADE) m[1] = (uint8_t)id;
        c->send(m);
        ASSERT_TRUE(until([&] { return c->disconnected; })) << proto_hex(m.data(), m.size());
        EXPECT_EQ(c->disconnect_code, 10u);
        bool reason = false;
        for (const Bytes& r : c->all) reason |= r[0] == PROTO_CHAT_MESSAGE && r[1] == 255 && r[2] == 2;
        EXPECT_TRUE(reason);
    }
}

TEST_F(Fixture, StatusEscapesNamesAsTheLogDoes) {
    start();
    TestClient* a = client();
    TestClient* b = client();
    join(a, 0, 0, "\x1b[2J");
    join(b, 1, 0, "a] [9 b team=1");
    std::string status = server_command(server, "status");
    EXPECT_EQ(status.find('\x1b'), std::string::npos) << status;
    EXPECT_NE(status.find("[0 \\x1B\\x5B2J team=0"), std::string::npos) << status;
    EXPECT_NE(status.find("[1 a\\x5D\\x20\\x5B9\\x20b\\x20team=1 team=1"), std::string::npos) << status;
    EXPECT_EQ(std::count(status.begin(), status.end(), '['), 2) << status;
}

TEST_F(Fixture, StrictModeDisconnectsForAMessageThatFailsToParse) {
    ServerOptions o;
    o.strict = true;
    start(o);
    const Bytes bad[] = {{PROTO_SET_TOOL, 0}, {PROTO_WORLD_UPDATE, 1, 2, 3}, {PROTO_SET_TOOL, 0, 9}};
    for (const Bytes& msg : bad) {
        TestClient* c = client();
        int id = join(c, 0, 0, "Sloppy");
        Bytes m = msg;
        m[1] = (uint8_t)id;
        c->send(m);
        ASSERT_TRUE(until([&] { return c->disconnected; })) << proto_hex(m.data(), m.size());
        EXPECT_EQ(c->disconnect_code, 10u);
        bool reason = false;
        for (const Bytes& r : c->all) reason |= r[0] == PROTO_CHAT_MESSAGE && r[1] == 255 && r[2] == 2;
        EXPECT_TRUE(reason) << "a chat line before the disconnect";
    }
    // Well-formed messages keep a client, even those the rules refuse.
    TestClient* c = client();
    int id = join(c, 0, 0, "Careful");
    deliver(c, {PROTO_SET_TOOL, (uint8_t)id, 2});
    deliver(c, {PROTO_HIT, (uint8_t)id, 0});
    wait_seconds(0.3);
    EXPECT_FALSE(c->disconnected);
}

TEST_F(Fixture, OneClientCannotGrowTheLogFasterThanAFewLinesASecond) {
    start();
    char path[] = "/tmp/cragmoor_server_logXXXXXX";
    int fd = mkstemp(path);
    FILE* log = fdopen(fd, "w+");
    log_set_file(log);
    TestClient* c = client();
    int id = join(c, 0, 0, "Chatty");
    uint64_t before = server_stats(server).messages_received;
    double t0 = seconds();
    for (int i = 0; i < 500; i++) {
        c->send({PROTO_VERSION_SEND, 0x43, 0, 1, 4, 'C', 'r', 'a', 'g'});
        c->send({PROTO_EXT_INFO, 1, 0xC0, 1});
        c->send(proto_position(Vec3{100, 100, 30}));
        c->send({PROTO_HANDSHAKE_RETURN, 1, 2, 3, 4});
        c->send({PROTO_CHANGE_TEAM, (uint8_t)id, (uint8_t)(i & 1)});
        if (i % 50 == 0) pump();
    }
    until([&] { return server_stats(server).messages_received >= before + 2500; }, 30);
    double took = seconds() - t0;
    log_set_file(nullptr);
    fflush(log);
    std::string text;
    rewind(log);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, log)) > 0) text.append(buf, n);
    fclose(log);
    unlink(path);
    auto lines_with = [&](const std::string& what) {
        int k = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) k++;
        return k;
    };
    EXPECT_EQ(lines_with("runs client"), 1);
    EXPECT_EQ(lines_with("extensions"), 1);
    int lines = (int)std::count(text.begin(), text.end(), '\n');
    EXPECT_LE(lines, 20 + 8 * took) << "2500 messages in " << took << " s\n" << text;
}

TEST_F(Fixture, ControlLoginHasALengthADeadlineAndFewPlaces) {
    ServerOptions o;
    o.control_port = (uint16_t)harness::free_port(true);
    start(o);
    auto open_control = [&] {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(server_control_port(server));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fcntl(fd, F_SETFL, O_NONBLOCK);
        int r = connect(fd, (sockaddr*)&a, sizeof a);
        EXPECT_TRUE(r == 0 || errno == EINPROGRESS);
        pump(); // the server accepts it
        return fd;
    };
    // Closed by the server: the reply read, then the end of the stream.
    auto closed = [&](int fd, std::string* got) {
        char buf[256];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got->append(buf, n);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    };
    // More than 64 bytes without the token line.
    int talker = open_control();
    std::string junk(100000, 'x');
    send(talker, junk.data(), junk.size(), MSG_NOSIGNAL);
    std::string said;
    EXPECT_TRUE(until([&] { return closed(talker, &said); }));
    EXPECT_EQ(said.substr(0, 6), "error:");
    close(talker);
    // Silent ones: eight wait, the ninth is sent away at once, all eight go after about 5 s.
    std::vector<int> silent;
    for (int i = 0; i < 8; i++) silent.push_back(open_control());
    pump();
    int ninth = open_control();
    std::string busy;
    EXPECT_TRUE(until([&] { return closed(ninth, &busy); }));
    EXPECT_NE(busy.find("too many"), std::string::npos) << busy;
    close(ninth);
    double t0 = seconds();
    for (int fd : silent) {
        std::string got;
        EXPECT_TRUE(until([&] { return closed(fd, &got); }, 30));
        EXPECT_NE(got.find("in time"), std::string::npos) << got;
        close(fd);
    }
    EXPECT_GE(seconds() - t0, 3.0);
    // And the token still opens the port.
    int fd = open_control();
    std::string got = login_status(fd);
    close(fd);
    EXPECT_EQ(got.substr(0, 3), "ok\n") << got;
}

TEST_F(Fixture, ControlLoginPlacesAreCountedPerLocalUser) {
    if (getuid() != 0) GTEST_SKIP() << "needs another user: run as root";
    ServerOptions o;
    o.control_port = (uint16_t)harness::free_port(true);
    start(o);
    uint16_t port = server_control_port(server);
    auto dial = [port] {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(fd, (sockaddr*)&a, sizeof a) == 0 ? fd : (close(fd), -1);
    };
    // Another user holds twelve connections without a token.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setuid(65534) != 0) _exit(1);
        std::vector<int> held;
        for (int i = 0; i < 12; i++) held.push_back(dial());
        char c = 'r';
        (void)!write(ready[1], &c, 1);
        (void)!read(done[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    double end = seconds() + 0.5;
    until([&] { return seconds() > end; });
    // The server's own user still gets in.
    int fd = dial();
    ASSERT_GE(fd, 0);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    std::string got = login_status(fd);
    close(fd);
    EXPECT_EQ(got.substr(0, 3), "ok\n") << got;
    (void)!write(done[1], &c, 1);
    waitpid(child, nullptr, 0);
    for (int p : {ready[0], ready[1], done[0], done[1]}) close(p);
}

TEST_F(Fixture, StalledClientsGiveTheirPlacesToHonestOnes) {
    ServerOptions o;
    o.max_players = 20;
    start(o);
    // Ten that take nothing after the connection and ten that stop at the
    // start of the map: together more than the transfer slots and all the
    // player places.
    std::vector<TestClient*> stalled;
    for (int i = 0; i < 10; i++) {
        stalled.push_back(client());
        stalled.back()->stall_on_connect = true;
        stalled.back()->start(server_port(server), 3);
    }
    for (int i = 0; i < 10; i++) {
        TestClient* c = client();
        c->start(server_port(server), 3);
        Bytes ms;
        ASSERT_TRUE(next(c, PROTO_MAP_START, &ms));
        c->paused = true;
        stalled.push_back(c);
    }
    ASSERT_TRUE(until([&] { return server_stats(server).clients == 20; }));
    wait_seconds(1.2);
    // An honest one gets in and has the map while the stalled are still there.
    TestClient* honest = client();
    int id = join(honest, 1, 0, "Honest");
    EXPECT_GE(id, 0);
    EXPECT_FALSE(honest->disconnected);
    EXPECT_EQ(server_stats(server).clients, 20) << "one that acknowledged nothing gave way";
    int refused = 0, dropped = 0;
    for (TestClient* c : stalled) {
        c->paused = false;
        c->poll();
        refused += c->disconnected && c->disconnect_code == 4;
        dropped += c->disconnected && c->disconnect_code == 10;
    }
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(dropped, 1);
}

TEST_F(Fixture, SilentNewcomersGiveTheirPlacesAfterAFewSeconds) {
    ServerOptions o;
    o.max_players = 2;
    start(o);
    // Two that take the first messages (acknowledging them) and then send
    // nothing more, not even ENet's acknowledgements.
    std::vector<TestClient*> silent;
    for (int i = 0; i < 2; i++) {
        TestClient* c = client();
        c->start(server_port(server), 3);
        Bytes ms;
        ASSERT_TRUE(next(c, PROTO_MAP_START, &ms));
        c->paused = true;
        silent.push_back(c);
    }
    wait_seconds(4.0);
    TestClient* honest = client();
    int id = join(honest, 1, 0, "Honest");
    EXPECT_GE(id, 0);
    EXPECT_FALSE(honest->disconnected);
    EXPECT_NE(honest->disconnect_code, 4u) << "refused as full";
}

TEST_F(Fixture, AFloodOfConnectionsLogsAFewLinesASecond) {
    ServerOptions o;
    o.max_players = 64;
    start(o);
    char path[] = "/tmp/cragmoor_server_logXXXXXX";
    int fd = mkstemp(path);
    FILE* log = fdopen(fd, "w+");
    log_set_file(log);
    double t0 = seconds();
    std::vector<TestClient*> many;
    for (int i = 0; i < 60; i++) {
        many.push_back(client());
        many.back()->start(server_port(server), 3);
    }
    EXPECT_TRUE(until([&] { return server_stats(server).clients == 60; }));
    for (TestClient* c : many) enet_peer_disconnect(c->peer, 0);
    EXPECT_TRUE(until([&] { return server_stats(server).clients == 0; }));
    double took = seconds() - t0;
    log_set_file(nullptr);
    fflush(log);
    std::string text;
    rewind(log);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, log)) > 0) text.append(buf, n);
    fclose(log);
    unlink(path);
    int lines = (int)std::count(text.begin(), text.end(), '\n');
    EXPECT_LE(lines, 10 + 6 * took) << "60 connections in " << took << " s\n" << text;
}

TEST_F(Fixture, AClientThatServicesOnceASecondKeepsItsTransferSlot) {
    start();
    char path[] = "/tmp/cragmoor_server_logXXXXXX";
    int fd = mkstemp(path);
    FILE* log = fdopen(fd, "w+");
    log_set_file(log);
    TestClient* slow = client();
    slow->period = 1.2;
    slow->start(server_port(server), 3);
    Bytes ms;
    EXPECT_TRUE(next(slow, PROTO_MAP_START, &ms, 20));
    wait_seconds(8.0);
    log_set_file(nullptr);
    fflush(log);
    std::string text;
    rewind(log);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, log)) > 0) text.append(buf, n);
    fclose(log);
    unlink(path);
    EXPECT_EQ(text.find("made no progress"), std::string::npos) << text;
}

TEST_F(Fixture, WhatComesDuringAMapChangeIsHeldUpToABound) {
    start();
    // A client of its own thread floods while the map is made.
    std::atomic<bool> stop{false}, connected{false};
    uint16_t port = server_port(server);
    std::thread flood([&] {
        ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
        enet_host_compress_with_range_coder(host);
        ENetAddress a;
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        ENetPeer* peer = enet_host_connect(host, &a, 1, 3);
        Bytes chat = proto_chat_request(0, std::string(800, 'x'));
        while (!stop) {
            ENetEvent ev;
            while (enet_host_service(host, &ev, 0) > 0) {
                if (ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
                if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
            }
            if (connected && peer->state == ENET_PEER_STATE_CONNECTED && enet_list_size(&peer->outgoingCommands) < 1024)
                for (int i = 0; i < 64; i++)
                    enet_peer_send(peer, 0, enet_packet_create(chat.data(), chat.size(), ENET_PACKET_FLAG_RELIABLE));
            enet_host_flush(host);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        enet_peer_reset(peer);
        enet_host_destroy(host);
    });
    EXPECT_TRUE(until([&] { return server_stats(server).messages_received > 500; }));
    std::string reply = server_command(server, "map seed 9");
    stop = true;
    flood.join();
    EXPECT_EQ(reply.substr(0, 2), "ok") << reply;
    ServerStats st = server_stats(server);
    EXPECT_GT(st.largest_held, 0u);
    EXPECT_LE(st.largest_held, 64u * 1024 + 1024);
    EXPECT_GT(st.messages_dropped, 0u);
}

TEST(ServerProgram, EndsWhenItsInputCloses) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(in[0], 0);
        close(in[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::string program = std::string(CRAGMOOR_RUN_DIR) + "/cragmoor-server";
        execl(program.c_str(), program.c_str(), "--port", "0", "--seed", "3", (char*)nullptr);
        _exit(127);
    }
    close(in[0]);
    close(in[1]); // the launcher goes away
    int status = 0;
    pid_t done = 0;
    for (double end = seconds() + 30; done == 0 && seconds() < end;) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) usleep(20000); // polling the child's exit
    }
    if (done == 0) kill(pid, SIGKILL), waitpid(pid, &status, 0);
    ASSERT_EQ(done, pid) << "still running after its input closed";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace

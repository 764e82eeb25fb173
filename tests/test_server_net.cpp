// The practice server over ENet, driven by a small client written for these
// tests (not the game's): the join transfer, refusals, malformed messages,
// building, grenades and hits.
#include "server.h"
#include "server_proto.h"

#include <enet/enet.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// The steady clock does not jump when the system time is changed, so deadlines built from it hold.
// Only differences between two readings mean something.
double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Copies the bytes instead of casting the pointer, because message fields start at odd offsets.
// The value is taken in the host's byte order, and the caller makes sure that four bytes exist at
// the offset.
float f32_at(const Bytes& b, size_t off) {
    float v;
    memcpy(&v, b.data() + off, 4);
    return v;
}

// Little-endian: the bytes 01 02 03 04 give 0x04030201. The top byte is made unsigned before the
// shift, so that a value of 0x80 or more does not run into the sign bit of an int.
uint32_t u32_at(const Bytes& b, size_t off) {
    return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | (uint32_t)b[off + 3] << 24;
}

// One ENet connection that only makes progress inside poll(). Messages land both in a queue that
// next() consumes and in a full history, so a test can still look at what an earlier wait dropped.
struct TestClient {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool disconnected = false;
    uint32_t disconnect_code = 0;
    std::deque<Bytes> inbox; // every message received, in order
    // Nothing is removed from here, even across a second start(). Tests search it for the state
    // data and player creations that join() has already taken from the inbox.
    std::vector<Bytes> all;

    // A host with room for one outgoing peer on one channel and no bandwidth limits. Both ends of
    // an ENet connection must use the same compressor, so the range coder is set before
    // connecting.
    TestClient() {
        host = enet_host_create(nullptr, 1, 1, 0, 0);
        enet_host_compress_with_range_coder(host);
    }
    // The reset drops the connection on this side without telling the server. The peer belongs to
    // the host, so it is dealt with before the host is destroyed.
    ~TestClient() {
        if (peer) enet_peer_reset(peer);
        enet_host_destroy(host);
    }
    // The protocol version travels as ENet's connect data, so the server knows it before any
    // message is sent. May be called again after a disconnect, when the host's only peer slot is
    // free again.
    void start(uint16_t port, uint32_t version) {
        ENetAddress a;
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        connected = disconnected = false;
        peer = enet_host_connect(host, &a, 1, version);
    }
    void poll() {
        ENetEvent ev;
        // Each call waits up to 1 ms for an event, which keeps the pumping loops from spinning
        // while idle; the loop then drains whatever is ready.
        while (enet_host_service(host, &ev, 1) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected = true;
                connected = false;
                disconnect_code = ev.data;
                // ENet has already reset the peer when it reports the disconnect. Clearing the
                // pointer keeps the destructor from resetting it once more.
                peer = nullptr;
            }
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                // The bytes are copied out because the receiver owns the packet and has to destroy
                // it below.
                Bytes b(ev.packet->data, ev.packet->data + ev.packet->dataLength);
                inbox.push_back(b);
                all.push_back(b);
                enet_packet_destroy(ev.packet);
            }
        }
    }
    // Reliable messages on one channel arrive in the order sent, which several tests use: the
    // answer to a later message shows that the earlier ones were handled. The flush sends at once
    // instead of at the next poll(). Needs a live peer.
    void send(const Bytes& b) {
        ENetPacket* p = enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE);
        enet_peer_send(peer, 0, p);
        enet_host_flush(host);
    }
};

// The server lives in the test's own process and thread, so neither side moves unless pump() runs.
// That also lets a test read the server's map directly between pumps without locking.
struct Fixture : ::testing::Test {
    Server* server = nullptr;
    std::string record_path;
    // Owned here and deleted in TearDown(). Pointers are stored, so a client handed to a test
    // stays valid when the vector grows.
    std::vector<TestClient*> clients;

    // Called by each test itself, since options differ. The port, record path and respawn time are
    // overwritten whatever the caller set. A failed assertion in here leaves only this function,
    // not the test.
    void start(ServerOptions o = ServerOptions()) {
        o.port = 0; // an ephemeral port: tests run side by side
        char path[] = "/tmp/cragmoor_server_recordXXXXXX";
        // mkstemp creates the file under a unique name; only the name is needed, so the descriptor
        // is closed straight away.
        int fd = mkstemp(path);
        close(fd);
        record_path = path;
        o.record_path = record_path;
        // Short enough for the tests that wait at most 5 seconds for a respawn.
        o.respawn_seconds = 1;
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
    // The server goes first and does not wait, then each client polls. What a client sends between
    // pumps is therefore handled by the server in the next pump at the earliest.
    void pump() {
        server_service(server, 0);
        for (TestClient* c : clients) c->poll();
    }
    // Pumps until the condition holds or the time is up.
    bool until(const std::function<bool()>& done, double limit = 10) {
        double end = seconds() + limit;
        while (seconds() < end) {
            // The condition is tested after every pump, so it may have side effects: next()
            // removes messages from the inbox in its condition.
            pump();
            if (done()) return true;
        }
        return false;
    }
    // Waits for the next message with this id, dropping the ones before it.
    bool next(TestClient* c, uint8_t id, Bytes* out, double limit = 10) {
        // Messages already queued count too, so a test that wants a fresh one clears the inbox or
        // first waits for something later. The match is removed as well; what follows it stays
        // queued for the next call.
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
        // The player id is the byte after the message id, so a shorter message cannot be read and
        // -1 tells the caller that the join failed.
        if (state.size() < 2) return -1;
        int id = state[1];
        c->send(proto_join(id, team, weapon, name));
        Bytes create;
        // Looks through the inbox without removing anything, so the creation message is still
        // there for a later next(). A caller waiting for a respawn has to get past this one first.
        EXPECT_TRUE(until([&] {
            for (const Bytes& b : c->inbox)
                if (b.size() > 1 && b[0] == PROTO_CREATE_PLAYER && b[1] == id) return true;
            return false;
        }));
        return id;
    }
    // Twelve fixed bytes, then the name and its terminator: "Tester" gives 12 + 6 + 1 = 19 bytes.
    // The last three fixed bytes are the colour as blue, green, red, that is 0xC08040.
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
    // Reads the whole file again on each call, one JSON value per line. Parsing runs without
    // exceptions, so a bad line shows up as a discarded value and fails the expectation with its
    // text.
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

TEST_F(Fixture, JoinTransfersTheServedMapAndAnswersTheJoinRequest) {
    start();
    TestClient* c = client();
    c->start(server_port(server), 3);
    ASSERT_TRUE(until([&] { return c->connected; }));
    Bytes state;
    ASSERT_TRUE(next(c, PROTO_STATE_DATA, &state));

    // The messages before the state data, in order.
    std::vector<Bytes> before(c->all.begin(), c->all.end() - 1);
    // Gives the first position of an id, or -1 when it did not come, which is what the checks
    // against 0 below rely on.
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
    // The id byte, four bytes of size and four of checksum come before the map name, which starts
    // at offset 9.
    ASSERT_GT(ms.size(), 9u);
    uint32_t size = u32_at(ms, 1);
    Bytes compressed;
    for (size_t i = start_at + 1; i < before.size(); i++) {
        ASSERT_EQ(before[i][0], PROTO_MAP_CHUNK) << "only map chunks between the start and the state";
        // Each chunk loses its id byte; the rest is joined in order of arrival to give one
        // compressed stream.
        compressed.insert(compressed.end(), before[i].begin() + 1, before[i].end());
    }
    // The size announced at the start is that of the compressed stream, not of the map after
    // decompression.
    EXPECT_EQ(compressed.size(), size);
    Bytes vxl;
    ASSERT_TRUE(smap_decompress(compressed.data(), compressed.size(), &vxl));
    const ServerMap* map = server_map(server);
    EXPECT_TRUE(vxl == map->vxl) << "the map bytes are exactly the served VXL";
    uint32_t crc = smap_crc32(vxl.data(), vxl.size());
    // The checksum is sent with its high byte first, unlike the little-endian size before it:
    // 0x11223344 travels as 11 22 33 44.
    EXPECT_EQ(ms[5], crc >> 24);
    EXPECT_EQ(ms[6], (crc >> 16) & 255);
    EXPECT_EQ(ms[7], (crc >> 8) & 255);
    EXPECT_EQ(ms[8], crc & 255);
    EXPECT_EQ(std::string((const char*)ms.data() + 9), map->name);

    // The state data: id 0 (first client), capture the intel, 52 bytes of mode data.
    ASSERT_EQ(state.size(), 1u + 31 + 52);
    // The message is 1 + 31 + 52 = 84 bytes. Offset 31, the last byte before the mode data, tells
    // the game mode: 0 here, 1 in the territory control test.
    EXPECT_EQ(state[1], 0);
    EXPECT_EQ(state[31], 0);
    EXPECT_EQ(std::string((const char*)state.data() + 11, 4), "Blue");
    // The intel rests on the map's surface.
    float ix = f32_at(state, 36), iy = f32_at(state, 40), iz = f32_at(state, 44);
    // Height z grows downwards, so the cell at z + 1 is the ground under the intel and the cell at
    // z is the air it sits in.
    EXPECT_TRUE(smap_solid(*map, (int)ix, (int)iy, (int)iz + 1));
    EXPECT_FALSE(smap_solid(*map, (int)ix, (int)iy, (int)iz));

    // No player is created before the client asks to join.
    for (const Bytes& b : c->all) EXPECT_NE(b[0], PROTO_CREATE_PLAYER);
    // The challenge goes back with its payload untouched; only the id byte is replaced.
    Bytes challenge = before[index_of(PROTO_HANDSHAKE_INIT)];
    challenge[0] = PROTO_HANDSHAKE_RETURN;
    c->send(challenge);
    c->send({PROTO_VERSION_SEND, 0x43, 0, 1, 4, 'C', 'r', 'a', 'g'});
    c->send({PROTO_EXT_INFO, 1, 0xC0, 1});
    c->send(proto_join(0, 1, 2, "Tester"));
    Bytes create;
    ASSERT_TRUE(next(c, PROTO_CREATE_PLAYER, &create));
    // Sixteen fixed bytes, then "Tester" with its terminator.
    ASSERT_EQ(create.size(), 16u + 7);
    EXPECT_EQ(create[1], 0);
    // Weapon comes before team in this message, the reverse of the join request, which was sent
    // with team 1 and weapon 2.
    EXPECT_EQ(create[2], 2);
    EXPECT_EQ(create[3], 1);
    EXPECT_EQ(std::string((const char*)create.data() + 16), "Tester");
    // On the surface, on the second team's half of the map.
    float px = f32_at(create, 4), py = f32_at(create, 8), pz = f32_at(create, 12);
    EXPECT_GT(px, 256);
    int top = smap_top(*map, (int)px, (int)py);
    // A player's position is 2.25 above the top solid cell, and up means a smaller z: over a
    // surface at 40 it is about 37.75.
    EXPECT_NEAR(pz + 2.25f, (float)top, 0.5f);

    // Five lines are the connect event and one for each of the four messages sent above. The file
    // is read again after every pump until they are there.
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
    // Waiting by pumping keeps both ENet hosts serviced. A plain sleep would stop the server too,
    // as it runs on this thread.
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
    // The short entries fail while being decoded. The block action near the end has its full 15
    // bytes, three single bytes and three 4-byte coordinates, so it is decoded and fails on its
    // position instead.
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
    // Serves as a marker: the channel is ordered, so once this line comes back the server has been
    // through every bad message before it.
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
            // A refused message is still recorded, with the reason as text.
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
    // The top is the first solid cell and z grows downwards, so top - 1 is the free cell resting
    // on it: a top of 40 puts the block at 39. Action 0 builds, action 1 below removes.
    c->send(proto_block_action((uint8_t)id, 0, x + 2, y, top - 1));
    Bytes echo;
    ASSERT_TRUE(next(c, PROTO_BLOCK_ACTION, &echo));
    // The builder gets its own action back, so the echo also shows that the server accepted and
    // applied it before the map is read.
    EXPECT_EQ(echo, proto_block_action((uint8_t)id, 0, x + 2, y, top - 1));
    EXPECT_TRUE(smap_solid(*map, x + 2, y, top - 1));
    c->send(proto_block_action((uint8_t)id, 1, x + 2, y, top - 1));
    ASSERT_TRUE(next(c, PROTO_BLOCK_ACTION, &echo));
    EXPECT_FALSE(smap_solid(*map, x + 2, y, top - 1));

    // A grenade with no fuse: the 3 x 3 x 3 cube around it goes.
    int gx = x + 3, gy = y + 3, gz = smap_top(*map, gx, gy);
    // With gz at most 60, the lowest layer of the cube is 61, so all 27 cells lie above the layers
    // from 62 down that the loop leaves out.
    ASSERT_LT(gz, 61);
    c->send(proto_grenade((uint8_t)id, 0, Vec3{gx + 0.5f, gy + 0.5f, gz + 0.5f}, Vec3{}));
    Bytes blast;
    ASSERT_TRUE(next(c, PROTO_BLOCK_ACTION, &blast));
    // The blast arrives as a block action too, told apart by action 3.
    EXPECT_EQ(blast[2], 3);
    for (int dz = -1; dz <= 1; dz++)
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                if (gz + dz < 62) {
                    EXPECT_FALSE(smap_solid(*map, gx + dx, gy + dy, gz + dz));
                }
    // A later joiner gets the changed map.
    smap_prepare(map);
    TestClient* d = client();
    d->start(server_port(server), 4);
    Bytes ms;
    ASSERT_TRUE(next(d, PROTO_MAP_START, &ms));
    // Encoded afresh from the changed world, so the checksum is compared with the present map and
    // not with the bytes served at the start.
    Bytes vxl = mapgen_write_vxl(*map->world);
    uint32_t crc = smap_crc32(vxl.data(), vxl.size());
    // The checksum is sent high byte first but read here as little-endian: 0x11223344 is read as
    // 0x44332211, hence the swap.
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
    b->inbox.clear();
    a->send({PROTO_HIT, (uint8_t)ib, 0}); // torso, rifle
    Bytes hp;
    ASSERT_TRUE(next(b, PROTO_SET_HP, &hp));
    // A torso hit with this weapon costs 49, leaving 51.
    EXPECT_EQ(hp[1], 100 - 49);
    EXPECT_EQ(hp[2], 1);
    a->send({PROTO_HIT, (uint8_t)ib, 1}); // head
    Bytes kill;
    ASSERT_TRUE(next(b, PROTO_KILL_ACTION, &kill));
    // The victim's id comes before the killer's.
    EXPECT_EQ(kill, proto_kill_action((uint8_t)ib, (uint8_t)ia, 1, 1));
    Bytes again;
    // Waiting for the kill has already dropped the creations from the joins, so this one is the
    // respawn. Five seconds leave ample room for the one-second delay.
    ASSERT_TRUE(next(b, PROTO_CREATE_PLAYER, &again, 5));
    EXPECT_EQ(again[1], ib);
    // Team mates do not hurt each other.
    TestClient* c = client();
    int ic = join(c, 1, 0, "Mate");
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
    // The command takes the kind and then the sender; the message carries them the other way
    // round, sender at offset 1 and kind at 2.
    EXPECT_EQ(server_command(server, "say 5 255 hello there"), "ok");
    Bytes chat;
    ASSERT_TRUE(next(c, PROTO_CHAT_MESSAGE, &chat));
    EXPECT_EQ(chat[1], 255);
    EXPECT_EQ(chat[2], 5);
    EXPECT_EQ(std::string((const char*)chat.data() + 3), "hello there");
    EXPECT_EQ(server_command(server, "fog 102030"), "ok");
    Bytes fog;
    ASSERT_TRUE(next(c, PROTO_FOG_COLOR, &fog));
    // The command takes red, green, blue in hex, while the message holds a zero byte and then
    // blue, green, red.
    EXPECT_EQ(fog, (Bytes{27, 0, 0x30, 0x20, 0x10}));
    // The first number picks the client; the hex bytes after it are the whole message, beginning
    // with its id.
    EXPECT_EQ(server_command(server, "raw 0 1d 02 03").substr(0, 2), "ok");
    Bytes raw;
    ASSERT_TRUE(next(c, 0x1d, &raw));
    EXPECT_EQ(raw, (Bytes{0x1d, 2, 3}));
    EXPECT_EQ(server_command(server, "raw 0 zz").substr(0, 5), "error");
    EXPECT_EQ(server_command(server, "nonsense").substr(0, 5), "error");

    // A corrupted transfer on a map change: the stream no longer decompresses.
    EXPECT_EQ(server_command(server, "corrupt").substr(0, 2), "ok");
    EXPECT_EQ(server_command(server, "map seed 5").substr(0, 2), "ok");
    Bytes ms, state;
    ASSERT_TRUE(next(c, PROTO_MAP_START, &ms));
    ASSERT_TRUE(next(c, PROTO_STATE_DATA, &state));
    size_t first = 0;
    // The history still holds the transfer from the join, so the last map start is looked for and
    // only chunks after it are joined.
    for (size_t i = 0; i < c->all.size(); i++)
        if (c->all[i][0] == PROTO_MAP_START) first = i;
    Bytes compressed;
    for (size_t i = first; i < c->all.size(); i++)
        if (c->all[i][0] == PROTO_MAP_CHUNK) compressed.insert(compressed.end(), c->all[i].begin() + 1, c->all[i].end());
    // The announced size still fits, so the damage lies in the bytes and only decompression can
    // notice it.
    EXPECT_EQ(compressed.size(), u32_at(ms, 1));
    Bytes out;
    EXPECT_FALSE(smap_decompress(compressed.data(), compressed.size(), &out));

    EXPECT_EQ(server_command(server, "kick 0 20").substr(0, 2), "ok");
    ASSERT_TRUE(until([&] { return c->disconnected; }));
    EXPECT_EQ(c->disconnect_code, 20u);
    EXPECT_EQ(server_command(server, "quit").substr(0, 2), "ok");
    // Quitting only ends the running state; the server object stays valid until TearDown()
    // destroys it.
    EXPECT_FALSE(server_running(server));
}

Bytes position_message(float x, float y, float z) {
    Bytes b = {PROTO_POSITION_DATA};
    for (float v : {x, y, z}) {
        uint8_t raw[4];
        memcpy(raw, &v, 4);
        b.insert(b.end(), raw, raw + 4);
    }
    return b;
}

TEST_F(Fixture, IntelIsPickedUpCapturedAndReturned) {
    start();
    TestClient* c = client();
    int id = join(c, 0);
    Bytes state;
    // join() has already taken the state data out of the inbox, so it is found in the history.
    for (const Bytes& b : c->all)
        if (b[0] == PROTO_STATE_DATA) state = b;
    ASSERT_EQ(state.size(), 84u);
    // The second team's intel at offset 47 of the payload, the first team's base at 59.
    float ix = f32_at(state, 48), iy = f32_at(state, 52), iz = f32_at(state, 56);
    // Offsets into the message are one more than payload offsets because of the id byte: 59
    // becomes 60.
    float bx = f32_at(state, 60), by = f32_at(state, 64), bz = f32_at(state, 68);
    EXPECT_GT(ix, 256);
    EXPECT_LT(bx, 256);
    // A player's position lies above its feet and z grows downwards, so 1.5 is subtracted to stand
    // at the intel. One message is enough to move there.
    c->send(position_message(ix, iy, iz - 1.5f));
    Bytes pickup;
    ASSERT_TRUE(next(c, PROTO_INTEL_PICKUP, &pickup));
    EXPECT_EQ(pickup, (Bytes{PROTO_INTEL_PICKUP, (uint8_t)id}));
    c->send(position_message(bx, by, bz - 1.5f));
    Bytes capture, moved, restock;
    ASSERT_TRUE(next(c, PROTO_INTEL_CAPTURE, &capture));
    EXPECT_EQ(capture, (Bytes{PROTO_INTEL_CAPTURE, (uint8_t)id, 0}));
    // next() drops what it passes over, so these waits have to follow the order in which the
    // server sends: capture, moved intel, restock.
    ASSERT_TRUE(next(c, PROTO_MOVE_OBJECT, &moved));
    EXPECT_EQ(moved[1], 1); // the second team's intel goes home
    EXPECT_EQ(f32_at(moved, 3), ix);
    ASSERT_TRUE(next(c, PROTO_RESTOCK, &restock));
}

TEST_F(Fixture, TerritoryControlStateAndCaptureProgress) {
    ServerOptions o;
    o.mode = SERVER_MODE_TC;
    o.territories = 5;
    start(o);
    TestClient* c = client();
    join(c, 1);
    Bytes state;
    for (const Bytes& b : c->all)
        if (b[0] == PROTO_STATE_DATA) state = b;
    // The 209 bytes are a count and room for 16 records of 13 bytes (1 + 16 * 13), so the size
    // does not depend on the 5 territories asked for.
    ASSERT_EQ(state.size(), 1u + 31 + 209);
    EXPECT_EQ(state[31], 1);
    ASSERT_EQ(state[32], 5);
    // Territory 2 (the middle one) starts neutral; stand on it.
    size_t t = 1 + 32 + 13 * 2; // the id byte, then payload offset 32 + 13 per record
    // Here t is 1 + 32 + 26 = 59. A record is three floats of position and then the owner, so the
    // owner is at 71, with 255 for nobody.
    EXPECT_EQ(state[t + 12], 255);
    c->send(position_message(f32_at(state, t), f32_at(state, t + 4), f32_at(state, t + 8) - 1.5f));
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
    // The path can go as soon as the server is up: the transfer below has to work without the
    // file.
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
    // After the id byte each player takes 25 bytes: a player id and six floats, three of position
    // and three of direction.
    ASSERT_EQ((first.size() - 1) % 25, 0u);
    EXPECT_EQ((first.size() - 1) / 25, 2u); // both bots, not the client itself
    double end = seconds() + 1.5;
    until([&] { return seconds() > end; }, 3);
    ASSERT_TRUE(next(c, PROTO_WORLD_UPDATE, &later));
    ASSERT_EQ(later.size(), first.size());
    float moved = 0, turned = 0;
    for (size_t e = 1; e < first.size(); e += 25) {
        // Sums the changes in the first two coordinates over both bots. Height is left out, so
        // going up or down a step does not count as walking.
        moved += std::fabs(f32_at(first, e + 1) - f32_at(later, e + 1)) + std::fabs(f32_at(first, e + 5) - f32_at(later, e + 5));
        turned += std::fabs(f32_at(first, e + 13) - f32_at(later, e + 13)) + std::fabs(f32_at(first, e + 17) - f32_at(later, e + 17));
    }
    EXPECT_GT(moved, 1.0f);
    EXPECT_GT(turned, 0.01f);
}


// The name in a client's PacketCreatePlayer for that id, or "" when none came.
std::string created_name(const TestClient* c, int id) {
    // Each match overwrites the last, so the most recent name wins. The name starts at offset 16,
    // and shorter messages are skipped.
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
    // The order of the cases matters: every accepted client stays connected and keeps its name, so
    // "Test" from the first case is what makes "TEST" become "TEST1" later.
    for (const Case& k : cases) {
        TestClient* c = client();
        c->start(server_port(server), 3);
        Bytes state;
        ASSERT_TRUE(next(c, PROTO_STATE_DATA, &state)) << k.wanted;
        int id = state[1];
        // Sent by hand because join() expects a player to be created, which does not happen for
        // the kicked names.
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
    // Finds the player's latest creation first, since a respawn may have moved it, and builds on
    // top of the column dx cells away. Returns the colour the server stored as 0xRRGGBB, with the
    // top byte masked off.
    auto build_beside = [&](int dx) {
        Bytes own;
        for (const Bytes& m : a->all)
            if (m[0] == PROTO_CREATE_PLAYER && m[1] == ia) own = m;
        int x = (int)f32_at(own, 4) + dx, y = (int)f32_at(own, 8), z = smap_top(*map, x, y) - 1;
        a->send(proto_block_action((uint8_t)ia, 0, x, y, z));
        // The chat line comes back only after the block action before it was handled, so the map
        // can be read then.
        a->send(proto_chat_request(ia, "built"));
        Bytes chat;
        EXPECT_TRUE(next(a, PROTO_CHAT_MESSAGE, &chat));
        EXPECT_TRUE(smap_solid(*map, x, y, z));
        return mapgen_color(*map->world, x, y, z) & 0xFFFFFF;
    };
    a->send({PROTO_SET_TOOL, (uint8_t)ia, 1});
    // Grey is the colour before any colour message is accepted; the join request's would have been
    // 0xC08040.
    EXPECT_EQ(build_beside(2), 0x6F6F6Fu) << "the join request's colour is not taken";
    a->send({PROTO_SET_COLOR, (uint8_t)ia, 0x33, 0x22, 0x11}); // blue, green, red
    Bytes relayed;
    ASSERT_TRUE(next(b, PROTO_SET_COLOR, &relayed));
    EXPECT_EQ(relayed, (Bytes{PROTO_SET_COLOR, (uint8_t)ia, 0x33, 0x22, 0x11}));
    EXPECT_EQ(build_beside(3), 0x112233u);

    // Dead: a new colour is ignored; respawned, the old one still holds.
    b->send({PROTO_HIT, (uint8_t)ia, 1});
    Bytes kill;
    ASSERT_TRUE(next(a, PROTO_KILL_ACTION, &kill));
    // Sent once the kill has arrived and before the one-second respawn, so the server gets it
    // while the player is dead.
    a->send({PROTO_SET_COLOR, (uint8_t)ia, 0x99, 0x99, 0x99});
    // Marks the end of the other client's history, so that the loop below looks only at what came
    // after the death.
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
    // The reason has to be the very last message and complete. ENet's immediate disconnect
    // discards queued packets, so this fails if the server disconnects before the line is
    // delivered.
    EXPECT_EQ(c->all.back(), proto_chat(255, 2, reason));

    // A reason given with say just before a plain kick is not dropped either.
    TestClient* d = client();
    int idd = join(d, 1);
    // Eleven characters and 79 more make 90, as long as the reason above.
    const std::string other = "Kicked for " + std::string(79, 'x');
    server_command(server, "say 2 255 " + other);
    // Without a code the kick uses 10, as checked below.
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
    // The only place is taken, so the version 3 client must see code 4; code 3 is the answer to a
    // refused version.
    EXPECT_EQ(b->disconnect_code, 4u) << "full, not the wrong protocol";
}

TEST_F(Fixture, StateDataCarriesTheIntelAsPublicServersWriteIt) {
    start();
    TestClient* a = client();
    int ia = join(a, 0, 0, "Carrier");
    Bytes state;
    for (const Bytes& b : a->all)
        if (b[0] == PROTO_STATE_DATA) state = b;
    float ix = f32_at(state, 48), iy = f32_at(state, 52), iz = f32_at(state, 56);
    a->send(position_message(ix, iy, iz - 1.5f));
    Bytes pickup;
    ASSERT_TRUE(next(a, PROTO_INTEL_PICKUP, &pickup));
    // A newcomer: flag bit 0 (the first team carries the second team's
    // intel), the carrier in the second field, the first intel where it lies.
    TestClient* b = client();
    // Connecting is enough, because the state data is sent before the client asks to join.
    b->start(server_port(server), 3);
    Bytes later;
    ASSERT_TRUE(next(b, PROTO_STATE_DATA, &later));
    ASSERT_EQ(later.size(), 84u);
    EXPECT_EQ(later[35], 1);
    EXPECT_EQ(Bytes(later.begin() + 36, later.begin() + 48), Bytes(state.begin() + 36, state.begin() + 48));
    // While the intel is carried, its 12-byte position field holds the carrier's id in the first
    // byte and 11 zero bytes after it, so the later offsets do not move.
    EXPECT_EQ(later[48], ia);
    EXPECT_EQ(Bytes(later.begin() + 49, later.begin() + 60), Bytes(11, 0));
}

} // namespace

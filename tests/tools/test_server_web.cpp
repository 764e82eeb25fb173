// The practice server's list, version and news over HTTP, and its ping and
// LAN answers, read with the client's own HTTP and ping modules.
#include "base/config.h"
#include "base/socket.h"
#include "net/http.h"
#include "net/ping.h"
#include "server.h"
#include "server_web.h"

#include <gtest/gtest.h>

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <lodepng.h>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the practice server inside the test process and checks what it answers over loopback.
// WebServer keeps the server serviced on a thread of its own, fetch polls one GET to its end, and
// base64_decode turns a tile's image text back into PNG bytes for lodepng. The first test reads
// the HTTP documents and ties their addresses to the ports really in use. The second needs a game
// port in the LAN range and gathers ping and LAN answers through a callback into statics behind a
// mutex.
constexpr int LAN_FIRST_PORT = 32880, LAN_LAST_PORT = 32889; // where LAN requests go

// A steady clock, so a change of the system time cannot stretch or cut short the deadlines built
// on it.
double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A server on its own thread.
class WebServer {
public:
    explicit WebServer(uint16_t port) : WebServer([port] {
        ServerOptions o;
        o.port = port;
        o.http_port = 0;
        o.bots = 2;
        return o;
    }()) {}
    explicit WebServer(const ServerOptions& o) {
        server_ = server_create(o);
        if (server_)
            thread_ = std::thread([this] {
                while (!stop_)
                    server_service(server_, 2);
            });
    }
    ~WebServer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        server_destroy(server_);
    }
    Server* get() const { return server_; }
    std::string url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(web_port(server_)) + path;
    }

private:
    Server* server_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_ {false};
};

// GETs a document; the status and the body.
int fetch(const std::string& url, std::string* body) {
    HttpRequest* r = http_request_start(url.c_str(), 0);
    if (!r)
        return -1;
    double end = now_seconds() + 10;
    int status;
    while ((status = http_request_poll(r)) == REQUEST_PENDING && now_seconds() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    *body = r->response ? std::string(r->response, r->response_size) : "";
    // Copied out before the request is freed.
    int code = r->status_code;
    http_request_free(r);
    // A request that did not end in REQUEST_DONE gives its code negated, so a 404 comes back as
    // -404 and a 200 means a finished request.
    return status == REQUEST_DONE ? code : -code;
}

// Each character adds six bits and a byte leaves once eight are waiting. For "TW", 19 and 22 make
// 1238 with 12 bits held; shifted right by 4 that is 77, 'M', and 4 bits stay. Padding and line
// breaks are skipped, and bits left at the end are dropped.
std::vector<unsigned char> base64_decode(const std::string& text) {
    std::vector<unsigned char> out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // strchr would find the string's terminator for a zero byte and give index 64, so zero is
        // ruled out first.
        const char* at = c ? strchr(alphabet, c) : nullptr;
        if (!at)
            continue;
        bits = bits << 6 | (uint32_t)(at - alphabet);
        if ((count += 6) >= 8) {
            count -= 8;
            out.push_back((unsigned char)(bits >> count));
        }
    }
    return out;
}

TEST(ServerWeb, ServesTheListVersionAndNews) {
    WebServer server(0);
    ASSERT_NE(server.get(), nullptr);
    ASSERT_NE(web_port(server.get()), 0);
    std::string body;
    ASSERT_EQ(fetch(server.url("/serverlist.json"), &body), 200);
    // With exceptions off, a malformed body becomes a discarded value, which fails the array check
    // below.
    nlohmann::json list = nlohmann::json::parse(body, nullptr, false);
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["identifier"], "zek://127.0.0.1:" + std::to_string(server_port(server.get())));
    EXPECT_EQ(list[0]["players_current"], 2); // the bots
    EXPECT_EQ(list[0]["players_max"], 32);
    EXPECT_EQ(list[0]["game_mode"], "ctf");
    EXPECT_EQ(list[0]["map"], "seed 1");

    ASSERT_EQ(fetch(server.url("/cg/version/"), &body), 200);
    EXPECT_EQ(body, "v0.1.4");

    ASSERT_EQ(fetch(server.url("/cg/news/"), &body), 200);
    nlohmann::json news = nlohmann::json::parse(body, nullptr, false);
    ASSERT_TRUE(news.is_array());
    ASSERT_GE(news.size(), 1u);
    EXPECT_EQ(news[0]["url"], list[0]["identifier"]); // the tile joins this server
    for (const nlohmann::json& entry : news) {
        ASSERT_TRUE(entry["image"].is_string());
        std::vector<unsigned char> png = base64_decode(entry["image"].get<std::string>());
        unsigned char* pixels = nullptr;
        unsigned w = 0, h = 0;
        EXPECT_EQ(lodepng_decode32(&pixels, &w, &h, png.data(), png.size()), 0u);
        EXPECT_GT(w, 0u);
        // lodepng leaves the pixel buffer to its caller; free accepts null if none was made.
        free(pixels);
    }
    // The second tile links to the news page, which the service serves.
    ASSERT_GE(news.size(), 2u);
    EXPECT_EQ(news[1]["url"], server.url("/news/"));
    ASSERT_EQ(fetch(server.url("/news/"), &body), 200);
    EXPECT_NE(body.find("<html>"), std::string::npos) << body;
    EXPECT_NE(body.find("zek://127.0.0.1:" + std::to_string(server_port(server.get()))), std::string::npos) << body;
    EXPECT_EQ(fetch(server.url("/etc/passwd"), &body), -404);
}

TEST(ServerWeb, AnswersPingsAndLanRequestsFromTheGamePort) {
    config_defaults();
    // The loopback network's broadcast address keeps the LAN requests on this machine.
    strcpy(settings.lan_broadcast, "127.255.255.255");
    // A game port in the LAN range that no other test's server holds.
    std::unique_ptr<WebServer> server;
    int port = LAN_FIRST_PORT;
    for (; port <= LAN_LAST_PORT; port++) {
        // If all ten ports are taken, the last failed server stays here and the check after the
        // loop stops the test.
        server = std::make_unique<WebServer>((uint16_t)port);
        if (server->get())
            break;
    }
    ASSERT_NE(server->get(), nullptr);
    static std::string lan_identifier;
    lan_identifier = "zek://16777343:" + std::to_string(port); // 127.0.0.1, first octet lowest
    const std::string identifier = "zek://127.0.0.1:" + std::to_string(port);
    static std::mutex mutex;
    static std::vector<std::pair<std::string, std::string>> seen; // (kind, identifier)
    // The statics outlive one run of the test, so a repeated run would still hold the old answers.
    seen.clear();
    ping_init();
    ping_clear();
    ping_check("127.0.0.1", port, identifier.c_str());
    // The lambda captures nothing, so all it shares with the test is static. A null lan marks a
    // ping answer.
    ping_start(nullptr, [](const ServerEntry* lan, float, const char* identifier) {
        std::lock_guard<std::mutex> lock(mutex);
        if (lan && lan->identifier != lan_identifier)
            return; // another test's LAN server
        if (lan)
            seen.emplace_back(std::string("lan ") + lan->name + " " + std::to_string(lan->players_current),
                              lan->identifier);
        else
            seen.emplace_back("ping", identifier);
    });
    double end = now_seconds() + 10;
    while (ping_running() && now_seconds() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ping_deinit();
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(seen.size(), 2u);
    // The two answers may arrive in either order; sorted by kind, "lan" comes before "ping" and
    // the indexes below are fixed.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen[0].first, "lan Cragmoor practice 2");
    EXPECT_EQ(seen[0].second, lan_identifier);
    EXPECT_EQ(seen[1].first, "ping");
    EXPECT_EQ(seen[1].second, identifier);
}

TEST(ServerWeb, NamesInAnyBytesGiveValidDocuments) {
    ServerOptions o;
    o.port = 0;
    o.http_port = -1;
    o.name = "bad \xff name";
    Server* server = server_create(o);
    ASSERT_NE(server, nullptr);
    // The map name as a caller may set it: a cut at 20 bytes would fall in
    // the seventh three-byte character, and a name that slipped past the
    // entry check is still written.
    for (const char* map_name : {"\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe.vxl",
                                 "caf\xe9.vxl"}) {
        server_map(server)->name = map_name;
        for (const std::string& text : {web_server_list(server), web_lan_answer(server),
                                        web_answer(server, "GET /serverlist.json HTTP/1.0")}) {
            std::string body = text.substr(text.find('[') < text.find('{') ? text.find('[') : text.find('{'));
            nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
            ASSERT_FALSE(document.is_discarded()) << body;
            const nlohmann::json& entry = document.is_array() ? document[0] : document;
            EXPECT_EQ(entry["name"], "bad ? name");
            EXPECT_LE(entry["map"].get<std::string>().size(), 20u);
        }
    }
    EXPECT_EQ(nlohmann::json::parse(web_lan_answer(server))["map"], "caf\xef\xbf\xbd.vxl"); // replaced
    server_map(server)->name = "\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0";
    EXPECT_EQ(nlohmann::json::parse(web_lan_answer(server))["map"], "\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe");
    server_destroy(server);
}

// A UDP socket bound to a loopback address of its own, as another host.
int udp_from(const char* address) {
    socket_startup();
    int fd = socket_open(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    if (fd < 0 || bind(fd, (sockaddr*)&a, sizeof a) != 0) {
        socket_close(fd);
        return -1;
    }
    return fd;
}

int answers_to(int fd, double seconds) {
    int n = 0;
    double end = now_seconds() + seconds;
    while (now_seconds() < end) {
        char buf[2048];
        if (socket_receive(fd, buf, sizeof buf) > 0) n++;
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return n;
}

TEST(ServerWeb, DiscoveryAnswersAreRateLimitedPerSourceAndInAll) {
    ServerOptions o;
    o.port = 0;
    o.http_port = -1;
    WebServer server(o);
    ASSERT_NE(server.get(), nullptr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server_port(server.get()));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // One source asking 400 times gets a few answers.
    int one = udp_from("127.0.0.1");
    ASSERT_GE(one, 0);
    for (int i = 0; i < 400; i++) {
        sendto(one, i % 2 ? "HELLOLAN" : "HELLO", i % 2 ? 8 : 5, 0, (sockaddr*)&to, sizeof to);
        if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    int got = answers_to(one, 0.5);
    EXPECT_GE(got, 1);
    EXPECT_LE(got, 8 + 4 * 2); // the burst and what the rate adds in the time it took
    socket_close(one);
    // 250 sources asking twice each get no more than the total allows.
    std::vector<int> many;
    for (int k = 0; k < 250; k++) {
        std::string address = "127.0.1." + std::to_string(k + 2);
        int fd = udp_from(address.c_str());
        ASSERT_GE(fd, 0) << address;
        many.push_back(fd);
    }
    double t0 = now_seconds();
    for (int round = 0; round < 2; round++)
        for (int fd : many) sendto(fd, "HELLOLAN", 8, 0, (sockaddr*)&to, sizeof to);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double took = now_seconds() - t0;
    int total = 0;
    for (int fd : many) {
        total += answers_to(fd, 0.0005);
        socket_close(fd);
    }
    EXPECT_GE(total, 1);
    EXPECT_LE(total, 128 + (int)(64 * took) + 8) << took;
}

TEST(ServerWeb, UnfinishedHandshakesOnALanCannotLockPlayersOut) {
    ServerOptions o;
    o.port = 0;
    o.http_port = -1;
    o.lan = true;
    o.address = "127.0.0.1";
    o.max_players = 8; // and 256 spare peers
    Server* server = server_create(o);
    ASSERT_NE(server, nullptr);
    ENetAddress to;
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = server_port(server);
    // 150 hosts that ask to connect four times each and never answer.
    std::vector<ENetHost*> silent;
    for (int k = 0; k < 150; k++) {
        ENetAddress from;
        std::string address = "127.0.2." + std::to_string(k + 2);
        enet_address_set_host_ip(&from, address.c_str());
        from.port = 0;
        ENetHost* h = enet_host_create(&from, 4, 1, 0, 0);
        ASSERT_NE(h, nullptr) << address;
        for (int i = 0; i < 4; i++) enet_host_connect(h, &to, 1, 3);
        enet_host_flush(h);
        silent.push_back(h);
        server_service(server, 0);
    }
    for (int i = 0; i < 50; i++) server_service(server, 1);
    int handshakes = server_stats(server).handshakes;
    EXPECT_GE(handshakes, 1);
    EXPECT_LE(handshakes, 64);
    // A player still gets in.
    ENetHost* player = enet_host_create(nullptr, 1, 1, 0, 0);
    enet_host_compress_with_range_coder(player);
    ENetPeer* peer = enet_host_connect(player, &to, 1, 3);
    bool connected = false;
    double end = now_seconds() + 10;
    while (!connected && now_seconds() < end) {
        server_service(server, 1);
        ENetEvent ev;
        if (enet_host_service(player, &ev, 1) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        }
    }
    EXPECT_TRUE(connected);
    enet_peer_reset(peer);
    enet_host_destroy(player);
    for (ENetHost* h : silent) enet_host_destroy(h);
    server_destroy(server);
}

} // namespace

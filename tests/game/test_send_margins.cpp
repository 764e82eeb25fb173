// The client's timed actions over a path with jitter and loss: a relay in
// the test's own network namespace between the client's connection and the
// practice server delays every datagram by 0 to 6 ms (3 ms of jitter either
// way) and drops 3 % of them in each direction. Builds and digs asked for as
// fast as the client allows, for 60 s: the server counts none of them early
// and nobody is kicked.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <queue>
#include <random>
#include <sstream>
#include <thread>

#include "base/clock.h"
#include "base/config.h"
#include "base/log.h"
#include "game/network_handlers.h"
#include "game/network_local.h"
#include "game/player.h"
#include "game/weapon.h"
#include "game/weapon_send.h"
#include "harness.h"
#include "net/network.h"
#include "net/network_map.h"
#include "world/map.h"

namespace {

using Clock = std::chrono::steady_clock;

// A UDP relay on loopback: datagrams from the client go on to the server
// from a socket of the relay's own, the server's answers back to the
// client; each is dropped or held for a random time first.
class LossyRelay {
public:
    LossyRelay(int server_port, double loss, double delay_ms) : loss(loss), delay_ms(delay_ms) {
        front = open_socket(0);
        back = open_socket(0);
        sockaddr_in a {};
        socklen_t n = sizeof a;
        getsockname(front, (sockaddr*)&a, &n);
        port = ntohs(a.sin_port);
        server = loopback(server_port);
        worker = std::thread([this] { run(); });
    }
    ~LossyRelay() {
        stop = true;
        worker.join();
        close(front);
        close(back);
    }
    int port = 0;
    std::atomic<int> passed {0}, dropped {0};

private:
    struct Held {
        Clock::time_point due;
        bool to_server;
        std::vector<uint8_t> bytes;
        bool operator>(const Held& o) const { return due > o.due; }
    };
    static sockaddr_in loopback(int port) {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    static int open_socket(int port) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = loopback(port);
        bind(fd, (sockaddr*)&a, sizeof a);
        return fd;
    }
    void take(int fd, bool to_server) {
        uint8_t buffer[4096];
        sockaddr_in from {};
        socklen_t n = sizeof from;
        ssize_t got = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, (sockaddr*)&from, &n);
        if (got <= 0)
            return;
        if (to_server) {
            client = from;
            has_client = true;
        }
        if (std::uniform_real_distribution<double>(0, 1)(rng) < loss) {
            dropped++;
            return;
        }
        double delay = std::uniform_real_distribution<double>(0, delay_ms)(rng);
        held.push({Clock::now() + std::chrono::microseconds((int64_t)(delay * 1000)), to_server,
                   std::vector<uint8_t>(buffer, buffer + got)});
    }
    void run() {
        while (!stop) {
            pollfd fds[2] = {{front, POLLIN, 0}, {back, POLLIN, 0}};
            poll(fds, 2, 1);
            if (fds[0].revents & POLLIN)
                take(front, true);
            if (fds[1].revents & POLLIN)
                take(back, false);
            while (!held.empty() && held.top().due <= Clock::now()) {
                const Held& h = held.top();
                if (h.to_server)
                    sendto(back, h.bytes.data(), h.bytes.size(), 0, (const sockaddr*)&server, sizeof server);
                else if (has_client)
                    sendto(front, h.bytes.data(), h.bytes.size(), 0, (const sockaddr*)&client, sizeof client);
                passed++;
                held.pop();
            }
        }
    }
    double loss, delay_ms;
    int front = -1, back = -1;
    sockaddr_in server {}, client {};
    bool has_client = false;
    std::mt19937 rng {34};
    std::priority_queue<Held, std::vector<Held>, std::greater<Held>> held;
    std::atomic<bool> stop {false};
    std::thread worker;
};

using harness::json_number;

class Margins : public ::testing::Test {
protected:
    void SetUp() override {
        log_set_level(LOG_FATAL);
        config_defaults();
        map_init();
        network_handlers_register();
        network_init();
        weapon_init();
        record_path = run.file("record.jsonl");
        std::vector<std::string> argv = {harness::run_dir() + "/cragmoor-server", "--strict", "--port", "0", "--seed", "3",
                                         "--record", record_path};
        server.with_stdin = true;
        ASSERT_TRUE(server.start(argv, run.path(), {}, run.file("server.out")));
        ASSERT_TRUE(server.wait_for_output("ready port ", 30)) << server.output();
        std::string out = server.output();
        server_port = atoi(out.c_str() + out.find("ready port ") + 11);
    }
    void TearDown() override {
        network_disconnect();
        server.send_line("quit");
        if (server.wait_exit(5) < 0)
            server.stop();
    }
    // One frame of the main loop as far as these sends see it: the tool
    // actions' queue, the connection.
    void frame() {
        weapon_send_flush();
        network_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    template <typename F>
    bool until(F done, double seconds = 30) {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (Clock::now() > end || !network_is_connected())
                return false;
            frame();
        }
        return true;
    }

    harness::RunFolder run;
    harness::Process server;
    int server_port = 0;
    std::string record_path;
};

TEST_F(Margins, BuildsAndDigsAsFastAsAllowedForAMinuteOverJitterAndLossAreNeverEarly) {
    LossyRelay relay(server_port, 0.03, 6.0);
    ASSERT_TRUE(network_connect("127.0.0.1", relay.port));
    ASSERT_TRUE(until([] { return local_status.team_selection == SELECTION_TEAM && !network_map_loading; }));
    Player* me = player_local();
    network_send_join(0, WEAPON_RIFLE);
    ASSERT_TRUE(until([&] { return me->alive && me->team == 0; })) << server.output();

    // Five columns two blocks beside the player: the air cell on top of each
    // is built and then dug, over and over.
    struct Cell { int x, y, z; };
    std::vector<Cell> cells;
    int px = (int)me->position[0], pz = (int)me->position[2];
    for (int dx = -2; dx <= 2; dx++) {
        int x = px + dx, z = pz + 2, top = 62;
        while (top > 2 && map_is_air(x, top, z))
            top--;
        cells.push_back({x, top + 1, z});
    }
    auto phase_done = [&](bool building) {
        for (const Cell& c : cells)
            if (map_is_air(c.x, c.y, c.z) == building)
                return false;
        return true;
    };
    bool building = true;
    me->tool = TOOL_BLOCK;
    auto until_time = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until_time) {
        ASSERT_TRUE(network_is_connected()) << server.output();
        if (phase_done(building)) {
            building = !building;
            me->tool = building ? TOOL_BLOCK : TOOL_SPADE;
        }
        // One asked for as soon as the last has gone: each waits in the
        // queue for the first moment the client lets it go.
        if (weapon_send_queued() == 0)
            for (const Cell& c : cells)
                if (map_is_air(c.x, c.y, c.z) == building && !weapon_send_destroy_pending(c.x, c.y, c.z)) {
                    weapon_send_block_action(building ? 0 : 1, c.x, c.y, c.z);
                    break;
                }
        frame();
    }
    until([] { return false; }, 1.0); // the last ones arrive

    std::string rec = harness::read_file(record_path);
    auto actions = harness::lines_with(rec, "\"event\":\"action\"");
    int applied = 0, early = 0;
    double shortest = 1e9;
    for (const std::string& a : actions) {
        applied += a.find("\"result\":\"applied\"") != std::string::npos;
        early += a.find("\"result\":\"early\"") != std::string::npos;
        if (a.find("\"result\":\"applied\"") != std::string::npos && json_number(a, "since") < shortest)
            shortest = json_number(a, "since");
    }
    EXPECT_EQ(early, 0) << rec;
    EXPECT_TRUE(harness::lines_with(rec, "\"event\":\"kick\"").empty());
    EXPECT_GT(relay.dropped.load(), 20) << "the path lost datagrams";
    // As fast as allowed: about one action per interval and margin, and
    // the frames between (the machine may be busy: a generous floor).
    EXPECT_GT(applied, 200) << rec;
    printf("%d actions applied in 60 s, shortest gap on the server %.3f s; relay passed %d, dropped %d\n", applied,
           shortest, relay.passed.load(), relay.dropped.load());
}

} // namespace

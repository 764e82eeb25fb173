// Server ping and LAN discovery against datagram responders on loopback.
#include "base/config.h"
#include "base/log.h"
#include "base/socket.h"
#include "net/ping.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The steady clock never jumps when the system time is set, so differences between two calls are
// true durations.
double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The condition is tested before the deadline, so one that already holds succeeds even with zero
// seconds. Otherwise it is tried about every 2 ms until the time is up, and the result is then
// false.
bool poll_for(const std::function<bool()>& condition, double seconds) {
    double end = now_seconds() + seconds;
    while (!condition()) {
        if (now_seconds() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A datagram socket bound to `address`:`port` (host order), through base's
// socket calls so that the same test runs on Windows.
int udp_socket(uint32_t address, int port) {
    if (!socket_startup())
        return -1;
    int s = socket_open(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return -1;
    // Many sockets share a LAN port here, one on every address and others
    // on single loopback addresses: SO_REUSEADDR itself, which base's
    // listeners leave off on Windows.
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, (const char*)&one, sizeof one);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons((uint16_t)port);
    if (bind(s, (sockaddr*)&a, sizeof a) != 0) {
        socket_close(s);
        return -1;
    }
    return s;
}

// Waits up to `timeout_ms` for a datagram on `s`.
bool readable(int s, int timeout_ms) {
    pollfd p {};
    p.fd = s;
    p.events = POLLIN;
    return socket_poll(&p, 1, timeout_ms) > 0;
}

long receive_datagram(int s, char* data, size_t size, sockaddr_in* from) {
    socklen_t length = sizeof *from;
    return recvfrom(s, data, (int)size, 0, (sockaddr*)from, &length);
}

void send_to(int s, const sockaddr_in& to, const std::string& data) {
    sendto(s, data.data(), (int)data.size(), 0, (const sockaddr*)&to, sizeof to);
}

int bound_port(int s) {
    sockaddr_in a {};
    socklen_t length = sizeof a;
    getsockname(s, (sockaddr*)&a, &length);
    return ntohs(a.sin_port);
}

// A datagram responder on its own thread: `answer` sees every datagram and
// may reply through `send`.
class Responder {
public:
    using Send = std::function<void(const std::string&)>;
    using Answer = std::function<void(const std::string& datagram, const Send& send)>;
    Responder(int socket, Answer answer) : socket_(socket), answer_(std::move(answer)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Responder() {
        stop_ = true;
        thread_.join();
        socket_close(socket_);
    }
    int port() const { return bound_port(socket_); }
    int received() const { return received_; }

private:
    void run() {
        while (!stop_) {
            if (!readable(socket_, 10))
                continue;
            char data[2048];
            sockaddr_in from {};
            long n = receive_datagram(socket_, data, sizeof data, &from);
            if (n < 0)
                continue;
            received_++;
            answer_(std::string(data, (size_t)n), [&](const std::string& reply) { send_to(socket_, from, reply); });
        }
    }
    int socket_;
    Answer answer_;
    std::thread thread_;
    std::atomic<bool> stop_ {false};
    std::atomic<int> received_ {0};
};

// One call of the result callback, kept for the test to examine after the thread has moved on.
struct Result {
    bool lan;
    ServerEntry entry;
    float seconds;
    std::string identifier;
    int pass; // the ping thread's pass that reported it
};

std::mutex results_mutex;
// Filled from the ping thread and read by the tests, so access while that thread may run goes
// through results_mutex.
std::vector<Result> results;
std::atomic<int> finished_calls;

// A null server entry marks the answer to a ping, and a null identifier is stored as an empty
// text. The pass number is taken inside the callback, so it is the pass that reported this result.
void on_result(const ServerEntry* lan, float seconds, const char* identifier) {
    std::lock_guard<std::mutex> lock(results_mutex);
    Result r {lan != nullptr, lan ? *lan : ServerEntry {}, seconds, identifier ? identifier : "", ping_pass()};
    results.push_back(r);
}

void on_finished() { finished_calls++; }

class PingTest : public ::testing::Test {
protected:
    void SetUp() override {
        config_defaults();
        // Set after the defaults, which would overwrite it. This is the loopback broadcast
        // address, so LAN requests stay on this machine.
        strcpy(settings.lan_broadcast, "127.255.255.255");
        log_file = tmpfile();
        log_set_file(log_file);
        ping_init();
        results.clear();
        finished_calls = 0;
    }
    void TearDown() override {
        // Stops the ping thread first, because it may still write to the log that is closed below.
        ping_deinit();
        log_set_file(nullptr);
        fclose(log_file);
    }
    // Ping answers, and the LAN answers from one port: other tests running
    // at the same time may answer LAN requests on other LAN ports.
    std::vector<Result> taken(int lan_port = 0) {
        std::lock_guard<std::mutex> lock(results_mutex);
        std::vector<Result> out;
        // The colon is part of the suffix, so port 80 does not match an identifier ending in
        // ":8080" or ":180".
        std::string suffix = ":" + std::to_string(lan_port);
        for (const Result& r : results) {
            std::string id = r.entry.identifier;
            // Ping answers are taken in every case, LAN answers only when a port was given and the
            // identifier ends with it. The length test keeps the start position of the comparison
            // from wrapping below zero.
            if (!r.lan || (lan_port && id.size() > suffix.size() &&
                           id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0))
                out.push_back(r);
        }
        return out;
    }
    std::string log_text() { return harness::read_stream(log_file); }
    bool stopped(double seconds) {
        return poll_for([] { return !ping_running(); }, seconds);
    }
    FILE* log_file = nullptr;
};

TEST_F(PingTest, AnAnswerAfterFortyMillisecondsIsReportedWithItsTime) {
    Responder server(udp_socket(INADDR_LOOPBACK, 0), [](const std::string& d, const Responder::Send& send) {
        if (d == "HELLO") {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            send("HI");
        }
    });
    ping_clear();
    // The identifier is passed through untouched: its port 1 has nothing to do with the
    // responder's port, and the result must still carry it unchanged.
    ping_check("127.0.0.1", server.port(), "zek://127.0.0.1:1");
    ping_start(on_finished, on_result);
    ASSERT_TRUE(stopped(10));
    std::vector<Result> got = taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].lan);
    EXPECT_EQ(got[0].identifier, "zek://127.0.0.1:1");
    // The responder sleeps for at least 40 ms, and the bound leaves one millisecond for rounding.
    EXPECT_GE(got[0].seconds, 0.039f);
    EXPECT_LT(got[0].seconds, 0.5f);
    EXPECT_EQ(finished_calls, 1);
    EXPECT_NE(log_text().find("Ping thread stopped"), std::string::npos);
    // The answer came before a retry was due, so only a single "HELLO" was sent.
    EXPECT_EQ(server.received(), 1);
}

TEST_F(PingTest, ASilentServerIsRetriedThreeTimesThenDropped) {
    Responder silent(udp_socket(INADDR_LOOPBACK, 0), [](const std::string&, const Responder::Send&) {});
    // A server that answers something other than "HI" is dropped at once.
    Responder wrong(udp_socket(INADDR_LOOPBACK, 0), [](const std::string&, const Responder::Send& send) { send("NO"); });
    ping_clear();
    ping_check("127.0.0.1", silent.port(), "zek://silent");
    ping_check("127.0.0.1", wrong.port(), "zek://wrong");
    double started = now_seconds();
    ping_start(on_finished, on_result);
    ASSERT_TRUE(stopped(20));
    double took = now_seconds() - started;
    // The first request plus PING_TRIES repeats.
    EXPECT_EQ(silent.received(), 1 + PING_TRIES);
    EXPECT_EQ(wrong.received(), 1);
    EXPECT_GT(took, 3 * PING_RETRY_SECONDS);
    // Three retries and the last wait make up to four intervals; the further 3 seconds allow for a
    // busy machine.
    EXPECT_LT(took, 4 * PING_RETRY_SECONDS + 3);
    EXPECT_TRUE(taken().empty());
    std::string log = log_text();
    size_t warnings = 0;
    // Each search starts one character after the last hit, so every warning is counted once and
    // the loop ends when none is left.
    for (size_t at = log.find("Ping timeout on some server(s), retrying"); at != std::string::npos;
         at = log.find("Ping timeout on some server(s), retrying", at + 1))
        warnings++;
    EXPECT_EQ(warnings, (size_t)PING_TRIES);
    // The last retry stands before the first stop message, so nothing is retried after the thread
    // has ended.
    EXPECT_LT(log.rfind("retrying"), log.find("Ping thread stopped"));
}

TEST_F(PingTest, ManyDeadServersLogOneLinePerRetryRound) {
    ping_clear();
    // 300 addresses where nothing answers.
    for (int i = 0; i < 300; i++) {
        std::string host = "127.0.3." + std::to_string(i % 250 + 1);
        int port = 20000 + i / 250;
        ping_check(host.c_str(), port, ("zek://" + host + ":" + std::to_string(port)).c_str());
    }
    ping_start(on_finished, on_result);
    ASSERT_TRUE(stopped(60));
    std::string log = log_text();
    size_t warnings = 0;
    for (size_t at = log.find("Ping timeout on some server(s), retrying"); at != std::string::npos;
         at = log.find("Ping timeout on some server(s), retrying", at + 1))
        warnings++;
    EXPECT_GE(warnings, 1u);
    EXPECT_LE(warnings, (size_t)PING_TRIES);
}

// A new list while the thread runs (it replaced the rows the LAN answers
// made) asks the LAN again, and the same server's answer is taken again.
TEST_F(PingTest, AStartWhileRunningAsksTheLanAgain) {
    Responder lan(udp_socket(INADDR_ANY, PING_LAN_FIRST_PORT + 5), [&](const std::string& d, const Responder::Send& send) {
        if (d == "HELLOLAN")
            send(R"({"name": "again", "game_mode": "ctf", "map": "m", "players_current": 1, "players_max": 8})");
    });
    Responder silent(udp_socket(INADDR_LOOPBACK, 0), [](const std::string&, const Responder::Send&) {});
    ping_clear();
    ping_check("127.0.0.1", silent.port(), "zek://silent"); // keeps the thread running
    ping_start(on_finished, on_result);
    auto lan_answers = [&] {
        int n = 0;
        for (const Result& r : taken(PING_LAN_FIRST_PORT + 5))
            n += r.lan;
        return n;
    };
    ASSERT_TRUE(poll_for([&] { return lan_answers() == 1; }, 10));
    ASSERT_TRUE(ping_running());
    ping_start(on_finished, on_result); // the list arrived
    EXPECT_TRUE(poll_for([&] { return lan_answers() == 2; }, 10));
    ASSERT_TRUE(stopped(20));
}

TEST_F(PingTest, ALanServerIsFoundAndJunkIsIgnored) {
    // Answers from a LAN port: junk, a stray "HI", the same answer many
    // times, and a JSON answer from a port that was not asked.
    int stray = udp_socket(INADDR_LOOPBACK, 0);
    Responder lan(udp_socket(INADDR_ANY, PING_LAN_FIRST_PORT + 3), [&](const std::string& d, const Responder::Send& send) {
        if (d != "HELLOLAN")
            return;
        for (int i = 0; i < 150; i++)
            send(std::string(1 + i % 64, (char)i));
        send("HI");
        for (int i = 0; i < 20; i++)
            send(R"({"name": "Lan\u0007 game", "game_mode": "ctf", "map": "hallway", "players_current": 3.9,)"
                 R"( "players_max": 32})");
    });
    ASSERT_NE(stray, -1);
    // A pinged server keeps the thread alive while the LAN answers arrive.
    Responder slow(udp_socket(INADDR_LOOPBACK, 0), [](const std::string&, const Responder::Send& send) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        send("HI");
    });
    ping_clear();
    ping_check("127.0.0.1", slow.port(), "zek://slow");
    ping_start(on_finished, on_result);
    ASSERT_TRUE(stopped(10));
    std::vector<Result> got = taken(PING_LAN_FIRST_PORT + 3);
    std::vector<Result> found;
    for (const Result& r : got)
        if (r.lan)
            found.push_back(r);
    ASSERT_EQ(found.size(), 1u);
    const ServerEntry& e = found[0].entry;
    EXPECT_EQ(e.players_current, 3);
    EXPECT_EQ(e.players_max, 32);
    EXPECT_STREQ(e.name, "Lan game");
    EXPECT_STREQ(e.map, "hallway");
    EXPECT_STREQ(e.game_mode, "ctf");
    EXPECT_STREQ(e.country, "LAN");
    EXPECT_EQ(found[0].identifier, "");
    char expected[32];
    snprintf(expected, sizeof expected, "zek://%u:%u", (unsigned)htonl(INADDR_LOOPBACK), PING_LAN_FIRST_PORT + 3);
    EXPECT_STREQ(e.identifier, expected);
    EXPECT_EQ(got.size(), 2u); // and the slow server's ping
    socket_close(stray);
}

// A server on 127.0.0.1 alone, where the loopback broadcast does not reach
// (as on a loopback without broadcasts): the request to 127.255.255.255 is
// sent to it directly too, and it is listed once.
TEST_F(PingTest, AServerOnLoopbackAloneIsAskedDirectly) {
    constexpr int PORT = PING_LAN_FIRST_PORT + 9;
    Responder lan(udp_socket(INADDR_LOOPBACK, PORT), [&](const std::string& d, const Responder::Send& send) {
        if (d == "HELLOLAN")
            send(R"({"name": "loopback", "players_current": 2, "players_max": 8})");
    });
    Responder slow(udp_socket(INADDR_LOOPBACK, 0), [](const std::string&, const Responder::Send& send) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        send("HI");
    });
    ping_clear();
    ping_check("127.0.0.1", slow.port(), "zek://slow");
    ping_start(on_finished, on_result);
    ASSERT_TRUE(stopped(10));
    std::vector<Result> found;
    for (const Result& r : taken(PORT))
        if (r.lan)
            found.push_back(r);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].entry.name, "loopback");
}

TEST_F(PingTest, StartingTwiceKeepsOneThreadAndDeinitStopsIt) {
    Responder silent(udp_socket(INADDR_LOOPBACK, 0), [](const std::string&, const Responder::Send&) {});
    ping_clear();
    ping_check("127.0.0.1", silent.port(), "zek://a");
    ping_start(on_finished, on_result);
    // The second start must leave the running thread alone; a second thread would make
    // finished_calls 2 at the end.
    ping_start(on_finished, on_result);
    ASSERT_TRUE(ping_running());
    double before = now_seconds();
    ping_deinit();
    // The silent server still has retries ahead, so stopping within a second means the thread does
    // not wait for them.
    EXPECT_LT(now_seconds() - before, 1.0);
    EXPECT_FALSE(ping_running());
    EXPECT_EQ(finished_calls, 1);
    // TearDown calls ping_deinit() again and needs something to undo.
    ping_init(); // for TearDown
}

// The next datagram on a socket (waiting up to ten seconds) and its sender.
bool receive_from(int s, std::string* data, sockaddr_in* from) {
    if (!readable(s, 10000))
        return false;
    char buffer[2048];
    long n = receive_datagram(s, buffer, sizeof buffer, from);
    if (n < 0)
        return false;
    data->assign(buffer, (size_t)n);
    return true;
}

// Takes the address in host order, as udp_socket() does, and builds the text that a LAN result is
// expected to carry.
std::string lan_identifier(uint32_t host_order_address, int port) {
    return "zek://" + std::to_string(htonl(host_order_address)) + ":" + std::to_string(port);
}

constexpr const char* LAN_ANSWER = R"({"name": "lan", "players_current": 1, "players_max": 8})";

// The LAN socket's address, learnt from the broadcast that ping_lan sends
// to a LAN port.
bool learn_lan_socket(int lan_port_socket, sockaddr_in* lan_socket) {
    ping_lan();
    std::string d;
    // Other datagrams on the port are skipped. The loop gives up once ten seconds pass without
    // one. The learnt address lets the tests send answers straight to the LAN socket.
    while (receive_from(lan_port_socket, &d, lan_socket))
        if (d == "HELLOLAN")
            return true;
    return false;
}

TEST_F(PingTest, AFloodAtThePingSocketIsReadAFewDatagramsAPass) {
    int server = udp_socket(INADDR_LOOPBACK, 0);
    int flood = udp_socket(INADDR_LOOPBACK, 0);
    ASSERT_NE(server, -1);
    ASSERT_NE(flood, -1);
    ping_clear();
    ASSERT_TRUE(ping_check("127.0.0.1", bound_port(server), "zek://flooded"));
    std::string hello;
    sockaddr_in client {};
    ASSERT_TRUE(receive_from(server, &hello, &client));
    ASSERT_EQ(hello, "HELLO");
    // Junk queued ahead of the answer, all before the thread reads any.
    constexpr int JUNK = 200;
    for (int i = 0; i < JUNK; i++)
        send_to(flood, client, "junk");
    send_to(server, client, "HI");
    int base = ping_pass();
    ping_start(on_finished, on_result);
    ASSERT_TRUE(stopped(10));
    std::vector<Result> got = taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].identifier, "zek://flooded");
    // Read a bounded number a pass: the answer behind the junk comes some
    // passes later, and the lock was free in between.
    EXPECT_GE(got[0].pass - base, 2);
    socket_close(server);
    socket_close(flood);
}

TEST_F(PingTest, LanAnswersAreReadEightAPassAndOnlyFromLanPorts) {
    constexpr int PORT = PING_LAN_FIRST_PORT + 4;
    int listener = udp_socket(INADDR_ANY, PORT);
    ASSERT_NE(listener, -1);
    sockaddr_in lan {};
    ASSERT_TRUE(learn_lan_socket(listener, &lan));
    // Twenty LAN servers (each its own address on the LAN port) and one
    // answer from a port that was never asked, all queued before the thread
    // reads any.
    std::vector<int> senders;
    std::vector<std::string> expected;
    for (int k = 0; k < 20; k++) {
        uint32_t address = INADDR_LOOPBACK + 0x0300 + (uint32_t)k; // 127.0.3.k
        int s = udp_socket(address, PORT);
        ASSERT_NE(s, -1);
        send_to(s, lan, LAN_ANSWER);
        senders.push_back(s);
        expected.push_back(lan_identifier(address, PORT));
    }
    int stray = udp_socket(INADDR_LOOPBACK, 0);
    ASSERT_NE(stray, -1);
    send_to(stray, lan, LAN_ANSWER);
    ping_clear();
    ping_start(on_finished, on_result);
    ASSERT_TRUE(stopped(10));
    std::map<int, int> per_pass;
    std::set<std::string> ours;
    std::string stray_id = lan_identifier(INADDR_LOOPBACK, bound_port(stray));
    std::vector<Result> all;
    {
        std::lock_guard<std::mutex> lock(results_mutex);
        all = results; // other tests' LAN servers count against the cap too
    }
    for (const Result& r : all) {
        if (!r.lan)
            continue;
        per_pass[r.pass]++;
        ours.insert(r.entry.identifier);
        EXPECT_NE(r.entry.identifier, stray_id); // not a LAN port
    }
    for (const std::string& id : expected)
        EXPECT_TRUE(ours.count(id)) << id;
    for (const auto& [pass, count] : per_pass)
        EXPECT_LE(count, 8) << "pass " << pass;
    for (int s : senders)
        socket_close(s);
    socket_close(stray);
    socket_close(listener);
}

TEST_F(PingTest, AtMost256LanServersAreTakenPerRun) {
    constexpr int PORT = PING_LAN_FIRST_PORT + 6;
    int listener = udp_socket(INADDR_ANY, PORT);
    ASSERT_NE(listener, -1);
    sockaddr_in lan {};
    ASSERT_TRUE(learn_lan_socket(listener, &lan));
    // A server that never answers keeps the thread running.
    Responder silent(udp_socket(INADDR_LOOPBACK, 0), [](const std::string&, const Responder::Send&) {});
    ping_clear();
    ASSERT_TRUE(ping_check("127.0.0.1", silent.port(), "zek://silent"));
    ping_start(on_finished, on_result);
    constexpr int SENDERS = PING_LAN_SENDERS + 20;
    std::vector<int> senders;
    for (int k = 0; k < SENDERS; k++) {
        uint32_t address = INADDR_LOOPBACK + 0x10000 + (uint32_t)k; // from 127.1.0.1
        int s = udp_socket(address, PORT);
        ASSERT_NE(s, -1);
        send_to(s, lan, LAN_ANSWER);
        senders.push_back(s);
        if (k % 16 == 15)
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // within the receive buffer
    }
    auto lan_results = [] {
        std::lock_guard<std::mutex> lock(results_mutex);
        int n = 0;
        for (const Result& r : results)
            n += r.lan; // from any LAN port: all count against the cap
        return n;
    };
    EXPECT_TRUE(poll_for([&] { return lan_results() >= PING_LAN_SENDERS; }, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // what else would arrive
    ping_clear();
    ASSERT_TRUE(stopped(10));
    EXPECT_EQ(lan_results(), PING_LAN_SENDERS);
    for (int s : senders)
        socket_close(s);
    socket_close(listener);
}

TEST_F(PingTest, PingsPerClearAndTheirRateAreCapped) {
    // One socket on every loopback address hears the "HELLO"s to them all.
    int hearer = udp_socket(INADDR_ANY, 0);
    ASSERT_NE(hearer, -1);
    int port = bound_port(hearer);
    ping_clear();
    double start = now_seconds();
    int accepted = 0;
    for (int k = 0; k < PING_MAX_SERVERS + 50; k++) {
        std::string host = "127.0." + std::to_string(10 + k / 250) + "." + std::to_string(1 + k % 250);
        accepted += ping_check(host.c_str(), port, "zek://x");
    }
    EXPECT_EQ(accepted, PING_MAX_SERVERS);
    EXPECT_FALSE(ping_check("127.0.10.1", port, "zek://again")); // pending already
    double took = now_seconds() - start;
    // Only the burst went out at once; the rest wait for the thread.
    int heard = 0;
    for (;;) {
        if (!readable(hearer, 50))
            break;
        char buffer[64];
        if (socket_receive(hearer, buffer, sizeof buffer) > 0)
            heard++;
    }
    EXPECT_LE(heard, (int)(PING_SENDS_BURST + took * PING_SENDS_PER_SECOND) + 1);
    EXPECT_GT(heard, 0);
    ping_clear();
    ping_clear();
    EXPECT_TRUE(ping_check("127.0.10.1", port, "zek://again")); // a new refresh
    EXPECT_FALSE(ping_check("127.0.0.1", 0, "zek://no-port"));
    EXPECT_FALSE(ping_check("0.0.0.0", port, "zek://this-machine"));
    EXPECT_FALSE(ping_check("localhost", port, "zek://a-name"));
    socket_close(hearer);
}

// Rows for refused input stop after ok. The remaining fields are then zero or null, and the test
// does not read them.
struct LanCase {
    const char* json;
    bool ok;
    int current, max;
    const char* name;
    const char* map;
    const char* mode;
};

TEST(PingLan, AnswersAreReadByTheirRules) {
    // A value of the wrong type counts as absent, giving 0 or an empty text, and huge numbers are
    // held within a million either way. Texts are cut to 31, 20 and 7 characters after control
    // characters are dropped, so "babel\r\nmode" becomes "babelmo".
    const LanCase cases[] = {
        {R"({"players_current": 3, "players_max": 32, "name": "n", "map": "m", "game_mode": "tc"})", true, 3, 32, "n",
         "m", "tc"},
        {R"({})", true, 0, 0, "", "", ""},
        {R"({"players_current": "3", "players_max": null, "name": 5, "map": [], "game_mode": {}})", true, 0, 0, "", "",
         ""},
        {R"({"players_current": 1e300, "players_max": -1e300})", true, 1000000, -1000000, "", "", ""},
        {R"({"name": "0123456789012345678901234567890123456789", "map": "012345678901234567890123",)"
         R"( "game_mode": "babel\r\nmode"})",
         true, 0, 0, "0123456789012345678901234567890", "01234567890123456789", "babelmo"},
        {R"([1, 2])", false},
        {R"({"name": )", false},
        {"", false},
    };
    for (const LanCase& c : cases) {
        SCOPED_TRACE(c.json);
        ServerEntry e;
        // The address is a number in network byte order and goes into the identifier as it is.
        ASSERT_EQ(ping_parse_lan(c.json, strlen(c.json), 1677830336u, 32887, 0.0123f, &e), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(e.players_current, c.current);
        EXPECT_EQ(e.players_max, c.max);
        EXPECT_STREQ(e.name, c.name);
        EXPECT_STREQ(e.map, c.map);
        EXPECT_STREQ(e.game_mode, c.mode);
        EXPECT_STREQ(e.identifier, "zek://1677830336:32887"); // 192.168.1.100
        EXPECT_STREQ(e.country, "LAN");
        // 0.0123 seconds are 12.3 ms, which is reported as 13 and not as 12.
        EXPECT_EQ(e.ping, 13);
    }
}

} // namespace

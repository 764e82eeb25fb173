// ping: round-trip times to the listed servers and discovery on the local network.
#include "net/ping.h"

#include "base/config.h"
#include "base/log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <enet/enet.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

struct PendingPing {
    uint32_t host;
    uint16_t port;
    double sent;         // when the last "HELLO" went out
    char identifier[32];
    int tries;           // resends so far; -1 while the first waits its turn
};

constexpr size_t DATAGRAM_SIZE = 512;
// Datagrams read from each socket in one pass at most, so that a flood
// cannot hold the ping mutex (and with it the menu) for long.
constexpr int PING_READS_PER_PASS = 64;
constexpr int LAN_READS_PER_PASS = 8;
// LAN answers are read for at least this long after the broadcast, even
// when every listed server has already answered.
constexpr float LAN_WINDOW_SECONDS = 1.0f;

ENetSocket ping_socket = ENET_SOCKET_NULL;
ENetSocket lan_socket = ENET_SOCKET_NULL;
// The pending pings by address (host in the high bits, port in the low):
// one per server, found at once for each datagram.
std::unordered_map<uint64_t, PendingPing> pending; // under ping_mutex
bool initialised;        // under ping_mutex
int pinged_since_clear;  // under ping_mutex
// Sends allowed now (a token bucket that fills at PING_SENDS_PER_SECOND).
float send_allowance = PING_SENDS_BURST; // under ping_mutex
double allowance_time;                   // under ping_mutex
int pass_number;                         // under ping_mutex
std::mutex ping_mutex;
// Never destroyed: a fatal exit while the thread runs must not end in
// std::terminate.
std::thread& ping_thread = *new std::thread;
bool thread_running; // under ping_mutex
bool stop_thread;    // under ping_mutex
bool rediscover;     // under ping_mutex: a start while the thread ran asks for a new LAN round
PingResultCallback result_callback;
PingFinishedCallback finished_callback;
std::vector<ENetAddress> lan_senders; // ping thread only
// Which retry rounds this run has logged (ping thread only): one line per
// round, however many servers and passes it takes.
bool retry_logged[PING_TRIES + 1];

uint64_t address_key(uint32_t host, uint16_t port) {
    return (uint64_t)host << 16 | port;
}

// Seconds since the first ping, in double: exact for any session's length.
double clock_seconds() {
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return duration<double>(steady_clock::now() - start).count();
}

void send_text(ENetSocket socket, const ENetAddress& address, const char* text) {
    if (socket == ENET_SOCKET_NULL)
        return;
    ENetBuffer buffer;
    buffer.data = (void*)text;
    buffer.dataLength = strlen(text);
    enet_socket_send(socket, &address, &buffer, 1);
}

// One datagram into a zeroed buffer of DATAGRAM_SIZE + 1 bytes; the length,
// 0 when nothing is waiting, negative on an error.
int receive(ENetSocket socket, ENetAddress* from, char* data) {
    memset(data, 0, DATAGRAM_SIZE + 1);
    ENetBuffer buffer;
    buffer.data = data;
    buffer.dataLength = DATAGRAM_SIZE;
    return enet_socket_receive(socket, from, &buffer, 1);
}

// Takes one send from the allowance; false when there is none left now.
bool take_send(double now) {
    send_allowance = std::min(PING_SENDS_BURST, send_allowance + (float)(now - allowance_time) * PING_SENDS_PER_SECOND);
    allowance_time = now;
    if (send_allowance < 1.0f)
        return false;
    send_allowance -= 1.0f;
    return true;
}

void send_hello(PendingPing* p, double now) {
    ENetAddress address {p->host, p->port};
    send_text(ping_socket, address, "HELLO");
    p->sent = now;
}

void read_ping_answers(double now) {
    char data[DATAGRAM_SIZE + 1];
    ENetAddress from;
    for (int read = 0; read < PING_READS_PER_PASS; read++) {
        int length = receive(ping_socket, &from, data);
        if (length <= 0)
            return;
        auto found = pending.find(address_key(from.host, from.port));
        if (found == pending.end() || found->second.tries < 0)
            continue;
        PendingPing& p = found->second;
        if (data[0] == 'H' && data[1] == 'I' && data[2] == 0 && result_callback)
            result_callback(nullptr, (float)(now - p.sent), p.identifier);
        pending.erase(found);
    }
}

void resend_due(double now) {
    int round = -1; // the first retry round a resend of this pass began
    for (auto it = pending.begin(); it != pending.end();) {
        PendingPing& p = it->second;
        if (p.tries < 0) {
            // The first "HELLO" waits for the allowance.
            if (take_send(now)) {
                send_hello(&p, now);
                p.tries = 0;
            }
        } else if (now - p.sent > PING_RETRY_SECONDS) {
            if (p.tries >= PING_TRIES) {
                it = pending.erase(it);
                continue;
            }
            if (take_send(now)) {
                send_hello(&p, now);
                p.tries++;
                if (!retry_logged[p.tries])
                    round = p.tries;
            }
        }
        ++it;
    }
    if (round > 0) {
        retry_logged[round] = true;
        log_warn("Ping timeout on some server(s), retrying");
    }
}

bool seen_sender(const ENetAddress& from) {
    for (const ENetAddress& a : lan_senders)
        if (a.host == from.host && a.port == from.port)
            return true;
    return false;
}

void read_lan_answers(float elapsed) {
    char data[DATAGRAM_SIZE + 1];
    ENetAddress from;
    for (int read = 0; read < LAN_READS_PER_PASS; read++) {
        int length = receive(lan_socket, &from, data);
        if (length <= 0)
            return;
        // Only the LAN ports were asked, and each sender counts once.
        if (from.port < PING_LAN_FIRST_PORT || from.port > PING_LAN_LAST_PORT)
            continue;
        if (seen_sender(from) || lan_senders.size() >= (size_t)PING_LAN_SENDERS)
            continue;
        ServerEntry entry {};
        if (!ping_parse_lan(data, (size_t)length, from.host, from.port, elapsed, &entry))
            continue;
        lan_senders.push_back(from);
        if (result_callback)
            result_callback(&entry, elapsed, nullptr);
    }
}

ENetAddress lan_target() {
    ENetAddress address {};
    if (enet_address_set_host_ip(&address, settings.lan_broadcast) != 0)
        enet_address_set_host_ip(&address, "255.255.255.255");
    return address;
}

// Windows' loopback is not to be counted on for broadcasts (and under Wine a
// server's socket on 127.255.255.255 hears none): a request to the loopback
// broadcast goes to 127.0.0.1 as well, where a server's game port answers
// it. A server that hears both answers from the same address and port, and
// is taken once.
constexpr uint32_t LOOPBACK_BROADCAST = 0x7FFFFFFF, LOOPBACK = 0x7F000001; // host order

void broadcast_lan(ENetAddress address) {
    bool loopback = ENET_NET_TO_HOST_32(address.host) == LOOPBACK_BROADCAST;
    ENetAddress self = address;
    self.host = ENET_HOST_TO_NET_32(LOOPBACK);
    for (int port = PING_LAN_FIRST_PORT; port <= PING_LAN_LAST_PORT; port++) {
        address.port = self.port = (uint16_t)port;
        send_text(lan_socket, address, "HELLOLAN");
        if (loopback)
            send_text(lan_socket, self, "HELLOLAN");
    }
}

void thread_main(ENetAddress broadcast) {
    lan_senders.clear();
    std::fill(std::begin(retry_logged), std::end(retry_logged), false);
    broadcast_lan(broadcast);
    double start = clock_seconds();
    std::unique_lock<std::mutex> lock(ping_mutex);
    for (;;) {
        double now = clock_seconds();
        if (rediscover) {
            rediscover = false;
            lan_senders.clear();
            std::fill(std::begin(retry_logged), std::end(retry_logged), false);
            broadcast_lan(broadcast);
            start = now;
        }
        pass_number++;
        read_ping_answers(now);
        resend_due(now);
        read_lan_answers((float)(now - start));
        if (stop_thread || (pending.empty() && now - start >= LAN_WINDOW_SECONDS))
            break;
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
    }
    if (finished_callback)
        finished_callback();
    log_info("Ping thread stopped");
    thread_running = false;
}

ENetSocket open_socket(bool broadcast) {
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (s == ENET_SOCKET_NULL) {
        log_error("Could not create the %s socket", broadcast ? "LAN discovery" : "ping");
        return s;
    }
    enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
    // A list of a thousand servers sends and receives that many datagrams
    // at once: room for all of them.
    enet_socket_set_option(s, ENET_SOCKOPT_SNDBUF, 1 << 20);
    enet_socket_set_option(s, ENET_SOCKOPT_RCVBUF, 1 << 20);
    if (broadcast)
        enet_socket_set_option(s, ENET_SOCKOPT_BROADCAST, 1);
    return s;
}

std::string json_text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int json_int(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? ping_clamp_number(it->get<double>()) : 0;
}

} // namespace

void ping_copy_text(char* dst, size_t size, const char* src) {
    size_t n = 0;
    for (const unsigned char* p = (const unsigned char*)src; *p && n + 1 < size; p++)
        if (*p >= 0x20 && *p != 0x7f)
            dst[n++] = (char)*p;
    dst[n] = 0;
}

int ping_clamp_number(double value) {
    if (!std::isfinite(value))
        return 0;
    return (int)std::clamp(value, -1000000.0, 1000000.0);
}

bool ping_parse_lan(const char* json, size_t size, uint32_t host, uint16_t port, float elapsed, ServerEntry* out) {
    nlohmann::json root = nlohmann::json::parse(json, json + size, nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return false;
    *out = ServerEntry {};
    out->players_current = json_int(root, "players_current");
    out->players_max = json_int(root, "players_max");
    ping_copy_text(out->name, sizeof out->name, json_text(root, "name").c_str());
    ping_copy_text(out->map, sizeof out->map, json_text(root, "map").c_str());
    ping_copy_text(out->game_mode, sizeof out->game_mode, json_text(root, "game_mode").c_str());
    strcpy(out->country, "LAN");
    double ms = std::ceil((double)elapsed * 1000.0);
    out->ping = ms < 0 ? 0 : ms > 1000000.0 ? 1000000 : (int)ms;
    snprintf(out->identifier, sizeof out->identifier, "zek://%u:%u", (unsigned)host, (unsigned)port);
    return true;
}

void ping_init() {
    std::lock_guard<std::mutex> lock(ping_mutex);
    initialised = true;
    pending.clear();
    pinged_since_clear = 0;
    ping_socket = open_socket(false);
    lan_socket = open_socket(true);
}

void ping_deinit() {
    {
        std::lock_guard<std::mutex> lock(ping_mutex);
        stop_thread = true;
    }
    if (ping_thread.joinable())
        ping_thread.join();
    std::lock_guard<std::mutex> lock(ping_mutex);
    stop_thread = false;
    if (ping_socket != ENET_SOCKET_NULL)
        enet_socket_destroy(ping_socket);
    if (lan_socket != ENET_SOCKET_NULL)
        enet_socket_destroy(lan_socket);
    ping_socket = lan_socket = ENET_SOCKET_NULL;
    pending.clear();
    initialised = false;
}

void ping_clear() {
    std::lock_guard<std::mutex> lock(ping_mutex);
    pending.clear();
    pinged_since_clear = 0;
}

bool ping_check(const char* host, int port, const char* identifier) {
    std::lock_guard<std::mutex> lock(ping_mutex);
    if (!initialised || pinged_since_clear >= PING_MAX_SERVERS)
        return false;
    ENetAddress address {};
    if (enet_address_set_host_ip(&address, host) != 0 || address.host == 0 || port < 1 || port > 65535)
        return false; // nothing to send to
    uint64_t key = address_key(address.host, (uint16_t)port);
    if (pending.count(key))
        return false; // pinged once, whichever rows name it
    PendingPing p {};
    p.host = address.host;
    p.port = (uint16_t)port;
    ping_copy_text(p.identifier, sizeof p.identifier, identifier);
    p.tries = -1;
    double now = clock_seconds();
    if (take_send(now)) {
        send_hello(&p, now);
        p.tries = 0;
    }
    pending.emplace(key, p);
    pinged_since_clear++;
    return true;
}

void ping_lan() {
    broadcast_lan(lan_target());
}

void ping_start(PingFinishedCallback finished, PingResultCallback result) {
    {
        std::lock_guard<std::mutex> lock(ping_mutex);
        if (ping_socket == ENET_SOCKET_NULL)
            return; // not initialised, or already shut down
        finished_callback = finished;
        result_callback = result;
        if (thread_running) {
            rediscover = true; // the running thread serves the new entries too
            return;
        }
        rediscover = false;
        thread_running = true;
    }
    if (ping_thread.joinable())
        ping_thread.join();
    ping_thread = std::thread(thread_main, lan_target());
}

int ping_pass() {
    return pass_number;
}

bool ping_running() {
    std::lock_guard<std::mutex> lock(ping_mutex);
    return thread_running;
}

// Figures of the practice server: the time to prepare the generated map and
// its compressed size, and how many bots and clients it serves at its
// world-update rate without falling behind. Loopback only; run it inside
// the network namespace (netsandbox).
//
// Usage: bench_server [seconds per load step, default 5] [bots clients]
#include "server.h"

#include "log.h"

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct LoadClient {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    int id = -1;
    bool joined = false;
    double next_orientation = 0, next_position = 0;
    float angle = 0;
    uint64_t received = 0;
};

void send(LoadClient& c, std::vector<uint8_t> b) {
    ENetPacket* p = enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE);
    enet_peer_send(c.peer, 0, p);
}

std::vector<uint8_t> floats(uint8_t id, float x, float y, float z) {
    std::vector<uint8_t> b = {id};
    for (float v : {x, y, z}) {
        uint8_t raw[4];
        memcpy(raw, &v, 4);
        b.insert(b.end(), raw, raw + 4);
    }
    return b;
}

// Services every client host; answers the state data with a join request and
// then reports orientation at 20 Hz and position at 1 Hz, a busy client's rates.
void pump_one(LoadClient& c, double t) {
    {
        if (!c.peer) return;
        ENetEvent ev;
        while (enet_host_service(c.host, &ev, 0) > 0) {
            if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
            c.received++;
            const uint8_t* d = ev.packet->data;
            if (ev.packet->dataLength > 1 && d[0] == 15 && c.id < 0) {
                c.id = d[1];
                std::vector<uint8_t> join = {9, (uint8_t)c.id, (uint8_t)(c.id & 1), 0, 2, 0, 0, 0, 0, 90, 90, 90};
                for (char ch : std::string("Load") + std::to_string(c.id)) join.push_back((uint8_t)ch);
                join.push_back(0);
                send(c, join);
            }
            if (ev.packet->dataLength > 1 && d[0] == 12 && d[1] == c.id) c.joined = true;
            enet_packet_destroy(ev.packet);
        }
        if (!c.joined || !c.peer) return;
        if (t >= c.next_orientation) {
            c.angle += 0.1f;
            send(c, floats(1, std::cos(c.angle), std::sin(c.angle), 0));
            c.next_orientation = t + 0.05;
        }
        if (t >= c.next_position) {
            send(c, floats(0, 100 + 10 * std::cos(c.angle), 256, 40));
            c.next_position = t + 1;
        }
        enet_host_flush(c.host);
    }
}

struct Result {
    double rate, busy, max_round;
    uint64_t updates, expected, late;
    bool joined_all;
    double join_seconds;
};

Result run_load(int bots, int nclients, double seconds) {
    ServerOptions o;
    o.port = 0;
    o.bots = bots;
    o.max_players = 250;
    Server* s = server_create(o);
    if (!s) {
        fprintf(stderr, "cannot start the server\n");
        exit(1);
    }
    std::vector<LoadClient> clients(nclients);
    ENetAddress a;
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = server_port(s);
    for (LoadClient& c : clients) {
        c.host = enet_host_create(nullptr, 1, 1, 0, 0);
        enet_host_compress_with_range_coder(c.host);
    }
    std::atomic<int> phase{0}; // 0 running, 2 stop
    std::atomic<int> joined{0};
    // The test clients need their own cores: four threads, each servicing a
    // slice of them and connecting its next three once the last have joined.
    const int THREADS = 4;
    std::vector<std::thread> pumps;
    for (int t = 0; t < THREADS; t++) {
        pumps.emplace_back([&, t] {
            std::vector<LoadClient*> mine;
            for (int i = t; i < nclients; i += THREADS) mine.push_back(&clients[i]);
            size_t connected = 0;
            int counted = 0;
            while (phase.load() < 2) {
                int n = 0;
                for (size_t i = 0; i < connected; i++) n += mine[i]->joined;
                if ((size_t)n == connected && connected < mine.size()) {
                    for (size_t k = 0; k < 3 && connected < mine.size(); k++, connected++)
                        mine[connected]->peer = enet_host_connect(mine[connected]->host, &a, 1, 3);
                }
                joined.fetch_add(n - counted);
                counted = n;
                double t_now = now_s();
                for (LoadClient* c : mine) pump_one(*c, t_now);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    double join_start = now_s(), join_deadline = now_s() + 120;
    while (joined.load() < nclients && now_s() < join_deadline) server_service(s, 5);
    double join_seconds = now_s() - join_start;
    bool all = joined.load() == nclients;
    if (!all) fprintf(stderr, "only %d of %d clients joined\n", joined.load(), nclients);
    ServerStats before = server_stats(s);
    double start = now_s();
    while (now_s() - start < seconds) server_service(s, 5);
    double took = now_s() - start;
    ServerStats after = server_stats(s);
    phase.store(2);
    for (std::thread& p : pumps) p.join();
    for (LoadClient& c : clients) enet_host_destroy(c.host);
    server_destroy(s);
    Result r;
    r.updates = after.world_updates - before.world_updates;
    r.expected = (uint64_t)(took * o.update_rate);
    r.late = after.late_updates - before.late_updates;
    r.rate = r.updates / took;
    r.busy = (after.busy_seconds - before.busy_seconds) / took;
    r.max_round = after.max_round_seconds;
    r.joined_all = all;
    r.join_seconds = join_seconds;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 5;
    if (seconds <= 0) seconds = 5;
    log_set_level(argc > 4 ? LOG_INFO : LOG_ERROR);
    enet_initialize();

    // Map preparation: generation, VXL writing and zlib compression.
    double gen_total = 0, prep_total = 0;
    size_t compressed = 0, vxl = 0;
    const int RUNS = 3;
    for (int i = 0; i < RUNS; i++) {
        ServerMap map;
        double t0 = now_s();
        smap_generate(&map, 1);
        double t1 = now_s();
        smap_prepare(&map);
        gen_total += t1 - t0;
        prep_total += now_s() - t1;
        compressed = map.snapshot->compressed.size();
        vxl = map.snapshot->vxl.size();
    }
    printf("generated map (seed 1): %zu bytes VXL, %zu bytes compressed (%.1f KiB)\n", vxl, compressed,
           compressed / 1024.0);
    printf("generate %.3f s, VXL + compress %.3f s (mean of %d)\n", gen_total / RUNS, prep_total / RUNS, RUNS);

    struct Step { int bots, clients; };
    const Step steps[] = {{0, 1}, {30, 0}, {120, 0}, {240, 0}, {16, 16}, {32, 64}, {20, 120}, {50, 150}};
    printf("\n%6s %8s %9s %10s %9s %5s %7s %10s  %s\n", "bots", "clients", "joined in", "updates/s", "expected",
           "late", "cpu", "max round", "verdict");
    std::vector<Step> chosen(std::begin(steps), std::end(steps));
    if (argc > 3) chosen = {Step{atoi(argv[2]), atoi(argv[3])}}; // one step: bots clients
    for (const Step& st : chosen) {
        Result r = run_load(st.bots, st.clients, seconds);
        bool ok = r.joined_all && r.late == 0 && r.updates + 1 >= r.expected;
        printf("%6d %8d %8.2fs %10.2f %9llu %5llu %6.1f%% %7.2f ms  %s\n", st.bots, st.clients, r.join_seconds, r.rate,
               (unsigned long long)r.expected, (unsigned long long)r.late, r.busy * 100, r.max_round * 1000,
               !r.joined_all ? "not all clients joined" : (ok ? "keeps up" : "FALLS BEHIND"));
        fflush(stdout);
    }
    return 0;
}

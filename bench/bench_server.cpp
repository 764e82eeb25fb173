// Figures of the practice server: the time to prepare the generated map and
// its compressed size; the floating-structure search (floating_sheet_200);
// 240 clients joining at once (join_flood_240: time until the last has the
// map, longest gap between world updates meanwhile); a join during play
// with 32 players (join_during_play_32: the longest world-update gap it
// causes); and how many bots and clients it serves at its world-update rate
// without falling behind. Loopback only; run it inside the network
// namespace (netsandbox), from a build without sanitizers.
//
// Usage: bench_server [seconds per load step, default 5] [bots clients]
//        bench_server figures   (the first three figures only)
#include "bench_short.h"
#include "server.h"

#include "base/log.h"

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

// Seconds on the steady clock, which never steps back. The starting point is arbitrary, so only
// differences between two readings mean anything.
double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One simulated client with an ENet host of its own. It moves from connecting (peer set) to
// has_map, to id >= 0 once it has asked to join, to joined. The peer belongs to the host and goes
// with it. Both next_ times start at 0, so the first reports leave as soon as the client has
// joined.
struct LoadClient {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    int id = -1;
    bool joined = false;
    double next_orientation = 0, next_position = 0;
    float angle = 0;
    uint64_t received = 0;
    bool wants_join = true;   // else it only takes the map
    bool has_map = false;
};

// enet_packet_create() copies the bytes, so b may go away on return. Once queued, the packet
// belongs to ENet and must not be destroyed here. It leaves with the next service or flush of the
// host.
void send(LoadClient& c, std::vector<uint8_t> b) {
    ENetPacket* p = enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE);
    enet_peer_send(c.peer, 0, p);
}

// One id byte and three 4-byte floats, 13 bytes in all, in the machine's own byte order. The
// floats start at offset 1, which is not aligned for them, hence memcpy.
std::vector<uint8_t> floats(uint8_t id, float x, float y, float z) {
    std::vector<uint8_t> b(13);
    b[0] = id;
    const float v[3] = {x, y, z};
    memcpy(b.data() + 1, v, sizeof v);
    return b;
}

// Services every client host; answers the state data with a join request and
// then reports orientation at 20 Hz and position at 1 Hz, a busy client's rates.
void pump_one(LoadClient& c, double t) {
    {
        // Clients whose turn to connect has not come yet have no peer, and some have no host
        // activity to service.
        if (!c.peer) return;
        ENetEvent ev;
        // A timeout of 0 takes what has arrived without blocking, so one thread can serve many
        // clients in turn.
        while (enet_host_service(c.host, &ev, 0) > 0) {
            // Connect and disconnect events carry no packet, so there is nothing to destroy before
            // skipping them.
            if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
            c.received++;
            const uint8_t* d = ev.packet->data;
            if (ev.packet->dataLength > 1 && d[0] == 31) { // the handshake's challenge, answered
                // The answer is the challenge sent back byte for byte, with just the id changed
                // from 31 to 32.
                std::vector<uint8_t> answer(d, d + ev.packet->dataLength);
                answer[0] = 32;
                send(c, answer);
            }
            if (ev.packet->dataLength > 1 && d[0] == 15) c.has_map = true;
            // The test for id < 0 keeps this to one join request per client, even if state data
            // arrives again.
            if (ev.packet->dataLength > 1 && d[0] == 15 && c.id < 0 && c.wants_join) {
                c.id = d[1];
                // Twelve fixed bytes, then a text with the id in it and a closing zero. Id 7 gives
                // "Load7" and 12 + 5 + 1 = 18 bytes.
                std::vector<uint8_t> join = {9, (uint8_t)c.id, (uint8_t)(c.id & 1), 0, 2, 0, 0, 0, 0, 90, 90, 90};
                for (char ch : std::string("Load") + std::to_string(c.id)) join.push_back((uint8_t)ch);
                join.push_back(0);
                send(c, join);
            }
            // The second byte has to match, as the same message about another player says nothing
            // about this one. While id is still -1 no byte value can match it.
            if (ev.packet->dataLength > 1 && d[0] == 12 && d[1] == c.id) c.joined = true;
            enet_packet_destroy(ev.packet);
        }
        // Replies queued above are not held up by this return: the enet_host_service() call that
        // ends the loop has already sent them.
        if (!c.joined || !c.peer) return;
        if (t >= c.next_orientation) {
            c.angle += 0.1f;
            send(c, floats(1, std::cos(c.angle), std::sin(c.angle), 0));
            // Counted from now and not from the missed due time, so a pump that runs late sends
            // one report instead of a burst to catch up.
            c.next_orientation = t + 0.05;
        }
        if (t >= c.next_position) {
            send(c, floats(0, 100 + 10 * std::cos(c.angle), 256, 40));
            c.next_position = t + 1;
        }
        enet_host_flush(c.host);
    }
}

// busy is a fraction of the measured time and max_round is in seconds; main() converts them to
// percent and milliseconds. updates, expected and late cover the measured span without the
// joining.
struct Result {
    double rate, busy, max_round;
    uint64_t updates, expected, late;
    bool joined_all;
    double join_seconds;
};

// Starts a server, lets the clients join in small waves, then measures for the given seconds and
// tears everything down. The server runs on the calling thread, inside server_service(), and the
// clients run on threads of their own.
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
    // Sized once and never resized, because the pump threads keep pointers to the elements.
    std::vector<LoadClient> clients(nclients);
    ENetAddress a;
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = server_port(s);
    for (LoadClient& c : clients) {
        // A host without an address, for one outgoing connection with one channel and no bandwidth
        // limit. ENet needs the same compressor at both ends of a connection.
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
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference and outlives the threads, which are joined before the function returns.
        pumps.emplace_back([&, t] {
            std::vector<LoadClient*> mine;
            // Every fourth client, so no client is shared between pump threads: with 16 clients,
            // thread 1 has 1, 5, 9 and 13.
            for (int i = t; i < nclients; i += THREADS) mine.push_back(&clients[i]);
            size_t connected = 0;
            int counted = 0;
            while (phase.load() < 2) {
                int n = 0;
                for (size_t i = 0; i < connected; i++) n += mine[i]->joined;
                // Also true at the start, with 0 of 0 joined, which sends off the first wave. With
                // four clients the thread connects three, waits for them, then connects the last.
                // At most 12 clients are joining at a time over the four threads.
                if ((size_t)n == connected && connected < mine.size()) {
                    for (size_t k = 0; k < 3 && connected < mine.size(); k++, connected++)
                        mine[connected]->peer = enet_host_connect(mine[connected]->host, &a, 1, 3);
                }
                // Each thread adds just the change in its own count, so the shared counter is the
                // sum over the threads.
                joined.fetch_add(n - counted);
                counted = n;
                double t_now = now_s();
                for (LoadClient* c : mine) pump_one(*c, t_now);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    // The server has to be serviced while the clients join, or no join would complete. After 120 s
    // the run goes on with those that made it and joined_all is false.
    double join_start = now_s(), join_deadline = now_s() + 120;
    while (joined.load() < nclients && now_s() < join_deadline) server_service(s, 5);
    double join_seconds = now_s() - join_start;
    bool all = joined.load() == nclients;
    if (!all) fprintf(stderr, "only %d of %d clients joined\n", joined.load(), nclients);
    // The counters keep running from the joining phase, so this reading is subtracted from the one
    // taken at the end.
    ServerStats before = server_stats(s);
    double start = now_s();
    while (now_s() - start < seconds) server_service(s, 5);
    double took = now_s() - start;
    ServerStats after = server_stats(s);
    // The threads must have ended before the hosts are destroyed, since they service them until
    // they see the stop value.
    phase.store(2);
    for (std::thread& p : pumps) p.join();
    for (LoadClient& c : clients) enet_host_destroy(c.host);
    server_destroy(s);
    Result r;
    r.updates = after.world_updates - before.world_updates;
    // Rounded down: 5.07 s at 10 updates a second gives 50.
    r.expected = (uint64_t)(took * o.update_rate);
    r.late = after.late_updates - before.late_updates;
    r.rate = r.updates / took;
    r.busy = (after.busy_seconds - before.busy_seconds) / took;
    // A maximum cannot be subtracted like the counters, so it is taken as it stands.
    r.max_round = after.max_round_seconds;
    r.joined_all = all;
    r.join_seconds = join_seconds;
    return r;
}

// The clients' side of a figure: threads that service slices of them until
// told to stop.
struct ClientPumps {
    // A reference, so the vector must outlive this object and must not grow or shrink while it
    // exists: the threads index it and read its size in every round.
    std::vector<LoadClient>& clients;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;

    ClientPumps(std::vector<LoadClient>& c, int nthreads) : clients(c) {
        for (int t = 0; t < nthreads; t++)
            threads.emplace_back([this, t, nthreads] {
                while (!stop.load()) {
                    double now = now_s();
                    // Thread t takes clients t, t + nthreads and so on, so no two threads touch
                    // the same ENet host. Connecting is left to connect_all(), called before the
                    // threads start.
                    for (size_t i = t; i < clients.size(); i += nthreads) pump_one(clients[i], now);
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            });
    }
    // Returns once the threads have ended. The callers put the object in a block of its own, so
    // after the closing brace the calling thread may use the hosts itself.
    ~ClientPumps() {
        stop.store(true);
        for (std::thread& t : threads) t.join();
    }
};

// Starts the connections from index from onwards in one go, without waiting for them; they make
// progress once a ClientPumps services the hosts. Clients before from keep their connection.
void connect_all(std::vector<LoadClient>& clients, uint16_t port, size_t from = 0) {
    ENetAddress a;
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    for (size_t i = from; i < clients.size(); i++) {
        LoadClient& c = clients[i];
        if (!c.host) {
            c.host = enet_host_create(nullptr, 1, 1, 0, 0);
            enet_host_compress_with_range_coder(c.host);
        }
        c.peer = enet_host_connect(c.host, &a, 1, 3);
    }
}

// No ClientPumps may be running on these clients. Destroying a host also frees its peer.
void destroy_all(std::vector<LoadClient>& clients) {
    for (LoadClient& c : clients)
        if (c.host) enet_host_destroy(c.host);
}

int count_with_map(const std::vector<LoadClient>& clients) {
    int n = 0;
    for (const LoadClient& c : clients) n += c.has_map;
    return n;
}

// One corner removed from a 200 x 200 sheet held by one pillar: the whole
// search until the sheet is found to stand, and a game step's full budget.
void figure_floating() {
    // Works on the map alone, without a server or network. z grows downwards here: the sheet lies
    // at 40 and the ground that is left starts at 62.
    ServerMap map;
    mapgen_fixture_flat(map.world.get());
    for (int z = 0; z < 62; z++)
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 512; x++) mapgen_clear(*map.world, x, y, z);
    for (int y = 100; y < 300; y++)
        for (int x = 100; x < 300; x++) mapgen_set(*map.world, x, y, 40, 0x808080);
    // The pillar fills 41 to 61 and so joins the sheet to the ground. It stands at corner (100,
    // 100), opposite the removed cell at (299, 299), which puts the support far from where the
    // search begins.
    for (int z = 41; z < 62; z++) mapgen_set(*map.world, 100, 100, z, 0x808080);
    const int RUNS = bench_reps(50, 2);
    double total = 0, worst_step = 0;
    int steps = 0;
    for (int i = 0; i < RUNS; i++) {
        double t0 = now_s();
        // Removing the cell leaves the search pending, and smap_settle() then advances it by at
        // most one budget per call until smap_settling() is false. total includes the removal
        // itself; worst_step covers the settle calls alone.
        smap_destroy(&map, 299, 299, 40);
        while (smap_settling(map)) {
            double s0 = now_s();
            smap_settle(&map, SMAP_SETTLE_BUDGET);
            worst_step = std::max(worst_step, now_s() - s0);
            steps++;
        }
        total += now_s() - t0;
        // Puts the corner back after the clock is read, so every run starts from the same sheet.
        smap_build(&map, 299, 299, 40, 0x808080);
    }
    printf("floating_sheet_200: corner removal on a 40 000-cell sheet: %.2f ms per removal (mean of %d), "
           "%.1f steps each, longest step %.2f ms (budget %d visits)\n",
           total / RUNS * 1000, RUNS, (double)steps / RUNS, worst_step * 1000, SMAP_SETTLE_BUDGET);
    fflush(stdout);
}

// 240 clients connect in the same instant and take the map.
void figure_join_flood() {
    ServerOptions o;
    o.port = 0;
    // Room for the 240 clients and the 4 bots, 244 together.
    o.max_players = 250;
    o.bots = 4;
    Server* s = server_create(o);
    if (!s) exit(1);
    std::vector<LoadClient> clients(240);
    // They stop once the state data has arrived, so has_map marks the end and none of them enters
    // the game.
    for (LoadClient& c : clients) c.wants_join = false;
    connect_all(clients, server_port(s));
    // Nothing has been serviced since the connections were started, so the peaks cover the flood
    // from its beginning.
    server_reset_peaks(s);
    // last stays at -1 if the 120 s run out, which selects the other message below.
    double start = now_s(), last = -1;
    {
        ClientPumps pumps(clients, 4);
        while (now_s() - start < 120) {
            server_service(s, 5);
            if (count_with_map(clients) == 240) {
                last = now_s() - start;
                break;
            }
        }
    }
    ServerStats st = server_stats(s);
    if (last < 0) printf("join_flood_240: only %d of 240 clients had the map after 120 s\n", count_with_map(clients));
    else
        printf("join_flood_240: 240 clients connecting at once: the last has the map after %.2f s; "
               "longest world-update gap %.1f ms (period 100 ms), %llu late rounds\n",
               last, st.max_update_gap * 1000, (unsigned long long)st.late_updates);
    fflush(stdout);
    destroy_all(clients);
    server_destroy(s);
}

// 31 players in the game (moving and looking about), the map changed just
// before, then a 32nd joins.
void figure_join_during_play() {
    ServerOptions o;
    o.port = 0;
    o.max_players = 32;
    Server* s = server_create(o);
    if (!s) exit(1);
    // Made with 32 elements and cut to 31. The capacity stays, so adding the newcomer later does
    // not move the others.
    std::vector<LoadClient> clients(32);
    clients.pop_back();
    connect_all(clients, server_port(s));
    {
        ClientPumps pumps(clients, 4);
        double t0 = now_s();
        auto joined = [&] {
            int n = 0;
            for (const LoadClient& c : clients) n += c.joined;
            return n;
        };
        while (joined() < 31 && now_s() - t0 < 60) server_service(s, 5);
        // One more second of ordinary play with the 31 before the first join is measured.
        double settle = now_s();
        while (now_s() - settle < 1) server_service(s, 5);
    }
    double worst = 0, total_join = 0;
    const int JOINS = bench_reps(5, 1);
    for (int k = 0; k < JOINS; k++) {
        // The world changes, as in play, right before the join.
        for (int i = 0; i < 20; i++) smap_build(server_map(s), 200 + i, 200 + k, 20, 0x808080);
        // One service round between the change and the connection, before the peaks are reset.
        server_service(s, 0);
        // The vector may grow here because no ClientPumps exists at this point. Passing size() - 1
        // below connects the newcomer and leaves the other 31 connections alone.
        clients.push_back(LoadClient());
        clients.back().wants_join = true;
        connect_all(clients, server_port(s), clients.size() - 1);
        // Limits max_update_gap to this join, leaving out the block changes and the previous
        // round.
        server_reset_peaks(s);
        double t0 = now_s();
        {
            ClientPumps pumps(clients, 4);
            while (!clients.back().joined && now_s() - t0 < 30) server_service(s, 5);
            // Half a second more, so that a gap right after the join still counts. It is taken off
            // the join time again: 1.7 s in all gives 1.2 s.
            double after = now_s();
            while (now_s() - after < 0.5) server_service(s, 5);
        }
        total_join += now_s() - t0 - 0.5;
        // Read before the newcomer leaves, so its departure does not enter the figure.
        worst = std::max(worst, server_stats(s).max_update_gap);
        // The server has 32 places, so this one must be free before the next join. The notice is
        // sent without waiting for an answer, and the half second of service below gives the
        // server time to handle it.
        enet_peer_disconnect_now(clients.back().peer, 0);
        enet_host_flush(clients.back().host);
        enet_host_destroy(clients.back().host);
        clients.pop_back();
        double t1 = now_s();
        while (now_s() - t1 < 0.5) server_service(s, 5);
    }
    printf("join_during_play_32: a join after a block change with 31 players in the game: longest world-update "
           "gap %.1f ms (period 100 ms, target under 150 ms), join to created %.2f s (mean of %d)\n",
           worst * 1000, total_join / JOINS, JOINS);
    fflush(stdout);
    destroy_all(clients);
    server_destroy(s);
}

} // namespace

int main(int argc, char** argv) {
    bool figures_only = argc > 1 && !strcmp(argv[1], "figures");
    // The first argument is the seconds per step unless it is the word figures; without one, a
    // short run takes 0.3 s and a normal run 5 s. atof() gives 0 for text that is no number, which
    // the next line turns into 5.
    double seconds = argc > 1 && !figures_only ? atof(argv[1]) : bench_short() ? 0.3 : 5;
    if (seconds <= 0) seconds = 5;
    // A fourth argument, whatever it says, turns on the info log.
    log_set_level(argc > 4 ? LOG_INFO : LOG_ERROR);
    // Needed before any host is created, by the server or by the clients.
    enet_initialize();
    figure_floating();
    figure_join_flood();
    figure_join_during_play();
    if (figures_only) return 0;

    // Map preparation: generation, VXL writing and zlib compression.
    double gen_total = 0, prep_total = 0;
    size_t compressed = 0, vxl = 0;
    const int RUNS = bench_reps(3, 1);
    for (int i = 0; i < RUNS; i++) {
        // A new map for every run, so no run finds a snapshot made by an earlier one. The times
        // are averaged, while the sizes are those of the last run.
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
    // Takes both numbers or none: with seconds and bots but no clients, the whole table is run.
    if (argc > 3) chosen = {Step{atoi(argv[2]), atoi(argv[3])}}; // one step: bots clients
    for (const Step& st : chosen) {
        Result r = run_load(st.bots, st.clients, seconds);
        // One update less than expected is accepted, since the edges of the measured span can cut
        // one off: 49 of 50 passes and 48 does not. A single late update fails the step.
        bool ok = r.joined_all && r.late == 0 && r.updates + 1 >= r.expected;
        printf("%6d %8d %8.2fs %10.2f %9llu %5llu %6.1f%% %7.2f ms  %s\n", st.bots, st.clients, r.join_seconds, r.rate,
               (unsigned long long)r.expected, (unsigned long long)r.late, r.busy * 100, r.max_round * 1000,
               !r.joined_all ? "not all clients joined" : (ok ? "keeps up" : "FALLS BEHIND"));
        fflush(stdout);
    }
    // The verdicts are printed only; a step that falls behind does not change the exit status.
    return 0;
}

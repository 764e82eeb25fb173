// The server browser with 1 000 listed servers: the work of one menu frame
// while the list is sorted and filtered, and the time from the list's
// arrival to every ping answered by servers on loopback.
#include "base/config.h"
#include "ui/hud_serverlist.h"
#include "ui/microui/microui.h"
#include "net/ping.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int SERVERS = 1000;

std::vector<ServerEntry> make_list(int count, const std::vector<int>& ports) {
    static const char* MAPS[] = {"hallway", "island", "desert", "canyon", "harbour"};
    std::vector<ServerEntry> list(count);
    for (int i = 0; i < count; i++) {
        ServerEntry& e = list[i];
        e = ServerEntry {};
        snprintf(e.name, sizeof e.name, "Server %04d of the bench", (i * 7919) % count);
        snprintf(e.map, sizeof e.map, "%s", MAPS[i % 5]);
        snprintf(e.game_mode, sizeof e.game_mode, "%s", i % 3 ? "ctf" : "tc");
        snprintf(e.identifier, sizeof e.identifier, "zek://127.0.0.1:%d", ports.empty() ? 40000 + i : ports[i]);
        e.players_current = (i * 31) % 33;
        e.players_max = 32;
        e.ping = (i * 37) % 300;
    }
    return list;
}

int text_width(mu_Font, const char* text, int length) {
    return 8 * (length > 0 ? length : (int)strlen(text));
}
int text_height(mu_Font) { return 16; }

// One frame of the list's table: the header row and every row that passes
// the filter, laid out and declared, in an 800 x 600 window; every fourth
// frame a header click re-sorts the list.
void BM_ServerListFrame(benchmark::State& state) {
    const char* filter = state.range(0) ? "hall" : "";
    static mu_Context ctx;
    mu_init(&ctx);
    ctx.text_width = text_width;
    ctx.text_height = text_height;
    serverlist_set_list(make_list(SERVERS, {}));
    int frame = 0;
    for (auto _ : state) {
        if (frame % 4 == 0)
            serverlist_sort_shared(frame / 4 % 5);
        mu_begin(&ctx);
        if (mu_begin_window_ex(&ctx, "Main", mu_rect(100, 0, 600, 600), MU_OPT_NOTITLE | MU_OPT_NORESIZE)) {
            serverlist_draw_table(&ctx, filter);
            mu_end_window(&ctx);
        }
        mu_end(&ctx);
        mu_Command* cmd = nullptr;
        int commands = 0;
        while (mu_next_command(&ctx, &cmd))
            commands++;
        benchmark::DoNotOptimize(commands);
        frame++;
    }
    serverlist_set_list({});
}
BENCHMARK(BM_ServerListFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The default order and each header's order over 1 000 entries.
void BM_ServerListSort(benchmark::State& state) {
    std::vector<ServerEntry> base = make_list(SERVERS, {});
    for (auto _ : state) {
        std::vector<ServerEntry> list = base;
        if (state.range(0) < 5)
            serverlist_sort_column(&list, (int)state.range(0));
        else
            std::sort(list.begin(), list.end(), serverlist_default_less);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_ServerListSort)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// 1 000 datagram servers on loopback that answer "HELLO" with "HI"; the
// time from the list's arrival (serverlist_set_list plus the pings it
// starts) until the ping thread has every answer. Needs loopback only:
// run it inside the isolated network namespace.
void BM_ListArrivalToAllPingsAnswered(benchmark::State& state) {
    std::vector<int> sockets, ports;
    for (int i = 0; i < SERVERS; i++) {
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, (sockaddr*)&a, sizeof a);
        socklen_t length = sizeof a;
        getsockname(s, (sockaddr*)&a, &length);
        sockets.push_back(s);
        ports.push_back(ntohs(a.sin_port));
    }
    std::atomic<bool> stop {false};
    std::thread responder([&] {
        std::vector<pollfd> fds;
        for (int s : sockets)
            fds.push_back({s, POLLIN, 0});
        while (!stop) {
            if (poll(fds.data(), fds.size(), 10) <= 0)
                continue;
            for (pollfd& p : fds) {
                if (!(p.revents & POLLIN))
                    continue;
                char data[64];
                sockaddr_in from {};
                socklen_t length = sizeof from;
                ssize_t n = recvfrom(p.fd, data, sizeof data, 0, (sockaddr*)&from, &length);
                if (n == 5 && memcmp(data, "HELLO", 5) == 0)
                    sendto(p.fd, "HI", 2, 0, (sockaddr*)&from, length);
            }
        }
    });
    config_defaults();
    strcpy(settings.lan_broadcast, "127.0.0.2"); // no LAN servers here
    ping_init();
    std::vector<ServerEntry> list = make_list(SERVERS, ports);
    for (ServerEntry& e : list)
        e.ping = -1;
    int answered = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        serverlist_take_list(list);
        for (;;) {
            std::vector<ServerEntry> now = serverlist_snapshot();
            answered = 0;
            for (const ServerEntry& e : now)
                answered += e.ping >= 0;
            if (answered == SERVERS || !ping_running())
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        while (ping_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.counters["answered"] = answered;
    ping_deinit();
    stop = true;
    responder.join();
    for (int s : sockets)
        close(s);
    serverlist_set_list({});
}
BENCHMARK(BM_ListArrivalToAllPingsAnswered)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

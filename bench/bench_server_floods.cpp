// What one hostile client or a crowd of stalled ones costs the practice
// server, run as its own process: its RSS and log growth under a flood of
// version, extension, position, handshake and team messages; its RSS under
// control connections that never give the token; an honest joiner's wait
// behind 120 stalled clients (silent after the connection, or stopping at
// the start of the map); and the SetTool messages per second another client
// receives while one sends 10 000 a second. Loopback only: run it inside the
// network namespace (netsandbox), from a build without sanitizers.
//
// Usage: bench_server_floods [seconds per flood, default 10] [control]
//        (control: the control-port flood only)
#include <enet/enet.h>

#include "bench_short.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Each scenario starts a server of its own as a child process, drives it from this one thread,
// reads the child's memory, CPU time or log size from outside, prints one line and stops the
// child. The ports come from the server's first output line, so clients can connect only after
// start_server has returned. Clients have no thread: ENet traffic moves only inside a service call
// or a flush, and a client left alone falls silent, which is how the stalled crowd is made. Times
// come from the steady clock, so a change of the wall clock cannot bend a deadline.
double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The ports and the token are filled from the ready line; a token the line lacks stays empty. The
// log file lives until stop_server unlinks it.
struct ServerProcess {
    pid_t pid = -1;
    uint16_t port = 0, control = 0;
    std::string token, log_path;
};

// Runs the server with its stdout on a pipe and its stderr in a temporary log, and blocks until
// the first line of output is complete. Without a valid ready line the whole bench exits with 1.
ServerProcess start_server(const std::vector<std::string>& extra) {
    ServerProcess sp;
    char log_path[] = "/tmp/bench_floods_logXXXXXX";
    // mkstemp writes the chosen name over the X's, so log_path must be a writable array; only the
    // name is kept, and the child reopens the file by it.
    close(mkstemp(log_path));
    sp.log_path = log_path;
    int out[2];
    if (pipe(out) != 0) exit(1);
    sp.pid = fork();
    if (sp.pid == 0) {
        dup2(out[1], 1);
        int err = open(log_path, O_WRONLY | O_TRUNC);
        dup2(err, 2);
        std::vector<std::string> args = {std::string(CRAGMOOR_RUN_DIR) + "/cragmoor-server", "--port", "0", "--no-stdin",
                                          "--no-http"};
        args.insert(args.end(), extra.begin(), extra.end());
        // The pointers lead into the strings of args, so they are taken only once args has its
        // final size; an insertion afterwards could move the strings.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and the stdio buffers
        // inherited from the parent; the parent then reads end of file and reports the failed
        // start.
        _exit(127);
    }
    // The parent's copy of the write end must go, or the read below would never see end of file
    // when the child dies before its ready line.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    unsigned port = 0, control = 0;
    char token[64] = "";
    // Two matches are enough, since the token may be absent. The width 63 leaves room for the
    // terminating zero in token[64].
    if (sscanf(line.c_str(), "ready port %u control %u token %63s", &port, &control, token) < 2) {
        fprintf(stderr, "server did not start: %s\n", line.c_str());
        exit(1);
    }
    sp.port = (uint16_t)port;
    sp.control = (uint16_t)control;
    sp.token = token;
    return sp;
}

// Waits for the process to end, so that the next scenario does not share the machine with it. The
// log is deleted here, so its size has to be read earlier.
void stop_server(ServerProcess& sp) {
    kill(sp.pid, SIGTERM);
    waitpid(sp.pid, nullptr, 0);
    unlink(sp.log_path.c_str());
}

// VmRSS is given in kB, so a line with 51200 returns 50. The result is negative if the process or
// the line cannot be found.
double rss_mb(pid_t pid) {
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return -1;
    char line[256];
    double kb = -1;
    while (fgets(line, sizeof line, f))
        if (!strncmp(line, "VmRSS:", 6)) kb = atof(line + 6);
    fclose(f);
    return kb / 1024;
}

// User plus system time since the process began; callers subtract two readings. With 100 ticks a
// second, utime 150 and stime 50 give 2 s.
double cpu_seconds(pid_t pid) {
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return 0;
    char buf[1024] = "";
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    // The command name stands in parentheses and may itself hold spaces or parentheses, so fields
    // are counted from the last one. The format then skips eleven fields, from the state on, to
    // reach utime and stime.
    const char* p = strrchr(buf, ')');
    unsigned long utime = 0, stime = 0;
    if (p) sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    return (utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

struct Client {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false, has_map = false, created = false;
    int id = -1;
    std::vector<uint8_t> challenge;
    // Counts every message of type 7 that pump sees, whoever caused it, so flood_set_tool zeroes
    // it once all have joined.
    uint64_t tools = 0; // PacketSetTool received

    Client() {
        host = enet_host_create(nullptr, 1, 1, 0, 0);
        enet_host_compress_with_range_coder(host);
    }
    // The peer belongs to the host and is reset first. A reset sends the server no notice of the
    // disconnection.
    ~Client() {
        if (peer) enet_peer_reset(peer);
        enet_host_destroy(host);
    }
    // Only queues the request: connected turns true in a later service call, when the server's
    // answer has come.
    void connect(uint16_t port) {
        ENetAddress a;
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        peer = enet_host_connect(host, &a, 1, 3);
    }
    // ENet copies the bytes into the packet, so a temporary vector will do. They leave with the
    // next service call or flush.
    void send(const std::vector<uint8_t>& b) {
        enet_peer_send(peer, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
    }
    // Services; answers the challenge and asks to join once the map is there.
    void pump(bool join, int timeout_ms = 0) {
        ENetEvent ev;
        // The timeout covers only the wait for the first event; after that it is 0 and the loop
        // just drains what is there. pump(true, 5) thus waits up to 5 ms if nothing arrives.
        while (enet_host_service(host, &ev, timeout_ms) > 0) {
            timeout_ms = 0;
            if (ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
            const uint8_t* d = ev.packet->data;
            size_t n = ev.packet->dataLength;
            // The answer is the same message sent back with its first byte changed from 31 to 32.
            if (d[0] == 31) {
                std::vector<uint8_t> answer(d, d + n);
                answer[0] = 32;
                send(answer);
            }
            // The second byte is this client's id, used in all its later messages. The third byte
            // of the join request is the id's lowest bit, so id 7 sends 1 and id 8 sends 0.
            if (d[0] == 15 && n > 1) {
                has_map = true;
                id = d[1];
                if (join) send({9, (uint8_t)id, (uint8_t)(id & 1), 0, 2, 0, 0, 0, 0, 90, 90, 90, 'F', 0});
            }
            // Other players are announced by the same message type, so only the one bearing this
            // client's own id counts as having joined.
            if (d[0] == 12 && n > 1 && d[1] == id) created = true;
            if (d[0] == 7) tools++;
            enet_packet_destroy(ev.packet);
        }
    }
};

// Pumps until the server has announced the player, for 30 s at most. The caller owns the client
// and deletes it.
Client* joined_client(uint16_t port) {
    Client* c = new Client();
    c->connect(port);
    for (double end = now_s() + 30; !c->created && now_s() < end;) c->pump(true, 5);
    if (!c->created) {
        fprintf(stderr, "a client could not join\n");
        exit(1);
    }
    return c;
}

void flood_log(double seconds) {
    ServerProcess sp = start_server({});
    Client* c = joined_client(sp.port);
    double rss0 = rss_mb(sp.pid);
    // Both baselines are taken after the join, so the log lines and memory of joining are not
    // counted as the flood's.
    long log0 = file_size(sp.log_path);
    uint64_t sent = 0;
    double start = now_s(), peak = rss0;
    for (int i = 0; now_s() - start < seconds; i++) {
        c->send({34, 0x43, 0, 1, 4, 'C', 'r', 'a', 'g'});
        c->send({60, 1, 0xC0, 1});
        float v[3] = {100, 100, 30};
        // One type byte, 0, followed by three floats: 1 + 12 = 13 bytes.
        std::vector<uint8_t> pos(13, 0);
        memcpy(pos.data() + 1, v, 12);
        c->send(pos);
        c->send({32, 1, 2, 3, 4});
        c->send({29, (uint8_t)c->id, (uint8_t)(i & 1)});
        sent += 5;
        // Messages are only queued until this point, so they leave in bursts of 40 x 5 = 200, with
        // at least 1 ms between bursts. The memory peak is sampled at the same rhythm.
        if (i % 40 == 0) {
            c->pump(false);
            enet_host_flush(c->host);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            peak = std::max(peak, rss_mb(sp.pid));
        }
    }
    double took = now_s() - start;
    printf("log_flood: %.0f messages/s (version, extensions, position, handshake, team) for %.1f s: log grew %ld bytes, "
           "RSS %.1f MB before, peak %.1f MB\n",
           sent / took, took, file_size(sp.log_path) - log0, rss0, peak);
    delete c;
    stop_server(sp);
}

// Connects in blocking mode, so a returned socket is established, and only then makes it
// non-blocking, which still_open relies on. Returns -1 on failure; the caller closes the socket.
int control_connect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (sockaddr*)&a, sizeof a) != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

// Reads away whatever the server has sent, then judges by the last result: 0 is an orderly close,
// "would block" means still open, and another error such as a reset counts as closed.
bool still_open(int fd) {
    char b[256];
    ssize_t n;
    while ((n = recv(fd, b, sizeof b, 0)) > 0) {}
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back before the
// socket is closed.
uint16_t free_tcp_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr*)&a, sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr*)&a, &len);
    close(fd);
    return ntohs(a.sin_port);
}

void flood_control() {
    ServerProcess sp = start_server({"--control-port", std::to_string(free_tcp_port())});
    double rss0 = rss_mb(sp.pid), peak = rss0;
    std::string junk(1 << 20, 'x');
    std::vector<int> talkers;
    for (int i = 0; i < 400; i++) {
        int fd = control_connect(sp.control);
        if (fd < 0) continue;
        // MSG_DONTWAIT keeps the bench from hanging on a server that does not read, and
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a fatal
        // signal. The sockets stay open so that the server holds them all at once.
        send(fd, junk.data(), junk.size() - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        talkers.push_back(fd);
        if (i % 20 == 0) peak = std::max(peak, rss_mb(sp.pid));
    }
    peak = std::max(peak, rss_mb(sp.pid));
    for (int fd : talkers) close(fd);
    std::vector<int> silent;
    for (int i = 0; i < 200; i++) {
        int fd = control_connect(sp.control);
        if (fd >= 0) silent.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(15));
    int open_after = 0;
    // The comma operator evaluates left to right: each socket is tested before it is closed.
    for (int fd : silent) open_after += still_open(fd), close(fd);
    printf("control_flood: 400 connections sending just under 1 MiB before the token: RSS %.1f MB before, peak %.1f MB; "
           "of 200 silent connections %d still open after 15 s\n",
           rss0, peak, open_after);
    stop_server(sp);
}

// An honest joiner behind 120 stalled clients: `at_map` ones take the first
// messages and stop at the start of the map, the others stop right after
// the connection.
void stalled_crowd(bool at_map) {
    ServerProcess sp = start_server({"--max-players", "250"});
    std::vector<Client*> stalled;
    for (int i = 0; i < 120; i++) {
        Client* c = new Client();
        c->connect(sp.port);
        stalled.push_back(c);
    }
    // Goes round all clients without blocking until all 120 have reached their stopping point.
    // After 30 s the measurement goes ahead with those that have.
    for (double end = now_s() + 30; now_s() < end;) {
        int ready = 0;
        for (Client* c : stalled) {
            bool done = at_map ? c->has_map || c->connected : c->connected;
            if (!done) {
                ENetEvent ev;
                while (enet_host_service(c->host, &ev, 0) > 0) {
                    if (ev.type == ENET_EVENT_TYPE_CONNECT) c->connected = true;
                    if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
                    if (c->connected && !at_map) break;
                }
                if (c->connected) enet_host_flush(c->host); // the connection's acknowledgement, nothing more
            } else if (at_map && !c->has_map) {
                // Takes what comes until the map starts, then nothing.
                ENetEvent ev;
                while (!c->has_map && enet_host_service(c->host, &ev, 0) > 0)
                    if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                        // Here has_map is set by type 18, the start of the map, while pump sets it
                        // on type 15. The honest client below goes by pump's meaning.
                        if (ev.packet->data[0] == 18) c->has_map = true;
                        enet_packet_destroy(ev.packet);
                    }
                enet_host_flush(c->host);
            }
            ready += at_map ? c->has_map : c->connected;
        }
        if (ready == 120) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // From here on nobody services the stalled clients, so they neither read nor acknowledge
    // anything.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Client honest;
    // The clock starts before the connection, so the wait includes connecting. It is given up
    // after 60 s, and a figure of about 60 means the map never came.
    double t0 = now_s();
    honest.connect(sp.port);
    while (!honest.has_map && now_s() - t0 < 60) honest.pump(false, 2);
    double wait = now_s() - t0;
    printf("stalled_crowd_120 (%s): the honest joiner has the map after %.2f s; server RSS %.1f MB\n",
           at_map ? "stopping at the map start" : "silent after the connection", wait, rss_mb(sp.pid));
    for (Client* c : stalled) delete c;
    stop_server(sp);
}

void flood_set_tool(double seconds, int receivers) {
    ServerProcess sp = start_server({"--max-players", "64"});
    Client* flooder = joined_client(sp.port);
    std::vector<Client*> others;
    for (int i = 0; i < receivers; i++) others.push_back(joined_client(sp.port));
    for (Client* o : others) o->tools = 0;
    // Read after everyone has joined, so the cost of the joins stays out of the differences.
    double cpu0 = cpu_seconds(sp.pid), rss0 = rss_mb(sp.pid), start = now_s(), peak = rss0;
    uint64_t sent = 0;
    while (now_s() - start < seconds) {
        // 10 000 a second, in bursts of 100 every 10 ms.
        for (int k = 0; k < 100; k++, sent++) flooder->send({7, (uint8_t)flooder->id, (uint8_t)(sent & 1)});
        enet_host_flush(flooder->host);
        flooder->pump(false);
        for (Client* o : others) o->pump(false);
        peak = std::max(peak, rss_mb(sp.pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    double took = now_s() - start;
    // One more second of reading lets messages still under way be counted; took was fixed before
    // it, so the rates refer to the flood alone.
    for (double end = now_s() + 1; now_s() < end;)
        for (Client* o : others) o->pump(false, 1);
    double cpu = (cpu_seconds(sp.pid) - cpu0) / took;
    // The first receiver stands for all of them in the report.
    uint64_t got = others.empty() ? 0 : others[0]->tools;
    printf("set_tool_flood: %.0f SetTool/s sent for %.1f s, %d receivers: %.1f relayed per second to each, server CPU "
           "%.1f %% of a core, RSS %.1f MB before, peak %.1f MB\n",
           sent / took, took, receivers, got / took, cpu * 100, rss0, peak);
    delete flooder;
    for (Client* o : others) delete o;
    stop_server(sp);
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : bench_short() ? 0.5 : 10;
    // atof gives 0 for text that is no number, so such an argument also ends up as 10 s.
    if (seconds <= 0) seconds = 10;
    enet_initialize();
    // The word is looked for only as the second argument, so a duration must precede it, as in "10
    // control"; the control flood itself does not use the duration.
    if (argc > 2 && !strcmp(argv[2], "control")) {
        flood_control();
        return 0;
    }
    flood_log(seconds);
    flood_set_tool(seconds, 1);
    flood_set_tool(seconds, 20);
    stalled_crowd(false);
    stalled_crowd(true);
    flood_control();
    return 0;
}

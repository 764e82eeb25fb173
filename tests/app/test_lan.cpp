// A game opened to the local network, between network namespaces of the
// test's own: two joined by a veth pair with private addresses that exist
// only inside them, and a third with no link. The host's client plays in
// one; a second client in the other finds the game by LAN discovery, lists
// it and joins it; the third hears nothing, and a server without LAN mode is
// not reachable from the second. Writes its screenshots into render_shots/.
#include "harness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The test network: 10.213.7.0/24 between the host's namespace and the
// other player's.
constexpr const char* HOST_IP = "10.213.7.1";
constexpr const char* GUEST_IP = "10.213.7.2";
constexpr const char* BROADCAST = "10.213.7.255";
constexpr int GAME_PORT = 32887;

int run(const std::vector<std::string>& argv, std::string* out = nullptr, const std::vector<std::string>& env = {}) {
    char path[] = "/tmp/cragmoor-lan-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return -1;
    close(fd);
    harness::Process p;
    p.start(argv, "/", env, path);
    int status = p.wait_exit(60);
    if (out)
        *out = harness::read_file(path);
    unlink(path);
    return status;
}

// A network namespace held open by a sleeping process; commands and
// programs run in it through nsenter. Its X server listens only inside it
// (an abstract socket): a socket file in /tmp is shared by every namespace
// and may belong to another X server of the same number.
struct Namespace {
    harness::Process holder;
    harness::Process xvfb;
    std::string display;
    std::string xvfb_out;
    ~Namespace() {
        xvfb.stop();
        if (!xvfb_out.empty())
            unlink(xvfb_out.c_str());
    }
    bool start_display() {
        xvfb_out = "/tmp/cragmoor-lan-x-" + std::to_string(getpid()) + "-" + std::to_string(holder.id());
        if (!xvfb.start(enter({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-nolisten", "unix", "-screen",
                               "0", "1024x768x24", "-noreset"}),
                        "/", {"MESA_SHADER_CACHE_DISABLE=true"}, xvfb_out))
            return false;
        for (int i = 0; i < 400; i++) {
            std::string text = harness::read_file(xvfb_out);
            size_t end = text.find('\n');
            if (end != std::string::npos && end > 0 && isdigit((unsigned char)text[0])) {
                display = ":" + text.substr(0, end);
                return true;
            }
            usleep(50000);
        }
        return false;
    }
    // xdotool against this namespace's X server.
    int xdo(const std::vector<std::string>& args, std::string* out = nullptr) const {
        std::vector<std::string> argv = {"/usr/bin/xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(enter(argv), out, {"DISPLAY=" + display});
    }
    bool start() {
        std::string out = "/tmp/cragmoor-lan-holder-" + std::to_string(getpid()) + "-" + std::to_string(rand());
        if (!holder.start({"/usr/bin/unshare", "--net", "--", "/bin/sh", "-c", "ip link set lo up && exec sleep 3600"},
                          "/", {}, out))
            return false;
        // Up once its loopback is.
        for (int i = 0; i < 200; i++) {
            std::string links;
            if (run(enter({"/usr/sbin/ip", "-o", "link", "show", "lo"}), &links) == 0 &&
                links.find("UP") != std::string::npos) {
                unlink(out.c_str());
                return true;
            }
            usleep(20000);
        }
        return false;
    }
    std::vector<std::string> enter(const std::vector<std::string>& argv) const {
        std::vector<std::string> full = {"/usr/bin/nsenter", "-t", std::to_string(holder.id()), "-n", "--"};
        full.insert(full.end(), argv.begin(), argv.end());
        return full;
    }
};

// What answers a LAN request sent from inside `ns` to `target` on the LAN
// ports within three seconds: the answers' texts (a child process enters the
// namespace, so the test's own stays as it is).
// `expected` answers are waited for as long as a loaded machine may take (a
// second more then, so that a second answer would show); with none expected
// the test listens for three seconds.
std::vector<std::string> lan_answers(const Namespace& ns, const char* target, const char* request = "HELLOLAN",
                                     int only_port = 0, size_t expected = 0) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string path = "/proc/" + std::to_string(ns.holder.id()) + "/ns/net";
        int nsfd = open(path.c_str(), O_RDONLY);
        if (nsfd < 0 || setns(nsfd, CLONE_NEWNET) != 0)
            _exit(3);
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        int one = 1;
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        inet_pton(AF_INET, target, &to.sin_addr);
        // Sent again every half second: a link or server just started may
        // drop the first datagrams. Each sender answers once.
        std::vector<uint32_t> answered;
        auto start = std::chrono::steady_clock::now();
        auto next_send = start;
        auto end = start + std::chrono::seconds(expected ? 60 : 3);
        bool settling = false;
        while (std::chrono::steady_clock::now() < end) {
            if (expected && !settling && answered.size() >= expected) {
                settling = true;
                end = std::min(end, std::chrono::steady_clock::now() + std::chrono::seconds(1));
            }
            if (std::chrono::steady_clock::now() >= next_send) {
                for (int port = 32880; port <= 32889; port++) {
                    if (only_port && port != only_port)
                        continue;
                    to.sin_port = htons((uint16_t)port);
                    sendto(s, request, strlen(request), 0, (sockaddr*)&to, sizeof to);
                }
                next_send += std::chrono::milliseconds(500);
            }
            pollfd p {s, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            char data[600];
            sockaddr_in from {};
            socklen_t length = sizeof from;
            ssize_t n = recvfrom(s, data, sizeof data - 1, 0, (sockaddr*)&from, &length);
            uint32_t sender = from.sin_addr.s_addr ^ ((uint32_t)from.sin_port << 16);
            if (n > 0 && std::find(answered.begin(), answered.end(), sender) == answered.end()) {
                answered.push_back(sender);
                data[n] = '\n';
                (void)!write(fds[1], data, (size_t)n + 1);
            }
        }
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, (size_t)n);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Server list geometry at 800 x 600 without news: the first row.
constexpr int FIRST_ROW_X = 300, FIRST_ROW_Y = 91;

class Lan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host_ns.start() && guest_ns.start() && lone_ns.start()) << "cannot make network namespaces";
        // The veth pair is made here and both ends go to the two namespaces
        // at once, so it never stays in the test's own.
        std::string a = "cmh" + std::to_string(getpid() % 100000), b = "cmg" + std::to_string(getpid() % 100000);
        std::string out;
        if (run({"/usr/sbin/ip", "link", "add", a, "type", "veth", "peer", "name", b}, &out) != 0)
            GTEST_SKIP() << "no veth pairs here: " << out;
        ASSERT_EQ(run({"/usr/sbin/ip", "link", "set", a, "netns", std::to_string(host_ns.holder.id())}), 0);
        ASSERT_EQ(run({"/usr/sbin/ip", "link", "set", b, "netns", std::to_string(guest_ns.holder.id())}), 0);
        ASSERT_EQ(run(host_ns.enter({"/usr/sbin/ip", "addr", "add", std::string(HOST_IP) + "/24", "brd", "+", "dev", a})), 0);
        ASSERT_EQ(run(guest_ns.enter({"/usr/sbin/ip", "addr", "add", std::string(GUEST_IP) + "/24", "brd", "+", "dev", b})), 0);
        ASSERT_EQ(run(host_ns.enter({"/usr/sbin/ip", "link", "set", a, "up"})), 0);
        ASSERT_EQ(run(guest_ns.enter({"/usr/sbin/ip", "link", "set", b, "up"})), 0);
        // The kernel starts carrying traffic on a new link a moment after it
        // is up (until then datagrams are dropped): wait for both ends.
        ASSERT_TRUE(link_up(host_ns, a) && link_up(guest_ns, b)) << "the veth pair did not come up";
        symlink((harness::run_dir() + "/cragmoor-server").c_str(), host_run.file("cragmoor-server").c_str());
        symlink((harness::run_dir() + "/cragmoor-server").c_str(), guest_run.file("cragmoor-server").c_str());
    }
    static bool link_up(const Namespace& ns, const std::string& name) {
        for (int i = 0; i < 300; i++) {
            std::string state;
            if (run(ns.enter({"/usr/sbin/ip", "-o", "link", "show", name}), &state) == 0 &&
                state.find("state UP") != std::string::npos)
                return true;
            usleep(50000);
        }
        return false;
    }
    void TearDown() override {
        guest.stop();
        host.stop();
        server.stop();
    }
    harness::Process start_client(const Namespace& ns, const harness::RunFolder& run, const std::string& name,
                                  const std::vector<std::string>& args, const std::string& master = "127.0.0.1:1") {
        harness::write_file(run.file("config.ini"),
                            "[client]\nname = " + name +
                                "\nxres = 800\nyres = 600\nshow_news = 0\nvsync = 60\n"
                                "master_server = " + master + "\nnews_server = 127.0.0.1:1\nlan_broadcast = " +
                                BROADCAST + "\n");
        std::vector<std::string> argv = {harness::run_dir() + "/cragmoor"};
        argv.insert(argv.end(), args.begin(), args.end());
        harness::Process p;
        if (ns.display.empty() && !const_cast<Namespace&>(ns).start_display())
            return p;
        p.start(ns.enter(argv), run.path(),
                {"DISPLAY=" + ns.display, "ASAN_OPTIONS=detect_leaks=0", "MESA_SHADER_CACHE_DISABLE=true"},
                run.file("client.out"));
        return p;
    }
    static std::string window_of(const Namespace& ns, const harness::Process& client) {
        std::string id;
        for (int i = 0; i < 200 && id.empty(); i++) {
            ns.xdo({"search", "--onlyvisible", "--pid", std::to_string(client.id())}, &id);
            id = id.substr(0, id.find('\n'));
            if (id.empty())
                usleep(50000);
        }
        return id;
    }
    static bool key(const Namespace& ns, const harness::Process& client, const std::string& name) {
        std::string id = window_of(ns, client);
        if (id.empty())
            return false;
        ns.xdo({"windowfocus", "--sync", id});
        return ns.xdo({"key", "--delay", "50", name}) == 0;
    }
    static bool click(const Namespace& ns, const harness::Process& client, int wx, int wy) {
        std::string id = window_of(ns, client);
        if (id.empty())
            return false;
        ns.xdo({"windowfocus", "--sync", id});
        ns.xdo({"mousemove", "--window", id, std::to_string(wx), std::to_string(wy)});
        usleep(200000);
        return ns.xdo({"click", "1"}) == 0;
    }
    static void screenshot(const Namespace& ns, const harness::Process& client, const harness::RunFolder& run,
                           const std::string& name, const std::string& hold = "") {
        size_t before = harness::list_dir(run.file("screenshots")).size();
        std::string id = window_of(ns, client);
        ns.xdo({"windowfocus", "--sync", id});
        if (!hold.empty())
            ns.xdo({"keydown", hold});
        usleep(hold.empty() ? 0 : 500000);
        ns.xdo({"key", "F5"});
        for (int i = 0; i < 400 && harness::list_dir(run.file("screenshots")).size() == before; i++)
            usleep(50000);
        if (!hold.empty())
            ns.xdo({"keyup", hold});
        std::vector<std::string> names = harness::list_dir(run.file("screenshots"));
        if (names.size() > before) {
            usleep(300000);
            harness::write_file(harness::shot_dir() + "/" + name, harness::read_file(run.file("screenshots/" + names.back())));
        }
    }
    std::string host_console() const { return harness::read_file(host_run.file("logs/server.log")); }
    bool wait_console(const std::string& text, double seconds) {
        for (int i = 0; i < (int)(seconds * 10); i++) {
            if (host_console().find(text) != std::string::npos)
                return true;
            usleep(100000);
        }
        return false;
    }

    Namespace host_ns, guest_ns, lone_ns;
    harness::RunFolder host_run, guest_run;
    harness::Process host, guest, server;
};

TEST_F(Lan, TheOtherPlayerFindsTheGameByDiscoveryListsItAndJoins) {
    host = start_client(host_ns, host_run, "Hostess", {"--host", "--lan", "--bots", "1", "--seed", "3"});
    ASSERT_TRUE(host.wait_for_output("The game server is ready on port 32887", 120)) << host.output();
    ASSERT_TRUE(host.wait_for_output("map data was", 120)) << host.output();
    usleep(1000000);
    key(host_ns, host, "1");
    key(host_ns, host, "1");
    ASSERT_TRUE(wait_console("Hostess (#1) joined", 60)) << host_console();

    // The game answers discovery on the LAN with its own name, map, mode
    // and players; the namespace without a link hears nothing.
    std::vector<std::string> answers = lan_answers(guest_ns, BROADCAST, "HELLOLAN", 0, 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], "{\"game_mode\":\"ctf\",\"map\":\"seed 3\",\"name\":\"Hostess's game\","
                          "\"players_current\":2,\"players_max\":32}");
    EXPECT_TRUE(lan_answers(lone_ns, BROADCAST).empty());
    EXPECT_TRUE(lan_answers(lone_ns, "255.255.255.255").empty());

    // The other player's browser lists it under LAN beside the master list's
    // servers (a practice server of the guest's own answers as the master,
    // at once, after the LAN answer came) and joins it.
    server.with_stdin = false;
    server.start(guest_ns.enter({harness::run_dir() + "/cragmoor-server", "--no-stdin", "--port", "32950",
                                 "--http-port", "32951", "--name", "Listed"}),
                 guest_run.path(), {}, guest_run.file("master.out"));
    ASSERT_TRUE(server.wait_for_output("ready port", 60)) << server.output();
    guest = start_client(guest_ns, guest_run, "Guest", {}, "127.0.0.1:32951");
    ASSERT_TRUE(guest.wait_for_output("Server list received: 1 servers", 60)) << guest.output();
    ASSERT_TRUE(guest.wait_for_output("Ping thread stopped", 60)) << guest.output();
    usleep(1500000); // the LAN round the list asked for
    screenshot(guest_ns, guest, guest_run, "lan_server_list.png");
    ASSERT_TRUE(click(guest_ns, guest, FIRST_ROW_X, FIRST_ROW_Y));
    ASSERT_TRUE(guest.wait_for_output(std::string("Connecting to ") + HOST_IP + " at port 32887", 60))
        << guest.output();
    ASSERT_TRUE(guest.wait_for_output("map data was", 120)) << guest.output();
    usleep(1000000);
    key(guest_ns, guest, "1");
    key(guest_ns, guest, "1");
    ASSERT_TRUE(wait_console("Guest (#2) joined", 60)) << host_console();
    EXPECT_NE(host_console().find("connected from 10.213.7.2:"), std::string::npos) << host_console();
    usleep(1500000);
    screenshot(guest_ns, guest, guest_run, "lan_same_game.png", "Tab");
}

TEST_F(Lan, WithoutLanModeTheServerIsNotReachableFromTheNetwork) {
    server.with_stdin = false;
    server.start(host_ns.enter({harness::run_dir() + "/cragmoor-server", "--no-stdin", "--port",
                                std::to_string(GAME_PORT)}),
                 host_run.path(), {}, host_run.file("server.out"));
    ASSERT_TRUE(server.wait_for_output("ready port", 60)) << server.output();
    EXPECT_TRUE(lan_answers(guest_ns, BROADCAST).empty());
    EXPECT_TRUE(lan_answers(guest_ns, HOST_IP, "HELLO", GAME_PORT).empty());
    // On its own machine it answers as before.
    EXPECT_EQ(lan_answers(host_ns, "127.0.0.1", "HELLO", GAME_PORT, 1), std::vector<std::string> {"HI"});
    server.stop();

    // A LAN game on an address outside the private ranges is refused, and
    // so is a loopback-only server told a LAN address.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--lan", "--address", "8.8.8.8"}, "a LAN game is served on private addresses only"},
        {{"--address", HOST_IP}, "only loopback addresses (127.x.x.x) are served"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {harness::run_dir() + "/cragmoor-server", "--no-stdin", "--no-http"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out;
        EXPECT_EQ(run(host_ns.enter(argv), &out), 1) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }

    // A LAN game on one given address answers broadcasts there too; its
    // control port and HTTP service stay on loopback.
    server.start(host_ns.enter({harness::run_dir() + "/cragmoor-server", "--no-stdin", "--lan", "--address", HOST_IP,
                                "--port", std::to_string(GAME_PORT), "--name", "Given", "--control-port", "32999",
                                "--http-port", "32998"}),
                 host_run.path(), {}, host_run.file("server.out"));
    ASSERT_TRUE(server.wait_for_output("ready port", 60)) << server.output();
    for (const char* target : {BROADCAST, HOST_IP}) {
        std::vector<std::string> answers = lan_answers(guest_ns, target, "HELLOLAN", 0, 1);
        EXPECT_EQ(answers.size(), 1u) << target;
        if (answers.empty())
            continue;
        EXPECT_NE(answers[0].find("\"name\":\"Given\""), std::string::npos) << answers[0];
    }
    std::string sockets;
    ASSERT_EQ(run(host_ns.enter({"/usr/bin/ss", "-ltnH"}), &sockets), 0);
    EXPECT_NE(sockets.find("127.0.0.1:32999"), std::string::npos) << sockets;
    EXPECT_NE(sockets.find("127.0.0.1:32998"), std::string::npos) << sockets;
    EXPECT_EQ(sockets.find("10.213.7.1:"), std::string::npos) << sockets;
    EXPECT_EQ(sockets.find("0.0.0.0:3"), std::string::npos) << sockets;
}

} // namespace

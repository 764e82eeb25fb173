// host: starts, watches and ends the bundled game server as a child process.
#include "net/host.h"

#include "base/file.h"
#include "base/log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// One owner: the main thread.
struct Child {
    pid_t pid = -1;
    int input = -1;       // the write end of its standard input
    int output = -1;      // the read end of its standard output
    std::string line;     // standard output read so far, up to the ready line
    int state = HOST_IDLE;
    int port = 0;
    double started = 0;
    std::string error;
};
Child child;

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void close_fd(int* fd) {
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

std::string read_console() {
    std::ifstream in(HOST_LOG, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits up to `seconds` for the child to end; true once it is reaped.
bool reap(double seconds, int* status) {
    double deadline = now_seconds() + seconds;
    for (;;) {
        pid_t r = waitpid(child.pid, status, WNOHANG);
        if (r == child.pid || (r < 0 && errno == ECHILD))
            return true;
        if (now_seconds() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Ends the child however it is: end of input first (it quits by itself),
// then SIGTERM, then SIGKILL. Always reaps it.
void end_child() {
    close_fd(&child.input);
    int status = 0;
    if (child.pid > 0 && !reap(5.0, &status)) {
        kill(child.pid, SIGTERM);
        if (!reap(2.0, &status)) {
            kill(child.pid, SIGKILL);
            reap(5.0, &status);
        }
    }
    close_fd(&child.output);
    child.pid = -1;
}

void fail(const std::string& why) {
    std::string own = host_error_line(read_console());
    child.error = own.empty() ? why : own;
    child.state = HOST_FAILED;
    log_error("Game server: %s", child.error.c_str());
}

// Everything past the standard streams is closed in the child: the
// client's sockets and files are not the server's business.
void close_inherited() {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
#endif
    for (int fd = 3; fd < 1024; fd++)
        close(fd);
}

} // namespace

std::string host_server_path() {
    if (access(HOST_SERVER, X_OK) == 0)
        return HOST_SERVER;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return HOST_SERVER;
    self[n] = 0;
    std::string beside(self);
    beside = beside.substr(0, beside.rfind('/') + 1) + "cragmoor-server";
    return access(beside.c_str(), X_OK) == 0 ? beside : std::string(HOST_SERVER);
}

namespace {

// In the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_server(pid_t parent, int input, int output, int console, char* const* argv) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(127); // the client is already gone
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(console, STDERR_FILENO);
    close_inherited();
    signal(SIGPIPE, SIG_DFL);
    execv(argv[0], argv);
    _exit(127);
}

bool spawn(const std::vector<std::string>& arguments) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    int console = file_create_new(HOST_LOG);
    if (console < 0)
        console = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<std::string> args = {host_server_path()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0)
        exec_server(parent, in[0], out[1], console, argv.data());
    close(in[0]);
    close(out[1]);
    if (console >= 0)
        close(console);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    child.pid = pid;
    child.input = in[1];
    child.output = out[0];
    return true;
}

// Takes what the server printed; true once the ready line is complete.
bool read_ready_line() {
    char buffer[256];
    for (;;) {
        ssize_t n = read(child.output, buffer, sizeof buffer);
        if (n <= 0)
            break;
        child.line.append(buffer, (size_t)n);
        if (child.line.size() > 4096)
            child.line.erase(0, child.line.size() - 4096);
    }
    size_t at = child.line.find("ready port ");
    if (at == std::string::npos || child.line.find('\n', at) == std::string::npos)
        return false;
    child.port = atoi(child.line.c_str() + at + strlen("ready port "));
    return child.port > 0;
}

} // namespace

std::vector<std::string> host_arguments(const HostOptions& o) {
    std::vector<std::string> a = {"--port", std::to_string(o.port), "--mode", o.mode == HOST_MODE_TC ? "tc" : "ctf",
                                  "--bots", std::to_string(o.bots),
                                  "--bot-skill", HOST_BOT_SKILL_NAMES[std::clamp(o.bot_skill, 0, 2)],
                                  "--max-players", std::to_string(o.max_players),
                                  "--no-http"};
    if (o.map.empty()) {
        a.push_back("--seed");
        a.push_back(std::to_string(o.seed));
    } else {
        a.push_back("--map");
        a.push_back(o.map);
    }
    if (o.lan)
        a.push_back("--lan");
    if (o.build)
        a.push_back("--build");
    if (!o.name.empty()) {
        a.push_back("--name");
        a.push_back(o.name.substr(0, 31));
    }
    return a;
}

bool host_start(const HostOptions& options) {
    host_stop();
    child = Child {};
    child.started = now_seconds();
    if (access(host_server_path().c_str(), X_OK) != 0) {
        child.error = std::string("The game server ") + HOST_SERVER + " is missing from the run folder";
        child.state = HOST_FAILED;
        log_error("%s", child.error.c_str());
        return false;
    }
    if (!spawn(host_arguments(options))) {
        child.error = std::string("Cannot start the game server: ") + strerror(errno);
        child.state = HOST_FAILED;
        log_error("%s", child.error.c_str());
        return false;
    }
    child.state = HOST_STARTING;
    log_info("Started the game server (process %d)%s", (int)child.pid, options.lan ? ", open to the local network" : "");
    return true;
}

int host_poll() {
    if (child.state != HOST_STARTING)
        return child.state;
    if (read_ready_line()) {
        child.state = HOST_READY;
        log_info("The game server is ready on port %d", child.port);
        return child.state;
    }
    int status = 0;
    pid_t r = waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid) {
        child.pid = -1;
        end_child();
        char why[96];
        if (WIFEXITED(status))
            snprintf(why, sizeof why, "The game server stopped before it was ready (exit status %d)", WEXITSTATUS(status));
        else
            snprintf(why, sizeof why, "The game server was ended by signal %d before it was ready", WTERMSIG(status));
        fail(why);
    } else if (now_seconds() - child.started > HOST_READY_SECONDS) {
        end_child();
        char why[96];
        snprintf(why, sizeof why, "The game server was not ready within %.0f seconds", HOST_READY_SECONDS);
        child.error = why;
        child.state = HOST_FAILED;
        log_error("Game server: %s", why);
    }
    return child.state;
}

int host_wait(double seconds) {
    double deadline = now_seconds() + seconds;
    while (host_poll() == HOST_STARTING && now_seconds() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return child.state;
}

int host_state() {
    return child.state;
}

const char* host_error() {
    return child.error.c_str();
}

int host_port() {
    return child.state == HOST_READY ? child.port : 0;
}

pid_t host_pid() {
    return child.pid;
}

void host_stop() {
    if (child.pid <= 0 && child.input < 0)
        return;
    pid_t pid = child.pid;
    end_child();
    if (child.state == HOST_STARTING || child.state == HOST_READY)
        child.state = HOST_IDLE;
    log_info("Stopped the game server (process %d)", (int)pid);
}

std::string host_error_line(const std::string& console) {
    std::string found;
    std::istringstream lines(console);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t level = line.find(" ERROR ");
        if (level == std::string::npos)
            level = line.find(" FATAL ");
        if (level != std::string::npos) {
            // "HH:MM:SS ERROR  file.cpp:123: text"
            size_t colon = line.find(": ", level);
            found = colon == std::string::npos ? line.substr(level + 7) : line.substr(colon + 2);
        } else if (line.rfind("cragmoor-server: ", 0) == 0) {
            found = line.substr(strlen("cragmoor-server: "));
        }
    }
    while (!found.empty() && (found.back() == ' ' || found.back() == '\t'))
        found.pop_back();
    return found;
}

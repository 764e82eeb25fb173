// host: starts, watches and ends the bundled game server as a child process.
#include "net/host.h"

#include "base/file.h"
#include "base/log.h"
#include "base/process.h"
#include "base/system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

// One owner: the main thread.
struct Child {
    Process process;
    std::string line;     // standard output read so far, up to the ready line
    int state = HOST_IDLE;
    int port = 0;
    double started = 0;
    std::string error;
    // A start waits for the servers still ending: the new one would find
    // the port of the old one taken.
    bool spawn_waiting = false;
    std::vector<std::string> arguments;
    bool lan = false;
};
Child child;

// A server being ended: a thread of its own waits for it (and, if it
// lingers, signals it), so that the main thread never does. A server busy
// making its map reads its input only when done.
struct Ending {
    std::thread thread;
    std::atomic<bool> done {false};
};
// Main thread only. Never destroyed: a thread still waiting when the
// program ends must not be destroyed joinable.
std::vector<std::unique_ptr<Ending>>& endings = *new std::vector<std::unique_ptr<Ending>>;

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A log that cannot be opened gives an empty string, and fail then keeps the caller's reason.
std::string read_console() {
    std::ifstream in(HOST_LOG, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Ends a process however it is: end of input first (it quits by itself),
// then a request to end, then the end. Always reaps it.
void end_process(Process* p) {
    process_close_input(p);
    ProcessEnd end;
    if (p->id > 0 && !process_wait(p, 5.0, &end)) {
        process_terminate(p);
        if (!process_wait(p, 2.0, &end)) {
            process_kill(p);
            process_wait(p, 5.0, &end);
        }
    }
    process_release(p);
    p->id = -1;
}

// Hands the child to a thread that ends it; its input is closed at once.
void end_child() {
    Process p = child.process;
    child.process = Process {};
    process_close_input(&p);
    auto ending = std::make_unique<Ending>();
    Ending* e = ending.get();
    e->thread = std::thread([p, e]() mutable {
        end_process(&p);
        e->done = true;
    });
    endings.push_back(std::move(ending));
}

// Joins the threads whose server has ended. True when none is left.
bool reap_endings() {
    for (size_t i = 0; i < endings.size();) {
        if (endings[i]->done) {
            endings[i]->thread.join();
            endings.erase(endings.begin() + (std::ptrdiff_t)i);
        } else {
            i++;
        }
    }
    return endings.empty();
}

// Prefers the server's own last error in the log to the general reason. Call it once the child has
// ended, so that its final lines are in the file.
void fail(const std::string& why) {
    std::string own = host_error_line(read_console());
    child.error = own.empty() ? why : own;
    child.state = HOST_FAILED;
    log_error("Game server: %s", child.error.c_str());
}

} // namespace

std::string host_server_path() {
    std::string here = process_program_file(HOST_SERVER);
    if (process_can_run(here.c_str()))
        return here;
    std::string program_dir = system_program_dir();
    if (program_dir.empty())
        return here;
    std::string beside = program_dir + "/" + process_program_file("cragmoor-server");
    return process_can_run(beside.c_str()) ? beside : here;
}

namespace {

bool spawn(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = {host_server_path()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return process_start(args, HOST_LOG, &child.process);
}

// Starts the waiting server once the old ones have ended.
void spawn_when_free() {
    if (!child.spawn_waiting || !reap_endings())
        return;
    child.spawn_waiting = false;
    child.started = now_seconds();
    if (!spawn(child.arguments)) {
        child.error = std::string("Cannot start the game server: ") + strerror(errno);
        child.state = HOST_FAILED;
        log_error("%s", child.error.c_str());
        return;
    }
    log_info("Started the game server (process %d)%s", child.process.id, child.lan ? ", open to the local network" : "");
}

// Takes what the server printed; true once the ready line is complete.
bool read_ready_line() {
    char buffer[256];
    for (;;) {
        long n = process_read(&child.process, buffer, sizeof buffer);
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
    if (!process_can_run(host_server_path().c_str())) {
        child.error = std::string("The game server ") + HOST_SERVER + " is missing from the run folder";
        child.state = HOST_FAILED;
        log_error("%s", child.error.c_str());
        return false;
    }
    child.state = HOST_STARTING;
    child.arguments = host_arguments(options);
    child.lan = options.lan;
    child.spawn_waiting = true;
    spawn_when_free();
    return child.state == HOST_STARTING;
}

int host_poll() {
    reap_endings();
    if (child.state != HOST_STARTING)
        return child.state;
    spawn_when_free();
    if (child.spawn_waiting || child.state != HOST_STARTING)
        return child.state;
    if (read_ready_line()) {
        child.state = HOST_READY;
        log_info("The game server is ready on port %d", child.port);
        return child.state;
    }
    ProcessEnd end;
    if (process_wait(&child.process, 0, &end)) {
        end_child();
        char why[96];
        if (!end.signalled)
            snprintf(why, sizeof why, "The game server stopped before it was ready (exit status %d)", end.code);
        else
            snprintf(why, sizeof why, "The game server was ended by signal %d before it was ready", end.code);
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

// Polls at least once, even for zero seconds. HOST_STARTING as the result means that the time ran
// out; the server is left running.
int host_wait(double seconds) {
    double deadline = now_seconds() + seconds;
    while (host_poll() == HOST_STARTING && now_seconds() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return child.state;
}

int host_state() {
    return child.state;
}

// The pointer is into child.error, so it holds until the next start or failure changes that
// string.
const char* host_error() {
    return child.error.c_str();
}

int host_port() {
    return child.state == HOST_READY ? child.port : 0;
}

int host_pid() {
    return child.process.id;
}

void host_stop() {
    reap_endings();
    if (child.spawn_waiting) { // never started: nothing to end
        child.spawn_waiting = false;
        child.state = HOST_IDLE;
    }
    if (child.process.id <= 0 && child.process.input < 0)
        return;
    int pid = child.process.id;
    end_child();
    if (child.state == HOST_STARTING || child.state == HOST_READY)
        child.state = HOST_IDLE;
    log_info("Stopped the game server (process %d)", pid);
}

bool host_wait_stopped(double seconds) {
    double deadline = now_seconds() + seconds;
    while (!reap_endings() && now_seconds() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return endings.empty();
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
            // The search starts at the level, which skips the colons of the time, and the one in
            // "file.cpp:123" has no space after it. " ERROR " and " FATAL " are both 7 characters
            // long, hence the 7. Later matches overwrite earlier ones, so the last error wins.
            found = colon == std::string::npos ? line.substr(level + 7) : line.substr(colon + 2);
        } else if (line.rfind("cragmoor-server: ", 0) == 0) {
            found = line.substr(strlen("cragmoor-server: "));
        }
    }
    while (!found.empty() && (found.back() == ' ' || found.back() == '\t'))
        found.pop_back();
    return found;
}

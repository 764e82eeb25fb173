// host: the bundled game server (cragmoor-server in the run folder) as this
// client's child process, for the games of the Create tab and --host.
//
// The server lives no longer than the client: its standard input is a pipe
// from the client, and a server ends when its standard input closes, which
// happens however the client ends (leaving the game, closing, a crash or a
// kill). The child also ends with the client by the system's own means
// (base/process.h).
// At most one server runs: a new start stops the running one first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int HOST_DEFAULT_PORT = 32887;       // one of the LAN ports, so LAN discovery finds it
constexpr double HOST_READY_SECONDS = 30.0;    // the server's start, map generation included
constexpr const char* HOST_SERVER = "./cragmoor-server"; // in a build's run folder
// The server to start: the run folder's, else the one installed beside the
// program (an installed game's run folder holds no programs).
std::string host_server_path();
constexpr const char* HOST_LOG = "logs/server.log"; // the server's console, rewritten at each start

enum HostMode { HOST_MODE_CTF = 0, HOST_MODE_TC = 1 };
enum HostBotSkill { HOST_BOT_EASY = 0, HOST_BOT_NORMAL = 1, HOST_BOT_HARD = 2 };
// The server's names of the skills ("easy", "normal", "hard").
constexpr const char* HOST_BOT_SKILL_NAMES[3] = {"easy", "normal", "hard"};

struct HostOptions {
    uint32_t seed = 1;
    std::string map;          // a VXL file; empty: the generated map of `seed`
    int mode = HOST_MODE_CTF;
    int bots = 0;
    int bot_skill = HOST_BOT_NORMAL;
    int max_players = 32;
    bool lan = false;         // open to the local network
    int port = HOST_DEFAULT_PORT;
    std::string name;         // the game's name in server lists
    bool build = false;       // build rules, for making a map (no bots then)
};

enum HostState {
    HOST_IDLE = 0,     // nothing started, or stopped
    HOST_STARTING = 1, // started, its ready line not yet read
    HOST_READY = 2,    // listening on host_port()
    HOST_FAILED = 3,   // did not start: host_error() says why; nothing left running
};

// The server's command line for these options (without the program).
std::vector<std::string> host_arguments(const HostOptions& options);

// Stops a running server, then starts a new one: at once, or, while a
// stopped one is still ending, from the host_poll after it ended. False
// (HOST_FAILED, with the reason in host_error) when the program cannot be
// started at all.
bool host_start(const HostOptions& options);
// Reads the ready line without waiting; notices an early exit or the
// time-out (the server is then ended and its own error kept). Returns the
// state.
int host_poll();
// host_poll until the state is no longer HOST_STARTING, at most `seconds`.
int host_wait(double seconds);
int host_state();
// Why the start failed: the server's own error line when it printed one.
const char* host_error();
int host_port();              // the game port once ready
int host_pid();               // the running child, or -1
// Ends the server without waiting for it: its standard input is closed at
// once; a thread of this module waits for it to quit (signals it if it
// lingers: at most about 12 s in all) and reaps it. Nothing happens when
// none runs.
void host_stop();
// Waits up to `seconds` for the stopped servers to be reaped (the
// program's end, tests); true when none is left.
bool host_wait_stopped(double seconds);

// The last error line of a server console text ("... ERROR file:line: text"
// or "cragmoor-server: text"), "" when there is none.
std::string host_error_line(const std::string& console);

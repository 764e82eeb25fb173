// cragmoor-server: the practice game server.
#include "server.h"
#include "server_text.h"

#include "base/log.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

// The signal handler writes this and main's loop reads it. volatile sig_atomic_t is the type the
// language lets a handler store to, and volatile makes the loop read it afresh on each pass.
volatile std::sig_atomic_t stop_requested = 0;

// Only sets the flag: taking locks, freeing memory or sending packets is not allowed in a signal
// handler, so the shutdown itself happens in main after its loop sees the flag.
void on_signal(int) { stop_requested = 1; }

// The ranges and defaults here are plain text, repeated from the checks in parse and the values in
// ServerOptions. A change to either has to be made here too, for example the 2 to 16 of
// --territories.
const char* USAGE =
    "Usage: cragmoor-server [options]\n"
    "A practice game server on a loopback address, or on the local network.\n"
    "\n"
    "  --address A        listen on A, which must be in 127.0.0.0/8 (default 127.0.0.1)\n"
    "  --lan              open the game to the local network: listen on the machine's\n"
    "                     private addresses (or on --address A, a private one), take\n"
    "                     players from them only and answer LAN discovery; control\n"
    "                     and HTTP stay on loopback\n"
    "  --name TEXT        the name in the server list and LAN answers, UTF-8, at most 31\n"
    "                     bytes (default \"Cragmoor practice\")\n"
    "  --port N           ENet port (default 32887)\n"
    "  --build            build rules, for making a map: no damage, no tool intervals,\n"
    "                     blocks never run out, builds and digs at any distance,\n"
    "                     no intel, territories or bots, positions not checked\n"
    "  --seed N           serve the generated map of seed N (default 1)\n"
    "  --map FILE         serve the VXL file FILE instead\n"
    "  --mode ctf|tc      capture the intel (default) or territory control\n"
    "  --territories N    territories in tc mode, 2 to 16 (default 7)\n"
    "  --capture-limit N  intel captures that win (default 10)\n"
    "  --bots N           bot players (default 0)\n"
    "  --bot-skill S      easy, normal or hard (default normal)\n"
    "  --max-players N    clients and bots together, 1 to 250 (default 32)\n"
    "  --update-rate HZ   world updates per second (default 10)\n"
    "  --respawn S        seconds from death to respawn (default 5)\n"
    "  --client-timeout S drop a client silent for S seconds (default: ENet's 5 to 30)\n"
    "  --fog RRGGBB       fog colour (default 80E8FF)\n"
    "  --record FILE      write every received message as one JSON line to FILE\n"
    "  --control-port N   also take control commands on a loopback TCP port\n"
    "  --http-port N      serve the server list, version and news on TCP port N\n"
    "                     (default: the ENet port's number; 0 any free port)\n"
    "  --no-http          no HTTP service\n"
    "  --web-root DIR     serve DIR's serverlist.json, version and news.json instead\n"
    "  --no-stdin         do not read control commands from standard input\n"
    "  --strict           disconnect a client whose message fails to parse (code 10)\n"
    "  --log FILE         append the log to FILE as well\n"
    "  --help             this text\n"
    "\n"
    "Control commands (one per line on standard input or the control port):\n"
    "  help | status | raw <all|id> <hex> | say <type> <sender> <text> |\n"
    "  kick <id> [code [reason]] | fog <RRGGBB | r g b> | map [seed <n> | file <path>] |\n"
    "  place <id> <x> <y> <z> | refuse3 | corrupt | bots <count> | still <on|off> | quit\n"
    "See tools/server/README.md.\n";

// long long: a seed's range does not fit a long where long has 32 bits.
bool number(const char* text, long long lo, long long hi, long long* out) {
    // Base 0 lets the prefix choose the base: "32887" is decimal, "0x10" is 16 and "010" is octal
    // 8. A number too large for long long comes back as the type's limit, which the range test
    // then turns down for the ranges used below.
    char* end = nullptr;
    long long v = strtoll(text, &end, 0);
    // Empty text needs its own test, since strtoll would return 0 with end at the terminator, just
    // as for a valid "0". A nonzero *end means characters were left over, as in "12x". On failure
    // *out keeps its old value.
    if (!*text || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Returns 0 to run, 1 for a bad command line, 2 after --help.
int parse(int argc, char** argv, ServerOptions* o, bool* use_stdin, std::string* log_path) {
    // Remembered rather than acted on at once, because --lan and --address may come in either
    // order; the listening address is settled after the loop.
    bool address_given = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Arguments are taken from left to right, so a bad option before --help ends the run with
        // an error instead, and a repeated option keeps its last value.
        if (a == "--help" || a == "-h") {
            fputs(USAGE, stdout);
            return 2;
        }
        if (a == "--no-http") {
            // -2 stands for "switched off by the user" only until main translates it; -1 already
            // means that no HTTP port was chosen.
            o->http_port = -2;
            continue;
        }
        if (a == "--no-stdin") {
            *use_stdin = false;
            continue;
        }
        if (a == "--strict") {
            o->strict = true;
            continue;
        }
        if (a == "--lan") {
            o->lan = true;
            continue;
        }
        if (a == "--build") {
            o->build = true;
            continue;
        }
        // Options without a value must be handled above this point, or they would swallow the next
        // argument.
        if (i + 1 >= argc) {
            fprintf(stderr, "cragmoor-server: %s needs a value (try --help)\n", a.c_str());
            return 1;
        }
        // The next argument is taken as the value whatever it looks like: "--map --lan" names a
        // file "--lan" and does not open a LAN game.
        const char* v = argv[++i];
        long long n = 0;
        // Stays true for free text such as --address and --map; server_create checks the address
        // and loads the map, and returns null if either fails.
        bool ok = true;
        // From here on the comma operator stores the value even when the check failed. That does
        // no harm, as a false ok ends parse with 1 and main then exits without using the options.
        if (a == "--address") o->address = v, address_given = true;
        else if (a == "--name") ok = strlen(v) >= 1 && strlen(v) <= 31 && server_text_valid(v), o->name = v;
        else if (a == "--port") ok = number(v, 0, 65535, &n), o->port = (uint16_t)n;
        else if (a == "--seed") ok = number(v, 0, 0xFFFFFFFFLL, &n), o->seed = (uint32_t)n;
        else if (a == "--map") o->map_file = v;
        else if (a == "--mode") {
            // Other text would select capture the intel below, but ok is false by then, so it is
            // reported and not served.
            ok = !strcmp(v, "ctf") || !strcmp(v, "tc");
            o->mode = !strcmp(v, "tc") ? SERVER_MODE_TC : SERVER_MODE_CTF;
        } else if (a == "--territories") ok = number(v, 2, 16, &n), o->territories = (int)n;
        else if (a == "--capture-limit") ok = number(v, 1, 255, &n), o->capture_limit = (int)n;
        else if (a == "--bots") ok = number(v, 0, 250, &n), o->bots = (int)n;
        else if (a == "--bot-skill") {
            ok = !strcmp(v, "easy") || !strcmp(v, "normal") || !strcmp(v, "hard");
            o->bot_skill = !strcmp(v, "easy") ? 0 : !strcmp(v, "hard") ? 2 : 1;
        } else if (a == "--max-players") ok = number(v, 1, 250, &n), o->max_players = (int)n;
        else if (a == "--update-rate") {
            double hz = atof(v);
            // atof gives 0 for text that holds no number, which this range refuses. The upper
            // bound matches the one server_create enforces.
            ok = hz > 0 && hz <= 200;
            o->update_rate = hz;
        } else if (a == "--respawn") ok = number(v, 0, 255, &n), o->respawn_seconds = (int)n;
        else if (a == "--client-timeout") ok = number(v, 1, 600, &n), o->client_timeout = (int)n;
        else if (a == "--fog") {
            // The "0x" makes number read the digits as hexadecimal. The length test demands all
            // six, so the short form "FFF" is refused.
            ok = strlen(v) == 6 && number((std::string("0x") + v).c_str(), 0, 0xFFFFFF, &n);
            // Each cast keeps the low byte: 80E8FF gives red 0x80 (128), green 0xE8 (232) and blue
            // 0xFF (255).
            o->fog = Rgb{(uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n};
        } else if (a == "--record") o->record_path = v;
        else if (a == "--control-port") ok = number(v, 1, 65535, &n), o->control_port = (uint16_t)n;
        else if (a == "--log") *log_path = v;
        else if (a == "--http-port") ok = number(v, 0, 65535, &n), o->http_port = (int)n;
        else if (a == "--web-root") o->web_root = v;
        else {
            fprintf(stderr, "cragmoor-server: unknown option %s (try --help)\n", a.c_str());
            return 1;
        }
        if (!ok) {
            fprintf(stderr, "cragmoor-server: bad value '%s' for %s (try --help)\n", v, a.c_str());
            return 1;
        }
    }
    // A LAN game listens on every address unless told one.
    if (o->lan && !address_given) o->address = "0.0.0.0";
    return 0;
}

} // namespace

// Parses the options, creates the server, announces it on standard output and then services it on
// this thread until a quit, the end of standard input or a signal. Exit code 0 covers a normal end
// and --help, 1 a bad command line or a server that could not start.
int main(int argc, char** argv) {
    ServerOptions options;
    bool use_stdin = true;
    std::string log_path;
    int r = parse(argc, argv, &options, &use_stdin, &log_path);
    if (r) return r == 2 ? 0 : 1;
    // The HTTP service listens on the game port's number unless told otherwise.
    if (options.http_port == -1) options.http_port = options.port;
    else if (options.http_port == -2) options.http_port = -1;
    // The logging is set up before server_create, so that its errors and its "Serving" line reach
    // the log file as well.
    log_set_level(LOG_INFO);
    FILE* log_file = nullptr;
    if (!log_path.empty()) {
        log_file = fopen(log_path.c_str(), "a");
        if (log_file) log_set_file(log_file);
    }
    Server* server = server_create(options);
    if (!server) return 1;
    // Installed once the server exists; until then the signals keep their default action, so a
    // long map generation can still be interrupted.
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    // A line on standard output that scripts can wait for; the control
    // port wants the token as its first line.
    if (server_control_port(server))
        printf("ready port %u control %u token %s\n", server_port(server), server_control_port(server),
               server_control_token(server).c_str());
    else
        printf("ready port %u control 0\n", server_port(server));
    // Standard output is usually fully buffered when it is a pipe, so without the flush a waiting
    // script would not see the line.
    fflush(stdout);
    if (use_stdin) {
        // The end of standard input ends the server, so that it does not
        // outlive a launcher that died.
        std::thread([server] {
            // getline blocks, hence a thread of its own. It only queues lines under a mutex;
            // server_service runs them on the main thread, so commands never change the game in
            // the middle of a step.
            std::string line;
            while (std::getline(std::cin, line)) server_post_command(server, line);
            server_post_command(server, "quit");
        }).detach();
    }
    while (server_running(server) && !stop_requested) server_service(server, 5);
    // Sends the connected clients a disconnect before the host goes. The log file is closed after
    // it, so that anything logged on the way down still has an open file.
    server_destroy(server);
    if (log_file) fclose(log_file);
    return 0;
}

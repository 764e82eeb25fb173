// server_control: the test-control commands, from standard input (through
// server_post_command) or a loopback TCP socket, one command per line.
#include "server_internal.h"

#include "base/log.h"
#include "base/socket.h"
#include "base/system.h"

#include <cerrno>
#include <cmath>
#include <sstream>

namespace {

constexpr size_t CONTROL_LINE_LIMIT = 1 << 20;
// Before the token any local user may be talking: a short first line, soon,
// and only a few such connections at once.
constexpr size_t CONTROL_LOGIN_LIMIT = 64;       // bytes up to the end of the token line
constexpr double CONTROL_LOGIN_SECONDS = 5;
constexpr size_t CONTROL_PENDING_LIMIT = 8;        // waiting for the token, per local user
constexpr size_t CONTROL_OTHERS_PENDING_LIMIT = 32; // the same, all users but the server's own together
constexpr uint32_t UID_UNKNOWN = 0xFFFFFFFFu;

const char* HELP =
    "commands: help | status | raw <all|id> <hex bytes> | say <type> <sender> <text> | "
    "kick <id> [code [reason]] | fog <RRGGBB | r g b> | map [seed <n> | file <path>] | place <id> <x> <y> <z> | refuse3 | "
    "corrupt | bots <count> | still <on|off> | quit";

// long long: a seed's range does not fit a long where long has 32 bits.
bool parse_int(const std::string& t, long long lo, long long hi, long long* out) {
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(t.c_str(), &end, 0);
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Separators are dropped before the digits are paired, so "1 23 4" gives the bytes 12 34. An odd
// count, no digits at all or any other character, the x of "0x" included, fails before anything is
// appended to out.
bool parse_hex(const std::string& text, std::vector<uint8_t>* out) {
    std::string digits;
    for (char c : text) {
        // The cast matters: isspace and isxdigit are undefined for negative values, which a plain
        // char may hold.
        if (isspace((unsigned char)c) || c == ',' || c == ':') continue;
        if (!isxdigit((unsigned char)c)) return false;
        digits += c;
    }
    if (digits.empty() || digits.size() % 2) return false;
    for (size_t i = 0; i < digits.size(); i += 2) out->push_back((uint8_t)strtol(digits.substr(i, 2).c_str(), nullptr, 16));
    return true;
}

// Returns what the preceding >> reads left on the line, without the spaces in front. Trailing
// spaces stay, and a line with nothing more gives an empty string.
std::string rest_of(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    size_t start = rest.find_first_not_of(' ');
    return start == std::string::npos ? "" : rest.substr(start);
}

// True for a slot in use with a peer. The range test comes first, so a number straight from
// parse_int can be passed without indexing outside the slots.
bool human(const Server* s, long id) {
    return id >= 0 && id < (long)s->players.size() && s->players[id].used && s->players[id].peer;
}

// A name as the log writes it (control bytes as \xNN), with the bytes that
// separate the entries of the status reply escaped too, so that no name can
// forge or break an entry.
std::string status_name(const std::string& name) {
    std::string out;
    // As unsigned, bytes from 0x80 up pass through unchanged; as negative chars they would count
    // as control bytes.
    for (unsigned char c : name) {
        // The backslash is escaped as well, so an escape can be told from typed text: "a b"
        // becomes a\x20b, while a typed backslash becomes \x5C.
        if (c < 0x20 || c == 0x7F || c == ' ' || c == '[' || c == ']' || c == '\\') {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        } else {
            out += (char)c;
        }
    }
    return out;
}

// The number that opens each entry is the slot, which is the id the other commands take. Unused
// slots are skipped, so the numbers may have gaps.
std::string status(const Server* s) {
    std::string out = "ok map '" + s->map.name + "' players";
    for (int i = 0; i < (int)s->players.size(); i++) {
        const Player& p = s->players[i];
        if (!p.used) continue;
        char buf[512];
        snprintf(buf, sizeof buf,
                 " [%d %s%s team=%d %s protocol=%d handshake=%s version=%d.%d.%d at=%.2f,%.2f,%.2f"
                 " facing=%.3f,%.3f,%.3f]",
                 i, status_name(p.name).c_str(), p.bot ? " bot" : "", p.team, !p.joined ? "loading" : (p.alive ? "alive" : "dead"),
                 p.protocol, p.handshake > 0 ? "ok" : (p.handshake < 0 ? "wrong" : "none"), p.version[1],
                 p.version[2], p.version[3], p.position.x, p.position.y, p.position.z, p.orientation.x,
                 p.orientation.y, p.orientation.z);
        out += buf;
    }
    return out;
}

std::string change_map(Server* s, std::istringstream& in) {
    std::string kind, arg;
    in >> kind;
    arg = rest_of(in);
    ServerMap next;
    if (kind == "seed") {
        long long seed;
        if (!parse_int(arg, 0, 0xFFFFFFFFLL, &seed)) return "error: map seed needs a number";
        uint64_t seq = s->block_seq;
        server_answer_while(s, [&] {
            smap_generate(&next, (uint32_t)seed);
            smap_prepare(&next, seq);
        });
    } else if (kind == "file") {
        // Only a file that reads as a whole map is served.
        if (arg.empty()) return "error: '' is not a map file";
        uint64_t seq = s->block_seq;
        bool read = false;
        server_answer_while(s, [&] {
            read = smap_load_file(&next, arg.c_str());
            if (read && !next.snapshot) smap_prepare(&next, seq);
        });
        if (!read) return "error: '" + arg + "' is not a map file";
    } else if (!kind.empty()) {
        return "error: map [seed <n> | file <path>]";
    }
    if (!kind.empty()) s->map = std::move(next); // made and prepared above
    // The changes of the old map mean nothing on the new one.
    s->block_log.clear();
    int bots = 0;
    for (Player& p : s->players) {
        if (p.bot) bots++;
        if (p.bot) p = Player();
        p.joined = false;
        p.alive = false;
        p.respawn_at = -1;
    }
    game_setup_objects(s);
    int sent = 0;
    for (int i = 0; i < (int)s->players.size(); i++)
        if (human(s, i)) {
            server_send_map(s, i);
            sent++;
        }
    bots_add(s, bots);
    log_info("Map changed to '%s'", s->map.name.c_str());
    return "ok map '" + s->map.name + "' sent to " + std::to_string(sent) + " clients";
}

void set_bots(Server* s, int want) {
    s->options.bots = want; // the number bots return to after making room
    int have = 0;
    for (const Player& p : s->players)
        if (p.used && p.bot) have++;
    if (want > have) {
        bots_add(s, want - have);
        return;
    }
    for (int i = (int)s->players.size() - 1; i >= 0 && have > want; i--) {
        if (!s->players[i].used || !s->players[i].bot) continue;
        game_player_leaves(s, i);
        s->players[i] = Player();
        have--;
    }
}

void close_client(int fd) { socket_close(fd); }

// The local user that opened a loopback connection: the owner of its other
// end, as the kernel lists it. Waiting places are counted per user, so that
// one user's connections cannot keep the server's own user (the operator)
// out.
uint32_t peer_uid(int fd) {
    sockaddr_in peer{}, self{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, (sockaddr*)&peer, &len) != 0) return UID_UNKNOWN;
    len = sizeof self;
    if (getsockname(fd, (sockaddr*)&self, &len) != 0) return UID_UNKNOWN;
    FILE* f = fopen("/proc/net/tcp", "r");
    if (!f) return UID_UNKNOWN;
    char line[512];
    uint32_t uid = UID_UNKNOWN;
    while (uid == UID_UNKNOWN && fgets(line, sizeof line, f)) {
        unsigned local_ip, local_port, remote_ip, remote_port, owner;
        if (sscanf(line, " %*d: %8X:%4X %8X:%4X %*X %*X:%*X %*X:%*X %*X %u", &local_ip, &local_port, &remote_ip,
                   &remote_port, &owner) != 5)
            continue;
        if (local_ip == peer.sin_addr.s_addr && local_port == ntohs(peer.sin_port) &&
            remote_ip == self.sin_addr.s_addr && remote_port == ntohs(self.sin_port))
            uid = owner;
    }
    fclose(f);
    return uid;
}

// Whether a connection of `uid` may wait for the token beside those waiting.
bool may_wait(const Server* s, uint32_t uid) {
    size_t same = 0, others = 0;
    for (const Server::ControlClient& c : s->control_clients) {
        if (c.authorised) continue;
        same += c.uid == uid;
        others += c.uid != system_user_id();
    }
    return same < CONTROL_PENDING_LIMIT && (uid == system_user_id() || others < CONTROL_OTHERS_PENDING_LIMIT);
}

} // namespace

std::string server_command(Server* s, const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd.empty()) return "ok";
    log_info("Control: %s", line.c_str());
    if (cmd == "help") return std::string("ok ") + HELP;
    if (cmd == "status") return status(s);
    if (cmd == "quit") {
        s->running = false;
        return "ok quitting";
    }
    if (cmd == "refuse3") {
        s->refuse_protocol3 = true;
        return "ok the next connection with protocol 3 is refused";
    }
    if (cmd == "corrupt") {
        s->corrupt_next_map = true;
        return "ok the next map transfer is corrupted";
    }
    if (cmd == "raw") {
        std::string target;
        in >> target;
        std::vector<uint8_t> bytes;
        if (!parse_hex(rest_of(in), &bytes)) return "error: raw needs hex bytes";
        // At once, even in the middle of a map transfer.
        if (target == "all") {
            for (int i = 0; i < (int)s->players.size(); i++) server_send_direct(s, i, bytes);
            return "ok sent " + std::to_string(bytes.size()) + " bytes to all";
        }
        long long id;
        if (!parse_int(target, 0, 255, &id) || !human(s, id)) return "error: no client " + target;
        server_send_direct(s, (int)id, bytes);
        return "ok sent " + std::to_string(bytes.size()) + " bytes to " + target;
    }
    if (cmd == "say") {
        std::string type, sender;
        in >> type >> sender;
        long long t, from;
        if (!parse_int(type, 0, 255, &t) || !parse_int(sender, 0, 255, &from)) return "error: say <type> <sender> <text>";
        std::string text = rest_of(in);
        // To every client, loading ones too: a disconnect reason must reach them.
        for (int i = 0; i < (int)s->players.size(); i++) server_send_direct(s, i, proto_chat((uint8_t)from, (uint8_t)t, text));
        return "ok";
    }
    if (cmd == "kick") {
        std::string who, code_text;
        in >> who >> code_text;
        std::string reason = rest_of(in);
        long long id, code = DISCONNECT_KICKED;
        if (!parse_int(who, 0, 255, &id) || !human(s, id)) return "error: no client " + who;
        if (!code_text.empty() && !parse_int(code_text, 0, 0xFFFFFFFFLL, &code)) return "error: kick <id> [code [reason]]";
        // The disconnect waits for what is queued (a reason sent with say
        // just before, say), as a kick on public servers does.
        server_kick(s, (int)id, reason, (uint32_t)code);
        return "ok kicked " + who + " with code " + std::to_string(code);
    }
    if (cmd == "fog") {
        std::string a, b, c;
        in >> a >> b >> c;
        long long r, g, bl;
        if (b.empty()) {
            long long rgb;
            if (a.size() != 6 || !parse_int("0x" + a, 0, 0xFFFFFF, &rgb)) return "error: fog <RRGGBB | r g b>";
            r = rgb >> 16;
            g = (rgb >> 8) & 255;
            bl = rgb & 255;
        } else if (!parse_int(a, 0, 255, &r) || !parse_int(b, 0, 255, &g) || !parse_int(c, 0, 255, &bl)) {
            return "error: fog <RRGGBB | r g b>";
        }
        s->state.fog = Rgb{(uint8_t)r, (uint8_t)g, (uint8_t)bl};
        server_send_all(s, proto_fog_color(s->state.fog));
        return "ok";
    }
    if (cmd == "place") {
        // Moves a player on the server only (its client is not told): tests
        // put players where a hit or a pickup is due without walking there.
        std::string who;
        float x, y, z;
        long long id;
        in >> who >> x >> y >> z;
        if (in.fail() || !parse_int(who, 0, 255, &id) || id >= (long)s->players.size() || !s->players[id].used ||
            !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
            return "error: place <id> <x> <y> <z>";
        Player& p = s->players[id];
        p.position = Vec3{std::clamp(x, -64.0f, 576.0f), std::clamp(y, -64.0f, 576.0f), std::clamp(z, -64.0f, 128.0f)};
        physics_spawn(s, (int)id); // the simulation goes on from there
        return "ok";
    }
    if (cmd == "map") return change_map(s, in);
    if (cmd == "still") {
        std::string on = rest_of(in);
        if (on != "on" && on != "off") return "error: still <on|off>";
        s->bots_still = on == "on";
        return "ok";
    }
    if (cmd == "bots") {
        long long n;
        if (!parse_int(rest_of(in), 0, SERVER_MAX_SLOTS, &n)) return "error: bots <count>";
        if (s->options.build && n > 0) return "error: no bots in build mode";
        set_bots(s, (int)n);
        return "ok";
    }
    return "error: unknown command '" + cmd + "'; " + HELP;
}

static std::string random_token() {
    uint8_t bytes[16] = {};
    FILE* f = fopen("/dev/urandom", "rb");
    size_t got = f ? fread(bytes, 1, sizeof bytes, f) : 0;
    if (f) fclose(f);
    // A missing device or a short read replaces all the bytes, not just those not read.
    if (got != sizeof bytes) {
        std::random_device rd;
        for (uint8_t& b : bytes) b = (uint8_t)rd();
    }
    return proto_hex(bytes, sizeof bytes);
}

bool control_open(Server* s, uint16_t port) {
    int fd = socket_open(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    socket_reuse_address(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, server_local_address(s->options).c_str(), &a.sin_addr);
    if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || listen(fd, 16) != 0) {
        log_error("Cannot open the control socket on port %u", port);
        socket_close(fd);
        return false;
    }
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr*)&a, &len);
    s->control_socket = fd;
    s->control_port = ntohs(a.sin_port);
    s->control_token = random_token();
    log_info("Control socket on %s port %u", server_local_address(s->options).c_str(), s->control_port);
    return true;
}

void control_poll(Server* s) {
    if (s->control_socket < 0) return;
    double now = server_now(s);
    for (;;) {
        int fd = socket_accept(s->control_socket);
        if (fd < 0) break;
        uint32_t uid = peer_uid(fd);
        if (!may_wait(s, uid)) {
            static const char busy[] = "error: too many connections waiting for the token\n";
            socket_send(fd, busy, sizeof busy - 1);
            close_client(fd);
            server_log_refusal(s, -1, "Control connection of user %u closed: too many wait for the token", uid);
            continue;
        }
        s->control_clients.push_back({fd, "", false, now, uid});
    }
    for (size_t i = 0; i < s->control_clients.size();) {
        Server::ControlClient& c = s->control_clients[i];
        char buf[4096];
        bool closed = false;
        for (;;) {
            // Before the token, no more than the token line may take.
            size_t room = c.authorised ? sizeof buf : CONTROL_LOGIN_LIMIT + 1 - std::min(c.buffer.size(), CONTROL_LOGIN_LIMIT);
            long n = socket_receive(c.fd, buf, room);
            if (n > 0) {
                c.buffer.append(buf, n);
                if (!c.authorised && c.buffer.size() > CONTROL_LOGIN_LIMIT) break;
                continue;
            }
            if (n == 0 || !socket_again()) closed = true;
            break;
        }
        if (!c.authorised && !closed) {
            size_t nl = c.buffer.find('\n');
            const char* late = nullptr;
            if (nl == std::string::npos ? c.buffer.size() >= CONTROL_LOGIN_LIMIT : nl >= CONTROL_LOGIN_LIMIT)
                late = "error: the first line must be 'token <token>'\n";
            else if (nl == std::string::npos && now - c.since > CONTROL_LOGIN_SECONDS)
                late = "error: no token in time\n";
            if (late) {
                socket_send(c.fd, late, strlen(late));
                server_log_refusal(s, -1, "Control connection without the token closed");
                close_client(c.fd);
                s->control_clients.erase(s->control_clients.begin() + i);
                continue;
            }
        }
        size_t nl;
        while ((nl = c.buffer.find('\n')) != std::string::npos) {
            std::string line = c.buffer.substr(0, nl);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            c.buffer.erase(0, nl + 1);
            // Any local user can reach the port: the first line must be the
            // token printed at start.
            if (!c.authorised) {
                c.authorised = line == "token " + s->control_token;
                std::string reply = c.authorised ? "ok\n" : "error: the first line must be 'token <token>'\n";
                socket_send(c.fd, reply.data(), reply.size());
                if (!c.authorised) {
                    server_log_refusal(s, -1, "Control connection without the token closed");
                    closed = true;
                    break;
                }
                continue;
            }
            std::string reply = server_command(s, line) + "\n";
            socket_send(c.fd, reply.data(), reply.size());
        }
        if (c.buffer.size() > CONTROL_LINE_LIMIT) closed = true;
        if (closed) {
            close_client(c.fd);
            s->control_clients.erase(s->control_clients.begin() + i);
        } else {
            i++;
        }
    }
}

void control_close(Server* s) {
    for (auto& c : s->control_clients) close_client(c.fd);
    s->control_clients.clear();
    socket_close(s->control_socket);
    s->control_socket = -1;
}

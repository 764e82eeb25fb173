// The practice server's HTTP service: the master list, the version text and
// the news, over HTTP/1.0 on a loopback TCP port.
#include "server_web.h"

#include "server_internal.h"
#include "server_web_internal.h"
#include "server_text.h"

#include "base/log.h"
#include "base/socket.h"

#include <lodepng.h>
#include <map>
#include <nlohmann/json.hpp>

namespace {

// Names are valid UTF-8 from where they enter; should one slip through, its
// broken bytes are replaced rather than the writer failing.
std::string json_text(const nlohmann::json& document) {
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Further connections are accepted and closed at once without an answer.
constexpr size_t MAX_CLIENTS = 32;
// Checked after each read and only while the blank line is missing, so the buffer can pass this by
// up to one read.
constexpr size_t MAX_REQUEST = 8192;     // bytes of request header
constexpr double CLIENT_SECONDS = 10.0;  // a connection's whole life at most
constexpr const char* CLIENT_VERSION = "v0.1.4";

// One connection. Request bytes gather in `in` until answered is set; then out is sent from offset
// sent, over several polls if need be. An fd of -1 marks an entry that web_poll is to erase.
struct WebClient {
    int fd;
    double started;
    std::string in;
    std::string out;
    size_t sent = 0;
    bool answered = false;
};

// What one server keeps between web_open and web_close. A listener of -1 and a port of 0 mean that
// no HTTP socket is open.
struct WebState {
    int listener = -1;
    uint16_t port = 0;
    std::vector<WebClient> clients;
    std::string news; // built once: the pictures do not change
};

// Keyed by the server's address, so servers in one process stay apart. Indexing creates a missing
// entry and find does not. References into a std::map survive insertions, so web_poll can hold one
// while the answers look up the state again.
std::map<const Server*, WebState>& states() {
    static std::map<const Server*, WebState> all;
    return all;
}

std::string base64(const std::vector<unsigned char>& bytes) {
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes takes four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Packs up to three bytes into 24 bits, first byte highest, and reads them back as four
        // 6-bit indexes. Missing bytes count as zero and their places become '=': the single byte
        // 0x4D gives "TQ==".
        uint32_t v = (uint32_t)bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= (uint32_t)bytes[i + 1] << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        out += ALPHABET[v >> 18 & 63];
        out += ALPHABET[v >> 12 & 63];
        out += i + 1 < bytes.size() ? ALPHABET[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? ALPHABET[v & 63] : '=';
    }
    return out;
}

// Gives an empty string when the encoding fails, so the news is still served, with an empty image.
std::string png_base64(const std::vector<unsigned char>& rgba, unsigned w, unsigned h) {
    unsigned char* png = nullptr;
    size_t size = 0;
    std::string out;
    if (lodepng_encode32(&png, &size, rgba.data(), w, h) == 0)
        out = base64(std::vector<unsigned char>(png, png + size));
    free(png);
    return out;
}

// The map seen from above: the top cell's colour of every fourth column,
// darker where the ground lies deeper.
std::vector<unsigned char> map_picture(const ServerMap& map, unsigned size) {
    std::vector<unsigned char> rgba((size_t)size * size * 4);
    // size must be 1 to 512: zero would divide by zero, and a larger one would make the step 0. A
    // size of 128 gives step 4 and samples columns 0, 4 and so on up to 508.
    int step = 512 / (int)size;
    for (unsigned py = 0; py < size; py++) {
        for (unsigned px = 0; px < size; px++) {
            int x = (int)px * step, y = (int)py * step;
            int top = smap_top(map, x, y);
            // A top of 64 or more gets plain grey, and no cell colour is asked for.
            uint32_t c = top < 64 ? mapgen_color(*map.world, x, y, top) : 0x404040;
            // Brightness runs from 1.0 at top 0 to 0.5 at top 63; the min holds larger values at
            // half.
            float shade = 1.0f - 0.5f * (float)std::min(top, 63) / 63.0f;
            unsigned char* p = &rgba[((size_t)py * size + px) * 4];
            p[0] = (unsigned char)((float)(c >> 16 & 255) * shade);
            p[1] = (unsigned char)((float)(c >> 8 & 255) * shade);
            p[2] = (unsigned char)((float)(c & 255) * shade);
            p[3] = 255;
        }
    }
    return rgba;
}

// A banner of stacked blocks under a sky, for the news page tile.
std::vector<unsigned char> banner_picture(unsigned w, unsigned h) {
    std::vector<unsigned char> rgba((size_t)w * h * 4);
    for (unsigned y = 0; y < h; y++) {
        for (unsigned x = 0; x < w; x++) {
            unsigned column = x / 16;
            // Remainders give uneven but repeatable heights without random numbers: column 1 gets
            // 24 + 2 * 12 + 2 * 8 = 64 pixels.
            unsigned height = 24 + (column * 37 % 5) * 12 + (column * 11 % 3) * 8;
            // Row 0 is the top of the picture, so h - y is the height above the bottom, from h
            // down to 1.
            bool block = h - y <= height;
            bool edge = block && (x % 16 == 0 || (h - y) % 16 == 0);
            unsigned char* p = &rgba[((size_t)y * w + x) * 4];
            if (!block) {
                p[0] = (unsigned char)(90 + y * 60 / h);
                p[1] = (unsigned char)(170 + y * 50 / h);
                p[2] = 240;
            } else if (edge) {
                p[0] = 30, p[1] = 60, p[2] = 30;
            } else {
                p[0] = (unsigned char)(60 + column * 23 % 50);
                p[1] = (unsigned char)(140 + column * 17 % 60);
                p[2] = 60;
            }
            p[3] = 255;
        }
    }
    return rgba;
}

// Text for an HTML page: the five characters that mean markup escaped.
std::string html_text(const std::string& text) {
    std::string out;
    // Working byte by byte is enough for UTF-8, since the bytes of a longer character are all 0x80
    // or more and match no case.
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string game_address(const Server* s) {
    return "zek://" + server_local_address(s->options) + ":" + std::to_string(s->port);
}

// The news page this service serves (the client opens it at exit and from
// the news tile), as the client reaches it.
std::string news_page_address(Server* s) {
    // Uses the bound port, which is 0 until web_open has stored it. web_news caches the result, so
    // its first call must come after that.
    return "http://" + s->options.address + ":" + std::to_string(states()[s].port) + "/news/";
}

int player_count(const Server* s) {
    int n = 0;
    // Counts a slot as soon as it is used, whether or not its player has joined.
    for (const Player& p : s->players)
        if (p.used)
            n++;
    return n;
}

const char* mode_name(const Server* s) { return s->options.mode == SERVER_MODE_TC ? "tc" : "ctf"; }

// A file of the web root, when one was given and it holds that file.
bool root_file(const Server* s, const char* name, std::string* out) {
    if (s->options.web_root.empty())
        return false;
    // The file is read anew on each call, so an edit shows at the next request. Callers pass fixed
    // names, not text from the request.
    std::string path = s->options.web_root + "/" + name;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::string data;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && data.size() < (64u << 20))
        data.append(buffer, n);
    fclose(f);
    *out = data;
    return true;
}

std::string response(int code, const char* reason, const char* type, const std::string& body) {
    return "HTTP/1.0 " + std::to_string(code) + " " + reason + "\r\nServer: cragmoor-server\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Only marks the entry as closed: erasing it here would invalidate the loop in web_poll that is
// walking the vector.
void close_client(WebClient& c) {
    socket_close(c.fd);
    c.fd = -1;
}

// Takes the connection as far as it goes without waiting: read the header, build the answer, send
// it. When the socket has no more to give or take, it returns, and the next web_poll resumes from
// the fields of c.
void serve_client(Server* s, WebClient& c) {
    char buffer[4096];
    while (!c.answered) {
        long n = socket_receive(c.fd, buffer, sizeof buffer);
        if (n < 0 && socket_again())
            break;
        // Zero means that the peer closed before its header was complete, so there is nothing to
        // answer.
        if (n <= 0) {
            close_client(c);
            return;
        }
        c.in.append(buffer, (size_t)n);
        size_t end = c.in.find("\r\n\r\n");
        if (end == std::string::npos && c.in.size() <= MAX_REQUEST)
            continue;
        if (end == std::string::npos) {
            c.out = response(431, "Request Header Fields Too Large", "text/plain", "request too large\n");
        } else {
            // Only the request line counts; the other header lines and any body are ignored.
            c.out = web_answer(s, c.in.substr(0, c.in.find("\r\n")));
        }
        c.answered = true;
    }
    while (c.answered && c.sent < c.out.size()) {
        long n = socket_send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent);
        if (n < 0 && socket_again())
            return;
        if (n <= 0) {
            close_client(c);
            return;
        }
        // A send may take only part of the answer, so the offset is kept for the next try.
        c.sent += (size_t)n;
    }
    if (c.answered && c.sent >= c.out.size())
        close_client(c); // HTTP/1.0: the close ends the body
}

} // namespace

std::string web_server_list(Server* s) {
    std::string custom;
    if (root_file(s, "serverlist.json", &custom))
        return custom;
    nlohmann::json entry = {
        {"name", s->options.name},
        {"identifier", game_address(s)},
        {"map", server_text_cut(s->map.name, 20)},
        {"game_mode", mode_name(s)},
        {"players_current", player_count(s)},
        {"players_max", s->options.max_players},
        {"country", "LOC"},
    };
    // Spelling out array() fixes the type, so a single entry still makes a list.
    return json_text(nlohmann::json::array({entry}));
}

std::string web_news(Server* s) {
    std::string custom;
    if (root_file(s, "news.json", &custom))
        return custom;
    WebState& state = states()[s];
    // Drawn and encoded at the first request, then kept until web_close. A news.json in the web
    // root is looked for first and wins even after this is built.
    if (state.news.empty()) {
        nlohmann::json practice = {
            {"caption", "Practice on " + s->map.name},
            {"url", game_address(s)},
            {"tilesize", 1.0},
            {"color", 0x40E0FF},
            {"image", png_base64(map_picture(s->map, 128), 128, 128)},
        };
        nlohmann::json page = {
            {"caption", "Cragmoor news"},
            {"url", news_page_address(s)},
            {"tilesize", 2.0},
            {"color", 0xE6E6E6},
            {"image", png_base64(banner_picture(256, 128), 256, 128)},
        };
        state.news = json_text(nlohmann::json::array({practice, page}));
    }
    return state.news;
}

std::string web_news_page(Server* s) {
    std::string custom;
    if (root_file(s, "news.html", &custom))
        return custom;
    // Built on each request, unlike the news document, because the player count changes.
    int players = player_count(s);
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Cragmoor news</title></head><body>\n"
           "<h1>Cragmoor news</h1>\n<p>The practice server is up: " +
           std::to_string(players) + (players == 1 ? " player" : " players") + " on map " + html_text(s->map.name) +
           ", mode " + mode_name(s) + ". Join it from the server list, or with <code>" + game_address(s) +
           "</code>.</p>\n</body></html>\n";
}

std::string web_lan_answer(Server* s) {
    // A bare object rather than a list, without the identifier and country that the list entry
    // has.
    nlohmann::json answer = {
        {"name", s->options.name},
        {"game_mode", mode_name(s)},
        {"map", server_text_cut(s->map.name, 20)},
        {"players_current", player_count(s)},
        {"players_max", s->options.max_players},
    };
    return json_text(answer);
}

std::string web_answer(Server* s, const std::string& line) {
    // "GET <path> HTTP/1.x"; a query part is ignored.
    size_t first = line.find(' ');
    size_t second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
    // Compares the whole first word, so "GETX" and "get" are refused too. Testing first here also
    // keeps npos out of the substr below.
    if (first == std::string::npos || line.compare(0, first, "GET") != 0)
        return response(405, "Method Not Allowed", "text/plain", "only GET\n");
    // Without a second space the path runs to the end of the line, so "GET /news" works. The next
    // step turns "/news?a=1" into "/news".
    std::string path = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    path = path.substr(0, path.find('?'));
    if (path == "/serverlist.json")
        return response(200, "OK", "application/json", web_server_list(s));
    if (path == "/cg/version/" || path == "/cg/version") {
        std::string custom;
        return response(200, "OK", "text/plain", root_file(s, "version", &custom) ? custom : CLIENT_VERSION);
    }
    if (path == "/cg/news/" || path == "/cg/news")
        return response(200, "OK", "application/json", web_news(s));
    if (path == "/news/" || path == "/news")
        return response(200, "OK", "text/html; charset=utf-8", web_news_page(s));
    return response(404, "Not Found", "text/plain", "not found\n");
}

void web_open(Server* s) {
    // The entry is made even if no listener follows; its defaults then tell web_poll and web_port
    // that there is no HTTP service.
    WebState& state = states()[s];
    // Comes before the HTTP steps, so that their early returns do not cost the LAN and ping
    // answers.
    lan_open(s);
    if (s->options.http_port < 0 || s->options.http_port > 65535)
        return;
    int fd = socket_open(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)s->options.http_port);
    inet_pton(AF_INET, server_local_address(s->options).c_str(), &a.sin_addr);
    // Has to be set before bind to have an effect on it.
    if (fd >= 0)
        socket_reuse_address(fd);
    if (fd < 0 || bind(fd, (sockaddr*)&a, sizeof a) != 0 || listen(fd, 16) != 0) {
        log_warn("No HTTP service: cannot listen on %s TCP port %u", server_local_address(s->options).c_str(), (unsigned)s->options.http_port);
        socket_close(fd);
        return;
    }
    socklen_t length = sizeof a;
    // Asks the socket for its real address, so that state.port holds the port as bound.
    getsockname(fd, (sockaddr*)&a, &length);
    state.listener = fd;
    state.port = ntohs(a.sin_port);
    log_info("Serving the server list, version and news on http://%s:%u", server_local_address(s->options).c_str(), state.port);
}

void web_poll(Server* s) {
    // Runs before the listener check, since the LAN answers do not depend on HTTP.
    lan_poll(s);
    auto it = states().find(s);
    if (it == states().end() || it->second.listener < 0)
        return;
    WebState& state = it->second;
    double now = server_now(s);
    for (;;) {
        int fd = socket_accept(state.listener);
        if (fd < 0)
            break;
        if (state.clients.size() >= MAX_CLIENTS) {
            // Closing it takes it out of the listen queue; left there, it would wait for a free
            // place.
            socket_close(fd);
            continue;
        }
        state.clients.push_back(WebClient {fd, now});
    }
    for (WebClient& c : state.clients) {
        // The age counts from the accept, so a client that sends a byte now and then cannot hold
        // its place longer.
        if (now - c.started > CLIENT_SECONDS)
            close_client(c);
        // Skips an entry that was closed just above for its age.
        if (c.fd >= 0)
            serve_client(s, c);
    }
    std::erase_if(state.clients, [](const WebClient& c) { return c.fd < 0; });
}

void web_close(Server* s) {
    lan_close(s);
    auto it = states().find(s);
    if (it == states().end())
        return;
    // Answers not yet fully sent are cut off here.
    for (WebClient& c : it->second.clients)
        close_client(c);
    socket_close(it->second.listener);
    // Drops the cached news and the port as well, so web_port gives 0 and a later web_open starts
    // afresh.
    states().erase(it);
}

uint16_t web_port(const Server* s) {
    auto it = states().find(s);
    return it == states().end() ? 0 : it->second.port;
}

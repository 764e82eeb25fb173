// Fuzzes the link readers: game links (network_parse_address), http
// addresses (http_split_url) and the favourites' one written form. Whatever
// the text, an accepted game link gives a dotted address of four numbers up
// to 255 and a port of 1 to 65535, and its written form reads back to
// itself; an accepted http address gives a host and a port of 1 to 65535
// within their buffers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/favorites.h"
#include "net/http.h"
#include "net/network.h"

static void fail(const char* what, const std::string& text) {
    fprintf(stderr, "link reader unsound: %s (%s)\n", what, text.c_str());
    abort();
}

static void check_game_link(const std::string& text) {
    char host[64];
    int port = -1;
    if (!network_parse_address(text.c_str(), host, sizeof host, &port))
        return;
    unsigned a, b, c, d;
    char tail;
    if (sscanf(host, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
        fail("host is no dotted address", text);
    if (port < 1 || port > 65535)
        fail("port out of range", text);
    char normal[FAVORITE_ADDRESS_SIZE];
    if (!favorites_normalize(text.c_str(), normal, sizeof normal))
        fail("an accepted link has no written form", text);
    char again[FAVORITE_ADDRESS_SIZE];
    if (!favorites_normalize(normal, again, sizeof again) || strcmp(normal, again) != 0)
        fail("the written form does not read back to itself", text);
}

static void check_http(const std::string& text) {
    char host[256], port[16];
    char resource[64];
    if (!http_split_url(text.c_str(), host, port, resource, sizeof resource))
        return;
    if (strnlen(host, sizeof host) >= sizeof host || host[0] == 0)
        fail("host empty or unterminated", text);
    long number = strtol(port, nullptr, 10);
    if (number < 1 || number > 65535)
        fail("http port out of range", text);
    if (strnlen(resource, sizeof resource) >= sizeof resource)
        fail("resource unterminated", text);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    text = text.c_str();
    check_game_link(text);
    check_game_link("zek://" + text);
    check_http(text);
    check_http("http://" + text);
    return 0;
}

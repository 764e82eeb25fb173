// Fuzzes the menus' JSON readers: the master server list, the news document
// (with its Base64 pictures) and a LAN answer. Whatever the bytes, every
// text comes out terminated and free of control bytes, and the caps hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/hud_serverlist.h"
#include "net/ping.h"

static void fail(const char* what) {
    fprintf(stderr, "menus json unsound: %s\n", what);
    abort();
}

// The strnlen scan stops at size, so a field with no terminator gives n == size and is reported
// without reading beyond its array.
static void check_text(const char* text, size_t size) {
    size_t n = strnlen(text, size);
    if (n >= size)
        fail("text not terminated");
    // The cast matters where char is signed: byte 0xC3 would compare as -61 and wrongly count as a
    // control byte.
    for (size_t i = 0; i < n; i++)
        if ((unsigned char)text[i] < 0x20 || text[i] == 0x7f)
            fail("control byte in a text");
}

static void check_entry(const ServerEntry& e) {
    check_text(e.name, sizeof e.name);
    check_text(e.map, sizeof e.map);
    check_text(e.game_mode, sizeof e.game_mode);
    check_text(e.identifier, sizeof e.identifier);
    check_text(e.country, sizeof e.country);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input carries no terminating NUL, so each reader must be given the size as well.
    const char* text = (const char*)data;
    std::vector<ServerEntry> list = serverlist_parse(text, size);
    if (list.size() > (size_t)SERVERLIST_MAX_ENTRIES)
        fail("list over its cap");
    for (const ServerEntry& e : list) {
        check_entry(e);
        // Parsing measures nothing, so each listed entry has to carry -1 as its ping.
        if (e.ping != -1)
            fail("listed ping");
    }
    std::vector<NewsItem> news = serverlist_parse_news(text, size);
    if (news.size() > (size_t)NEWS_MAX_ENTRIES)
        fail("news over its cap");
    for (const NewsItem& n : news) {
        check_text(n.caption, sizeof n.caption);
        check_text(n.link, sizeof n.link);
        // An item without pixels passes whatever its dimensions. Otherwise both sides are
        // range-checked before the product, which is four bytes a pixel: 2 x 3 needs exactly 24.
        if (!n.pixels.empty() && (n.width < 1 || n.height < 1 || n.width > NEWS_MAX_PICTURE ||
                                  n.height > NEWS_MAX_PICTURE || n.pixels.size() != (size_t)n.width * n.height * 4))
            fail("picture size");
    }
    // Left unset here, so it is checked only after the reader accepts the answer.
    ServerEntry lan;
    if (size <= 512 && ping_parse_lan(text, size, 0x0100007fu, 32887, 0.5f, &lan))
        check_entry(lan);
    // The decoder takes a writable buffer, and libFuzzer's input must not be modified.
    std::string copy(text, size);
    size_t decoded = serverlist_base64_decode(copy.data(), copy.size());
    if (decoded > size)
        fail("base64 grew");
    return 0;
}

// The server browser's data: the list and news documents, the orders, the
// filter, the colours, the version check and the ping callbacks.
#include "ui/hud_serverlist.h"
#include "ui/name_prompt.h"
#include "ui/serverlist_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <lodepng.h>
#include <string>
#include <vector>

namespace {

// Starts from a value-initialised entry, so fields not passed stay zero. The texts are copied with
// strcpy and must fit the arrays of ServerEntry: the parsing test below shows room for 31
// characters of name and identifier, 20 of map, 7 of mode and 3 of country.
ServerEntry entry(const char* name, int current, int max, int ping, const char* country = "",
                  const char* map = "", const char* mode = "", const char* identifier = "") {
    ServerEntry e {};
    strcpy(e.name, name);
    strcpy(e.map, map);
    strcpy(e.game_mode, mode);
    strcpy(e.identifier, identifier);
    strcpy(e.country, country);
    e.players_current = current;
    e.players_max = max;
    e.ping = ping;
    return e;
}

// Reduces a list to its names in order, so one EXPECT_EQ checks a whole ordering and prints it on
// failure.
std::vector<std::string> names(const std::vector<ServerEntry>& list) {
    std::vector<std::string> out;
    for (const ServerEntry& e : list)
        out.push_back(e.name);
    return out;
}

// Encodes a w by h picture with every byte 200 as a PNG, then writes it as padded base64, the form
// in which the news document carries its pictures.
std::string png_base64(unsigned w, unsigned h) {
    // The cast comes first so that the product is computed in size_t rather than in unsigned.
    std::vector<unsigned char> rgba((size_t)w * h * 4, 200);
    unsigned char* png = nullptr;
    size_t size = 0;
    lodepng_encode32(&png, &size, rgba.data(), w, h);
    static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < size; i += 3) {
        // Packs three bytes into 24 bits, with zeros for bytes past the end, then cuts them into
        // four 6-bit indexes. The bytes "Man" are 0x4D616E, giving 19, 22, 5 and 46, which is
        // "TWFu".
        uint32_t v = (uint32_t)png[i] << 16 | (i + 1 < size ? png[i + 1] << 8 : 0) | (i + 2 < size ? png[i + 2] : 0);
        out += A[v >> 18 & 63];
        out += A[v >> 12 & 63];
        // One byte left over ends in "==" and two bytes in "=", so the output length is always a
        // multiple of four.
        out += i + 1 < size ? A[v >> 6 & 63] : '=';
        out += i + 2 < size ? A[v & 63] : '=';
    }
    // lodepng hands the buffer over to the caller, allocated with malloc by default.
    free(png);
    return out;
}

TEST(ServerList, ReadsTheListDocumentByItsRules) {
    std::string doc = R"([
        {"name": "Alpha\u001b[31m", "identifier": "zek://127.0.0.1:32887", "map": "hallway", "game_mode": "ctf",
         "players_current": 12.7, "players_max": 32, "country": "DEU"},
        {"name": 5, "identifier": null, "map": ["x"], "players_current": "7", "players_max": 1e300},
        17, "text", [1],
        {"name": "0123456789012345678901234567890123456789", "map": "01234567890123456789012",
         "game_mode": "babel-mode", "country": "LONG", "identifier": "zek://1.2.3.4:5/0123456789012345678901234567890"}
    ])";
    std::vector<ServerEntry> list = serverlist_parse(doc.data(), doc.size());
    ASSERT_EQ(list.size(), 3u); // the elements that are no objects are left out
    // Only the escape character goes; the printable rest of the colour sequence stays.
    EXPECT_STREQ(list[0].name, "Alpha[31m");
    EXPECT_STREQ(list[0].identifier, "zek://127.0.0.1:32887");
    // The fraction of 12.7 is cut off, not rounded.
    EXPECT_EQ(list[0].players_current, 12);
    EXPECT_EQ(list[0].players_max, 32);
    EXPECT_STREQ(list[0].country, "DEU");
    // The document gives no ping, and -1 marks a server that has not answered yet.
    EXPECT_EQ(list[0].ping, -1);
    // A field of the wrong type does not drop its entry: texts become empty and the player count
    // given as the text "7" becomes 0.
    EXPECT_STREQ(list[1].name, "");
    EXPECT_STREQ(list[1].map, "");
    EXPECT_EQ(list[1].players_current, 0);
    EXPECT_EQ(list[1].players_max, 1000000); // clamped before the conversion
    // Texts too long are cut to their field: 40 characters of name to 31, 23 of map to 20, 10 of
    // mode to 7.
    EXPECT_STREQ(list[2].name, "0123456789012345678901234567890");
    EXPECT_STREQ(list[2].map, "01234567890123456789");
    EXPECT_STREQ(list[2].game_mode, "babel-m");
    EXPECT_STREQ(list[2].country, "LON");
    EXPECT_EQ(strlen(list[2].identifier), 31u);

    // An object at the top level, text that is not JSON, a document of no bytes and one broken off
    // midway all give an empty list.
    for (const char* empty : {"[]", "{}", "not json", "", "[{\"name\": "}) {
        SCOPED_TRACE(empty);
        EXPECT_TRUE(serverlist_parse(empty, strlen(empty)).empty());
    }
    std::string many = "[";
    for (int i = 0; i < SERVERLIST_MAX_ENTRIES + 100; i++)
        many += std::string(i ? "," : "") + "{\"name\": \"s" + std::to_string(i) + "\"}";
    many += "]";
    EXPECT_EQ(serverlist_parse(many.data(), many.size()).size(), (size_t)SERVERLIST_MAX_ENTRIES);
}

// An address typed as people type it becomes a game link; other text
// (a file, a bad address) is left for the join to refuse or open.
TEST(ServerList, ATypedAddressWithoutTheSchemeBecomesALink) {
    // Spaces around the address are trimmed and the port may be missing. 99999 is above the
    // highest port, 65535, so that text comes back unchanged, as the file path does.
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.0.1:44001", "zek://127.0.0.1:44001"},
        {"  127.0.0.1:44001 ", "zek://127.0.0.1:44001"},
        {"127.0.0.1", "zek://127.0.0.1"},
        {"zek://127.0.0.3:32887", "zek://127.0.0.3:32887"},
        {"maps/hill.vxl", "maps/hill.vxl"},
        {"127.0.0.1:99999", "127.0.0.1:99999"},
        {"", ""},
    };
    for (auto [typed, link] : cases)
        EXPECT_EQ(serverlist_typed_link(typed), link) << typed;
}

// A kept server not heard from yet is no live server: it counts once its
// ping answers.
TEST(ServerList, KeptServersCountOnceTheyAnswer) {
    ServerEntry listed {}, kept {};
    listed.players_current = 3;
    // Both entries have ping -1, so ping alone does not tell them apart: the listed one counts as
    // live because its player count is known, while the kept one has -1 there.
    listed.ping = -1;
    snprintf(listed.identifier, sizeof listed.identifier, "zek://127.0.0.2:32887");
    kept.players_current = -1;
    kept.ping = -1;
    snprintf(kept.identifier, sizeof kept.identifier, "zek://127.0.0.3:32887");
    serverlist_set_list({listed, kept});
    EXPECT_EQ(serverlist_live_servers(), 1);
    // The kept server's -1 is not added to the sum, which would otherwise be 2.
    EXPECT_EQ(serverlist_total_players(), 3);
    // An answer from a server already in the list comes with no entry, and the server is found by
    // its identifier. The time is in seconds.
    serverlist_ping_result(nullptr, 0.05f, "zek://127.0.0.3:32887");
    EXPECT_EQ(serverlist_live_servers(), 2);
    // The list is shared by the whole process, so it is emptied for the tests that follow.
    serverlist_set_list({});
}

TEST(NamePrompt, ATypedNameIsCleanedAsServersWouldHaveIt) {
    // Names keep at most 15 characters. "fourteen chars  x" is cut to 15, which leaves a space at
    // the end, and the result has 14: trailing spaces must be trimmed after the cut, not only
    // before it. '#', '%' and control characters are removed wherever they stand.
    const std::pair<const char*, const char*> cases[] = {
        {"Ann", "Ann"},
        {"  Ann  ", "Ann"},
        {"A#n%n", "Ann"},
        {"a name far longer than fifteen", "a name far long"},
        {"fourteen chars  x", "fourteen chars"},
        {"   ", ""},
        {"\x01\x7f", ""},
    };
    for (auto [typed, name] : cases)
        EXPECT_EQ(name_prompt_clean(typed), name) << typed;
}

TEST(ServerList, TheDefaultOrderPutsLanFirstThenPlayersPingAndName) {
    std::vector<ServerEntry> list = {
        entry("busy", 20, 32, 50),   entry("lan", 0, 8, 300, "LAN"), entry("quiet", 2, 32, 30),
        entry("fast", 20, 32, 10),   entry("lan2", 5, 8, 3, "LAN"),  entry("b", 2, 32, 30),
    };
    std::sort(list.begin(), list.end(), serverlist_default_less);
    // Within the LAN group 5 players come before 0. "fast" and "busy" tie at 20 players, so ping
    // 10 beats 50; "b" and "quiet" tie on both, so the name decides.
    EXPECT_EQ(names(list), (std::vector<std::string> {"lan2", "lan", "fast", "busy", "b", "quiet"}));
    // A strict weak order: no entry comes before itself, LAN ones included,
    // so sorting many LAN entries stays inside the array.
    ServerEntry lan = entry("x", 1, 2, 3, "LAN");
    EXPECT_FALSE(serverlist_default_less(lan, lan));
    // With only seven player counts among 200 entries, each count has 28 or 29 equivalent entries,
    // so the comparison meets many ties.
    std::vector<ServerEntry> lans(200, lan);
    for (int i = 0; i < 200; i++)
        lans[i].players_current = i % 7;
    std::sort(lans.begin(), lans.end(), serverlist_default_less);
    EXPECT_TRUE(std::is_sorted(lans.begin(), lans.end(), serverlist_default_less));
}

TEST(ServerList, EachColumnSortsItsOwnWay) {
    // The starting order b, a, c is none of the expected ones, so a sort that did nothing would
    // fail in every case.
    const std::vector<ServerEntry> base = {
        entry("b", 3, 8, 120, "", "mb", "tc"), entry("a", 9, 8, -1, "", "mc", "ctf"),
        entry("c", 1, 8, 40, "", "ma", "arena"),
    };
    struct Case {
        int column;
        std::vector<std::string> order;
    } cases[] = {
        {COLUMN_PLAYERS, {"a", "b", "c"}}, {COLUMN_NAME, {"a", "b", "c"}}, {COLUMN_MAP, {"c", "b", "a"}},
        {COLUMN_MODE, {"c", "a", "b"}},    {COLUMN_PING, {"a", "c", "b"}},
    };
    for (const Case& c : cases) {
        // Each case sorts a fresh copy, so the order left by one column cannot influence the next.
        std::vector<ServerEntry> list = base;
        serverlist_sort_column(&list, c.column);
        EXPECT_EQ(names(list), c.order) << "column " << c.column;
    }
}

TEST(ServerList, TheFilterLooksAtNameIdentifierMapAndMode) {
    // The country "LOC" appears in no searched field, so filtering by it must hide the entry.
    // "Hall" fails against "hallway" because case matters.
    ServerEntry e = entry("Cragmoor practice", 1, 8, 5, "LOC", "hallway", "ctf", "zek://127.0.0.1:32887");
    struct Case {
        const char* filter;
        bool shown;
    } cases[] = {{"", true},   {"practice", true}, {"hall", true}, {"ctf", true},     {"32887", true},
                 {"Hall", false}, {"LOC", false},  {"tc ", false}, {"zek://9", false}};
    for (const Case& c : cases)
        EXPECT_EQ(serverlist_matches(e, c.filter), c.shown) << c.filter;
}

TEST(ServerList, EmptyAndFullServersAreGreyWithADimmedPing) {
    // A server above its maximum, 13 of 12, is treated as full. A player count of -1 is unknown
    // rather than empty and keeps the bright 230.
    struct Case {
        int current, max;
        int grey, factor;
    } cases[] = {{12, 12, 115, 2}, {0, 12, 115, 2}, {13, 12, 115, 2}, {5, 12, 230, 1}, {-1, 12, 230, 1}};
    for (const Case& c : cases) {
        int rgb[3], factor;
        serverlist_row_color(entry("s", c.current, c.max, 0), rgb, &factor);
        EXPECT_EQ(rgb[0], c.grey) << c.current << "/" << c.max;
        EXPECT_EQ(factor, c.factor) << c.current << "/" << c.max;
    }
    // Green runs below 110, yellow from 110 to 199, red from 200. The factor divides each channel
    // in whole numbers, so 255 / 2 gives 127. A ping of -1 falls in the green range.
    struct PingCase {
        int ping, factor;
        int rgb[3];
    } pings[] = {{109, 1, {0, 255, 0}}, {110, 1, {255, 255, 0}}, {199, 2, {127, 127, 0}},
                 {200, 1, {255, 0, 0}}, {950, 2, {127, 0, 0}},   {-1, 2, {0, 127, 0}}};
    for (const PingCase& c : pings) {
        int rgb[3];
        serverlist_ping_color(c.ping, c.factor, rgb);
        // Arrays would be compared by address; the vectors compare the three channels and print
        // them on failure.
        EXPECT_EQ(std::vector<int>(rgb, rgb + 3), std::vector<int>(c.rgb, c.rgb + 3)) << c.ping;
    }
}

TEST(ServerList, OnlyTheExactVersionTextShowsNoNotice) {
    // The last body is built with an explicit length of 8 to keep the zero byte and the 'x' after
    // it. A comparison that stopped at the zero byte would take it for "v0.1.4", so the length has
    // to count.
    struct Case {
        std::string body;
        bool notice;
    } cases[] = {{"v0.1.4", false}, {"v0.1.4\n", true}, {"v0.1.5", true},
                 {"", true},        {"v0.1.", true},    {std::string("v0.1.4\0x", 8), true}};
    for (const Case& c : cases)
        EXPECT_EQ(serverlist_version_differs(c.body.data(), c.body.size()), c.notice) << c.body;
}

TEST(ServerList, ReadsNewsTilesWithTheirPictures) {
    // Exactly the longest link that must survive whole, so its field needs room for 128 characters
    // and the terminator.
    std::string link(128, 'l');
    std::string doc = "[{\"caption\": \"Hello\\u0007\", \"url\": \"" + link +
                      "\", \"tilesize\": 1.5, \"color\": 16711680, \"image\": \"" + png_base64(4, 2) +
                      "\"}, {\"caption\": \"huge\", \"image\": \"" + png_base64(NEWS_MAX_PICTURE + 1, 1) +
                      "\"}, {\"caption\": \"broken\", \"image\": \"aGVsbG8=\", \"tilesize\": \"big\"}, 3]";
    std::vector<NewsItem> news = serverlist_parse_news(doc.data(), doc.size());
    // The trailing 3 is no object and makes no tile; the tiles with unusable pictures still count.
    ASSERT_EQ(news.size(), 3u);
    EXPECT_STREQ(news[0].caption, "Hello");
    EXPECT_EQ(std::string(news[0].link), link); // all 128 characters, terminated
    EXPECT_FLOAT_EQ(news[0].tile_size, 1.5f);
    EXPECT_EQ(news[0].color, 16711680);
    EXPECT_EQ(news[0].width, 4);
    EXPECT_EQ(news[0].height, 2);
    // Four bytes a pixel, so 4 by 2 pixels take 32 bytes.
    EXPECT_EQ(news[0].pixels.size(), 4u * 2 * 4);
    EXPECT_TRUE(news[1].pixels.empty()); // over the size cap: no picture, the tile stays
    // "aGVsbG8=" is valid base64 but decodes to "hello", which is no PNG. The tile size given as
    // text falls back to 1.
    EXPECT_TRUE(news[2].pixels.empty());
    EXPECT_FLOAT_EQ(news[2].tile_size, 1.0f);

    std::string many = "[";
    for (int i = 0; i < NEWS_MAX_ENTRIES + 5; i++)
        many += std::string(i ? "," : "") + "{\"caption\": \"n\"}";
    many += "]";
    EXPECT_EQ(serverlist_parse_news(many.data(), many.size()).size(), (size_t)NEWS_MAX_ENTRIES);
}

TEST(ServerList, Base64DecodesInPlace) {
    // Line breaks are skipped and missing padding is accepted. A lone "T" carries only 6 bits,
    // less than a byte, so it gives nothing.
    struct Case {
        const char* text;
        const char* bytes;
    } cases[] = {{"aGVsbG8=", "hello"}, {"aGVs\nbG8", "hello"}, {"", ""}, {"TWFu", "Man"}, {"T", ""}};
    for (const Case& c : cases) {
        std::string t = c.text;
        // The bytes overwrite the text from its start, which works because four characters give at
        // most three bytes. The string keeps its old length, so only the first n bytes are the
        // result.
        size_t n = serverlist_base64_decode(t.data(), t.size());
        EXPECT_EQ(t.substr(0, n), c.bytes) << c.text;
    }
}

TEST(ServerList, PingResultsFillTheListAndLanServersCountOnce) {
    serverlist_take_list({});
    // Pinging has to be set up before a list is taken, since taking one sends the pings.
    ping_init();
    std::vector<ServerEntry> list = {entry("one", 1, 8, -1, "", "", "", "zek://127.0.0.1:1"),
                                     entry("two", 1, 8, -1, "", "", "", "zek://127.0.0.1:2")};
    // Taking a list pings its servers; these do not answer.
    serverlist_take_list(list);
    // 0.0404 seconds are 40.4 ms, which the list below shows as 41: the time is rounded up.
    serverlist_ping_result(nullptr, 0.0404f, "zek://127.0.0.1:2");
    ServerEntry lan = entry("lan", 0, 8, 12, "LAN", "", "", "zek://16777343:32884");
    for (int i = 0; i < 5; i++) {
        lan.players_current = 3 + i; // the players counted are those of its latest answer
        // A LAN answer brings its whole entry and no separate identifier. All five have the same
        // identifier, so they update one entry, whose player count ends at 3 + 4 = 7.
        serverlist_ping_result(&lan, 0.012f, nullptr);
    }
    EXPECT_EQ(serverlist_total_players(), 1 + 1 + 7);
    std::vector<ServerEntry> got = serverlist_snapshot();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_STREQ(got[0].name, "lan");
    // Lower ping first, so a server not yet answered comes first.
    EXPECT_STREQ(got[1].name, "one");
    EXPECT_EQ(got[1].ping, -1);
    EXPECT_STREQ(got[2].name, "two");
    EXPECT_EQ(got[2].ping, 41);
    ping_deinit();
    serverlist_take_list({});
}

TEST(ServerList, DocumentsOverTheLimitsAreNotRead) {
    const std::string one = R"({"name": "s", "identifier": "zek://127.0.0.1:1"})";
    std::string big = "[" + one;
    // Ends with the first text longer than the limit. The document stays well-formed JSON, so its
    // size is the only reason to refuse it.
    while (big.size() <= SERVERLIST_DOCUMENT_LIMIT)
        big += "," + one;
    big += "]";
    struct Case {
        const char* what;
        std::string doc;
        // Used only as zero or not zero: the checks ask whether anything was read, not how many
        // entries.
        size_t entries;
    } cases[] = {
        {"three levels, as the documents have", R"([{"name": "s", "x": [1, "{"]}])", 1},
        {"brackets inside texts do not count", R"([{"name": "[[[[{{{{\"[[[["}])", 1},
        {"four levels", R"([{"name": "s", "x": [[1]]}])", 0},
        {"an unclosed opening", std::string(100000, '['), 0},
        {"balanced nesting", std::string(5000, '[') + std::string(5000, ']'), 0},
        {"one byte over the limit", big, 0},
        {"exactly at the limit", big.substr(0, big.rfind(',', SERVERLIST_DOCUMENT_LIMIT - 1)) + "]", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ServerEntry> list = serverlist_parse(c.doc.data(), c.doc.size());
        if (c.entries == 0)
            EXPECT_TRUE(list.empty());
        else
            EXPECT_FALSE(list.empty());
        // The case is const, so the news reader gets a copy it may write to.
        std::string news = c.doc;
        // The same limits hold for both readers. These objects have no caption, yet each still
        // makes a tile.
        EXPECT_EQ(serverlist_parse_news(news.data(), news.size()).empty(), c.entries == 0);
    }
    EXPECT_TRUE(serverlist_json_depth_within("[[[]]]", 6, 3));
    // Braces count as levels like brackets: three brackets and one brace make four, over the limit
    // of three.
    EXPECT_FALSE(serverlist_json_depth_within("[[[{}]]]", 8, 3));
    EXPECT_TRUE(serverlist_json_depth_within("[\"\\\"[[[[\"]", 10, 1)); // an escaped quote stays inside
}

TEST(ServerList, ManySmallElementsKeepOnlyWhatIsShown) {
    // Objects beyond the cap and elements that are no objects are dropped
    // while parsing; the entries kept are the first ones.
    std::string doc = "[1, \"x\", [2]";
    for (int i = 0; i < 100000; i++)
        doc += ",{\"name\": \"s" + std::to_string(i) + "\"}";
    doc += "]";
    // Keeps the test meaningful: a document over the size limit would be refused whole and never
    // reach the entry cap.
    ASSERT_LE(doc.size(), SERVERLIST_DOCUMENT_LIMIT);
    std::vector<ServerEntry> list = serverlist_parse(doc.data(), doc.size());
    ASSERT_EQ(list.size(), (size_t)SERVERLIST_MAX_ENTRIES);
    EXPECT_STREQ(list[0].name, "s0");
    EXPECT_STREQ(list.back().name, ("s" + std::to_string(SERVERLIST_MAX_ENTRIES - 1)).c_str());
}

std::mutex worker_gate_mutex;
std::condition_variable worker_gate;
// Read by the worker under worker_gate_mutex. The tests reset it before they install the hook and
// submit anything, and take the mutex to open the gate.
bool worker_open;
// Atomic because the worker writes it while a test may be polling it without the mutex.
std::atomic<bool> worker_on_main_thread;
std::thread::id main_thread_id;

// The worker's hook: notes which thread it runs on, then blocks until the gate is open. The note
// comes before the wait, so a test can tell from it that the worker has picked up a document. The
// predicate covers spurious wake-ups and a gate opened before the wait began; once open, later
// documents pass straight through.
void hold_worker(int) {
    worker_on_main_thread = std::this_thread::get_id() == main_thread_id;
    std::unique_lock<std::mutex> lock(worker_gate_mutex);
    worker_gate.wait(lock, [] { return worker_open; });
}

TEST(ServerList, DocumentsAreParsedOffTheMainThread) {
    main_thread_id = std::this_thread::get_id();
    worker_open = false;
    // Starts as true so that the check at the end also fails if the hook never ran.
    worker_on_main_thread = true;
    serverlist_worker_set_hook(hold_worker);
    std::string list = R"([{"name": "a"}, {"name": "b"}])";
    std::string news = "[{\"caption\": \"tile\", \"image\": \"" + png_base64(8, 8) + "\"}]";
    serverlist_worker_submit(DOCUMENT_LIST, 7, list.data(), list.size());
    serverlist_worker_submit(DOCUMENT_NEWS, 7, news.data(), news.size());
    // Blanks the submitted buffer in place while the worker is held. If the worker read from the
    // caller's memory, it would find only spaces and the list would come out empty.
    list.assign(list.size(), ' '); // the worker has its own copy
    // While the worker is held, the main thread goes on without a result.
    DocumentResult result;
    for (int frame = 0; frame < 20; frame++)
        EXPECT_FALSE(serverlist_worker_take(&result));
    {
        // Changing the flag under the mutex keeps the worker from missing the wake-up between
        // testing the predicate and going to sleep.
        std::lock_guard<std::mutex> lock(worker_gate_mutex);
        worker_open = true;
    }
    worker_gate.notify_all();
    std::vector<DocumentResult> got;
    // Polls for about 30 seconds at most, so a worker that never delivers fails the test instead
    // of hanging it.
    for (int i = 0; i < 30000 && got.size() < 2; i++) {
        if (serverlist_worker_take(&result))
            got.push_back(std::move(result));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Removed before the assertions, since a failing ASSERT leaves the test at once and would
    // leave the hook in place for later tests.
    serverlist_worker_set_hook(nullptr);
    EXPECT_FALSE(worker_on_main_thread);
    ASSERT_EQ(got.size(), 2u);
    // Results come back in the order of submission, with the generation they were submitted under.
    EXPECT_EQ(got[0].kind, DOCUMENT_LIST);
    EXPECT_EQ(got[0].generation, 7u);
    ASSERT_EQ(got[0].list.size(), 2u);
    EXPECT_STREQ(got[0].list[1].name, "b");
    EXPECT_EQ(got[1].kind, DOCUMENT_NEWS);
    ASSERT_EQ(got[1].news.size(), 1u);
    EXPECT_EQ(got[1].news[0].pixels.size(), 8u * 8 * 4); // decoded there too
}

TEST(ServerList, AWaitingDocumentIsReplacedByANewerOneOfItsKind) {
    main_thread_id = std::this_thread::get_id();
    worker_open = false;
    worker_on_main_thread = true;
    serverlist_worker_set_hook(hold_worker);
    std::string list = R"([{"name": "a"}])";
    std::string news = "[]";
    // The first is taken and held; the next two lists wait, and the newer replaces the older.
    serverlist_worker_submit(DOCUMENT_LIST, 1, list.data(), list.size());
    // Waits until the hook has run for generation 1. Submitting earlier could let generation 2
    // replace it while it still waits, and the first result would not be 1.
    for (int i = 0; i < 2000 && worker_on_main_thread; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Of these 49 lists only generation 50 may be left, as each replaces the one waiting before
    // it.
    for (unsigned generation = 2; generation <= 50; generation++)
        serverlist_worker_submit(DOCUMENT_LIST, generation, list.data(), list.size());
    // Replacement is by kind, so the news document must leave the waiting list alone.
    serverlist_worker_submit(DOCUMENT_NEWS, 50, news.data(), news.size());
    {
        std::lock_guard<std::mutex> lock(worker_gate_mutex);
        worker_open = true;
    }
    worker_gate.notify_all();
    std::vector<DocumentResult> got;
    DocumentResult result;
    for (int i = 0; i < 30000 && got.size() < 3; i++) {
        if (serverlist_worker_take(&result))
            got.push_back(std::move(result));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Gives a list that was wrongly kept the time to be parsed and show up before the check that
    // nothing more comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(serverlist_worker_take(&result)) << "a replaced document was parsed too";
    serverlist_worker_set_hook(nullptr);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].generation, 1u);
    EXPECT_EQ(got[1].kind, DOCUMENT_LIST);
    EXPECT_EQ(got[1].generation, 50u);
    EXPECT_EQ(got[2].kind, DOCUMENT_NEWS);
}

} // namespace

namespace {
TEST(ServerList, TheCountReadsSingularForOne) {
    // The arguments are players, then servers. Zero takes the plural, as in "0 players". With true
    // as the third argument the server part is left out, but no servers at all still reads "No
    // servers".
    EXPECT_EQ(serverlist_count_text(0, 0), "No servers");
    EXPECT_EQ(serverlist_count_text(4, 1), "4 players on 1 server");
    EXPECT_EQ(serverlist_count_text(1, 2), "1 player on 2 servers");
    EXPECT_EQ(serverlist_count_text(0, 3), "0 players on 3 servers");
    EXPECT_EQ(serverlist_count_text(1, 2, true), "1 player");
    EXPECT_EQ(serverlist_count_text(0, 0, true), "No servers");
}

// The page opened at exit is the news service's own; with no service set
// nothing is opened.
TEST(ServerList, TheNewsPageIsTheNewsServicesOwn) {
    // The service is given as host and port only; the scheme and the path are added around it.
    EXPECT_EQ(serverlist_news_page("127.0.0.1:32887"), "http://127.0.0.1:32887/news/");
    EXPECT_EQ(serverlist_news_page(""), "");
    EXPECT_EQ(serverlist_news_page(nullptr), "");
}
} // namespace

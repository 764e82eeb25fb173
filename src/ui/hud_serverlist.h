// hud_serverlist: the main menu: the server browser, the news tiles and the
// version check.
//
// On entry the screen asks the master server for its list, the news service
// for the newest version and the news (plain HTTP, polled once per frame),
// has every listed server pinged and LAN servers found (ping), and shows the
// result in a sortable, filterable table. The list is shared with the ping
// thread under the list lock; the main thread never calls into the ping
// module while it holds that lock (lock order: ping mutex, then list lock).
//
// Safety: everything from the network is cut to its field and has its
// control bytes removed when it is read; a list identifier or a news link is
// only ever joined as a server address or opened as an http(s) address;
// only what the player typed may name a map file to open.
#pragma once

#include "ui/microui/microui.h"
#include "net/ping.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* CLIENT_VERSION = "v0.1.4";
constexpr int SERVERLIST_MAX_ENTRIES = 4096;
constexpr int NEWS_MAX_ENTRIES = 16;
constexpr int NEWS_MAX_PICTURE = 1024; // pixels a side
// The list and news documents: bodies over this size are not read, and
// nesting deeper than the documents need (an array of objects of values)
// makes the whole document unreadable.
constexpr size_t SERVERLIST_DOCUMENT_LIMIT = 2u << 20;
constexpr int SERVERLIST_MAX_DEPTH = 3;
constexpr float SERVERLIST_RETRY_FIRST = 2.0f; // seconds before a failed list is asked again,
constexpr float SERVERLIST_RETRY_LAST = 60.0f; // doubling up to this

enum ServerColumn {
    COLUMN_PLAYERS = 0,
    COLUMN_NAME,
    COLUMN_MAP,
    COLUMN_MODE,
    COLUMN_PING,
};

// One news tile as read from the news document; the picture is RGBA.
struct NewsItem {
    char caption[65];
    char link[129];
    float tile_size;
    int color; // red in the lowest byte
    int width, height;
    std::vector<uint8_t> pixels;
};

// True when the JSON text nests arrays and objects at most `max_depth` deep
// (brackets inside strings do not count); it need not be valid JSON.
bool serverlist_json_depth_within(const char* text, size_t size, int max_depth);

// The list document: a JSON array of server objects. Entries beyond
// SERVERLIST_MAX_ENTRIES and elements that are no objects are left out;
// values of the wrong kind give empty texts and 0; every ping starts at -1.
// A body that is no JSON array, is over SERVERLIST_DOCUMENT_LIMIT or nests
// deeper than SERVERLIST_MAX_DEPTH gives no entries. Safe on any thread.
std::vector<ServerEntry> serverlist_parse(const char* body, size_t size);

// The news document: a JSON array of tiles, at most NEWS_MAX_ENTRIES; a
// picture ("image", Base64 PNG) that does not decode or is larger than
// NEWS_MAX_PICTURE a side is left out, its tile kept. The same limits as
// the list's apply. Safe on any thread.
std::vector<NewsItem> serverlist_parse_news(const char* body, size_t size);

// Standard Base64 in place ("=" and unknown bytes skipped); the byte count.
size_t serverlist_base64_decode(char* text, size_t size);

// True unless the version body is exactly CLIENT_VERSION.
bool serverlist_version_differs(const char* body, size_t size);

// The news page opened in the browser at exit: the news service's "/news/",
// or "" when no news service is set.
std::string serverlist_news_page(const char* news_server);
// The tab row's count: "No servers", or players and servers, each word
// singular for one.
// The short form names the players only, for a narrow cell.
std::string serverlist_count_text(int players, int servers, bool short_form = false);

// The default order, a strict weak ordering: LAN entries first, then more
// players, then lower ping, then name in byte order.
bool serverlist_default_less(const ServerEntry& a, const ServerEntry& b);
// A header's order: players descending; name, map and mode ascending in byte
// order; ping ascending (servers without a ping yet first).
void serverlist_sort_column(std::vector<ServerEntry>* list, int column);

// The filter: the text appears in the name, identifier, map or game mode
// (an empty text matches everything).
bool serverlist_matches(const ServerEntry& entry, const char* filter);

// A row's colour and dimming factor (2 for empty or full servers), and the
// ping's colour after dimming. Colours are {r, g, b}.
void serverlist_row_color(const ServerEntry& entry, int rgb[3], int* factor);
void serverlist_ping_color(int ping, int factor, int rgb[3]);

// What a join may do with its address: a list identifier or a news link
// from the network only ever joins a server; the player's own typing may
// also open a map file for viewing.
enum JoinSource { JOIN_FROM_NETWORK = 0, JOIN_TYPED = 1 };

// Opens a regular file (not a directory, not over 64 MiB) as the map and
// shows it in first person without a server; false (nothing changed) when it
// cannot be read.
bool serverlist_view_map_file(const char* path);

// Joins a server, or for typed text naming a regular file, opens it as a map
// (serverlist_view_map_file). The join goes on over the next frames
// (network_connect_address_begin); once made, the server is noted in the
// favourites' recent list and the game screen follows. A failed connect
// leaves the menu as it is; nothing is started while a join is under way.
void serverlist_join(const char* address, const char* name, int source);

// What a player typed into the address box as a game link: "zek://" is
// put before a plain address ("127.0.0.1:44001", "127.0.0.1"), as people
// type them; anything else comes back as it was.
std::string serverlist_typed_link(const char* typed);

// A failure for the player: shown over the server list, in words, until the
// player dismisses it (OK, Enter or Escape). A later one replaces it.
void serverlist_show_failure(const char* title, const char* reason);
bool serverlist_failure_showing();
// Keys while it shows (window-system key code and action); true when taken.
bool serverlist_failure_key(int physical_key, int action);
// The last failure's reason, "" when none was shown.
const char* serverlist_failure_reason();

// The ping module's callbacks (on the ping thread, with the ping mutex held).
void serverlist_ping_result(const ServerEntry* lan, float seconds, const char* identifier);
void serverlist_ping_finished();

// The shared list, for the tests and the benchmarks: a copy under the lock.
std::vector<ServerEntry> serverlist_snapshot();
// The players of every row, as the tab row counts them.
int serverlist_total_players();
// Rows of servers heard from (the count the tab row shows): kept servers
// count once they answer.
int serverlist_live_servers();
// Replaces the list (default order) without pinging; sorts it by a column.
void serverlist_set_list(std::vector<ServerEntry> entries);
void serverlist_sort_shared(int column);
// The "Servers" panel: the header buttons and the rows that pass the filter
// (inside an open window; rows out of view only take their place).
void serverlist_draw_table(mu_Context* ctx, const char* filter);
// Replaces the list as a list document's arrival does: under the lock, then
// the pings are started (outside it).
void serverlist_take_list(std::vector<ServerEntry> entries);

// Marks the favourite and recent servers (favorites.h) in a list and adds
// rows for those it lacks; serverlist_take_list does it to every list.
void serverlist_add_kept_servers(std::vector<ServerEntry>* list);

// Stars or unstars a listed server (the row's first cell) and moves it.
void serverlist_toggle_favorite(const char* identifier, const char* name);
// Takes a recent server off the list (its x button): the favourites' recent
// list forgets it and its row goes, unless the list has it otherwise.
void serverlist_forget_recent(const char* identifier);

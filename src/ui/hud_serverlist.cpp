// hud_serverlist: the main menu: the server browser, the news and the version notice.
#include "ui/hud_serverlist.h"

#include "render/camera.h"
#include "render/chunk.h"
#include "base/config.h"
#include "ui/favorites.h"
#include "base/file.h"
#include "net/host.h"
#include "net/http.h"
#include "ui/hud.h"
#include "game/hud_chat.h"
#include "base/log.h"
#include "world/map.h"
#include "net/network.h"
#include "game/network_handlers.h"
#include "game/player.h"
#include "game/replay.h"
#include "ui/name_prompt.h"
#include "ui/serverlist_worker.h"
#include "render/texture.h"
#include "platform/window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <lodepng.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>

namespace {

// The failure shown over the list until the player dismisses it.
struct Failure {
    bool showing;
    char title[64];
    char reason[256];
    int dismissed_by; // the key whose press dismissed it, until its release
};
// Static storage starts this zeroed: nothing shows, and dismissed_by is 0, which
// serverlist_failure_key takes as no release to wait for.
Failure failure;
constexpr int GLFW_RELEASE_CODE = 0, GLFW_PRESS_CODE = 1;
constexpr int KEY_CODE_ENTER = 257, KEY_CODE_ESCAPE = 256; // the window system's key codes

} // namespace

namespace {

// Where a player gets a newer client; opened in the web browser.
constexpr const char* DOWNLOAD_PAGE = "https://cragmoor.invalid/download/";
// 64u << 20 is 67108864 bytes, 64 MiB. serverlist_view_map_file compares the file's size with it
// before opening the file or setting aside a buffer.
constexpr size_t MAP_FILE_LIMIT = 64u << 20;
// These numbers go through microui as icons and come back to serverlist_icon. News tile k is
// ICON_NEWS + k (tile 3 is 35), so a fixed icon has to stay below ICON_NEWS.
constexpr int ICON_JOIN = 16;
constexpr int ICON_WAIT = 17;
constexpr int ICON_NEWS = 32;

// A tile as it is drawn: take_news copies the texts, upload_news_picture fills the picture some
// frames later. Until has_picture is set, serverlist_icon answers null and the texture must not be
// used.
struct NewsEntry {
    Texture picture;
    bool has_picture;
    char caption[65];
    char link[129]; // 128 characters and the terminator
    float tile_size;
    int color;
};

// The list lock guards `servers` and `total_players`.
std::mutex list_mutex;
std::vector<ServerEntry> servers;
int total_players;
// Set together with total_players by recount_players_locked and, like it, read under the list
// lock, because the ping callbacks recount too.
int live_servers; // rows of servers heard from: the list's, LAN games, kept ones that answered

// Entry k belongs to news_pictures[k], as take_news fills both from the same items. news_count
// bounds the drawing, the icon lookup and the upload.
NewsEntry news[NEWS_MAX_ENTRIES];
int news_count;
bool news_fetched;
// Decoded pictures wait here and go to the graphics card one a frame.
std::vector<NewsItem> news_pictures;
int news_picture_next;
// Results from the document worker for an older visit to the menu are
// dropped.
unsigned document_generation;

char address_text[128];
bool newer_version;
// Null means no such request is under way. poll_requests frees a request and nulls its pointer as
// soon as its status is no longer pending; the table and the Refresh button read list_request as
// "still fetching".
HttpRequest* list_request;
HttpRequest* version_request;
HttpRequest* news_request;
float list_retry_delay = SERVERLIST_RETRY_FIRST;
int64_t list_retry_at = -1; // clock_ms() of the next list request, -1 none
// Kept while an automatic retry is under way, so the line below the rows stays readable. A
// received list, the Retry button and a new visit to the menu clear it.
std::string list_failure;  // why the list could not be had, "" while none failed

// A join asked for while drawing runs once the screen's UI is done and no
// lock is held.
struct PendingJoin {
    bool waiting;
    char address[128];
    char name[32];
    int source;
};
// There is one slot: a later request in the same frame replaces an earlier one.
PendingJoin pending_join;

std::string endpoint(const char* server, const char* path) {
    return std::string("http://") + server + path;
}

// A request for one of the menu's documents: the response may hold a
// document at its limit and a header.
HttpRequest* start_document_request(const char* server, const char* path) {
    HttpRequest* r = http_request_start(endpoint(server, path).c_str(), 0);
    http_request_set_limit(r, SERVERLIST_DOCUMENT_LIMIT + 65536);
    return r;
}

// A missing key or a value of another type gives an empty string. The type is tested first because
// get would throw on a mismatch.
std::string json_text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int json_int(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? ping_clamp_number(it->get<double>()) : 0;
}

float json_float(const nlohmann::json& object, const char* key, float fallback) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return fallback;
    // The finite test comes before the clamp because std::clamp hands NaN back unchanged. A tile
    // size of 20 becomes 16, so a tile is at most sixteen times as wide as it is high.
    double v = it->get<double>();
    return std::isfinite(v) ? (float)std::clamp(v, 0.0, 16.0) : fallback;
}

// A colour number, red in the lowest byte; 0 when it is none.
int json_color(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return 0;
    double v = it->get<double>();
    // The clamp keeps the double within what an int can hold before the cast, which would be
    // undefined outside it. 16711680 (0xFF0000) is full blue, since red sits in the lowest byte.
    return std::isfinite(v) ? (int)std::clamp(v, 0.0, (double)0xFFFFFF) : 0;
}

// The caller holds list_mutex. std::mutex is not recursive, so the helpers ending in _locked must
// not take it themselves.
void sort_default_locked() {
    std::sort(servers.begin(), servers.end(), serverlist_default_less);
}

// The tab row's player count, over every row: the list's, the kept servers
// once heard, and the games found on the local network.
// A kept server counts among the servers once it has answered a ping.
void recount_players_locked() {
    // Summed in 64 bits so that large counts from the network cannot overflow on the way; the
    // clamp below brings the sum back to an int. Rows with 12 players, with -1 and no ping, and
    // with -1 and a ping of 40 give a total of 12 and 2 live servers.
    long long total = 0;
    live_servers = 0;
    for (const ServerEntry& e : servers) {
        total += std::max(e.players_current, 0); // kept servers not yet heard: -1
        live_servers += e.players_current >= 0 || e.ping >= 0;
    }
    total_players = (int)std::clamp(total, -2147483647LL, 2147483647LL);
}

void free_requests() {
    http_request_free(list_request);
    http_request_free(version_request);
    http_request_free(news_request);
    list_request = version_request = news_request = nullptr;
}

// Clears the retry time first, so poll_requests does not start another request while this one
// runs. When no request could be made, it plans the next try itself, as there is nothing to poll
// that could report the failure.
void start_list_request() {
    list_request = start_document_request(settings.master_server, "/serverlist.json");
    list_retry_at = -1;
    if (!list_request) {
        list_failure = "its address is not valid";
        list_retry_at = clock_ms() + clock_ms_of(list_retry_delay);
        list_retry_delay = std::min(list_retry_delay * 2, SERVERLIST_RETRY_LAST);
    }
}

// Runs on entering the screen and again from the Refresh button in the middle of a frame. The
// caller must not hold list_mutex, which is taken here and again in serverlist_take_list.
void serverlist_enter() {
    // Back from watching a replay: the world is a server's again.
    if (replay_playing()) {
        replay_close();
        network_init(); // a replay started from the command line has no client host yet
    }
    ping_clear();
    network_disconnect();
    host_stop(); // a game of the Create tab ends when its player leaves it
    window_title(nullptr);
    window_mouse_mode(1);
    {
        // The block ends the lock before serverlist_take_list at the end of this function takes
        // the same mutex.
        std::lock_guard<std::mutex> lock(list_mutex);
        servers.clear();
        total_players = 0;
        live_servers = 0;
    }
    newer_version = false;
    free_requests();
    document_generation++;
    list_retry_delay = SERVERLIST_RETRY_FIRST;
    list_failure.clear();
    start_list_request();
    version_request = start_document_request(settings.news_server, "/cg/version/");
    // News is had once per run: after take_news has set news_fetched, later visits keep the tiles.
    // If the menu is left before that, the old result is dropped by its generation and the news is
    // asked for again here.
    if (!news_fetched && settings.show_news) // news turned off: not even asked for
        news_request = start_document_request(settings.news_server, "/cg/news/");
    address_text[0] = 0;
    pending_join.waiting = false;
    // The player's own servers are there at once, and stay when the master
    // list cannot be reached.
    serverlist_take_list({});
}

// Copies both texts, because a row's strings lie in `servers`, which a ping callback may change or
// move once the drawing releases the lock. A null name is stored as an empty one.
void ask_join(const char* address, const char* name, int source) {
    pending_join.waiting = true;
    ping_copy_text(pending_join.address, sizeof pending_join.address, address);
    ping_copy_text(pending_join.name, sizeof pending_join.name, name ? name : "");
    pending_join.source = source;
}

void run_pending_join() {
    if (!pending_join.waiting)
        return;
    // Works on a copy with the slot already cleared, so the request runs once whatever the join
    // does to the screen. An empty name becomes null again, which serverlist_join records as
    // unnamed.
    PendingJoin join = pending_join;
    pending_join.waiting = false;
    serverlist_join(join.address, join.name[0] ? join.name : nullptr, join.source);
}

// Relies on serverlist_parse_news returning at most NEWS_MAX_ENTRIES items, since the fixed array
// is filled without a check of its own.
void take_news(std::vector<NewsItem> items) {
    news_count = 0;
    for (const NewsItem& item : items) {
        NewsEntry& e = news[news_count++];
        memcpy(e.caption, item.caption, sizeof e.caption);
        memcpy(e.link, item.link, sizeof e.link);
        e.tile_size = item.tile_size;
        e.color = item.color;
        e.has_picture = false;
    }
    news_pictures = std::move(items);
    news_picture_next = 0;
    news_fetched = true;
    log_info("News: %d tiles", news_count);
}

// One decoded picture a frame goes to the graphics card.
void upload_news_picture() {
    // Tiles without a picture are passed over in the same call; the first one with pixels is
    // uploaded and ends it. With pictures on tiles 0 and 2, the first frame uploads 0 and the
    // second skips 1 and uploads 2.
    while (news_picture_next < (int)news_pictures.size() && news_picture_next < news_count) {
        int k = news_picture_next++;
        NewsItem& item = news_pictures[k];
        if (item.pixels.empty())
            continue;
        texture_from_pixels(&news[k].picture, item.width, item.height, item.pixels.data(), true);
        news[k].has_picture = true;
        item.pixels = {};
        return;
    }
}

void take_documents() {
    DocumentResult result;
    // Empties the worker's queue. A result submitted before the last serverlist_enter carries a
    // lower generation and is discarded, so an old list cannot replace that of the present visit.
    while (serverlist_worker_take(&result)) {
        if (result.generation != document_generation)
            continue;
        if (result.kind == DOCUMENT_LIST) {
            // The count is taken before the move, which leaves result.list without its entries.
            size_t count = result.list.size();
            serverlist_take_list(std::move(result.list));
            // After the pings were queued: the ping thread's next stop is
            // the end of this list's pings.
            log_info("Server list received: %zu servers", count);
        }
        else
            take_news(std::move(result.news));
    }
    upload_news_picture();
}

// At most a short printable part of a text from the network, for the log.
std::string loggable(const char* text, size_t size) {
    char cut[33];
    // The network's text comes with a size and perhaps no terminator, so it is first copied by
    // length, at most 32 bytes, and then passed as a C string.
    std::string copy(text, std::min(size, sizeof cut - 1));
    ping_copy_text(cut, sizeof cut, copy.c_str());
    return cut;
}

// Called once a frame by the screen. Each request goes the same way: poll, hand a finished
// document on, then free and null the request; a pending one is left for the next frame.
void poll_requests() {
    if (news_request) {
        int status = http_request_poll(news_request);
        if (status == REQUEST_DONE)
            serverlist_worker_submit(DOCUMENT_NEWS, document_generation, news_request->response,
                                     news_request->response_size);
        if (status != REQUEST_PENDING) {
            http_request_free(news_request);
            news_request = nullptr;
        }
    }
    if (version_request) {
        int status = http_request_poll(version_request);
        if (status == REQUEST_DONE) {
            log_info("newest game version: %s", loggable(version_request->response, version_request->response_size).c_str());
            log_info("current game version: %s", CLIENT_VERSION);
            newer_version = serverlist_version_differs(version_request->response, version_request->response_size);
        }
        if (status != REQUEST_PENDING) {
            http_request_free(version_request);
            version_request = nullptr;
        }
    }
    // The delay starts counting when the failure is noticed, and the absence of list_request keeps
    // two list requests from running side by side.
    if (!list_request && list_retry_at >= 0 && clock_ms() >= list_retry_at)
        start_list_request();
    if (list_request) {
        int status = http_request_poll(list_request);
        // A finished answer other than 200 is turned into a failure here, so the code below logs
        // it, submits nothing to the worker and plans a retry just as for a broken connection. The
        // player reads, for example, "it answered 404 Not Found".
        if (status == REQUEST_DONE && list_request->status_code != 200) {
            char why[96];
            snprintf(why, sizeof why, "it answered %d %.40s", list_request->status_code, list_request->reason);
            list_failure = why;
            status = REQUEST_FAILED;
        } else if (status == REQUEST_FAILED) {
            list_failure = list_request->failure;
        }
        if (status == REQUEST_FAILED)
            log_warn("Could not reach the server list: %s", list_failure.c_str());
        if (status == REQUEST_DONE) {
            serverlist_worker_submit(DOCUMENT_LIST, document_generation, list_request->response,
                                     list_request->response_size);
            list_retry_delay = SERVERLIST_RETRY_FIRST;
            list_failure.clear();
        }
        if (status != REQUEST_PENDING) {
            http_request_free(list_request);
            list_request = nullptr;
        }
        if (status == REQUEST_FAILED) {
            // Asked again after a pause that doubles up to a minute.
            list_retry_at = clock_ms() + clock_ms_of(list_retry_delay);
            // Doubled after use, so the pauses run first delay, twice that, four times that, up to
            // SERVERLIST_RETRY_LAST. A received list sets it back to the first.
            list_retry_delay = std::min(list_retry_delay * 2, SERVERLIST_RETRY_LAST);
        }
    }
}

int text_width(mu_Context* ctx, const char* text) {
    return ctx->text_width(ctx->style->font, text, -1);
}

void set_text_color(mu_Context* ctx, int r, int g, int b) {
    ctx->style->colors[MU_COLOR_TEXT] = mu_color(r, g, b, 255);
}

void draw_news(mu_Context* ctx, int height) {
    if (!settings.show_news || !news_fetched || news_count == 0)
        return;
    int full[] = {-1};
    mu_layout_row(ctx, 1, full, (int)(0.3f * (float)height));
    mu_begin_panel(ctx, "News");
    // A row of zero items never counts as full in microui, so the tile columns below follow one
    // another to the right instead of wrapping.
    mu_layout_row(ctx, 0, nullptr, 0);
    for (int k = 0; k < news_count; k++) {
        NewsEntry& e = news[k];
        mu_layout_begin_column(ctx);
        // What is left of the panel's height once the title, the caption and the spacing, about
        // four text lines, are taken off. The tile's width is this height times its tile_size, so
        // 2 gives a tile twice as wide as high.
        float h = 0.3f * (float)height - 4.125f * (float)ctx->text_height(ctx->style->font);
        int tile[] = {(int)(h * e.tile_size)};
        mu_layout_row(ctx, 1, tile, (int)h);
        if (mu_button_ex(ctx, nullptr, ICON_NEWS + k, MU_OPT_NOFRAME)) {
            // A game link becomes a pending join with the caption as the server's name; other
            // links go to the web browser.
            if (strncmp(e.link, "zek://", 6) == 0)
                ask_join(e.link, e.caption, JOIN_FROM_NETWORK);
            else
                file_open_url(e.link); // http(s) only
        }
        mu_layout_height(ctx, 0);
        set_text_color(ctx, e.color & 255, e.color >> 8 & 255, e.color >> 16 & 255);
        mu_text(ctx, e.caption);
        set_text_color(ctx, 230, 230, 230);
        mu_layout_end_column(ctx);
    }
    mu_end_panel(ctx);
}

void draw_address_row(mu_Context* ctx) {
    int e = -(int)(1.6f * (float)text_width(ctx, "Refresh"));
    // Negative widths in microui are measured from the right edge. With "Refresh" 60 pixels wide
    // and "Join" 30, e is -96: the text box ends 156 before the edge, Join ends 96 before it, and
    // Refresh takes the rest.
    int widths[] = {e - (int)(2.0f * (float)text_width(ctx, "Join")), e, -1};
    mu_layout_row(ctx, 3, widths, 0);
    // The same text is the table's filter: hud_serverlist_render passes address_text to
    // serverlist_draw_table, so typing narrows the rows and Enter or Join treats it as an address.
    if (mu_textbox_ex(ctx, address_text, sizeof address_text, 0) & MU_RES_SUBMIT)
        ask_join(address_text, nullptr, JOIN_TYPED);
    if (mu_button_ex(ctx, "Join", ICON_JOIN, MU_OPT_ALIGNRIGHT))
        ask_join(address_text, nullptr, JOIN_TYPED);
    // While the list is being fetched, a click does nothing, so repeated clicks do not restart the
    // request.
    if (mu_button_ex(ctx, "Refresh", ICON_WAIT, MU_OPT_ALIGNRIGHT) && !list_request)
        serverlist_enter();
}

// The mark column, then players, name, map, mode and ping, and the recent
// servers' remove button.
constexpr int COLUMNS = 7;

// A click on a row's mark or remove button, kept until the rows are drawn. The identifier is
// copied because the row it came from may move or vanish when the click is acted on.
struct PendingStar {
    bool waiting;
    char identifier[32];
    char name[32];
};
PendingStar pending_star;
PendingStar pending_forget; // a recent server the player took off the list

// Called with list_mutex held, `s` being an element of the shared list. It therefore changes
// nothing in the list and leaves its clicks in the pending slots.
void draw_row(mu_Context* ctx, const ServerEntry& s, int index, const int* widths) {
    int color[3], factor;
    serverlist_row_color(s, color, &factor);
    mu_layout_row(ctx, COLUMNS, widths, 0);
    // Rows out of view only take their place in the layout.
    mu_Rect first = mu_layout_next(ctx);
    mu_Rect clip = mu_get_clip_rect(ctx);
    if (first.y > clip.y + clip.h || first.y + first.h < clip.y) {
        for (int i = 0; i < COLUMNS - 1; i++)
            mu_layout_next(ctx);
        return;
    }
    // The rectangle taken to test visibility is handed back as the next control's place; without
    // this the mark would land in the second column.
    mu_layout_set_next(ctx, first, 0);
    // microui derives a control's id from its label and the id stack, and many rows share labels
    // such as "-". The index keeps rows apart, and the identifier keeps a server that sorting
    // moves to this index from inheriting another row's focus.
    mu_push_id(ctx, &index, sizeof index);
    mu_push_id(ctx, s.identifier, (int)strnlen(s.identifier, sizeof s.identifier));
    char players[32];
    if (s.players_current < 0)
        snprintf(players, sizeof players, "-");
    else
        snprintf(players, sizeof players, "%i/%i", s.players_current, s.players_max);
    char ping[16];
    int ping_rgb[3];
    if (s.ping < 0) {
        snprintf(ping, sizeof ping, "-"); // not heard from (yet): grey, not a good ping
        ping_rgb[0] = ping_rgb[1] = ping_rgb[2] = 140;
    } else {
        snprintf(ping, sizeof ping, "%ims", s.ping);
        serverlist_ping_color(s.ping, factor, ping_rgb);
    }
    // The mark: a star for a favourite (click to unstar), a dot for a
    // recent server, a plus to star any other.
    bool favorite = s.mark == SERVER_MARK_FAVORITE;
    if (favorite)
        set_text_color(ctx, 255, 210, 60);
    else
        set_text_color(ctx, 150, 150, 150);
    const char* mark = favorite ? "*" : s.mark == SERVER_MARK_RECENT ? "." : "+";
    if (mu_button_ex(ctx, mark, 0, MU_OPT_NOFRAME | MU_OPT_ALIGNCENTER)) {
        ping_copy_text(pending_star.identifier, sizeof pending_star.identifier, s.identifier);
        ping_copy_text(pending_star.name, sizeof pending_star.name, s.name);
        pending_star.waiting = true;
    }
    set_text_color(ctx, color[0], color[1], color[2]);
    bool clicked = false;
    clicked |= mu_button_ex(ctx, players, 0, MU_OPT_NOFRAME | MU_OPT_ALIGNCENTER) != 0;
    clicked |= mu_button_ex(ctx, s.name, 0, MU_OPT_NOFRAME) != 0;
    clicked |= mu_button_ex(ctx, s.map, 0, MU_OPT_NOFRAME) != 0;
    clicked |= mu_button_ex(ctx, s.game_mode, 0, MU_OPT_NOFRAME | MU_OPT_ALIGNCENTER) != 0;
    set_text_color(ctx, ping_rgb[0], ping_rgb[1], ping_rgb[2]);
    clicked |= mu_button_ex(ctx, ping, 0, MU_OPT_NOFRAME | MU_OPT_ALIGNCENTER) != 0;
    if (s.mark == SERVER_MARK_RECENT) {
        set_text_color(ctx, 200, 120, 110);
        if (mu_button_ex(ctx, "x", 0, MU_OPT_NOFRAME | MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT) {
            ping_copy_text(pending_forget.identifier, sizeof pending_forget.identifier, s.identifier);
            pending_forget.waiting = true;
        }
    } else {
        // Uses up the seventh cell, so each visible row fills all its columns whether or not it
        // has a remove button.
        mu_layout_next(ctx);
    }
    mu_pop_id(ctx);
    mu_pop_id(ctx);
    // The mark and the remove button do not set `clicked`, so starring or removing a server does
    // not join it.
    if (clicked)
        ask_join(s.identifier, s.name, JOIN_FROM_NETWORK);
}

} // namespace

void serverlist_draw_table(mu_Context* ctx, const char* filter) {
    int full[] = {-1};
    mu_layout_row(ctx, 1, full, -1);
    mu_begin_panel(ctx, "Servers");
    int b = mu_get_current_container(ctx)->body.w;
    int star = (int)(0.04f * b);
    // The name column gives up two mark widths: with a body 1000 wide, the mark gets 40 and the
    // name 400 - 2 x 40 = 320. The last column takes whatever remains.
    int widths[] = {star, (int)(0.12f * b), (int)(0.40f * b) - 2 * star, (int)(0.21f * b), (int)(0.117f * b),
                    (int)(0.09f * b), -1};
    mu_layout_row(ctx, COLUMNS, widths, 0);
    mu_label(ctx, "");
    // The position in this array is passed on as the column number, so the order has to agree with
    // the COLUMN_ constants used by serverlist_sort_column.
    static const char* HEADERS[] = {"Players", "Name", "Map", "Mode", "Ping"};
    for (int column = 0; column < 5; column++) {
        if (mu_button(ctx, HEADERS[column])) {
            std::lock_guard<std::mutex> lock(list_mutex);
            serverlist_sort_column(&servers, column);
        }
    }
    mu_label(ctx, "");
    {
        // Held while the rows are drawn, because ping callbacks rewrite and sort the same vector.
        // The block ends before the pending star and removal are carried out, as those functions
        // lock the mutex again.
        std::lock_guard<std::mutex> lock(list_mutex);
        if (servers.empty()) {
            if (list_failure.empty()) { // (a failure says it below)
                mu_layout_row(ctx, 1, full, 0);
                mu_button_ex(ctx, list_request ? "Fetching servers..." : "No servers", 0,
                             MU_OPT_NOFRAME | MU_OPT_ALIGNCENTER);
            }
        } else {
            for (int i = 0; i < (int)servers.size(); i++) {
                if (!serverlist_matches(servers[i], filter))
                    continue;
                draw_row(ctx, servers[i], i, widths);
                // Once a join is waiting, the rest of the rows is left out for this frame; the
                // join runs at the end of it.
                if (pending_join.waiting)
                    break;
            }
        }
    }
    if (!list_failure.empty()) {
        // Said in words under the rows (the player's own servers and the
        // local network's stay where they are), with a way to ask again now.
        int retry = (int)(1.6f * (float)text_width(ctx, "Retry"));
        // Leaves the button's width and one spacing free at the right, so a long failure text
        // cannot push the button out of the row.
        int row[] = {-retry - ctx->style->spacing, -1};
        mu_layout_row(ctx, 2, row, 0);
        set_text_color(ctx, 255, 120, 100);
        std::string line = "Could not reach the server list (" + list_failure + ")";
        mu_label(ctx, line.c_str());
        set_text_color(ctx, 230, 230, 230);
        // Drops a retry that may be under way and sets the delay back to its first value, so the
        // player's request starts at once and a new failure does not inherit a long pause.
        if (mu_button_ex(ctx, "Retry", 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT) {
            http_request_free(list_request);
            list_request = nullptr;
            list_retry_delay = SERVERLIST_RETRY_FIRST;
            list_failure.clear();
            start_list_request();
            log_info("Asked the server list again");
        }
    }
    set_text_color(ctx, 230, 230, 230);
    mu_end_panel(ctx);
    // After the rows: starring moves a row, which the loop must not see.
    if (pending_star.waiting) {
        // Cleared before the call, so one click toggles once.
        pending_star.waiting = false;
        serverlist_toggle_favorite(pending_star.identifier, pending_star.name);
    }
    if (pending_forget.waiting) {
        pending_forget.waiting = false;
        serverlist_forget_recent(pending_forget.identifier);
    }
}

namespace {

// A notice window kept centred at a fixed height; false when closed.
bool begin_notice(mu_Context* ctx, const char* title, mu_Rect initial, float y, float scale) {
    // The title also identifies the window in microui. `initial` places it when it is first
    // opened; its x and y are overruled below, while its width and height go on to set the scaled
    // size.
    if (!mu_begin_window_ex(ctx, title, initial, MU_OPT_HOLDFOCUS | MU_OPT_NOCLOSE | MU_OPT_NORESIZE))
        return false;
    mu_Container* c = mu_get_current_container(ctx);
    mu_bring_to_front(ctx, c);
    int w = (int)((float)initial.w * scale), h = (int)((float)initial.h * scale);
    // Written again each frame, so the notice follows a change of window size or scale and cannot
    // be dragged away. A notice 350 wide at scale 1 in an 800 pixel window starts at (800 - 350) /
    // 2 = 225.
    c->rect = mu_rect((settings.xres - w) / 2, (int)(y * scale), w, h);
    return true;
}

void draw_version_notice(mu_Context* ctx, float scale) {
    if (!newer_version)
        return;
    if (!begin_notice(ctx, "NEW CLIENT VERSION AVAILABLE!", mu_rect(300, 200, 350, 200), 200, scale))
        return;
    int full[] = {-1};
    mu_layout_row(ctx, 1, full, (int)(-1.75f * (float)ctx->text_height(ctx->style->font)));
    mu_text(ctx, "Your game is outdated and should be updated immediately.\n\n"
                 "Get the newest version from the download page.");
    int widths[] = {-(int)(1.6f * (float)text_width(ctx, "Close")), -1};
    mu_layout_row(ctx, 2, widths, 0);
    if (mu_button(ctx, "Go to website"))
        file_open_url(DOWNLOAD_PAGE);
    // Closes the microui window itself; newer_version stays set, and mu_begin_window_ex then
    // returns 0 for the closed window.
    if (mu_button(ctx, "Close"))
        mu_get_current_container(ctx)->open = 0;
    mu_end_window(ctx);
}

// The failure stays until dismissed: a player who looked away still reads it.
void draw_failure_notice(mu_Context* ctx, float scale) {
    if (!failure.showing)
        return;
    if (!begin_notice(ctx, failure.title, mu_rect(200, 250, 400, 130), 230, scale))
        return;
    int full[] = {-1};
    mu_layout_row(ctx, 1, full, (int)(-1.75f * (float)ctx->text_height(ctx->style->font)));
    mu_text(ctx, failure.reason);
    int widths[] = {-(int)(2.5f * (float)text_width(ctx, "OK")), -1};
    mu_layout_row(ctx, 2, widths, 0);
    mu_label(ctx, "");
    if (mu_button_ex(ctx, "OK", 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT)
        failure.showing = false;
    mu_end_window(ctx);
}



// Draws first and does the work afterwards: requests are polled, finished documents taken, and a
// join asked for by a click runs last, when the UI is finished and list_mutex is free. The polling
// goes on even when menu_frame draws nothing.
void hud_serverlist_render(mu_Context* ctx, float scale_x, float scale_y) {
    std::string info, info_short;
    {
        std::lock_guard<std::mutex> lock(list_mutex);
        // The texts are made under the lock and kept as strings, so the two figures belong
        // together and the lock is not held while the frame is drawn.
        info = serverlist_count_text(total_players, live_servers);
        info_short = serverlist_count_text(total_players, live_servers, true);
    }
    if (menu_frame(ctx, &screen_server_list, info.c_str(), info_short.c_str())) {
        draw_news(ctx, settings.yres);
        draw_address_row(ctx);
        serverlist_draw_table(ctx, address_text);
        mu_end_window(ctx);
        draw_version_notice(ctx, scale_y);
        draw_failure_notice(ctx, scale_y);
        name_prompt_draw(ctx, scale_y);
    }
    poll_requests();
    take_documents();
    run_pending_join();
}

Texture* serverlist_icon(int icon, bool* square) {
    *square = false;
    if (icon == ICON_JOIN || icon == ICON_WAIT) {
        *square = true;
        return icon == ICON_JOIN ? &texture_ui_join : &texture_ui_wait;
    }
    int k = icon - ICON_NEWS;
    // Null leaves a tile without a picture while it is still being uploaded, or when its document
    // gave none that could be decoded.
    if (k >= 0 && k < news_count && news[k].has_picture)
        return &news[k].picture;
    return nullptr;
}

} // namespace

Hud screen_server_list = {
    .on_enter = serverlist_enter,
    .draw_2d = hud_serverlist_render,
    .icon_texture = serverlist_icon,
};

// Copies both texts, so the caller's buffers may go away, and replaces a null or empty one by a
// stock phrase. A new failure overwrites one still showing.
void serverlist_show_failure(const char* title, const char* reason) {
    ping_copy_text(failure.title, sizeof failure.title, title && *title ? title : "Something went wrong");
    ping_copy_text(failure.reason, sizeof failure.reason, reason && *reason ? reason : "no reason given");
    failure.showing = true;
    log_info("Shown to the player: %s: %s", failure.title, failure.reason);
}

bool serverlist_failure_key(int physical_key, int action) {
    // A press of Enter or Escape dismisses it, and that key's release is
    // taken too (Escape's would open the quit prompt). The press that sent
    // a join cannot: its failure comes after it.
    bool dismissing = physical_key == KEY_CODE_ENTER || physical_key == KEY_CODE_ESCAPE;
    if (failure.showing && dismissing && action == GLFW_PRESS_CODE) {
        failure.showing = false;
        failure.dismissed_by = physical_key;
        return true;
    }
    // Works after the notice has gone, since the press already hid it. The test for 0 keeps an
    // unknown key with code 0 from matching the resting value of dismissed_by.
    if (action == GLFW_RELEASE_CODE && physical_key == failure.dismissed_by && physical_key != 0) {
        failure.dismissed_by = 0;
        return true;
    }
    return false;
}

bool serverlist_failure_showing() {
    return failure.showing;
}

const char* serverlist_failure_reason() {
    return failure.reason;
}

std::string serverlist_typed_link(const char* typed) {
    std::string text = typed ? typed : "";
    size_t start = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
    text = start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
    if (text.empty() || text.rfind("zek://", 0) == 0)
        return text;
    char host[64];
    int port = 0;
    std::string link = "zek://" + text;
    return network_parse_address(link.c_str(), host, sizeof host, &port) ? link : text;
}

// A single pass that builds nothing, run before the parser sees the document. Brackets inside
// strings do not count: [{"a":"[["}] reaches depth 2, so it passes a limit of 2 and fails a limit
// of 1.
bool serverlist_json_depth_within(const char* text, size_t size, int max_depth) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < size; i++) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                i++; // the escaped byte is never a quote or a bracket
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return false;
        } else if (c == ']' || c == '}') {
            depth--;
        }
    }
    return true;
}

namespace {

// The document's root array with at most `max_objects` object elements;
// anything else at the top level is dropped while parsing, so a long list
// of small values costs no memory. Null (discarded) when the document is
// too large, too deep or no JSON.
// Where a root array's `max_objects`-th object element ends (0 when it has
// fewer, or the root is no array): the parser is handed only that much, as
// the parser's dropping of each further object would look through every
// element kept so far.
size_t end_of_objects(const char* text, size_t size, int max_objects) {
    size_t i = 0;
    while (i < size && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        i++;
    if (i >= size || text[i] != '[')
        return 0;
    // Starts at the root's own bracket, so depth is 1 between elements and an element object
    // closes back to 1.
    int depth = 0, objects = 0;
    bool in_string = false;
    for (; i < size; i++) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                i++;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            depth++;
        } else if (c == ']' || c == '}') {
            // For [{"a":1},{"b":2},{"c":3}] and a maximum of 2, the second object closes at index
            // 15 and 16 is returned; parse_document keeps those 16 bytes and adds the closing
            // bracket. Nested objects return to a depth above 1 and are not counted.
            if (--depth == 1 && c == '}' && ++objects == max_objects)
                return i + 1;
        }
    }
    return 0;
}

nlohmann::json parse_elements(const char* body, size_t size, int max_objects);

nlohmann::json parse_document(const char* body, size_t size, int max_objects) {
    // The cheap limits come first, so a document that is too large or too deep costs no parsing.
    // Callers see a discarded value, the same as for broken JSON.
    if (!body || size > SERVERLIST_DOCUMENT_LIMIT || !serverlist_json_depth_within(body, size, SERVERLIST_MAX_DEPTH))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    if (size_t end = end_of_objects(body, size, max_objects)) {
        std::string cut(body, end);
        cut += ']';
        return parse_elements(cut.data(), cut.size(), max_objects);
    }
    return parse_elements(body, size, max_objects);
}

nlohmann::json parse_elements(const char* body, size_t size, int max_objects) {
    int objects = 0;
    auto keep = [&objects, max_objects](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        using Event = nlohmann::json::parse_event_t;
        // The root array is at depth 0 and its elements at 1. Whatever lies deeper belongs to an
        // element already accepted and is kept whole.
        if (depth != 1)
            return true;
        if (event == Event::object_start)
            return ++objects <= max_objects;
        // Elements that are no objects are never used.
        return event == Event::object_end || event == Event::key;
    };
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // callers test for.
    return nlohmann::json::parse(body, body + size, keep, false);
}

} // namespace

// Takes what it can: a bad document gives an empty list, an element with missing or mistyped
// fields still gives a row with zeros and empty texts.
std::vector<ServerEntry> serverlist_parse(const char* body, size_t size) {
    std::vector<ServerEntry> out;
    nlohmann::json root = parse_document(body, size, SERVERLIST_MAX_ENTRIES);
    if (root.is_discarded() || !root.is_array())
        return out;
    for (const nlohmann::json& element : root) {
        if ((int)out.size() >= SERVERLIST_MAX_ENTRIES)
            break;
        if (!element.is_object())
            continue;
        ServerEntry e {};
        e.players_current = json_int(element, "players_current");
        e.players_max = json_int(element, "players_max");
        ping_copy_text(e.name, sizeof e.name, json_text(element, "name").c_str());
        ping_copy_text(e.map, sizeof e.map, json_text(element, "map").c_str());
        ping_copy_text(e.game_mode, sizeof e.game_mode, json_text(element, "game_mode").c_str());
        ping_copy_text(e.identifier, sizeof e.identifier, json_text(element, "identifier").c_str());
        ping_copy_text(e.country, sizeof e.country, json_text(element, "country").c_str());
        // -1 means no answer yet. The row shows "-" for it, and recount_players_locked does not
        // take it as a sign of life.
        e.ping = -1;
        out.push_back(e);
    }
    return out;
}

// Decodes in place and returns the new length without adding a terminator. Writing cannot overtake
// reading, as each byte written needs more than one character read. Characters outside the
// alphabet, such as line breaks and padding, are skipped.
size_t serverlist_base64_decode(char* text, size_t size) {
    size_t out = 0;
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < size; i++) {
        unsigned char c = (unsigned char)text[i];
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            continue;
        // The mask drops bits long since written out; at most 12 are waiting at a time. For
        // "TWFu", T (19) and W (22) give 12 bits: the upper 8 are 77, 'M', and 4 stay for the next
        // byte.
        bits = (bits << 6 | (uint32_t)v) & 0xFFFFFF;
        count += 6;
        if (count >= 8) {
            count -= 8;
            text[out++] = (char)(bits >> count & 255);
        }
    }
    return out;
}

// A picture that is missing, too large or not decodable costs the tile its picture only; caption
// and link are kept.
std::vector<NewsItem> serverlist_parse_news(const char* body, size_t size) {
    std::vector<NewsItem> out;
    nlohmann::json root = parse_document(body, size, NEWS_MAX_ENTRIES);
    if (root.is_discarded() || !root.is_array())
        return out;
    for (const nlohmann::json& element : root) {
        if ((int)out.size() >= NEWS_MAX_ENTRIES)
            break;
        if (!element.is_object())
            continue;
        NewsItem item {};
        ping_copy_text(item.caption, sizeof item.caption, json_text(element, "caption").c_str());
        ping_copy_text(item.link, sizeof item.link, json_text(element, "url").c_str());
        item.tile_size = json_float(element, "tilesize", 1.0f);
        item.color = json_color(element, "color");
        std::string image = json_text(element, "image");
        if (!image.empty()) {
            size_t bytes = serverlist_base64_decode(image.data(), image.size());
            const unsigned char* png = (const unsigned char*)image.data();
            unsigned w = 0, h = 0;
            LodePNGState state;
            lodepng_state_init(&state);
            // lodepng_inspect reads just the header, so the dimensions are checked before the
            // decoder sets aside memory for them. A small file can announce a very large picture.
            bool fits = lodepng_inspect(&w, &h, &state, png, bytes) == 0 && w > 0 && h > 0 &&
                        w <= (unsigned)NEWS_MAX_PICTURE && h <= (unsigned)NEWS_MAX_PICTURE;
            lodepng_state_cleanup(&state);
            unsigned char* pixels = nullptr;
            if (fits && lodepng_decode32(&pixels, &w, &h, png, bytes) == 0) {
                item.width = (int)w;
                item.height = (int)h;
                // Four bytes a pixel, copied because lodepng's buffer has to be freed by hand. The
                // size_t cast makes the product wide enough before it is multiplied.
                item.pixels.assign(pixels, pixels + (size_t)w * h * 4);
            }
            free(pixels);
        }
        out.push_back(std::move(item));
    }
    return out;
}

std::string serverlist_news_page(const char* news_server) {
    // The page of the same service that gives the news tiles; without a
    // service there is no page to open.
    if (!news_server || !news_server[0])
        return "";
    return endpoint(news_server, "/news/");
}

// Gives "1 player on 2 servers", or "1 player" in the short form. Without a live server, both
// forms say "No servers", whatever the player count.
std::string serverlist_count_text(int players, int servers, bool short_form) {
    if (servers < 1)
        return "No servers";
    char text[64];
    if (short_form) // the list itself shows the servers
        snprintf(text, sizeof text, "%i %s", players, players == 1 ? "player" : "players");
    else
        snprintf(text, sizeof text, "%i %s on %i %s", players, players == 1 ? "player" : "players", servers,
                 servers == 1 ? "server" : "servers");
    return text;
}

// Compares byte for byte, so it reports a difference, not an order: an older version announced by
// the server counts too, and so does a null body or one extra byte.
bool serverlist_version_differs(const char* body, size_t size) {
    size_t length = strlen(CLIENT_VERSION);
    return !(body && size == length && memcmp(body, CLIENT_VERSION, length) == 0);
}

// A strict order, as std::sort requires: each key decides only when the ones before it are equal.
// Mark comes first, then local network games, more players, lower ping and last the name.
bool serverlist_default_less(const ServerEntry& a, const ServerEntry& b) {
    if (a.mark != b.mark)
        return a.mark > b.mark; // favourites, then recent servers
    bool a_lan = strcmp(a.country, "LAN") == 0;
    bool b_lan = strcmp(b.country, "LAN") == 0;
    if (a_lan != b_lan)
        return a_lan;
    if (a.players_current != b.players_current)
        return a.players_current > b.players_current;
    if (a.ping != b.ping)
        return a.ping < b.ping;
    return strcmp(a.name, b.name) < 0;
}

// Sorts the list it is given and takes no lock; a caller passing the shared list holds list_mutex.
// An unknown column leaves the order as it was.
void serverlist_sort_column(std::vector<ServerEntry>* list, int column) {
    // Whatever the column, favourites and then recent servers stay on top.
    auto by = [list](auto less) {
        std::sort(list->begin(), list->end(), [less](const ServerEntry& a, const ServerEntry& b) {
            if (a.mark != b.mark)
                return a.mark > b.mark;
            return less(a, b);
        });
    };
    switch (column) {
    case COLUMN_PLAYERS:
        by([](const ServerEntry& a, const ServerEntry& b) { return a.players_current > b.players_current; });
        break;
    case COLUMN_NAME:
        by([](const ServerEntry& a, const ServerEntry& b) { return strcmp(a.name, b.name) < 0; });
        break;
    case COLUMN_MAP:
        by([](const ServerEntry& a, const ServerEntry& b) { return strcmp(a.map, b.map) < 0; });
        break;
    case COLUMN_MODE:
        by([](const ServerEntry& a, const ServerEntry& b) { return strcmp(a.game_mode, b.game_mode) < 0; });
        break;
    case COLUMN_PING:
        by([](const ServerEntry& a, const ServerEntry& b) { return a.ping < b.ping; });
        break;
    default:
        break;
    }
}

// A plain substring search that respects case, in name, identifier, map and mode. An empty or null
// filter lets every row through.
bool serverlist_matches(const ServerEntry& e, const char* filter) {
    if (!filter || !filter[0])
        return true;
    return strstr(e.name, filter) || strstr(e.identifier, filter) || strstr(e.map, filter) ||
           strstr(e.game_mode, filter);
}

// An empty or full server is dimmed to 115 and gets factor 2, which serverlist_ping_color divides
// by. A kept server not yet heard from has -1 players and counts as neither, so it stays at 230.
void serverlist_row_color(const ServerEntry& e, int rgb[3], int* factor) {
    bool empty = e.players_current == 0;
    bool full = e.players_current >= e.players_max && e.players_current >= 0;
    int value = empty || full ? 115 : 230;
    *factor = empty || full ? 2 : 1;
    rgb[0] = rgb[1] = rgb[2] = value;
}

// Green below 110 ms, yellow below 200, red from there. A ping of 150 on a full server (factor 2)
// gives 127, 127, 0. A factor of zero or less is taken as 1, which avoids a division by zero.
void serverlist_ping_color(int ping, int factor, int rgb[3]) {
    int f = factor > 0 ? factor : 1;
    if (ping < 110) {
        rgb[0] = 0, rgb[1] = 255 / f, rgb[2] = 0;
    } else if (ping < 200) {
        rgb[0] = 255 / f, rgb[1] = 255 / f, rgb[2] = 0;
    } else {
        rgb[0] = 255 / f, rgb[1] = 0, rgb[2] = 0;
    }
}

bool serverlist_view_map_file(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode) || (size_t)info.st_size > MAP_FILE_LIMIT)
        return false;
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    std::vector<uint8_t> bytes((size_t)info.st_size);
    size_t got = bytes.empty() ? 0 : fread(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    // A short read returns here, before the map, camera or player has been touched.
    if (got != bytes.size())
        return false;
    log_info("Viewing map file %s", path);
    // The order matters: the chunks are rebuilt from the new map, and the player's start below is
    // worked out from the sizes it has after loading.
    map_load_vxl(bytes.data(), bytes.size());
    chunk_rebuild_all();
    camera.mode = CAMERA_FIRST_PERSON;
    Player& p = players[local_player_id];
    p.position[0] = (float)map_size_x / 2;
    p.position[1] = (float)map_size_y - 1;
    p.position[2] = (float)map_size_z / 2;
    window_title(path);
    hud_switch(&screen_game);
    return true;
}

namespace {

// The server being joined, remembered once the connection has settled.
struct Joining {
    char address[128];
    char name[32];
    bool named;
};
// Filled by serverlist_join before the connection begins and read by join_finished when it has
// settled. The check of network_connecting() at the start of a join keeps it from being
// overwritten in between.
Joining joining;

// A server enters the recent ones here and not at the click, so a failed attempt leaves no trace
// in them.
void join_finished(bool connected) {
    if (!connected)
        return; // the notice or the server's reason is on the screen
    favorites_note_joined(joining.address, joining.named ? joining.name : nullptr);
    hud_switch(&screen_game);
}

} // namespace

void serverlist_join(const char* address, const char* name, int source) {
    // One join at a time: a second click while the first is under way
    // (a double click) would only start it over.
    if (network_connecting())
        return;
    struct stat info;
    // Only typed text may name a file on disk; an address from the list or the news is not looked
    // up there. If the path exists, the function ends in this branch, even when the file cannot be
    // opened.
    if (source == JOIN_TYPED && stat(address, &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return;
        size_t n = strlen(address);
        // The length test keeps the comparison inside the string and asks for at least one
        // character before ".demo".
        if (n > 5 && strcmp(address + n - 5, ".demo") == 0) {
            if (replay_open(address)) {
                window_title(address);
                hud_switch(&screen_game);
            }
        } else {
            serverlist_view_map_file(address);
        }
        return;
    }
    std::string link = source == JOIN_TYPED ? serverlist_typed_link(address) : std::string(address);
    // From here `address` points into `link`, which lives until the function returns.
    address = link.c_str();
    window_title(name);
    replay_set_session_name(name);
    ping_copy_text(joining.address, sizeof joining.address, address);
    joining.named = name != nullptr;
    ping_copy_text(joining.name, sizeof joining.name, name ? name : "");
    network_connect_address_begin(address, join_finished);
}

// Called from the pings with one of two things: a whole entry for a game found on the local
// network, or an identifier and the seconds its answer took. Both change rows the main thread
// draws, hence the lock around all of it.
void serverlist_ping_result(const ServerEntry* lan, float seconds, const char* identifier) {
    std::lock_guard<std::mutex> lock(list_mutex);
    if (lan) {
        // One row per LAN server, however often it answers.
        auto same = std::find_if(servers.begin(), servers.end(), [lan](const ServerEntry& e) {
            return strcmp(e.identifier, lan->identifier) == 0 && strcmp(e.country, "LAN") == 0;
        });
        if (same != servers.end()) {
            // The answer replaces the whole row, so the player's star or recent mark is saved
            // across it.
            uint8_t mark = same->mark;
            *same = *lan;
            same->mark = mark;
        }
        else if ((int)servers.size() < SERVERLIST_MAX_ENTRIES)
            servers.push_back(*lan);
        recount_players_locked();
    } else if (identifier) {
        // Rounded up, so 0.0421 seconds shows as 43 ms and a very quick answer as 1 rather than 0.
        // The bounds are applied before the cast to int.
        double ms = std::ceil((double)seconds * 1000.0);
        int ping = ms < 0 ? 0 : ms > 1000000.0 ? 1000000 : (int)ms;
        for (ServerEntry& e : servers)
            if (strcmp(e.identifier, identifier) == 0)
                e.ping = ping;
        recount_players_locked();
    }
    sort_default_locked();
}

void serverlist_ping_finished() {
    std::lock_guard<std::mutex> lock(list_mutex);
    sort_default_locked();
}

// Returns a copy, so the caller can go through it without the lock while the pings change the
// original.
std::vector<ServerEntry> serverlist_snapshot() {
    std::lock_guard<std::mutex> lock(list_mutex);
    return servers;
}

int serverlist_live_servers() {
    std::lock_guard<std::mutex> lock(list_mutex);
    return live_servers;
}

int serverlist_total_players() {
    std::lock_guard<std::mutex> lock(list_mutex);
    return total_players;
}

// Replaces the rows without queuing pings or adding kept servers; serverlist_take_list does both.
void serverlist_set_list(std::vector<ServerEntry> entries) {
    std::lock_guard<std::mutex> lock(list_mutex);
    servers = std::move(entries);
    recount_players_locked();
    sort_default_locked();
}

void serverlist_sort_shared(int column) {
    std::lock_guard<std::mutex> lock(list_mutex);
    serverlist_sort_column(&servers, column);
}

// Works on the caller's own list before it becomes the shared one, so no lock is needed.
// Favourites go in first, and a recent server that is also a favourite finds its row there.
void serverlist_add_kept_servers(std::vector<ServerEntry>* list) {
    auto mark_or_add = [list](const FavoriteServer* kept, uint8_t mark) {
        for (ServerEntry& e : *list) {
            char normal[FAVORITE_ADDRESS_SIZE];
            // The list's identifier is normalized before comparing, so two spellings of one
            // address give one row. An identifier that cannot be normalized matches nothing.
            if (favorites_normalize(e.identifier, normal, sizeof normal) && strcmp(normal, kept->address) == 0) {
                // Taking the larger mark keeps a favourite from being lowered to recent by the
                // second pass.
                e.mark = std::max(e.mark, mark);
                return;
            }
        }
        if ((int)list->size() >= SERVERLIST_MAX_ENTRIES)
            return;
        ServerEntry e {};
        // Player count and ping of -1 mark a row known only from the player's own files.
        // serverlist_forget_recent relies on the negative count to tell such a row from a listed
        // one.
        e.players_current = -1;
        e.ping = -1;
        e.mark = mark;
        ping_copy_text(e.name, sizeof e.name, kept->name[0] ? kept->name : kept->address);
        ping_copy_text(e.identifier, sizeof e.identifier, kept->address);
        list->push_back(e);
    };
    for (int i = 0; i < favorites_count(); i++)
        mark_or_add(favorites_at(i), SERVER_MARK_FAVORITE);
    for (int i = 0; i < recent_count(); i++)
        mark_or_add(recent_at(i), SERVER_MARK_RECENT);
}

void serverlist_forget_recent(const char* identifier) {
    if (!favorites_forget_recent(identifier))
        return;
    log_info("Took %s off the recent servers", identifier);
    std::lock_guard<std::mutex> lock(list_mutex);
    // Its row goes unless the master list or the local network has it too.
    servers.erase(std::remove_if(servers.begin(), servers.end(),
                                 [identifier](const ServerEntry& e) {
                                     return e.mark == SERVER_MARK_RECENT && e.players_current < 0 &&
                                            strcmp(e.identifier, identifier) == 0;
                                 }),
                  servers.end());
    // Rows that survived the removal came from elsewhere too and lose just their mark.
    for (ServerEntry& e : servers)
        if (strcmp(e.identifier, identifier) == 0 && e.mark == SERVER_MARK_RECENT)
            e.mark = SERVER_MARK_NONE;
    recount_players_locked();
}

// The favourites are changed first, and each matching row's mark is then worked out from them
// rather than flipped. A server no longer starred falls back to recent if it is among those,
// otherwise to no mark.
void serverlist_toggle_favorite(const char* identifier, const char* name) {
    favorites_toggle(identifier, name);
    std::lock_guard<std::mutex> lock(list_mutex);
    for (ServerEntry& e : servers) {
        if (strcmp(e.identifier, identifier) != 0)
            continue;
        e.mark = SERVER_MARK_NONE;
        char normal[FAVORITE_ADDRESS_SIZE];
        if (favorites_is_favorite(identifier))
            e.mark = SERVER_MARK_FAVORITE;
        else if (favorites_normalize(identifier, normal, sizeof normal))
            for (int i = 0; i < recent_count(); i++)
                if (strcmp(recent_at(i)->address, normal) == 0)
                    e.mark = SERVER_MARK_RECENT;
    }
    sort_default_locked();
}

// Merges the kept servers, publishes the list, then pings each row. The ping calls are made with
// the lock released, since the callbacks they are given take list_mutex themselves.
void serverlist_take_list(std::vector<ServerEntry> entries) {
    serverlist_add_kept_servers(&entries);
    struct Target {
        char host[64];
        int port;
        char identifier[32];
    };
    std::vector<Target> targets;
    {
        std::lock_guard<std::mutex> lock(list_mutex);
        servers = std::move(entries);
        recount_players_locked();
        // What the pings need is copied here: the ping thread may change
        // the list as soon as the lock is released.
        for (const ServerEntry& e : servers) {
            Target t {};
            // A row whose identifier does not parse stays in the list and can be seen, but is not
            // pinged.
            if (!network_parse_address(e.identifier, t.host, sizeof t.host, &t.port))
                continue;
            memcpy(t.identifier, e.identifier, sizeof t.identifier);
            targets.push_back(t);
        }
    }
    // Pings still queued for the former list are dropped before the new ones are added.
    ping_clear();
    for (const Target& t : targets)
        ping_check(t.host, t.port, t.identifier);
    ping_start(serverlist_ping_finished, serverlist_ping_result);
    std::lock_guard<std::mutex> lock(list_mutex);
    sort_default_locked();
}

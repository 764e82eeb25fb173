// hud_create: the Create tab: the form, the map previews, the start of the
// bundled server and the join once it is ready.
#include "ui/hud_create.h"

#include "game/build_mode.h"
#include "base/config.h"
#include "ui/create_map_list.h"
#include "ui/hud.h"
#include "base/log.h"
#include "ui/map_preview.h"
#include "mapgen.h"
#include "net/network.h"
#include "game/replay.h"
#include "render/texture.h"
#include "world/vxl.h"
#include "platform/window.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unordered_set>

namespace {

constexpr int ICON_PREVIEW = 100;

const mu_Color TEXT_COLOR = {230, 230, 230, 255};
const mu_Color CHOSEN_COLOR = {255, 255, 0, 255};
const mu_Color ERROR_COLOR = {255, 90, 70, 255};

CreateChoices choices;
bool choices_loaded;
char seed_text[12];
bool choice_checked;           // the chosen map was looked for in the last list

bool joining;                  // a started server is awaited, then joined
bool connecting;               // the join of it is under way
std::string game_name;
std::string status_text;       // progress or the last error
bool status_is_error;
bool from_command_line;        // a failure is also printed, for the terminal that started it

// A preview is made on a worker thread (a generated map takes a moment);
// the job record is the worker's until `done`, then the main thread's.
struct PreviewJob {
    std::string key;           // "seed <n>" or a file path
    std::vector<uint8_t> rgba;
    bool readable = false;     // the whole map was read
    std::atomic<bool> done {false};
};
// At most one job exists at a time, and null means the worker is idle.
PreviewJob* running_job;       // main thread; never freed while the worker holds it
// wanted_key names the preview for the current choices, shown_key the one in the texture. They
// differ while a picture is being made.
std::string wanted_key, shown_key;
Texture preview;

void make_preview(PreviewJob* job) {
    if (job->key.rfind("seed ", 0) == 0) {
        auto world = std::make_unique<MapgenWorld>();
        mapgen_generate((uint32_t)strtoul(job->key.c_str() + 5, nullptr, 10), world.get());
        std::vector<uint8_t> vxl = mapgen_write_vxl(*world);
        job->readable = map_preview_top(vxl.data(), vxl.size(), &job->rgba);
    } else {
        std::vector<uint8_t> bytes;
        struct stat info;
        FILE* f = stat(job->key.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (size_t)info.st_size <= VXL_MAX_BYTES
                      ? fopen(job->key.c_str(), "rb")
                      : nullptr;
        if (f) {
            bytes.resize((size_t)info.st_size);
            bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
            fclose(f);
        }
        job->readable = map_preview_top(bytes.data(), bytes.size(), &job->rgba);
    }
    job->done = true;
}

// ---- Files of maps/ that are no map: marked in the list, no black preview.
// Each file is read once on the preview's worker while it has nothing else
// to do, the chosen one first.
// Sets, not lists: the list asks both of every row in view, every frame.
std::unordered_set<std::string> unreadable_maps; // preview keys (paths) found unreadable
std::unordered_set<std::string> checked_maps;    // preview keys read since the tab was entered

void note_map_readable(const std::string& key, bool readable) {
    checked_maps.insert(key);
    if (readable)
        unreadable_maps.erase(key); // mended since
    else if (unreadable_maps.insert(key).second)
        log_warn("Map file '%s' is not a readable map", key.c_str());
}

bool map_unreadable(const std::string& key) {
    return unreadable_maps.count(key) != 0;
}

// The next file of the list not read yet, or "": the chosen one, the rows
// in view, then the list's first CHECKED_MAPS_MAX (a huge folder is not read
// whole, only as far as the player scrolls).
constexpr size_t CHECKED_MAPS_MAX = 100;
size_t rows_in_view[2];   // first and past the last row the list drew
std::string next_map_to_check() {
    auto unchecked = [](const std::string& key) {
        return checked_maps.count(key) == 0;
    };
    if (wanted_key.rfind(CREATE_MAP_FOLDER, 0) == 0 && unchecked(wanted_key))
        return wanted_key;
    if (!create_map_list_ready())
        return "";
    const std::vector<CreateMapEntry>& rows = create_map_list().maps;
    auto first_unchecked = [&](size_t from, size_t to) {
        for (size_t i = from; i < rows.size() && i < to; i++) {
            std::string key = std::string(CREATE_MAP_FOLDER) + "/" + rows[i].name;
            if (unchecked(key))
                return key;
        }
        return std::string();
    };
    std::string key = first_unchecked(rows_in_view[0], rows_in_view[1]);
    return key.empty() ? first_unchecked(0, CHECKED_MAPS_MAX) : key;
}

void forget_map_checks() {
    checked_maps.clear();
    unreadable_maps.clear();
}

std::string preview_key(const CreateChoices& c) {
    return c.map.empty() ? "seed " + std::to_string(c.seed) : std::string(CREATE_MAP_FOLDER) + "/" + c.map;
}

// Takes a finished preview and starts the next one wanted.
void update_preview() {
    if (running_job && running_job->done) {
        PreviewJob* job = running_job;
        running_job = nullptr;
        if (job->key == wanted_key) {
            uint8_t* pixels = (uint8_t*)malloc(job->rgba.size());
            CHECK_ALLOC(pixels, "update_preview");
            memcpy(pixels, job->rgba.data(), job->rgba.size());
            bool first = preview.texture == 0;
            free(preview.pixels);
            preview.pixels = nullptr;
            texture_from_pixels(&preview, MAP_PREVIEW_SIZE, MAP_PREVIEW_SIZE, pixels, first);
            shown_key = job->key;
        }
        note_map_readable(job->key, job->readable);
        delete job;
    }
    std::string next = wanted_key != shown_key ? wanted_key : next_map_to_check();
    if (!running_job && !next.empty()) {
        running_job = new PreviewJob;
        running_job->key = next;
        std::thread(make_preview, running_job).detach();
    }
}

// Reads the config once per run. Entering the tab, drawing it and a command-line start all call
// this, and reading again would throw away edits that have not been saved.
void load_choices() {
    if (choices_loaded)
        return;
    choices = create_choices_from_config();
    snprintf(seed_text, sizeof seed_text, "%u", choices.seed);
    choices_loaded = true;
}

void create_enter() {
    load_choices();
    create_map_list_refresh(CREATE_MAP_FOLDER);
    forget_map_checks(); // files may have changed since
    choice_checked = false;
}

bool listed(const std::vector<CreateMapEntry>& rows, const std::string& name) {
    return std::any_of(rows.begin(), rows.end(), [&](const CreateMapEntry& e) { return e.name == name; });
}

// Once the folder is read: a chosen file that is gone gives the generated
// map. One past the list's cap is looked for by itself.
void check_chosen_map() {
    if (choice_checked || !create_map_list_ready())
        return;
    choice_checked = true;
    if (choices.map.empty() || listed(create_map_list().maps, choices.map))
        return;
    std::string path = std::string(CREATE_MAP_FOLDER) + "/" + choices.map;
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        choices.map.clear();
}

void set_status(const std::string& text, bool error) {
    status_text = text;
    status_is_error = error;
}

void begin_game(const HostOptions& options) {
    game_name = options.name;
    build_mode_set(options.build); // only a game started here can be in build mode
    if (host_start(options)) {
        joining = true;
        set_status("Starting the game server...", false);
    } else {
        set_status(std::string("Cannot start the game: ") + host_error(), true);
    }
}

void start_pressed(bool build) {
    uint32_t seed = (uint32_t)strtoul(seed_text, nullptr, 10);
    choices.seed = seed;
    // The field is rewritten from the parsed number, so it shows the seed really used: "007"
    // becomes "7" and an empty field becomes "0".
    snprintf(seed_text, sizeof seed_text, "%u", seed);
    // The choices are saved before the build rules change the options, so a build session does not
    // store its zero bots as the player's choice.
    create_choices_to_config(choices);
    config_save();
    HostOptions options = create_host_options(choices, settings.name);
    if (build) {
        // Making a map: the chosen map to start from, the build rules, no bots.
        options.build = true;
        options.bots = 0;
    }
    begin_game(options);
}

// The end of a join, called by the network code or directly when the attempt cannot begin. On
// success the server keeps running behind the game screen. On failure it is stopped, since nobody
// is going to play on it.
void started_game_joined(bool connected) {
    joining = connecting = false;
    if (connected) {
        set_status("", false);
        hud_switch(&screen_game);
    } else {
        host_stop();
        set_status("Could not join the game server", true);
    }
}

// The join goes on over the next frames; the buttons stay off until it ends.
void join_started_game() {
    char address[48];
    snprintf(address, sizeof address, "zek://127.0.0.1:%d", host_port());
    window_title(game_name.c_str());
    replay_set_session_name(game_name.c_str());
    // Set before the attempt, because started_game_joined clears it and must have the last word
    // when the attempt fails at once.
    connecting = true;
    if (!network_connect_address_begin(address, started_game_joined))
        started_game_joined(false);
}

// Follows a starting server; a failure stays on the tab (and one started
// from the command line is printed too), with the player free to change
// the form and start again.
void follow_start() {
    if (!joining)
        return;
    if (connecting) {
        // A join ended without an answer (a disconnect, another join)
        // leaves the buttons free again.
        if (!network_connecting())
            joining = connecting = false;
        return;
    }
    int state = host_poll();
    if (state == HOST_READY) {
        join_started_game();
    } else if (state == HOST_FAILED) {
        joining = false;
        set_status(std::string("Cannot start the game: ") + host_error(), true);
        if (from_command_line)
            fprintf(stderr, "cragmoor: %s\n", host_error());
        from_command_line = false;
    }
}

// The colour stays in the context's style for every later control, so callers put TEXT_COLOR back
// after use.
void set_text(mu_Context* ctx, mu_Color c) {
    ctx->style->colors[MU_COLOR_TEXT] = c;
}

// A button drawn highlighted when chosen; true when clicked.
bool choice_button(mu_Context* ctx, const char* label, bool chosen) {
    set_text(ctx, chosen ? CHOSEN_COLOR : TEXT_COLOR);
    bool clicked = mu_button_ex(ctx, label, 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT;
    set_text(ctx, TEXT_COLOR);
    return clicked;
}

// A map file found unreadable: its name and the mark, in the error colour.
bool unreadable_button(mu_Context* ctx, const char* label) {
    set_text(ctx, ERROR_COLOR);
    bool clicked = mu_button_ex(ctx, label, 0, MU_OPT_ALIGNCENTER) & MU_RES_SUBMIT;
    set_text(ctx, TEXT_COLOR);
    return clicked;
}

// Opens a two-cell row and fills the first cell. The next control the caller declares takes the
// rest of the width.
void label_row(mu_Context* ctx, const char* label, int label_width) {
    int widths[] = {label_width, -1};
    mu_layout_row(ctx, 2, widths, 0);
    mu_label(ctx, label);
}

// `count` rows of the list that are not drawn: one cell of their height.
void skip_rows(mu_Context* ctx, int count, int pitch) {
    if (count <= 0)
        return;
    int full[] = {-1};
    mu_layout_row(ctx, 1, full, count * pitch - ctx->style->spacing);
    mu_layout_next(ctx);
}

// The file rows: only those the panel shows are laid out, whatever the
// folder holds.
void draw_map_rows(mu_Context* ctx, const std::vector<CreateMapEntry>& rows) {
    const mu_Rect body = mu_get_current_container(ctx)->body;
    int pitch = ctx->style->size.y + 2 * ctx->style->padding + ctx->style->spacing;
    int top = mu_layout_next_row_y(ctx);
    int count = (int)rows.size();
    int first = std::clamp((body.y - top) / pitch, 0, count);
    int last = std::clamp((body.y + body.h - top) / pitch + 1, first, count);
    skip_rows(ctx, first, pitch);
    rows_in_view[0] = (size_t)first;
    rows_in_view[1] = (size_t)last;
    int full[] = {-1};
    mu_layout_row(ctx, 1, full, 0);
    for (int i = first; i < last; i++) {
        const CreateMapEntry& row = rows[(size_t)i];
        mu_push_id(ctx, row.name.c_str(), (int)row.name.size());
        bool unreadable = map_unreadable(std::string(CREATE_MAP_FOLDER) + "/" + row.name);
        bool clicked = unreadable ? unreadable_button(ctx, (row.shown + "  (unreadable)").c_str())
                                  : choice_button(ctx, row.shown.c_str(), choices.map == row.name);
        if (clicked)
            choices.map = row.name;
        mu_pop_id(ctx);
    }
    skip_rows(ctx, count - last, pitch);
}

void draw_map_list(mu_Context* ctx, int height) {
    int full[] = {-1};
    mu_layout_row(ctx, 1, full, height);
    mu_begin_panel(ctx, "Maps");
    mu_layout_row(ctx, 1, full, 0);
    if (choice_button(ctx, "Generated map", choices.map.empty()))
        choices.map.clear();
    const CreateMapScan& list = create_map_list();
    if (!create_map_list_ready() && list.maps.empty()) {
        mu_label(ctx, "Reading the maps folder...");
    } else if (list.found > list.maps.size()) {
        char notice[96];
        snprintf(notice, sizeof notice, "The first %zu of %zu maps, by name", list.maps.size(), list.found);
        mu_label(ctx, notice);
    }
    draw_map_rows(ctx, list.maps);
    mu_end_panel(ctx);
}

void draw_seed_row(mu_Context* ctx, int label_width) {
    // A negative width is measured from the right edge. If "New seed" is 60 pixels wide, the text
    // box stops 90 pixels short of the edge and the button fills that space.
    int widths[] = {label_width, -(int)(1.5f * (float)ctx->text_width(nullptr, "New seed", -1)), -1};
    mu_layout_row(ctx, 3, widths, 0);
    mu_label(ctx, "Seed");
    if (choices.map.empty()) {
        // Digits only; the preview follows the number typed.
        mu_textbox_ex(ctx, seed_text, sizeof seed_text, 0);
        // Filters in place: out never gets ahead of p, so no unread character is overwritten.
        // "12a4" becomes "124".
        char* out = seed_text;
        for (char* p = seed_text; *p; p++)
            if (isdigit((unsigned char)*p))
                *out++ = *p;
        *out = 0;
        choices.seed = (uint32_t)strtoul(seed_text, nullptr, 10);
        if (mu_button_ex(ctx, "New seed", 0, MU_OPT_ALIGNCENTER)) {
            // New seeds run from 0 to 99999. The text is rewritten with the number, since the
            // field is parsed again in the next frame.
            choices.seed = (uint32_t)rand() % 100000u;
            snprintf(seed_text, sizeof seed_text, "%u", choices.seed);
        }
    } else {
        // The seed is kept while a file is chosen, so going back to the generated map brings the
        // same number back.
        mu_label(ctx, "(the file's own map)");
        mu_label(ctx, "");
    }
}

// Beside the preview: the map list and the seed.
void draw_map_column(mu_Context* ctx, int column_width, int list_height) {
    int label_width = (int)(0.25f * (float)column_width);
    label_row(ctx, "Map", label_width);
    std::string shown = create_map_shown_name(choices.map);
    mu_label(ctx, choices.map.empty() ? "generated from its seed" : shown.c_str());
    draw_map_list(ctx, list_height);
    draw_seed_row(ctx, label_width);
}

// Below it, across the whole width.
void draw_game_rows(mu_Context* ctx, int body_width) {
    int label_width = (int)(0.25f * (float)body_width);
    int half = (body_width - label_width - 2 * ctx->style->spacing) / 2;
    int mode_widths[] = {label_width, half, -1};
    mu_layout_row(ctx, 3, mode_widths, 0);
    mu_label(ctx, "Mode");
    if (choice_button(ctx, "Capture the intel", choices.mode == HOST_MODE_CTF))
        choices.mode = HOST_MODE_CTF;
    if (choice_button(ctx, "Territory control", choices.mode == HOST_MODE_TC))
        choices.mode = HOST_MODE_TC;

    // The bots' number and, beside it, their skill. The number stops at the
    // player limit less one: the player's own place.
    int third = (half - 2 * ctx->style->spacing) / 3;
    int bot_widths[] = {label_width, half, third, third, -1};
    mu_layout_row(ctx, 5, bot_widths, 0);
    mu_label(ctx, "Bots");
    int most = create_bots_limit(choices.max_players);
    float bots = (float)std::min(choices.bots, most);
    mu_slider_ex(ctx, &bots, 0, (mu_Real)std::max(most, 1), 1, "%.0f", MU_OPT_ALIGNCENTER);
    choices.bots = std::clamp((int)(bots + 0.5f), 0, most);
    static const char* SKILL_LABELS[3] = {"Easy", "Normal", "Hard"};
    for (int k = HOST_BOT_EASY; k <= HOST_BOT_HARD; k++)
        if (choice_button(ctx, SKILL_LABELS[k], choices.bot_skill == k))
            choices.bot_skill = k;

    label_row(ctx, "Player limit", label_width);
    float limit = (float)choices.max_players;
    mu_slider_ex(ctx, &limit, 1, CREATE_MAX_PLAYERS, 1, "%.0f", MU_OPT_ALIGNCENTER);
    choices.max_players = std::clamp((int)(limit + 0.5f), 1, CREATE_MAX_PLAYERS);

    int widths[] = {label_width, -1};
    mu_layout_row(ctx, 2, widths, 0);
    mu_label(ctx, "");
    mu_checkbox(ctx, "Open to the local network", &choices.lan);
    choices.lan = choices.lan ? 1 : 0;
}

void draw_start_row(mu_Context* ctx) {
    int body = mu_get_current_container(ctx)->body.w;
    int button = (int)(0.25f * (float)body);
    int widths[] = {button, button, -1};
    mu_layout_row(ctx, 3, widths, 0);
    int busy = joining ? MU_OPT_NOINTERACT : 0;
    if ((mu_button_ex(ctx, "Start", 0, MU_OPT_ALIGNCENTER | busy) & MU_RES_SUBMIT) && !joining)
        start_pressed(false);
    if ((mu_button_ex(ctx, "Build mode", 0, MU_OPT_ALIGNCENTER | busy) & MU_RES_SUBMIT) && !joining)
        start_pressed(true);
    const std::string& line = status_text;
    set_text(ctx, status_is_error ? ERROR_COLOR : TEXT_COLOR);
    mu_text(ctx, line.c_str());
    set_text(ctx, TEXT_COLOR);
}

void create_render(mu_Context* ctx, float scale_x, float scale_y) {
    load_choices();
    follow_start();
    check_chosen_map();
    wanted_key = preview_key(choices);
    update_preview();
    if (!menu_frame(ctx, &screen_create, ""))
        return;
    int full[] = {-1};
    mu_layout_row(ctx, 1, full, -1);
    mu_begin_panel(ctx, "Content");
    int body = mu_get_current_container(ctx)->body.w;
    int preview_side = (int)(0.4f * (float)body);
    int columns[] = {body - preview_side - ctx->style->spacing, -1};
    mu_layout_row(ctx, 2, columns, preview_side);
    mu_layout_begin_column(ctx);
    int rows = ctx->text_height(nullptr) + ctx->style->padding * 2 + ctx->style->spacing;
    draw_map_column(ctx, columns[0], preview_side - 2 * rows - ctx->style->spacing);
    mu_layout_end_column(ctx);
    mu_Rect picture = mu_layout_next(ctx);
    if (shown_key == wanted_key && map_unreadable(shown_key)) {
        set_text(ctx, ERROR_COLOR);
        mu_draw_control_text(ctx, "Not a readable map", picture, MU_COLOR_TEXT, MU_OPT_ALIGNCENTER);
        set_text(ctx, TEXT_COLOR);
    } else if (preview.texture && shown_key == wanted_key)
        mu_draw_icon(ctx, ICON_PREVIEW, picture, mu_color(255, 255, 255, 255));
    else
        mu_draw_control_text(ctx, "drawing the map...", picture, MU_COLOR_TEXT, MU_OPT_ALIGNCENTER);
    draw_game_rows(ctx, body);
    draw_start_row(ctx);
    mu_end_panel(ctx);
    mu_end_window(ctx);
}

// Called while the command list is drawn. Setting square makes the preview use the shorter side of
// its cell for both sides, so the map is not stretched. Null means that nothing is drawn for the
// icon.
Texture* create_icon(int icon, bool* square) {
    *square = icon == ICON_PREVIEW;
    switch (icon) {
    case ICON_PREVIEW:
        return &preview;
    case MU_ICON_CHECK:
        return &texture_ui_box_check;
    case MU_ICON_COLLAPSED:
        return &texture_ui_collapsed;
    case MU_ICON_EXPANDED:
        return &texture_ui_expanded;
    default:
        return nullptr;
    }
}

// An integer config entry within [lo, hi], or the fallback.
int config_int(const char* name, int lo, int hi, int fallback) {
    const char* text = config_get("client", name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    return *end || v < lo || v > hi ? fallback : (int)v;
}

// Keeps a name from the config or a folder listing to an entry directly inside the map folder: a
// '/' or ".." would lead elsewhere once it is joined to the folder.
bool plain_file_name(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

} // namespace

Hud screen_create = {
    .on_enter = create_enter,
    .draw_2d = create_render,
    .icon_texture = create_icon,
};

void create_start_from_command_line(const HostOptions& given) {
    load_choices();
    HostOptions options = given;
    if (options.name.empty())
        options.name = create_host_options(choices, settings.name).name;
    from_command_line = true;
    begin_game(options);
    if (status_is_error) {
        fprintf(stderr, "cragmoor: %s\n", host_error());
        from_command_line = false;
    }
    hud_switch(&screen_create); // where the failure shows, and the form to try again
}

CreateChoices create_choices_from_config() {
    CreateChoices c;
    const char* map = config_get("client", "create_map");
    if (map && plain_file_name(map))
        c.map = map;
    const char* seed = config_get("client", "create_seed");
    if (seed && *seed) {
        char* end = nullptr;
        unsigned long long v = strtoull(seed, &end, 10);
        if (!*end && v <= 0xFFFFFFFFull && isdigit((unsigned char)seed[0]))
            c.seed = (uint32_t)v;
    }
    const char* mode = config_get("client", "create_mode");
    if (mode)
        c.mode = strcmp(mode, "tc") == 0 ? HOST_MODE_TC : HOST_MODE_CTF;
    c.bots = config_int("create_bots", 0, CREATE_MAX_BOTS, c.bots);
    const char* skill = config_get("client", "create_bot_skill");
    for (int k = HOST_BOT_EASY; skill && k <= HOST_BOT_HARD; k++)
        if (strcmp(skill, HOST_BOT_SKILL_NAMES[k]) == 0)
            c.bot_skill = k;
    c.max_players = config_int("create_max_players", 1, CREATE_MAX_PLAYERS, c.max_players);
    c.lan = config_int("create_lan", 0, 1, c.lan);
    c.port = config_int("create_port", 1, 65535, c.port);
    return c;
}

void create_choices_to_config(const CreateChoices& c) {
    char number[16];
    config_set("client", "create_map", c.map.c_str());
    snprintf(number, sizeof number, "%u", c.seed);
    config_set("client", "create_seed", number);
    config_set("client", "create_mode", c.mode == HOST_MODE_TC ? "tc" : "ctf");
    snprintf(number, sizeof number, "%d", c.bots);
    config_set("client", "create_bots", number);
    config_set("client", "create_bot_skill", HOST_BOT_SKILL_NAMES[std::clamp(c.bot_skill, 0, 2)]);
    snprintf(number, sizeof number, "%d", c.max_players);
    config_set("client", "create_max_players", number);
    config_set("client", "create_lan", c.lan ? "1" : "0");
    if (config_get("client", "create_port") || c.port != HOST_DEFAULT_PORT) {
        snprintf(number, sizeof number, "%d", c.port);
        config_set("client", "create_port", number);
    }
}

HostOptions create_host_options(const CreateChoices& c, const char* player_name) {
    HostOptions o;
    o.seed = c.seed;
    if (!c.map.empty())
        o.map = std::string(CREATE_MAP_FOLDER) + "/" + c.map;
    o.mode = c.mode;
    o.bot_skill = c.bot_skill;
    o.max_players = c.max_players;
    o.bots = std::clamp(c.bots, 0, create_bots_limit(c.max_players));
    o.lan = c.lan != 0;
    o.port = c.port;
    std::string owner = player_name && player_name[0] ? player_name : "Player";
    o.name = owner + "'s game";
    return o;
}

// The in-game screen: the heads-up display over the world.
#include "ui/hud_game.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ui/build_hud.h"
#include "scene/player_draw.h"
#include "game/build_tools.h"
#include "render/camera.h"
#include "game/camera_controller.h"
#include "game/controls.h"
#include "base/config.h"
#include "render/font.h"
#include "game/grenade.h"
#include "ui/hud.h"
#include "game/hud_chat.h"
#include "ui/hud_game_internal.h"
#include "render/chunk.h"
#include "base/clock.h"
#include "world/map.h"
#include "render/matrix.h"
#include "render/model.h"
#include "net/network.h"
#include "game/network_handlers.h"
#include "net/network_map.h"
#include "game/player.h"
#include "audio/sound.h"
#include "render/texture.h"
#include "render/tracer.h"
#include "game/weapon.h"
#include "platform/window.h"

Hud screen_game = {
    .on_enter = hud_game_on_enter,
    .on_leave = hud_game_on_leave,
    .draw_3d = hud_game_draw_3d,
    .draw_2d = hud_game_draw_2d,
    .on_key = hud_game_on_key,
    .on_mouse_move = hud_game_on_mouse_move,
    .on_scroll = hud_game_on_scroll,
    .icon_texture = nullptr,
    .draws_world = true,
    .draws_local_player = true,
    .ui = nullptr,
};

bool quit_prompt;
int pause_selected = -1;
// draw_calls rises in the image and rectangle helpers and once for the whole batch of player
// arrows; frames rises once per 2D pass. Both only grow in this code, so a rate needs the
// difference of two readings.
HudStats hud_stats;

namespace {

// Half a turn in radians, rounded; it is used for marker angles only, where the error cannot be
// seen.
constexpr float PI_TURN = 3.1415f;
// A quarter turn in radians, which brings a heading measured from the x axis to the way the arrow
// image points.
constexpr float MARKER_TURN = 1.57075f;

// One frame's layout figures.
struct Frame {
    float W, H; // window size
    float S, P; // scale x and y (window / 800 and / 600); P times the HUD scale
    float M;    // the menus' and overlays' own unit: window height / 600, whatever the HUD scale
    int64_t t;  // clock_ms()
    float spin; // clock_animation_seconds(t): spins and blinks
};
// The 2D pass fills the whole struct; the 3D pass refreshes only W, H and t. Code called from the
// 3D pass must therefore not rely on S or P.
Frame f;

// A height given from the bottom of a 600-unit-high window, kept at its
// distance from the top edge: parts that hang from the top stay there at
// any HUD scale (at 100 % it is `y * P`).
float from_top(float y) {
    return f.H - (600.0f - y) * f.P;
}
double pause_pointer_x = -1, pause_pointer_y = -1; // the pointer over the game menu, window pixels
int64_t game_entered_at; // when this game's screen was entered: the quit prompt's "Playing for"
// Entering the screen again from a menu opened over the game (hud_game_return).
bool returning, return_to_menu;

// ---- Drawing helpers; each counts its draw call.

void color_rgb(uint32_t c) {
    // Red sits in the lowest byte, so 0x0000FF is pure red. The top byte is ignored and the result
    // is opaque.
    glColor4ub(c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF, 255);
}
void color_f(float r, float g, float b) {
    glColor4f(r, g, b, 1.0f);
}
void white() {
    glColor4f(1, 1, 1, 1);
}

// y is the top edge, counted up from the bottom of the window. A bar of height h standing on base
// is therefore drawn at base + h.
void image(const Texture* t, float x, float y, float w, float h) {
    hud_stats.draw_calls++;
    texture_quad(t, x, y, w, h);
}
// u, v, tw and th are fractions of the texture, not texels: the minimap passes 0.25 to show 128 of
// the map's 512 blocks.
void image_part(const Texture* t, float x, float y, float w, float h, float u, float v, float tw, float th) {
    hud_stats.draw_calls++;
    texture_quad_part(t, x, y, w, h, u, v, tw, th);
}
// The callers here pass the middle of the image as x and y, unlike image, which takes the top left
// corner.
void image_turned(const Texture* t, float x, float y, float w, float h, float angle) {
    hud_stats.draw_calls++;
    texture_quad_turned(t, x, y, w, h, angle);
}
void rect(float x, float y, float w, float h) {
    hud_stats.draw_calls++;
    quad_plain(x, y, w, h);
}
void rect_turned(float x, float y, float w, float h, float angle) {
    hud_stats.draw_calls++;
    quad_plain_turned(x, y, w, h, angle);
}

// Text over the world gets a dark outline, so that it reads on sand,
// grass, rock and sky alike.
void outlined(float x, float y, float size, const char* s) {
    font_outlined(x, y, size, s);
}
void text(float x, float y, float size, const char* s) {
    outlined(x, y, size, s);
}
void text_centered(float x, float y, float size, const char* s) {
    // The width is measured in the face selected at this moment, so the face has to be chosen
    // before the call and not between measuring and drawing.
    outlined(x - font_length(size, s) / 2, y, size, s);
}
void text_right(float x, float y, float size, const char* s) {
    outlined(x - font_length(size, s), y, size, s);
}
// Small texts use the other face, and the menus rely on it being put back.
void small_text(float x, float y, float size, const char* s) {
    font_select(FONT_TERMINAL);
    text(x, y, size, s);
    font_select(FONT_FIXEDSYS);
}
void small_centered(float x, float y, float size, const char* s) {
    // Selected before text_centered, because the centring measures the text in the current face.
    font_select(FONT_TERMINAL);
    text_centered(x, y, size, s);
    font_select(FONT_FIXEDSYS);
}

bool key_down(int id) {
    // The range is tested before the array is read, so an action number outside the table counts
    // as not pressed.
    return id >= 0 && id < KEY_ACTIONS && key_state[id];
}

bool valid_player(int id) {
    // Checks only that the number is a slot of the players array; the slot may still be empty.
    return id >= 0 && id < PLAYERS_MAX;
}

float player_turn(const Player* p) {
    // The heading comes from the x and z parts of the orientation and is negated, as image angles
    // run the other way. Facing along x gives about -1.57, facing along z about -3.14.
    return -atan2f(p->orientation[2], p->orientation[0]) - MARKER_TURN;
}

// ---- 2. Network statistics.

void draw_network_stats() {
    // The graph stacks by drawing order: sent plus received in blue, received in green over its
    // lower part, ping in red last. The blue left showing is thus the sent share.
    const float P = f.P, S = f.S;
    if (network_map_loading)
        white();
    else
        color_f(0, 0, 0);
    // A 1P frame round the 160P square.
    float x = 7 * S, y = 381 * P, side = 162 * P;
    rect(x, y, side, P);
    rect(x, y - side + P, side, P);
    rect(x, y, P, side);
    rect(x + side - P, y, P, side);

    // The busiest sample sets the scale, so the tallest bar always fills 160 P. With a largest sum
    // of 400, a sample of 100 sent and 100 received gives a bar of 80 P with 40 P of it green.
    float largest = 0;
    for (const TrafficSample& s : network_traffic)
        largest = std::max(largest, (float)s.sent + (float)s.received);
    for (int j = 0; j < NETWORK_TRAFFIC_SECONDS; j++) {
        // The array is walked from its last entry down to entry 0, which puts entry 0 at the right
        // end.
        const TrafficSample& s = network_traffic[NETWORK_TRAFFIC_SECONDS - 1 - j];
        float bx = 8 * S + 4 * P * j, base = 220 * P;
        // With no traffic at all the largest sum is 0; the test avoids dividing by it and leaves
        // bars of no height.
        float both = largest > 0 ? ((float)s.sent + (float)s.received) / largest * 160 * P : 0;
        float in = largest > 0 ? (float)s.received / largest * 160 * P : 0;
        // Ping has a fixed scale of 25 per P, whatever the other samples are: 500 gives 20 P, and
        // from 4000 on the bar stays at the 160 P of the frame.
        float ping = std::min((float)s.ping / 25.0f, 160.0f) * P;
        color_f(0, 0, 1);
        rect(bx, base + both, 4 * P, both);
        color_f(0, 1, 0);
        rect(bx, base + in, 4 * P, in);
        color_f(1, 0, 0);
        rect(bx, base + ping, 4 * P, ping);
    }
    char line[48];
    font_select(FONT_TERMINAL);
    color_f(0, 0, 1);
    // The three figures are read from entry 1, the bar second from the right, not from entry 0.
    snprintf(line, sizeof line, "out: %i b/s", network_traffic[1].sent);
    text(8 * S + 80 * P, 212 * P, 8 * P, line);
    color_f(0, 1, 0);
    snprintf(line, sizeof line, "in: %i b/s", network_traffic[1].received);
    text(8 * S, 212 * P, 8 * P, line);
    color_f(1, 0, 0);
    snprintf(line, sizeof line, "ping: %i", network_traffic[1].ping);
    text(8 * S, 202 * P, 8 * P, line);
    font_select(FONT_FIXEDSYS);
    white();
}

// ---- 3. The loading screen.

void draw_loading() {
    const float W = f.W, H = f.H, P = f.M;
    white();
    float sw = H * 4.0f / 3.0f * 0.7f, sh = 0.7f * H;
    image(&texture_splash, (W - sw) / 2, 560 * P, sw, sh);
    float g = hud_loading_fraction(network_map_received, network_map_size);
    float bar = 440 * P, left = (W - bar) / 2;
    glColor4ub(68, 68, 68, 255);
    image(&texture_white, bar * g + left, H / 4, bar * (1 - g), 20 * P);
    glColor4ub(255, 255, 50, 255);
    image(&texture_white, left, H / 4, bar * g, 20 * P);
    glColor4ub(69, 69, 69, 255);
    char line[64];
    snprintf(line, sizeof line, "Loading Map %iKB/%iKB", std::max(network_map_received, 0) / 1024,
             std::max(network_map_size, 0) / 1024);
    text_centered(W / 2, 130 * P, 27 * P, line);
    color_rgb(COLOR_YELLOW);
    small_text(0, 8 * P, 8 * P, "Cragmoor, by the Cragmoor developers - see the project page for news");
    white();
}

// ---- 5. Team and weapon menus.

void draw_selection() {
    const float W = f.W, P = f.M;
    uint8_t s = local_status.team_selection;
    if (s != SELECTION_TEAM && s != SELECTION_WEAPON)
        return;
    color_rgb(COLOR_RED);
    char line[48];
    if (s == SELECTION_TEAM) {
        snprintf(line, sizeof line, "Press 1 to join %s", game_state.teams[0].name);
        text_centered(W / 4, 61 * P, 18 * P, line);
        snprintf(line, sizeof line, "Press 2 to join %s", game_state.teams[1].name);
        text_centered(3 * W / 4, 61 * P, 18 * P, line);
        text_centered(W / 2, 61 * P, 18 * P, "Press 3 to spectate");
    } else {
        text_centered(W / 4, 61 * P, 18 * P, "Press 1 to select");
        text_centered(W / 2, 61 * P, 18 * P, "Press 2 to select");
        text_centered(3 * W / 4, 61 * P, 18 * P, "Press 3 to select");
    }
    white();
}

// ---- 6. Scoreboard.

int owned_territories(int team) {
    // The announced count is held to the array's size, so a larger one cannot lead the loop past
    // the end. The other territory loops do the same.
    int n = 0, count = std::min<int>(game_state.tc.territory_count, TERRITORY_COUNT_MAX);
    for (int i = 0; i < count; i++)
        n += game_state.tc.territories[i].team == team;
    return n;
}

// Team 0 on the left, team 1 on the right, everyone else in the middle.
int scoreboard_column(int team) {
    return team == 0 ? 0 : team == 1 ? 2 : 1;
}

// The panel: each team's title and score over its column of players with
// their kills and deaths under headers, the local player's row marked, the
// spectators' names below, the local ping at the top.
struct ScoreColumn {
    float left, right; // the column's edges
};

ScoreColumn score_column(int team) {
    const float W = f.W, P = f.M;
    float half = std::min(W / 2 - 8 * P, 390 * P);
    float gap = 10 * P;
    return team == 0 ? ScoreColumn{W / 2 - half + 8 * P, W / 2 - gap} : ScoreColumn{W / 2 + gap, W / 2 + half - 8 * P};
}

void team_title(int team, float y, float size) {
    char line[48];
    const char* name = game_state.teams[team].name;
    if (game_state.mode == MODE_CTF)
        snprintf(line, sizeof line, "%.10s %i-%i", name, game_state.ctf.scores[team], game_state.ctf.capture_limit);
    else if (game_state.mode == MODE_TC)
        snprintf(line, sizeof line, "%.10s %i-%i", name, owned_territories(team),
                 std::min<int>(game_state.tc.territory_count, TERRITORY_COUNT_MAX));
    else
        snprintf(line, sizeof line, "%.10s", name);
    ScoreColumn c = score_column(team);
    color_rgb(hud_team_color(team, COLOR_WHITE));
    text_centered((c.left + c.right) / 2, y, size, line);
}

// The mark behind the local player's row, drawn before the rows' text.
void score_row_mark(const ScoreColumn& c, float y, float size) {
    const float P = f.M;
    glEnable(GL_BLEND); // (drawing text may have left it off)
    glColor4f(1.0f, 0.85f, 0.1f, 0.3f);
    rect(c.left - 4 * P, y + P, c.right - c.left + 8 * P, size + 2 * P);
}

void score_row(const Player* p, int id, const ScoreColumn& c, float y, float size) {
    const float P = f.M;
    if (id == local_player_id) {
        color_rgb(COLOR_YELLOW);
    } else if (p->alive) {
        white();
    } else {
        color_f(0.6f, 0.6f, 0.6f);
    }
    char line[24];
    snprintf(line, sizeof line, "%s", p->name);
    text(c.left, y, size, line);
    snprintf(line, sizeof line, "%i", (int)p->score);
    text_right(c.right - 70 * P, y, size, line);
    snprintf(line, sizeof line, "%i", (int)p->deaths);
    text_right(c.right, y, size, line);
}

void draw_scoreboard() {
    const float W = f.W, P = f.M;
    std::array<uint8_t, PLAYERS_MAX> order;
    int count = 0;
    for (int i = 0; i < PLAYERS_MAX; i++)
        if (players[i].connected)
            order[count++] = (uint8_t)i;
    std::sort(order.begin(), order.begin() + count,
              [](uint8_t a, uint8_t b) { return players[a].score > players[b].score; });
    int rows[3] = {0, 0, 0};
    for (int n = 0; n < count; n++)
        rows[scoreboard_column(players[order[n]].team)]++;
    bool spectators = rows[1] > 0;
    float step = hud_scoreboard_row_step(std::max(rows[0], rows[2]) + (spectators ? 2 : 0));
    float size = std::min(step, 18.0f) * P;
    float last = HUD_SCORE_ROWS_TOP - step * (float)(std::max(rows[0], rows[2]) + (spectators ? 2 : 0));
    // The panel behind it all.
    ScoreColumn l = score_column(0), r = score_column(1);
    glColor4f(0.0f, 0.0f, 0.0f, 0.6f);
    rect(l.left - 8 * P, HUD_SCORE_PANEL_TOP * P, r.right - l.left + 16 * P, (HUD_SCORE_PANEL_TOP - last + 6) * P);
    for (int team = 0; team < 2; team++) {
        team_title(team, 552 * P, 27 * P);
        ScoreColumn c = score_column(team);
        color_f(0.7f, 0.7f, 0.7f);
        text(c.left, 514 * P, 14 * P, "Player");
        text_right(c.right - 70 * P, 514 * P, 14 * P, "Kills");
        text_right(c.right, 514 * P, 14 * P, "Deaths");
    }
    if (network_connected && network_joined) {
        char line[32];
        snprintf(line, sizeof line, "ping %i ms", network_ping());
        color_f(0.7f, 0.7f, 0.7f);
        text_centered(W / 2, 552 * P, 14 * P, line); // between the team titles, clear of the columns
    }
    int shown[3] = {0, 0, 0};
    for (int n = 0; n < count; n++) { // the local player's mark first: the rows' text goes out in one batch
        int column = scoreboard_column(players[order[n]].team);
        if (column == 1)
            continue;
        float y = P * (HUD_SCORE_ROWS_TOP - step * (float)shown[column]++);
        if (order[n] == local_player_id)
            score_row_mark(column == 0 ? l : r, y, size);
    }
    shown[0] = shown[1] = shown[2] = 0;
    std::string watching;
    font_batch_begin(); // every row's name, kills and deaths in one call
    for (int n = 0; n < count; n++) {
        int id = order[n];
        const Player* p = &players[id];
        int column = scoreboard_column(p->team);
        if (column == 1) {
            watching += (watching.empty() ? "" : ", ") + std::string(p->name, strnlen(p->name, sizeof p->name));
            continue;
        }
        float y = P * (HUD_SCORE_ROWS_TOP - step * (float)shown[column]++);
        score_row(p, id, column == 0 ? l : r, y, size);
    }
    font_batch_end();
    if (spectators) {
        float y = P * (HUD_SCORE_ROWS_TOP - step * (float)(std::max(rows[0], rows[2]) + 0.5f));
        std::string line = "Spectators: " + watching;
        float most = r.right - l.left;
        while (line.size() > 12 && font_length(size, line.c_str()) > most)
            line.resize(line.size() - 1); // as many names as the width holds
        color_f(0.7f, 0.7f, 0.7f);
        text(l.left, y, size, line.c_str());
    }
    white();
}

// The team menus' view of the game: each team's score and head count
// beside the logo.
void draw_team_totals() {
    const float P = f.M;
    int heads[2] = {0, 0};
    for (const Player& p : players)
        if (p.connected && p.team <= 1)
            heads[p.team]++;
    for (int team = 0; team < 2; team++) {
        team_title(team, 487 * P, 27 * P);
        char line[32];
        snprintf(line, sizeof line, heads[team] == 1 ? "%i player" : "%i players", heads[team]);
        ScoreColumn c = score_column(team);
        white();
        text_centered((c.left + c.right) / 2, 455 * P, 14 * P, line);
    }
    white();
}

// ---- 7. The followed player and the respawn countdown.

void draw_followed(int viewed) {
    const float W = f.W, H = f.H, P = f.P;
    if (viewed != local_player_id && valid_player(viewed)) {
        const Player* v = &players[viewed];
        color_rgb(hud_team_color(v->team, COLOR_WHITE));
        char name[sizeof v->name];
        snprintf(name, sizeof name, "%s", v->name);
        // Above the middle, clear of the chat whatever the HUD scale.
        small_centered(W / 2, H / 2 + 40 * f.M, 8 * P, name);
    }
    color_rgb(COLOR_YELLOW);
    text_centered(W / 2, H, 18 * P, "Click to switch players");
    float since = clock_seconds_between(local_status.death_time, f.t);
    if ((float)local_status.respawn_seconds >= since) {
        int c = local_status.respawn_seconds - (int)since;
        color_rgb(COLOR_RED);
        char line[32];
        snprintf(line, sizeof line, "Respawn in %i", c);
        // Under the middle, where the big messages end: clear of the
        // health number and the chat.
        text_centered(W / 2, H / 2 - 70 * P, 27 * P, line);
        if (c != local_status.countdown_shown && c <= 3) {
            hud_sound_local(c == 1 ? HUD_SOUND_BEEP1 : HUD_SOUND_BEEP2);
            local_status.countdown_shown = (uint8_t)c;
        }
    }
    white();
}

// ---- 9 to 13. The viewed player's own figures.

// Four short strokes around the crosshair: white for a hit this client saw,
// larger and red for a kill the server confirmed.
void draw_hit_marker() {
    constexpr int64_t HIT_MS = 250, KILL_MS = 700;
    bool kill = f.t - local_status.kill_marker_time < KILL_MS && local_status.kill_marker_time > 0;
    bool hit = f.t - local_status.hit_marker_time < HIT_MS && local_status.hit_marker_time > 0;
    if (!kill && !hit)
        return;
    const float cx = f.W / 2, cy = f.H / 2, P = f.P;
    float near = (kill ? 10 : 7) * P, length = (kill ? 10 : 7) * P, thick = std::max(1.0f, 2 * P);
    glEnable(GL_BLEND);
    if (kill)
        glColor4f(1.0f, 0.15f, 0.1f, 0.95f);
    else
        glColor4f(1.0f, 1.0f, 1.0f, 0.9f);
    for (int i = 0; i < 4; i++) {
        float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f;
        float x = cx + sx * (near + length / 2) * 0.7071f, y = cy + sy * (near + length / 2) * 0.7071f;
        rect_turned(x, y, length, thick, sx * sy > 0 ? 0.7854f : -0.7854f); // radians, about its centre
    }
    white();
}

// The crosshair as the settings have it: the picture, lines, a dot or
// both, in the chosen size and colour, outlined in black so that it shows
// on a bright sky too.
void draw_crosshair() {
    const float W = f.W, H = f.H;
    float k = (float)std::clamp(settings.crosshair_size, 50, 300) / 100.0f;
    int style = settings.crosshair_style;
    uint32_t color = CROSSHAIR_COLORS[std::clamp(settings.crosshair_color, 0, CROSSHAIR_COLOR_COUNT - 1)];
    if (style <= CROSSHAIR_PICTURE || style >= CROSSHAIR_STYLES) {
        color_rgb(color);
        float s = 16 * k;
        image(&texture_target, (W - s) / 2, (H + s) / 2, s, s);
        white();
        return;
    }
    const float cx = std::floor(W / 2), cy = std::floor(H / 2);
    const float arm = std::round(6 * k), gap = std::round(3 * k), thick = std::max(1.0f, std::round(2 * k));
    for (int pass = 0; pass < 2; pass++) { // the black outline first, then the colour over it
        float grow = pass == 0 ? 1.0f : 0.0f;
        color_rgb(pass == 0 ? 0x000000 : color);
        // (x, y) the piece's top-left corner, y up.
        auto piece = [grow](float x, float y, float w, float h) { rect(x - grow, y + grow, w + 2 * grow, h + 2 * grow); };
        if (style == CROSSHAIR_CROSS || style == CROSSHAIR_CROSS_AND_DOT) {
            piece(cx - gap - arm, cy + thick / 2, arm, thick);         // left
            piece(cx + gap, cy + thick / 2, arm, thick);               // right
            piece(cx - thick / 2, cy + gap + arm, thick, arm);         // up
            piece(cx - thick / 2, cy - gap, thick, arm);               // down
        }
        if (style == CROSSHAIR_DOT || style == CROSSHAIR_CROSS_AND_DOT)
            piece(cx - thick / 2, cy + thick / 2, thick, thick);
    }
    white();
}

void draw_aim(const Player* v, bool local) {
    const float W = f.W, H = f.H;
    const Texture* scope = hud_scope_texture(v->weapon);
    if (scope && v->tool == TOOL_GUN && v->alive && (v->fire_bits & FIRE_BIT_SECONDARY) && scope->height > 0) {
        const WeaponInfo* info = weapon_info(v->weapon);
        int64_t last = local ? hud_local_last_shot() : v->remote_shot_time;
        float k = info->delay_ms > 0 ? 1.0f + 0.25f * (1.0f - (float)(f.t - last) / (float)info->delay_ms) : 1.0f;
        k = std::max(k, 1.0f);
        float h = k * H, w = h * (float)scope->width / (float)scope->height;
        float left = (W - w) / 2, top = H * (0.5f * k + 0.5f);
        white();
        image(scope, left, top, w, h);
        float column = 1.0f / (float)std::max(scope->width, 1);
        if (left > 0) {
            image_part(scope, 0, top, left, h, 0, 0, column, 1);
            image_part(scope, left + w, top, W - left - w, h, 1 - column, 0, column, 1);
        }
        return;
    }
    draw_crosshair();
    if (local && settings.hit_markers)
        draw_hit_marker();
}

void draw_damage_direction(const Player* v) {
    // Long enough to see where it came from, fading out.
    constexpr int64_t SHOWN_MS = 1500;
    if (f.t - local_status.hit_time > SHOWN_MS || local_status.hit_time <= 0)
        return;
    const float* s = local_status.damage_source;
    float angle = atan2f(v->orientation[2], v->orientation[0]) - atan2f(camera.z - s[2], camera.x - s[0]) + PI_TURN;
    if (!std::isfinite(angle))
        return;
    glColor4f(1, 1, 1, 1.0f - (float)(f.t - local_status.hit_time) / (float)SHOWN_MS);
    image_turned(&texture_indicator, f.W / 2, f.H / 2, 200, 200, angle);
    white();
}

// ---- Whole-screen effects, each one the settings can turn off.

void tint_screen(float r, float g, float b, float a) {
    glColor4f(r, g, b, a);
    rect(0, f.H, f.W, f.H);
    white();
}

// A short red flash when the server says the player was hurt.
void draw_damage_flash() {
    constexpr int64_t SHOWN_MS = 250;
    int64_t age = f.t - local_status.hit_time;
    if (local_status.hit_time <= 0 || age < 0 || age >= SHOWN_MS)
        return;
    tint_screen(1.0f, 0.0f, 0.0f, 0.35f * (1.0f - (float)age / (float)SHOWN_MS));
}

// Red edges fading toward the middle while health is low: stronger the
// lower it is.
void draw_low_health_vignette(int health) {
    constexpr int LOW = 30;
    if (health <= 0 || health > LOW)
        return;
    float strength = 0.35f + 0.4f * (float)(LOW - health) / (float)LOW;
    uint32_t edge = 200u | (uint32_t)(strength * 255.0f) << 24, middle = 200u;
    float b = 0.2f * std::min(f.W, f.H), W = f.W, H = f.H;
    const float outer[4][2] = {{0, H}, {W, H}, {W, 0}, {0, 0}};
    const float inner[4][2] = {{b, H - b}, {W - b, H - b}, {W - b, b}, {b, b}};
    float vertices[48], coords[48] = {};
    uint32_t colors[24];
    int n = 0;
    auto put = [&](const float* p, uint32_t c) {
        vertices[2 * n] = p[0], vertices[2 * n + 1] = p[1];
        colors[n++] = c;
    };
    for (int i = 0; i < 4; i++) {
        int j = (i + 1) & 3;
        put(outer[i], edge), put(inner[i], middle), put(inner[j], middle); // counter-clockwise
        put(outer[i], edge), put(inner[j], middle), put(outer[j], edge);
    }
    hud_stats.draw_calls++;
    GLint shading = GL_SMOOTH;
    glGetIntegerv(GL_SHADE_MODEL, &shading);
    glShadeModel(GL_SMOOTH); // from the edge's colour to the middle's
    texture_triangles_colored(&texture_white, vertices, coords, colors, n);
    glShadeModel((GLenum)shading);
    glEnable(GL_BLEND); // the call leaves blending off; the HUD draws blended
    white();
}

// A grenade going off near the camera lights the screen for a moment.
void draw_explosion_flash() {
    constexpr int64_t SHOWN_MS = 300;
    constexpr float REACH = 48.0f; // blocks
    int64_t age = f.t - grenade_last_blast.time;
    if (grenade_last_blast.time <= 0 || age < 0 || age >= SHOWN_MS)
        return;
    const float* p = grenade_last_blast.position;
    float dx = p[0] - camera.x, dy = p[1] - camera.y, dz = p[2] - camera.z;
    float distance = sqrtf(dx * dx + dy * dy + dz * dz);
    float near = 1.0f - distance / REACH;
    if (!(near > 0.0f))
        return;
    if (distance > 1.0f) { // behind a wall it is heard, not seen
        const float eye[3] = {camera.x, camera.y, camera.z}, toward[3] = {dx / distance, dy / distance, dz / distance};
        CameraHit hit;
        camera_block_hit(&hit, eye, toward, distance);
        if (hit.type == CAMERA_HIT_BLOCK && hit.distance < distance - 1.0f)
            return;
    }
    tint_screen(1.0f, 0.93f, 0.75f, 0.8f * near * near * (1.0f - (float)age / (float)SHOWN_MS));
}

void draw_screen_effects() {
    if (settings.explosion_effects)
        draw_explosion_flash();
    if (camera.mode != CAMERA_FIRST_PERSON || !players[local_player_id].alive)
        return;
    if (settings.low_health_vignette)
        draw_low_health_vignette(local_status.health);
    if (settings.damage_flash)
        draw_damage_flash();
}

// The exact figure is shown for the local player only; another player reads 100 while alive and 0
// when dead. Red marks 30 or less for the local player and death for both.
void draw_health(const Player* v, bool local) {
    const float W = f.W, P = f.P;
    int health;
    if (local)
        health = v->alive ? local_status.health : 0;
    else
        health = v->alive ? 100 : 0;
    bool red = local ? (health <= 30 || !v->alive) : !v->alive;
    color_rgb(red ? COLOR_RED : COLOR_WHITE);
    char line[16];
    snprintf(line, sizeof line, "%i", health);
    text_right(W / 2, 53 * P, 53 * P, line);
    white();
    image(&texture_health, W / 2, 44 * P, 32 * P, 32 * P);
}

void draw_ammunition(const Player* v, bool local) {
    const float W = f.W, P = f.P;
    char line[24];
    const Texture* icon = &texture_block;
    uint32_t icon_color = COLOR_YELLOW;
    float o = 0;
    bool red = false;
    switch (v->tool) {
    case TOOL_GUN: {
        int magazine = local ? local_status.magazine : v->magazine;
        int reserve = local ? local_status.reserve : v->reserve;
        snprintf(line, sizeof line, "%i-%i", magazine, reserve);
        red = magazine == 0;
        icon = hud_ammo_texture(v->weapon);
        break;
    }
    case TOOL_GRENADE:
        snprintf(line, sizeof line, "%i", local ? local_status.grenades : 3);
        icon = &texture_grenade;
        break;
    case TOOL_SPADE:
    case TOOL_BLOCK:
        // Build mode's blocks never run out: no count to watch.
        if (local && build_mode_active())
            line[0] = 0;
        else
            snprintf(line, sizeof line, "%i", local ? local_status.blocks : 50);
        o = v->tool == TOOL_BLOCK ? floorf(HUD_PALETTE_WIDTH * P) : 0;
        icon_color = player_block_color(v); // the block icon in the colour that will be built
        break;
    default: return; // no such tool: nothing to count
    }
    color_rgb(red ? COLOR_RED : COLOR_YELLOW);
    if (line[0])
        text_right(W - 44 * P - o, 53 * P, 53 * P, line);
    if (icon) {
        color_rgb(icon_color);
        image(icon, W - 44 * P - o, 44 * P, 32 * P, 32 * P);
    }
    white();
}

void draw_palette(const Player* v) {
    const float W = f.W, P = f.P;
    int a, k;
    if (hud_palette_find(player_block_color(v), &a, &k)) {
        float grey = ((int)(4 * f.spin) & 1) ? 1.0f : 0.0f;
        color_f(grey, grey, grey);
        rect(W + P * (8 * a - HUD_PALETTE_WIDTH - 1), P * (HUD_PALETTE_HEIGHT + 1 - 8 * k), 8 * P, 8 * P);
    }
    white();
    image(&palette_texture, W - HUD_PALETTE_WIDTH * P, HUD_PALETTE_HEIGHT * P, HUD_PALETTE_WIDTH * P,
          HUD_PALETTE_HEIGHT * P);
}

// ---- 14. Chat and events, or the controls sheet in the overview.

// The controls sheet: each line's actions, shown by the keys bound to them
// now (a rebound Jump shows its new key).
struct ControlLine {
    const char* label;
    Action actions[4];
    int count;
    const char* after; // said after the keys
};
constexpr ControlLine CONTROLS[18] = {
    {"Movement", {ACTION_MOVE_FORWARD, ACTION_MOVE_LEFT, ACTION_MOVE_BACKWARD, ACTION_MOVE_RIGHT}, 4, ""},
    {"Fire", {ACTION_FIRE}, 1, ""},
    {"Aim", {ACTION_AIM}, 1, ""},
    {"Weapons", {ACTION_TOOL_SPADE, ACTION_TOOL_BLOCK, ACTION_TOOL_GUN, ACTION_TOOL_GRENADE}, 4, " / wheel"},
    {"Reload", {ACTION_RELOAD}, 1, ""},
    {"Jump", {ACTION_JUMP}, 1, ""},
    {"Crouch", {ACTION_CROUCH}, 1, ""},
    {"Sneak", {ACTION_SNEAK}, 1, ""},
    {"Sprint", {ACTION_SPRINT}, 1, ""},
    {"View Score", {ACTION_VIEW_SCORE}, 1, ""},
    {"Map", {ACTION_VIEW_MAP}, 1, ""},
    {"Change Team", {ACTION_CHANGE_TEAM}, 1, ""},
    {"Change Weapon", {ACTION_CHANGE_WEAPON}, 1, ""},
    {"Global Chat", {ACTION_CHAT_GLOBAL}, 1, ""},
    {"Team Chat", {ACTION_CHAT_TEAM}, 1, ""},
    {"Color Select", {ACTION_COLOR_UP, ACTION_COLOR_LEFT, ACTION_COLOR_DOWN, ACTION_COLOR_RIGHT}, 4, ""},
    {"Grab Color", {ACTION_COLOR_SAMPLE}, 1, ""},
    {"Leave game", {ACTION_QUIT}, 1, ""},
};

// "W A S D", "Space", "Mouse left": the keys' names, capitalised.
std::string control_keys(const ControlLine& line) {
    std::string out;
    for (int i = 0; i < line.count; i++) {
        std::string name = build_hud_key_name(line.actions[i]);
        if (!name.empty())
            name[0] = (char)toupper((unsigned char)name[0]);
        out += (i ? " " : "") + name;
    }
    return out + line.after;
}

// The weapon menu's names, over the turning models (which stand at a
// quarter, a half and three quarters of the width).
void draw_weapon_names() {
    const float W = f.W, P = f.M;
    for (int weapon = 0; weapon < WEAPON_COUNT; weapon++) {
        const WeaponInfo* info = weapon_info(weapon);
        float x = W * (float)(weapon + 1) / 4;
        color_rgb(COLOR_YELLOW);
        text_centered(x, 230 * P, 27 * P, info->name);
        white();
        char line[32];
        snprintf(line, sizeof line, "%i rounds", info->magazine_size);
        text_centered(x, 200 * P, 18 * P, line);
    }
}

// The overview behind the team and weapon menus: the logo above the
// scoreboard's rows; the controls sheet with the team menu, the weapons'
// names with the weapon menu, whose models stand where the sheet would.
void draw_overview_sheet() {
    const float W = f.W, P = f.M;
    white();
    image(&texture_splash, (W - HUD_LOGO_WIDTH * P) / 2, 599 * P, HUD_LOGO_WIDTH * P, HUD_LOGO_HEIGHT * P);
    if (local_status.team_selection == SELECTION_WEAPON) {
        draw_weapon_names();
        return;
    }
    color_rgb(COLOR_YELLOW);
    text_centered(W / 2, 420 * P, 27 * P, "CONTROLS");
    float space = font_length(18 * P, " ") - 0.125f * 18 * P;
    for (int i = 0; i < 18; i++) {
        float y = P * (393 - 18 * i);
        text_right(W / 2, y, 18 * P, CONTROLS[i].label);
        text(W / 2 + space, y, 18 * P, control_keys(CONTROLS[i]).c_str());
    }
    white();
}

// Chat reads like a chat: the input line at the bottom, the history above
// it with the newest line just over it. The events list (the kill feed)
// runs down from the top.
void draw_text_area(bool history) {
    const float H = f.H, P = f.P;
    if (camera.mode == CAMERA_OVERVIEW) {
        if (history)
            draw_overview_sheet();
        return;
    }
    const float size = HUD_CHAT_SIZE * P, step = HUD_CHAT_STEP * P, left = 11 * P;
    white();
    font_batch_begin(); // the lines below in one call
    if (chat_is_open()) {
        char shown[sizeof chat_input], line[sizeof chat_input + 16];
        chat_input_shown(shown, sizeof shown);
        snprintf(line, sizeof line, "%s %s_", chat_input_mode == CHAT_INPUT_TEAM ? "Team:" : "Global:", shown);
        text(left, HUD_CHAT_INPUT_TOP * P, size, line);
    }
    for (int k = 0; k < 6 && history; k++) {
        const ChatLine& chat = message_lists[CHAT_CHANNEL_CHAT][k];
        if (chat.text[0] && (f.t - chat.time < 10000 || chat_is_open())) {
            color_rgb(chat.color);
            text(left, HUD_CHAT_INPUT_TOP * P + step * (float)(k + 1), size, chat.text);
        }
        const ChatLine& event = message_lists[CHAT_CHANNEL_EVENTS][k];
        if (event.text[0] && f.t - event.time < 10000) {
            color_rgb(event.color);
            text(left, H - 22 * P - step * (float)k, size, event.text);
        }
    }
    font_batch_end();
    white();
}

// ---- 15. Territory capture bar.

void draw_capture_bar() {
    const CaptureProgress& progress = game_state.progress;
    int count = std::min<int>(game_state.tc.territory_count, TERRITORY_COUNT_MAX);
    if (game_state.mode != MODE_TC || progress.territory >= count)
        return;
    const WireTerritory& territory = game_state.tc.territories[progress.territory];
    if (progress.team == territory.team)
        return;
    float g = progress.progress + clock_seconds_between(progress.time, f.t) * progress.rate * 0.05f;
    if (!std::isfinite(g) || g >= 1.0f)
        return;
    if (!(g > 0))
        g = 0;
    const Player* local = player_local();
    float at[3];
    protocol_position_to_world(territory.position, at);
    float dx = local->position[0] - at[0];
    float dy = local->position[1] - at[1];
    float dz = local->position[2] - at[2];
    if (!(dx * dx + dy * dy + dz * dz < 400.0f))
        return;
    const float W = f.W, H = f.H, P = f.P;
    float bar = 440 * P, left = (W - bar) / 2;
    color_rgb(hud_team_color(territory.team, COLOR_BLACK));
    image(&texture_white, bar * g + left, H / 4, bar * (1 - g), 20 * P);
    color_rgb(hud_team_color(progress.team, COLOR_BLACK));
    image(&texture_white, left, H / 4, bar * g, 20 * P);
    white();
}

// ---- 16. The maps.

// Where objects go: the big map or the minimap.
struct MapView {
    // Decides which of the fields below count; the fields of the other map are left at 0.
    bool big;
    float left, top;         // big map: its top-left corner in pixels
    float corner_x, corner_z; // minimap: the window's corner in world blocks
};

// An object's pixel position (pinned to the minimap's edge), or false.
bool object_pixel(const MapView& view, float x, float z, bool pin, float out[2]) {
    if (view.big)
        return hud_big_map_pixel(x, z, view.left, view.top, HUD_BIG_MAP_SCALE * f.M, out);
    float d[2];
    if (!hud_minimap_offset(x, z, view.corner_x, view.corner_z, pin, d))
        return false;
    out[0] = f.W - 143 * f.P + f.P * d[0];
    out[1] = from_top(585) - f.P * d[1];
    return true;
}

// The big map is an overlay, in the menus' unit; the minimap is the HUD's.
float marker_size(const MapView& view) {
    return 12 * (view.big ? f.M : f.P);
}

void marker(const MapView& view, const Texture* t, float x, float z, float angle, bool pin) {
    float at[2];
    if (object_pixel(view, x, z, pin, at))
        image_turned(t, at[0], at[1], marker_size(view), marker_size(view), angle);
}

// The players' arrows, every one in its colour, in one draw call: a full
// team is dozens of them.
void draw_player_markers(const MapView& view) {
    constexpr int MARKERS = PLAYERS_MAX + 1; // and the camera's own
    static float vertices[MARKERS * 12], coords[MARKERS * 12];
    static uint32_t colors[MARKERS * 6];
    int n = 0;
    auto add = [&](float x, float z, float angle, uint32_t color) {
        float at[2];
        if (n == MARKERS || !object_pixel(view, x, z, false, at))
            return;
        texture_turned_triangles(at[0], at[1], marker_size(view), marker_size(view), angle, vertices + 12 * n,
                                 coords + 12 * n);
        for (int v = 0; v < 6; v++)
            colors[6 * n + v] = (color & 0xFFFFFF) | 0xFF000000u;
        n++;
    };
    const Player* local = player_local();
    bool free_flight = camera.mode == CAMERA_FREE;
    for (int i = 0; i < PLAYERS_MAX; i++) {
        const Player* p = &players[i];
        if (i == local_player_id || !p->connected || !p->alive || p->team == TEAM_SPECTATOR)
            continue;
        if (!free_flight && p->team != local->team)
            continue;
        add(p->position[0], p->position[2], player_turn(p), hud_team_color(p->team, COLOR_WHITE));
    }
    add(camera.x, camera.z, camera.yaw + PI_TURN, 0xFFFF00); // cyan: R 0, G 255, B 255
    if (n == 0)
        return;
    hud_stats.draw_calls++;
    texture_triangles_colored(&texture_player, vertices, coords, colors, 6 * n);
    white();
}

void draw_map_objects(const MapView& view) {
    const float s = marker_size(view);
    if (game_state.mode == MODE_CTF) {
        for (int team = 0; team < 2; team++) {
            if (!(game_state.ctf.intel_flags & (1 << team))) {
                color_rgb(hud_team_color(team, COLOR_WHITE));
                const float* p = game_state.ctf.intel[team].position;
                marker(view, &texture_intel, p[0], p[1], 0, true);
            }
            const float* b = game_state.ctf.base[team];
            float at[2];
            if (std::isfinite(b[0]) && std::isfinite(b[1]) && b[0] >= 0 && b[0] < MAP_SIZE_X && b[1] >= 0 &&
                b[1] < MAP_SIZE_Z && object_pixel(view, b[0], b[1], true, at)) {
                color_rgb(hud_color_scale(hud_team_color(team, COLOR_WHITE), 0.94f));
                rect_turned(at[0], at[1], s, s, 0);
                white();
                image_turned(&texture_medical, at[0], at[1], s, s, 0);
            }
        }
    } else if (game_state.mode == MODE_TC) {
        int count = std::min<int>(game_state.tc.territory_count, TERRITORY_COUNT_MAX);
        for (int i = 0; i < count; i++) {
            const WireTerritory& t = game_state.tc.territories[i];
            color_rgb(hud_color_scale(hud_team_color(t.team, COLOR_BLACK), 0.94f));
            marker(view, &texture_command, t.position[0], t.position[1], 0, true);
        }
    }

    draw_player_markers(view);
}

void draw_big_map() {
    const float W = f.W, P = f.M;
    const float m = HUD_BIG_MAP_SCALE * P; // pixels per block
    float L = (W - m * MAP_SIZE_X) / 2;
    float T = HUD_BIG_MAP_TOP * P;
    white();
    image(&overview_texture, L, T, m * MAP_SIZE_X, m * MAP_SIZE_Z);
    const float label_size = 16 * P, cell = 64 * m;
    char label[2] = {0, 0};
    for (int i = 0; i < 8; i++) {
        label[0] = (char)('A' + i);
        text_centered(L + cell * (i + 0.5f), T + label_size + 2 * P, label_size, label);
        label[0] = (char)('1' + i);
        text_centered(L - 10 * P, T - cell * (i + 0.5f) + label_size / 2, label_size, label);
    }
    tracers_draw_on_map(true, m, L, T);
    draw_map_objects(MapView{true, L, T, 0, 0});
}

void draw_minimap() {
    const float W = f.W, P = f.P;
    float cx = std::isfinite(camera.x) ? camera.x : 0, cz = std::isfinite(camera.z) ? camera.z : 0;
    int column = std::clamp((int)(cx / 64), 0, 7), row = std::clamp((int)(cz / 64), 0, 7);
    char cell[3] = {(char)('A' + column), (char)('1' + row), 0};
    color_rgb(hud_team_color(player_local()->team, COLOR_BLACK));
    text_centered(W - 79 * P, from_top(456), 20 * P, cell);
    color_f(0, 0, 0);
    rect(W - 144 * P, from_top(586), 130 * P, 130 * P);
    white();
    image_part(&overview_texture, W - 143 * P, from_top(585), 128 * P, 128 * P, (cx - 64) / 512, (cz - 64) / 512,
               0.25f, 0.25f);
    tracers_draw_on_map(false, P, cx - 64, cz - 64);
    draw_map_objects(MapView{false, 0, 0, cx - 64, cz - 64});
}

// ---- 17 to 20.

void draw_target_label() {
    int target, part;
    if (!hud_crosshair_target(&target, &part) || !valid_player(target))
        return;
    const char* word = hud_body_part_name(part);
    const Player* p = &players[target];
    const Player* local = player_local();
    // The name is shown to teammates and spectators only. Dropping this test would tell a player
    // which enemy is under the crosshair.
    if (!word || !(local->team == TEAM_SPECTATOR || local->team == p->team))
        return;
    char line[48];
    // The name is cut at 19 characters, so the longest line, with "torso", takes 27 and fits the
    // buffer.
    snprintf(line, sizeof line, "%.19s's %s", p->name, word);
    color_rgb(hud_team_color(p->team, COLOR_WHITE));
    small_centered(f.W / 2, 0.2f * f.H, 8 * f.P, line);
    white();
}

// The game's menu (Escape): rows to click or keys to press, each saying what
// it does; the rows' places are hud_pause_row_at's.
struct PauseRow {
    const char* text;
};
constexpr PauseRow PAUSE_ROWS[HUD_PAUSE_ROWS] = {
    {"Resume the game (Escape)"},
    {"Settings: the game goes on (S)"},
    {"Controls: keys and buttons (C)"},
    {"Leave the game: back to the server list (Y)"},
    {"Quit Cragmoor (Q)"},
};

// The rows' top, and the step between them, in units of P.
constexpr float PAUSE_TOP = 440, PAUSE_STEP = 40, PAUSE_ROW_HEIGHT = 32;

// Row i's box in window pixels, y up: from (x0, bottom) to (x1, top).
void pause_row_box(int i, float* x0, float* x1, float* bottom, float* top) {
    const float W = f.W, P = f.M;
    float half = std::min(W / 2 - 8 * P, 300 * P);
    *x0 = W / 2 - half;
    *x1 = W / 2 + half;
    *top = (PAUSE_TOP - PAUSE_STEP * (float)i) * P;
    *bottom = *top - PAUSE_ROW_HEIGHT * P;
}

void draw_quit_prompt() {
    const float W = f.W, H = f.H, P = f.M;
    glEnable(GL_BLEND); // (drawing text may have left it off)
    glColor4f(0, 0, 0, 0.5f);
    rect(0, H, W, H); // the game dimmed behind the menu
    color_rgb(COLOR_YELLOW);
    text_centered(W / 2, (PAUSE_TOP + 40) * P, 27 * P, "GAME MENU"); // under the kill feed's last line
    for (int i = 0; i < HUD_PAUSE_ROWS; i++) {
        float x0, x1, bottom, top;
        pause_row_box(i, &x0, &x1, &bottom, &top);
        bool hovered = hud_pause_row_at(pause_pointer_x, pause_pointer_y) == i || pause_selected == i;
        glEnable(GL_BLEND);
        glColor4f(hovered ? 0.45f : 0.15f, hovered ? 0.45f : 0.15f, hovered ? 0.3f : 0.15f, 0.85f);
        rect(x0, top, x1 - x0, top - bottom);
        color_rgb(i == HUD_PAUSE_QUIT ? COLOR_RED : COLOR_WHITE);
        text_centered(W / 2, top - 4 * P, 20 * P, PAUSE_ROWS[i].text);
    }
    float below = (PAUSE_TOP - PAUSE_STEP * HUD_PAUSE_ROWS) * P - 4 * P;
    if (build_mode_active()) {
        // The map being made is lost on leaving unless it was saved.
        char save[48];
        snprintf(save, sizeof save, "%s: SAVE THE MAP", build_hud_key_name(ACTION_SAVE_MAP));
        color_rgb(COLOR_RED);
        text((W - font_length(27 * P, save)) / 2, below, 27 * P, save);
        below -= 34 * P;
    }
    char line[48];
    int seconds = (int)(std::max<int64_t>(0, f.t - game_entered_at) / 1000); // this game's time, not the program's
    snprintf(line, sizeof line, "Playing for %im%is", seconds / 60, seconds % 60);
    white();
    text_centered(W / 2, below, 20 * P, line);
}

void draw_big_message() {
    if (!(big_message.duration > clock_seconds_between(big_message.start, f.t)))
        return;
    color_rgb(big_message.color);
    text_centered(f.W / 2, f.H / 2, 53 * f.M, big_message.text);
    white();
}

// At the right, under the minimap's cell name: the chat and the kill feed
// keep the left.
void draw_fps() {
    const float W = f.W, P = f.P;
    font_select(FONT_FIXEDSYS);
    white();
    char line[32];
    snprintf(line, sizeof line, "PING: %ims", network_ping());
    text_right(W - 15 * P, from_top(425), 20 * P, line);
    snprintf(line, sizeof line, "FPS: %i", fps);
    text_right(W - 15 * P, from_top(405), 20 * P, line);
}

// The player whose view the HUD shows, or -1.
int viewed_player() {
    if (camera.mode == CAMERA_FIRST_PERSON)
        return local_player_id;
    return valid_player(camera.followed) ? camera.followed : -1;
}

void draw_hud() {
    draw_selection();
    draw_screen_effects(); // under every text
    // The scoreboard and the big map take the screen: the chat's history,
    // the kill feed and build mode's help make way for them.
    // Build mode keeps no scores: no scoreboard, no team totals.
    bool building = build_mode_active();
    bool scores = key_down(ACTION_VIEW_SCORE) && !building;
    bool big_map = !scores && camera.mode != CAMERA_OVERVIEW && key_down(ACTION_VIEW_MAP);
    if (scores)
        draw_scoreboard();
    else if (camera.mode == CAMERA_OVERVIEW && !building)
        draw_team_totals();

    int viewed = viewed_player();
    bool watching = camera.mode == CAMERA_FOLLOW || (camera.mode == CAMERA_FREE && camera.following);
    if (watching)
        draw_followed(viewed);
    if ((camera.mode == CAMERA_FIRST_PERSON || watching) && viewed >= 0) {
        const Player* v = &players[viewed];
        bool local = viewed == local_player_id;
        if ((local_status.team_selection == SELECTION_NONE || !local) && !quit_prompt)
            draw_aim(v, local); // the scope and the crosshair do not hide a menu
        if (local && settings.damage_direction)
            draw_damage_direction(v);
        draw_health(v, local);
        draw_ammunition(v, local);
        if (v->tool == TOOL_BLOCK)
            draw_palette(v);
    }
    draw_text_area(!scores && !big_map && !quit_prompt); // the game's menu covers the history
    draw_capture_bar();
    if (camera.mode != CAMERA_OVERVIEW) {
        if (big_map)
            draw_big_map();
        else if (!scores)
            draw_minimap(); // the scoreboard's right column reaches its corner
    }
    draw_target_label();
    build_hud_draw(f.W, f.H, f.P, !scores && !big_map && camera.mode != CAMERA_OVERVIEW && !quit_prompt); // not over the menus
    if (quit_prompt)
        draw_quit_prompt();
    draw_big_message();
}

} // namespace

// ---- Checked conversions.

uint32_t hud_team_color(int team, uint32_t fallback) {
    // Anything but team 0 and 1, spectators included, gets the caller's fallback, and the team
    // array is not read.
    if (team != 0 && team != 1)
        return fallback;
    const uint8_t* c = game_state.teams[team].color;
    return (uint32_t)c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16;
}

uint32_t hud_color_scale(uint32_t color, float factor) {
    uint32_t out = 0;
    for (int i = 0; i < 3; i++) {
        float c = (float)(color >> (8 * i) & 0xFF) * factor;
        // Clamped before the conversion, since a byte above 255 would spill into the next colour.
        // Scaling 200 by 0.94 gives 188. A factor that is not a number gives 0.
        int v = c > 255.0f ? 255 : c > 0.0f ? (int)c : 0;
        out |= (uint32_t)v << (8 * i);
    }
    return out;
}

float hud_scoreboard_row_step(int rows) {
    // Rows of 20 from under the headers down to the chat's input line;
    // more rows than fit share the height.
    constexpr float ROOM = HUD_SCORE_ROWS_TOP - HUD_SCORE_ROWS_BOTTOM;
    if (rows <= 0 || rows * 20.0f <= ROOM)
        return 20.0f;
    return ROOM / (float)rows;
}

float hud_loading_fraction(int received, int announced) {
    // Without an announced size there is nothing to divide by, and the bar stays empty.
    if (announced < 1 || received <= 0)
        return 0.0f;
    float g = (float)received / (float)announced;
    // More bytes than announced still count as a full bar, so the grey part never gets a negative
    // width.
    return g > 1.0f ? 1.0f : g;
}

static bool on_map(float x, float z) {
    // The far edges count as on the map, and the checks for finite values keep bad positions away
    // from the pixel arithmetic.
    return std::isfinite(x) && std::isfinite(z) && x >= 0 && x <= MAP_SIZE_X && z >= 0 && z <= MAP_SIZE_Z;
}

bool hud_big_map_pixel(float x, float z, float left, float top, float scale, float out[2]) {
    if (!on_map(x, z))
        return false;
    out[0] = left + scale * x;
    // z grows down the map while pixels grow upwards, so it is subtracted: with top 500 and scale
    // 1, z = 20 lands at 480.
    out[1] = top - scale * z;
    return true;
}

bool hud_minimap_offset(float x, float z, float corner_x, float corner_z, bool pin, float out[2]) {
    if (!on_map(x, z) || !std::isfinite(corner_x) || !std::isfinite(corner_z))
        return false;
    float dx = x - corner_x, dz = z - corner_z;
    // A pinned object outside the window is moved to its edge, so dx = -30 becomes 0 and the icon
    // shows the direction. An unpinned one must lie strictly inside, or it is not drawn.
    if (pin) {
        dx = std::clamp(dx, 0.0f, 128.0f);
        dz = std::clamp(dz, 0.0f, 128.0f);
    } else if (!(dx > 0 && dx < 128 && dz > 0 && dz < 128)) {
        return false;
    }
    out[0] = dx;
    out[1] = dz;
    return true;
}

const char* hud_body_part_name(int part) {
    static constexpr const char* PARTS[] = {"torso", "head", "arms", "legs"};
    // An unknown part gives null, and draw_target_label then writes no label.
    return part >= 0 && part < 4 ? PARTS[part] : nullptr;
}

const Texture* hud_scope_texture(int weapon) {
    switch (weapon) {
    case WEAPON_RIFLE: return &texture_gun_semi;
    case WEAPON_SMG: return &texture_gun_smg;
    case WEAPON_SHOTGUN: return &texture_gun_shotgun;
    // No scope is a valid answer: draw_aim falls back to the crosshair.
    default: return nullptr;
    }
}

const Texture* hud_ammo_texture(int weapon) {
    switch (weapon) {
    case WEAPON_RIFLE: return &texture_ammo_semi;
    case WEAPON_SMG: return &texture_ammo_smg;
    case WEAPON_SHOTGUN: return &texture_ammo_shotgun;
    default: return nullptr;
    }
}

uint32_t hud_fog_color() {
    uint32_t out = 0;
    for (int i = 0; i < 3; i++) {
        float c = fog_color[i] * 255.0f;
        // Each part is clamped before it is packed, in the same layout as hud_team_color, with red
        // in the lowest byte.
        int v = c > 255.0f ? 255 : c > 0.0f ? (int)c : 0;
        out |= (uint32_t)v << (8 * i);
    }
    return out;
}

// ---- The screen's callbacks.

void hud_game_on_enter() {
    bool back = returning;
    returning = false;
    if (!back) {
        game_entered_at = clock_ms();
        chat_close();
    }
    quit_prompt = back && return_to_menu;
    pause_selected = -1;
    controls_release_all(); // a release that went to another screen
    hud_cursor_mode(quit_prompt ? CURSOR_FREE : CURSOR_CAPTURED);
}

void hud_game_return(bool with_menu) {
    returning = true;
    return_to_menu = with_menu;
    hud_switch(&screen_game);
}

void hud_game_on_leave() {
    controls_release_all(); // the release will go to another screen
}

void hud_cursor_mode(int mode) {
    if (mode == CURSOR_CAPTURED)
        hud_game_mouse_resync();
    // With no window there is nothing to switch, and the call does nothing more.
    if (window_handle())
        window_mouse_mode(mode);
}

int hud_pause_row_at(double x, double y) {
    if (f.H <= 0)
        return -1;
    float up = f.H - (float)y;
    for (int i = 0; i < HUD_PAUSE_ROWS; i++) {
        float x0, x1, bottom, top;
        pause_row_box(i, &x0, &x1, &bottom, &top);
        if (x >= x0 && x <= x1 && up >= bottom && up <= top)
            return i;
    }
    return -1;
}

void hud_pause_pointer(double x, double y) {
    pause_pointer_x = x;
    pause_pointer_y = y;
}

void hud_game_flip_quit_prompt() {
    quit_prompt = !quit_prompt;
    pause_selected = -1;
    hud_cursor_mode(quit_prompt ? CURSOR_FREE : CURSOR_CAPTURED);
}

namespace {

// Every text size the game screen draws, in units of P (window height /
// 600), by face; the scoreboard's rows, whose size follows the player
// count, are baked when first shown.
struct TextSize {
    int face;
    float size;
};
// A size added to the drawing code above belongs here too, as a size missing from this list is not
// prepared in advance.
constexpr TextSize GAME_TEXT_SIZES[] = {
    {FONT_FIXEDSYS, 18}, {FONT_FIXEDSYS, 20}, {FONT_FIXEDSYS, 27}, {FONT_FIXEDSYS, 53}, {FONT_TERMINAL, 8},
    {FONT_FIXEDSYS, HUD_CHAT_SIZE}, {FONT_FIXEDSYS, 16}, // chat lines; the big map's grid labels
};

} // namespace

void hud_game_bake_fonts() {
    float P = (float)settings.yres / 600.0f;
    int face = font_selected();
    for (float scale : {1.0f, (float)hud_scale_percent() / 100.0f}) {
        for (const TextSize& t : GAME_TEXT_SIZES) {
            font_select(t.face);
            font_find(t.size * P * scale);
        }
        if (hud_scale_percent() == 100)
            break;
    }
    font_select(face);
}

int hud_scale_percent() {
    return std::clamp(settings.hud_scale, CONFIG_MIN_HUD_SCALE, CONFIG_MAX_HUD_SCALE);
}

void hud_game_draw_2d(mu_Context* ui, float scale_x, float scale_y) {
    (void)ui;
    hud_stats.frames++;
    int64_t now = clock_ms();
    float hud = (float)hud_scale_percent() / 100.0f;
    f = Frame{(float)settings.xres, (float)settings.yres, scale_x, scale_y * hud, scale_y, now, clock_animation_seconds(now)};
    const Player* local = player_local();
    screen_game.draws_local_player =
        local->team != TEAM_SPECTATOR &&
        (local_status.team_selection == SELECTION_NONE || camera.mode != CAMERA_FIRST_PERSON);

    font_select(FONT_FIXEDSYS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (key_down(ACTION_NETWORK_STATS))
        draw_network_stats();
    if (network_map_loading) {
        draw_loading();
    } else {
        if (key_down(ACTION_HIDE_HUD)) {
            glDisable(GL_BLEND);
            return;
        }
        draw_hud();
    }
    if (settings.show_fps)
        draw_fps();
    glDisable(GL_BLEND);
    white();
}

namespace {

// Moves the model so that it turns about its own centre.
void center_model(const Kv6Model* m, float scale) {
    // Model axes differ from world axes: the model's z is the vertical one and goes into the
    // middle place. Call this after the rotation is set, so that the shift applies to the model
    // before it turns.
    matrix_translate(scale * (m->xpivot - m->xsiz / 2.0f), scale * (m->zpivot - m->zsiz / 2.0f),
                     scale * (m->ypivot - m->ysiz / 2.0f));
}

void draw_model(Kv6Model* m, int team) {
    // The matrix has to be sent before the draw, because the matrix calls before it change only
    // the copy held by the program.
    matrix_send_modelview();
    kv6_draw(m, team);
}

Kv6Model* gun_model(int weapon) {
    // The gun models follow MODEL_SEMI in the order of the weapon numbers; a number outside gives
    // null.
    return weapon >= 0 && weapon < WEAPON_COUNT ? &models[MODEL_SEMI + weapon] : nullptr;
}

void draw_tool_bar() {
    const Player* local = player_local();
    Kv6Model* gun = gun_model(local->weapon);
    struct Item {
        int tool;
        Kv6Model* model;
        bool shown;
    } items[4] = {
        {TOOL_SPADE, &models[MODEL_SPADE], true},
        {TOOL_BLOCK, &models[MODEL_BLOCK], local_status.blocks > 0},
        {TOOL_GUN, gun, gun && local_status.magazine + local_status.reserve > 0},
        {TOOL_GRENADE, &models[MODEL_GRENADE], local_status.grenades > 0},
    };
    uint32_t block = player_block_color(local);
    models[MODEL_BLOCK].red = (block & 0xFF) / 255.0f;
    models[MODEL_BLOCK].green = (block >> 8 & 0xFF) / 255.0f;
    models[MODEL_BLOCK].blue = (block >> 16 & 0xFF) / 255.0f;
    for (int i = 0; i < 4; i++) {
        if (!items[i].shown)
            continue;
        bool held = local->tool == items[i].tool;
        matrix_identity();
        matrix_translate(-2.25f, held ? -2.0f : -1.5f, -6.0f);
        matrix_translate(1.5f * i, 0, 0);
        matrix_rotate(f.spin * 57.4f, 0, 1, 0);
        center_model(items[i].model, 0.05f);
        if (held)
            matrix_scale_uniform(1.5f);
        draw_model(items[i].model, local->team);
    }
}

void draw_team_menu() {
    hud_draw_menu_players();
}

void draw_weapon_menu() {
    for (int weapon = 0; weapon < WEAPON_COUNT; weapon++) {
        Kv6Model* m = gun_model(weapon);
        matrix_identity();
        matrix_translate(-1.5f + 1.5f * weapon, -1.25f, -3.25f);
        matrix_rotate(f.spin * 90.0f, 0, 1, 0);
        center_model(m, m->scale);
        draw_model(m, TEAM_SPECTATOR);
    }
}

// The carried intel or the territory at hand, at the lower left.
void draw_objective() {
    const Player* local = player_local();
    Kv6Model* m = nullptr;
    int team = TEAM_SPECTATOR;
    if (game_state.mode == MODE_CTF && (local->team == 0 || local->team == 1)) {
        int other = 1 - local->team;
        if ((game_state.ctf.intel_flags & (1 << other)) && game_state.ctf.intel[other].holder == local_player_id) {
            m = &models[MODEL_INTEL];
            team = other;
        }
    } else if (game_state.mode == MODE_TC) {
        int count = std::min<int>(game_state.tc.territory_count, TERRITORY_COUNT_MAX);
        for (int i = 0; i < count && !m; i++) {
            const WireTerritory& t = game_state.tc.territories[i];
            float at[3];
            protocol_position_to_world(t.position, at);
            float dx = local->position[0] - at[0];
            float dy = local->position[1] - at[1];
            float dz = local->position[2] - at[2];
            if (dx * dx + dy * dy + dz * dz <= 400.0f) {
                m = &models[MODEL_COMMAND_POST];
                team = t.team;
            }
        }
    }
    if (!m)
        return; // nothing carried, no territory near: no marker
    const float W = f.W, H = f.H;
    glViewport((GLint)(-0.4f * W), (GLint)(0.2f * H), (GLsizei)W, (GLsizei)H);
    matrix_identity();
    matrix_translate(0, -(m->zsiz / 2.0f + m->zpivot) * m->scale, -10.0f);
    matrix_rotate(f.spin * 90.0f, 0, 1, 0);
    draw_model(m, team);
    glViewport(0, 0, (GLsizei)W, (GLsizei)H);
}

} // namespace

void hud_game_draw_3d() {
    f.W = (float)settings.xres;
    f.H = (float)settings.yres;
    f.t = clock_ms();
    f.spin = clock_animation_seconds(f.t);
    glDepthRange(0.0, 0.05);
    matrix_select(projection_matrix);
    matrix_identity();
    matrix_perspective(70.0f, f.H > 0 ? f.W / f.H : 1.0f, 0.1f, 128.0f);
    matrix_send_projection();
    matrix_select(view_matrix);
    matrix_identity();
    matrix_select(model_matrix);
    matrix_identity();
    if (!network_map_loading) {
        kv6_light_at(-1, -1, -1);
        const Player* local = player_local();
        if (camera.mode == CAMERA_FIRST_PERSON && local->switching)
            draw_tool_bar();
        if (local_status.team_selection == SELECTION_TEAM)
            draw_team_menu();
        else if (local_status.team_selection == SELECTION_WEAPON)
            draw_weapon_menu();
        draw_objective();
    }
    matrix_identity();
    glDepthRange(0.0, 1.0);
}

// ---- Calls into the sound and weapon modules.

void hud_sound_local(HudSound sound) {
    // The order must match that of HudSound, whose value is used directly as the index.
    static constexpr int IDS[] = {SOUND_SWITCH, SOUND_PIN, SOUND_EMPTY, SOUND_BEEP1, SOUND_BEEP2};
    sound_create(true, IDS[sound], 0, 0, 0);
}

void hud_volume(float gain) {
    sound_volume(gain);
}

void hud_draw_menu_players() {
    // A blank, alive player of each team, facing along x and turned a little
    // towards the middle.
    static Player blank;
    for (int team = 0; team < 2; team++) {
        // One player object serves both teams, so it is reset on each pass and nothing carries
        // over from the first.
        player_reset(&blank);
        blank.alive = blank.connected = 1;
        blank.team = (uint8_t)team;
        // Both the orientation and its smoothed copy are set, so the figure does not face two ways
        // at once.
        blank.orientation[0] = blank.orientation_smooth[0] = 1;
        matrix_identity();
        matrix_translate(team ? 1.4f : -1.4f, -2.0f, -3.0f);
        // The two angles lie 22.5 degrees to either side of -90, which turns the figures
        // symmetrically.
        matrix_rotate(team ? -112.5f : -67.5f, 0, 1, 0);
        player_render(&blank, -1, nullptr, true, nullptr);
    }
}

int64_t hud_local_last_shot() {
    return weapon_state.last_shot;
}

bool hud_crosshair_target(int* player, int* part) {
    // A negative number means that nobody is under the crosshair; the outputs are then left as
    // they were, so callers must look at the result first.
    if (weapon_target_player < 0)
        return false;
    *player = weapon_target_player;
    *part = weapon_target_part;
    return true;
}

void hud_weapon_reload() {
    weapon_reload();
}


// build_edit: the running edit, its messages and the undo history.
#include "game/build_edit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>

#include "base/log.h"
#include "world/map.h"
#include "net/network.h"
#include "net/network_protocol.h"
#include "game/player.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Change {
    uint32_t cell;
    int32_t before, after; // -1 air
};

// One undo step: the cells it changed, in column order (z, then x, then
// height), with their colours before and after.
struct Step {
    std::vector<Change> changes;
};

// What the running edit works through, a column at a time.
struct Job {
    bool running = false;
    const char* what = "";
    // A box and its colour function ...
    bool box = false;
    int min[3], max[3];
    BuildColorFunction color = nullptr;
    const void* context = nullptr;
    // ... or a list of cells in column order: `list` (own cells) or the
    // changes of an undo step, taking their colour before or after.
    std::vector<Change> list;
    const std::vector<Change>* changes = nullptr;
    bool take_before = false;
    // ... or a copy of the box, gathered here and handed over at the end.
    bool copying = false;
    BuildClipboard copy;
    BuildClipboard* copy_into = nullptr;
    void (*copied)() = nullptr;
    size_t done = 0, total = 0;   // columns of a box, entries of a list
    // Where the changes go: the newest undo step, or one moving between the
    // undo and redo stacks when it ends.
    bool record = false;
    int moves = 0;                // +1 undo -> redo, -1 redo -> undo
    Step step;
    int32_t sent_color = -1;      // the colour the server holds for us now
    uint32_t player_color = 0;    // the player's own, put back at the end
};

Job job;
std::deque<Step> undo_steps, redo_steps;
char progress[96];

const std::vector<Change>& list_of(const Job& j) {
    return j.changes ? *j.changes : j.list;
}

uint32_t local_color() {
    const Player* p = player_local();
    return (uint32_t)p->block_color[0] | (uint32_t)p->block_color[1] << 8 | (uint32_t)p->block_color[2] << 16;
}

// The cell's colour now (program form), -1 for air. Under the read lock.
int32_t current(int x, int y, int z) {
    int depth = map_depth_of(y);
    if (!store_is_solid(&map_store, x, z, depth))
        return -1;
    uint32_t stored = MAP_DEFAULT_COLOR;
    store_find_color(&map_store, x, z, depth, &stored);
    return (int32_t)map_color_swap(stored);
}

void send_color(int32_t color) {
    if (job.sent_color == color)
        return;
    PacketSetColor m {};
    m.player_id = local_player_id;
    m.bgr[0] = (uint8_t)(color >> 16);
    m.bgr[1] = (uint8_t)(color >> 8);
    m.bgr[2] = (uint8_t)color;
    network_send_packet(PACKET_SET_COLOR, m);
    job.sent_color = color;
}

void send_action(int action, int x, int y, int z) {
    const MapCell wire = protocol_cell_to_wire({x, y, z});
    network_send_packet(PACKET_BLOCK_ACTION, PacketBlockAction {local_player_id, (uint8_t)action, wire.x, wire.y, wire.z});
}

void send_line(int x, int y1, int y2, int z) {
    PacketBlockLine m {};
    m.player_id = local_player_id;
    const MapCell start = protocol_cell_to_wire({x, y1, z}), end = protocol_cell_to_wire({x, y2, z});
    m.start[0] = start.x, m.start[1] = start.y, m.start[2] = start.z;
    m.end[0] = end.x, m.end[1] = end.y, m.end[2] = end.z;
    network_send_packet(PACKET_BLOCK_LINE, m);
}

// One column's wanted colours (BUILD_KEEP: untouched) into changes and
// messages; returns the messages sent.
int handle_column(int x, int z, const int32_t want[64]) {
    int32_t before[64];
    {
        std::shared_lock lock(map_lock);
        for (int y = BUILD_MIN_HEIGHT; y < 64; y++)
            before[y] = want[y] == BUILD_KEEP ? BUILD_KEEP : current(x, y, z);
    }
    bool changed[64] = {};
    for (int y = BUILD_MIN_HEIGHT; y < 64; y++)
        if (want[y] != BUILD_KEEP && want[y] != before[y]) {
            changed[y] = true;
            if (job.record)
                job.step.changes.push_back({build_cell(x, y, z), before[y], want[y]});
        }
    int sent = 0;
    // Digs from the top down, three at a time where three follow each other.
    for (int y = 63; y >= BUILD_MIN_HEIGHT;) {
        if (!(changed[y] && want[y] == -1)) {
            y--;
            continue;
        }
        int run = 0;
        while (y - run >= BUILD_MIN_HEIGHT && changed[y - run] && want[y - run] == -1)
            run++;
        int top = y;
        for (; run >= 3; run -= 3, top -= 3, sent++)
            send_action(2, x, top - 1, z);
        for (; run > 0; run--, top--, sent++)
            send_action(1, x, top, z);
        y = top;
    }
    // Builds from the bottom up: a line for each run of air cells of one
    // colour, a build for each solid cell that takes another colour.
    for (int y = BUILD_MIN_HEIGHT; y < 64;) {
        if (!(changed[y] && want[y] >= 0)) {
            y++;
            continue;
        }
        int32_t color = want[y];
        send_color(color);
        if (before[y] != -1) {
            send_action(0, x, y, z);
            sent++;
            y++;
            continue;
        }
        int end = y;
        while (end + 1 < 64 && changed[end + 1] && want[end + 1] == color && before[end + 1] == -1)
            end++;
        if (end == y)
            send_action(0, x, y, z);
        else
            send_line(x, y, end, z);
        sent++;
        y = end + 1;
    }
    return sent;
}

// The next column of a box; false when none is left.
bool next_box_column(int* messages) {
    int sx = job.max[0] - job.min[0] + 1;
    if (job.done >= job.total)
        return false;
    int x = job.min[0] + (int)(job.done % (size_t)sx), z = job.min[2] + (int)(job.done / (size_t)sx);
    job.done++;
    int32_t want[64];
    std::fill(want, want + 64, BUILD_KEEP);
    for (int y = std::max(job.min[1], BUILD_MIN_HEIGHT); y <= job.max[1]; y++)
        want[y] = job.color(job.context, x, y, z);
    *messages += handle_column(x, z, want);
    return true;
}

bool next_list_column(int* messages) {
    const std::vector<Change>& list = list_of(job);
    if (job.done >= job.total)
        return false;
    uint32_t column = list[job.done].cell & 0x3FFFF;
    int32_t want[64];
    std::fill(want, want + 64, BUILD_KEEP);
    while (job.done < job.total && (list[job.done].cell & 0x3FFFF) == column) {
        const Change& c = list[job.done++];
        want[build_cell_y(c.cell)] = job.take_before ? c.before : c.after;
    }
    *messages += handle_column(build_cell_x(column), build_cell_z(column), want);
    return true;
}

// The next column of a copy, bottom to top into the clipboard's layout.
bool next_copy_column() {
    int sx = job.max[0] - job.min[0] + 1;
    if (job.done >= job.total)
        return false;
    int dx = (int)(job.done % (size_t)sx), dz = (int)(job.done / (size_t)sx);
    job.done++;
    const int* s = job.copy.size;
    std::shared_lock lock(map_lock);
    for (int dy = 0; dy < s[1]; dy++)
        job.copy.cells[(size_t)dx + (size_t)s[0] * ((size_t)dz + (size_t)s[2] * (size_t)dy)] =
            current(job.min[0] + dx, job.min[1] + dy, job.min[2] + dz);
    return true;
}

void finish_copy(bool whole) {
    log_info("Build mode: %s %s, %d x %d x %d", job.what, whole ? "done" : "stopped", job.copy.size[0],
             job.copy.size[1], job.copy.size[2]);
    void (*done)() = whole ? job.copied : nullptr;
    if (whole)
        *job.copy_into = std::move(job.copy);
    job = Job {};
    if (done)
        done();
}

size_t history_cells() {
    size_t n = 0;
    for (const Step& s : undo_steps)
        n += s.changes.size();
    for (const Step& s : redo_steps)
        n += s.changes.size();
    return n;
}

// Keeps the newest BUILD_HISTORY steps within BUILD_HISTORY_CELLS cells.
void trim_history() {
    while (undo_steps.size() > (size_t)BUILD_HISTORY)
        undo_steps.pop_front();
    while (history_cells() > BUILD_HISTORY_CELLS && !redo_steps.empty())
        redo_steps.pop_front();
    while (history_cells() > BUILD_HISTORY_CELLS && undo_steps.size() > 1)
        undo_steps.pop_front();
}

void finish_job() {
    send_color((int32_t)job.player_color);
    log_info("Build mode: %s done, %zu cells changed", job.what, job.record ? job.step.changes.size() : list_of(job).size());
    if (job.record && !job.step.changes.empty()) {
        redo_steps.clear();
        undo_steps.push_back(std::move(job.step));
    } else if (job.moves > 0) {
        redo_steps.push_back(std::move(undo_steps.back()));
        undo_steps.pop_back();
    } else if (job.moves < 0) {
        undo_steps.push_back(std::move(redo_steps.back()));
        redo_steps.pop_back();
    }
    trim_history();
    job = Job {};
}

void start_job(const char* what) {
    job.running = true;
    job.what = what;
    job.player_color = local_color();
    job.sent_color = (int32_t)job.player_color;
}

bool column_order(const Change& a, const Change& b) {
    uint32_t ka = (a.cell >> 9 & 511) << 15 | (a.cell & 511) << 6 | (a.cell >> 18 & 63);
    uint32_t kb = (b.cell >> 9 & 511) << 15 | (b.cell & 511) << 6 | (b.cell >> 18 & 63);
    return ka < kb;
}

// Undo or redo the newest step of `from`.
bool replay_step(std::deque<Step>& from, bool take_before, int moves, const char* what) {
    if (job.running || from.empty())
        return false;
    job = Job {};
    start_job(what);
    job.changes = &from.back().changes;
    job.take_before = take_before;
    job.total = job.changes->size();
    job.moves = moves;
    return true;
}

} // namespace

bool build_cell_editable(int x, int y, int z) {
    return x >= 0 && x < MAP_SIZE_X && z >= 0 && z < MAP_SIZE_Z && y >= BUILD_MIN_HEIGHT && y < MAP_SIZE_Y;
}

bool build_edit_box(const int min[3], const int max[3], BuildColorFunction color, const void* context,
                    const char* what) {
    if (job.running)
        return false;
    job = Job {};
    const int lo[3] = {0, BUILD_MIN_HEIGHT, 0}, hi[3] = {MAP_SIZE_X - 1, MAP_SIZE_Y - 1, MAP_SIZE_Z - 1};
    for (int a = 0; a < 3; a++) {
        job.min[a] = std::clamp(std::min(min[a], max[a]), lo[a], hi[a]);
        job.max[a] = std::clamp(std::max(min[a], max[a]), lo[a], hi[a]);
    }
    if (std::max(max[1], min[1]) < BUILD_MIN_HEIGHT)
        return true; // below what may be edited: nothing to do
    start_job(what);
    job.box = true;
    job.color = color;
    job.context = context;
    job.total = (size_t)(job.max[0] - job.min[0] + 1) * (size_t)(job.max[2] - job.min[2] + 1);
    job.record = true;
    return true;
}

bool build_edit_cells(const std::vector<BuildTarget>& targets, const char* what) {
    if (job.running)
        return false;
    job = Job {};
    for (const BuildTarget& t : targets) {
        int x = build_cell_x(t.cell), y = build_cell_y(t.cell), z = build_cell_z(t.cell);
        if (build_cell_editable(x, y, z) && t.cell < (1u << 24))
            job.list.push_back({t.cell, 0, t.color < 0 ? -1 : (int32_t)(t.color & 0xFFFFFF)});
    }
    std::stable_sort(job.list.begin(), job.list.end(), column_order);
    // A cell listed twice takes its last colour.
    std::vector<Change> unique;
    for (size_t i = 0; i < job.list.size(); i++)
        if (i + 1 == job.list.size() || job.list[i + 1].cell != job.list[i].cell)
            unique.push_back(job.list[i]);
    job.list.swap(unique);
    start_job(what);
    job.total = job.list.size();
    job.record = true;
    return true;
}

bool build_edit_copy(const int min[3], const int max[3], BuildClipboard* into, void (*done)()) {
    if (job.running)
        return false;
    job = Job {};
    const int hi[3] = {MAP_SIZE_X - 1, MAP_SIZE_Y - 1, MAP_SIZE_Z - 1};
    for (int a = 0; a < 3; a++) {
        job.min[a] = std::clamp(std::min(min[a], max[a]), 0, hi[a]);
        job.max[a] = std::clamp(std::max(min[a], max[a]), 0, hi[a]);
        job.copy.size[a] = job.max[a] - job.min[a] + 1;
    }
    start_job("Copying");
    job.copying = true;
    job.copy.cells.assign((size_t)job.copy.size[0] * (size_t)job.copy.size[1] * (size_t)job.copy.size[2], -1);
    job.copy_into = into;
    job.copied = done;
    job.total = (size_t)job.copy.size[0] * (size_t)job.copy.size[2];
    return true;
}

void build_edit_step(double budget_seconds) {
    if (!job.running)
        return;
    Clock::time_point start = Clock::now();
    auto budget = std::chrono::duration<double>(budget_seconds);
    int messages = 0;
    do {
        if (job.copying) {
            if (!next_copy_column() || job.done >= job.total) {
                finish_copy(true);
                return;
            }
        } else if (!(job.box ? next_box_column(&messages) : next_list_column(&messages))) {
            finish_job();
            return;
        }
    } while (messages < BUILD_FRAME_MESSAGES && Clock::now() - start < budget);
}

bool build_edit_busy() {
    return job.running;
}

const char* build_edit_progress() {
    if (!job.running)
        return "";
    double share = job.total ? (double)job.done / (double)job.total : 1.0;
    snprintf(progress, sizeof progress, "%s: %d%% (%zu of %zu %s)", job.what, (int)(share * 100.0), job.done, job.total,
             job.box || job.copying ? "columns" : "cells");
    return progress;
}

void build_edit_cancel() {
    if (!job.running)
        return;
    if (job.copying) {
        finish_copy(false);
        return;
    }
    job.total = job.done;
    job.moves = 0; // a step half undone stays where it was
    finish_job();
}

bool build_edit_undo() {
    return replay_step(undo_steps, true, +1, "Undoing");
}

bool build_edit_redo() {
    return replay_step(redo_steps, false, -1, "Redoing");
}

int build_edit_undo_steps() {
    return (int)undo_steps.size();
}

int build_edit_redo_steps() {
    return (int)redo_steps.size();
}

void build_edit_reset() {
    job = Job {};
    undo_steps.clear();
    redo_steps.clear();
}

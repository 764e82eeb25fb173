// build_tools: the build keys and buttons, the bulk tools and their targets.
#include "game/build_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "game/build_edit.h"
#include "game/build_save.h"
#include "world/camera.h"
#include "base/config.h"
#include "base/log.h"
#include "world/map.h"
#include "net/network_protocol.h"
#include "game/player.h"
#include "game/weapon.h"
#include "base/clock.h"

namespace {

constexpr float MARK_IN_AIR = 8.0f; // a mark with nothing under the crosshair: this far ahead
constexpr int64_t COUNT_EVERY_MS = 250;

char message[128];
int64_t message_time = -100000;

// Held buttons repeat; a line is dragged with the secondary one.
bool primary_held, line_active;
// World cell where the secondary button went down; it holds a usable start only while line_active
// is set.
int line_start[3];
int64_t next_repeat;

int64_t counted_blocks;
// Far enough in the past that the first count is not answered from the still empty cache.
int64_t counted_at = -100000;
BuildBox counted_box;

// The colours of the running fill and paste (build_edit keeps a pointer).
struct FillContext {
    int32_t color;
};
// Static because the edit reads it through its pointer over many frames; it may change only while
// no edit runs.
FillContext fill_context;
struct PasteContext {
    int origin[3];
    int size[3];     // the pasted box's sizes (turned)
    int rotation;
    // A copy of its own, so that turning or replacing the clipboard cannot change a paste halfway.
    BuildClipboard copy; // the clipboard as it was at the paste
};
PasteContext paste_context;

int32_t fill_color(const void* context, int, int, int) {
    return static_cast<const FillContext*>(context)->color;
}

int32_t air_color(const void*, int, int, int) {
    return -1;
}

// The clipboard cell at (px, py, pz) of the box pasted with `rotation`
// quarter turns: the cell turned back; BUILD_KEEP outside.
int32_t turned_cell(const BuildClipboard& copy, int rotation, int px, int py, int pz) {
    const int* s = copy.size;
    int dx = px, dz = pz;
    // Maps a cell of the turned box back to the clipboard. With a clipboard 4 wide and 2 deep and
    // one quarter turn, the pasted box is 2 wide and 4 deep: its cell (0, 0) reads clipboard x 0,
    // z 1, and its cell (1, 3) reads x 3, z 0.
    switch (rotation) {
    case 1: dx = pz, dz = s[2] - 1 - px; break;
    case 2: dx = s[0] - 1 - px, dz = s[2] - 1 - pz; break;
    case 3: dx = s[0] - 1 - pz, dz = px; break;
    default: break;
    }
    // Checked after turning back, so the clipboard's own sizes are the right limits for each
    // rotation.
    if (dx < 0 || dx >= s[0] || py < 0 || py >= s[1] || dz < 0 || dz >= s[2])
        return BUILD_KEEP;
    // x runs fastest, then z, then y: in a clipboard 4 wide, 3 high and 2 deep, the cell x 1, y 2,
    // z 1 is at 1 + 4 * (1 + 2 * 2) = 21 of 24.
    size_t at = (size_t)dx + (size_t)s[0] * ((size_t)dz + (size_t)s[2] * (size_t)py);
    return at < copy.cells.size() ? copy.cells[at] : BUILD_KEEP;
}

// The pasted cell at (x, y, z) of the map.
int32_t paste_color(const void* context, int x, int y, int z) {
    const PasteContext& p = *static_cast<const PasteContext*>(context);
    return turned_cell(p.copy, p.rotation, x - p.origin[0], y - p.origin[1], z - p.origin[2]);
}

uint32_t player_color() {
    const Player* p = player_local();
    return (uint32_t)p->block_color[0] | (uint32_t)p->block_color[1] << 8 | (uint32_t)p->block_color[2] << 16;
}

// Measures from the camera to the middle of the cell, and compares squares to spare the root.
bool within_fog(int x, int y, int z) {
    float dx = x + 0.5f - camera.x, dy = y + 0.5f - camera.y, dz = z + 0.5f - camera.z;
    float reach = settings.render_distance;
    return dx * dx + dy * dy + dz * dz < reach * reach;
}

// Leaves `cell` untouched when the ray finds nothing or the cell lies beyond the render distance.
bool cast(int mode, int cell[3]) {
    float d[3];
    camera_direction(d);
    RayCastResult* r = voxel_ray_cast(mode, camera.x, camera.y, camera.z, d[0], d[1], d[2]);
    if (!r || !within_fog(r->x, r->y, r->z))
        return false;
    cell[0] = r->x;
    cell[1] = r->y;
    cell[2] = r->z;
    return true;
}

// An edit could not start: one is running.
bool busy(bool started) {
    // Passes the result of the start through, so callers can report and return in one step.
    if (!started)
        build_tools_say("An edit is still running");
    return started;
}

// Even one block goes through build_edit_cells, so it gets its undo step and is refused while
// another edit runs.
bool single(int x, int y, int z, int32_t color, const char* what) {
    if (!build_cell_editable(x, y, z))
        return false;
    return busy(build_edit_cells({{build_cell(x, y, z), color}}, what));
}

void build_at_target() {
    int cell[3];
    if (build_tools_empty_target(cell) && !weapon_cell_in_player(player_local(), cell))
        single(cell[0], cell[1], cell[2], (int32_t)player_color(), "Building");
}

void dig_at_target() {
    int cell[3];
    if (build_tools_solid_target(cell))
        single(cell[0], cell[1], cell[2], -1, "Digging");
}

// Reads the tool at each call, so changing it while the button is held changes what the next
// repeat does.
void use_held_tool() {
    if (player_local()->tool == TOOL_BLOCK)
        build_at_target();
    else if (player_local()->tool == TOOL_SPADE)
        dig_at_target();
}

void finish_line() {
    int end[3];
    if (!build_tools_empty_target(end))
        return;
    MapCell cells[MAP_CUBE_LINE_MAX];
    // The line is traced in wire coordinates, and each cell is turned back to world coordinates
    // before it is tested and listed.
    const MapCell a = protocol_cell_to_wire({line_start[0], line_start[1], line_start[2]});
    const MapCell b = protocol_cell_to_wire({end[0], end[1], end[2]});
    int count = map_cube_line(a.x, a.y, a.z, b.x, b.y, b.z, cells);
    std::vector<BuildTarget> targets;
    int32_t color = (int32_t)player_color();
    for (int i = 0; i < count; i++) {
        const MapCell c = protocol_cell_to_world(cells[i]);
        // Only air becomes block, as with any block line.
        if (build_cell_editable(c.x, c.y, c.z) && map_is_air(c.x, c.y, c.z))
            targets.push_back({build_cell(c.x, c.y, c.z), color});
    }
    busy(build_edit_cells(targets, "Building a line"));
}

// Marks the solid cell aimed at, or else a point in the air ahead: from (10.2, 20.5, 30.0) looking
// along +x that is cell (18, 20, 30).
void mark_key() {
    int cell[3];
    if (!build_tools_solid_target(cell)) {
        float d[3];
        camera_direction(d);
        cell[0] = (int)std::floor(camera.x + MARK_IN_AIR * d[0]);
        cell[1] = (int)std::floor(camera.y + MARK_IN_AIR * d[1]);
        cell[2] = (int)std::floor(camera.z + MARK_IN_AIR * d[2]);
    }
    // A point in the air can lie outside the map, so it is brought back to the nearest edge before
    // it becomes a corner.
    cell[0] = std::clamp(cell[0], 0, MAP_SIZE_X - 1);
    cell[1] = std::clamp(cell[1], 0, MAP_SIZE_Y - 1);
    cell[2] = std::clamp(cell[2], 0, MAP_SIZE_Z - 1);
    build_mark(cell);
    char line[64];
    snprintf(line, sizeof line, "Corner %d at %d, %d, %d", build_marks(), cell[0], cell[1], cell[2]);
    build_tools_say(line);
    log_info("Build mode: corner %d at (%d, %d, %d)", build_marks(), cell[0], cell[1], cell[2]);
}

int clipboard_version; // one more with every copy that ended

// A copy has ended: the new clipboard is pasted unturned at first.
void copied() {
    // The new version number lets a user of the clipboard notice that its contents changed, even
    // when the sizes are the same.
    clipboard_version++;
    while (build_rotation() != 0)
        build_rotate();
    const BuildClipboard& clip = build_clipboard();
    char line[64];
    snprintf(line, sizeof line, "Copied %d x %d x %d", clip.size[0], clip.size[1], clip.size[2]);
    build_tools_say(line);
}

bool with_box(BuildBox* box) {
    if (build_box(box))
        return true;
    build_tools_say("Mark two corners first (the mark key)");
    return false;
}

void paste_key() {
    int origin[3];
    // Tested before the target, so an empty clipboard is reported whatever the player aims at.
    if (build_clipboard().cells.empty()) {
        build_tools_say("Nothing copied yet");
        return;
    }
    if (!build_tools_empty_target(origin)) {
        build_tools_say("Aim at a block to paste next to it");
        return;
    }
    build_tools_paste(origin);
}

} // namespace

// The running edit is checked before the colour is stored: a fill still under way reads the same
// context and would go on in the new colour. The mask keeps the colour to 24 bits, so it can never
// be taken for -1 (air) or BUILD_KEEP.
bool build_tools_fill(const BuildBox& box, uint32_t color) {
    if (build_edit_busy())
        return busy(false);
    fill_context.color = (int32_t)(color & 0xFFFFFF);
    return busy(build_edit_box(box.min, box.max, fill_color, &fill_context, "Filling"));
}

bool build_tools_clear(const BuildBox& box) {
    return busy(build_edit_box(box.min, box.max, air_color, nullptr, "Clearing"));
}

// True means only that the copy has started. The clipboard keeps its old contents until the copy
// ends and `copied` is called.
bool build_tools_copy(const BuildBox& box) {
    return busy(build_edit_copy(box.min, box.max, &build_clipboard(), copied));
}

// An odd number of quarter turns swaps width and depth, while the height stays. A clipboard 4
// wide, 3 high and 2 deep, turned once and pasted at (10, 5, 20), covers (10, 5, 20) to (11, 7,
// 23).
BuildBox build_tools_paste_box(const int origin[3]) {
    const BuildClipboard& clip = build_clipboard();
    bool turned = build_rotation() & 1;
    int sx = turned ? clip.size[2] : clip.size[0], sz = turned ? clip.size[0] : clip.size[2];
    BuildBox box;
    box.min[0] = origin[0];
    box.min[1] = origin[1];
    box.min[2] = origin[2];
    box.max[0] = origin[0] + sx - 1;
    box.max[1] = origin[1] + clip.size[1] - 1;
    box.max[2] = origin[2] + sz - 1;
    return box;
}

bool build_tools_paste(const int origin[3]) {
    // Must come before the context is filled: a running paste still reads its cells, and assigning
    // the copy would replace them under it.
    if (build_edit_busy())
        return busy(false);
    const BuildClipboard& clip = build_clipboard();
    if (clip.cells.empty())
        return false;
    BuildBox box = build_tools_paste_box(origin);
    paste_context.copy = clip;
    paste_context.rotation = build_rotation();
    std::copy(origin, origin + 3, paste_context.origin);
    build_box_size(box, paste_context.size);
    return busy(build_edit_box(box.min, box.max, paste_color, &paste_context, "Pasting"));
}

// Shows nothing while an edit runs, as no paste could start then. `box` is written only when the
// result is true.
bool build_tools_paste_preview(BuildBox* box) {
    int origin[3];
    if (build_clipboard().cells.empty() || build_edit_busy() || !build_tools_empty_target(origin))
        return false;
    *box = build_tools_paste_box(origin);
    return true;
}

int build_tools_clipboard_version() {
    return clipboard_version;
}

// Takes offsets from the low corner of the paste box and reads the live clipboard and rotation, so
// it shows the next paste and not one already running.
int32_t build_tools_paste_cell(int dx, int dy, int dz) {
    return turned_cell(build_clipboard(), build_rotation(), dx, dy, dz);
}

// The height test comes after the cast has filled `cell`, so on false the cell may still have been
// overwritten. mark_key therefore sets all three values again when its target is refused.
bool build_tools_empty_target(int cell[3]) {
    return cast(RAY_EMPTY_BEFORE_SOLID, cell) && cell[1] >= BUILD_MIN_HEIGHT;
}

bool build_tools_solid_target(int cell[3]) {
    return cast(RAY_FIRST_SOLID, cell) && cell[1] >= BUILD_MIN_HEIGHT;
}

// True says the key belongs to the build tools, even when its action could not be done; the player
// then gets a message instead.
bool build_tools_key(int id) {
    BuildBox box;
    switch (id) {
    case ACTION_SAVE_MAP: build_save_open(); return true;
    case ACTION_BUILD_NOCLIP:
        build_mode_toggle_noclip();
        build_tools_say(build_mode_noclip() ? "Flying through blocks" : "Blocks stop you again");
        return true;
    case ACTION_BUILD_MARK: mark_key(); return true;
    case ACTION_BUILD_UNMARK:
        build_marks_clear();
        build_tools_say("No box marked");
        return true;
    case ACTION_BUILD_FILL:
        if (with_box(&box))
            build_tools_fill(box, player_color());
        return true;
    case ACTION_BUILD_CLEAR:
        if (with_box(&box))
            build_tools_clear(box);
        return true;
    case ACTION_BUILD_COPY:
        if (with_box(&box))
            build_tools_copy(box);
        return true;
    case ACTION_BUILD_PASTE: paste_key(); return true;
    case ACTION_BUILD_ROTATE: {
        // Turned first, so the message gives the new angle; after 270 degrees it is 0 again.
        build_rotate();
        char line[48];
        snprintf(line, sizeof line, "Paste turned by %d degrees", 90 * build_rotation());
        build_tools_say(line);
        return true;
    }
    case ACTION_BUILD_UNDO:
        // Undo fails both for an empty history and for a running edit, so the busy state picks the
        // message.
        if (!build_edit_undo())
            build_tools_say(build_edit_busy() ? "An edit is still running" : "Nothing to undo");
        return true;
    case ACTION_BUILD_REDO:
        if (!build_edit_redo())
            build_tools_say(build_edit_busy() ? "An edit is still running" : "Nothing to redo");
        return true;
    default: return false;
    }
}

// A press acts at once and sets the time of the first repeat; build_tools_frame does the repeats
// while the button stays held.
bool build_tools_primary(bool press) {
    int tool = player_local()->tool;
    if (camera.mode != CAMERA_FIRST_PERSON || (tool != TOOL_BLOCK && tool != TOOL_SPADE))
        return false;
    primary_held = press;
    if (press) {
        use_held_tool();
        next_repeat = clock_ms() + BUILD_REPEAT_MS;
    }
    return true;
}

bool build_tools_secondary(bool press) {
    int tool = player_local()->tool;
    if (camera.mode != CAMERA_FIRST_PERSON || (tool != TOOL_BLOCK && tool != TOOL_SPADE))
        return false;
    if (tool == TOOL_BLOCK) {
        // The press only records the start, and the release builds the line. Without a valid start
        // the release does nothing. With the spade the button is taken but has no effect.
        if (press)
            line_active = build_tools_empty_target(line_start);
        else if (line_active)
            finish_line();
        if (!press)
            line_active = false;
    }
    return true;
}

void build_tools_frame() {
    // Runs before the mode check, so an edit already started keeps advancing even when build mode
    // is not active.
    build_edit_step();
    if (!build_mode_active())
        return;
    local_status.blocks = BLOCKS_MAX; // blocks never run out in build mode
    int64_t now = clock_ms();
    if (primary_held && now >= next_repeat && camera.mode == CAMERA_FIRST_PERSON) {
        use_held_tool();
        // Counted from now and not from the time that was due, so a slow frame causes one repeat
        // and no burst to catch up.
        next_repeat = now + BUILD_REPEAT_MS;
    }
}

// Counts the solid cells of the marked box and reuses the result for the same box for
// COUNT_EVERY_MS, so that asking often does not scan a large box each time.
int64_t build_tools_box_blocks() {
    BuildBox box;
    if (!build_box(&box))
        return 0;
    int64_t now = clock_ms();
    bool same = std::equal(box.min, box.min + 3, counted_box.min) && std::equal(box.max, box.max + 3, counted_box.max);
    if (same && now - counted_at < COUNT_EVERY_MS)
        return counted_blocks;
    int64_t n = 0;
    // Depth runs against height, so the lowest cell has the largest depth.
    int top_depth = map_depth_of(box.min[1]), bottom_depth = map_depth_of(box.max[1]); // depth range bottom_depth..top_depth
    // Keeps the bits bottom_depth to top_depth, both included: depths 8 to 10 give bits 8, 9 and
    // 10, three cells. Both depths must lie in 0 to 63, or the shifts are undefined.
    uint64_t depths = (~0ull >> (63 - top_depth)) & (~0ull << bottom_depth);
    {
        std::shared_lock lock(map_lock);
        if (map_store.solid)
            for (int z = box.min[2]; z <= box.max[2]; z++)
                for (int x = box.min[0]; x <= box.max[0]; x++) {
                    size_t word = (size_t)2 * ((size_t)x + (size_t)MAP_SIZE_X * z);
                    // A column is two 32-bit words joined into one 64-bit value, so one bit count
                    // covers its whole height.
                    uint64_t column = (uint64_t)map_store.solid[word] | (uint64_t)map_store.solid[word + 1] << 32;
                    n += __builtin_popcountll(column & depths);
                }
    }
    counted_blocks = n;
    counted_at = now;
    counted_box = box;
    return n;
}

const char* build_tools_message(int64_t* time) {
    if (time)
        *time = message_time;
    return message;
}

void build_tools_say(const char* text) {
    // Copies the text, so the caller's buffer may go away at once; anything past 127 characters is
    // cut off.
    snprintf(message, sizeof message, "%s", text);
    message_time = clock_ms();
}

// build_hud: build mode's lines on the screen and its box in the world.
#include "ui/build_hud.h"

#include <epoxy/gl.h>
#include <algorithm>
#include <cstdio>

#include "game/build_edit.h"
#include "game/build_save.h"
#include "game/build_tools.h"
#include "base/config.h"
#include "render/font.h"
#include "render/texture.h"
#include "game/player.h"
#include "platform/window.h"

namespace {

// Draws build mode's text on the screen and, last of all, the box that asks about saving the map.
// build_hud_draw is the entry: outside build mode it draws nothing, without help only the save
// box, and otherwise rows of text going down the left side with the save box over them. What is
// shown is asked of the build tools, the edit and the save code anew on each call. The text colour
// is GL's current colour, which stays set from one row to the next until it is changed.
constexpr int64_t MESSAGE_MS = 5000;

const char* tool_name(int tool) {
    switch (tool) {
    case TOOL_SPADE: return "dig (spade)";
    case TOOL_BLOCK: return "build (block)";
    case TOOL_GUN: return "gun";
    case TOOL_GRENADE: return "grenade";
    default: return "none";
    }
}

// Sets no colour of its own, so the caller must have set one; draw_line sets its own and leaves it
// current.
void line_at(float x, float y, float size, const char* text) {
    font_render(x, y, size, text);
}

void draw_line(float x, float y, float size, const char* text, float r, float g, float b) {
    glColor4f(r, g, b, 1.0f);
    font_render(x, y, size, text);
}

// The save box (build_save): the name typed or the replace question.
void draw_save_box(float width, float height, float scale) {
    BuildSaveView view = build_save_view();
    if (!view.showing)
        return;
    // The box spans y (its bottom edge, y up) to y + h, behind its lines.
    float w = 520 * scale, h = 110 * scale, x = (width - w) / 2, y = height * 0.55f;
    glEnable(GL_BLEND);
    glColor4f(0.0f, 0.0f, 0.0f, 0.75f);
    // The quad is given by its top edge and reaches down: in a window 600 high at scale 1, y is
    // 330 and the box covers 330 to 440.
    quad_plain(x, y + h, w, h);
    float size = 20 * scale, left = x + 12 * scale;
    font_select(FONT_FIXEDSYS);
    // `first` is tested before `asking`, so the save-or-discard question wins if both are set.
    if (view.first) {
        draw_line(left, y + h - 10 * scale, size, "Save your map?", 1.0f, 1.0f, 0.3f);
        draw_line(left, y + h - 42 * scale, size, "Your changes are lost if you do not save.", 1.0f, 1.0f, 1.0f);
        draw_line(left, y + 30 * scale, 16 * scale, "S: save   D: discard   Escape: cancel", 0.7f, 0.7f, 0.7f);
    } else if (!view.asking) {
        draw_line(left, y + h - 10 * scale, size, "SAVE THE MAP AS", 1.0f, 1.0f, 0.3f);
        std::string folder = std::string(BUILD_SAVE_FOLDER) + "/";
        if (view.marked) {
            // The offered name, marked as a selection is.
            glColor4f(0.25f, 0.35f, 0.7f, 0.9f);
            // Drawn before the text so that the name lies on top. The offset and width are
            // measured at the size the line is drawn with; another size there would shift the mark
            // off the name.
            quad_plain(left + font_length(size, folder.c_str()), y + h - 42 * scale,
                       font_length(size, view.name.c_str()), size);
        }
        // The underscore stands for the cursor: a name "fort" shows as "fort_.vxl" while typed and
        // as "fort.vxl" while marked.
        std::string shown = folder + view.name + (view.marked ? ".vxl" : "_.vxl");
        draw_line(left, y + h - 42 * scale, size, shown.c_str(), 1.0f, 1.0f, 1.0f);
        const char* hint = view.problem.empty() ? "Enter: save   Escape: cancel" : view.problem.c_str();
        // Grey (0.7 three times) for the key hint, red (1.0, 0.35, 0.35) for a problem, which
        // takes the hint's place.
        float red = view.problem.empty() ? 0.7f : 1.0f, other = view.problem.empty() ? 0.7f : 0.35f;
        draw_line(left, y + 30 * scale, 16 * scale, hint, red, other, other);
    } else {
        std::string path = build_save_path(BUILD_SAVE_FOLDER, view.name);
        draw_line(left, y + h - 10 * scale, size, (path + " exists.").c_str(), 1.0f, 0.35f, 0.35f);
        draw_line(left, y + h - 42 * scale, size, "Replace it? Y/N", 1.0f, 1.0f, 1.0f);
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

} // namespace

const char* build_hud_key_name(int action) {
    // One buffer serves all calls, so a returned name lasts only until the next call. Whoever
    // needs two names at once must copy the first; an action with no binding or no key name gives
    // "?".
    static char name[32];
    KeyBinding* b = config_find_binding(action);
    if (!b || window_key_name(b->key, name, sizeof name) <= 0)
        snprintf(name, sizeof name, "?");
    return name;
}

void build_hud_draw(float width, float height, float scale, bool help) {
    if (!build_mode_active())
        return;
    if (!help) {
        draw_save_box(width, height, scale); // the save box stays, whatever takes the screen
        return;
    }
    // line_at draws with the font selected here. At height 600 and scale 1 the rows sit at 474,
    // 456, 438, 420 and 405.
    font_select(FONT_FIXEDSYS);
    // Below the kill feed's six lines at the top left.
    float size = 16 * scale, x = 11 * scale, y = height - 126 * scale, step = 18 * scale;
    glColor4f(1.0f, 0.85f, 0.2f, 1.0f);
    char line[400];
    snprintf(line, sizeof line, "BUILD MODE   tool: %s   %s", tool_name(player_local()->tool),
             build_mode_noclip() ? "through blocks" : "flying");
    line_at(x, y, size, line);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    BuildBox box;
    if (build_box(&box)) {
        int s[3];
        build_box_size(box, s);
        // The casts make the counts match %lld whatever integer type the functions return.
        snprintf(line, sizeof line, "Box %d x %d x %d: %lld cells, %lld blocks", s[0], s[1], s[2],
                 (long long)build_box_cells(box), (long long)build_tools_box_blocks());
    } else {
        snprintf(line, sizeof line, "Box: %d of 2 corners marked (%s)", build_marks(),
                 build_hud_key_name(ACTION_BUILD_MARK));
    }
    line_at(x, y - step, size, line);
    // The third row is shared: a running edit's progress hides the tools' last message.
    if (build_edit_busy()) {
        glColor4f(0.5f, 1.0f, 0.5f, 1.0f);
        line_at(x, y - 2 * step, size, build_edit_progress());
    } else {
        int64_t said = 0;
        const char* message = build_tools_message(&said);
        // A message stamped 10000 shows up to clock 14999 and is gone at 15000; an empty one is
        // not drawn.
        if (message[0] && clock_ms() - said < MESSAGE_MS)
            line_at(x, y - 2 * step, size, message);
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // Copies, because build_hud_key_name reuses its buffer. The order of `actions` is the order in
    // which the two rows below take their keys: 0 to 5, then 6 to 10.
    char keys[11][32];
    const int actions[11] = {ACTION_BUILD_MARK, ACTION_BUILD_FILL,   ACTION_BUILD_CLEAR, ACTION_BUILD_COPY,
                             ACTION_BUILD_PASTE, ACTION_BUILD_ROTATE, ACTION_BUILD_UNDO,  ACTION_BUILD_REDO,
                             ACTION_BUILD_UNMARK, ACTION_BUILD_NOCLIP, ACTION_SAVE_MAP};
    for (int i = 0; i < 11; i++)
        snprintf(keys[i], sizeof keys[i], "%s", build_hud_key_name(actions[i]));
    // The rotation is counted in quarter turns, so 3 shows as 270.
    snprintf(line, sizeof line, "%s mark  %s fill  %s clear  %s copy  %s paste  %s turn (%d)", keys[0], keys[1], keys[2],
             keys[3], keys[4], keys[5], 90 * build_rotation());
    line_at(x, y - 3 * step, 13 * scale, line);
    snprintf(line, sizeof line, "%s undo (%d)  %s redo (%d)  %s unmark  %s through blocks  %s save map", keys[6],
             build_edit_undo_steps(), keys[7], build_edit_redo_steps(), keys[8], keys[9], keys[10]);
    line_at(x, y - 3 * step - 15 * scale, 13 * scale, line);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    draw_save_box(width, height, scale);
}

// build_mode: the build-mode flag and the build tools' state.
#include "game/build_mode.h"

#include <algorithm>

#include "net/host.h"
#include "net/network.h"

namespace {

bool hosted;       // the running bundled server was started with the build rules
bool noclip;
int marks;
int corner[2][3];
BuildClipboard clipboard;
int rotation;

} // namespace

// Clears only the pass-through flag; marks, clipboard and rotation stay until build_mode_reset.
void build_mode_set(bool hosted_build) {
    hosted = hosted_build;
    noclip = false;
}

bool build_mode_active() {
    return hosted && network_connected && host_state() == HOST_READY;
}

bool build_mode_noclip() {
    return noclip;
}

void build_mode_toggle_noclip() {
    noclip = !noclip;
}

int build_marks() {
    return marks;
}

// A third mark overwrites corner 0 and leaves the count at 1, so build_box refuses until the other
// corner is marked again.
void build_mark(const int cell[3]) {
    if (marks == 2)
        marks = 0;
    std::copy(cell, cell + 3, corner[marks]);
    marks++;
}

void build_marks_clear() {
    marks = 0;
}

void build_mark_corner(int index, int cell[3]) {
    std::copy(corner[index & 1], corner[index & 1] + 3, cell);
}

bool build_box(BuildBox* box) {
    if (marks < 2)
        return false;
    // Sorts each axis by itself, so the corners may come in any order: (5, 10, 3) and (2, 12, 3)
    // give min (2, 10, 3) and max (5, 12, 3).
    for (int a = 0; a < 3; a++) {
        box->min[a] = std::min(corner[0][a], corner[1][a]);
        box->max[a] = std::max(corner[0][a], corner[1][a]);
    }
    return true;
}

void build_box_size(const BuildBox& box, int size[3]) {
    for (int a = 0; a < 3; a++)
        size[a] = box.max[a] - box.min[a] + 1;
}

int64_t build_box_cells(const BuildBox& box) {
    int size[3];
    build_box_size(box, size);
    // The cast comes first so that the whole product is computed in 64 bits.
    return (int64_t)size[0] * size[1] * size[2];
}

BuildClipboard& build_clipboard() {
    return clipboard;
}

int build_rotation() {
    return rotation;
}

void build_rotate() {
    rotation = (rotation + 1) & 3;
}

// Leaves the hosted flag alone, so a reset does not end build mode.
void build_mode_reset() {
    noclip = false;
    marks = 0;
    clipboard = BuildClipboard {};
    rotation = 0;
}

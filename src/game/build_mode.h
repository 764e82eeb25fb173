// build_mode: whether this client plays a build-mode game, and the build
// tools' own state (passing through blocks, the marked box, the clipboard).
//
// A client is in build mode only in a game it started itself with the build
// rules (the Create tab's "Build mode" or --host --build): the flag is set
// when such a server is started and counts while that server runs and the
// client is connected. A game joined from the server list never is.
#pragma once

#include <cstdint>
#include <vector>

// Set by the Create tab when it starts the bundled server.
void build_mode_set(bool hosted_build);
bool build_mode_active();

// Flying through blocks (the build_noclip key).
bool build_mode_noclip();
void build_mode_toggle_noclip();

// The marked box: corners in world cells (x, y height, z). None, one or two.
struct BuildBox {
    int min[3], max[3];
};
int build_marks();                    // 0, 1 or 2
void build_mark(const int cell[3]);   // a third mark starts over
void build_marks_clear();
bool build_box(BuildBox* box);        // with two marks
void build_mark_corner(int index, int cell[3]); // index below build_marks()
// Width (x), height (y) and depth (z) of a box, and its cell count.
void build_box_size(const BuildBox& box, int size[3]);
int64_t build_box_cells(const BuildBox& box);

// The copied box: sizes and a colour per cell (-1 air), x fastest, then z,
// then y. Rotation is a number of quarter turns around the vertical axis
// applied when pasting.
struct BuildClipboard {
    int size[3] = {0, 0, 0};
    std::vector<int32_t> cells;
};
BuildClipboard& build_clipboard();
int build_rotation();          // 0 to 3
void build_rotate();           // one quarter turn more

// Everything back to the start of a game (tests, a new game).
void build_mode_reset();

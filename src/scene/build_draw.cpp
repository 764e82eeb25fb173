// build_draw: the box build mode's bulk tools act on, and where a paste
// would land, drawn in the world.
#include "scene/build_draw.h"

#include "game/build_edit.h"
#include "game/build_tools.h"
#include "render/matrix.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The 12 edges of the box from (x0, y0, z0) to (x1, y1, z1).
void box_edges(float x0, float y0, float z0, float x1, float y1, float z1) {
    const GLfloat v[24][3] = {
        {x0, y0, z0}, {x1, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x0, y0, z1}, {x1, y0, z1}, {x0, y1, z1}, {x1, y1, z1},
        {x0, y0, z0}, {x0, y1, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y0, z1}, {x0, y1, z1}, {x1, y0, z1}, {x1, y1, z1},
        {x0, y0, z0}, {x0, y0, z1}, {x1, y0, z0}, {x1, y0, z1}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z0}, {x1, y1, z1},
    };
    glVertexPointer(3, GL_FLOAT, 0, v);
    glDrawArrays(GL_LINES, 0, 24);
}

// A paste of more cells than this, or with more faces to show, shows its
// box alone.
constexpr int64_t GHOST_MAX_CELLS = 262144;
constexpr size_t GHOST_MAX_FACES = 65536;

// The faces of the paste's solid cells that face air (or the box's side),
// see-through, in their own colours, from the box's lowest corner: made
// again only when the clipboard or its turn changes.
struct Ghost {
    std::vector<float> vertices;
    std::vector<uint32_t> colors;
    int version = -1, rotation = -1;
};
Ghost ghost;

bool solid_at(int x, int y, int z) {
    return build_tools_paste_cell(x, y, z) >= 0;
}

void ghost_face(int x, int y, int z, int face, uint32_t color) {
    // Four corners of the face: axis face / 2, on its +1 side when face is odd.
    static constexpr int8_t CORNERS[6][4][3] = {
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
        {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
    };
    for (const auto& c : CORNERS[face]) {
        ghost.vertices.push_back((float)(x + c[0]));
        ghost.vertices.push_back((float)(y + c[1]));
        ghost.vertices.push_back((float)(z + c[2]));
        ghost.colors.push_back(color);
    }
}

void build_ghost(const BuildBox& box) {
    if (ghost.version == build_tools_clipboard_version() && ghost.rotation == build_rotation())
        return;
    ghost.version = build_tools_clipboard_version();
    ghost.rotation = build_rotation();
    ghost.vertices.clear();
    ghost.colors.clear();
    int size[3];
    build_box_size(box, size);
    if (build_box_cells(box) > GHOST_MAX_CELLS)
        return;
    static constexpr int STEP[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int y = 0; y < size[1]; y++)
        for (int z = 0; z < size[2]; z++)
            for (int x = 0; x < size[0]; x++) {
                int32_t cell = build_tools_paste_cell(x, y, z);
                if (cell < 0)
                    continue;
                uint32_t color = ((uint32_t)cell & 0xFFFFFFu) | 0x8C000000u; // R G B bytes, 55 % cover
                for (int face = 0; face < 6; face++)
                    if (!solid_at(x + STEP[face][0], y + STEP[face][1], z + STEP[face][2]))
                        ghost_face(x, y, z, face, color);
                if (ghost.colors.size() > 4 * GHOST_MAX_FACES) {
                    ghost.vertices.clear(); // too much to draw every frame: the box alone
                    ghost.colors.clear();
                    return;
                }
            }
}

void draw_paste_preview(const BuildBox& box) {
    build_ghost(box);
    if (!ghost.colors.empty()) {
        GLboolean culling = glIsEnabled(GL_CULL_FACE);
        glDisable(GL_CULL_FACE); // seen through: its far faces too
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        matrix_push();
        matrix_translate((float)box.min[0], (float)box.min[1], (float)box.min[2]);
        matrix_send_modelview();
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, ghost.vertices.data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, ghost.colors.data());
        glDrawArrays(GL_QUADS, 0, (GLsizei)ghost.colors.size());
        glDisableClientState(GL_COLOR_ARRAY);
        matrix_pop();
        matrix_send_modelview();
        glDisable(GL_BLEND);
        if (culling)
            glEnable(GL_CULL_FACE);
    }
    glDisable(GL_DEPTH_TEST); // the edges over everything, as the marked box's
    glColor3f(0.2f, 0.9f, 1.0f);
    box_edges((float)box.min[0], (float)box.min[1], (float)box.min[2], box.max[0] + 1.0f, box.max[1] + 1.0f,
              box.max[2] + 1.0f);
    glEnable(GL_DEPTH_TEST);
}

} // namespace

void build_draw_world() {
    if (!build_mode_active())
        return;
    BuildBox paste;
    if (build_tools_paste_preview(&paste)) {
        matrix_send_modelview();
        glLineWidth(2.0f);
        glDepthMask(GL_FALSE);
        glDisable(GL_TEXTURE_2D);
        glEnableClientState(GL_VERTEX_ARRAY);
        draw_paste_preview(paste); // the cells in the world, what stands in front hiding them
        glDisableClientState(GL_VERTEX_ARRAY);
        glColor3f(1.0f, 1.0f, 1.0f);
        glLineWidth(1.0f);
        glDepthMask(GL_TRUE);
    }
    if (build_marks() == 0)
        return;
    BuildBox box;
    if (!build_box(&box)) { // one corner: that cell alone
        build_mark_corner(0, box.min);
        std::copy(box.min, box.min + 3, box.max);
    }
    matrix_send_modelview();
    glLineWidth(2.0f);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glColor3f(1.0f, 0.85f, 0.1f);
    box_edges((float)box.min[0], (float)box.min[1], (float)box.min[2], box.max[0] + 1.0f, box.max[1] + 1.0f,
                  box.max[2] + 1.0f);
    glDisableClientState(GL_VERTEX_ARRAY);
    glColor3f(1.0f, 1.0f, 1.0f);
    glLineWidth(1.0f);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

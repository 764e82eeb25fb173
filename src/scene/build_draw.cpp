// build_draw: the box build mode's bulk tools act on, drawn in the world.
#include "scene/build_draw.h"

#include "game/build_tools.h"
#include "render/matrix.h"

#include <epoxy/gl.h>

#include <algorithm>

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

} // namespace

void build_draw_world() {
    if (!build_mode_active() || build_marks() == 0)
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

// The damage overlay: faces drawn over the chunk faces with depth test
// "equal", so only the visible faces of a damaged block darken.
#include "render/map_draw.h"

#include "world/map.h"
#include "render/matrix.h"
#include "render/tesselator.h"
#include "base/clock.h"

#include <epoxy/gl.h>

namespace {

Tesselator overlay;
bool overlay_ready;

constexpr int64_t DAMAGE_LIFETIME_MS = 10000;
constexpr int OVERLAY_FACES[6] = {4, 5, 0, 1, 3, 2};

} // namespace

void map_damage_draw() {
    if (!overlay_ready) {
        tesselator_create(&overlay, VERTEX_SHORT, false);
        overlay_ready = true;
    }
    matrix_identity();
    matrix_send_modelview();
    glDepthFunc(GL_EQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    tesselator_reset(&overlay);
    int64_t now = clock_ms();
    for (BlockDamage& d : map_damage_records) {
        if (!d.active)
            continue;
        if (now - d.time > DAMAGE_LIFETIME_MS || map_is_air(d.x, d.y, d.z)) {
            d.active = 0;
            continue;
        }
        // A fresh record keeps its first hit unlimited; the alpha must not wrap.
        int alpha = (int)(d.damage * 1.9125f);
        alpha = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
        tesselator_color(&overlay, (uint32_t)alpha << 24);
        for (int face : OVERLAY_FACES)
            tesselator_face_s(&overlay, face, (int16_t)d.x, (int16_t)d.y, (int16_t)d.z);
    }
    tesselator_draw_arrays(&overlay, true);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
}

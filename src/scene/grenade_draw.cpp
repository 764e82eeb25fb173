// grenade_draw: every grenade in flight, standing on its position and
// spinning about the horizontal axis across its flight.
#include "scene/grenade_draw.h"

#include "game/grenade.h"
#include "game/player.h"
#include "base/clock.h"
#include "render/matrix.h"
#include "render/model.h"

#include <cmath>

void grenade_draw() {
    Kv6Model* model = &models[MODEL_GRENADE];
    int64_t now = clock_ms();
    for (const Grenade& g : grenade_pool) {
        if (!g.active)
            continue;
        const float* v = g.velocity;
        matrix_push();
        // Standing on its position, which lies one above its height in the
        // map's cells, like every position the wire gives.
        matrix_translate(g.position[0], g.position[1] + 1.0f + model->zpivot * model->scale, g.position[2]);
        if (std::fabs(v[0]) > 0.05f || std::fabs(v[1]) > 0.05f || std::fabs(v[2]) > 0.05f)
            // About the horizontal axis across the flight; straight up or
            // down (no horizontal part) gives no axis and no spin.
            matrix_rotate(clock_seconds_between(g.created, now) * 720.0f, v[2], 0.0f, -v[0]);
        matrix_send_modelview();
        kv6_draw(model, players[g.thrower].team);
        matrix_pop();
    }
}

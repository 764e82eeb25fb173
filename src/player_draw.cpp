// Player drawing: the eased facing, the posed body parts of every player,
// the first-person arms and item, and the same pose as a ray test.
#include "player.h"

#include <cmath>

void player_smooth(float dt) {
    float k = powf(0.9f, 60.0f * dt);
    for (int i = 0; i < PLAYERS_MAX; i++) {
        Player* p = &players[i];
        if (!p->connected || i == local_player_id)
            continue;
        player_sanitize(p);
        for (int a = 0; a < 3; a++) {
            float s = p->orientation_smooth[a] * k + p->orientation[a] * (1.0f - k);
            p->orientation_smooth[a] = std::isfinite(s) ? s : p->orientation[a];
        }
    }
}

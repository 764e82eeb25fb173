// player_draw: the scene's drawer of the game's player pose: each posed part
// drawn at the model matrix the pose set up and added to the player's box
// on screen, the parts of a body in one batch, and the name tag.
#include "scene/player_draw.h"

#include "game/network_handlers.h"
#include "render/camera.h"
#include "render/font.h"
#include "render/matrix.h"
#include "render/model.h"

#include <epoxy/gl.h>

namespace {

void begin(Player* player) {
    player->screen_min[0] = player->screen_min[1] = 2147483648.0f;
    player->screen_max[0] = player->screen_max[1] = -2147483648.0f;
    player->screen_min[2] = player->screen_max[2] = 0;
    kv6_light_at(player->position[0], player->position[1], player->position[2]);
}

void part(int model, int team, Player* player) {
    Kv6Model* m = &models[model];
    if (model == MODEL_BLOCK && player->tool == TOOL_BLOCK) { // the held block in the player's colour
        m->red = player->block_color[0] / 255.0f;
        m->green = player->block_color[1] / 255.0f;
        m->blue = player->block_color[2] / 255.0f;
    }
    matrix_send_modelview();
    kv6_draw(m, team);
    float rect[4] = {player->screen_min[0], player->screen_min[1], player->screen_max[0], player->screen_max[1]};
    kv6_screen_rect(m, rect);
    player->screen_min[0] = rect[0];
    player->screen_min[1] = rect[1];
    player->screen_max[0] = rect[2];
    player->screen_max[1] = rect[3];
}

void body_begin() {
    kv6_batch_begin(); // the parts one after another, in one state
}

void body_end() {
    kv6_batch_end();
}

void name(const Player* p, const float anchor[3]) {
    if (p->team > 1 || !p->name[0])
        return;
    uint32_t color = network_team_color(p->team);
    matrix_push();
    matrix_translate(anchor[0], anchor[1] + 1.25f, anchor[2]);
    matrix_rotate(camera.yaw / 3.1415f * 180.0f + 180.0f, 0, 1, 0);
    matrix_rotate(-camera.pitch / 3.1415f * 180.0f + 90.0f, 1, 0, 0);
    matrix_scale_uniform(0.010869565f);
    kv6_batch_flush(); // the bodies so far first: the tag goes over them
    matrix_send_modelview();
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColor4ub((uint8_t)color, (uint8_t)(color >> 8), (uint8_t)(color >> 16), 255);
    font_select(FONT_FIXEDSYS);
    font_centered(0, 0, 64, p->name);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glColor4f(1, 1, 1, 1);
    matrix_pop();
    matrix_send_modelview();
}

constexpr PlayerPoseDrawer DRAWER = {begin, part, body_begin, body_end, name};

} // namespace

void player_render(Player* player, int id, const float* ray, bool draw, PlayerHitRecord* hit) {
    player_pose(player, id, ray, draw ? &DRAWER : nullptr, hit);
}

void scene_draw_players() {
    kv6_batch_begin(); // every player in one draw
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player* p = &players[id];
        // Whoever is seen through its own eyes is the first-person pass's.
        if (p->connected && !player_seen_in_first_person(id))
            player_render(p, id, nullptr, true, nullptr);
    }
    kv6_batch_end();
}

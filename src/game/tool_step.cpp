// tool_step: the local player's tools, once per frame in the game step.
#include "game/tool_step.h"

#include <cmath>

#include "game/build_tools.h"
#include "game/camera_controller.h"
#include "game/grenade.h"
#include "game/player.h"
#include "audio/sound.h"
#include "game/weapon.h"
#include "base/clock.h"
#include "world/camera.h"

BlockLine block_line;

namespace {

constexpr int64_t SWITCH_SHOWN_MS = 500;  // the switch display ends this long after the switch
constexpr int64_t SWITCH_HIDDEN_MS = 300; // no item is drawn or used this long after a switch

bool first_person() {
    return camera.mode == CAMERA_FIRST_PERSON;
}

bool holding(int tool) {
    return player_local()->tool == tool;
}

bool tool_ready(const Player* player) {
    return clock_ms() - player->tool_use_time >= TOOL_READY_MS;
}

// Left and right in the spectator cameras: the previous or next player.
void switch_followed(int direction) {
    if (camera.mode == CAMERA_FREE)
        camera.following = 1;
    if (camera.mode == CAMERA_FREE || camera.mode == CAMERA_FOLLOW) {
        camera.followed = camera_step_followed(camera.followed, direction, camera_can_follow);
        camera.orbit_distance = 0.0f;
    }
}

void fire_edge(bool press) {
    if (build_mode_active() && build_tools_primary(press))
        return; // build mode's own use of the button
    Player* local = player_local();
    // The grenade's and the block's rules keep a press that comes before the
    // item can be used, until it can.
    if (first_person() && holding(TOOL_GRENADE) && local_status.grenades > 0) {
        if (!press) {
            grenade_release();
            return;
        }
        grenade_press();
    }
    if (!press)
        return;
    local->primary_start = clock_ms();
    if (first_person() && holding(TOOL_BLOCK) && !build_mode_active())
        weapon_block_press();
    if (first_person() && holding(TOOL_GUN))
        weapon_primary_press();
    switch_followed(-1);
}

void aim_edge(bool press) {
    if (build_mode_active() && build_tools_secondary(press))
        return;
    Player* local = player_local();
    if (!press) {
        if (block_line.active && holding(TOOL_BLOCK)) {
            int start[3] = {block_line.x, block_line.y, block_line.z};
            weapon_line_finish(start);
        }
        block_line.active = false;
        return;
    }
    if (holding(TOOL_GUN)) {
        // Aiming flips with each press, never while the tool switch shows.
        local->fire_bits ^= FIRE_BIT_SECONDARY;
        if (local->switching)
            local->fire_bits &= (uint8_t)~FIRE_BIT_SECONDARY;
    }
    block_line.active = false;
    int cell[3];
    if (holding(TOOL_BLOCK) && tool_ready(local) && weapon_block_target(cell))
        block_line = BlockLine {true, cell[0], cell[1], cell[2]};
    local->secondary_start = clock_ms();
    switch_followed(+1);
}

// The follow camera jumps to the nearest other player it may follow.
void follow_nearest() {
    if (camera.mode != CAMERA_FOLLOW)
        return;
    int best = -1;
    float best_distance = INFINITY;
    for (int i = 0; i < PLAYERS_MAX; i++) {
        const Player* p = &players[i];
        if (i == camera.followed || !p->alive || !camera_can_follow(i))
            continue;
        float dx = p->position[0] - camera.x, dy = p->position[1] - camera.y, dz = p->position[2] - camera.z;
        float d = dx * dx + dy * dy + dz * dz;
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    if (best >= 0)
        camera.followed = best;
}

void apply_edge(const ControlEdge& edge) {
    if (!edge.acts) {
        if (edge.action == ACTION_AIM)
            block_line.active = false; // let go of: the line ends unbuilt
        return;
    }
    switch (edge.action) {
    case ACTION_FIRE: fire_edge(edge.press); break;
    case ACTION_AIM: aim_edge(edge.press); break;
    case ACTION_FOLLOW_NEAREST:
        if (edge.press)
            follow_nearest();
        break;
    default: break;
    }
}

// Just switched: the item is being brought up and nothing is used yet.
void hold_back_raised_item() {
    Player* local = player_local();
    int64_t now = clock_ms();
    if (now - local->switch_time >= SWITCH_HIDDEN_MS)
        return;
    local->tool_use_time = now;
    if (local->fire_bits & FIRE_BIT_PRIMARY)
        local->primary_start = now;
    local->fire_bits &= (uint8_t)~FIRE_BIT_SECONDARY;
}

void hold_tool(int tool) {
    player_local()->tool = (uint8_t)tool;
    sound_create(true, SOUND_SWITCH, 0, 0, 0);
    tool_start_switch();
}

} // namespace

void tool_start_switch() {
    Player* local = player_local();
    int64_t now = clock_ms();
    local->switch_time = now;
    local->switch_anim_time = now;
    local->switching = 1;
}

void tool_select(int tool) {
    Player* local = player_local();
    if (tool < TOOL_SPADE || tool > TOOL_GRENADE || local->tool == tool)
        return;
    local_status.previous_tool = local->tool;
    hold_tool(tool);
}

void tool_select_last() {
    Player* local = player_local();
    uint8_t held = local->tool;
    local->tool = local_status.previous_tool;
    local_status.previous_tool = held;
    tool_start_switch();
}

int tool_scroll_choice(int tool, double offset, int blocks, int ammunition, int grenades) {
    if (offset < 0) {
        switch (tool) {
        case TOOL_SPADE:
            return blocks > 0 ? TOOL_BLOCK : ammunition > 0 ? TOOL_GUN : grenades > 0 ? TOOL_GRENADE : TOOL_SPADE;
        case TOOL_BLOCK: return ammunition > 0 ? TOOL_GUN : grenades > 0 ? TOOL_GRENADE : TOOL_SPADE;
        case TOOL_GUN: return grenades > 0 ? TOOL_GRENADE : TOOL_SPADE;
        default: return TOOL_SPADE;
        }
    }
    switch (tool) {
    case TOOL_SPADE: return grenades > 0 ? TOOL_GRENADE : TOOL_GUN;
    case TOOL_BLOCK: return TOOL_SPADE;
    case TOOL_GUN: return blocks > 0 ? TOOL_BLOCK : TOOL_SPADE;
    default: return ammunition > 0 ? TOOL_GUN : TOOL_BLOCK;
    }
}

void tool_scroll(double offset) {
    Player* local = player_local();
    if (!local->switching)
        local_status.previous_tool = local->tool;
    hold_tool(tool_scroll_choice(local->tool, offset, local_status.blocks, local_status.magazine + local_status.reserve,
                                 local_status.grenades));
}

void tool_step(const PlayerIntent& intent) {
    for (int i = 0; i < intent.edge_count && i < CONTROLS_EDGES_MAX; i++)
        apply_edge(intent.edges[i]);
    build_tools_frame(); // build mode's edits go out in every camera mode
    Player* local = player_local();
    int64_t now = clock_ms();
    if (local->switching && now - local->switch_anim_time >= SWITCH_SHOWN_MS)
        local->switching = 0; // the row of tools of a change of tool
    if (first_person()) {
        weapon_update();
        grenade_hold_check(); // acts while the primary fire bit is held
        if (local->tool == TOOL_BLOCK && !build_mode_active())
            weapon_build(); // while held, or for a press it kept
    }
    hold_back_raised_item();
    player_use_tools(); // every player's spade and the others' shots
    // The tool bar shows while switching: no aiming through it.
    if (first_person() && local->switching)
        local->fire_bits &= (uint8_t)~FIRE_BIT_SECONDARY;
}

bool tool_item_shown() {
    // A lowered item (a reload, a sprint) stays in hand; only a new one is
    // out of sight while it comes up.
    return clock_ms() - player_local()->switch_anim_time >= SWITCH_HIDDEN_MS;
}

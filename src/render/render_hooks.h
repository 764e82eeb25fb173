// render_hooks: what the renderer asks of the layers above it. One record,
// filled once at start-up by the program's root (main_hooks.cpp); each
// entry may be null, and then the renderer does without: followed views fall
// back to free flight, rays find blocks only, team colours are black and a
// tracer lands in silence.
#pragma once

#include <cstdint>

struct CameraHit;
struct CameraPlayerView;

struct RenderHooks {
    // What the camera needs to know about player `index` (or
    // CAMERA_LOCAL_PLAYER); false when there is no such connected player.
    bool (*player_view)(int index, CameraPlayerView* out);
    // Refines `hit` with the players along the ray: a player hit nearer than
    // hit->distance replaces it (CAMERA_HIT_PLAYER). Runs after the block test.
    void (*player_ray_test)(CameraHit* hit, int excluded, const float origin[3], const float direction[3],
                            float range);
    // A team's colour (0x00BBGGRR) for the models' team parts.
    uint32_t (*team_color)(int team);
    // A tracer reached what it was fired at.
    void (*tracer_impact)(const float position[3]);
};

void render_set_hooks(RenderHooks hooks);
const RenderHooks& render_hooks();

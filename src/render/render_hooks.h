// render_hooks: what the renderer asks of the layers above it. One record,
// filled once at start-up by the program's root (main_hooks.cpp); each
// entry may be null, and then the renderer does without: team colours are
// black and a tracer lands in silence. (The players the camera follows and
// its rays meet come through CameraHooks, world/camera.h.)
#pragma once

#include <cstdint>

struct RenderHooks {
    // A team's colour (0x00BBGGRR) for the models' team parts.
    uint32_t (*team_color)(int team);
    // A tracer reached what it was fired at.
    void (*tracer_impact)(const float position[3]);
};

void render_set_hooks(RenderHooks hooks);
const RenderHooks& render_hooks();

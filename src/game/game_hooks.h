// game_hooks: how the game meets the layers around it, both ways.
//
// Upward, the game asks through one record, GameHooks, filled once at
// start-up by the program's root (main_hooks.cpp): the replay's fixed step,
// the effects it starts for the scene to draw (debris, cases, tracers) and
// the window system's clipboard. The game links no drawing and no window
// system; without an entry it does without (no effect, nothing to paste).
// Downward, the game answers the lower layers' questions with the records
// below, which the root hands to each layer (tests that play the game's part
// hand them over themselves).
#pragma once

#include "audio/sound.h"
#include "net/network.h"
#include "world/camera.h"

// How many debris cubes the scene keeps alive at once (the particle ring;
// the root checks the two agree): a burst of more leaves only its newest.
constexpr int GAME_DEBRIS_CAPACITY = 8192;

struct GameHooks {
    // A replay moves the world one fixed step per tick (main's fixed step).
    void (*replay_tick)(float step);
    // A replay went back to its beginning (a seek backwards): the world is as
    // before the first message.
    void (*replay_rewound)();
    // A burst of `count` debris cubes at (x, y, z) in `color` (R | G << 8 |
    // B << 16), flying out at `speed`, the vertical component scaled by
    // `vertical`, sized from min_size to max_size (render/particle.h).
    void (*debris)(uint32_t color, float x, float y, float z, float speed, float vertical, int count,
                   float min_size, float max_size);
    // A cloud of `count` smoke cubes in `color` around (x, y, z), rising and
    // fading away (render/particle.h).
    void (*smoke)(uint32_t color, float x, float y, float z, int count);
    // A spent case of `weapon` from `origin` along `direction`, turned as
    // `orientation`.
    void (*casing)(int weapon, const float origin[3], const float direction[3], const float orientation[3]);
    // A bullet's tracer of `weapon` from (x, y, z) with velocity (dx, dy, dz)
    // (blocks per 1/32 s), ending where the shot hit: `shot_hit`, its
    // distance measured from (x, y, z) (render/tracer.h).
    void (*tracer)(int weapon, float x, float y, float z, float dx, float dy, float dz, const CameraHit* shot_hit);
    // The window system's clipboard text, or null.
    const char* (*clipboard)();
};

void game_set_hooks(GameHooks hooks);
const GameHooks& game_hooks();

// The effects and the clipboard through GameHooks; without its entry each
// does nothing (the clipboard is null).
void game_debris(uint32_t color, float x, float y, float z, float speed, float vertical, int count,
                 float min_size, float max_size);
void game_smoke(uint32_t color, float x, float y, float z, int count);
void game_casing(int weapon, const float origin[3], const float direction[3], const float orientation[3]);
void game_tracer(int weapon, float x, float y, float z, float dx, float dy, float dz, const CameraHit* shot_hit);
const char* game_clipboard();

// The game's side of the connection: sessions go to the recorder, the local
// player's state goes out while joined, a close or a new map resets what
// lives that long (game_reset.h), and the connection's notices and the
// server's disconnect reason become the centred notice.
NetworkHooks game_network_hooks();

// The sound hears from the camera and follows the players.
SoundHooks game_sound_hooks();

// The camera asks about the players (their views and hit boxes).
CameraHooks game_camera_hooks();

// A tracer that lands makes its sound there (the renderer's tracers tell it).
void game_tracer_impact(const float position[3]);

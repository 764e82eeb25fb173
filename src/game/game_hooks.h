// game_hooks: how the game meets the layers around it, both ways.
//
// Upward, the game asks through one record, GameHooks, filled once at
// start-up by the program's root (main_hooks.cpp). Downward, the game
// answers the lower layers' questions with the records below, which the root
// hands to each layer (tests that play the game's part hand them over
// themselves).
#pragma once

#include "audio/sound.h"
#include "net/network.h"
#include "world/camera.h"

struct GameHooks {
    // A replay moves the world one fixed step per tick (main's fixed step).
    void (*replay_tick)(float step);
    // A replay went back to its beginning (a seek backwards): the world is as
    // before the first message.
    void (*replay_rewound)();
};

void game_set_hooks(GameHooks hooks);
const GameHooks& game_hooks();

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

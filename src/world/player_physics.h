// player_physics: the movement of one player's body through the voxel world,
// in wire axes (x, y horizontal, z pointing down, z = 63 the bottom layer),
// 60 steps per second.
//
// The body step is free of the client's globals: the world is asked through
// a callback, the clock is passed in and sounds come back as event bits. The
// client (player_move in player.h) and the practice server run the same code,
// so the server's simulation of a player matches the client's own.
//
// Velocity is in blocks per 1/32 second: a step of dt moves by v * dt * 32.
#pragma once

#include <cstdint>

// Key bits of the movement byte.
enum {
    KEY_BIT_FORWARD = 1 << 0,
    KEY_BIT_BACKWARD = 1 << 1,
    KEY_BIT_LEFT = 1 << 2,
    KEY_BIT_RIGHT = 1 << 3,
    KEY_BIT_JUMP = 1 << 4,
    KEY_BIT_CROUCH = 1 << 5,
    KEY_BIT_SNEAK = 1 << 6,
    KEY_BIT_SPRINT = 1 << 7,
};
enum { FIRE_BIT_PRIMARY = 1 << 0, FIRE_BIT_SECONDARY = 1 << 1 };

// The tool number of the gun: aiming it slows the body (TOOL_GUN of player.h).
constexpr uint8_t PLAYER_TOOL_GUN = 2;

// One player's movement state, wire axes.
struct PlayerBody {
    float position[3];
    float velocity[3];
    float orientation[3]; // unit facing
    float eye[3];         // eye position (rises smoothly after a climb)
    uint8_t keys;         // KEY_BIT_*
    uint8_t fire;         // FIRE_BIT_*
    uint8_t tool;
    uint8_t jump;         // one-step jump request
    uint8_t airborne;
    uint8_t wading;
    double step_time;     // clock of the last climb, seconds
};

// A solid-cell query in wire cells: x, y in [0, 512), z in [0, 63].
struct PlayerWorld {
    bool (*solid)(const void* context, int x, int y, int z);
    const void* context;
};

// What a step did, for sounds.
enum {
    PLAYER_EVENT_JUMP = 1 << 0,
    PLAYER_EVENT_LAND = 1 << 1,      // velocity z above 0.24 when landing
    PLAYER_EVENT_FALL_HURT = 1 << 2, // above 0.58
    PLAYER_EVENT_CLIMB = 1 << 3,
};

constexpr float PLAYER_EYE_HEIGHT = 1.1f;
constexpr float PLAYER_EYE_HEIGHT_CROUCH = 1.05f;
// Seconds between footsteps and leg swaps.
constexpr float PLAYER_STEP_INTERVAL = 0.5f;
constexpr float PLAYER_STEP_INTERVAL_SPRINT = 0.3846154f;

// The map test at a point: blocked outside the map sideways, free above it,
// blocked below layer 63, layer 63 answers as layer 62. A coordinate that is
// not a number is blocked.
bool player_body_clip(const PlayerWorld* world, float x, float y, float z);

// One physics step for an alive body: jump, acceleration from the keys,
// gravity and friction, the collision move. Returns PLAYER_EVENT_* bits.
// A body whose position or velocity is not finite does not move.
int player_body_move(PlayerBody* body, const PlayerWorld* world, float dt, double now);

// The collision move alone; true when the body climbed a step.
bool player_body_clip_move(PlayerBody* body, const PlayerWorld* world, float dt, double now);

// Whether a crouched body may stand up; moves it up by 0.9 when it has to.
bool player_body_uncrouch(PlayerBody* body, const PlayerWorld* world);

// The world of the client's own map store. The caller holds map_lock for
// reading while it uses it.
const PlayerWorld* player_client_world();

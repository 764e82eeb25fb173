// build_fly: the local player's flight in build mode: free movement along
// the view (no gravity), up with jump and down with crouch, faster with
// sprint, stopped by blocks unless passing through them is on.
#pragma once

struct Player;

constexpr float BUILD_FLY_SPEED = 10.0f;  // blocks per second
constexpr float BUILD_FLY_SPRINT = 3.0f;  // times that with sprint
constexpr float BUILD_FLY_TOP = 90.0f;    // highest position

// One physics step of the player when it is the local one in build mode,
// alive and in first person; false (nothing done) otherwise, and the
// ordinary physics move it.
bool build_fly_step(Player* player, float dt);

// Whether the body at world position (x, y, z) would overlap a solid cell
// (or lie outside the map horizontally).
bool build_fly_blocked(float x, float y, float z);

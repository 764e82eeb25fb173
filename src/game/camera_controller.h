// camera_controller: the per-frame step of the camera (camera_step), which
// in first person also turns the frame's intent (controls.h) into the local
// player's input and fire bits. The view matrix is built afterwards by
// camera_build_view.
#pragma once

// The height at which the local player's first-person item is drawn.
extern float first_person_weapon_y;

// The spectator's flight velocity, the displacement per frame (x, y, z).
extern float camera_spectator_velocity[3];

// Moves the camera for this frame by its mode; modes outside 0 to 4 do
// nothing. The death flight turns into CAMERA_FOLLOW when it comes to rest.
void camera_step(float dt);

// The view's mode (CAMERA_*, 0 to 4; others are ignored), as the offline
// viewer's F1 to F4 choose it.
void camera_select_mode(int mode);
// In the free and follow cameras: from the followed player's eyes or not.
void camera_toggle_following();

// A slot the camera may follow: connected, and on the local player's team,
// or on any team when the local player is a spectator.
bool camera_can_follow(int player);

// The next followed player from `followed`, stepping by -1 or +1 through
// the 256 slots with wrap-around, first one `can_follow` accepts; after 512
// steps the last value tried.
int camera_step_followed(int followed, int direction, bool (*can_follow)(int player));

// From `followed` onwards, the first slot that may be followed (at most 512
// tries); false, and `followed` unchanged, when there is none.
bool camera_cycle_followed();

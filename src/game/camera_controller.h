// camera_controller: the per-frame step of the camera (camera_step), which
// in first person also turns the keyboard and mouse into the local player's
// input bits. The view matrix is built afterwards by camera_build_view.
#pragma once

// The height at which the local player's first-person item is drawn.
extern float first_person_weapon_y;

// The spectator's flight velocity, the displacement per frame (x, y, z).
extern float camera_spectator_velocity[3];

// Input owned by the in-game screen, asked each frame; null means "no".
extern bool (*camera_chat_open)();                // chat input is open
extern bool (*camera_mouse_held)(int button);      // MOUSE_LEFT, MOUSE_RIGHT

// Moves the camera for this frame by its mode; modes outside 0 to 4 do
// nothing. The death flight turns into CAMERA_FOLLOW when it comes to rest.
void camera_step(float dt);

// A slot the camera may follow: connected, and on the local player's team,
// or on any team when the local player is a spectator.
bool camera_can_follow(int player);

// From `followed` onwards, the first slot that may be followed (at most 512
// tries); false, and `followed` unchanged, when there is none.
bool camera_cycle_followed();

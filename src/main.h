// main: the pieces of the program's loop that main.cpp and the tests share:
// the loop's clock steps, frame cap and frame rate, one frame's drawing
// (main_frame.cpp; the world pass is the scene's), the global key handler,
// screenshots and the exit handler. The entry, start-up and the loop itself
// are main.cpp's; the module list is main_modules.h, the hooks main_hooks.h.
//
// A frame flows one way: the intent from the input, time step, fixed steps
// (1/60 s), frame steps, the tools, display, sound, network, buffer swap
// with the input callbacks, frame cap.
#pragma once

#include <cstddef>
#include <cstdio>

struct GLFWwindow;
struct PlayerIntent;

#include "base/clock.h"  // fps
#include "render/chunk.h"  // fog_color (world/fog.h)
#include "base/random.h" // random_next

// The loop's clocks. The fixed accumulator feeds physics at exactly 60 steps
// per second; the frame accumulator replays a slow frame in steps of at most
// 1/60 s.
struct MainClock {
    double last_time;
    double fixed_accumulator;
    double frame_accumulator;
};

constexpr double FIXED_STEP = 1.0 / 60.0;
constexpr float FIXED_STEP_FLOAT = 0.016666668f;
// The most time one frame catches up on: 15 steps of 1/60 s.
constexpr double MAIN_CATCH_UP_LIMIT = 15.0 / 60.0;

// Adds dt to both accumulators (each kept to MAIN_CATCH_UP_LIMIT) and runs
// the fixed and frame steps it allows.
// A zero or negative dt runs no frame step (it neither spins nor divides by
// zero). Either callback may be null.
void main_clock_steps(MainClock* clock, double dt, void (*fixed)(float step), void (*frame)(float step));

// The frame rate for a frame of dt seconds; keeps `previous` when dt is 0.
int main_frame_rate(double dt, int previous);

// One frame: the module list's 3-D passes (the world, the screen's own),
// its 2-D pass, then the screenshot when one was asked for. The world pass
// itself is the scene's (scene/scene.h).
void display();

// The frame's game step, in two parts around the simulation steps. First the
// local player's intent from the input since the last frame (controls.h);
// then, before anything is drawn, the tools acting on it (tool_step.h),
// while the in-game screen shows the world and no map is arriving.
const PlayerIntent& main_controls_step();
void main_tool_step(const PlayerIntent& intent);

// The global key handler: runs for every action bound to a key or button,
// before the active screen's own handler. `action` is the program's code.
void keys(GLFWwindow* window, int id, int scancode, int action, int control);

// Creates a new file "<folder>/<date>_<time>.png" ("2027-01-04_12-30-05.png",
// local time of `seconds`), or "...-2.png" and so on when that name is
// taken: an existing file is never replaced. Its name goes to `name`; null
// when no file could be made.
FILE* main_screenshot_create(const char* folder, long seconds, char* name, size_t size);

// Writes the frame drawn into the back buffer, upright and opaque, to
// screenshots/<time>.png (main_screenshot_create). Call after drawing and
// before the buffer swap;
// the screenshot key asks display() to do so at the end of the next frame.
void main_screenshot();

void glfw_error(int code, const char* description);
void on_exit();

// clock: the program's clock (the window system's timer) and the frame rate.
#include "base/clock.h"

#include <GLFW/glfw3.h>

int fps;

namespace {
bool held;
float held_at;
} // namespace

float window_time() {
    return held ? held_at : (float)glfwGetTime();
}

void clock_hold(float seconds) {
    held = true;
    held_at = seconds;
}

void clock_run() {
    held = false;
}

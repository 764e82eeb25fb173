// clock: the program's clock (the window system's timer) and the frame rate.
#include "clock.h"

#include <GLFW/glfw3.h>

int fps;

float window_time() {
    return (float)glfwGetTime();
}

// clock: the program's clock, seconds since start-up, and the frame rate
// the loop measured.
//
// Every timer in players, weapons, chat lines and effects is such a time.
// The clock is the window system's, so that it starts with the window system
// and a test may set it; it may be read before the window exists (0 then).
#pragma once

// Seconds since start-up, single precision.
float window_time();

extern int fps; // frames per second of the last frame, set by the main loop

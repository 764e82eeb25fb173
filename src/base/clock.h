// clock: the program's clock, seconds since start-up, and the frame rate
// the loop measured.
//
// Every timer in players, weapons, chat lines and effects is such a time.
// The clock is the window system's, so that it starts with the window system
// and a test may set it; it may be read before the window exists (0 then).
#pragma once

// Seconds since start-up, single precision.
float window_time();

// Holds the clock at `seconds`: every read returns it until clock_run().
// For tests that draw what a given moment shows (a blink, a fade), however
// long the drawing itself takes on a loaded machine.
void clock_hold(float seconds);
void clock_run();

extern int fps; // frames per second of the last frame, set by the main loop

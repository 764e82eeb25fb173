// clock: the program's clock, whole milliseconds since start-up, and the
// frame rate the loop measured.
//
// Every timestamp and interval in players, weapons, block actions, grenades,
// chat lines, position reports and replays is such a count: an integer keeps
// its full resolution however long the program runs (single-precision seconds
// step by 7.8 ms after 18 hours, coarser than the SMG's 50 ms between shots).
// A short span that feeds physics or an animation becomes float seconds with
// clock_seconds_between. The clock is monotonic (never set back by the
// system's date) and runs from the program's start-up.
#pragma once

#include <cstdint>

// Milliseconds since start-up.
int64_t clock_ms();
// Microseconds since start-up: the frame loop's step and its measurements,
// finer than a millisecond.
int64_t clock_us();

// The span from `from` to `to` (milliseconds) as float seconds: for short
// spans only (a fade, a step of physics), where float is exact enough.
inline float clock_seconds_between(int64_t from, int64_t to) {
    return (float)(to - from) * 0.001f;
}
// Seconds for an endless animation (a spin, a blink, a scroll) at `ms`: the
// clock wrapped every 4 hours, so that float keeps a millisecond. An
// animation loops seamlessly over the wrap when a whole number of its
// periods fits in 14400 s (a 1/2 s blink, a 4 s turn, a 32 s scroll, 57.4
// degrees a second).
inline float clock_animation_seconds(int64_t ms) {
    constexpr int64_t WRAP_MS = 14400000;
    return (float)(((ms % WRAP_MS) + WRAP_MS) % WRAP_MS) * 0.001f;
}
// Whole milliseconds of a span in seconds (a table's delay, a setting).
constexpr int64_t clock_ms_of(double seconds) {
    return (int64_t)(seconds * 1000.0 + (seconds < 0 ? -0.5 : 0.5));
}

// Holds the clock at `ms`: every read returns it (clock_us: ms * 1000) until
// clock_run(). For tests that draw what a given moment shows (a blink, a
// fade), however long the drawing itself takes on a loaded machine.
void clock_hold(int64_t ms);
void clock_run();

extern int fps; // frames per second of the last frame, set by the main loop

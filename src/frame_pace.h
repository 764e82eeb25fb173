// The frame's pace: how long the main loop sleeps after a frame.
//
// V-Sync (settings.vsync 1) asks the swap to wait for the display, but some
// displays ignore the swap interval (a virtual X server does): the loop then
// runs as fast as it can, a whole core for a still menu. So the loop watches
// the time each frame takes without its own sleep; when that stays well under
// the display's refresh period while V-Sync is asked for, the swaps do not
// wait, and the loop sleeps out the period itself. Menus are always paced.
//   settings.vsync > 1   at most that many frames a second, everywhere
//   menus                at most settings.max_fps (0: the display's rate)
//   a game, V-Sync on    the same, when the swaps are seen not to wait
//   a game, V-Sync off   no pace
#pragma once

struct FramePace {
    static constexpr int SAMPLES = 16;
    double work[SAMPLES]; // the latest frames' seconds, sleep left out
    int count, next;
};

// Takes one frame's time without the loop's sleep (swap included).
void frame_pace_sample(FramePace* pace, double seconds);

// Whether the swaps wait for the display: the median of the latest frames
// is at least three quarters of the refresh period (true while too few
// frames were seen to tell).
bool frame_pace_swaps_wait(const FramePace* pace, int refresh_rate);

// The shortest a frame may last, in seconds (0: no pace). `refresh_rate` is
// the display's (60 when unknown).
double frame_pace_budget(const FramePace* pace, int vsync, int max_fps, int refresh_rate, bool in_menu);

// What is left to sleep of the budget after `spent` seconds.
double frame_pace_wait(double budget, double spent);

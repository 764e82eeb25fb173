/*
 * Keeps recent frame times in a ring and turns them into a sleep. Samples go in first, the budget
 * consults their median, and the wait is whatever the frame left of that budget.
 */
#include "frame_pace.h"

#include <algorithm>

void frame_pace_sample(FramePace* pace, double seconds) {
    pace->work[pace->next] = seconds;
    pace->next = (pace->next + 1) % FramePace::SAMPLES;
    if (pace->count < FramePace::SAMPLES)
        pace->count++;
}

bool frame_pace_swaps_wait(const FramePace* pace, int refresh_rate) {
    if (pace->count < FramePace::SAMPLES || refresh_rate <= 0)
        return true;
    double sorted[FramePace::SAMPLES];
    std::copy(pace->work, pace->work + FramePace::SAMPLES, sorted);
    // Works on a copy, since nth_element reorders. Index 8 of 16 is the upper median, so a few
    // slow frames cannot sway it. At 60 Hz the threshold is 0.75 / 60 = 0.0125 seconds.
    std::nth_element(sorted, sorted + FramePace::SAMPLES / 2, sorted + FramePace::SAMPLES);
    return sorted[FramePace::SAMPLES / 2] >= 0.75 / refresh_rate;
}

double frame_pace_budget(const FramePace* pace, int vsync, int max_fps, int refresh_rate, bool in_menu) {
    if (vsync > 1)
        return 1.0 / vsync;
    int rate = max_fps > 0 ? max_fps : (refresh_rate > 0 ? refresh_rate : 60);
    if (in_menu || (vsync == 1 && !frame_pace_swaps_wait(pace, refresh_rate > 0 ? refresh_rate : 60)))
        return 1.0 / rate;
    return 0.0;
}

double frame_pace_wait(double budget, double spent) {
    return spent < budget ? budget - spent : 0.0;
}

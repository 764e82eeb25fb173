// clock: the program's monotonic clock, counted from start-up.
#include "base/clock.h"

#include <atomic>
#include <chrono>

int fps;

namespace {
using steady = std::chrono::steady_clock;
// Start-up: the first read, at the latest this file's dynamic
// initialisation before main.
steady::time_point started() {
    static const steady::time_point at = steady::now();
    return at;
}
[[maybe_unused]] const bool started_at_start_up = (started(), true);
// Held for a test; read by every thread that asks the time.
std::atomic<bool> held;
std::atomic<int64_t> held_at;
} // namespace

int64_t clock_us() {
    if (held.load(std::memory_order_acquire))
        return held_at.load(std::memory_order_relaxed) * 1000;
    return std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - started()).count();
}

int64_t clock_ms() {
    return clock_us() / 1000;
}

void clock_hold(int64_t ms) {
    held_at.store(ms, std::memory_order_relaxed);
    held.store(true, std::memory_order_release);
}

void clock_run() {
    held.store(false, std::memory_order_release);
}

// The benchmarks' short mode: with CRAGMOOR_BENCH_SHORT set (the test run's
// smoke pass, bench/smoke.sh) every program does a few repetitions and runs to
// its end quickly; its figures then mean nothing.
#pragma once
#include <cstdlib>

inline bool bench_short() {
    const char* v = std::getenv("CRAGMOOR_BENCH_SHORT");
    return v && *v && *v != '0';
}

// A repetition count, or the short mode's.
inline int bench_reps(int full, int short_reps = 1) { return bench_short() ? short_reps : full; }

// A Google Benchmark minimum time in seconds, or the short mode's.
inline double bench_min_time(double full) { return bench_short() ? 0.01 : full; }

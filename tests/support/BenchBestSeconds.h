#pragma once
// Wall-clock timing for benchmark programs that run outside the benchmark library's loop.
#include <algorithm>
#include <chrono>
#include <functional>

// The shortest of `repeats` runs of work (s): the best run is the one least disturbed by the rest of the machine.
inline double benchBestSeconds(const std::function<void()>& work, int repeats) {
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

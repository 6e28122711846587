#pragma once
// The stepping run the chain benchmarks share, ours and Bullet's alike: only the steps are timed (building the
// scene, measuring it and tearing it down are not), and each side reports its time per step beside the largest
// pivot gap its chains showed, so no ratio compares a held chain with a stretched one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

// 600 steps; KORVALDE_BENCH_FRAMES shortens the run (the smoke run).
inline int benchChainSteps() {
    const char* frames = std::getenv("KORVALDE_BENCH_FRAMES");
    return frames ? std::max(1, std::atoi(frames)) : 600;
}

// makeScene() returns an owning pointer to a scene with maxPivotGap() (m); step(scene) advances it by one step.
template <class MakeScene, class Step> void benchChainStepRun(benchmark::State& state, MakeScene makeScene, Step step) {
    const int steps = benchChainSteps();
    double peakGap = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = makeScene();
        state.ResumeTiming();
        for (int i = 0; i < steps; ++i) {
            step(*scene);
            state.PauseTiming();
            peakGap = std::max(peakGap, double(scene->maxPivotGap()));
            state.ResumeTiming();
        }
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    // Seconds per step, printed with an SI prefix (1.27m: 1.27 ms).
    state.counters["s_per_step"] = benchmark::Counter(double(steps) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_gap_m"] = peakGap;
}

#pragma once
// The stepping run the chain benchmarks share, ours and Bullet's alike: only the steps are timed (building the
// scene, measuring it and tearing it down are not, nor test code the steps call), and each side reports its time per
// step beside the largest pivot gap its chains showed, so no ratio compares a held chain with a stretched one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

// 600 steps; KORVALDE_BENCH_FRAMES shortens the run (the smoke run).
inline int benchChainSteps() {
    const char* frames = std::getenv("KORVALDE_BENCH_FRAMES");
    return frames ? std::max(1, std::atoi(frames)) : 600;
}

// makeScene() returns an owning pointer to a scene with maxPivotGap() (m); step(scene) advances it by one step;
// testCodeSeconds(scene) is the time the test's own code has taken inside the steps so far (s), left out of the
// figure; observe(scene, step) looks at the scene after each step, untimed. Register with UseManualTime().
template <class MakeScene, class Step, class TestCodeSeconds, class Observe>
void benchChainStepRun(benchmark::State& state, MakeScene makeScene, Step step, TestCodeSeconds testCodeSeconds,
                       Observe observe) {
    using Clock = std::chrono::steady_clock;
    const int steps = benchChainSteps();
    double peakGap = 0.0;
    double testCode = 0.0;
    for (auto _ : state) {
        auto scene = makeScene();
        const double testCodeBefore = testCodeSeconds(*scene);
        double seconds = 0.0;
        for (int i = 0; i < steps; ++i) {
            const Clock::time_point start = Clock::now();
            step(*scene);
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
            peakGap = std::max(peakGap, double(scene->maxPivotGap()));
            observe(*scene, i);
        }
        const double inTestCode = testCodeSeconds(*scene) - testCodeBefore;
        testCode += inTestCode;
        state.SetIterationTime(seconds - inTestCode);
    }
    // Seconds per step, printed with an SI prefix (1.27m: 1.27 ms).
    state.counters["s_per_step"] = benchmark::Counter(double(steps) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_gap_m"] = peakGap;
    if (testCode > 0.0)
        state.counters["test_code_s_per_step"] = testCode / (double(steps) * double(state.iterations()));
}

template <class MakeScene, class Step> void benchChainStepRun(benchmark::State& state, MakeScene makeScene, Step step) {
    benchChainStepRun(
        state, makeScene, step, [](const auto&) { return 0.0; }, [](const auto&, int) {});
}

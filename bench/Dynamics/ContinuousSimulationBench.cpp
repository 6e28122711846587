// The 1,000-box pile stepped in a discrete world and in a continuous one in the same run, single-threaded, each
// built outside the timed region and stepped frame by frame (four steps of 1/240 s). Every pair of the pile is of
// discrete quality, so the ratio weighs what the continuous step costs pairs that never report an impact. After each
// run the continuous world must have queued no event.
#include "scenes/PhysicsSceneWorld.h"
#include "support/BenchComparison.h"
#include "support/BenchMemory.h"

#include "Dynamics/World/Simulation/Continuous/hkpContinuousSimulation.h"
#include "Dynamics/World/hkpWorld.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

// Frames per run: 600 (10 s), or KORVALDE_BENCH_FRAMES when set (the smoke run's few).
int continuousBenchFrames() {
    const char* frames = std::getenv("KORVALDE_BENCH_FRAMES");
    const int n = frames ? std::atoi(frames) : 0;
    return n > 0 ? n : 600;
}

void continuousBenchPile(benchmark::State& state, bool continuous) {
    PhysicsScene description = PhysicsScenes::pile();
    description.world.continuous = continuous;
    const int frames = continuousBenchFrames();
    double msPerFrame = 0.0;
    for (auto _ : state) {
        PhysicsSceneWorld world(description);
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < frames; ++frame)
            world.step(4);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        msPerFrame += 1000.0 * elapsed.count() / frames;
        if (physicsSceneHasNan(world)) {
            state.SkipWithError("the scene went to NaN");
            break;
        }
        if (continuous && static_cast<hkpContinuousSimulation*>(world.world->simulation)->toiCounter != 0) {
            state.SkipWithError("a discrete pair reported an impact");
            break;
        }
    }
    state.counters["ms per frame"] = benchmark::Counter(msPerFrame, benchmark::Counter::kAvgIterations);
}

void BM_PileDiscreteWorld(benchmark::State& state) {
    continuousBenchPile(state, false);
}
void BM_PileContinuousWorld(benchmark::State& state) {
    continuousBenchPile(state, true);
}
BENCHMARK(BM_PileDiscreteWorld)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PileContinuousWorld)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    BenchComparison comparison;
    if (!runMemoryBenchmarks(argc, argv, comparison))
        return 1;
    // printRatio prints its third name's time over its second's.
    comparison.printRatio("Continuous over discrete world per frame, pile", "BM_PileDiscreteWorld/manual_time",
                          "BM_PileContinuousWorld/manual_time");
    return 0;
}

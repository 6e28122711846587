// The constraint solver on a synthetic island: 1,000 contact constraints (a contact point pair, a single point and a
// friction-3D record each) over 500 bodies. The full solve runs 4 solver steps of 4 passes, as the game's world
// does; each iteration starts from the same body records and zeroed temporaries, whose copy is timed with it.
// A second case walks the stream once through the run loops and once record by record, for the dispatch's cost.
#include "scenes/SolverContactScene.h"

#include "constraints/Solver/hkpSolver.h"
#include "support/BenchMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int SOLVER_BENCH_BODIES = 500;
constexpr int SOLVER_BENCH_CONSTRAINTS = 1000;

const SolverContactScene& solverBenchScene() {
    static const SolverContactScene scene(SOLVER_BENCH_BODIES, SOLVER_BENCH_CONSTRAINTS);
    return scene;
}

void BM_SolveAllSteps(benchmark::State& state) {
    const SolverContactScene& scene = solverBenchScene();
    std::vector<hkpVelocityAccumulator> records = scene.island.records;
    std::vector<hkReal> temps(scene.temps.size());
    JacobianStreamBuilder stream = scene.stream;
    for (auto _ : state) {
        records = scene.island.records;
        std::fill(temps.begin(), temps.end(), 0.0f);
        hkpSolveJacobianRecordsAllSteps(scene.info, stream.bytes(), records.data(), temps.data());
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
    state.counters["constraints/s"] =
        benchmark::Counter(double(SOLVER_BENCH_CONSTRAINTS) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SolveAllSteps)->Unit(benchmark::kMicrosecond);

void BM_WalkStream(benchmark::State& state) {
    const SolverContactScene& scene = solverBenchScene();
    std::vector<hkpVelocityAccumulator> records = scene.island.records;
    std::vector<hkReal> temps(scene.temps.size(), 0.0f);
    JacobianStreamBuilder stream = scene.stream;
    const auto mode = state.range(0) ? hkpStreamWalkMode::RUN_LOOPS : hkpStreamWalkMode::ONE_RECORD_AT_TIME;
    state.SetLabel(state.range(0) ? "run loops" : "one record at a time");
    for (auto _ : state) {
        hkpWalkJacobianStream(scene.info, {0, 0.0f}, stream.bytes(), records.data(), temps.data(), mode);
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WalkStream)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

// The full solve lays out its lane schedule in the thread memory, as the world's solve does.
int main(int argc, char** argv) {
    return runMemoryBenchmarks(argc, argv) ? 0 : 1;
}

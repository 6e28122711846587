// Jacobian records of an island's constraints: 1,000 contacts of one to four points and 100 wheel constraints,
// built from their atoms into one stream and then exported back into contact points, friction states and runtimes,
// as every physics step does around the solve. The export's temporaries hold the impulse the points start with, so
// every iteration builds the same kinds of records.
#include "scenes/ConstraintRecordScene.h"
#include "support/BenchMemory.h"

#include <benchmark/benchmark.h>

namespace {

ConstraintRecordScene* constraintRecordScene = nullptr;

void BM_BuildRecords(benchmark::State& state) {
    ConstraintRecordScene& scene = *constraintRecordScene;
    for (auto _ : state) {
        hkpSolverConstraintTable table(scene.room.data(), int(scene.room.size()));
        benchmark::DoNotOptimize(scene.build(table));
        benchmark::ClobberMemory();
    }
    state.counters["constraints/s"] = benchmark::Counter(
        double(ConstraintRecordScene::NUM_CONTACTS + ConstraintRecordScene::NUM_WHEELS) * double(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildRecords)->Unit(benchmark::kMicrosecond);

void BM_BuildAndExport(benchmark::State& state) {
    ConstraintRecordScene& scene = *constraintRecordScene;
    hkpImpulseLimitBreachedList breaches;
    for (auto _ : state) {
        hkpSolverConstraintTable table(scene.room.data(), int(scene.room.size()));
        scene.build(table);
        benchmark::DoNotOptimize(scene.exportResults(table, breaches));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildAndExport)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return runSceneBenchmarks(argc, argv, constraintRecordScene);
}

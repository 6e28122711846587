// What cutting an island's solve into jobs costs, all on the calling thread: the Jacobian task creation of a large
// island, and the integrate phase of the settled 1,000-box pile through its chain of jobs against the
// single-threaded island solve of the same pile. The pile settles, kept awake, outside the timed region (300 frames,
// or KORVALDE_BENCH_FRAMES); each iteration then runs one integrate phase on the pile as it stands, without collision,
// so both forms solve the same contacts over and over.
#include "scenes/JointScenes.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/BenchMemory.h"
#include "support/DynamicsJobStep.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

int dynamicsJobsBenchFrames() {
    const char* frames = std::getenv("KORVALDE_BENCH_FRAMES");
    const int n = frames ? std::atoi(frames) : 0;
    return n > 0 ? n : 300;
}

// 1,500 boxes joined in a row, then 5,000 joints in all between random pairs: one island of 5,000 constraints. The
// cut reads only each record's bodies, schema size and priority, so joints stand in for contacts.
JointSceneDescription dynamicsJobsBenchIsland() {
    JointSceneDescription scene;
    const int bodies = 1500;
    for (int i = 0; i < bodies; ++i)
        scene.bodies.push_back(
            jointSceneBox(hkVector4(0.2f, 0.2f, 0.2f), 1.0f, hkVector4(hkReal(i % 40), 0.0f, hkReal(i / 40))));
    std::mt19937 random(5);
    std::uniform_int_distribution<int> pick(0, bodies - 1);
    for (int j = 0; j < 5000; ++j) {
        const int a = j < bodies - 1 ? j : pick(random);
        int b = j < bodies - 1 ? j + 1 : pick(random);
        if (a == b)
            b = (a + 1) % bodies;
        hkVector4 pivot = scene.bodies[a].position;
        pivot.add4(scene.bodies[b].position);
        pivot.mul4(0.5f);
        scene.joints.push_back({JointSceneKind::BALL_AND_SOCKET, a, b, pivot, hkVector4(0.0f, 0.0f, 1.0f), 0, 0});
    }
    return scene;
}

struct DynamicsJobsBenchScenes {
    static constexpr int STACK_AREA_BYTES = 16 << 20;

    DynamicsJobsBenchScenes() : stackArea(STACK_AREA_BYTES / sizeof(hkVector4)) {
        hkThreadMemory::getInstance().setStackArea(stackArea.data(), STACK_AREA_BYTES);
        island = std::make_unique<JointSceneInWorld>(dynamicsJobsBenchIsland());
        jobsPile = std::make_unique<PhysicsSceneWorld>(PhysicsScenes::pile());
        singlePile = std::make_unique<PhysicsSceneWorld>(PhysicsScenes::pile());
        const int frames = dynamicsJobsBenchFrames();
        // A settled pile would fall asleep, leaving nothing to solve.
        jobsPile->world->wantDeactivation = false;
        singlePile->world->wantDeactivation = false;
        jobsPile->step(4 * frames);
        singlePile->step(4 * frames);
        jobs = std::make_unique<DynamicsJobStep>(jobsPile->world);
    }
    ~DynamicsJobsBenchScenes() {
        jobs.reset();
        jobsPile.reset();
        singlePile.reset();
        island.reset();
        hkThreadMemory::getInstance().setStackArea(nullptr, 0);
    }

    std::vector<hkVector4> stackArea;
    std::unique_ptr<JointSceneInWorld> island;
    std::unique_ptr<PhysicsSceneWorld> jobsPile;
    std::unique_ptr<PhysicsSceneWorld> singlePile;
    std::unique_ptr<DynamicsJobStep> jobs;
};

DynamicsJobsBenchScenes* g_dynamicsJobsBenchScenes = nullptr;

double dynamicsJobsBenchLargestIsland(const PhysicsSceneWorld& pile) {
    int largest = 0;
    for (const hkpSimulationIsland* island : pile.world->getActiveSimulationIslands())
        largest = island->entities.getSize() > largest ? island->entities.getSize() : largest;
    return double(largest);
}

void BM_CreateJacobianTasks(benchmark::State& state) {
    hkpSimulationIsland* island = g_dynamicsJobsBenchScenes->island->world->getActiveSimulationIslands()[0];
    std::vector<hkUint8> buffer(size_t(16) << 20);
    const int solverFlag = int(state.range(0));
    int tasks = 0;
    for (auto _ : state) {
        hkpIslandTaskHeader header{};
        header.bodyRecords = reinterpret_cast<hkpVelocityAccumulator*>(buffer.data());
        header.jacobians = buffer.data() + (4 << 20);
        // The Jacobian area the integrate job gives the island, which sizes its constraint table.
        header.results =
            buffer.data() + (4 << 20) + island->constraintInfo.sizeOfSchemas + 16 * (island->numConstraints + 1);
        if (!createJacobianTasks(island, header, solverFlag)) {
            state.SkipWithError("task creation failed");
            break;
        }
        tasks = header.numJacobianTasks;
        hkpFreeJacobianTasks(header);
    }
    state.counters["constraints"] = double(island->numConstraints);
    state.counters["tasks"] = double(tasks);
}
BENCHMARK(BM_CreateJacobianTasks)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PileIntegrateThroughJobs(benchmark::State& state) {
    DynamicsJobsBenchScenes& s = *g_dynamicsJobsBenchScenes;
    for (auto _ : state)
        s.jobs->run(s.jobsPile->stepLength);
    state.counters["islands"] = double(s.jobsPile->world->getActiveSimulationIslands().getSize());
    state.counters["largest"] = dynamicsJobsBenchLargestIsland(*s.jobsPile);
}
BENCHMARK(BM_PileIntegrateThroughJobs)->Unit(benchmark::kMillisecond);

void BM_PileIntegrateSingleThreaded(benchmark::State& state) {
    DynamicsJobsBenchScenes& s = *g_dynamicsJobsBenchScenes;
    for (auto _ : state)
        DynamicsJobStep::runSingleThreaded(s.singlePile->world, s.singlePile->stepLength);
    state.counters["islands"] = double(s.singlePile->world->getActiveSimulationIslands().getSize());
    state.counters["largest"] = dynamicsJobsBenchLargestIsland(*s.singlePile);
}
BENCHMARK(BM_PileIntegrateSingleThreaded)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runSceneBenchmarks(argc, argv, g_dynamicsJobsBenchScenes);
}

// The stacking scenes (the rest grid on a plane, the 20-row pyramid and the 1,000-box pile) stepped in our world and
// in Bullet in the same run, single-threaded: each from its description, built outside the timed region, then
// stepped frame by frame (four steps of 1/240 s). The reported time is a whole run's, with the time per frame beside
// it; the run ends with our time per frame over Bullet's for each scene. After each run both scenes must be sound (no NaN, no box sunk through the
// floor), so that no ratio weighs a standing scene against a fallen one.
#include "bench/Dynamics/BulletSceneWorld.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/BenchComparison.h"
#include "support/BenchMemory.h"

#include "Dynamics/Entity/hkpRigidBody.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace {

// Frames per run: 600 (10 s), or KORVALDE_BENCH_FRAMES when set (the smoke run's few).
int stackingBenchFrames() {
    const char* frames = std::getenv("KORVALDE_BENCH_FRAMES");
    const int n = frames ? std::atoi(frames) : 0;
    return n > 0 ? n : 600;
}

// How deep a box may reach below the floor's top and still count as standing on it.
constexpr float STACKING_BENCH_SINK = 0.1f; // (m)

// A box's lowest point above the floor's top, from its centre's height and the y row of its rotation.
float stackingBenchLowest(const PhysicsSceneBody& b, float y, float r10, float r11, float r12) {
    return y - (std::fabs(r10) * b.halfExtents.x + std::fabs(r11) * b.halfExtents.y + std::fabs(r12) * b.halfExtents.z) -
           PhysicsScenes::FLOOR_TOP;
}

bool stackingBenchSound(const PhysicsScene& d, const PhysicsSceneWorld& s) {
    for (std::size_t i = 1; i < s.bodies.size(); ++i) {
        const hkTransform& t = s.bodies[i]->getTransform();
        const hkRotation& r = t.getRotation();
        const float y = t.getTranslation()(1);
        if (std::isnan(t.getTranslation()(0)) || std::isnan(y) || std::isnan(t.getTranslation()(2)) ||
            !(stackingBenchLowest(d.bodies[i], y, r(1, 0), r(1, 1), r(1, 2)) > -STACKING_BENCH_SINK))
            return false;
    }
    return true;
}

bool stackingBenchSound(const PhysicsScene& d, const BulletSceneWorld& s) {
    for (std::size_t i = 1; i < s.bodies.size(); ++i) {
        const btTransform& t = s.bodies[i]->getWorldTransform();
        const btMatrix3x3& r = t.getBasis();
        const btVector3& c = t.getOrigin();
        if (std::isnan(c.x()) || std::isnan(c.y()) || std::isnan(c.z()) ||
            !(stackingBenchLowest(d.bodies[i], c.y(), r[1][0], r[1][1], r[1][2]) > -STACKING_BENCH_SINK))
            return false;
    }
    return true;
}

using StackingBenchScene = PhysicsScene (*)();

PhysicsScene stackingBenchPile() {
    return PhysicsScenes::pile();
}

template <class World>
void stackingBenchRun(benchmark::State& state, StackingBenchScene make) {
    const PhysicsScene description = make();
    const int frames = stackingBenchFrames();
    double msPerFrame = 0.0;
    for (auto _ : state) {
        World world(description);
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < frames; ++frame) {
            if constexpr (std::is_same_v<World, PhysicsSceneWorld>)
                world.step(4);
            else
                world.frame();
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        msPerFrame += 1000.0 * elapsed.count() / frames;
        if (!stackingBenchSound(description, world)) {
            state.SkipWithError("the scene fell apart");
            break;
        }
    }
    state.counters["bodies"] = double(description.bodies.size());
    state.counters["ms per frame"] = benchmark::Counter(msPerFrame, benchmark::Counter::kAvgIterations);
}

void BM_OursRestGrid(benchmark::State& state) {
    stackingBenchRun<PhysicsSceneWorld>(state, PhysicsScenes::restGrid);
}
void BM_BulletRestGrid(benchmark::State& state) {
    stackingBenchRun<BulletSceneWorld>(state, PhysicsScenes::restGrid);
}
void BM_OursPyramid(benchmark::State& state) {
    stackingBenchRun<PhysicsSceneWorld>(state, PhysicsScenes::pyramid);
}
void BM_BulletPyramid(benchmark::State& state) {
    stackingBenchRun<BulletSceneWorld>(state, PhysicsScenes::pyramid);
}
void BM_OursPile(benchmark::State& state) {
    stackingBenchRun<PhysicsSceneWorld>(state, stackingBenchPile);
}
void BM_BulletPile(benchmark::State& state) {
    stackingBenchRun<BulletSceneWorld>(state, stackingBenchPile);
}
BENCHMARK(BM_OursRestGrid)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletRestGrid)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursPyramid)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletPyramid)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursPile)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletPile)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchComparison comparison;
    {
        const BenchMemory memory;
        benchmark::RunSpecifiedBenchmarks(&comparison);
    }
    benchmark::Shutdown();
    // printRatio prints its third name's time over its second's: ours over Bullet's.
    comparison.printRatio("Ours over Bullet per frame, rest grid", "BM_BulletRestGrid/manual_time",
                          "BM_OursRestGrid/manual_time");
    comparison.printRatio("Ours over Bullet per frame, pyramid", "BM_BulletPyramid/manual_time",
                          "BM_OursPyramid/manual_time");
    comparison.printRatio("Ours over Bullet per frame, pile", "BM_BulletPile/manual_time", "BM_OursPile/manual_time");
    return 0;
}

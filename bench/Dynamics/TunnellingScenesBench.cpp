// 100 fast small spheres against thin fixed walls, in our continuous world and in Bullet with its continuous
// collision, in the same run, single-threaded: shot at a box wall and at a mesh wall, and sprayed inside a closed box
// of six thin boxes and of one 768-triangle mesh. Each scene is built outside the timed region and stepped 120 times
// (steps of 1/60 s), with the stack area the game gives its physics. The report gives the time per step, ours over
// Bullet's per scene, and how many spheres each engine let through a wall (a count, not a failure: the tests hold our
// world to none).
#include "bench/Dynamics/BulletSceneWorld.h"
#include "scenes/PhysicsSceneWorld.h"
#include "scenes/TunnellingScenes.h"
#include "support/BenchComparison.h"
#include "support/BenchMemory.h"

#include "Dynamics/Entity/hkpRigidBody.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <vector>

namespace {

// Steps per run: 120, or KORVALDE_BENCH_FRAMES when set (the smoke run's few).
int tunnellingBenchSteps() {
    const char* frames = std::getenv("KORVALDE_BENCH_FRAMES");
    const int n = frames ? std::atoi(frames) : 0;
    return n > 0 ? n : 120;
}

using TunnellingBenchScene = PhysicsScene (*)();

PhysicsScene tunnellingBenchBoxWall() {
    return TunnellingScenes::sphereShotsAtWall(false, 100);
}
PhysicsScene tunnellingBenchMeshWall() {
    return TunnellingScenes::sphereShotsAtWall(true, 100);
}
PhysicsScene tunnellingBenchBoxOfBoxes() {
    return TunnellingScenes::spheresInClosedBox(false);
}
PhysicsScene tunnellingBenchBoxOfMesh() {
    return TunnellingScenes::spheresInClosedBox(true);
}

// Whether a sphere's centre (x, y, z) lies past a wall: the wall's middle plane for the wall scenes, the inner
// faces for the closed boxes.
bool tunnellingBenchThrough(bool closedBox, float x, float y, float z) {
    if (!closedBox)
        return !(z > 0.0f);
    const float h = TunnellingScenes::BOX_INNER_HALF;
    return !(std::fabs(x) <= h && std::fabs(y) <= h && std::fabs(z) <= h);
}

void tunnellingBenchCentre(const PhysicsSceneWorld& world, std::size_t i, float c[3]) {
    const hkVector4& p = world.bodies[i]->getMotion()->getCenterOfMassInWorld();
    c[0] = p(0), c[1] = p(1), c[2] = p(2);
}

void tunnellingBenchCentre(const BulletSceneWorld& world, std::size_t i, float c[3]) {
    const btVector3& p = world.bodies[i]->getCenterOfMassPosition();
    c[0] = p.x(), c[1] = p.y(), c[2] = p.z();
}

// The stack area the game gives its physics thread (2 MB): without one every scratch request of the step opens a
// frame on the heap, a cost the game never pays.
constexpr int TUNNELLING_BENCH_STACK_AREA_BYTES = 0x200000;

template <class World> void tunnellingBenchRun(benchmark::State& state, TunnellingBenchScene make, bool closedBox) {
    std::vector<char> stackArea(TUNNELLING_BENCH_STACK_AREA_BYTES);
    hkThreadMemory::getInstance().setStackArea(stackArea.data(), int(stackArea.size()));
    const PhysicsScene description = make();
    const int steps = tunnellingBenchSteps();
    const std::size_t firstSphere = description.bodies.size() - 100;
    double msPerStep = 0.0;
    double escapes = 0.0;
    for (auto _ : state) {
        World world(description);
        std::vector<bool> through(description.bodies.size(), false);
        double seconds = 0.0;
        for (int step = 0; step < steps; ++step) {
            const auto start = std::chrono::steady_clock::now();
            if constexpr (std::is_same_v<World, PhysicsSceneWorld>)
                world.step(1);
            else
                world.step();
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Counted outside the timed region, after every step: a sphere through a wall may bounce back later.
            for (std::size_t i = firstSphere; i < description.bodies.size(); ++i) {
                float c[3];
                tunnellingBenchCentre(world, i, c);
                if (std::isnan(c[0]) || std::isnan(c[1]) || std::isnan(c[2]) ||
                    tunnellingBenchThrough(closedBox, c[0], c[1], c[2]))
                    through[i] = true;
            }
        }
        state.SetIterationTime(seconds);
        msPerStep += 1000.0 * seconds / steps;
        int n = 0;
        for (bool t : through)
            n += t ? 1 : 0;
        escapes += n;
    }
    state.counters["ms per step"] = benchmark::Counter(msPerStep, benchmark::Counter::kAvgIterations);
    state.counters["escapes"] = benchmark::Counter(escapes, benchmark::Counter::kAvgIterations);
    hkThreadMemory::getInstance().setStackArea(nullptr, 0);
}

void BM_OursBoxWall(benchmark::State& state) {
    tunnellingBenchRun<PhysicsSceneWorld>(state, tunnellingBenchBoxWall, false);
}
void BM_BulletBoxWall(benchmark::State& state) {
    tunnellingBenchRun<BulletSceneWorld>(state, tunnellingBenchBoxWall, false);
}
void BM_OursMeshWall(benchmark::State& state) {
    tunnellingBenchRun<PhysicsSceneWorld>(state, tunnellingBenchMeshWall, false);
}
void BM_BulletMeshWall(benchmark::State& state) {
    tunnellingBenchRun<BulletSceneWorld>(state, tunnellingBenchMeshWall, false);
}
void BM_OursClosedBoxOfBoxes(benchmark::State& state) {
    tunnellingBenchRun<PhysicsSceneWorld>(state, tunnellingBenchBoxOfBoxes, true);
}
void BM_BulletClosedBoxOfBoxes(benchmark::State& state) {
    tunnellingBenchRun<BulletSceneWorld>(state, tunnellingBenchBoxOfBoxes, true);
}
void BM_OursClosedBoxOfMesh(benchmark::State& state) {
    tunnellingBenchRun<PhysicsSceneWorld>(state, tunnellingBenchBoxOfMesh, true);
}
void BM_BulletClosedBoxOfMesh(benchmark::State& state) {
    tunnellingBenchRun<BulletSceneWorld>(state, tunnellingBenchBoxOfMesh, true);
}
BENCHMARK(BM_OursBoxWall)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletBoxWall)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursMeshWall)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletMeshWall)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursClosedBoxOfBoxes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletClosedBoxOfBoxes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursClosedBoxOfMesh)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletClosedBoxOfMesh)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    BenchComparison comparison;
    if (!runMemoryBenchmarks(argc, argv, comparison))
        return 1;
    // printRatio prints its third name's time over its second's: ours over Bullet's.
    comparison.printRatio("Ours over Bullet per step, box wall", "BM_BulletBoxWall/manual_time",
                          "BM_OursBoxWall/manual_time");
    comparison.printRatio("Ours over Bullet per step, mesh wall", "BM_BulletMeshWall/manual_time",
                          "BM_OursMeshWall/manual_time");
    comparison.printRatio("Ours over Bullet per step, closed box of boxes", "BM_BulletClosedBoxOfBoxes/manual_time",
                          "BM_OursClosedBoxOfBoxes/manual_time");
    comparison.printRatio("Ours over Bullet per step, closed box of mesh", "BM_BulletClosedBoxOfMesh/manual_time",
                          "BM_OursClosedBoxOfMesh/manual_time");
    return 0;
}

// The stacking scenes (the rest grid on a plane, the 20-row pyramid and the 1,000-box pile) and the round bodies (50
// spheres and 50 capsules on the box floor and on a triangle strip mesh) stepped in our world and in Bullet in the
// same run, single-threaded: each from its description, built outside the timed region, then
// stepped frame by frame (four steps of 1/240 s). The reported time is a whole run's, with the time per frame beside
// it; the run ends with our time per frame over Bullet's for each scene. The pyramid and the pile run a second time in
// our world with box pairs given the GSK stream agent instead of the box-box one, weighing what the box agent buys.
// After each run both scenes must be sound (no NaN, no body sunk through the floor), so that no ratio weighs a
// standing scene against a fallen one.
#include "bench/Dynamics/BulletSceneWorld.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/BenchComparison.h"
#include "support/BenchMemory.h"

#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/hkpShapeType.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"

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

// How deep a body may reach below the floor's top and still count as standing on it.
constexpr float STACKING_BENCH_SINK = 0.1f; // (m)

// A body's lowest point above the floor's top, from its centre's height and the y row of its rotation.
float stackingBenchLowest(const PhysicsSceneBody& b, float y, float r10, float r11, float r12) {
    float reach = b.radius;
    if (b.shape == PhysicsSceneBody::Shape::Box)
        reach = std::fabs(r10) * b.halfExtents.x + std::fabs(r11) * b.halfExtents.y + std::fabs(r12) * b.halfExtents.z;
    else if (b.shape == PhysicsSceneBody::Shape::Capsule)
        reach += std::fabs(r10) * b.halfLength;
    return y - reach - PhysicsScenes::FLOOR_TOP;
}

// Every agent, but box pairs in tracks take the predictive GSK stream agent, as predictive tracks do.
void stackingBenchGskForBoxes(hkpCollisionDispatcher* dispatcher) {
    hkpRegisterAllCollisionAgents(dispatcher);
    dispatcher->agent3Types[HK_SHAPE_BOX][HK_SHAPE_BOX] = dispatcher->agent3TypesPredictive[HK_SHAPE_BOX][HK_SHAPE_BOX];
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
// The same scenes with deactivation off in both worlds, so that sleeping cannot hide the work of a settled stack.
PhysicsScene stackingBenchAwake(PhysicsScene scene) {
    scene.world.enableDeactivation = false;
    return scene;
}
PhysicsScene stackingBenchPyramidAwake() {
    return stackingBenchAwake(PhysicsScenes::pyramid());
}
PhysicsScene stackingBenchPileAwake() {
    return stackingBenchAwake(PhysicsScenes::pile());
}
PhysicsScene stackingBenchRoundBodies() {
    return PhysicsScenes::roundBodies(false);
}
PhysicsScene stackingBenchRoundBodiesOnStrip() {
    return PhysicsScenes::roundBodies(true);
}

template <class World>
void stackingBenchRun(benchmark::State& state, StackingBenchScene make,
                      PhysicsSceneAgentRegistration registration = nullptr) {
    const PhysicsScene description = make();
    const int frames = stackingBenchFrames();
    double msPerFrame = 0.0;
    for (auto _ : state) {
        World world = [&] {
            if constexpr (std::is_same_v<World, PhysicsSceneWorld>)
                return World(description, registration);
            else
                return World(description);
        }();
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
void BM_OursPyramidAwake(benchmark::State& state) {
    stackingBenchRun<PhysicsSceneWorld>(state, stackingBenchPyramidAwake);
}
void BM_BulletPyramidAwake(benchmark::State& state) {
    stackingBenchRun<BulletSceneWorld>(state, stackingBenchPyramidAwake);
}
void BM_OursPileAwake(benchmark::State& state) {
    stackingBenchRun<PhysicsSceneWorld>(state, stackingBenchPileAwake);
}
void BM_BulletPileAwake(benchmark::State& state) {
    stackingBenchRun<BulletSceneWorld>(state, stackingBenchPileAwake);
}
void BM_OursPyramidGsk(benchmark::State& state) {
    stackingBenchRun<PhysicsSceneWorld>(state, PhysicsScenes::pyramid, stackingBenchGskForBoxes);
}
void BM_OursPileGsk(benchmark::State& state) {
    stackingBenchRun<PhysicsSceneWorld>(state, stackingBenchPile, stackingBenchGskForBoxes);
}
void BM_OursRoundBodies(benchmark::State& state) {
    stackingBenchRun<PhysicsSceneWorld>(state, stackingBenchRoundBodies);
}
void BM_BulletRoundBodies(benchmark::State& state) {
    stackingBenchRun<BulletSceneWorld>(state, stackingBenchRoundBodies);
}
void BM_OursRoundBodiesOnStrip(benchmark::State& state) {
    stackingBenchRun<PhysicsSceneWorld>(state, stackingBenchRoundBodiesOnStrip);
}
void BM_BulletRoundBodiesOnStrip(benchmark::State& state) {
    stackingBenchRun<BulletSceneWorld>(state, stackingBenchRoundBodiesOnStrip);
}
BENCHMARK(BM_OursRestGrid)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletRestGrid)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursPyramid)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletPyramid)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursPile)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletPile)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursPyramidAwake)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletPyramidAwake)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursPileAwake)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletPileAwake)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursPyramidGsk)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursPileGsk)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursRoundBodies)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletRoundBodies)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursRoundBodiesOnStrip)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletRoundBodiesOnStrip)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    BenchComparison comparison;
    if (!runMemoryBenchmarks(argc, argv, comparison))
        return 1;
    // printRatio prints its third name's time over its second's: ours over Bullet's.
    comparison.printRatio("Ours over Bullet per frame, rest grid", "BM_BulletRestGrid/manual_time",
                          "BM_OursRestGrid/manual_time");
    comparison.printRatio("Ours over Bullet per frame, pyramid", "BM_BulletPyramid/manual_time",
                          "BM_OursPyramid/manual_time");
    comparison.printRatio("Ours over Bullet per frame, pile", "BM_BulletPile/manual_time", "BM_OursPile/manual_time");
    comparison.printRatio("Ours over Bullet per frame, pyramid, deactivation off", "BM_BulletPyramidAwake/manual_time",
                          "BM_OursPyramidAwake/manual_time");
    comparison.printRatio("Ours over Bullet per frame, pile, deactivation off", "BM_BulletPileAwake/manual_time",
                          "BM_OursPileAwake/manual_time");
    comparison.printRatio("Box-box agents over GSK per frame, pyramid", "BM_OursPyramidGsk/manual_time",
                          "BM_OursPyramid/manual_time");
    comparison.printRatio("Box-box agents over GSK per frame, pile", "BM_OursPileGsk/manual_time",
                          "BM_OursPile/manual_time");
    comparison.printRatio("Ours over Bullet per frame, round bodies", "BM_BulletRoundBodies/manual_time",
                          "BM_OursRoundBodies/manual_time");
    comparison.printRatio("Ours over Bullet per frame, round bodies on a strip",
                          "BM_BulletRoundBodiesOnStrip/manual_time", "BM_OursRoundBodiesOnStrip/manual_time");
    return 0;
}

// One step of the predictive GSK stream agent for a box resting on a triangle: the full update (a GSK search from
// the warm cache and the manifold update) and the refresh of the stored points without a search. A plain
// regression benchmark.
#include "support/BenchMemory.h"
#include "support/IslandDouble.h"
#include "support/MotionBody.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Dispatch/hkpNullContactMgr.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "agents/Convex/Agent3/hkPredGskfAgent3.h"
#include "agents/Convex/Gsk/hkpGskManifold.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr hkReal PRED_GSKF3_BENCH_TOLERANCE = 0.1f;

struct PredGskf3Scene {
    PredGskf3Scene() {
        hkpCollisionQualityRecord& record = quality;
        for (hkReal& distance : record.distances)
            distance = PRED_GSKF3_BENCH_TOLERANCE;
        record.continuousEnabled = 0;
        input.tolerance = PRED_GSKF3_BENCH_TOLERANCE;
        input.stepInfo = {1.0f, 1.1f, 0.1f, 10.0f};
        input.collisionQualityInfo = &quality;

        box = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.05f);
        triangle = new hkpTriangleShape(hkVector4(-3, 0, -3), hkVector4(0, 0, 3), hkVector4(3, 0, -3), 0.05f);
        boxBody = std::make_unique<MotionBody>(box, hkVector4(0.0f, 0.59f, 0.0f), 1);
        triangleBody = std::make_unique<MotionBody>(triangle, hkVector4(0.0f, 0.0f, 0.0f), 2);
        // Tilted a little, so the resting box touches with an edge.
        hkQuaternion tilt;
        tilt.setAxisAngle(hkVector4(1.0f, 0.0f, 0.0f), 0.02f);
        boxBody->motion.transform.getRotation().set(tilt);

        agentInput.bodyA = &boxBody->collidable;
        agentInput.bodyB = &triangleBody->collidable;
        agentInput.overrideBodyA = nullptr;
        agentInput.input = &input;
        agentInput.contactMgr = &contactMgr;
        agentInput.aTb.setMulInverseMul(boxBody->motion.transform, triangleBody->motion.transform);
        agentInput.timFlags = 0;
        agentInput.timInfo.setZero4();
        hkPredGskfAgent3::create(agentInput, &entry, data());
    }
    ~PredGskf3Scene() {
        hkPredGskfAgent3::cleanup(&entry, data(), &contactMgr, island);
        boxBody.reset();
        triangleBody.reset();
        box->removeReference();
        triangle->removeReference();
    }
    hkpAgentData* data() { return reinterpret_cast<hkpAgentData*>(agentData); }
    // One step; without a prediction the agent runs its full update.
    int step(hkReal predictedDistance) {
        agentInput.predictedDistance = predictedDistance;
        output.reset();
        hkPredGskfAgent3::process(agentInput, &entry, data(), &separatingNormal, output);
        return output.getNumContactPoints();
    }

    hkpCollisionQualityRecord quality{};
    hkpProcessCollisionInput input;
    hkpBoxShape* box;
    hkpTriangleShape* triangle;
    std::unique_ptr<MotionBody> boxBody;
    std::unique_ptr<MotionBody> triangleBody;
    hkpNullContactMgr contactMgr;
    IslandDouble island;
    hkpAgent3ProcessInput agentInput;
    hkpAgentEntry entry{};
    hkVector4 separatingNormal{0.0f, 1.0f, 0.0f, 0.0f};
    alignas(16) hkUint8 agentData[80];
    hkpProcessCollisionOutput output{&island};
};
PredGskf3Scene* thePredGskf3Scene = nullptr;

void BM_PredGskfAgent3FullUpdate(benchmark::State& state) {
    PredGskf3Scene& scene = *thePredGskf3Scene;
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.step(-HK_AABB_EMPTY_BOUND));
    state.counters["points"] = scene.step(-HK_AABB_EMPTY_BOUND);
}
BENCHMARK(BM_PredGskfAgent3FullUpdate);

void BM_PredGskfAgent3Refresh(benchmark::State& state) {
    PredGskf3Scene& scene = *thePredGskf3Scene;
    scene.step(-HK_AABB_EMPTY_BOUND);
    // Predicted beyond the refresh distance but within the keep distance: the stored points are re-evaluated.
    const hkReal predicted = 2.0f * PRED_GSKF3_BENCH_TOLERANCE;
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.step(predicted));
    state.counters["points"] = scene.step(predicted);
}
BENCHMARK(BM_PredGskfAgent3Refresh);

} // namespace

int main(int argc, char** argv) {
    return runSceneBenchmarks(argc, argv, thePredGskf3Scene, nullptr, [](PredGskf3Scene& scene) {
        // The pair must be touching for either path to measure anything.
        return scene.step(-HK_AABB_EMPTY_BOUND) > 0;
    });
}

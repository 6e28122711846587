// The world's kd-tree: a rebuild over 1,000 and 10,000 bodies on the calling thread and by the build jobs on 4
// threads, and 10,000 closest-hit rays through the tree against the same rays through the broad phase, in the world
// of 1,000 bodies (the broad phase's ray walk grows with the body count, and over 10,000 bodies it alone would take
// seconds a round).
#include "Collide/Query/Caster/hkpWorldRayInput.h"
#include "Collide/Query/Collector/RayCollector/hkpWorldRayHit.h"
#include "Collide/Query/Job/hkpRayCastQueryJobs.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Entity/hkpRigidBodyCinfo.h"
#include "Dynamics/World/hkpKdTreeWorldManager.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCinfo.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "support/BenchMemory.h"
#include "support/WorkerThreadPool.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

struct KdTreeWorldScene {
    static constexpr int NUM_RAYS = 10000;

    KdTreeWorldScene() {
        box = new hkpBoxShape(hkVector4(1.0f, 0.5f, 1.5f), 0.05f);
        sphere = new hkpSphereShape(1.0f);
        small = makeWorld(1000, 100.0f, 1);
        large = makeWorld(10000, 400.0f, 2);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> coordinate(-120.0f, 120.0f);
        for (int i = 0; i < NUM_RAYS; ++i) {
            hkpWorldRayInput ray;
            ray.from = hkVector4(coordinate(rng), coordinate(rng), coordinate(rng));
            ray.to = hkVector4(coordinate(rng), coordinate(rng), coordinate(rng));
            rays.push_back(ray);
        }
    }
    ~KdTreeWorldScene() {
        small->removeReference();
        large->removeReference();
        box->removeReference();
        sphere->removeReference();
    }

    // Fixed spheres and boxes spread through a cube of the given half size inside the broad phase's 1 km cube; the
    // world holds the bodies.
    hkpWorld* makeWorld(int numBodies, hkReal spread, unsigned seed) const {
        hkpWorldCinfo info;
        info.borderReaction = hkpWorldCinfo::BORDER_NONE;
        info.useKdTree = true;
        info.autoUpdateKdTree = false;
        hkpWorld* world = new hkpWorld(info, HK_PHYSICS_WORLD_VERSION);
        hkpRegisterAllCollisionAgents(world->collisionDispatcher);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> coordinate(-spread, spread);
        for (int i = 0; i < numBodies; ++i) {
            hkpRigidBodyCinfo body;
            body.shape = i % 2 ? static_cast<const hkpShape*>(box) : sphere;
            body.position = hkVector4(coordinate(rng), coordinate(rng), coordinate(rng));
            body.motionType = hkpMotion::MOTION_FIXED;
            hkpRigidBody* rigidBody = new hkpRigidBody(body);
            world->addEntity(rigidBody);
            rigidBody->removeReference();
        }
        return world;
    }

    hkpBoxShape* box;
    hkpSphereShape* sphere;
    hkpWorld* small;
    hkpWorld* large;
    std::vector<hkpWorldRayInput> rays;
};

KdTreeWorldScene* kdTreeWorldScene = nullptr;

// On 1 thread the calling thread builds; on 4 the build jobs run on the calling thread and three workers.
void BM_KdTreeRebuild(benchmark::State& state) {
    hkpWorld* world = state.range(0) == 1000 ? kdTreeWorldScene->small : kdTreeWorldScene->large;
    const int threads = int(state.range(1));
    hkJobQueue::Cinfo cinfo;
    cinfo.m_maxNumJobTypes = HK_JOB_TYPE_RAYCAST_QUERY + 1;
    hkJobQueue queue(cinfo);
    hkpRegisterRayCastQueryJobFunctions(queue);
    WorkerThreadPool pool(hkThreadMemory::getInstance().getMainMemoryManager(), threads - 1);
    for (auto _ : state) {
        if (threads > 1)
            world->updateKdTree(&queue, &pool);
        else
            world->updateKdTree(nullptr, nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["bodies/s"] =
        benchmark::Counter(double(state.range(0)) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KdTreeRebuild)
    ->ArgNames({"bodies", "threads"})
    ->Args({1000, 1})
    ->Args({1000, 4})
    ->Args({10000, 1})
    ->Args({10000, 4})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The world takes the tree while it is up to date, the broad phase while it is stale.
void kdTreeWorldBenchRays(benchmark::State& state, bool throughTree) {
    hkpWorld* world = kdTreeWorldScene->small;
    if (throughTree)
        world->updateKdTree(nullptr, nullptr);
    else
        world->markKdTreeDirty();
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const hkpWorldRayInput& ray : kdTreeWorldScene->rays) {
            hkpWorldRayHit hit;
            world->castRayClosest(ray, hit);
            hits += hit.rootCollidable != nullptr;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    state.counters["rays/s"] = benchmark::Counter(double(KdTreeWorldScene::NUM_RAYS) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

void BM_RaysThroughKdTree(benchmark::State& state) {
    kdTreeWorldBenchRays(state, true);
}
BENCHMARK(BM_RaysThroughKdTree)->Unit(benchmark::kMillisecond);

void BM_RaysThroughBroadPhase(benchmark::State& state) {
    kdTreeWorldBenchRays(state, false);
}
BENCHMARK(BM_RaysThroughBroadPhase)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runSceneBenchmarks(argc, argv, kdTreeWorldScene);
}

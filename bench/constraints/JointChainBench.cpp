// 50 chains of 20 links (1,000 bodies) released horizontally, hinged or on ball-and-socket joints, stepped 600 times
// at 1/60 s, here and in Bullet (4 solver iterations, the same masses, gravity and step). Scenes are built outside
// the timed region. Each side reports its time per step and its peak pivot gap. KORVALDE_BENCH_FRAMES shortens the
// run (the smoke run).
#include "scenes/JointScenes.h"
#include "support/BenchChainSteps.h"
#include "support/BenchComparison.h"
#include "support/BenchMemory.h"

#include <btBulletDynamicsCommon.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Times the same chain description in two engines. Each benchmark hands benchChainStepRun one
// callback that builds a scene and another that advances it one step. The argument picks the joint
// kind, so hinge and ball-and-socket runs share all the code. main then pairs the results by
// benchmark name and prints a ratio for each kind.
constexpr int JOINT_BENCH_CHAINS = 50;
constexpr int JOINT_BENCH_LINKS = 20;

JointSceneKind jointBenchKind(const benchmark::State& state) {
    return state.range(0) == 0 ? JointSceneKind::HINGE : JointSceneKind::BALL_AND_SOCKET;
}

void BM_KorvaldeJointChains(benchmark::State& state) {
    // The area is 1 << 18 = 262,144 vectors, and a vector of hkVector4 keeps its start aligned for
    // that type. It must outlive the whole run.
    std::vector<hkVector4> stackArea(1 << 18);
    hkThreadMemory::getInstance().setStackArea(stackArea.data(), int(stackArea.size() * sizeof(hkVector4)));
    benchChainStepRun(
        state,
        [&] {
            return std::make_unique<JointSceneInWorld>(
                jointSceneChains(jointBenchKind(state), JOINT_BENCH_CHAINS, JOINT_BENCH_LINKS),
                [](hkpWorldCinfo& info) { info.solverIterations = 4; });
        },
        [](JointSceneInWorld& scene) { scene.step(); });
    // Detaches the area before the local vector frees it, so the thread memory isn't left with a
    // dangling pointer.
    hkThreadMemory::getInstance().setStackArea(nullptr, 0);
}
// Iterations(1) and UseManualTime add "/iterations:1/manual_time" to the reported name, which
// main's lookups spell out.
BENCHMARK(BM_KorvaldeJointChains)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The same description built in Bullet.
struct JointBenchBulletWorld {
    // Bodies start unrotated, so a world axis is also each body's local axis and serves both hinge
    // frames.
    explicit JointBenchBulletWorld(const JointSceneDescription& scene)
        : dispatcher(&configuration), world(&dispatcher, &broadPhase, &solver, &configuration) {
        world.setGravity(btVector3(0.0f, -9.8f, 0.0f));
        world.getSolverInfo().m_numIterations = 4;
        for (const JointSceneBody& b : scene.bodies) {
            shapes.push_back(
                std::make_unique<btBoxShape>(btVector3(b.halfExtents(0), b.halfExtents(1), b.halfExtents(2))));
            btVector3 inertia;
            // Bullet doesn't derive inertia from the mass; left at zero, the body couldn't rotate.
            shapes.back()->calculateLocalInertia(b.mass, inertia);
            btTransform t;
            t.setIdentity();
            t.setOrigin(btVector3(b.position(0), b.position(1), b.position(2)));
            bodies.push_back(std::make_unique<btRigidBody>(b.mass, nullptr, shapes.back().get(), inertia));
            bodies.back()->setWorldTransform(t);
            // Keeps bodies from falling asleep, which would make later steps cheaper.
            bodies.back()->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(bodies.back().get());
        }
        for (const JointSceneJoint& j : scene.joints) {
            btRigidBody& a = *bodies[j.bodyA];
            const btVector3 pivot(j.pivot(0), j.pivot(1), j.pivot(2)), axis(j.axis(0), j.axis(1), j.axis(2));
            // Moves the world pivot into body A's space: with A at (2, 0, 0), a pivot at (2.5, 0,
            // 0) becomes (0.5, 0, 0).
            const btVector3 inA = a.getWorldTransform().inverse() * pivot;
            // A negative bodyB anchors the joint to the world, so inB then stays in world space.
            btVector3 inB = pivot;
            if (j.bodyB >= 0)
                inB = bodies[j.bodyB]->getWorldTransform().inverse() * pivot;
            if (j.kind == JointSceneKind::HINGE) {
                if (j.bodyB >= 0)
                    constraints.push_back(
                        std::make_unique<btHingeConstraint>(a, *bodies[j.bodyB], inA, inB, axis, axis));
                else
                    constraints.push_back(std::make_unique<btHingeConstraint>(a, inA, axis));
            } else {
                if (j.bodyB >= 0)
                    constraints.push_back(std::make_unique<btPoint2PointConstraint>(a, *bodies[j.bodyB], inA, inB));
                else
                    constraints.push_back(std::make_unique<btPoint2PointConstraint>(a, inA));
            }
            // The true turns off collisions between the two joined bodies.
            world.addConstraint(constraints.back().get(), true);
            pivots.push_back({j.bodyA, j.bodyB, inA, inB});
        }
    }
    // The world holds raw pointers, so constraints and then bodies are taken out before the
    // vectors free them.
    ~JointBenchBulletWorld() {
        for (auto& c : constraints)
            world.removeConstraint(c.get());
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
    }

    // Brings both copies of each pivot back to world space and keeps the largest distance: an
    // offset of (0.03, 0.04, 0) counts as 0.05. Without joints it returns 0.
    float maxPivotGap() const {
        float gap = 0.0f;
        for (const Pivots& p : pivots) {
            const btVector3 a = bodies[p.bodyA]->getWorldTransform() * p.inA;
            const btVector3 b = p.bodyB >= 0 ? bodies[p.bodyB]->getWorldTransform() * p.inB : p.inB;
            gap = std::max(gap, (a - b).length());
        }
        return gap;
    }

    struct Pivots {
        int bodyA;
        int bodyB;
        btVector3 inA;
        btVector3 inB;
    };
    // Declaration order matters: the dispatcher and world are constructed from the members above
    // them, and constraints are destroyed before bodies, bodies before shapes.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadPhase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btTypedConstraint>> constraints;
    std::vector<Pivots> pivots;
};

// Elapsed time equals the fixed step, with one substep allowed, so each stepSimulation call
// advances exactly one step.
void BM_BulletJointChains(benchmark::State& state) {
    benchChainStepRun(
        state,
        [&] {
            return std::make_unique<JointBenchBulletWorld>(
                jointSceneChains(jointBenchKind(state), JOINT_BENCH_CHAINS, JOINT_BENCH_LINKS));
        },
        [](JointBenchBulletWorld& scene) { scene.world.stepSimulation(JOINT_SCENE_STEP, 1, JOINT_SCENE_STEP); });
}
BENCHMARK(BM_BulletJointChains)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    BenchComparison comparison;
    if (!runMemoryBenchmarks(argc, argv, comparison))
        return 1;
    // These names must match the registered ones exactly, so changing an Arg or the iteration
    // count means changing them here too.
    comparison.printRatio("Bullet over Korvalde, hinge chains", "BM_KorvaldeJointChains/0/iterations:1/manual_time",
                          "BM_BulletJointChains/0/iterations:1/manual_time");
    comparison.printRatio("Bullet over Korvalde, ball-and-socket chains",
                          "BM_KorvaldeJointChains/1/iterations:1/manual_time",
                          "BM_BulletJointChains/1/iterations:1/manual_time");
    return 0;
}

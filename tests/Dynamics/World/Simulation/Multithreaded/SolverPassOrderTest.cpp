// A solver pass lets a batch start once the earlier batches that share its bodies are solved. Islands whose batches
// wait on one another in long lines (every contact on one moving platform, a hub with spokes, joint chains), a
// pyramid, several large islands at once, islands of one constraint and joints added and removed between steps must
// step bit for bit alike on any thread count, and as one thread with a queue of its own does.
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"
#include "Dynamics/World/hkpWorld.h"
#include "scenes/JointScenes.h"
#include "scenes/PhysicsSceneWorld.h"
#include "scenes/PhysicsScenes.h"
#include "support/WorkerThreadPool.h"
#include "support/WorldJobQueue.h"
#include "support/WorldOwningTestContext.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

// `side` x `side` boxes on one heavy moving platform, none touching another: every contact shares the platform, so
// every batch waits for the one before.
PhysicsScene platformScene(int side) {
    PhysicsScene scene = PhysicsScenes::pile();
    scene.bodies.resize(1);
    scene.name = "platform";
    scene.world.enableDeactivation = false;
    PhysicsSceneBody platform;
    platform.halfExtents = {1.0f * float(side), 0.5f, 1.0f * float(side)};
    platform.mass = 50.0f;
    platform.position = {0.0f, PhysicsScenes::FLOOR_TOP + 0.5f, 0.0f};
    scene.bodies.push_back(platform);
    PhysicsScenes::PhysicsSceneRandom random(PhysicsScenes::PILE_SEED);
    for (int i = 0; i < side; ++i)
        for (int k = 0; k < side; ++k)
            scene.bodies.push_back(PhysicsScenes::pileBox(random, 1.6f * (float(i) - 0.5f * float(side - 1)),
                                                          PhysicsScenes::FLOOR_TOP + 1.55f,
                                                          1.6f * (float(k) - 0.5f * float(side - 1))));
    return scene;
}

PhysicsScene awakePyramid() {
    PhysicsScene scene = PhysicsScenes::pyramid();
    scene.world.enableDeactivation = false;
    return scene;
}

// `piles` piles of `boxes` boxes each, 40 apart.
PhysicsScene manyPiles(int piles, int boxes, int side) {
    PhysicsScene scene = PhysicsScenes::pile();
    scene.bodies.resize(1);
    scene.world.enableDeactivation = false;
    PhysicsScenes::PhysicsSceneRandom random(PhysicsScenes::PILE_SEED);
    for (int p = 0; p < piles; ++p)
        for (int b = 0; b < boxes; ++b) {
            const int layer = b / (side * side), i = b / side % side, k = b % side;
            scene.bodies.push_back(PhysicsScenes::pileBox(
                random, 40.0f * float(p) + 1.1f * (float(i) - 0.5f * float(side - 1)),
                PhysicsScenes::FLOOR_TOP + 1.5f + 1.1f * float(layer), 1.1f * (float(k) - 0.5f * float(side - 1))));
        }
    return scene;
}

void setConfig(hkpWorld* world, int value) {
    hkpMultithreadConfig config;
    config.m_value = value;
    static_cast<hkpMultiThreadedSimulation*>(world->simulation)->setMultithreadConfig(config);
}

std::uint64_t orderRun(hkMemory* memory, const PhysicsScene& description, int threads, int steps, int config) {
    PhysicsSceneWorld scene(description, nullptr, PhysicsSceneWorldKind::Multithreaded);
    scene.world->minDesiredIslandSize = 0;
    setConfig(scene.world, config);
    std::unique_ptr<hkJobQueue> queue = worldJobQueue(8);
    WorkerThreadPool pool(memory, threads - 1);
    for (int s = 0; s < steps; ++s)
        scene.world->stepMultithreaded(queue.get(), &pool, scene.stepLength);
    EXPECT_FALSE(physicsSceneHasNan(scene));
    return scene.hash();
}

std::uint64_t jointHash(const JointSceneInWorld& scene) {
    std::uint64_t h = 14695981039346656037ull;
    for (const hkpRigidBody* b : scene.bodies) {
        const hkTransform& t = b->getTransform();
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r) {
                const hkVector4& column = c < 3 ? t.getRotation().getColumn(c) : t.getTranslation();
                h ^= std::bit_cast<std::uint32_t>(column(r));
                h *= 1099511628211ull;
            }
    }
    return h;
}

// A hub hung from the world with `spokes` links joined to it: every joint shares the hub.
JointSceneDescription hubScene(int spokes) {
    JointSceneDescription scene;
    scene.bodies.push_back(jointSceneBox(hkVector4(0.5f, 0.5f, 0.5f), 20.0f, hkVector4(0.0f, 0.0f, 0.0f)));
    scene.joints.push_back({JointSceneKind::BALL_AND_SOCKET, 0, -1, hkVector4(0.0f, 0.5f, 0.0f),
                            hkVector4(0.0f, 0.0f, 1.0f), -1.0f, 1.0f});
    for (int i = 0; i < spokes; ++i) {
        const hkReal a = 6.2831853f * hkReal(i) / hkReal(spokes);
        const hkVector4 dir(std::cos(a), 0.0f, std::sin(a));
        hkVector4 centre;
        centre.setMul4(1.5f, dir);
        scene.bodies.push_back(jointSceneBox(hkVector4(0.4f, 0.05f, 0.05f), 1.0f, centre));
        hkVector4 pivot;
        pivot.setMul4(1.0f, dir);
        scene.joints.push_back(
            {JointSceneKind::LIMITED_HINGE, i + 1, 0, pivot, hkVector4(0.0f, 0.0f, 1.0f), -0.5f, 0.5f});
    }
    return scene;
}

// Steps a joint scene on `threads`; `between` may change the world before each step.
std::uint64_t jointRun(hkMemory* memory, const JointSceneDescription& description, int threads, int steps,
                       const std::function<void(JointSceneInWorld&, int)>& between = nullptr) {
    JointSceneInWorld scene(description, [](hkpWorldCinfo& info) {
        jointSceneGameWorld(4)(info);
        info.simulationType = hkpWorldCinfo::SIMULATION_MULTITHREADED;
    });
    std::unique_ptr<hkJobQueue> queue = worldJobQueue(8);
    WorkerThreadPool pool(memory, threads - 1);
    for (int s = 0; s < steps; ++s) {
        if (between)
            between(scene, s);
        scene.world->stepMultithreaded(queue.get(), &pool, JOINT_SCENE_STEP);
    }
    return jointHash(scene);
}

class SolverPassOrderTest : public WorldOwningTestContext {};

constexpr int THREAD_COUNTS[] = {2, 3, 4, 8};

TEST_F(SolverPassOrderTest, ContactIslandsStepAsOneThread) {
    struct Case {
        const char* name;
        PhysicsScene scene;
        int steps;
        int config;
    };
    const Case cases[] = {
        {"every contact on one platform", platformScene(10), 40, 70},
        {"a pyramid", awakePyramid(), 40, 70},
        {"four islands of 150 at once", manyPiles(4, 150, 5), 40, 70},
        {"islands of one contact, each cut into tasks", manyPiles(12, 1, 1), 60, 1},
        {"islands of two boxes, each cut into tasks", manyPiles(12, 2, 1), 60, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t alone = orderRun(m_pool, c.scene, 1, c.steps, c.config);
        for (int threads : THREAD_COUNTS) {
            SCOPED_TRACE(::testing::Message() << threads << " threads");
            EXPECT_EQ(alone, orderRun(m_pool, c.scene, threads, c.steps, c.config));
        }
    }
}

TEST_F(SolverPassOrderTest, JointIslandsStepAsOneThread) {
    struct Case {
        const char* name;
        JointSceneDescription scene;
        std::function<void(JointSceneInWorld&, int)> between;
    };
    const auto dropEveryOtherJoint = [](JointSceneInWorld& scene, int s) {
        // Joints out at step 10 and back at step 20: the island's tasks are cut anew each time.
        for (size_t j = 0; j < scene.constraints.size(); j += 2) {
            if (s == 10)
                scene.world->removeConstraint(scene.constraints[j]);
            if (s == 20)
                scene.world->addConstraint(scene.constraints[j]);
        }
    };
    const Case cases[] = {
        {"a chain of 150 ball joints", jointSceneChain(JointSceneKind::BALL_AND_SOCKET, 150, hkVector4()), nullptr},
        {"three chains of 80 limited hinges", jointSceneChains(JointSceneKind::LIMITED_HINGE, 3, 80), nullptr},
        {"a hub of 120 spokes", hubScene(120), nullptr},
        {"a chain of 150 losing and regaining joints", jointSceneChain(JointSceneKind::HINGE, 150, hkVector4()),
         dropEveryOtherJoint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t alone = jointRun(m_pool, c.scene, 1, 40, c.between);
        for (int threads : THREAD_COUNTS) {
            SCOPED_TRACE(::testing::Message() << threads << " threads");
            EXPECT_EQ(alone, jointRun(m_pool, c.scene, threads, 40, c.between));
        }
    }
}

} // namespace

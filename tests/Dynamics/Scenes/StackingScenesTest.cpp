// Whole scenes of stacked unit boxes in the game's world settings: a grid resting on the game's plane ground, a
// pyramid and a toppled pile on a box floor. They hold the step, the agents and the solver to account together:
// resting stacks must neither creep nor sink, must fall asleep, and a pile must come to rest sound and bit for bit
// the same on every run.
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Dynamics/World/Simulation/Continuous/hkpContinuousSimulation.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "agents/Convex/BoxBox/hkBoxBoxAgent3.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"
#include "support/SceneSleepFrames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int STACKING_STEPS_PER_SECOND = 240;
constexpr int STACKING_STEPS_PER_FRAME = 4;

// Where every box stands at one moment.
struct StackingPose {
    hkVector4 centre;
    hkQuaternion rotation;
};

std::vector<StackingPose> stackingPoses(const PhysicsSceneWorld& s) {
    std::vector<StackingPose> poses;
    for (const hkpRigidBody* body : s.bodies)
        poses.push_back(
            {body->getMotion()->getCenterOfMassInWorld(), body->getMotion()->motionState.sweptTransform.rotation1});
    return poses;
}

// The angle (degrees) of the turn from a to b, from the turn's quaternion conj(a) b in double: the angle taken from
// a float dot product alone would read its rounding as hundredths of a degree.
hkReal stackingTurn(const hkQuaternion& a, const hkQuaternion& b) {
    const double ax = a(0), ay = a(1), az = a(2), aw = a(3);
    const double bx = b(0), by = b(1), bz = b(2), bw = b(3);
    const double x = aw * bx - ax * bw - ay * bz + az * by;
    const double y = aw * by - ay * bw - az * bx + ax * bz;
    const double z = aw * bz - az * bw - ax * by + ay * bx;
    const double w = aw * bw + ax * bx + ay * by + az * bz;
    return hkReal(2.0 * std::atan2(std::sqrt(x * x + y * y + z * z), std::fabs(w)) * 180.0 / 3.14159265358979);
}

// The lowest point of a box below (negative) or above the floor's top.
hkReal stackingLowestPoint(const PhysicsSceneBody& b, const hkpRigidBody* body) {
    const hkRotation& r = body->getTransform().getRotation();
    const hkReal reach = std::fabs(r(1, 0)) * b.halfExtents.x + std::fabs(r(1, 1)) * b.halfExtents.y +
                         std::fabs(r(1, 2)) * b.halfExtents.z;
    return body->getMotion()->getCenterOfMassInWorld()(1) - reach - PhysicsScenes::FLOOR_TOP;
}

// Calls of the box stream agent in worlds registered through stackingCountBoxAgent.
long stackingBoxAgentCalls = 0;

hkpAgentData* stackingCountedBoxProcess(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry, hkpAgentData* data,
                                        hkVector4* separatingNormal, hkpProcessCollisionOutput& output) {
    ++stackingBoxAgentCalls;
    return hkBoxBoxAgent3::process(input, entry, data, separatingNormal, output);
}

// Every agent, the box stream agent's step counted where the registration put it for box pairs in tracks.
void stackingCountBoxAgent(hkpCollisionDispatcher* dispatcher) {
    hkpRegisterAllCollisionAgents(dispatcher);
    hkpCollisionDispatcher::Agent3FuncsEntry& funcs =
        dispatcher->agent3Funcs[dispatcher->agent3Types[HK_SHAPE_BOX][HK_SHAPE_BOX]];
    if (funcs.processFunc == &hkBoxBoxAgent3::process)
        funcs.processFunc = &stackingCountedBoxProcess;
}

bool stackingAllAsleep(const PhysicsSceneWorld& s) {
    return s.world->getActiveSimulationIslands().getSize() == 0;
}

// The furthest any box has moved and turned from a pose, and how low and high their undersides have been.
struct StackingExtremes {
    hkReal move = 0.0f; // (m), largest coordinate difference
    hkReal turn = 0.0f; // (degrees)
    hkReal lowest = 1e9f;
    hkReal highestUnderside = -1e9f;

    void take(const PhysicsScene& d, const PhysicsSceneWorld& s, const std::vector<StackingPose>& from) {
        for (std::size_t i = 1; i < s.bodies.size(); ++i) {
            const hkpRigidBody* body = s.bodies[i];
            const hkVector4& c = body->getMotion()->getCenterOfMassInWorld();
            for (int k = 0; k < 3; ++k)
                stackingRaise(move, std::fabs(c(k) - from[i].centre(k)));
            stackingRaise(turn,
                          stackingTurn(from[i].rotation, body->getMotion()->motionState.sweptTransform.rotation1));
            const hkReal low = stackingLowestPoint(d.bodies[i], body);
            stackingRaise(highestUnderside, low);
            if (!(low >= lowest))
                lowest = low;
        }
    }

    // Unlike std::max, takes a NaN, so that a box gone to NaN fails every bound instead of passing unseen.
    static void stackingRaise(hkReal& extreme, hkReal value) {
        if (!(value <= extreme))
            extreme = value;
    }
};

} // namespace

class StackingScenesTest : public PhysicsTestContext {
protected:
    void TearDown() override {
        scene.reset();
        PhysicsTestContext::TearDown();
    }
    PhysicsSceneWorld& build(const PhysicsScene& description) {
        scene = std::make_unique<PhysicsSceneWorld>(description);
        return *scene;
    }
    static PhysicsScene withoutDeactivation(PhysicsScene d) {
        d.world.enableDeactivation = false;
        return d;
    }

    // Deactivation off, so that sleep cannot hide drift: from 1 s to 11 s the boxes stay where they stood at 1 s.
    StackingExtremes standStill(const PhysicsScene& d) {
        PhysicsSceneWorld& s = build(d);
        EXPECT_TRUE(s.step(STACKING_STEPS_PER_SECOND));
        const std::vector<StackingPose> at1 = stackingPoses(s);
        StackingExtremes e;
        for (int frame = 0; frame < 10 * STACKING_STEPS_PER_SECOND / STACKING_STEPS_PER_FRAME; ++frame) {
            EXPECT_TRUE(s.step(STACKING_STEPS_PER_FRAME));
            e.take(d, s, at1);
        }
        // Still awake: a sleeping island would show no drift whatever the solver does.
        EXPECT_FALSE(stackingAllAsleep(s));
        return e;
    }

    // The first whole second at which no island is active, or -1 when that is not reached within `limit`.
    int secondsToSleep(PhysicsSceneWorld& s, int limit) {
        for (int second = 1; second <= limit; ++second) {
            EXPECT_TRUE(s.step(STACKING_STEPS_PER_SECOND));
            if (stackingAllAsleep(s))
                return second;
        }
        return -1;
    }

    // 600 frames from the toppled start: sound, within its bounds, asleep and still. checkFrame runs after each
    // frame.
    void expectPileRestsSound(const PhysicsScene& d, void (*checkFrame)(PhysicsSceneWorld&) = nullptr) {
        PhysicsSceneWorld& s = build(d);
        for (int frame = 0; frame < 600; ++frame) {
            ASSERT_TRUE(s.step(STACKING_STEPS_PER_FRAME));
            if (checkFrame)
                checkFrame(s);
        }
        bool nan = false;
        hkReal lowest = 1e9f;
        hkReal farthest = 0.0f;
        hkReal fastest = 0.0f;
        for (std::size_t i = 1; i < s.bodies.size(); ++i) {
            const hkpRigidBody* body = s.bodies[i];
            const hkVector4& c = body->getMotion()->getCenterOfMassInWorld();
            const hkQuaternion& q = body->getMotion()->motionState.sweptTransform.rotation1;
            const hkVector4& v = body->getLinearVelocity();
            for (int k = 0; k < 4; ++k)
                nan = nan || std::isnan(q(k)) || (k < 3 && (std::isnan(c(k)) || std::isnan(v(k))));
            // std::min and std::max keep their first argument against a NaN, so a NaN figure would pass unseen;
            // the flag above catches it.
            lowest = std::min(lowest, stackingLowestPoint(d.bodies[i], body));
            farthest = std::max(farthest, std::hypot(c(0), c(2)));
            fastest = std::max(fastest, body->getLinearVelocity().length3());
        }
        EXPECT_FALSE(nan);
        EXPECT_GE(lowest, -0.05f);
        EXPECT_LE(farthest, 20.0f);
        EXPECT_TRUE(stackingAllAsleep(s));
        EXPECT_LE(fastest, 0.01f);
    }

    std::unique_ptr<PhysicsSceneWorld> scene;
};

TEST_F(StackingScenesTest, RestGridStandsStillOnThePlane) {
    const StackingExtremes e = standStill(withoutDeactivation(PhysicsScenes::restGrid()));
    EXPECT_LE(e.move, 0.005f);
    EXPECT_LE(e.turn, 0.5f);
    EXPECT_GE(e.lowest, -0.02f);
    EXPECT_LE(e.highestUnderside, 0.005f);
}

TEST_F(StackingScenesTest, RestGridFallsAsleepAndStays) {
    PhysicsSceneWorld& s = build(PhysicsScenes::restGrid());
    const int second = secondsToSleep(s, 3);
    ASSERT_NE(-1, second);
    const std::uint64_t asleep = s.hash();
    ASSERT_TRUE(s.step(2 * STACKING_STEPS_PER_SECOND));
    EXPECT_TRUE(stackingAllAsleep(s));
    EXPECT_EQ(asleep, s.hash());
}

TEST_F(StackingScenesTest, PyramidStandsStill) {
    const StackingExtremes e = standStill(withoutDeactivation(PhysicsScenes::pyramid()));
    EXPECT_LE(e.move, 0.01f);
    EXPECT_LE(e.turn, 1.0f);
}

// Box pairs in the islands' tracks run the box stream agent: every box has a supporting box pair (the floor is a box
// too) stepped by it each step.
TEST_F(StackingScenesTest, PyramidPairsRunTheBoxStreamAgent) {
    const PhysicsScene d = withoutDeactivation(PhysicsScenes::pyramid());
    stackingBoxAgentCalls = 0;
    scene = std::make_unique<PhysicsSceneWorld>(d, stackingCountBoxAgent);
    ASSERT_TRUE(scene->step(STACKING_STEPS_PER_SECOND));
    EXPECT_GE(stackingBoxAgentCalls, long(STACKING_STEPS_PER_SECOND) * long(d.bodies.size() - 1));
    EXPECT_FALSE(physicsSceneHasNan(*scene));
}

TEST_F(StackingScenesTest, PyramidFallsAsleep) {
    PhysicsSceneWorld& s = build(PhysicsScenes::pyramid());
    const int second = secondsToSleep(s, 5);
    EXPECT_NE(-1, second);
}

TEST_F(StackingScenesTest, PileComesToRestSound) {
    expectPileRestsSound(PhysicsScenes::pile());
}

// In a continuous world every pair of the pile (moving against moving or fixed) is discrete: the continuous step
// must find no impact and rest the pile as soundly.
TEST_F(StackingScenesTest, PileComesToRestSoundInAContinuousWorld) {
    PhysicsScene d = PhysicsScenes::pile();
    d.world.continuous = true;
    expectPileRestsSound(d, [](PhysicsSceneWorld& s) {
        const auto* sim = static_cast<const hkpContinuousSimulation*>(s.world->simulation);
        EXPECT_EQ(0, sim->toiEvents.getSize());
        EXPECT_EQ(0, sim->toiCounter);
    });
}

namespace {

// The pile's hash every 60th frame, in a fresh world.
std::vector<std::uint64_t> stackingPileHashes() {
    PhysicsSceneWorld s(PhysicsScenes::pile());
    std::vector<std::uint64_t> hashes;
    for (int frame = 1; frame <= 600; ++frame) {
        EXPECT_TRUE(s.step(STACKING_STEPS_PER_FRAME)) << frame;
        if (frame % 60 == 0)
            hashes.push_back(s.hash());
    }
    return hashes;
}

} // namespace

// Runs of the pile agree bit for bit whatever the heap holds (addresses must never order the work), and with the
// pinned figure in either compiler's build. The pin follows the agents registered for box pairs and any deliberate
// change of the step's arithmetic; update it only with the reason in the commit.
TEST_F(StackingScenesTest, PileRunsBitForBitTheSame) {
    const std::vector<std::uint64_t> first = stackingPileHashes();
    // Blocks of assorted sizes, kept during the second run, so that its allocations land elsewhere.
    std::vector<std::unique_ptr<char[]>> system;
    std::vector<std::pair<void*, int>> engine;
    for (int i = 1; i <= 200; ++i) {
        const int bytes = 16 * (1 + (i * 37) % 97);
        system.push_back(std::make_unique<char[]>(std::size_t(bytes) * 3));
        engine.emplace_back(hkThreadMemory::getInstance().allocateChunk(bytes, HK_MEMORY_CLASS_BASE), bytes);
    }
    const std::vector<std::uint64_t> second = stackingPileHashes();
    for (const auto& [p, bytes] : engine)
        hkThreadMemory::getInstance().deallocateChunk(p, bytes, HK_MEMORY_CLASS_BASE);
    EXPECT_EQ(first, second);
    ASSERT_EQ(10u, first.size());
    EXPECT_EQ(0x0dc48f5e0ca34b54ull, first.back());
}

namespace {

struct StackingSleepCase {
    const char* name;
    PhysicsScene (*scene)();
    int frames; // the frame at which every island has slept so far
};

constexpr int STACKING_SLEEP_SPARE_FRAMES = 3;

} // namespace

// The slow-body check calms resting and jittering boxes so that they fall asleep; sparing bodies that forces drive
// must not spare a settling stack with them. Each scene sleeps by the frame it has slept by so far, with a few
// frames to spare (whole seconds would hide a stack that takes twice as long).
TEST_F(StackingScenesTest, ScenesFallAsleepAsSoonAsTheyUsedTo) {
    const StackingSleepCase cases[] = {
        {"rest grid", &PhysicsScenes::restGrid, 10},
        {"pyramid", &PhysicsScenes::pyramid, 10},
    };
    for (const StackingSleepCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int frame = sceneSleepFrame(c.scene());
        std::printf("[ asleep   ] %s: frame %d\n", c.name, frame);
        EXPECT_LE(frame, c.frames + STACKING_SLEEP_SPARE_FRAMES);
    }
}

// Toppled piles settle chaotically: a change that only reorders rounding moves a seed's frame by several frames, at
// times by tens, so the small piles are judged by their median and slowest seed. The 1,000-box pile, one island, needs
// far more seeds to tell a later sleep from chaos; the many-seed check judges it.
TEST_F(StackingScenesTest, SmallPilesFallAsleepAsSoonAsTheyUsedTo) {
    expectSleepsAsSoonAsItUsedTo({"small piles", &PhysicsScenes::smallPiles, 0u, 8u, 37.5, 43},
                                 STACKING_SLEEP_SPARE_FRAMES);
}

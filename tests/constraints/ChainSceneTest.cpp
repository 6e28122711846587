#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "scenes/ChainScenes.h"
#include "scenes/JointScenes.h"
#include "support/PhysicsTestContext.h"
#include "support/ResultDigest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

namespace {

constexpr int CHAIN_SCENE_LINKS = 20;
constexpr int CHAIN_SCENE_STEPS = 600; // 10 s at 1/60 s

// The largest distance between a body of chain `c` and the same body of chain 0, less the 1 m between the chains.
hkReal chainSceneDeparture(const JointSceneInWorld& scene, int c, int links) {
    hkReal departure = 0.0f;
    for (int i = 0; i < links; ++i) {
        hkVector4 offset = scene.bodies[c * links + i]->getTransform().getTranslation();
        offset(2) -= hkReal(c);
        offset.sub4(scene.bodies[i]->getTransform().getTranslation());
        departure = std::fmax(departure, offset.length3());
    }
    return departure;
}

bool chainSceneFinite(const JointSceneInWorld& scene) {
    for (const hkpRigidBody* body : scene.bodies)
        if (!body->getTransform().getTranslation().isOk3() || !body->getLinearVelocity().isOk3() ||
            !body->getAngularVelocity().isOk3())
            return false;
    return true;
}

} // namespace

class ChainSceneTest : public PhysicsTestContext {};

// 20 boxes released horizontally from the world's fixed body, held by one ball-and-socket chain record: the whole
// chain is solved at once in every pass, with the joints' own row targets. Through the fall its pivots stay within
// 2 cm; when the free end whips round (up to 50 rad/s, most of a radian per 1/60 s step) the rows, linear in the
// step's rotation, let the pivots part by about r (1 - cos(w dt)) for a few steps. The same chain of joints solved
// row by row in 4 passes has its rows rebuilt before every solver step and parts less. A second chain beside the first repeats it: the boxes a chain joins
// overlap at their pivots, and a contact left between them pushed the chains out of their plane and apart.
TEST_F(ChainSceneTest, ChainRecordHoldsAHorizontallyReleasedChain) {
    ChainSceneInWorld chain(2, CHAIN_SCENE_LINKS);
    ASSERT_EQ(2, chain.scene.world->getActiveSimulationIslands().getSize());
    for (int i = 1; i < 2 * CHAIN_SCENE_LINKS; ++i) {
        if (i == CHAIN_SCENE_LINKS)
            continue;
        EXPECT_EQ(nullptr, hkpAgentNnMachineFindAgent(chain.scene.bodies[i - 1]->getCollidable(),
                                                      chain.scene.bodies[i]->getCollidable()))
            << "boxes " << i - 1 << " and " << i;
    }
    JointSceneInWorld joints(
        jointSceneChain(JointSceneKind::BALL_AND_SOCKET, CHAIN_SCENE_LINKS, hkVector4(0.0f, 0.0f, 0.0f)),
        [](hkpWorldCinfo& info) { info.solverIterations = 4; });
    hkReal chainGap = 0.0f;
    hkReal jointGap = 0.0f;
    hkReal lowest = 0.0f;
    for (int step = 0; step < CHAIN_SCENE_STEPS; ++step) {
        ASSERT_TRUE(chain.step()) << "step " << step;
        ASSERT_TRUE(chainSceneFinite(chain.scene)) << "step " << step;
        ASSERT_TRUE(joints.step());
        chainGap = std::fmax(chainGap, chain.maxPivotGap());
        jointGap = std::fmax(jointGap, joints.maxPivotGap());
        lowest = std::fmin(lowest, chain.scene.bodies.back()->getTransform().getTranslation()(1));
        ASSERT_LT(chainSceneDeparture(chain.scene, 1, CHAIN_SCENE_LINKS), 1e-4f) << "step " << step;
        if (step == 59) {
            EXPECT_LT(chainGap, 0.02f) << "through the first second";
        }
    }
    // The chain swung down: it is not held rigid or stuck.
    EXPECT_LT(lowest, -10.0f);
    EXPECT_LT(chainGap, 0.25f);
    EXPECT_LT(jointGap, 0.1f);
    std::printf("peak pivot gap over 10 s: chain record %.4g m, ball-and-socket joints at 4 passes %.4g m\n", chainGap,
                jointGap);
    RecordProperty("chain_record_peak_gap_m", std::to_string(chainGap));
    RecordProperty("joints_peak_gap_m", std::to_string(jointGap));
}

// The same chain of ball-and-socket joints at 4 passes, under gravity changed by a few parts in ten million: the free
// end folds back over the chain and its links cross, so which links meet, and how deep, differs from run to run. The
// joints' bound must hold for every such run, not only for the one the digits of g happen to pick. The free end
// reaches below -10 m (it swings down) but never further than its links and their allowed gaps.
TEST_F(ChainSceneTest, JointsHoldTheChainUnderSlightlyChangedGravity) {
    constexpr hkReal GAP_BOUND = 0.1f;
    for (int k = -10; k <= 10; ++k) {
        SCOPED_TRACE("gravity x (1 " + std::string(k < 0 ? "- " : "+ ") + std::to_string(std::abs(k)) + "e-6)");
        JointSceneInWorld joints(
            jointSceneChain(JointSceneKind::BALL_AND_SOCKET, CHAIN_SCENE_LINKS, hkVector4(0.0f, 0.0f, 0.0f)),
            [k](hkpWorldCinfo& info) {
                info.solverIterations = 4;
                info.gravity(1) *= 1.0f + hkReal(k) * 1e-6f;
            });
        hkReal gap = 0.0f;
        hkReal lowest = 0.0f;
        for (int step = 0; step < CHAIN_SCENE_STEPS; ++step) {
            ASSERT_TRUE(joints.step()) << "step " << step;
            gap = std::fmax(gap, joints.maxPivotGap());
            lowest = std::fmin(lowest, joints.bodies.back()->getTransform().getTranslation()(1));
        }
        EXPECT_LT(gap, GAP_BOUND);
        EXPECT_LT(lowest, -10.0f);
        EXPECT_GT(lowest, -(hkReal(CHAIN_SCENE_LINKS) - 0.5f) - hkReal(CHAIN_SCENE_LINKS) * GAP_BOUND);
        std::printf("gravity x (1 %c %de-6): peak pivot gap %.4f m, free end down to %.3f m\n", k < 0 ? '-' : '+',
                    std::abs(k), gap, lowest);
    }
}

// At 1/240 s steps the rotation within a step is a quarter and the pivots' parting a sixteenth: the chain record
// keeps them within 2 cm through the whole 10 s, where the joints in 4 passes part several times as far.
TEST_F(ChainSceneTest, ChainRecordHoldsTheChainAtShortSteps) {
    constexpr int SPLIT = 4;
    ChainSceneInWorld chain(1, CHAIN_SCENE_LINKS);
    JointSceneInWorld joints(
        jointSceneChain(JointSceneKind::BALL_AND_SOCKET, CHAIN_SCENE_LINKS, hkVector4(0.0f, 0.0f, 0.0f)),
        [](hkpWorldCinfo& info) { info.solverIterations = 4; });
    hkReal chainGap = 0.0f;
    hkReal jointGap = 0.0f;
    for (int step = 0; step < SPLIT * CHAIN_SCENE_STEPS; ++step) {
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, chain.scene.world->stepDeltaTime(JOINT_SCENE_STEP / SPLIT));
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, joints.world->stepDeltaTime(JOINT_SCENE_STEP / SPLIT));
        ASSERT_TRUE(chainSceneFinite(chain.scene)) << "step " << step;
        chainGap = std::fmax(chainGap, chain.maxPivotGap());
        jointGap = std::fmax(jointGap, joints.maxPivotGap());
    }
    EXPECT_LT(chainGap, 0.02f);
    std::printf("peak pivot gap over 10 s at 1/240 s: chain record %.4g m, ball-and-socket joints at 4 passes %.4g m\n",
                chainGap, jointGap);
}

// Three chains through their fall and the free ends' whip: the chain solve, its record's build and the broad phase's
// moves of links that may not collide with each other all shape the run; making them faster must leave it bit for
// bit the same. Update the pin only for a deliberate change of the step's arithmetic, with the reason in the commit.
TEST_F(ChainSceneTest, ChainRunStaysAsPinned) {
    constexpr std::uint64_t CHAIN_SCENE_PINNED_DIGEST = 0x9a173053374b1bf9;
    ChainSceneInWorld chain(3, CHAIN_SCENE_LINKS);
    ASSERT_TRUE(chain.step(300));
    ResultDigest digest;
    for (const hkpRigidBody* body : chain.scene.bodies) {
        digest.vector(body->getTransform().getTranslation());
        for (int c = 0; c < 3; ++c)
            digest.vector(body->getTransform().getRotation().getColumn(c));
        digest.vector(body->getLinearVelocity());
        digest.vector(body->getAngularVelocity());
    }
    EXPECT_EQ(CHAIN_SCENE_PINNED_DIGEST, digest.value) << std::hex << "0x" << digest.value;
}

namespace {

class ChainSceneCountingData : public TestBallSocketChainData {
public:
    void chainAddedCallback() override { ++added; }
    int added = 0;
};

} // namespace

// A chain instance brings its action into the world with it (so its bodies share one island), tells its data, and
// takes the action out again when it goes.
TEST_F(ChainSceneTest, ChainInstanceAddsAndRemovesItsAction) {
    JointSceneDescription boxes = jointSceneChain(JointSceneKind::BALL_AND_SOCKET, 3, hkVector4(0.0f, 0.0f, 0.0f));
    const JointSceneDescription joints = boxes;
    boxes.joints.clear();
    // Apart, so no contact joins them: only the action can.
    for (int i = 0; i < 3; ++i)
        boxes.bodies[i].position(2) = 3.0f * hkReal(i);
    JointSceneInWorld scene(boxes);
    ASSERT_EQ(3, scene.world->getActiveSimulationIslands().getSize());
    auto* data = new ChainSceneCountingData();
    auto* action = new TestChainAction();
    data->bodies.push_back(scene.world->fixedRigidBody);
    for (hkpRigidBody* body : scene.bodies) {
        data->bodies.push_back(body);
        action->bodies.push_back(body);
    }
    for (int i = 0; i < 3; ++i)
        data->links.push_back({joints.joints[i].pivot, joints.joints[i].pivot});
    auto* instance =
        new hkpConstraintChainInstance(scene.bodies[0], nullptr, data, hkpConstraintInstance::PRIORITY_PSI);
    instance->action = action;
    ASSERT_EQ(instance, scene.world->addConstraint(instance));
    EXPECT_EQ(scene.world, action->world);
    EXPECT_EQ(1, data->added);
    EXPECT_EQ(1, scene.world->getActiveSimulationIslands().getSize());
    EXPECT_TRUE(scene.step(5));
    EXPECT_TRUE(scene.world->removeConstraint(instance));
    EXPECT_EQ(nullptr, action->world);
    instance->removeReference();
    action->removeReference();
    data->removeReference();
}

// Hinge and ball-and-socket chains through their fall and whip at the game's settings: the joint rows rebuilt between
// solver steps at the bodies' predicted places shape the whole run, so making the rebuild cheaper (planning it once a
// frame, predicting each body once a step and writing only what the steps move) must leave the run bit for bit the
// same. Update a pin only for a deliberate change of the step's arithmetic, with the reason in the commit.
#include "scenes/JointScenes.h"
#include "support/PhysicsTestContext.h"
#include "support/ResultDigest.h"

#include <gtest/gtest.h>

#include <cstdint>

class JointChainRunPinTest : public PhysicsTestContext {};

TEST_F(JointChainRunPinTest, ChainRunsStayAsPinned) {
    struct Case {
        const char* name;
        JointSceneKind kind;
        std::uint64_t pinned;
    };
    const Case cases[] = {
        {"hinge", JointSceneKind::HINGE, 0x38d645c60bc849a2ull},
        {"ball-and-socket", JointSceneKind::BALL_AND_SOCKET, 0xd0d192fa22823dd0ull},
    };
    for (const Case& c : cases) {
        JointSceneInWorld scene(jointSceneChains(c.kind, 3, 8), jointSceneGameWorld(4));
        ASSERT_TRUE(scene.step(120)) << c.name;
        ResultDigest digest;
        for (const hkpRigidBody* body : scene.bodies) {
            digest.vector(body->getTransform().getTranslation());
            for (int col = 0; col < 3; ++col)
                digest.vector(body->getTransform().getRotation().getColumn(col));
            digest.vector(body->getLinearVelocity());
            digest.vector(body->getAngularVelocity());
        }
        EXPECT_EQ(c.pinned, digest.value) << c.name << std::hex << " 0x" << digest.value;
    }
}

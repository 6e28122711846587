// Boxes at rest on the floor and on each other stay at rest across one long frame (a hitch of the game's clock) and
// the short frames after it: whatever the long frame leaves of their contacts' penetration is not pushed out at the
// short frames' pace, which would throw them up.
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/hkpWorld.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <cmath>
#include <cstdio>

class LongFrameRestTest : public PhysicsTestContext {};

TEST_F(LongFrameRestTest, BoxesAtRestDoNotJumpAfterALongFrame) {
    for (const hkReal longFrame : {1.0f / 30.0f, 0.1f}) {
        for (const hkReal shortFrame : {1.0f / 240.0f, 1.0f / 1920.0f}) {
            SCOPED_TRACE(testing::Message()
                         << "long frame " << longFrame << " s, then frames of " << shortFrame << " s");
            // A box on the floor with two more stacked on it, awake throughout.
            PhysicsScene description = PhysicsScenes::slidingFriction();
            for (int level = 1; level <= 2; ++level) {
                PhysicsSceneBody box = description.bodies[1];
                box.position.y += hkReal(level);
                description.bodies.push_back(box);
            }
            for (PhysicsSceneBody& body : description.bodies)
                body.enableDeactivation = false;
            PhysicsSceneWorld scene(description);
            ASSERT_TRUE(scene.step(240));
            std::vector<hkReal> rest;
            for (size_t b = 1; b < scene.bodies.size(); ++b)
                rest.push_back(scene.bodies[b]->getTransform().getTranslation()(1));
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(longFrame));
            hkReal highest = 0.0f;
            for (hkReal time = 0.0f; time < 0.5f; time += shortFrame) {
                ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(shortFrame));
                for (size_t b = 1; b < scene.bodies.size(); ++b)
                    highest = std::fmax(highest, scene.bodies[b]->getTransform().getTranslation()(1) - rest[b - 1]);
            }
            hkReal lowest = 0.0f;
            for (size_t b = 1; b < scene.bodies.size(); ++b)
                lowest = std::fmin(lowest, scene.bodies[b]->getTransform().getTranslation()(1) - rest[b - 1]);
            std::printf("[ rest     ] long frame 1/%.0f s, frames of 1/%.0f s: rise %.2e m, end %+.2e m\n",
                        double(1.0f / longFrame), double(1.0f / shortFrame), double(highest), double(lowest));
            // A box that falls for the long frame at 98 m/s^2 would move 5 cm to 0.5 m: millimetres are rest.
            EXPECT_LE(highest, 2e-3f);
            EXPECT_GE(lowest, -2e-3f);
        }
    }
}

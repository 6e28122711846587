// Boxes at rest on the floor and on each other stay at rest across one long frame (a hitch of the game's clock) and
// the short frames after it: whatever the long frame leaves of their contacts' penetration is not pushed out at the
// short frames' pace, which would throw them up.
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/Listener/hkpWorldPostSimulationListener.h"
#include "Dynamics/World/hkpWorld.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"
#include "support/WorldJobQueue.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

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

namespace {

enum class LongFrameRestScene { Box, StackOfFive, SmallPile };

const char* longFrameRestSceneName(LongFrameRestScene which) {
    switch (which) {
    case LongFrameRestScene::Box:
        return "box on the floor";
    case LongFrameRestScene::StackOfFive:
        return "stack of five";
    case LongFrameRestScene::SmallPile:
        return "pile of 27";
    }
    return "";
}

// Awake throughout: a sleeping body is not stepped at all.
PhysicsScene longFrameRestScene(LongFrameRestScene which) {
    PhysicsScene description = which == LongFrameRestScene::SmallPile ? PhysicsScenes::pileInRows(27, 3)
                                                                       : PhysicsScenes::slidingFriction();
    if (which == LongFrameRestScene::StackOfFive)
        for (int level = 1; level < 5; ++level) {
            PhysicsSceneBody box = description.bodies[1];
            box.position.y += hkReal(level);
            description.bodies.push_back(box);
        }
    for (PhysicsSceneBody& body : description.bodies)
        body.enableDeactivation = false;
    return description;
}

// One frame of the given length, through the world's single-threaded or multithreaded step.
class LongFrameStepper {
public:
    LongFrameStepper(PhysicsSceneWorld& scene, bool threaded)
        : m_scene(scene), m_threaded(threaded), m_queue(threaded ? worldJobQueue(1) : nullptr) {}
    void frame(hkReal length) {
        if (m_threaded)
            m_scene.world->stepMultithreaded(m_queue.get(), nullptr, length);
        else
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, m_scene.world->stepDeltaTime(length));
    }

private:
    PhysicsSceneWorld& m_scene;
    bool m_threaded;
    std::unique_ptr<hkJobQueue> m_queue;
};

// Each moving body's height where it rests, in the scene's order.
std::vector<hkReal> longFrameRestHeights(const PhysicsSceneWorld& scene) {
    std::vector<hkReal> rest;
    for (size_t b = 1; b < scene.bodies.size(); ++b)
        rest.push_back(scene.bodies[b]->getTransform().getTranslation()(1));
    return rest;
}

// Each moving body's height above (+) or below (-) where it rested, the lowest and the highest.
struct LongFrameRestDrift {
    hkReal lowest = 0.0f;
    hkReal highest = 0.0f;
    void measure(const PhysicsSceneWorld& scene, const std::vector<hkReal>& rest) {
        for (size_t b = 1; b < scene.bodies.size(); ++b) {
            const hkReal drift = scene.bodies[b]->getTransform().getTranslation()(1) - rest[b - 1];
            lowest = std::fmin(lowest, drift);
            highest = std::fmax(highest, drift);
        }
    }
};

} // namespace

// Bodies resting on the floor and on each other stay at rest whatever the length of a frame (exact physics: nothing
// moves): one long frame, a user's hitch that the caller passes on, neither sinks them nor throws them up, and the
// frames of the game's length after it find them where they rested. A solver step leaves a stack a share of
// gravity's impulse that it has not carried to the ground, which moves the bodies over the whole step: taken as one
// step, 0.1 s sank the stack of five 29 cm and 2 s over 100 m, through the floor.
TEST_F(LongFrameRestTest, BodiesAtRestStayAtRestThroughAFrameOfAnyLength) {
    constexpr hkReal shortFrame = 1.0f / 240.0f;
    for (const LongFrameRestScene which :
         {LongFrameRestScene::Box, LongFrameRestScene::StackOfFive, LongFrameRestScene::SmallPile})
        for (const bool threaded : {false, true})
            for (const hkReal longFrame : {shortFrame, 1.0f / 60.0f, 1.0f / 30.0f, 0.1f, 0.25f, 0.5f, 2.0f}) {
                SCOPED_TRACE(testing::Message() << longFrameRestSceneName(which) << ", "
                                                << (threaded ? "multithreaded" : "one thread") << ", frame of "
                                                << longFrame << " s");
                PhysicsSceneWorld scene(longFrameRestScene(which), nullptr,
                                        threaded ? PhysicsSceneWorldKind::Multithreaded
                                                 : PhysicsSceneWorldKind::Discrete);
                LongFrameStepper stepper(scene, threaded);
                // The pile's columns topple first; it lies still within 5 s.
                const int settling = which == LongFrameRestScene::SmallPile ? 1200 : 240;
                for (int i = 0; i < settling; ++i)
                    ASSERT_NO_FATAL_FAILURE(stepper.frame(shortFrame));
                const std::vector<hkReal> rest = longFrameRestHeights(scene);

                LongFrameRestDrift drift;
                ASSERT_NO_FATAL_FAILURE(stepper.frame(longFrame));
                drift.measure(scene, rest);
                for (int i = 0; i < 120; ++i) {
                    ASSERT_NO_FATAL_FAILURE(stepper.frame(shortFrame));
                    drift.measure(scene, rest);
                }
                LongFrameRestDrift end;
                end.measure(scene, rest);
                std::printf("[ rest     ] %-16s %-13s frame %.4f s: lowest %+.2e m, highest %+.2e m, 0.5 s later "
                            "[%+.2e, %+.2e] m\n",
                            longFrameRestSceneName(which), threaded ? "multithreaded" : "one thread",
                            double(longFrame), double(drift.lowest), double(drift.highest), double(end.lowest),
                            double(end.highest));
                // The contacts stand within the collision tolerance (0.1 m): pressed half of it deep, a body has
                // left rest. A box that rose by millimetres was thrown.
                EXPECT_GE(drift.lowest, -0.05f);
                EXPECT_LE(drift.highest, 2e-3f);
                // The short frames' own rest.
                EXPECT_GE(end.lowest, -1e-3f);
                EXPECT_LE(end.highest, 1e-3f);
            }
}

// A world without a collision tolerance has no room for gravity's motion in any step: a long frame is taken in steps
// of the length the world was built for, and the stack of five stays where it rested (as one step, 2 s sank it 130 m).
TEST_F(LongFrameRestTest, BodiesAtRestStayAtRestThroughALongFrameWithoutACollisionTolerance) {
    for (const hkReal tolerance : {0.0f, 1e-3f})
        for (const bool threaded : {false, true})
            for (const hkReal longFrame : {0.5f, 2.0f}) {
                SCOPED_TRACE(testing::Message() << "tolerance " << tolerance << " m, "
                                                << (threaded ? "multithreaded" : "one thread") << ", frame of "
                                                << longFrame << " s");
                PhysicsScene description = longFrameRestScene(LongFrameRestScene::StackOfFive);
                description.world.collisionTolerance = tolerance;
                PhysicsSceneWorld scene(description, nullptr,
                                        threaded ? PhysicsSceneWorldKind::Multithreaded
                                                 : PhysicsSceneWorldKind::Discrete);
                LongFrameStepper stepper(scene, threaded);
                for (int i = 0; i < 240; ++i)
                    ASSERT_NO_FATAL_FAILURE(stepper.frame(1.0f / 240.0f));
                const std::vector<hkReal> rest = longFrameRestHeights(scene);
                LongFrameRestDrift drift;
                ASSERT_NO_FATAL_FAILURE(stepper.frame(longFrame));
                drift.measure(scene, rest);
                EXPECT_GE(drift.lowest, -0.05f);
                // Without a tolerance the top boxes hop by centimetres even at the step the world was built for:
                // only its sinking is the long frame's doing.
                if (tolerance > 0.0f) {
                    EXPECT_LE(drift.highest, 2e-3f);
                }
            }
}

namespace {

struct LongFrameMarkerCount : hkpWorldPostSimulationListener {
    int calls = 0;
    void postSimulationCallback(hkpWorld*) override { ++calls; }
};

} // namespace

// A frame marker set for a frame's end and that frame stepped: the clock stops at the marker, which is where the
// steps end, and the post-simulation listeners hear of it once, as they do for a frame taken as one step. Rounding
// the clock over hundreds of equal steps left it 0.45 ms short of the marker after 7 s (no callback) and 0.42 ms past
// it after 23 s; the world's clock is moved back once it passes 63 s, inside a frame started at 62.9 s.
TEST_F(LongFrameRestTest, ALongFrameEndsAtTheFrameMarkerSetForIt) {
    for (const bool threaded : {false, true})
        for (const int earlierSteps : {0, 7176})
            for (const hkReal longFrame : {0.5f, 2.0f, 7.0f, 23.0f}) {
                SCOPED_TRACE(testing::Message() << (threaded ? "multithreaded" : "one thread") << ", after "
                                                << earlierSteps << " steps, frame of " << longFrame << " s");
                PhysicsSceneWorld scene(longFrameRestScene(LongFrameRestScene::Box), nullptr,
                                        threaded ? PhysicsSceneWorldKind::Multithreaded
                                                 : PhysicsSceneWorldKind::Discrete);
                LongFrameStepper stepper(scene, threaded);
                for (int i = 0; i < earlierSteps; ++i)
                    ASSERT_NO_FATAL_FAILURE(stepper.frame(1.0f / 240.0f));
                LongFrameMarkerCount listener;
                scene.world->addWorldPostSimulationListener(&listener);
                scene.world->setFrameTimeMarker(longFrame);
                ASSERT_NO_FATAL_FAILURE(stepper.frame(longFrame));
                EXPECT_TRUE(scene.world->isSimulationAtMarker());
                EXPECT_TRUE(scene.world->isSimulationAtPsi());
                EXPECT_EQ(1, listener.calls);
                scene.world->removeWorldPostSimulationListener(&listener);
            }
}

// A body that falls onto the floor within a long frame lands on it and comes to rest flat on it, the floor 1 m thick:
// a body of the continuous quality is stopped at its impact even where the frame's steps carry it further than the
// floor is thick (108 m/s from 60 m). Taken as one step, 2 s moved such a box from 10 m down so far that its impact
// tipped it onto an edge.
TEST_F(LongFrameRestTest, BodyFallingThroughALongFrameLandsOnTheFloor) {
    for (const PhysicsSceneBody::Shape shape : {PhysicsSceneBody::Shape::Box, PhysicsSceneBody::Shape::Sphere})
        for (const hkReal drop : {10.0f, 60.0f})
            for (const hkReal longFrame : {0.5f, 2.0f}) {
                const bool box = shape == PhysicsSceneBody::Shape::Box;
                // From 60 m the body lands after 1.1 s.
                if (drop > 10.0f && longFrame < 1.0f)
                    continue;
                SCOPED_TRACE(testing::Message() << (box ? "box" : "sphere") << " from " << drop << " m, frame of "
                                                << longFrame << " s");
                PhysicsScene description = PhysicsScenes::slidingFriction();
                description.world.continuous = true;
                PhysicsSceneBody& body = description.bodies[1];
                body.shape = shape;
                body.position.y += drop;
                body.fast = true;
                body.enableDeactivation = false;
                PhysicsSceneWorld scene(description);
                constexpr hkReal rest = 0.5f; // the centre of a body of half height 0.5 on the floor
                ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(longFrame));
                hkReal lowest = scene.bodies[1]->getTransform().getTranslation()(1);
                for (int i = 0; i < 240; ++i) {
                    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, scene.world->stepDeltaTime(1.0f / 240.0f));
                    lowest = std::fmin(lowest, scene.bodies[1]->getTransform().getTranslation()(1));
                }
                const hkReal end = scene.bodies[1]->getTransform().getTranslation()(1);
                std::printf("[ landing  ] %-6s from %2.0f m, frame of %.1f s: deepest %+.3f m, 1 s later %+.4f m\n",
                            box ? "box" : "sphere", double(drop), double(longFrame), double(lowest - rest),
                            double(end - rest));
                // Within the collision tolerance at its deepest; resting flat (a centimetre) at the end.
                EXPECT_GE(lowest, rest - 0.1f);
                EXPECT_NEAR(end, rest, 0.01f);
            }
}

/*
 * Puts box-shaped triggers and small spheres into a real physics world and reads from the lap
 * timer whether a trigger reported. addTrigger and addBody build a situation, reports() runs one
 * update with its physics steps and returns the outcome, and TearDown empties the world before the
 * scene is released. The calls depend on each other: a trigger reports when a car enters, not
 * while it stays, so a test that wants a second report must first let an update pass with the
 * trigger empty.
 */
#include "game/Scene/CheckpointTrigger.h"

#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Entity/hkpRigidBodyCinfo.h"
#include "Dynamics/Phantom/hkpSimpleShapePhantom.h"
#include "Dynamics/World/hkpWorld.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/LapTimer.h"
#include "game/Scene/PhysicsScene.h"
#include "platform/testhooks/tick_count.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using Game::CheckpointTrigger;
using Game::Matrix3;
using Game::Vector3;

// A level object of type name "Car" that owns the car bodies, as the real car does through its shapes' user data.
class TriggerTestCar : public Game::GameObjectBase {
public:
    const char* getTypeName() const override { return "Car"; }
    void writeXml(TiXmlElement&) const override {}
    void readXml(const TiXmlElement&) override {}
};

// An owner that is a level object but not a car, so that a check of the owner's type name can be
// told apart from a check for having an owner at all.
class TriggerTestScenery : public Game::GameObjectBase {
public:
    const char* getTypeName() const override { return "DecorObject"; }
    void writeXml(TiXmlElement&) const override {}
    void readXml(const TiXmlElement&) override {}
};

// reports() compares the timer's last checkpoint with the trigger's number, so this must differ
// from LapTimer::noCheckpoint.
constexpr std::int32_t reportedNumber = 7;
constexpr float probeRadius = 0.01f; // (units) of the small spheres the triggers look for

// The physics scene, a manager with triggers, the lap timer that hears their reports, and bodies owned by a car.
class CheckpointTriggerTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (hkpRigidBody* body : bodies) {
            physics->world->removeEntity(body);
            body->removeReference();
        }
        // Each managed trigger holds the manager, so releasing the manager without clearing it
        // would leave both alive. Leaving the manager also takes the triggers' phantoms out of the
        // physics world, which must still exist here.
        manager->clear();
        Game::releaseReference(manager);
        Game::releaseReference(timer);
        Game::releaseReference(car);
        Game::releaseReference(scenery);
        Game::releaseReference(physics);
        platform::testhooks::unpinTickCount();
    }

    CheckpointTrigger* addTrigger(const Vector3& position, const Vector3& scale, const Matrix3& rotation,
                                  std::int32_t number = reportedNumber) {
        // The pose is set before add, because the phantom comes into being with the manager and
        // then starts in its final place.
        auto* trigger = new CheckpointTrigger();
        trigger->checkpointNum = number;
        trigger->setPosition(position);
        trigger->setScale(scale);
        trigger->setRotation(rotation);
        manager->add(trigger);
        // A copy, so that the result does not depend on what releaseReference does to the variable
        // it is given.
        CheckpointTrigger* managed = trigger;
        Game::releaseReference(trigger); // the manager's reference keeps it
        return managed;
    }

    // A sphere of probeRadius at the point, its shape's user data the owner (null for none).
    hkpRigidBody* addBody(const Vector3& centre, const Game::GameObjectBase* owner) {
        auto* sphere = new hkpSphereShape(probeRadius);
        // The parameter's type has already converted the car or scenery pointer to a
        // GameObjectBase pointer, so the stored integer is the base address whatever the owner's
        // class.
        sphere->userData = reinterpret_cast<hkUlong>(owner);
        hkpRigidBodyCinfo info;
        info.shape = sphere;
        info.position.set(centre.x, centre.y, centre.z, 0.0f);
        auto* body = new hkpRigidBody(info);
        physics->world->addEntity(body);
        // The body holds its own reference to the shape, so the sphere now lives as long as the
        // body.
        sphere->removeReference();
        // The creator's reference to the body is kept here until removeBody or TearDown gives it
        // up.
        bodies.push_back(body);
        return body;
    }
    void removeBody(hkpRigidBody* body) {
        physics->world->removeEntity(body);
        body->removeReference();
        // Without this, TearDown would remove and release the body a second time. Only the
        // pointer's value is compared, so it does not matter that the body may already be gone.
        std::erase(bodies, body);
    }

    // One update of the trigger followed by the world's four steps, as the scene runs them; true when the
    // trigger reported its number.
    bool reports(CheckpointTrigger* trigger) {
        // Forgets the report of an earlier call, which would otherwise count as one of this
        // update.
        timer->lastCheckpoint = Game::LapTimer::noCheckpoint;
        trigger->update(1.0f / 60.0f);
        for (int step = 0; step < 4; ++step)
            physics->world->stepDeltaTime(Game::PhysicsScene::stepDeltaTime);
        return timer->lastCheckpoint == trigger->checkpointNum;
    }

    static Matrix3 identity() { return Matrix3{{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}}; }

    // Members are constructed in order of declaration, so the temporary config home exists before
    // the scene, manager and timer are created.
    testing_support::TemporaryConfigHome configHome;
    Game::PhysicsScene* physics = new Game::PhysicsScene();
    Game::GameObjectManager* manager = new Game::GameObjectManager();
    Game::LapTimer* timer = new Game::LapTimer(manager);
    TriggerTestCar* car = new TriggerTestCar();
    TriggerTestScenery* scenery = new TriggerTestScenery();
    std::vector<hkpRigidBody*> bodies;
};

// The point at local (x, y, z) of a box placed by position and rotation (rows: the local axes in world space).
Vector3 triggerLocalToWorld(const Vector3& position, const Matrix3& r, float x, float y, float z) {
    // With rows (0, 0, -1), (0, 1, 0), (1, 0, 0) and position (7, 8, 9), the local point (1, 0, 0)
    // lands at (7, 8, 8).
    return Vector3(position.x + x * r.m[0] + y * r.m[3] + z * r.m[6], position.y + x * r.m[1] + y * r.m[4] + z * r.m[7],
                   position.z + x * r.m[2] + y * r.m[5] + z * r.m[8]);
}

TEST_F(CheckpointTriggerTest, ACarBodyJustInsideEachFaceIsReportedAndOneBeyondTheRadiusIsNot) {
    const Vector3 position(30.0f, 2.0f, -40.0f);
    // The turn makes local and world axes differ: the point 9.95 along local x is about 8.73 away
    // in world x and 4.77 in world z, so a box left unturned, with half extent 1 in z, would miss
    // it.
    const Matrix3 turned = Matrix3::fromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 0.5f);
    CheckpointTrigger* trigger = addTrigger(position, Vector3(10.0f, 5.0f, 1.0f), turned);
    const float half[3] = {10.0f, 5.0f, 1.0f};
    for (int axis = 0; axis < 3; ++axis) {
        for (float side : {-1.0f, 1.0f}) {
            // 0.05 inside the face, and 0.2 outside it: beyond the box's 0.1 radius and the probe's own.
            for (const auto& [offset, expected] : {std::pair{-0.05f, true}, std::pair{0.2f, false}}) {
                float local[3] = {0.0f, 0.0f, 0.0f};
                // For axis 1 and side -1 the two points are at local y -4.95 and -5.2. The second
                // is 0.2 beyond the face, more than the 0.11 that the two radii add up to.
                local[axis] = side * (half[axis] + offset);
                SCOPED_TRACE(testing::Message() << "axis " << axis << " side " << side << " offset " << offset);
                hkpRigidBody* body = addBody(triggerLocalToWorld(position, turned, local[0], local[1], local[2]), car);
                EXPECT_EQ(reports(trigger), expected);
                // Empties the trigger, so the next probe counts as entering.
                removeBody(body);
            }
        }
    }
}

TEST_F(CheckpointTriggerTest, OnlyBodiesOfACarAreReported) {
    CheckpointTrigger* trigger = addTrigger(Vector3(), Vector3(10.0f, 5.0f, 1.0f), identity());
    addBody(Vector3(1.0f, 0.0f, 0.0f), nullptr);
    addBody(Vector3(-1.0f, 0.0f, 0.0f), scenery);
    EXPECT_FALSE(reports(trigger));
    // The two ignored bodies stay inside, so they must not hide the car either.
    addBody(Vector3(0.0f, 1.0f, 0.0f), car);
    EXPECT_TRUE(reports(trigger));
}

TEST_F(CheckpointTriggerTest, ARotationThatIsNotFiniteGivesAnAxisAlignedBox) {
    Matrix3 broken = Matrix3::fromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 0.5f);
    // One bad element is enough to reject the whole matrix; the other eight still describe the
    // turn by 0.5.
    broken.m[4] = std::numeric_limits<float>::quiet_NaN();
    CheckpointTrigger* trigger = addTrigger(Vector3(), Vector3(10.0f, 5.0f, 1.0f), broken);
    ASSERT_NE(trigger->phantom, nullptr);
    EXPECT_TRUE(trigger->phantom->getTransform().getRotation().isApproximatelyEqual(
        hkTransform::getIdentity().getRotation(), 0.0f));
    // This point is 0.05 inside three faces of an axis-aligned box. Had the turn survived, it
    // would lie several units from the box's middle plane in local z, where the half extent is 1.
    hkpRigidBody* corner = addBody(Vector3(9.95f, 4.95f, 0.95f), car);
    EXPECT_TRUE(reports(trigger));
    removeBody(corner);
    addBody(Vector3(10.2f, 0.0f, 0.0f), car);
    EXPECT_FALSE(reports(trigger));
}

// A lone finish: a report in every update the car stays inside would complete a lap each update.
TEST_F(CheckpointTriggerTest, CarBodiesReportTheTriggerOnceAsTheyEnterNotWhileTheyStay) {
    CheckpointTrigger* trigger = addTrigger(Vector3(), Vector3(10.0f, 5.0f, 1.0f), identity(), 0);
    hkpRigidBody* first = addBody(Vector3(-5.0f, 0.0f, 0.0f), car);
    addBody(Vector3(5.0f, 0.0f, 0.0f), car);
    EXPECT_TRUE(reports(trigger)) << "two bodies entering report once";
    EXPECT_FALSE(reports(trigger)) << "staying inside";
    removeBody(first);
    EXPECT_FALSE(reports(trigger)) << "one body left, the other still inside";
    // Iterates over a copy, because removeBody erases from bodies.
    for (hkpRigidBody* body : std::vector<hkpRigidBody*>(bodies))
        removeBody(body);
    // This update sees the trigger empty, which is what makes the next body an entry.
    EXPECT_FALSE(reports(trigger));
    addBody(Vector3(0.0f, 1.0f, 0.0f), car);
    EXPECT_TRUE(reports(trigger)) << "entering again";

    for (int update = 0; update < 30; ++update) {
        timer->advanceClock();
        trigger->update(1.0f / 60.0f);
    }
    EXPECT_EQ(timer->lastLapTime, Game::LapTimer::noTime) << "no lap while the car stands in the finish";
}

TEST_F(CheckpointTriggerTest, TheManagedTriggersPhantomFollowsItsPoseAndLeavesWithIt) {
    // Counted as a difference, so phantoms the scene may have of its own do not matter.
    const int phantomsBefore = physics->world->getPhantoms().getSize();
    auto* loose = new CheckpointTrigger();
    loose->setPosition(Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(loose->phantom, nullptr); // no phantom outside a manager
    Game::releaseReference(loose);

    CheckpointTrigger* trigger = addTrigger(Vector3(), Vector3(2.0f, 2.0f, 2.0f), identity());
    EXPECT_EQ(physics->world->getPhantoms().getSize(), phantomsBefore + 1);
    hkpRigidBody* atOrigin = addBody(Vector3(0.5f, 0.0f, 0.0f), car);
    hkpRigidBody* farAway = addBody(Vector3(100.5f, 0.0f, 0.0f), car);
    EXPECT_TRUE(reports(trigger));

    trigger->setPosition(Vector3(100.0f, 0.0f, 0.0f));
    EXPECT_EQ(trigger->phantom->getTransform().getTranslation()(0), 100.0f);
    removeBody(farAway);
    // Nothing is near x = 100 now, so this is also the empty update that lets the next body enter.
    EXPECT_FALSE(reports(trigger));
    removeBody(atOrigin);
    addBody(Vector3(100.5f, 0.0f, 0.0f), car);
    EXPECT_TRUE(reports(trigger));
    // The box now ends at x = 100.2, and with the radii it reaches 100.31, short of the body at
    // 100.5.
    trigger->setScale(Vector3(0.2f, 0.2f, 0.2f));
    EXPECT_FALSE(reports(trigger));
    // Turned: the engine's columns are the game's rows, so a transposed rotation shows in the sine's sign.
    const Matrix3 turned = Matrix3::fromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 0.5f);
    trigger->setRotation(turned);
    const hkRotation& placed = trigger->phantom->getTransform().getRotation();
    EXPECT_FLOAT_EQ(placed(0, 2), turned.m[6]);
    EXPECT_FLOAT_EQ(placed(2, 0), turned.m[2]);
    // Moving, scaling and turning must leave exactly one phantom, with none left behind at an old
    // pose.
    EXPECT_EQ(physics->world->getPhantoms().getSize(), phantomsBefore + 1);

    // The manager holds the only reference, so without this one remove would destroy the trigger
    // before its phantom could be checked.
    Game::addReference(trigger);
    manager->remove(trigger);
    EXPECT_EQ(trigger->phantom, nullptr);
    EXPECT_EQ(physics->world->getPhantoms().getSize(), phantomsBefore);
    Game::releaseReference(trigger);
}

TEST_F(CheckpointTriggerTest, ANegativeScaleGivesTheSameBoxAsItsMagnitude) {
    CheckpointTrigger* mirrored = addTrigger(Vector3(), Vector3(-10.0f, 5.0f, 1.0f), identity());
    // The cast relies on the trigger's shape being a box. Its half extents equal the scale's
    // magnitudes exactly, so the convex radius comes on top of them.
    const auto* box = static_cast<const hkpBoxShape*>(mirrored->phantom->getCollidable()->shape);
    EXPECT_EQ(box->halfExtents(0), 10.0f);
    EXPECT_EQ(box->halfExtents(1), 5.0f);
    EXPECT_EQ(box->halfExtents(2), 1.0f);
    for (float x : {-9.95f, 9.95f}) {
        hkpRigidBody* body = addBody(Vector3(x, 0.0f, 0.0f), car);
        EXPECT_TRUE(reports(mirrored)) << x;
        removeBody(body);
        EXPECT_FALSE(reports(mirrored)) << "the body has left";
    }
}

} // namespace

/*
 * Follows rigid bodies from their construction info to their deletion: which motion an info leads
 * to, how limits, depth and radius are stored, what a clone gets of its own, and how changes wait
 * while a world is locked. Bodies and shapes made through the fixture go into its lists and are
 * released at the end, whereas a clone has to be added by the test. Many checks read the motion
 * directly or send the body through getCinfo and back. The queue tests add a body to a world on
 * the stack, lock it, call setters and then unlock, and the body leaves the world before that
 * world is destroyed.
 */
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Motion/Rigid/hkpSphereMotion.h"
#include "Dynamics/World/Util/hkpWorldOperationQueue.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCinfo.h"
#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"

#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Common/Base/Math/Packing/hkPackRealToUint8.h"

#include <bit>

namespace {

// A world without border, on the stack, that bodies point at without being added.
struct RigidBodyTestWorld : hkpWorld {
    // The info comes from a static function because the base class is constructed first, when no
    // member of this type exists yet. The static object also outlives the constructor call that
    // refers to it.
    RigidBodyTestWorld() : hkpWorld(borderless(), HK_PHYSICS_WORLD_VERSION) {}
    static const hkpWorldCinfo& borderless() {
        static hkpWorldCinfo info;
        info.borderReaction = hkpWorldCinfo::BORDER_NONE;
        return info;
    }
};

class RigidBodyTest : public BaseTestContext {
protected:
    // Released at the end of the test.
    hkpRigidBody* make(const hkpRigidBodyCinfo& info) {
        m_bodies.push_back(new hkpRigidBody(info));
        return m_bodies.back();
    }
    void TearDown() override {
        // The fixture holds one reference per body and shape, from their creation, and drops just
        // that one. The base class goes last, so that the releases still run inside its test
        // context.
        for (hkpRigidBody* b : m_bodies)
            b->removeReference();
        for (hkpShape* s : m_shapes)
            s->removeReference();
        BaseTestContext::TearDown();
    }
    hkpShape* box(hkReal x, hkReal y, hkReal z) {
        m_shapes.push_back(new hkpBoxShape(hkVector4(x, y, z), 0.0f));
        return m_shapes.back();
    }
    hkpShape* sphere(hkReal radius) {
        m_shapes.push_back(new hkpSphereShape(radius));
        return m_shapes.back();
    }

    std::vector<hkpRigidBody*> m_bodies;
    std::vector<hkpShape*> m_shapes;
};

TEST_F(RigidBodyTest, DefaultInfoGivesAUnitSphereMotionAndGetCinfoRebuildsTheBody) {
    hkpRigidBodyCinfo info;
    info.shape = box(0.5f, 1.0f, 2.0f);
    hkpRigidBody* body = make(info);
    const hkpMotion* m = body->getMotion();
    // The box has three different extents, yet the motion is the sphere kind: the info's type and
    // inertia choose the motion, not the shape.
    EXPECT_EQ(m->type, hkpMotion::MOTION_SPHERE_INERTIA);
    EXPECT_EQ(body->getMass(), 1.0f);
    EXPECT_EQ(m->motionState.angularDamping, 0.05f);
    EXPECT_EQ(body->getMaterial().friction, 0.5f);
    EXPECT_EQ(body->getMaterial().restitution, 0.4f);
    EXPECT_EQ(body->collidable.broadPhaseHandle.objectQualityType, 2);
    EXPECT_EQ(m->motionState.deactivationClass, 2);
    // Limits are kept as one-byte codes, so a decoded limit is one of a fixed set of values. 202.8
    // is what code 127 stands for, as the limit table in a later test shows.
    EXPECT_EQ(hkUnpackUint8ToReal(m->motionState.maxLinearVelocity), 202.8f);
    EXPECT_EQ(hkUnpackUint8ToReal(m->motionState.maxAngularVelocity), 202.8f);
    // The collidable refers to the transform inside the body's own motion, so moving the body
    // moves the collidable without a copy.
    EXPECT_EQ(body->collidable.motion, &m->motionState.transform);

    hkpRigidBodyCinfo moved;
    moved.shape = info.shape;
    moved.position.set(1, 2, 3);
    moved.rotation.setAxisAngle(hkVector4(0, 0, 1), 0.7f);
    moved.linearVelocity.set(4, 5, 6);
    moved.angularVelocity.set(-1, 0.5f, 2);
    moved.mass = 25.0f;
    // Unequal inertia values make this a box motion, which is checked after the second trip.
    moved.inertiaTensor = diagonalMatrix3(2, 3, 4);
    moved.friction = 0.9f;
    moved.restitution = 0.1f;
    moved.gravityFactor = 0.3f;
    hkpRigidBody* first = make(moved);
    hkpRigidBodyCinfo back;
    // The info goes through two bodies. Values that lose precision when stored may change on the
    // first trip, but must come out of the second one unchanged.
    first->getCinfo(back);
    hkpRigidBody* second = make(back);
    hkpRigidBodyCinfo again;
    second->getCinfo(again);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(again.position(i), 1.0f + i);
        EXPECT_FLOAT_EQ(again.linearVelocity(i), moved.linearVelocity(i));
        EXPECT_FLOAT_EQ(again.angularVelocity(i), moved.angularVelocity(i));
        EXPECT_FLOAT_EQ(again.inertiaTensor(i, i), 2.0f + i);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(again.rotation(i), moved.rotation(i));
    EXPECT_FLOAT_EQ(again.mass, 25.0f);
    EXPECT_EQ(again.friction, 0.9f);
    EXPECT_EQ(again.restitution, 0.1f);
    // 202.8 is itself a value that a code stands for, so encoding it again returns the same code
    // and the limit does not creep upwards from trip to trip.
    EXPECT_EQ(again.maxLinearVelocity, 202.8f);
    EXPECT_EQ(again.maxAngularVelocity, 202.8f);
    EXPECT_EQ(again.motionType, hkpMotion::MOTION_BOX_INERTIA);
    // The factor's lower 16 bits are dropped once and stay dropped.
    EXPECT_EQ(std::bit_cast<hkUint32>(again.gravityFactor), std::bit_cast<hkUint32>(0.3f) & 0xFFFF0000u);
}

TEST_F(RigidBodyTest, DynamicTypeChoosesTheMotionByTheInertiaSpreadAndKeyframedTakesTheLargestLimits) {
    struct Case {
        int motionType;
        hkMatrix3 inertia;
        int expectedType;
    };
    // With the dynamic type, the ratio of the smallest to the largest inertia decides: 0.81 still
    // counts as a sphere, while 0.8 gives a box. Other known types are taken as they are, and a
    // value that names no motion, such as 42, gives a fixed body.
    const Case cases[] = {
        {hkpMotion::MOTION_DYNAMIC, diagonalMatrix3(1.0f, 0.9f, 0.81f), hkpMotion::MOTION_SPHERE_INERTIA},
        {hkpMotion::MOTION_DYNAMIC, diagonalMatrix3(1.0f, 0.8f, 0.9f), hkpMotion::MOTION_BOX_INERTIA},
        {hkpMotion::MOTION_THIN_BOX_INERTIA, diagonalMatrix3(1, 1, 1), hkpMotion::MOTION_THIN_BOX_INERTIA},
        {hkpMotion::MOTION_CHARACTER, diagonalMatrix3(1, 1, 1), hkpMotion::MOTION_CHARACTER},
        {hkpMotion::MOTION_KEYFRAMED, diagonalMatrix3(1, 1, 1), hkpMotion::MOTION_KEYFRAMED},
        {hkpMotion::MOTION_INVALID, diagonalMatrix3(1, 1, 1), hkpMotion::MOTION_FIXED},
        {42, diagonalMatrix3(1, 1, 1), hkpMotion::MOTION_FIXED},
    };
    for (const Case& c : cases) {
        hkpRigidBodyCinfo info;
        info.motionType = static_cast<hkInt8>(c.motionType);
        info.inertiaTensor = c.inertia;
        // These limits differ clearly from what a keyframed body ends up with, so the check below
        // shows that the info's values were replaced and not merely rounded.
        info.maxLinearVelocity = 5.0f;
        info.maxAngularVelocity = 7.0f;
        hkpRigidBody* body = make(info);
        EXPECT_EQ(body->getMotion()->type, c.expectedType) << c.motionType;
        if (c.expectedType == hkpMotion::MOTION_KEYFRAMED) {
            hkpRigidBodyCinfo back;
            body->getCinfo(back);
            // The value of the highest code, 255. A keyframed body gets it whatever limits the
            // info asks for.
            EXPECT_EQ(back.maxLinearVelocity, 1000002.0f);
            EXPECT_EQ(back.maxAngularVelocity, 1000002.0f);
            EXPECT_EQ(body->collidable.broadPhaseHandle.objectQualityType, 1);
        }
    }
}

TEST_F(RigidBodyTest, VelocityLimitsAreStoredAsCodes) {
    struct Case {
        hkReal limit;
        int code;
        hkReal decoded;
    };
    // A limit between two codes takes the upper one, so a body is not held below the limit asked
    // for: 0.0751 is just over code 8, which is 0.075, and becomes code 9, which is 0.08. The tiny
    // 0.005 is the exception and goes to 0. At 255 the byte is full.
    const Case cases[] = {{0.005f, 0, 0.0f},      {0.075f, 8, 0.075f},     {0.0751f, 9, 0.08f},
                          {200.0f, 127, 202.8f},  {1000.0f, 152, 1068.0f}, {1e6f, 255, 1000002.0f}};
    for (const Case& c : cases) {
        hkpRigidBodyCinfo info;
        info.maxLinearVelocity = c.limit;
        info.maxAngularVelocity = c.limit;
        hkpRigidBody* body = make(info);
        EXPECT_EQ(body->getMotion()->motionState.maxLinearVelocity, c.code) << c.limit;
        EXPECT_EQ(body->getMotion()->motionState.maxAngularVelocity, c.code) << c.limit;
        hkpRigidBodyCinfo back;
        body->getCinfo(back);
        EXPECT_EQ(back.maxLinearVelocity, c.decoded) << c.limit;
    }
}

TEST_F(RigidBodyTest, FixedBodiesKeepTheirDepthAndMovingOnesDeriveItFromTheShape) {
    // A finite value a few steps below the largest float. It is compared by its bits, so that even
    // a change in the last place would show.
    const hkReal fixedDepth = std::bit_cast<hkReal>(0x7F7FFFEEu);
    hkpRigidBodyCinfo fixedInfo;
    fixedInfo.motionType = hkpMotion::MOTION_FIXED;
    fixedInfo.shape = box(1, 1, 1);
    fixedInfo.linearVelocity.set(1, 2, 3);
    hkpRigidBody* fixed = make(fixedInfo);
    EXPECT_EQ(std::bit_cast<hkUint32>(fixed->collidable.allowedPenetrationDepth), 0x7F7FFFEEu);
    EXPECT_EQ(fixed->collidable.broadPhaseHandle.objectQualityType, 0);
    EXPECT_EQ(fixed->getMotion()->motionState.deactivationClass, 1);
    // The info asked for a velocity, but a fixed body does not take it over.
    EXPECT_EQ(fixed->getLinearVelocity()(0), 0.0f);
    // No world is locked here, so the change happens at once and the call returns true. The small
    // sphere would give a moving body a depth of 0.06; the fixed one keeps its own.
    EXPECT_TRUE(fixed->setShape(sphere(0.15f)));
    EXPECT_EQ(fixed->collidable.allowedPenetrationDepth, fixedDepth);

    struct Case {
        hkReal radius;
        hkReal depth;
    };
    // The depth does not simply grow with the shape: 0.06 is 0.4 of the radius 0.15, while radius
    // 1 gives 0.1 and not 0.4.
    for (const Case& c : {Case{0.15f, 0.06f}, Case{1.0f, 0.1f}}) {
        hkpRigidBodyCinfo info;
        info.shape = sphere(c.radius);
        hkpRigidBody* body = make(info);
        EXPECT_FLOAT_EQ(body->collidable.allowedPenetrationDepth, c.depth) << c.radius;
        // The radius is that of a sphere around the shape's bounding cube, not of the shape
        // itself: for radius 1 the cube's half diagonal is the root of 3, about 1.73.
        EXPECT_FLOAT_EQ(body->getMotion()->motionState.objectRadius, std::sqrt(3.0f) * c.radius);
    }

    // A depth given by the info is replaced when the shape changes; a null shape keeps the radius.
    hkpRigidBodyCinfo given;
    given.shape = sphere(1.0f);
    given.allowedPenetrationDepth = 0.5f;
    hkpRigidBody* body = make(given);
    EXPECT_EQ(body->collidable.allowedPenetrationDepth, 0.5f);
    EXPECT_TRUE(body->setShape(sphere(0.15f)));
    EXPECT_FLOAT_EQ(body->collidable.allowedPenetrationDepth, 0.06f);
    const hkReal radius = body->getMotion()->motionState.objectRadius;
    EXPECT_TRUE(body->setShape(nullptr));
    EXPECT_EQ(body->getShape(), nullptr);
    EXPECT_EQ(body->getMotion()->motionState.objectRadius, radius);
    // Moving the centre of mass would change the distance to the shape's far corner, but without a
    // shape there is nothing to measure, so the old radius stays.
    body->setCenterOfMassLocal(hkVector4(1, 0, 0));
    EXPECT_EQ(body->getMotion()->motionState.objectRadius, radius);
}

TEST_F(RigidBodyTest, CloneCopiesTheMotionAsItsOwnClassWithAHandleOfItsOwn) {
    hkpRigidBodyCinfo info;
    info.shape = box(1, 2, 3);
    info.motionType = hkpMotion::MOTION_BOX_INERTIA;
    info.inertiaTensor = diagonalMatrix3(2, 4, 5);
    info.mass = 1800.0f;
    hkpRigidBody* body = make(info);
    body->setLinearVelocity(hkVector4(1, 2, 3));
    // An arbitrary pattern in the deactivation state, to show that the clone takes over the
    // motion's inner state and not just what an info can carry.
    body->getMotion()->deactivationRefOrientation[1] = 0x12345678u;
    body->addProperty(7, 70);
    body->userData = 99;
    body->name = "chassis";

    hkpRigidBody* copy = body->clone();
    // The clone comes with a reference that belongs to the caller; the list hands it to TearDown.
    m_bodies.push_back(copy);
    EXPECT_NE(copy->collidable.broadPhaseHandle.getSerial(), body->collidable.broadPhaseHandle.getSerial());
    EXPECT_EQ(copy->getWorld(), nullptr);
    // The clone's collidable must point into the clone's own motion. A pointer taken over as it
    // was would follow the first body, and dangle once that is gone.
    EXPECT_EQ(copy->collidable.motion, &copy->getMotion()->motionState.transform);
    EXPECT_EQ(copy->getMotion()->type, hkpMotion::MOTION_BOX_INERTIA);
    EXPECT_EQ(copy->getMotion()->deactivationRefOrientation[1], 0x12345678u);
    EXPECT_FLOAT_EQ(copy->getLinearVelocity()(1), 2.0f);
    EXPECT_FLOAT_EQ(copy->getMass(), 1800.0f);
    // Inertia is stored inverted, so the 5 given for z reads as 1/5.
    EXPECT_EQ(copy->getMotion()->inertiaAndMassInv(2), 0.2f);
    // Removing a property returns its value, which checks the copied entry in one call.
    EXPECT_EQ(copy->removeProperty(7), 70u);
    EXPECT_EQ(copy->userData, 99u);
    EXPECT_STREQ(copy->name, "chassis");
    // The copy's box rules are its own class's: a point impulse turns it about body axes.
    copy->applyAngularImpulse(hkVector4(0, 0, 5));
    // An impulse of 5 times the inverse inertia 0.2 gives 1.
    EXPECT_FLOAT_EQ(copy->getAngularVelocity()(2), 1.0f);
}

// A keyframed body keeps the dynamic motion it had; its clone gets a copy of that of its own, of the same class.
TEST_F(RigidBodyTest, CloneOfAKeyframedBodyOwnsACopyOfTheSavedMotion) {
    hkpRigidBodyCinfo info;
    info.motionType = hkpMotion::MOTION_KEYFRAMED;
    hkpRigidBody* body = make(info);
    hkpSphereMotion* dynamic = new hkpSphereMotion(hkVector4(1, 2, 3), hkQuaternion::getIdentity());
    dynamic->setMass(25.0f);
    auto* keyframed = static_cast<hkpKeyframedRigidMotion*>(body->getMotion());
    keyframed->setStoredMotion(reinterpret_cast<hkpMaxSizeMotion*>(dynamic));
    // The keyframed motion has taken its own reference, so the test drops its one here. That
    // leaves a count of 1, on which the checks at the end rely.
    dynamic->removeReference();
    ASSERT_EQ(body->getStoredDynamicMotion(), dynamic);

    hkpRigidBody* copy = body->clone();
    m_bodies.push_back(copy);
    const hkpMotion* saved = copy->getStoredDynamicMotion();
    ASSERT_NE(saved, nullptr);
    EXPECT_NE(saved, dynamic);
    EXPECT_EQ(saved->type, hkpMotion::MOTION_SPHERE_INERTIA);
    EXPECT_FLOAT_EQ(saved->getMass(), 25.0f);
    // One reference on each side: the clone is the sole owner of its copy, and cloning has not
    // added a reference to the first body's saved motion.
    EXPECT_EQ(saved->getReferenceCount(), 1);
    EXPECT_EQ(dynamic->getReferenceCount(), 1);
}

TEST_F(RigidBodyTest, SettersQueuedWhileTheWorldIsLockedRunInOrderWhenItUnlocks) {
    hkpRigidBodyCinfo info;
    info.shape = sphere(0.5f);
    hkpRigidBody* body = make(info);
    RigidBodyTestWorld world;
    world.addEntity(body);
    world.lockCriticalOperations();
    // While the world is locked, each of the five setters leaves a record and changes nothing.
    // setShape returns false to say that the new shape is not in place yet.
    body->setLinearVelocity(hkVector4(1, 2, 3));
    body->applyLinearImpulse(hkVector4(1, 0, 0));
    body->applyPointImpulse(hkVector4(0, 1, 0), hkVector4(1, 0, 0));
    body->setPositionAndRotation(hkVector4(5, 6, 7), hkQuaternion::getIdentity());
    EXPECT_FALSE(body->setShape(sphere(0.25f)));
    EXPECT_EQ(world.pendingOperations->operations.getSize(), 5);
    EXPECT_EQ(body->getLinearVelocity()(0), 0.0f);
    EXPECT_EQ(body->getShape(), info.shape);

    world.unlockAndAttemptToExecutePendingOperations();
    EXPECT_EQ(world.pendingOperations->operations.getSize(), 0);
    // In order: the velocity is set to (1, 2, 3), the linear impulse adds 1 to x, and the point
    // impulse adds 1 to y, all with mass 1. Setting the velocity after the impulses would have
    // wiped them out.
    EXPECT_FLOAT_EQ(body->getLinearVelocity()(0), 2.0f);
    EXPECT_FLOAT_EQ(body->getLinearVelocity()(1), 3.0f);
    // The point impulse ran before the move: (1, 0, 0) x (0, 1, 0) about the centre at the origin, unit inertia.
    EXPECT_FLOAT_EQ(body->getAngularVelocity()(2), 1.0f);
    EXPECT_FLOAT_EQ(body->getTransform().getTranslation()(2), 7.0f);
    EXPECT_EQ(body->getShape(), m_shapes.back());
    // The body has to leave before the world on the stack is destroyed; the fixture releases it
    // afterwards.
    world.removeEntity(body);
}

struct RigidBodyTestDeletionListener : hkpEntityListener {
    int deleted = 0;
    hkReal velocityAtDeletion = -1.0f;
    const hkpShape* shapeAtDeletion = nullptr;
    // Notes the body's velocity and shape at the moment of deletion, because neither can be read
    // from the body once it is gone.
    void entityDeletedCallback(hkpEntity* e) override {
        ++deleted;
        velocityAtDeletion = e->getMotion()->linearVelocity(0);
        shapeAtDeletion = e->getCollidable()->shape;
    }
};

// The caller may drop its body and shape right after queueing: the queue keeps both until the record has run,
// and a queue destroyed unrun lets them go.
TEST_F(RigidBodyTest, AQueuedRecordKeepsItsBodyAndShapeAlive) {
    for (const bool run : {true, false}) {
        RigidBodyTestDeletionListener listener;
        // Created directly and not through the fixture, whose list would hold a reference until
        // the end of the test and keep the body alive whatever the queue does.
        hkpRigidBody* body = new hkpRigidBody(hkpRigidBodyCinfo());
        body->addEntityListener(&listener);
        hkpShape* shape = new hkpSphereShape(0.25f);
        {
            RigidBodyTestWorld world;
            world.addEntity(body);
            world.lockCriticalOperations();
            body->setLinearVelocity(hkVector4(4, 0, 0));
            EXPECT_FALSE(body->setShape(shape));
            // The world and the queue still hold the body.
            world.removeEntity(body);
            shape->removeReference();
            body->removeReference();
            EXPECT_EQ(listener.deleted, 0) << run;
            if (run) {
                // The test's reference is gone and the body has not taken the shape yet, so the
                // one left belongs to the queued record.
                EXPECT_EQ(shape->getReferenceCount(), 1);
                world.unlockAndAttemptToExecutePendingOperations();
                EXPECT_EQ(listener.deleted, 1);
                // Both the velocity and the shape had arrived when the body was deleted, so the
                // records ran first and the last reference went afterwards.
                EXPECT_EQ(listener.velocityAtDeletion, 4.0f);
                EXPECT_EQ(listener.shapeAtDeletion, shape);
            } else {
                // The world goes with the records unrun.
                world.setBlockExecutingPendingOperations(true);
                // With execution blocked, unlocking leaves the records in the queue. They are
                // dropped when the world is destroyed at the end of this scope, which is why the
                // final count is taken after it.
                world.unlockCriticalOperations();
            }
        }
        EXPECT_EQ(listener.deleted, 1) << run;
    }
}

TEST_F(RigidBodyTest, DeactivationCanBeSwitchedOff) {
    hkpRigidBodyCinfo info;
    info.enableDeactivation = false;
    hkpRigidBody* body = make(info);
    EXPECT_FALSE(body->isDeactivationEnabled());
    // With deactivation off, the count of inactive frames starts at 0. Switching it on later works
    // on the living body and sets the integrate counter to 15.
    EXPECT_EQ(body->getMotion()->deactivationNumInactiveFrames[0], 0);
    body->enableDeactivation(true);
    EXPECT_TRUE(body->isDeactivationEnabled());
    EXPECT_EQ(body->getMotion()->deactivationIntegrateCounter, 15);
}

} // namespace

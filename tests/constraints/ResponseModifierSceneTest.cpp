// Response modifiers in a stepping world: each set from a contact-point-added listener, so it is in place before
// the pair's first solve.
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Entity/hkpEntityListener.h"
#include "constraints/Contact/hkpDynamicsContactMgr.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Instance/hkpResponseModifier.h"
#include "support/PhysicsTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Step length that stepFor uses both to count its steps and as the time it passes to the world, so
// the two always agree.
constexpr hkReal SCENE_STEP = 1.0f / 60.0f; // (s)

// Passes each contact-point-added event on to a function supplied by the test. The world is given
// the listener's address, so a test unregisters it once its steps are done.
class SceneModifierListener : public hkpCollisionListener {
public:
    explicit SceneModifierListener(std::function<void(hkpDynamicsContactMgr*, hkpConstraintInstance*)> set)
        : m_set(std::move(set)) {}
    // Does nothing when the event has no manager or the manager no constraint instance. A pair can
    // gain several points, so the function may run more than once on one instance.
    void contactPointAddedCallback(hkpContactPointAddedEvent& event) override {
        auto* manager = static_cast<hkpDynamicsContactMgr*>(event.contactMgr);
        if (hkpConstraintInstance* instance = manager ? manager->getConstraintInstance() : nullptr)
            m_set(manager, instance);
    }

private:
    std::function<void(hkpDynamicsContactMgr*, hkpConstraintInstance*)> m_set;
};

} // namespace

class ResponseModifierSceneTest : public PhysicsTestContext {
protected:
    // Default world values, discrete simulation.
    void makeSceneWorld(const hkVector4& gravity) {
        hkpWorldCinfo info;
        info.simulationType = hkpWorldCinfo::SIMULATION_DISCRETE;
        info.gravity = gravity;
        info.borderReaction = hkpWorldCinfo::BORDER_NONE;
        makeWorld(info);
    }
    // Gives up at the first step that does not succeed, so false can mean that only part of the
    // time was simulated.
    bool stepFor(hkReal seconds) {
        // Rounded, not truncated: a quotient that lands just under 60 for one second would
        // otherwise lose a step.
        const int steps = int(std::lround(seconds / SCENE_STEP));
        for (int i = 0; i < steps; ++i)
            if (world->stepDeltaTime(SCENE_STEP) != HK_STEP_RESULT_SUCCESS)
                return false;
        return true;
    }
};

// A sphere at 2 m/s meets a resting one of the same kind head-on, no restitution, no friction, no gravity.
TEST_F(ResponseModifierSceneTest, AMassChangerSetsTheMassesTheCollisionSees) {
    // The factors scale inverse mass: 0 makes a body immovable, 0.5 makes it twice as heavy.
    struct Case {
        const char* name;
        bool modified;
        hkReal factorMoving;
        hkReal factorResting;
        hkReal movingEnd; // (m/s)
        hkReal restingEnd;
        hkReal tolerance;
    };
    // Without restitution both spheres end at total momentum over total mass. Equal masses give 2
    // / (1 + 1) = 1 m/s; a mover of mass 2 gives 2 x 2 / (2 + 1) = 4/3. Tolerances are 2 % of the
    // expected speed, or of the initial 2 m/s where that is zero.
    const Case cases[] = {
        {"no modifier", false, 1.0f, 1.0f, 1.0f, 1.0f, 0.02f},
        {"resting one immovable", true, 1.0f, 0.0f, 0.0f, 0.0f, 0.04f},
        {"moving one twice as heavy", true, 0.5f, 1.0f, 4.0f / 3.0f, 4.0f / 3.0f, 0.02f * 4.0f / 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeSceneWorld(hkVector4(0.0f, 0.0f, 0.0f));
        // The surfaces start 1.5 - 2 x 0.5 = 0.5 m apart, so at 2 m/s they meet after about 0.25
        // s, and the rest of the second shows the settled velocities.
        hkpRigidBody* moving = addSphere(0.5f, 1.0f, hkVector4(-1.5f, 0.0f, 0.0f));
        hkpRigidBody* resting = addSphere(0.5f, 1.0f, hkVector4(0.0f, 0.0f, 0.0f));
        for (hkpRigidBody* b : {moving, resting}) {
            b->setFriction(0.0f);
            b->setRestitution(0.0f);
        }
        moving->setLinearVelocity(hkVector4(2.0f, 0.0f, 0.0f));
        SceneModifierListener listener([&](hkpDynamicsContactMgr* manager, hkpConstraintInstance* instance) {
            hkVector4 mine, other;
            mine.setAll(c.factorMoving);
            other.setAll(c.factorResting);
            hkpSetMassChangerModifier(manager, moving, resting, instance->owner, mine, other);
        });
        if (c.modified)
            world->addCollisionListener(&listener);
        ASSERT_TRUE(stepFor(1.0f));
        if (c.modified)
            world->removeCollisionListener(&listener);
        // An immovable sphere takes up no impulse, hence its far tighter bound. Comparing lengths
        // also catches motion along y or z.
        if (c.restingEnd == 0.0f) {
            EXPECT_LT(resting->getLinearVelocity().length3(), 1e-4f);
            EXPECT_LT(moving->getLinearVelocity().length3(), c.tolerance);
        } else {
            EXPECT_NEAR(c.movingEnd, moving->getLinearVelocity()(0), c.tolerance);
            EXPECT_NEAR(c.restingEnd, resting->getLinearVelocity()(0), c.tolerance);
        }
    }
}

// A conveyor: the floor's surface moves along +x at 2 m/s and carries a box resting on it.
TEST_F(ResponseModifierSceneTest, AMovingSurfaceCarriesABoxWhicheverBodyIsEntityA) {
    for (bool floorFirst : {true, false}) {
        SCOPED_TRACE(floorFirst ? "floor added first" : "box added first");
        makeSceneWorld(hkVector4(0.0f, -9.8f, 0.0f));
        hkpRigidBody* floor = nullptr;
        hkpRigidBody* box = nullptr;
        auto addFloor = [&] {
            // The floor's top lies at -0.5 + 0.5 = 0, which is also the underside of the box, so
            // the two touch from the start.
            floor = addBox(hkVector4(10.0f, 0.5f, 10.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED);
        };
        auto addCarried = [&] { box = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(0.0f, 0.5f, 0.0f)); };
        if (floorFirst) {
            addFloor();
            addCarried();
        } else {
            addCarried();
            addFloor();
        }
        // Friction is what passes the surface's motion on to the box. A coefficient of 1 allows
        // about 9.8 m/s of gain per second, so 2 m/s takes some 0.2 s of the one simulated second.
        floor->setFriction(1.0f);
        box->setFriction(1.0f);
        bool floorWasEntityA = false;
        SceneModifierListener listener([&](hkpDynamicsContactMgr* manager, hkpConstraintInstance* instance) {
            floorWasEntityA = instance->getEntityA() == floor;
            hkpSetSurfaceVelocity(manager, floor, instance->owner, hkVector4(2.0f, 0.0f, 0.0f));
        });
        world->addCollisionListener(&listener);
        ASSERT_TRUE(stepFor(1.0f));
        world->removeCollisionListener(&listener);
        EXPECT_NEAR(2.0f, box->getLinearVelocity()(0), 0.04f) << "floor was entity A: " << floorWasEntityA;
        EXPECT_GT(box->getMotion()->getTransform().getTranslation()(1), 0.5f - 0.05f);
    }
}

// A soft contact lets a box dropped on the floor sink a little deeper, and still come to rest.
TEST_F(ResponseModifierSceneTest, ASoftContactRestsABoxSlightlyDeeper) {
    hkReal restingHeight[2] = {0.0f, 0.0f};
    for (int soft = 0; soft < 2; ++soft) {
        SCOPED_TRACE(soft ? "soft" : "plain");
        makeSceneWorld(hkVector4(0.0f, -9.8f, 0.0f));
        addBox(hkVector4(10.0f, 0.5f, 10.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED);
        // The underside starts 0.5 m above the floor and lands after about 0.32 s at roughly 3.1
        // m/s, which leaves most of the 3 s for settling.
        hkpRigidBody* box = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(0.0f, 1.0f, 0.0f));
        SceneModifierListener listener([&](hkpDynamicsContactMgr* manager, hkpConstraintInstance* instance) {
            hkpSetSoftContactModifier(manager, instance->getEntityA(), instance->getEntityB(), instance->owner, 0.2f,
                                      20.0f);
        });
        if (soft)
            world->addCollisionListener(&listener);
        ASSERT_TRUE(stepFor(3.0f));
        if (soft)
            world->removeCollisionListener(&listener);
        EXPECT_LT(box->getLinearVelocity().length3(), 0.01f);
        restingHeight[soft] = box->getMotion()->getTransform().getTranslation()(1);
    }
    // Both bounds matter: the first fails if the modifier has no effect, the second if the box
    // sinks too far.
    EXPECT_LT(restingHeight[1], restingHeight[0]);
    EXPECT_LE(restingHeight[0] - restingHeight[1], 0.1f);
}
